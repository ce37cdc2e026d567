/*
 * Ties the comparison settings' controls to their model in both directions. User input goes
 * through the handlers set up in the constructor into the model, and the model's change callback
 * runs Refresh, which writes the model's state back to the controls. Text crosses between the
 * controls' wide form and the model's narrow form on the way.
 */
#include "win32window/ComparePage.h"

#include "forms/ControlNames.h"
#include "win32window/Wide.h"

namespace zqx::win32 {

namespace names = control_names::compare_page;

ComparePage::ComparePage(const PageContext& context, HWND parent, ComparePageModel& model)
    : Panel(context, parent, PageDescription(Page::Compare).name.data()),
      model_(model),
      controls_(context, *this, PageDescription(Page::Compare)) {
  compareCheck_ = controls_[names::kCompareCheck];
  tableBox_ = controls_[names::kTableBox];
  compareFieldBox_ = controls_[names::kCompareFieldBox];
  for (int i = 0; i < ComparePageModel::kReturnFields; ++i) {
    HWND check = returnChecks_[i] = controls_[names::kReturnChecks[i]];
    returnLabels_[i] = controls_[names::kReturnLabels[i]];
    returnColumns_[i] = controls_[names::kReturnColumns[i]];
    // The index and the handle are captured by value, because both change or end with this pass of
    // the loop while the handler lives on.
    OnClick(check, [this, i, check] { model_.SetReturnEnabled(i, IsChecked(check)); });
    OnEdited(returnLabels_[i], [this, i](const std::wstring& text) { model_.SetReturnLabel(i, ToNarrow(text)); });
    OnUserChange(returnColumns_[i],
                 [this, i](const std::wstring& text) { model_.ChooseReturnColumn(i, ToNarrow(text)); });
  }

  OnClick(compareCheck_, [this] { model_.SetCompareEnabled(IsChecked(compareCheck_)); });
  OnUserChange(tableBox_, [this](const std::wstring& text) { model_.ChooseTable(ToNarrow(text)); });
  OnUserChange(compareFieldBox_, [this](const std::wstring& text) { model_.ChooseCompareField(ToNarrow(text)); });
  // The callback holds this page, so the model must not call it after the page is gone. The direct
  // Refresh then shows the state the model already has.
  model_.OnChange([this] { Refresh(); });
  Refresh();
}

void ComparePage::Refresh() {
  // The guard lasts until the function returns, so it covers each control filled below.
  const Loading loading(loading_);
  SetChecked(compareCheck_, model_.CompareEnabled());
  ShowChoice(tableBox_, model_.Table());
  ShowChoice(compareFieldBox_, model_.CompareField());
  for (int i = 0; i < ComparePageModel::kReturnFields; ++i) {
    const ReturnField field = model_.Return(i);
    SetChecked(returnChecks_[i], field.enabled);
    ShowText(returnLabels_[i], FromNarrow(field.label));
    ShowChoice(returnColumns_[i], field.column);
  }
}

}  // namespace zqx::win32
