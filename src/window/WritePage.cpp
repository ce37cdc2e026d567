#include "window/WritePage.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>

#include "window/Placing.h"
#include "window/Refresh.h"
#include "window/Text.h"

namespace zqx::window {

WritePage::WritePage(WritePageModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName("TabSheet2");
  CheckBox6 = Place(new QCheckBox("啟用寫入"), this, "CheckBox6", 16, 16, 200, 20);
  auto* group = Place(new QGroupBox("寫入文字檔"), this, "GroupBox1", 16, 52, 480, 110);
  PlaceLabel(group, "文字檔前置碼:", 16, 34);
  Edit8 = Place(new QLineEdit, group, "Edit8", 112, 30, 150, 22);
  PlaceLabel(group, "+ yyyy-mmdd-NN.txt", 270, 34);
  Edit8->setToolTip(FromUtf8(WritePageModel::PrefixHint()));
  CheckBox7 = Place(new QCheckBox("日期欄位"), group, "CheckBox7", 16, 70, 200, 20);

  connect(CheckBox6, &QCheckBox::toggled, this, [this](bool on) { model_.SetWriteEnabled(on); });
  connect(CheckBox7, &QCheckBox::toggled, this, [this](bool on) { model_.SetDateColumn(on); });
  connect(Edit8, &QLineEdit::textEdited, this,
          [this](const QString& text) { model_.SetPrefix(ToNarrow(text)); });
  model_.OnChange([this] { Refresh(); });
}

void WritePage::Refresh() {
  CheckBox6->setChecked(model_.WriteEnabled());
  SetText(Edit8, FromNarrow(model_.Prefix()));
  CheckBox7->setChecked(model_.DateColumn());
}

}  // namespace zqx::window
