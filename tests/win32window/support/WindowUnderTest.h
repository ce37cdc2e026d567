#pragma once
// The real Win32 main window in a temporary program folder, with a
// ConFig.INI the test gives (in UTF-8; written in the narrow code page) or
// none, its dialogs answered by the test, and the ports it lists chosen by
// the test. Controls are found by name and driven by the messages the
// system sends when the user works them.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "win32window/Dialogs.h"
#include "win32window/MainWindow.h"

namespace zqx::test {

// Every box is recorded; each question gets the answer the test set. A
// message box can be held open.
class ScriptedDialogs : public win32::Dialogs {
 public:
  // What the boxes showed (UTF-8), in order: "message: …", "error: …", "confirm: …", "warning: …".
  std::vector<std::string> shown;
  std::vector<std::string> titles;
  bool confirmAnswer = true;
  std::optional<std::string> openFileAnswer;  // UTF-8
  std::vector<std::string> openFileFilters;
  std::optional<std::string> editAnswer;  // narrow
  std::vector<std::string> editStartedWith;
  int closedAll = 0;

  // Set: the next message box stays open while it runs; the test pumps the
  // thread's messages in it, as the system's modal box does.
  std::function<void()> whileNextMessageOpen;

  void Message(const std::wstring& title, const std::wstring& text) override {
    Record("message", title, text);
    if (!whileNextMessageOpen) return;
    const std::function<void()> whileOpen = std::move(whileNextMessageOpen);
    whileNextMessageOpen = nullptr;
    whileOpen();
  }
  void Error(const std::wstring& title, const std::wstring& text) override { Record("error", title, text); }
  bool Confirm(const std::string& title, const std::string& text) override {
    shown.push_back("confirm: " + text);
    titles.push_back(title);
    return confirmAnswer;
  }
  void Warning(const std::wstring& title, const std::wstring& text) override { Record("warning", title, text); }
  std::optional<std::string> OpenFile(const FileFilter& filter) override {
    openFileFilters.push_back(filter.caption + "|" + filter.pattern);
    return openFileAnswer;
  }
  std::optional<std::string> EditConnectionString(const std::string& current) override {
    editStartedWith.push_back(current);
    return editAnswer;
  }
  void CloseAll() override { ++closedAll; }

 private:
  void Record(const char* kind, const std::wstring& title, const std::wstring& text);
};

class WindowUnderTest {
 public:
  struct Options {
    std::optional<std::string> iniUtf8 = {};  // ConFig.INI; none: no file
    std::vector<int> ports = {};              // the ports "present"
    bool portListFails = false;               // the port enumeration throws
    std::vector<std::string> instanceLocks = {};
  };
  explicit WindowUnderTest(Options options);
  WindowUnderTest() : WindowUnderTest(Options{}) {}
  ~WindowUnderTest();

  Bridge::StartUp Start() { return window->Start(); }
  // ConFig.INI as UTF-8 text; empty when there is none.
  std::string Ini() const;
  std::string IniPath() const { return dir.File("ConFig.INI"); }
  std::vector<std::string> Files() const;

  // The control with that name; fails the test when there is none.
  HWND Find(const char* name) const;
  // Its place in its parent's client area, and its text (UTF-8).
  RECT Place(const char* name) const;
  std::string Text(const char* name) const;

  // The user at work: a click, typing that replaces a field's or a drop-down
  // box's text, an entry chosen, a page chosen, a menu entry chosen.
  void Click(const char* name);
  void Type(const char* name, const std::string& utf8);
  void Choose(const char* name, int index);
  void ChoosePage(int index);
  void Command(UINT id);
  // Runs the messages waiting for this thread.
  static void Pump();

  TempDir dir;
  ScriptedDialogs dialogs;
  std::unique_ptr<win32::MainWindow> window;
};

}  // namespace zqx::test
