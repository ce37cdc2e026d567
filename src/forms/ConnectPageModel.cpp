/*
 * Shows the bridge's port settings and hands the user's input back to it. No port state is kept
 * here: each getter reads the bridge, so the view sees what the bridge accepted. TypePort passes
 * on a text as it is entered, and CommitPort completes it when the user is done.
 */
#include "forms/ConnectPageModel.h"

#include "forms/Guarded.h"
#include "bridge/Bridge.h"
#include "link/PortNames.h"
#include "platform/CodePage.h"

namespace zqx {

ConnectPageModel::ConnectPageModel(Bridge& bridge, MessageSink& messages)
    : bridge_(bridge), messages_(messages) {}

void ConnectPageModel::FillPortList() { Changed(); }

const std::vector<PortEntry>& ConnectPageModel::Ports() const { return bridge_.Ports(); }

const std::string& ConnectPageModel::PortText() const { return bridge_.settings().PortName; }

std::string ConnectPageModel::EntryCaption(const PortEntry& entry) {
  const std::string name = codepage::NarrowToUtf8(entry.name);
  if (entry.device.empty()) return name;
  return name + " — " + codepage::NarrowToUtf8(entry.device);
}

std::string ConnectPageModel::DeviceText() const {
  const std::string& text = PortText();
  // A device path is shown as it stands; other texts must first yield a port number, which is then
  // looked up with the ini file's name.
  if (IsDevicePath(text)) return "→ " + codepage::NarrowToUtf8(text);
  // Not a port name (yet): nothing to show; Connect will say why.
  const int number = PortNumberOfText(text);
  if (number == 0) return {};
  const std::string path = DevicePathForPort(number, bridge_.ini().FileName());
  if (path.empty()) return {};
  return "→ " + codepage::NarrowToUtf8(path);
}

void ConnectPageModel::TypePort(const std::string& narrow) {
  Guarded(messages_, [this, &narrow] { bridge_.SetPortNameByUser(narrow); });
  Changed();
}

bool ConnectPageModel::AutoConnect() const { return bridge_.settings().AutoConnect; }

void ConnectPageModel::SetAutoConnect(bool on) {
  // Setting the present value again neither writes nor announces a change.
  if (on == AutoConnect()) return;
  Guarded(messages_, [this, on] { bridge_.SetAutoConnectByUser(on); });
  Changed();
}

bool ConnectPageModel::CommitPort() {
  // Must be a copy: PortText() returns a reference into the settings, which would compare equal to
  // itself after the commit.
  const std::string before = PortText();
  const bool done = Guarded(messages_, [this] { bridge_.CommitPortName(); });
  if (PortText() != before) Changed();
  return done;
}

}  // namespace zqx
