#pragma once
// Page "比對": comparison on or off, the table and the compare field, and
// three return fields (on or off, label, column). The boxes' texts are the
// options; their lists come from the data source. Names are narrow.

#include <array>
#include <string>
#include <vector>

#include "forms/ModelChange.h"
#include "lookup/DataSources.h"
#include "options/Settings.h"

namespace zqx {

class MessageSink;
namespace data {
class Connection;
}

// One return field as the page shows it.
struct ReturnField {
  bool enabled = false;
  std::string label;
  ChoiceBox column;
};

class ComparePageModel : public ModelChange {
 public:
  static constexpr int kReturnFields = 3;

  ComparePageModel(Settings& settings, data::Connection& connection, MessageSink& messages);

  // The settings are loaded: the view shows them.
  void Load() { Changed(); }

  bool CompareEnabled() const { return settings_.CompareEnabled; }
  // The table box and the compare-field box (list and text).
  ChoiceBox Table() const;
  ChoiceBox CompareField() const;
  // Return field 0, 1 or 2.
  ReturnField Return(int index) const;

  void SetCompareEnabled(bool on) { settings_.CompareEnabled = on; }
  // The user typed or chose a table: every field box's list is listed anew
  // from that table (their texts stay); an error is shown with its own text.
  void ChooseTable(const std::string& narrow);
  // The table box's text set other than by the user's choice: the field
  // lists stay.
  void SetTableText(const std::string& narrow) { settings_.CompareTable = narrow; }
  void ChooseCompareField(const std::string& narrow) { settings_.CompareField = narrow; }
  void SetReturnEnabled(int index, bool on);
  void SetReturnLabel(int index, const std::string& narrow);
  void ChooseReturnColumn(int index, const std::string& narrow);

  // The page is shown: the data-source settings are applied and the table
  // list is listed anew (its text stays); an error is shown.
  void Shown();

  // The table box as Define left it; not a choice by the user (the field
  // lists stay).
  void SetTable(const ChoiceBox& box);

 private:
  std::string& ReturnColumnOption(int index);

  Settings& settings_;
  data::Connection& connection_;
  MessageSink& messages_;
  std::vector<std::string> tableList_;
  std::vector<std::string> fieldList_;
  std::array<std::vector<std::string>, kReturnFields> columnLists_;
};

}  // namespace zqx
