#pragma once
// The controls of a described form (forms/FormDescriptions.h), made as Qt
// widgets inside the form's widget, each named, captioned and placed as the
// description says; a button's action is made with it.

#include <QAction>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "forms/FormDescriptions.h"

namespace zqx::window {

class DescribedControls {
 public:
  // Makes every control of the description inside form, whose object name
  // is set too; the actions belong to form. made, if given, runs after each
  // named control is made, before the next (what it makes inside comes
  // before the next control in the keyboard's order).
  using Made = std::function<void(std::string_view name, QWidget* control)>;
  DescribedControls(QWidget* form, const FormDescription& description, const Made& made = {});

  // The control of that object name, as the kind the caller knows it to be.
  template <typename Control>
  Control* Get(std::string_view name) const {
    return qobject_cast<Control*>(Widget(name));
  }
  QAction* Action(std::string_view name) const;
  // Every control made, in the description's order.
  struct Control {
    const ControlDescription* description;
    QWidget* widget;
  };
  const std::vector<Control>& All() const { return made_; }

 private:
  QWidget* Widget(std::string_view name) const;
  QWidget* Make(const ControlDescription& control, QWidget* parent);

  QWidget* form_;
  std::map<std::string, QWidget*, std::less<>> controls_;
  std::map<std::string, QAction*, std::less<>> actions_;
  std::vector<Control> made_;
};

}  // namespace zqx::window
