#pragma once
// The real main window in a temporary program folder, with a ConFig.INI the
// test gives (in UTF-8; written in the narrow code page) or none, its
// dialogs answered by the test, and the ports it lists chosen by the test.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "link/DisplayFrameDecode.h"
#include "support/Pty.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"
#include "window/MainWindow.h"

namespace zqx::test {

class WindowUnderTest {
 public:
  struct Options {
    std::optional<std::string> iniUtf8 = {};  // ConFig.INI; none: no file
    std::vector<int> ports = {};              // the ports "present"
    bool portListFails = false;               // the port enumeration throws
    std::vector<std::string> instanceLocks = {};
    QString runningCopyName = {};  // where other copies knock; empty: nowhere
  };

  explicit WindowUnderTest(Options options);
  WindowUnderTest() : WindowUnderTest(Options{}) {}
  // The start-up made the program folder the current one; it goes away now.
  ~WindowUnderTest();

  // The start-up sequence (the window stays hidden).
  Bridge::StartUp Start();

  // ConFig.INI as UTF-8 text; empty when there is none.
  std::string Ini() const;
  std::string IniPath() const { return dir.File("ConFig.INI"); }
  // The files in the program folder, ConFig.INI included.
  std::vector<std::string> Files() const;

  template <typename Control>
  Control* Find(const char* name) const {
    Control* control = window->findChild<Control*>(name);
    if (control == nullptr) qFatal("no control named %s", name);
    return control;
  }

  TempDir dir;
  ScriptedDialogs dialogs;
  std::unique_ptr<window::MainWindow> window;
};

// ConFig.INI text for a SQLite file: comparison on table items(code, name,
// price), return fields name and price, the port COM7 mapped to `device`.
std::string SqliteLinkIni(const std::string& database, const std::string& device);

// The display frames the device got, while the window's event loop runs;
// waits up to `wait` for `count` of them.
std::vector<DecodedFrame> FramesWhileRunning(Pty& pty, std::size_t count,
                                             std::chrono::milliseconds wait = std::chrono::seconds(5));

}  // namespace zqx::test
