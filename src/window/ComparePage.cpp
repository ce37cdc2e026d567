/*
 * Keeps the comparison page and its model in step in both directions. Signals of the widgets write
 * to the model, and the model's change notice runs Refresh, which writes the model's values back
 * to the widgets. Since the boxes also report texts set by the program, the flag refreshing_ cuts
 * that loop for them while Refresh runs.
 */
#include "window/ComparePage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QScopedValueRollback>

#include "forms/ControlNames.h"
#include "window/ChoiceBoxes.h"
#include "window/DescribedControls.h"
#include "window/Refresh.h"

namespace zqx::window {

namespace names = control_names::compare_page;

ComparePage::ComparePage(ComparePageModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  const DescribedControls controls(this, PageDescription(Page::Compare));
  compareCheck_ = controls.Get<QCheckBox>(names::kCompareCheck);
  tableBox_ = controls.Get<QComboBox>(names::kTableBox);
  compareFieldBox_ = controls.Get<QComboBox>(names::kCompareFieldBox);
  for (int i = 0; i < ComparePageModel::kReturnFields; ++i) {
    returnChecks_[i] = controls.Get<QCheckBox>(names::kReturnChecks[i]);
    returnLabels_[i] = controls.Get<QLineEdit>(names::kReturnLabels[i]);
    returnColumns_[i] = controls.Get<QComboBox>(names::kReturnColumns[i]);
    // The row number is captured by value, so each handler keeps its own row after the loop has
    // moved on.
    connect(returnChecks_[i], &QCheckBox::toggled, this,
            [this, i](bool on) { model_.SetReturnEnabled(i, on); });
    connect(returnLabels_[i], &QLineEdit::textEdited, this,
            [this, i](const QString& text) { model_.SetReturnLabel(i, ToNarrow(text)); });
    FollowText(returnColumns_[i],
               [this, i](const QString& text) { model_.ChooseReturnColumn(i, ToNarrow(text)); });
  }

  connect(compareCheck_, &QCheckBox::toggled, this, [this](bool on) { model_.SetCompareEnabled(on); });
  FollowText(compareFieldBox_, [this](const QString& text) { model_.ChooseCompareField(ToNarrow(text)); });
  // The table box reports twice: SetTableText gets each change of text outside a refresh, even one
  // made by code, while the line below calls ChooseTable only for what the user types or picks.
  FollowText(tableBox_, [this](const QString& text) { model_.SetTableText(ToNarrow(text)); });
  OnUserChange(tableBox_, [this](const QString& text) { model_.ChooseTable(ToNarrow(text)); });
  // Registered last, since Refresh uses each widget pointer fetched above.
  model_.OnChange([this] { Refresh(); });
}

// Whatever sets a box's text, the option follows it, except the view's own refresh.
void ComparePage::FollowText(QComboBox* box, std::function<void(const QString&)> changed) {
  connect(box, &QComboBox::editTextChanged, this, [this, changed = std::move(changed)](const QString& text) {
    if (!refreshing_) changed(text);
  });
}

void ComparePage::Refresh() {
  // Restores the former value rather than plain false, so a Refresh nested in another leaves the
  // flag true for the outer one.
  const QScopedValueRollback<bool> refreshing(refreshing_, true);
  // The check boxes are not guarded by the flag: toggled is emitted only when the state changes,
  // and it then hands the model the value just read from it.
  compareCheck_->setChecked(model_.CompareEnabled());
  SetChoice(tableBox_, model_.Table());
  SetChoice(compareFieldBox_, model_.CompareField());
  for (int i = 0; i < ComparePageModel::kReturnFields; ++i) {
    // A copy, so the three widgets of a row show one state of the field even if a handler writes
    // to the model in between.
    const ReturnField field = model_.Return(i);
    returnChecks_[i]->setChecked(field.enabled);
    SetText(returnLabels_[i], FromNarrow(field.label));
    SetChoice(returnColumns_[i], field.column);
  }
}

}  // namespace zqx::window
