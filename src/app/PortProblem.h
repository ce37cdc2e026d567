#pragma once
// What the user and the run log are told when the port box names no port,
// or when the port it names does not open: the reason, from the system's
// own error, and what to do about it. Window texts are Traditional Chinese
// (UTF-8); the run log and Connect's error text stay English.

#include <string>

namespace zqx {

class TComPort;

// The port box is empty, or its text names no port.
inline constexpr const char* kNoPortTypedText = "尚未輸入連接埠。請到「連接」頁輸入連接埠，例如 COM3 或 3。";
inline constexpr const char* kNoPortNamedText = "無法辨識連接埠「%s」。請到「連接」頁輸入連接埠，例如 COM3 或 3。";

// The box when the port does not open; the status line adds why, from
// the texts below, the reason first: the line is short. %1: the port name
// (page 連接 shows its device); %2: the system's words.
inline constexpr const char* kPortOpenFailedText = "連接埠開啟失敗";
inline constexpr const char* kPortMissingText = "找不到 %1。請確認讀取器已接上，或到「連接」頁改選連接埠。";
inline constexpr const char* kPortInUseText = "%1 正被其他程式使用。請先關閉該程式，再按「連線」。";
inline constexpr const char* kPortDeniedText = "沒有使用 %1 的權限。請將使用者加入可使用該裝置的群組（如 dialout）後重新登入。";
inline constexpr const char* kPortNotSerialText = "%1 不是序列埠。請到「連接」頁改選讀取器的連接埠。";
inline constexpr const char* kPortOtherFailureText = "%1 無法開啟（%2）。";

// The box's text for a port box text (narrow) that names no port (UTF-8).
std::string NoPortNamedNotice(const std::string& portText);
// The same in English, for the run log and zqxlink's exit reason.
std::string NoPortNamedError(const std::string& portText);

// The status line's text for a port whose Open failed (UTF-8).
std::string PortOpenFailureNotice(const TComPort& port);
// The run log's line for it (narrow): "COM PORT ERROR: no such device
// (COM3, /dev/ttyS2)".
std::string PortOpenFailureLogLine(const TComPort& port);

}  // namespace zqx
