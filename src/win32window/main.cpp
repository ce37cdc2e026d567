// ZQXWEB: the program's window on Windows. One copy per user session;
// settings in ConFig.INI beside the executable.

#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <string>
#include <vector>

#include "platform/Messages.h"
#include "platform/ProgramDirectory.h"
#include "win32window/MainWindow.h"
#include "win32window/RunningCopy.h"
#include "win32window/SystemDialogs.h"
#include "win32window/Wide.h"

namespace {

std::wstring ExecutablePath() {
  std::vector<wchar_t> path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  return std::wstring(path.data(), length);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // The database components need the component object model on this thread.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_TAB_CLASSES | ICC_TREEVIEW_CLASSES |
                                                     ICC_UPDOWN_CLASS | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);

  using namespace zqx::win32;
  SystemDialogs dialogs;
  const std::wstring title = Wide(zqx::ApplicationTitle(Utf8(ExecutablePath())));
  std::string programDirectory;
  try {
    programDirectory = zqx::ProgramFilesDirectory(zqx::ExecutableDirectory(), "", "ZQXWEB");
  } catch (const std::exception& error) {
    // Without a folder nothing could be read or saved.
    dialogs.Error(title, Wide(zqx::TextOf(error, zqx::Language::Chinese)));
    return 1;
  }
  MainWindow::Setup setup;
  setup.programDirectory = programDirectory;
  setup.title = title;
  setup.instanceLocks = zqx::WindowInstanceLocks(programDirectory);
  MainWindow window(setup, dialogs);
  dialogs.SetOwner(window.Handle());

  if (window.Start() == zqx::Bridge::StartUp::AlreadyRunning) {
    dialogs.SetOwner(nullptr);
    dialogs.Warning(Wide(zqx::Compose(zqx::MessageId::AlreadyRunningTitle).chinese),
                    Wide(zqx::Compose(zqx::MessageId::AlreadyRunning).chinese));
    // The user is looking for the running window: it comes forward.
    if (!window.Ending()) BringRunningCopyForward(window.Handle());
    return 0;
  }
  // The session ended while a start-up box was open.
  if (window.Ending()) return 0;
  ShowWindow(window.Handle(), SW_SHOW);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (IsDialogMessageW(window.Handle(), &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
