#include "window/ConnectionStringDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "forms/ConnectionStringEdit.h"
#include "lookup/data/OdbcCatalog.h"
#include "platform/Error.h"
#include "window/Text.h"

namespace zqx::window {
namespace {

// A drop-down of names whose first entry is a blank prompt.
QComboBox* NameList(const QString& objectName, const std::vector<std::string>& names) {
  auto* box = new QComboBox;
  box->setObjectName(objectName);
  box->addItem(QString());
  for (const std::string& name : names) box->addItem(FromUtf8(name));
  box->setEnabled(!names.empty());
  return box;
}

}  // namespace

ConnectionStringDialog::ConnectionStringDialog(const QString& current, QWidget* parent)
    : QDialog(parent), current_(current) {
  setObjectName("ConnEditForm");
  setWindowTitle("連接字串");
  setMinimumWidth(520);

  stringEdit_ = new QLineEdit(FromNarrow(EditorStartText(ToNarrow(current))));
  stringEdit_->setObjectName("ConnectionStringEdit");
  passwordEdit_ = new QLineEdit;
  passwordEdit_->setObjectName("PasswordEdit");
  passwordEdit_->setEchoMode(QLineEdit::Password);
  passwordEdit_->setPlaceholderText("留空則不變更");
  dataSources_ = NameList("DataSourceList", data::ListOdbcDataSources());
  drivers_ = NameList("DriverList", data::ListOdbcDrivers());
  auto* dataLinkButton = new QPushButton("資料連結檔...");
  dataLinkButton->setObjectName("DataLinkButton");

  auto* form = new QFormLayout;
  form->addRow("ODBC 資料來源:", dataSources_);
  form->addRow("ODBC 驅動程式:", drivers_);
  form->addRow("", dataLinkButton);
  form->addRow("連接字串:", stringEdit_);
  form->addRow("密碼:", passwordEdit_);

  problem_ = new QLabel;
  problem_->setObjectName("ProblemLabel");
  problem_->setWordWrap(true);
  problem_->setStyleSheet("color: #b00000");
  problem_->hide();

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(problem_);
  layout->addWidget(buttons);

  connect(dataSources_, &QComboBox::activated, this, [this](int index) {
    if (index > 0) stringEdit_->setText(FromNarrow(OdbcDataSourceString(ToNarrow(dataSources_->itemText(index)))));
  });
  connect(drivers_, &QComboBox::activated, this, [this](int index) {
    if (index > 0) stringEdit_->setText(FromNarrow(OdbcDriverString(ToNarrow(drivers_->itemText(index)))));
  });
  connect(dataLinkButton, &QPushButton::clicked, this, &ConnectionStringDialog::ChooseDataLinkFile);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QString ConnectionStringDialog::ConnectionString() const {
  return FromNarrow(ConfirmedConnectionString(ToNarrow(current_), ToNarrow(stringEdit_->text()),
                                              ToNarrow(passwordEdit_->text())));
}

void ConnectionStringDialog::accept() {
  try {
    ConnectionString();
  } catch (const std::exception& error) {
    problem_->setText(FromUtf8(TextOf(error, Language::Chinese)));
    problem_->show();
    return;
  }
  QDialog::accept();
}

void ConnectionStringDialog::ChooseDataLinkFile() {
  const QString path = QFileDialog::getOpenFileName(this, QString(), QString(), "Data Link File (*.udl)");
  if (!path.isEmpty()) stringEdit_->setText(FromNarrow(DataLinkFileString(ToNarrow(path))));
}

}  // namespace zqx::window
