#pragma once
// A plain child window that holds controls and hands their notifications to
// handlers: a page of the page control, or a part of one.

#include <string>

#include "lookup/DataSources.h"
#include "win32window/Controls.h"
#include "win32window/Target.h"

namespace zqx::win32 {

// What every page reaches: the window's layout, and the top-level error box
// for what a handler lets out.
struct PageContext {
  Layout& layout;
  MessageSink& messages;
};

class Panel : public Target {
 public:
  // At left, top, width, height (96-DPI pixels) in parent; all zero: placed by the owner.
  Panel(const PageContext& context, HWND parent, const char* name, int left = 0, int top = 0, int width = 0,
        int height = 0);

  // Calls changed with the box's text after every change by the user
  // (typing or choosing an entry); the program's own changes do not count.
  void OnUserChange(HWND box, std::function<void(const std::wstring&)> changed);
  // Calls changed after the user edited the field.
  void OnEdited(HWND edit, std::function<void(const std::wstring&)> changed);
  void OnClick(HWND button, std::function<void()> clicked);

 protected:
  PageContext context_;
  // Set while the program fills the controls: their notifications are not the user's.
  bool loading_ = false;
  struct Loading {
    explicit Loading(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~Loading() { flag_ = was_; }
    bool& flag_;
    bool was_;
  };
};

// The entries of a drop-down box and their text.
std::wstring ItemText(HWND box, int index);
ChoiceBox ChoiceOf(HWND box);
// Shows the box's list and text; the list is made anew only when it differs,
// and a text only where it differs, so that what the user types keeps its cursor.
void ShowChoice(HWND box, const ChoiceBox& choice);
void ShowText(HWND control, const std::wstring& text);

}  // namespace zqx::win32
