/*
 * Turns a form's description into live Qt widgets, one pass over the list in its order. For each
 * entry NewControl picks the widget class, and Make gives it a parent, names it, places it and,
 * for a button with an action, creates the QAction. The results are kept by name for later lookup
 * and in order for All. The list's order matters: it settles which parents can be found, the
 * numbering of stacked panels and the keyboard's order.
 */
#include "window/DescribedControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>

#include "window/ActionButton.h"
#include "window/ChoiceBoxes.h"
#include "window/UpDown.h"

namespace zqx::window {
namespace {

// The length is passed along because a string_view need not end in a null character.
QString Text(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

QLabel* NewLabel(const ControlDescription& control, Qt::Alignment alignment, bool wraps) {
  auto* label = new QLabel(Text(control.caption));
  label->setWordWrap(wraps);
  label->setAlignment(alignment);
  return label;
}

QTreeWidget* NewTree() {
  auto* tree = new QTreeWidget;
  tree->setHeaderHidden(true);
  tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  return tree;
}

QLineEdit* NewEdit(const ControlDescription& control, QLineEdit::EchoMode echo) {
  auto* edit = new QLineEdit;
  edit->setEchoMode(echo);
  edit->setPlaceholderText(Text(control.caption));
  return edit;
}

QWidget* NewControl(const ControlDescription& control) {
  switch (control.kind) {
    case ControlKind::Label:
    case ControlKind::Picture:
      return new QLabel(Text(control.caption));
    case ControlKind::Note:
      return NewLabel(control, Qt::AlignLeft | Qt::AlignTop, true);
    case ControlKind::StatusLine:
      return NewLabel(control, Qt::AlignLeft | Qt::AlignVCenter, true);
    case ControlKind::Link: {
      auto* link = NewLabel(control, Qt::AlignLeft | Qt::AlignTop, true);
      link->setTextFormat(Qt::RichText);
      link->setTextInteractionFlags(Qt::TextBrowserInteraction);
      // A click is then only reported through linkActivated, and the form decides what to do with
      // it.
      link->setOpenExternalLinks(false);
      return link;
    }
    case ControlKind::CheckBox:
      return new QCheckBox(Text(control.caption));
    case ControlKind::Edit:
      return NewEdit(control, QLineEdit::Normal);
    case ControlKind::PasswordEdit:
      return NewEdit(control, QLineEdit::Password);
    case ControlKind::EditableBox:
    case ControlKind::PortBox:
      return NewEditableBox();
    case ControlKind::ChoiceList:
      return new QComboBox;
    case ControlKind::Button:
    case ControlKind::DefaultButton: {
      auto* button = new QPushButton(Text(control.caption));
      button->setDefault(control.kind == ControlKind::DefaultButton);
      return button;
    }
    case ControlKind::Group:
      return new QGroupBox(Text(control.caption));
    case ControlKind::Tree:
      return NewTree();
    case ControlKind::PanelStack:
      return new QStackedWidget;
    case ControlKind::Panel:
      return new QWidget;
    case ControlKind::UpDown:
      return new UpDown;
    case ControlKind::Pages:
      return new QTabWidget;
  }
  // Reached only by a kind without a case above; a plain widget keeps the result from being null.
  return new QWidget;
}

}  // namespace

DescribedControls::DescribedControls(QWidget* form, const FormDescription& description, const Made& made)
    : form_(form) {
  form->setObjectName(Text(description.name));
  for (const ControlDescription& control : description.controls) {
    // A parent must have a name and stand before its children in the description, or Widget ends
    // the program.
    QWidget* parent = control.parent.empty() ? form : Widget(control.parent);
    QWidget* widget = Make(control, parent);
    // Only the address of the entry is kept, so the description must live as long as All is used.
    made_.push_back({&control, widget});
    // A control without a name is still listed by All, but cannot be looked up, be a parent or
    // reach the made callback.
    if (control.name.empty()) continue;
    controls_.emplace(std::string(control.name), widget);
    if (made) made(control.name, widget);
  }
}

QWidget* DescribedControls::Make(const ControlDescription& control, QWidget* parent) {
  QWidget* made = NewControl(control);
  // A stack shows only what addWidget has made one of its pages; setting the parent alone would
  // not do that. The first panel added gets index 0.
  if (auto* stack = qobject_cast<QStackedWidget*>(parent)) {
    stack->addWidget(made);
  } else {
    made->setParent(parent);
  }
  made->setObjectName(Text(control.name));
  made->setToolTip(Text(control.tip));
  const Place& place = control.place;
  // Width 0 means that the label takes the size of its caption. This must come after the parent is
  // set, since the font to measure with is inherited from it.
  if (control.kind == ControlKind::Label && place.width == 0) {
    made->move(place.left, place.top);
    made->adjustSize();
  } else if (control.kind != ControlKind::Panel) {
    // A panel is skipped because the stack that holds it sets its size.
    made->setGeometry(place.left, place.top, place.width, place.height);
  }
  if (!control.action.empty()) {
    auto* action = new QAction(Text(control.caption), form_);
    action->setObjectName(Text(control.action));
    // The cast is unchecked, so only the two button kinds may carry an action. From here on the
    // button takes its caption and availability from the action, so callers change the action and
    // not the button.
    BindButton(static_cast<QPushButton*>(made), action);
    actions_.emplace(std::string(control.action), action);
  }
  return made;
}

QWidget* DescribedControls::Widget(std::string_view name) const {
  const auto found = controls_.find(name);
  // qFatal ends the program, so the lookup below it is valid. A wrong type is a different matter:
  // Get then returns null.
  if (found == controls_.end()) qFatal("no control named %.*s", static_cast<int>(name.size()), name.data());
  return found->second;
}

QAction* DescribedControls::Action(std::string_view name) const {
  const auto found = actions_.find(name);
  if (found == actions_.end()) qFatal("no action named %.*s", static_cast<int>(name.size()), name.data());
  return found->second;
}

}  // namespace zqx::window
