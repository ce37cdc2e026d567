/*
 * Lets the user put together a connection string by typing it, by choosing a data source or
 * driver, or by picking a data link file. The choices only fill the string field; the string and
 * password fields are what gets judged in the end. The editor object decides whether they can be
 * confirmed, and both accept and ConnectionString ask it through Confirm. The controls are made
 * from a description and then moved into layouts, so the described positions do not hold here.
 */
#include "window/ConnectionStringDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "forms/ControlNames.h"
#include "forms/FormDescriptions.h"
#include "lookup/data/OdbcCatalog.h"
#include "window/DescribedControls.h"
#include "window/Text.h"

namespace zqx::window {
namespace {

namespace names = control_names::connection_string_editor;

void Fill(QComboBox* list, const std::vector<std::string>& entries, bool enabled) {
  // The order must stay that of the editor's entries, since the position in the list is what
  // DataSourceChosen and DriverChosen receive.
  for (const std::string& entry : entries) list->addItem(FromUtf8(entry));
  list->setEnabled(enabled);
}

// The fields in rows, each under the caption before it; the problem under
// them; OK and Cancel as the platform orders them.
void LayOut(QDialog* dialog, const DescribedControls& controls) {
  auto* form = new QFormLayout;
  QWidget* caption = nullptr;
  // A label is held back until the next field takes it as its row's caption. Of two labels in a
  // row only the second would get into the form.
  for (const auto& [control, widget] : controls.All()) {
    if (control->kind == ControlKind::Label) {
      caption = widget;
    } else if (control->name != names::kProblemLabel && control->name != names::kOkButton &&
               control->name != names::kCancelButton) {
      if (caption != nullptr) {
        form->addRow(caption, widget);
      } else {
        form->addRow(QString(), widget);
      }
      // One caption serves one field: for a label, an edit and a button in that order, the edit
      // gets the label and the button a row with an empty caption.
      caption = nullptr;
    }
  }
  auto* layout = new QVBoxLayout(dialog);
  layout->addLayout(form);
  layout->addWidget(controls.Get<QLabel>(names::kProblemLabel));
  auto* buttons = new QDialogButtonBox;
  buttons->addButton(controls.Get<QPushButton>(names::kOkButton), QDialogButtonBox::AcceptRole);
  buttons->addButton(controls.Get<QPushButton>(names::kCancelButton), QDialogButtonBox::RejectRole);
  layout->addWidget(buttons);
}

}  // namespace

// The data sources and drivers are listed once, when the dialog is made; one that is installed
// while it is open does not appear.
ConnectionStringDialog::ConnectionStringDialog(const QString& current, QWidget* parent)
    : QDialog(parent), editor_(ToNarrow(current), data::ListOdbcDataSources(), data::ListOdbcDrivers()) {
  const FormDescription& description = ConnectionStringEditorDescription();
  setWindowTitle(FromUtf8(std::string(description.caption)));
  setMinimumWidth(description.width + 8);  // the client area and the frame beside it
  const DescribedControls controls(this, description);
  LayOut(this, controls);

  stringEdit_ = controls.Get<QLineEdit>(names::kStringEdit);
  stringEdit_->setText(FromNarrow(editor_.StartText()));
  passwordEdit_ = controls.Get<QLineEdit>(names::kPasswordEdit);
  auto* dataSources = controls.Get<QComboBox>(names::kDataSourceList);
  Fill(dataSources, editor_.DataSourceEntries(), editor_.DataSourcesEnabled());
  auto* drivers = controls.Get<QComboBox>(names::kDriverList);
  Fill(drivers, editor_.DriverEntries(), editor_.DriversEnabled());
  problem_ = controls.Get<QLabel>(names::kProblemLabel);
  problem_->setStyleSheet("color: #b00000");
  problem_->hide();

  // activated reports only the user's choice, so filling the lists above starts nothing, and
  // choosing the same entry again starts its string anew.
  connect(dataSources, &QComboBox::activated, this, [this](int index) { Start(editor_.DataSourceChosen(index)); });
  connect(drivers, &QComboBox::activated, this, [this](int index) { Start(editor_.DriverChosen(index)); });
  connect(controls.Get<QPushButton>(names::kDataLinkButton), &QPushButton::clicked, this,
          &ConnectionStringDialog::ChooseDataLinkFile);
  // The buttons are connected directly and the button box's own signals stay unused, so a click
  // calls accept once. accept is virtual, so this reaches the override below, not the base
  // version.
  connect(controls.Get<QPushButton>(names::kOkButton), &QPushButton::clicked, this, &QDialog::accept);
  connect(controls.Get<QPushButton>(names::kCancelButton), &QPushButton::clicked, this, &QDialog::reject);
}

void ConnectionStringDialog::Start(const std::optional<std::string>& string) {
  if (string) stringEdit_->setText(FromNarrow(*string));
}

QString ConnectionStringDialog::ConnectionString() const {
  const auto confirmation = Confirm();
  return FromNarrow(confirmation.string.value_or(std::string()));
}

// Reads the fields anew at each call, so ConnectionString gives what was accepted only as long as
// the fields are unchanged since then.
ConnectionStringEditor::Confirmation ConnectionStringDialog::Confirm() const {
  return editor_.Confirm(ToNarrow(stringEdit_->text()), ToNarrow(passwordEdit_->text()));
}

void ConnectionStringDialog::accept() {
  const auto confirmation = Confirm();
  if (!confirmation.string) {
    problem_->setText(FromUtf8(confirmation.problem));
    problem_->show();
    return;
  }
  // Only the base version closes the dialog and sets its result; the return above skips it, which
  // keeps the dialog open.
  QDialog::accept();
}

void ConnectionStringDialog::ChooseDataLinkFile() {
  const FileFilter filter = ConnectionStringEditor::DataLinkFilter();
  const QString path = QFileDialog::getOpenFileName(this, QString(), QString(), FromUtf8(filter.caption));
  // The path is empty when the file dialog is cancelled, and the string typed so far is then kept.
  if (!path.isEmpty()) stringEdit_->setText(FromNarrow(ConnectionStringEditor::DataLinkFileChosen(path.toStdString())));
}

}  // namespace zqx::window
