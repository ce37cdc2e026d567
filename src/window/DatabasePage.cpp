#include "window/DatabasePage.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>

#include "window/ActionButton.h"
#include "window/Placing.h"
#include "window/Refresh.h"
#include "window/Text.h"

namespace zqx::window {

DatabasePage::DatabasePage(DatabasePageModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName("TabSheet1");
  PlaceLabel(this, "資料庫連線類型:", 16, 12);
  TreeView1 = Place(new QTreeWidget, this, "TreeView1", 16, 32, 200, 170);
  TreeView1->setHeaderHidden(true);
  TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  auto* root = new QTreeWidgetItem(TreeView1, {FromUtf8(DatabasePageModel::RootText())});
  for (const std::string& text : DatabasePageModel::KindTexts()) {
    new QTreeWidgetItem(root, {FromUtf8(text)});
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

  acADOConnect = MakeAction(this, "acADOConnect", "定義", [this] { model_.Define(); });
  acConnTest = MakeAction(this, "acConnTest", "連線測試", [this] { model_.Test(); });
  acOPACC = MakeAction(this, "acOPACC", "...", [this] { model_.Browse(); });
  BindButton(defineButton, acADOConnect);
  BindButton(testButton, acConnTest);
  BindButton(browseButton, acOPACC);

  // A click or a key that selects another node.
  connect(TreeView1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (selecting_ || item == nullptr) return;
    QTreeWidgetItem* parent = item->parent();
    model_.ChooseNode(parent ? parent->indexOfChild(item) : DatabasePageModel::kRootNode);
  });
  connect(Edit1, &QLineEdit::textEdited, this,
          [this](const QString& text) { model_.TypeConnectionString(ToNarrow(text)); });
  connect(Edit6, &QLineEdit::textEdited, this,
          [this](const QString& text) { model_.TypeDatabaseFile(text.toStdString()); });
  connect(Edit6, &QLineEdit::editingFinished, this, [this] { model_.FinishDatabaseFile(); });
  model_.OnChange([this] { Refresh(); });
}

void DatabasePage::FocusTree() { TreeView1->setFocus(); }

void DatabasePage::Refresh() {
  const QString string = FromNarrow(model_.ConnectionStringText());
  if (Edit1->text() != string) {
    Edit1->setText(string);
    Edit1->setCursorPosition(0);  // a long string shows its start
  }
  Edit1->setReadOnly(model_.ConnectionStringReadOnly());
  Edit1->setToolTip(FromUtf8(model_.ConnectionStringTip()));
  SetText(Edit6, FromUtf8(model_.DatabaseFileText()));

  QTreeWidgetItem* root = TreeView1->topLevelItem(0);
  const int node = model_.SelectedNode();
  QTreeWidgetItem* selected = node == DatabasePageModel::kRootNode ? root
                              : node >= 0                          ? root->child(node)
                                                                   : nullptr;
  selecting_ = true;
  if (model_.Loaded() && !expanded_) {
    TreeView1->expandAll();  // once, when the kind is loaded
    expanded_ = true;
  }
  if (selected != nullptr && TreeView1->currentItem() != selected) TreeView1->setCurrentItem(selected);
  selecting_ = false;
  PageControl2->setCurrentIndex(model_.CurrentPanel() == DatabasePageModel::Panel::ConnectionString ? 0 : 1);
}

}  // namespace zqx::window
