#include "window/ComparePage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QScopedValueRollback>

#include "window/ChoiceBoxes.h"
#include "window/Placing.h"
#include "window/Refresh.h"

namespace zqx::window {

ComparePage::ComparePage(ComparePageModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName("TabSheet4");
  CheckBox1 = Place(new QCheckBox("啟用比對"), this, "CheckBox1", 16, 12, 200, 20);
  PlaceLabel(this, "資料表:", 16, 46);
  ComboBox4 = Place(NewEditableBox(), this, "ComboBox4", 100, 42, 220, 22);
  PlaceLabel(this, "比對欄位:", 16, 80);
  ComboBox5 = Place(NewEditableBox(), this, "ComboBox5", 100, 76, 220, 22);

  struct Row {
    const char* checkName;
    const char* caption;
    const char* labelName;
    const char* columnName;
  };
  const Row rows[ComparePageModel::kReturnFields] = {
      {"CheckBox2", "回傳欄位1", "Edit2", "ComboBox6"},
      {"CheckBox3", "回傳欄位2", "Edit3", "ComboBox7"},
      {"CheckBox4", "回傳欄位3", "Edit4", "ComboBox8"},
  };
  int top = 124;
  for (int i = 0; i < ComparePageModel::kReturnFields; ++i) {
    const Row& row = rows[i];
    returnChecks_[i] = Place(new QCheckBox(row.caption), this, row.checkName, 16, top, 100, 20);
    returnLabels_[i] = Place(new QLineEdit, this, row.labelName, 120, top - 1, 120, 22);
    returnColumns_[i] = Place(NewEditableBox(), this, row.columnName, 250, top - 1, 220, 22);
    top += 36;
    connect(returnChecks_[i], &QCheckBox::toggled, this,
            [this, i](bool on) { model_.SetReturnEnabled(i, on); });
    connect(returnLabels_[i], &QLineEdit::textEdited, this,
            [this, i](const QString& text) { model_.SetReturnLabel(i, ToNarrow(text)); });
    FollowText(returnColumns_[i],
               [this, i](const QString& text) { model_.ChooseReturnColumn(i, ToNarrow(text)); });
  }

  connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) { model_.SetCompareEnabled(on); });
  FollowText(ComboBox5, [this](const QString& text) { model_.ChooseCompareField(ToNarrow(text)); });
  FollowText(ComboBox4, [this](const QString& text) { model_.SetTableText(ToNarrow(text)); });
  OnUserChange(ComboBox4, [this](const QString& text) { model_.ChooseTable(ToNarrow(text)); });
  model_.OnChange([this] { Refresh(); });
}

// Whatever sets a box's text, the option follows it, except the view's own refresh.
void ComparePage::FollowText(QComboBox* box, std::function<void(const QString&)> changed) {
  connect(box, &QComboBox::editTextChanged, this, [this, changed = std::move(changed)](const QString& text) {
    if (!refreshing_) changed(text);
  });
}

void ComparePage::Refresh() {
  const QScopedValueRollback<bool> refreshing(refreshing_, true);
  CheckBox1->setChecked(model_.CompareEnabled());
  SetChoice(ComboBox4, model_.Table());
  SetChoice(ComboBox5, model_.CompareField());
  for (int i = 0; i < ComparePageModel::kReturnFields; ++i) {
    const ReturnField field = model_.Return(i);
    returnChecks_[i]->setChecked(field.enabled);
    SetText(returnLabels_[i], FromNarrow(field.label));
    SetChoice(returnColumns_[i], field.column);
  }
}

}  // namespace zqx::window
