/*
 * Connects a system window to a C++ object and routes its messages. Create passes the object to
 * Procedure, which keeps the pointer in the window's user data and calls Dispatch for what
 * follows. Dispatch asks the virtual Message first, then looks for a registered handler, and
 * leaves the rest to DefWindowProcW. The window and the object may end in either order.
 */
#include "win32window/Target.h"

#include <set>
#include <string>


namespace zqx::win32 {

Target::~Target() {
  if (hwnd_ != nullptr) {
    // With the pointer cleared, the messages that DestroyWindow causes go to DefWindowProcW and
    // not into an object being destroyed.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

void Target::OnCommand(HWND control, std::function<void(UINT)> handler) {
  // One handler per control: a second registration replaces the first, also when it comes through
  // a wrapper built on this.
  commands_[control] = std::move(handler);
}

void Target::OnMenu(UINT id, std::function<void()> handler) { menu_[id] = std::move(handler); }

void Target::OnNotify(HWND control, std::function<LRESULT(NMHDR&)> handler) {
  notifies_[control] = std::move(handler);
}

void Target::Create(const wchar_t* windowClass, DWORD exStyle, DWORD style, HWND parent, int left, int top,
                    int width, int height, const std::wstring& caption) {
  static std::set<std::wstring> registered;
  // The set is shared by all objects, so two windows of one class register it once.
  if (registered.insert(windowClass).second) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = windowClass;
    RegisterClassExW(&wc);
  }
  // Procedure stores the handle at WM_NCCREATE, before this call returns, so messages sent during
  // creation already find hwnd_ set.
  CreateWindowExW(exStyle, windowClass, caption.c_str(), style, left, top, width, height, parent, nullptr,
                  GetModuleHandleW(nullptr), this);
}

LRESULT CALLBACK Target::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* target = static_cast<Target*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    target->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(target));
  }
  auto* target = reinterpret_cast<Target*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Some messages arrive before WM_NCCREATE, when no object is attached yet.
  if (target == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  return target->Dispatch(message, wParam, lParam);
}

LRESULT Target::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  std::optional<LRESULT> result;
  // If Message lets out an error, result stays empty and the routing below goes on.
  Run([&] { result = Message(message, wParam, lParam); });
  if (result) return *result;
  if (message == WM_COMMAND) {
    // Menu entries come with lParam 0 and their id in the low word; controls send their handle in
    // lParam and the notification code in the high word.
    if (lParam == 0) {
      const auto found = menu_.find(LOWORD(wParam));
      if (found != menu_.end()) {
        const auto handler = found->second;  // a handler may replace the map's entry
        Run(handler);
        return 0;
      }
    } else {
      const auto found = commands_.find(reinterpret_cast<HWND>(lParam));
      if (found != commands_.end()) {
        const auto handler = found->second;
        Run([&] { handler(HIWORD(wParam)); });
        return 0;
      }
    }
  }
  if (message == WM_NOTIFY) {
    auto& header = *reinterpret_cast<NMHDR*>(lParam);
    const auto found = notifies_.find(header.hwndFrom);
    if (found != notifies_.end()) {
      const auto handler = found->second;
      LRESULT answer = 0;
      Run([&] { answer = handler(header); });
      return answer;
    }
  }
  // WM_NCDESTROY is the window's last message: the copy serves the default processing, while the
  // cleared hwnd_ keeps the destructor from destroying the window again.
  HWND hwnd = hwnd_;
  if (message == WM_NCDESTROY) hwnd_ = nullptr;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace zqx::win32
