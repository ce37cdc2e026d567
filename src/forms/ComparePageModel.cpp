/*
 * Connects the page's boxes to the settings. The texts and check marks live in the settings, while
 * the lists offered are kept here and joined to them on reading. Choosing a table lists its fields
 * anew for four boxes, and showing the page renews the table list. Both then announce the change
 * to the view.
 */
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
  // An index outside 0 to 2 gives a blank field, and the setters below ignore it, so no array is
  // read or written past its end.
  if (index < 0 || index >= kReturnFields) return {};
  const ReturnOption& option = settings_.returns[index];
  return {option.enabled, option.label, {columnLists_[index], option.column}};
}

void ComparePageModel::SetReturnEnabled(int index, bool on) {
  if (index >= 0 && index < kReturnFields) settings_.returns[index].enabled = on;
}

void ComparePageModel::SetReturnLabel(int index, const std::string& narrow) {
  if (index >= 0 && index < kReturnFields) settings_.returns[index].label = narrow;
}

void ComparePageModel::ChooseReturnColumn(int index, const std::string& narrow) {
  if (index >= 0 && index < kReturnFields) settings_.returns[index].column = narrow;
}

void ComparePageModel::ChooseTable(const std::string& narrow) {
  // Stored before the listing, which takes the table's name from the settings.
  settings_.CompareTable = narrow;
  Guarded(messages_, [this] {
    struct Box {
      // References, so that filling a box writes straight into the member list.
      std::vector<std::string>& list;
      const std::string& text;
    };
    const Box boxes[] = {{fieldList_, settings_.CompareField},
                         {columnLists_[0], settings_.returns[0].column},
                         {columnLists_[1], settings_.returns[1].column},
                         {columnLists_[2], settings_.returns[2].column}};
    for (const Box& box : boxes) {
      // The fill works on a copy of the text, and just the list is taken back from it, so the
      // saved field name stays even if the new table lacks it.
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
    // A copy is filled and stored at the end, so an exception on the way leaves the earlier table
    // list in place.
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
