/*
 * Passes the user's ticks and typed prefix to the model and shows the model's state again whenever
 * it reports a change. The model decides what is kept; the controls only mirror it.
 */
#include "window/WritePage.h"

#include <QCheckBox>
#include <QLineEdit>

#include "forms/ControlNames.h"
#include "window/DescribedControls.h"
#include "window/Refresh.h"
#include "window/Text.h"

namespace zqx::window {

namespace names = control_names::write_page;

WritePage::WritePage(WritePageModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  const DescribedControls controls(this, PageDescription(Page::Write));
  writeCheck_ = controls.Get<QCheckBox>(names::kWriteCheck);
  prefixEdit_ = controls.Get<QLineEdit>(names::kPrefixEdit);
  dateColumnCheck_ = controls.Get<QCheckBox>(names::kDateColumnCheck);

  // Refresh can fire toggled too, but only where the tick differs from the model, and the value
  // passed back is then the model's own.
  connect(writeCheck_, &QCheckBox::toggled, this, [this](bool on) { model_.SetWriteEnabled(on); });
  connect(dateColumnCheck_, &QCheckBox::toggled, this, [this](bool on) { model_.SetDateColumn(on); });
  connect(prefixEdit_, &QLineEdit::textEdited, this,
          [this](const QString& text) { model_.SetPrefix(ToNarrow(text)); });
  model_.OnChange([this] { Refresh(); });
}

// SetText leaves an equal prefix alone, so the cursor stays put while the user types.
void WritePage::Refresh() {
  writeCheck_->setChecked(model_.WriteEnabled());
  SetText(prefixEdit_, FromNarrow(model_.Prefix()));
  dateColumnCheck_->setChecked(model_.DateColumn());
}

}  // namespace zqx::window
