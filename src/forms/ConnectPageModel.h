#pragma once
// Page "連接": the port box, filled once at start with the ports present,
// and the device that Connect would open for its text. A device path typed
// into it is given a port name when the user is done. Texts are narrow.
// Under it, the check box that makes the start-up run Connect.

#include <string>
#include <vector>

#include "forms/ModelChange.h"

namespace zqx {

class MessageSink;
class Bridge;
struct PortEntry;

class ConnectPageModel : public ModelChange {
 public:
  ConnectPageModel(Bridge& bridge, MessageSink& messages);

  // The ports listed at start, and the saved port name as the box's text.
  // Not a change by the user: nothing is written.
  void FillPortList();

  // The box's entries (name and device) and its text.
  const std::vector<PortEntry>& Ports() const;
  const std::string& PortText() const;
  // An entry as the list shows it (UTF-8): "COM7 — /dev/ttyUSB0"; choosing
  // it puts only the name into the box.
  static std::string EntryCaption(const PortEntry& entry);
  // Under the box (UTF-8): "→ " and the device that Connect would open for
  // the box's text; empty when the text names none (yet).
  std::string DeviceText() const;

  // The user typed or chose a text: it is the port name, written at once
  // unless it is a device path being typed; an error is shown.
  void TypePort(const std::string& narrow);
  // The user is done with the box (Enter, leaving it, Connect, Quit): a
  // device path becomes the port name that opens it, mapped under [Ports]
  // when needed. False when that failed (the error was shown).
  bool CommitPort();

  // "啟動時自動連線": whether Connect runs by itself at start. Ticking or
  // clearing it is written at once; an error is shown.
  bool AutoConnect() const;
  void SetAutoConnect(bool on);

 private:
  Bridge& bridge_;
  MessageSink& messages_;
};

}  // namespace zqx
