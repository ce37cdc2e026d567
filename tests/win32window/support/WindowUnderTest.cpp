/*
 * Runs a real main window in a temporary folder and plays the user by sending its controls window
 * messages. The constructor prepares the folder and the window, and the destructor takes them down
 * in a fixed order. Actions look a control up by name, send the message, add by hand any
 * notification the control would not send itself, and then call Pump() so that posted work is done
 * before the test checks anything.
 */
#include "support/WindowUnderTest.h"

#include <commctrl.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "platform/Error.h"
#include "win32window/Controls.h"
#include "win32window/Wide.h"

namespace zqx::test {

using win32::Utf8;
using win32::Wide;

// Both lists grow together, so shown[i] and titles[i] belong to the same box.
void ScriptedDialogs::Record(const char* kind, const std::wstring& title, const std::wstring& text) {
  shown.push_back(std::string(kind) + ": " + Utf8(text));
  titles.push_back(Utf8(title));
}

WindowUnderTest::WindowUnderTest(Options options) {
  // Written before the window is created, so the file is already there whenever the window reads
  // it.
  if (options.iniUtf8) WriteFileBytes(IniPath(), codepage::Utf8ToNarrow(*options.iniUtf8));
  win32::MainWindow::Setup setup;
  setup.programDirectory = dir.Path().string() + "\\";
  setup.title = L"Zqxweb";
  setup.instanceLocks = options.instanceLocks;
  // Captures options by copy, since the window may list ports after this constructor has returned.
  setup.listPorts = [options](const std::string&) -> std::vector<int> {
    if (options.portListFails) throw Error("The serial transport is not available");
    return options.ports;
  };
  window = std::make_unique<win32::MainWindow>(setup, dialogs);
  dialogs.SetOwner(window->Handle());
}

WindowUnderTest::~WindowUnderTest() {
  // Destroyed explicitly so that Pump() can then clear leftover messages, which the next test on
  // this thread would otherwise receive.
  window.reset();
  Pump();
  std::error_code ignored;
  // Windows cannot remove a process's current directory, and dir is destroyed after this body.
  std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
}

std::string WindowUnderTest::Ini() const {
  if (!std::filesystem::exists(IniPath())) return {};
  return codepage::NarrowToUtf8(ReadFileBytes(IniPath()));
}

std::vector<std::string> WindowUnderTest::Files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

// The check is non-fatal: a missing control fails the test, but null is still returned and the
// caller goes on.
HWND WindowUnderTest::Find(const char* name) const {
  HWND control = win32::FindControl(window->Handle(), name);
  EXPECT_NE(control, nullptr) << "no control named " << name;
  return control;
}

RECT WindowUnderTest::Place(const char* name) const {
  HWND control = Find(name);
  RECT place{};
  GetWindowRect(control, &place);
  // Converts from screen to parent coordinates, taking the RECT as two points.
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&place), 2);
  return place;
}

std::string WindowUnderTest::Text(const char* name) const { return Utf8(win32::TextOf(Find(name))); }

void WindowUnderTest::Click(const char* name) {
  SendMessageW(Find(name), BM_CLICK, 0, 0);
  Pump();
}

void WindowUnderTest::Type(const char* name, const std::string& utf8) {
  HWND control = Find(name);
  const std::wstring text = Wide(utf8);
  SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  wchar_t windowClass[32] = {};
  GetClassNameW(control, windowClass, 32);
  // An edit field says EN_CHANGE itself; a drop-down box says CBN_EDITCHANGE
  // only for keys typed into it.
  if (lstrcmpiW(windowClass, WC_COMBOBOXW) == 0) {
    SendMessageW(GetParent(control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), CBN_EDITCHANGE),
                 reinterpret_cast<LPARAM>(control));
  }
  Pump();
}

// CB_SETCURSEL does not notify the parent, so CBN_SELCHANGE is sent by hand.
void WindowUnderTest::Choose(const char* name, int index) {
  HWND box = Find(name);
  SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessageW(GetParent(box), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(box), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(box));
  Pump();
}

// The index counts from 0. TCM_SETCURSEL moves the tab silently, so the parent learns of it only
// through the TCN_SELCHANGE sent here.
void WindowUnderTest::ChoosePage(int index) {
  HWND tabs = Find("PageControl1");
  SendMessageW(tabs, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  NMHDR header{tabs, static_cast<UINT_PTR>(GetDlgCtrlID(tabs)), TCN_SELCHANGE};
  SendMessageW(GetParent(tabs), WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
  Pump();
}

void WindowUnderTest::Command(UINT id) {
  SendMessageW(window->Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
  Pump();
}

// Returns once the queue is empty and never waits for later messages.
void WindowUnderTest::Pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) continue;  // the loop the test is in is no message loop
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace zqx::test
