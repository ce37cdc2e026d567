#pragma once
// A window of the program's own class whose controls' notifications go to
// handlers: WM_COMMAND by the control's handle (menu entries by their id),
// WM_NOTIFY by the sender. Every handler runs guarded: an error it lets out
// reaches the top-level error box, and no exception crosses the system's
// message dispatch (forms/Guarded.h).

#include <windows.h>

#include <functional>
#include <map>
#include <optional>

#include "forms/Guarded.h"
#include "platform/MessageBox.h"

namespace zqx::win32 {

class Target {
 public:
  explicit Target(MessageSink& messages) : messages_(messages) {}
  virtual ~Target();
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  HWND Handle() const { return hwnd_; }

  // code: the notification (BN_CLICKED, EN_CHANGE, CBN_SELCHANGE...).
  void OnCommand(HWND control, std::function<void(UINT code)> handler);
  void OnMenu(UINT id, std::function<void()> handler);
  void OnNotify(HWND control, std::function<LRESULT(NMHDR&)> handler);

 protected:
  // Makes the window; windowClass is registered once with this class's procedure.
  void Create(const wchar_t* windowClass, DWORD exStyle, DWORD style, HWND parent, int left, int top,
              int width, int height, const std::wstring& caption = {});
  // The window's own messages before the routing; nothing: routed or default.
  virtual std::optional<LRESULT> Message(UINT, WPARAM, LPARAM) { return std::nullopt; }
  void Run(const std::function<void()>& handler) { Guarded(messages_, handler); }

  MessageSink& messages_;

 private:
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);

  HWND hwnd_ = nullptr;
  std::map<HWND, std::function<void(UINT)>> commands_;
  std::map<UINT, std::function<void()>> menu_;
  std::map<HWND, std::function<LRESULT(NMHDR&)>> notifies_;
};

}  // namespace zqx::win32
