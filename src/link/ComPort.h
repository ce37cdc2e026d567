#pragma once
// ComPort: the program's own thin wrapper over one serial port, opened by
// number with a fixed line setting (baud rate, 8N1, binary, no flow control,
// DTR and RTS off). Two backends: POSIX termios (ComPort_posix.cpp) and Win32
// (ComPort_win32.cpp). A device path written as a network address
// (tcp://, rfc2217://, listen://; see NetAddress.h) opens a NetPort instead,
// which reads, writes, hangs up and wakes as the serial port does.
//
// The reader thread reads while the main thread writes; the reader also
// closes and opens the port again when the device has gone. Open and Close
// therefore wait until no read or write is under way.
//
// The reader waits for bytes with ReadWhenReady, which another thread ends
// at once with Wake (POSIX: poll() on the device and on a wake-up pipe).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>

namespace zqx {

class NetPort;

class ComPort {
 public:
  // Fills the fields; does not touch the device. devicePath names the device
  // to open; empty means the default for the port number (see PortNames.h).
  ComPort(std::int32_t baudRate, std::int32_t portNumber, std::string devicePath = {});
  // Releases the read buffer. The owner calls Close first; a handle still
  // held is closed here too, so a dropped port never keeps the device locked.
  virtual ~ComPort();
  ComPort(const ComPort&) = delete;
  ComPort& operator=(const ComPort&) = delete;

  // Replaces the read timeout (ms); takes effect at the next Open.
  void SetReadTimeout(std::uint32_t ms);

  // Why an Open failed, from the system's own error code.
  enum class OpenFailure { None, NoSuchPort, InUse, NoPermission, NotSerialPort, Other };

  // True when the port is open and configured. Otherwise OpenFailed() says
  // why, and OpenError() in a few words of English ("no such device",
  // "permission denied").
  bool Open();
  // As Open, for a Connect that a user waits on: a network port's connect
  // waits kBriefConnectWait at most, and a device server that has not
  // answered by then fails it with NoAnswer() true. The server may be off or
  // only slow, so the caller can leave it to the reader to connect, as it
  // does for a lost port; a refused connection fails as with Open.
  bool OpenBriefly();
  bool NoAnswer() const { return noAnswer_; }
  static constexpr std::chrono::milliseconds kBriefConnectWait{500};
  OpenFailure OpenFailed() const { return openFailure_; }
  const std::string& OpenError() const { return openError_; }

  // The bytes of one read call (at most kReadBufferSize), possibly none.
  // With read timeout 0 it returns at once; otherwise it waits up to the
  // timeout for the first byte. A failing read gives no bytes.
  std::string Read();

  // Reader thread: waits up to maxWait (kNoTimeLimit: as long as it takes)
  // for bytes and returns those of one read as soon as some have come. Ends
  // early with no bytes on Wake and when the line hangs up (HungUp() then
  // says so); it may also end with no bytes before maxWait (a signal, the
  // Windows slices below), so callers wait again. The read timeout plays no
  // part. While it waits it holds the
  // port as a read does: Open and Close from another thread wait for it, so
  // that thread wakes the reader and stops it first. On Windows the wait is
  // made of reads of at most kReadSlice each, and a write from another
  // thread may wait for the one under way.
  std::string ReadWhenReady(std::chrono::milliseconds maxWait);
  // Any thread: ends the ReadWhenReady under way, or else the next one, at
  // once.
  void Wake();

  static constexpr std::chrono::milliseconds kNoTimeLimit{-1};
  static constexpr std::chrono::milliseconds kReadSlice{50};

  // True when every byte was written; false at the first failing write call.
  bool Write(const std::string& bytes);

  // Closes the handle if an open one is held; safe on any port.
  void Close();

  bool IsOpen() const;
  // How long to wait before opening a lost port again after `failures`
  // failed opens: a second for a serial port and a reader connecting in,
  // doubling up to ten seconds for a device server.
  std::chrono::milliseconds ReopenWait(int failures) const;
  // Network ports: how long a connection may stay silent before it counts
  // as lost (30 s unless set); takes effect at the next Open.
  void SetSilenceLimit(std::chrono::seconds limit);
  // True once a read or write has found the device gone (a USB adapter
  // pulled, the line hung up); the port then reads nothing until it is
  // closed and opened again. Cleared by Open.
  bool HungUp() const { return hungUp_.load(); }
  const std::string& PortName() const { return portName_; }
  const std::string& DevicePath() const { return devicePath_; }
  std::int32_t BaudRate() const { return baudRate_; }
  std::uint32_t ReadTimeout() const { return readTimeout_; }

  static constexpr std::size_t kReadBufferSize = 1024;
  // OpenError() texts shared by both systems.
  static constexpr const char* kNoSuchDevice = "no such device";
  static constexpr const char* kPermissionDenied = "permission denied";
  static constexpr const char* kInUse = "busy: another program has it open";

 private:
  static constexpr std::intptr_t kInvalidHandle = -1;
  bool HoldsHandle() const { return handle_ != 0 && handle_ != kInvalidHandle; }
  // The platform parts of Open and Read, called with guard_ held.
  bool OpenDevice();
  std::string ReadDevice();
  std::string ReadDeviceWhenReady(std::chrono::milliseconds maxWait);
  // The wake-up means of ReadWhenReady, made with the object and freed with it.
  void MakeWaker();
  void SignalWaker();
  void ClearWaker();
  void FreeWaker();
  // One platform write call: the count written (0 when nothing moved within
  // the write timeout), or -1 when the call failed.
  long WriteSome(const char* bytes, std::size_t count);
  void CloseHandleIfHeld();
  // Notes why Open failed; returns false for Open to return.
  bool OpenFails(OpenFailure failure, std::string text);
  // Open, with a network port's connect waiting connectWait at most.
  bool OpenWaiting(std::chrono::milliseconds connectWait);

  std::int32_t baudRate_;
  std::string portName_;
  std::string devicePath_;
  std::intptr_t handle_ = 0;  // 0 at construction, kInvalidHandle after a failed open or Close
  std::unique_ptr<unsigned char[]> readBuffer_;
  std::uint32_t controlFlags_ = 1;
  std::uint32_t readTimeout_ = 300;
  std::uint32_t writeTimeout_ = 300;
  std::uint32_t openReadTimeout_ = 300;  // the read timeout the port was opened with
  std::string openError_;
  OpenFailure openFailure_ = OpenFailure::None;
  bool noAnswer_ = false;
  std::atomic<bool> hungUp_{false};
  std::atomic<bool> wakeRequested_{false};
  // POSIX: the wake-up pipe's read and write ends (-1 when it could not be made).
  int wakePipe_[2] = {-1, -1};
  // Windows: the read timeout the handle's COMMTIMEOUTS now hold.
  std::uint32_t activeReadTimeout_ = 0;
  // Set when the device path is a network address; null for a serial port.
  std::unique_ptr<NetPort> net_;
  std::string addressError_;  // why a device path written as an address is not one
  // Shared by Read and Write, held alone by Open and Close: guards handle_.
  mutable std::shared_mutex guard_;
};

}  // namespace zqx
