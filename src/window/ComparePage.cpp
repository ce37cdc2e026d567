#include "window/ComparePage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "window/ChoiceBoxes.h"
#include "window/Placing.h"

namespace zqx::window {
namespace {

void BindCheck(QCheckBox* box, bool& field) {
  QObject::connect(box, &QCheckBox::toggled, box, [&field](bool on) { field = on; });
}

void BindEdit(QLineEdit* edit, std::string& field) {
  QObject::connect(edit, &QLineEdit::textEdited, edit,
                   [&field](const QString& text) { field = ToNarrow(text); });
}

void BindBox(QComboBox* box, std::string& field) {
  OnUserChange(box, [&field](const QString& text) { field = ToNarrow(text); });
}

}  // namespace

ComparePage::ComparePage(const PageContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  setObjectName("TabSheet4");
  Settings& s = context_.program.settings();
  CheckBox1 = Place(new QCheckBox("啟用比對"), this, "CheckBox1", 16, 12, 200, 20);
  PlaceLabel(this, "資料表:", 16, 46);
  ComboBox4 = Place(NewEditableBox(), this, "ComboBox4", 100, 42, 220, 22);
  PlaceLabel(this, "比對欄位:", 16, 80);
  ComboBox5 = Place(NewEditableBox(), this, "ComboBox5", 100, 76, 220, 22);

  struct Row {
    QCheckBox*& check;
    const char* checkName;
    const char* caption;
    QLineEdit*& label;
    const char* labelName;
    QComboBox*& column;
    const char* columnName;
  };
  const Row rows[] = {
      {CheckBox2, "CheckBox2", "回傳欄位1", Edit2, "Edit2", ComboBox6, "ComboBox6"},
      {CheckBox3, "CheckBox3", "回傳欄位2", Edit3, "Edit3", ComboBox7, "ComboBox7"},
      {CheckBox4, "CheckBox4", "回傳欄位3", Edit4, "Edit4", ComboBox8, "ComboBox8"},
  };
  int top = 124;
  for (const Row& row : rows) {
    row.check = Place(new QCheckBox(row.caption), this, row.checkName, 16, top, 100, 20);
    row.label = Place(new QLineEdit, this, row.labelName, 120, top - 1, 120, 22);
    row.column = Place(NewEditableBox(), this, row.columnName, 250, top - 1, 220, 22);
    top += 36;
  }

  BindCheck(CheckBox1, s.CompareEnabled);
  BindCheck(CheckBox2, s.Return1Enabled);
  BindCheck(CheckBox3, s.Return2Enabled);
  BindCheck(CheckBox4, s.Return3Enabled);
  BindEdit(Edit2, s.Return1Label);
  BindEdit(Edit3, s.Return2Label);
  BindEdit(Edit4, s.Return3Label);
  BindBox(ComboBox5, s.CompareField);
  BindBox(ComboBox6, s.Return1Column);
  BindBox(ComboBox7, s.Return2Column);
  BindBox(ComboBox8, s.Return3Column);
  OnUserChange(ComboBox4, [this, &s](const QString& text) {
    s.CompareTable = ToNarrow(text);
    ComboBox4Change();
  });
}

void ComparePage::LoadFromSettings() {
  const Settings& s = context_.program.settings();
  CheckBox1->setChecked(s.CompareEnabled);
  ComboBox4->setEditText(FromNarrow(s.CompareTable));
  ComboBox5->setEditText(FromNarrow(s.CompareField));
  CheckBox2->setChecked(s.Return1Enabled);
  CheckBox3->setChecked(s.Return2Enabled);
  CheckBox4->setChecked(s.Return3Enabled);
  Edit2->setText(FromNarrow(s.Return1Label));
  Edit3->setText(FromNarrow(s.Return2Label));
  Edit4->setText(FromNarrow(s.Return3Label));
  ComboBox6->setEditText(FromNarrow(s.Return1Column));
  ComboBox7->setEditText(FromNarrow(s.Return2Column));
  ComboBox8->setEditText(FromNarrow(s.Return3Column));
}

void ComparePage::Shown() {
  context_.Guarded([this] {
    ChoiceBox tables = TableChoice();
    ComparePageShown(context_.program.settings(), context_.program.connection(), tables,
                     context_.messages);
    SetTableChoice(tables);
  });
}

ChoiceBox ComparePage::TableChoice() const { return ChoiceOf(ComboBox4); }

void ComparePage::SetTableChoice(const ChoiceBox& box) {
  ShowChoice(ComboBox4, box);
  context_.program.settings().CompareTable = box.text;
}

void ComparePage::ComboBox4Change() {
  context_.Guarded([this] {
    const std::string table = ToNarrow(ComboBox4->currentText());
    for (QComboBox* box : {ComboBox5, ComboBox6, ComboBox7, ComboBox8}) {
      ChoiceBox choice = ChoiceOf(box);
      box->clear();
      box->setEditText(FromNarrow(choice.text));
      FillFieldList(context_.program.connection(), table, choice, context_.messages);
      ShowChoice(box, choice);
    }
  });
}

}  // namespace zqx::window
