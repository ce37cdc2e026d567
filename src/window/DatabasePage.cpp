/*
 * Ties the tree of data-source kinds, the two definition fields and their buttons to the model. A
 * user's action calls the model, and the model's change notice brings Refresh, which selects the
 * node, shows the matching panel and sets the texts. A kind is known by its position under the
 * root, so the order of the tree's children carries meaning. The flag selecting_ separates a
 * selection made by Refresh from one made by the user.
 */
#include "window/DatabasePage.h"

#include <QAction>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTreeWidget>

#include "forms/ControlNames.h"
#include "window/DescribedControls.h"
#include "window/Refresh.h"
#include "window/Text.h"

namespace zqx::window {

namespace names = control_names::database_page;

DatabasePage::DatabasePage(DatabasePageModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  const DescribedControls controls(this, PageDescription(Page::Database));
  kindTree_ = controls.Get<QTreeWidget>(names::kKindTree);
  auto* root = new QTreeWidgetItem(kindTree_, {FromUtf8(DatabasePageModel::RootText())});
  for (const std::string& text : DatabasePageModel::KindTexts()) {
    // The parent item owns the new one, and its position among the children becomes the number
    // that ChooseNode gets.
    new QTreeWidgetItem(root, {FromUtf8(text)});
  }
  definitionPanels_ = controls.Get<QStackedWidget>(names::kDefinitionPanels);
  connectionStringEdit_ = controls.Get<QLineEdit>(names::kConnectionStringEdit);
  databaseFileEdit_ = controls.Get<QLineEdit>(names::kDatabaseFileEdit);
  connect(controls.Action(names::kDefineAction), &QAction::triggered, this, [this] { model_.Define(); });
  connect(controls.Action(names::kTestAction), &QAction::triggered, this, [this] { model_.Test(); });
  connect(controls.Action(names::kBrowseAction), &QAction::triggered, this, [this] { model_.Browse(); });

  // A click or a key that selects another node.
  connect(kindTree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    // The item is null when the tree loses its current item, for instance on being cleared.
    if (selecting_ || item == nullptr) return;
    QTreeWidgetItem* parent = item->parent();
    // The root has no parent and gives kRootNode; the second kind under it gives 1.
    model_.ChooseNode(parent ? parent->indexOfChild(item) : DatabasePageModel::kRootNode);
  });
  connect(connectionStringEdit_, &QLineEdit::textEdited, this,
          [this](const QString& text) { model_.TypeConnectionString(ToNarrow(text)); });
  connect(databaseFileEdit_, &QLineEdit::textEdited, this,
          [this](const QString& text) { model_.TypeDatabaseFile(text.toStdString()); });
  connect(databaseFileEdit_, &QLineEdit::editingFinished, this, [this] { model_.FinishDatabaseFile(); });
  model_.OnChange([this] { Refresh(); });
}

void DatabasePage::FocusTree() { kindTree_->setFocus(); }

void DatabasePage::Refresh() {
  const QString string = FromNarrow(model_.ConnectionStringText());
  // Setting the text only when it differs keeps the cursor where the user is typing; otherwise a
  // refresh after each key would send it back to the start.
  if (connectionStringEdit_->text() != string) {
    connectionStringEdit_->setText(string);
    connectionStringEdit_->setCursorPosition(0);  // a long string shows its start
  }
  connectionStringEdit_->setReadOnly(model_.ConnectionStringReadOnly());
  connectionStringEdit_->setToolTip(FromUtf8(model_.ConnectionStringTip()));
  SetText(databaseFileEdit_, FromUtf8(model_.DatabaseFileText()));

  QTreeWidgetItem* root = kindTree_->topLevelItem(0);
  const int node = model_.SelectedNode();
  // kRootNode is tested first; another negative number means that no node is to be selected, and
  // the tree then keeps its current item.
  QTreeWidgetItem* selected = node == DatabasePageModel::kRootNode ? root
                              : node >= 0                          ? root->child(node)
                                                                   : nullptr;
  // currentItemChanged is emitted inside setCurrentItem, so the flag must be up before the call
  // and down right after it.
  selecting_ = true;
  // expanded_ stays set for good, so a tree that the user folds is not unfolded by the next
  // refresh.
  if (model_.TreeExpanded() && !expanded_) {
    kindTree_->expandAll();  // once, when the kind is loaded
    expanded_ = true;
  }
  if (selected != nullptr && kindTree_->currentItem() != selected) kindTree_->setCurrentItem(selected);
  selecting_ = false;
  // The panel numbers follow the order in which the description lists the panels, as each is added
  // to the stack when it is made.
  definitionPanels_->setCurrentIndex(model_.CurrentPanel() == DatabasePageModel::Panel::ConnectionString ? 0 : 1);
}

}  // namespace zqx::window
