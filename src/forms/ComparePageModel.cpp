#include "forms/ComparePageModel.h"

#include "forms/Guarded.h"
#include "lookup/data/Connection.h"

namespace zqx {

ComparePageModel::ComparePageModel(Settings& settings, data::Connection& connection,
                                   MessageSink& messages)
    : settings_(settings), connection_(connection), messages_(messages) {}

ChoiceBox ComparePageModel::Table() const { return {tableList_, settings_.CompareTable}; }

ChoiceBox ComparePageModel::CompareField() const { return {fieldList_, settings_.CompareField}; }

ReturnField ComparePageModel::Return(int index) const {
  switch (index) {
    case 0:
      return {settings_.Return1Enabled, settings_.Return1Label, {columnLists_[0], settings_.Return1Column}};
    case 1:
      return {settings_.Return2Enabled, settings_.Return2Label, {columnLists_[1], settings_.Return2Column}};
    case 2:
      return {settings_.Return3Enabled, settings_.Return3Label, {columnLists_[2], settings_.Return3Column}};
  }
  return {};
}

void ComparePageModel::SetReturnEnabled(int index, bool on) {
  bool* fields[] = {&settings_.Return1Enabled, &settings_.Return2Enabled, &settings_.Return3Enabled};
  if (index >= 0 && index < kReturnFields) *fields[index] = on;
}

void ComparePageModel::SetReturnLabel(int index, const std::string& narrow) {
  std::string* fields[] = {&settings_.Return1Label, &settings_.Return2Label, &settings_.Return3Label};
  if (index >= 0 && index < kReturnFields) *fields[index] = narrow;
}

void ComparePageModel::ChooseReturnColumn(int index, const std::string& narrow) {
  std::string* fields[] = {&settings_.Return1Column, &settings_.Return2Column, &settings_.Return3Column};
  if (index >= 0 && index < kReturnFields) *fields[index] = narrow;
}

void ComparePageModel::ChooseTable(const std::string& narrow) {
  settings_.CompareTable = narrow;
  Guarded(messages_, [this] {
    struct Box {
      std::vector<std::string>& list;
      const std::string& text;
    };
    const Box boxes[] = {{fieldList_, settings_.CompareField},
                         {columnLists_[0], settings_.Return1Column},
                         {columnLists_[1], settings_.Return2Column},
                         {columnLists_[2], settings_.Return3Column}};
    for (const Box& box : boxes) {
      ChoiceBox choice{{}, box.text};
      box.list.clear();
      // Each box is listed under a guard of its own; a failure leaves it empty.
      FillFieldList(connection_, settings_.CompareTable, choice, messages_);
      box.list = std::move(choice.list);
    }
  });
  Changed();
}

void ComparePageModel::Shown() {
  Guarded(messages_, [this] {
    ChoiceBox tables = Table();
    ComparePageShown(settings_, connection_, tables, messages_);
    SetTable(tables);
  });
}

void ComparePageModel::SetTable(const ChoiceBox& box) {
  tableList_ = box.list;
  settings_.CompareTable = box.text;
  Changed();
}

}  // namespace zqx
