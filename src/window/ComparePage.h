#pragma once
// Page "比對": comparison on or off, the table and compare field, and three
// return fields (check box, label, column).

#include <QWidget>

#include "lookup/DataSources.h"
#include "window/PageContext.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace zqx::window {

class ComparePage : public QWidget {
  Q_OBJECT
 public:
  explicit ComparePage(const PageContext& context, QWidget* parent = nullptr);
  void LoadFromSettings();

  // TabSheet4Show: applies the data-source settings and refreshes the table list.
  void Shown();

  // The table box as the core sees it, and back; setting it is not a change by the user.
  ChoiceBox TableChoice() const;
  void SetTableChoice(const ChoiceBox& box);

 private:
  void ComboBox4Change();

  PageContext context_;
  QCheckBox* CheckBox1;
  QComboBox* ComboBox4;  // table
  QComboBox* ComboBox5;  // compare field
  QCheckBox* CheckBox2;
  QCheckBox* CheckBox3;
  QCheckBox* CheckBox4;
  QLineEdit* Edit2;
  QLineEdit* Edit3;
  QLineEdit* Edit4;
  QComboBox* ComboBox6;
  QComboBox* ComboBox7;
  QComboBox* ComboBox8;
};

}  // namespace zqx::window
