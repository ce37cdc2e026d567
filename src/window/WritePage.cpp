#include "window/WritePage.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>

#include "window/Placing.h"
#include "window/Text.h"

namespace zqx::window {

WritePage::WritePage(const PageContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  setObjectName("TabSheet2");
  Settings& settings = context_.program.settings();
  CheckBox6 = Place(new QCheckBox("啟用寫入"), this, "CheckBox6", 16, 16, 200, 20);
  auto* group = Place(new QGroupBox("寫入文字檔"), this, "GroupBox1", 16, 52, 480, 110);
  PlaceLabel(group, "文字檔前置碼:", 16, 34);
  Edit8 = Place(new QLineEdit, group, "Edit8", 112, 30, 150, 22);
  PlaceLabel(group, "+ yyyy-mmdd-NN.txt", 270, 34);
  Edit8->setToolTip("資料檔名為前置碼 + 日期 + 序號，例如 scan2024-0105-01.txt；變更自下次連線起生效");
  CheckBox7 = Place(new QCheckBox("日期欄位"), group, "CheckBox7", 16, 70, 200, 20);

  connect(CheckBox6, &QCheckBox::toggled, this, [&settings](bool on) { settings.WriteEnabled = on; });
  connect(CheckBox7, &QCheckBox::toggled, this, [&settings](bool on) { settings.DateColumn = on; });
  // An edited prefix names the data file from the next Connect on, and is saved at quit.
  connect(Edit8, &QLineEdit::textEdited, this,
          [&settings](const QString& text) { settings.TextFilePrefix = ToNarrow(text); });
}

void WritePage::LoadFromSettings() {
  const Settings& settings = context_.program.settings();
  CheckBox6->setChecked(settings.WriteEnabled);
  Edit8->setText(FromNarrow(settings.TextFilePrefix));
  CheckBox7->setChecked(settings.DateColumn);
}

}  // namespace zqx::window
