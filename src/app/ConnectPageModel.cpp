/*
 * Gives the connection page its texts and passes the user's changes on to Program. The model keeps
 * no copy of the port name or the auto-connect flag: every getter reads Program's settings, so
 * after Changed() a view sees what was really accepted. Changes run through Guarded with the
 * page's message sink.
 */
#include "app/ConnectPageModel.h"

#include "app/Guarded.h"
#include "app/Program.h"
#include "link/PortNames.h"
#include "platform/CodePage.h"

namespace zqx {

ConnectPageModel::ConnectPageModel(Program& program, MessageSink& messages)
    : program_(program), messages_(messages) {}

void ConnectPageModel::FillPortList() { Changed(); }

const std::vector<PortEntry>& ConnectPageModel::Ports() const { return program_.Ports(); }

const std::string& ConnectPageModel::PortText() const { return program_.settings().PortName; }

std::string ConnectPageModel::EntryCaption(const PortEntry& entry) {
  const std::string name = codepage::NarrowToUtf8(entry.name);
  if (entry.device.empty()) return name;
  return name + " — " + codepage::NarrowToUtf8(entry.device);
}

std::string ConnectPageModel::DeviceText() const {
  const std::string& text = PortText();
  if (IsDevicePath(text)) return "→ " + codepage::NarrowToUtf8(text);
  // Not a port name (yet): nothing to show; Connect will say why.
  const int number = PortNumberOfText(text);
  // Zero stands for text that names no port, so no device path is looked up for it.
  if (number == 0) return {};
  const std::string path = DevicePathForPort(number, program_.ini().FileName());
  if (path.empty()) return {};
  return "→ " + codepage::NarrowToUtf8(path);
}

void ConnectPageModel::TypePort(const std::string& narrow) {
  Guarded(messages_, [this, &narrow] { program_.SetPortNameByUser(narrow); });
  // Runs whatever Guarded returns, so a view can go back to the stored name.
  Changed();
}

const char* ConnectPageModel::AutoConnectCaption() { return "啟動時自動連線"; }

bool ConnectPageModel::AutoConnect() const { return program_.settings().AutoConnect; }

void ConnectPageModel::SetAutoConnect(bool on) {
  // An unchanged value neither sets anything nor notifies.
  if (on == AutoConnect()) return;
  Guarded(messages_, [this, on] { program_.SetAutoConnectByUser(on); });
  Changed();
}

bool ConnectPageModel::CommitPort() {
  const std::string before = PortText();
  const bool done = Guarded(messages_, [this] { program_.CommitPortName(); });
  // Committing may alter the stored name, so the texts are compared and views are told only of a
  // real difference.
  if (PortText() != before) Changed();
  return done;
}

}  // namespace zqx
