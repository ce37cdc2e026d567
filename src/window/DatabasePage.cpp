#include "window/DatabasePage.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>

#include "lookup/DataSources.h"
#include "platform/SecretStore.h"
#include "window/ActionButton.h"
#include "window/Placing.h"
#include "window/Text.h"

namespace zqx::window {

DatabasePage::DatabasePage(const PageContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  setObjectName("TabSheet1");
  PlaceLabel(this, "資料庫連線類型:", 16, 12);
  TreeView1 = Place(new QTreeWidget, this, "TreeView1", 16, 32, 200, 170);
  TreeView1->setHeaderHidden(true);
  TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  auto* root = new QTreeWidgetItem(TreeView1, {"OLE DB Drivers"});
  for (const char* text : {"MS SQL Server", "ODBC Data Source", "MSACCESS", "EXCEL"}) {
    new QTreeWidgetItem(root, {text});
  }
  PlaceLabel(this, "選取你要的資料庫類型", 16, 212);

  PlaceLabel(this, "資料庫連線定義:", 240, 12);
  PageControl2 = Place(new QStackedWidget, this, "PageControl2", 240, 32, 262, 100);
  auto* stringPanel = new QWidget;
  stringPanel->setObjectName("TabSheet7");
  PlaceLabel(stringPanel, "連接字串:", 4, 8);
  Edit1 = Place(new QLineEdit, stringPanel, "Edit1", 4, 28, 254, 22);
  auto* defineButton = Place(new QPushButton, stringPanel, "Button4", 183, 58, 75, 25);
  auto* filePanel = new QWidget;
  filePanel->setObjectName("TabSheet8");
  PlaceLabel(filePanel, "資料庫檔案路徑:", 4, 8);
  Edit6 = Place(new QLineEdit, filePanel, "Edit6", 4, 28, 220, 22);
  auto* browseButton = Place(new QPushButton, filePanel, "Button5", 228, 27, 30, 24);
  PageControl2->addWidget(stringPanel);
  PageControl2->addWidget(filePanel);
  auto* testButton = Place(new QPushButton, this, "Button6", 427, 240, 75, 25);

  acADOConnect = MakeAction(this, "acADOConnect", "定義", [this] { acADOConnectExecute(); });
  acConnTest = MakeAction(this, "acConnTest", "連線測試", [this] { acConnTestExecute(); });
  acOPACC = MakeAction(this, "acOPACC", "...", [this] { acOPACCExecute(); });
  BindButton(defineButton, acADOConnect);
  BindButton(testButton, acConnTest);
  BindButton(browseButton, acOPACC);

  // A click or a key that selects another node.
  connect(TreeView1, &QTreeWidget::currentItemChanged, this, [this] {
    if (!selecting_) TreeView1Click();
  });
  connect(Edit1, &QLineEdit::textEdited, this,
          [this](const QString& text) { context_.program.settings().ConnectionString = ToNarrow(text); });
  connect(Edit6, &QLineEdit::textEdited, this,
          [this](const QString& text) { context_.program.settings().DatabaseFile = ToNarrow(text); });
}

void DatabasePage::LoadFromSettings() {
  const Settings& settings = context_.program.settings();
  ShowConnectionString();
  Edit6->setText(FromNarrow(settings.DatabaseFile));
  QTreeWidgetItem* root = TreeView1->topLevelItem(0);
  TreeView1->expandAll();
  selecting_ = true;
  if (settings.Kind >= 0 && settings.Kind < root->childCount()) {
    TreeView1->setCurrentItem(root->child(settings.Kind));
  }
  selecting_ = false;
  ShowPanel();
}

void DatabasePage::Shown() {
  if (isEnabled()) TreeView1->setFocus();
}

// A string that holds a password is shown with the password as "***" and
// changes only through Define, so that the password never shows in the clear.
void DatabasePage::ShowConnectionString() {
  const std::string& string = context_.program.settings().ConnectionString;
  const bool secret = HoldsPassword(string);
  Edit1->setText(FromNarrow(secret ? RedactPasswords(string) : string));
  Edit1->setCursorPosition(0);  // a long string shows its start
  Edit1->setReadOnly(secret);
  Edit1->setToolTip(secret ? "含密碼的連接字串請用「定義」修改" : QString());
}

void DatabasePage::ShowPanel() {
  const int kind = context_.program.settings().Kind;
  if (kind < 0 || kind > 3) return;
  PageControl2->setCurrentIndex(UsesConnectionStringPanel(kind) ? 0 : 1);
}

void DatabasePage::TreeView1Click() {
  context_.Guarded([this] {
    QTreeWidgetItem* item = TreeView1->currentItem();
    if (item == nullptr) return;
    QTreeWidgetItem* parent = item->parent();
    context_.program.settings().Kind = parent ? parent->indexOfChild(item) : 0;
    ShowPanel();
    ApplyConnectionSettings(context_.program.settings(), context_.program.connection());
  });
}

void DatabasePage::acADOConnectExecute() {
  context_.Guarded([this] {
    data::Connection& connection = context_.program.connection();
    connection.Close();
    // The field's string, also when it was typed there since it was applied.
    const std::string current = context_.program.settings().ConnectionString;
    const auto confirmed = context_.dialogs.EditConnectionString(this, FromNarrow(current));
    if (!confirmed) return;
    const std::string string = ToNarrow(*confirmed);
    if (string == current) return;
    try {
      if (onDefined) onDefined(string);
    } catch (...) {
      ShowConnectionString();  // the string in effect, taken or refused
      throw;
    }
    ShowConnectionString();
  });
}

void DatabasePage::acConnTestExecute() {
  context_.Guarded([this] {
    TestConnection(context_.program.settings(), context_.program.connection(), context_.messages);
  });
}

void DatabasePage::acOPACCExecute() {
  context_.Guarded([this] {
    const int kind = context_.program.settings().Kind;
    const char* filter = kind == static_cast<int>(DataSourceKind::MsAccess) ? "Access File (*.mdb)"
                         : kind == static_cast<int>(DataSourceKind::Excel)  ? "Excel Files (*.xls)"
                                                                            : nullptr;
    if (filter == nullptr) return;
    const auto path = context_.dialogs.OpenFile(this, filter);
    if (!path) return;
    Edit6->setText(QDir::toNativeSeparators(*path));
    context_.program.settings().DatabaseFile = ToNarrow(Edit6->text());
  });
}

}  // namespace zqx::window
