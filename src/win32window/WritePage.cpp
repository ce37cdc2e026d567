/*
 * Links two check boxes and a text field to a model. Each user change goes straight to the model,
 * and Refresh brings the model's values back, both at construction and through the registered
 * callback.
 */
#include "win32window/WritePage.h"

#include "forms/ControlNames.h"
#include "win32window/Wide.h"

namespace zqx::win32 {

namespace names = control_names::write_page;

WritePage::WritePage(const PageContext& context, HWND parent, WritePageModel& model)
    : Panel(context, parent, PageDescription(Page::Write).name.data()),
      model_(model),
      controls_(context, *this, PageDescription(Page::Write)) {
  writeCheck_ = controls_[names::kWriteCheck];
  prefixEdit_ = controls_[names::kPrefixEdit];
  dateColumnCheck_ = controls_[names::kDateColumnCheck];

  OnClick(writeCheck_, [this] { model_.SetWriteEnabled(IsChecked(writeCheck_)); });
  OnClick(dateColumnCheck_, [this] { model_.SetDateColumn(IsChecked(dateColumnCheck_)); });
  OnEdited(prefixEdit_, [this](const std::wstring& text) { model_.SetPrefix(ToNarrow(text)); });
  model_.OnChange([this] { Refresh(); });
  Refresh();
}

void WritePage::Refresh() {
  // Keeps the prefix field's EN_CHANGE, raised when ShowText replaces its text, from going back to
  // the model as an edit.
  const Loading loading(loading_);
  SetChecked(writeCheck_, model_.WriteEnabled());
  ShowText(prefixEdit_, FromNarrow(model_.Prefix()));
  SetChecked(dateColumnCheck_, model_.DateColumn());
}

}  // namespace zqx::win32
