#pragma once
// The controls of a described form (forms/FormDescriptions.h), made as child
// windows of their owner, each named, captioned and placed as the
// description says (scaled to the layout's DPI). A group's controls stand
// beside it in the same window, at the group's place plus their own; the
// panels of a stack are windows of their own that get their controls'
// notifications.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "forms/FormDescriptions.h"
#include "win32window/Panel.h"

namespace zqx::win32 {

class DescribedControls {
 public:
  // Makes every control of the description in owner's window.
  DescribedControls(const PageContext& context, Target& owner, const FormDescription& description);
  DescribedControls(const DescribedControls&) = delete;
  DescribedControls& operator=(const DescribedControls&) = delete;

  // The control of that object name; a name the description lacks is a
  // programming error (std::out_of_range).
  HWND operator[](std::string_view name) const { return Find(name).handle; }
  // The window its notifications reach: the owner, or the panel it stands on.
  Target& OwnerOf(std::string_view name) const { return *Find(name).owner; }
  // A click on the button of that name.
  void OnClick(std::string_view name, std::function<void()> clicked) const;

 private:
  struct Made {
    std::string_view name;
    HWND handle;
    Target* owner;
    HWND container;  // the window its controls go in
    int left, top;   // where in the container its controls' places start
  };
  const Made& Find(std::string_view name) const;
  void Make(const PageContext& context, const ControlDescription& control, const Made& parent);

  std::vector<std::unique_ptr<Panel>> panels_;
  std::vector<Made> made_;
};

}  // namespace zqx::win32
