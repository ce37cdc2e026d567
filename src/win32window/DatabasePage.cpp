/*
 * Builds the page's controls, passes what the user does to the model and shows the model's state.
 * Tree selection, typing and button clicks call the model, whose change callback runs Refresh to
 * write its values back into the controls. The handlers test loading_, so that what Refresh writes
 * is not taken for input. Tree nodes carry the model's node number, so a selection needs no
 * comparison of texts.
 */
#include "win32window/DatabasePage.h"

#include "forms/ControlNames.h"
#include "win32window/Wide.h"

namespace zqx::win32 {
namespace {

namespace names = control_names::database_page;

// The number in lParam comes back with the selection notification. The tree copies the text during
// the call, so a temporary string is enough and the const_cast leads to no write.
HTREEITEM AddNode(HWND tree, HTREEITEM parent, const std::wstring& text, LPARAM node) {
  TVINSERTSTRUCTW insert{};
  insert.hParent = parent;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM;
  insert.item.pszText = const_cast<wchar_t*>(text.c_str());
  insert.item.lParam = node;
  return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

}  // namespace

DatabasePage::DatabasePage(const PageContext& context, HWND parent, DatabasePageModel& model)
    : Panel(context, parent, PageDescription(Page::Database).name.data()),
      model_(model),
      controls_(context, *this, PageDescription(Page::Database)) {
  kindTree_ = controls_[names::kKindTree];
  root_ = AddNode(kindTree_, TVI_ROOT, Wide(DatabasePageModel::RootText()), DatabasePageModel::kRootNode);
  const auto& kinds = DatabasePageModel::KindTexts();
  for (std::size_t kind = 0; kind < kinds.size(); ++kind) {
    // The position in kinds_, the node's lParam and the model's number for the kind are one value:
    // the third kind is kinds_[2] with lParam 2. Refresh indexes by it, so the order of insertion
    // matters.
    kinds_.push_back(AddNode(kindTree_, root_, Wide(kinds[kind]), static_cast<LPARAM>(kind)));
  }
  connectionStringEdit_ = controls_[names::kConnectionStringEdit];
  databaseFileEdit_ = controls_[names::kDatabaseFileEdit];
  stringPanel_ = controls_[names::kStringPanel];
  filePanel_ = controls_[names::kFilePanel];

  controls_.OnClick(names::kDefineButton, [this] { model_.Define(); });
  controls_.OnClick(names::kTestButton, [this] { model_.Test(); });
  controls_.OnClick(names::kBrowseButton, [this] { model_.Browse(); });
  // A click or a key that selects another node.
  OnNotify(kindTree_, [this](NMHDR& header) -> LRESULT {
    if (header.code == NM_CUSTOMDRAW) return DrawSelectionWithoutFocus(reinterpret_cast<NMTVCUSTOMDRAW&>(header));
    if (header.code == TVN_SELCHANGEDW && !loading_) {
      model_.ChooseNode(static_cast<int>(reinterpret_cast<NMTREEVIEWW&>(header).itemNew.lParam));
    }
    return 0;
  });
  // An edit's WM_COMMAND goes to its parent window, which may be a panel and not the page, so the
  // handler is set on the window OwnerOf returns.
  controls_.OwnerOf(names::kConnectionStringEdit).OnCommand(connectionStringEdit_, [this](UINT code) {
    if (code == EN_CHANGE && !loading_) model_.TypeConnectionString(ToNarrow(TextOf(connectionStringEdit_)));
  });
  controls_.OwnerOf(names::kDatabaseFileEdit).OnCommand(databaseFileEdit_, [this](UINT code) {
    if (loading_) return;
    if (code == EN_CHANGE) model_.TypeDatabaseFile(Utf8(TextOf(databaseFileEdit_)));
    // Leaving the field: a path that could not be taken is said.
    if (code == EN_KILLFOCUS) model_.FinishDatabaseFile();
  });
  model_.OnChange([this] { Refresh(); });
  Refresh();
}

// The chosen kind stays marked in the selection's colours when the focus is
// elsewhere; the control's own pale mark for that is lost on a light theme.
LRESULT DatabasePage::DrawSelectionWithoutFocus(NMTVCUSTOMDRAW& draw) const {
  // Custom draw asks in stages: this answer to the first one makes the tree ask again for each
  // item, and without it the code below would see no items.
  if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
  if (draw.nmcd.dwDrawStage != CDDS_ITEMPREPAINT) return CDRF_DODEFAULT;
  const auto item = reinterpret_cast<HTREEITEM>(draw.nmcd.dwItemSpec);
  if (item != TreeView_GetSelection(kindTree_) || GetFocus() == kindTree_) return CDRF_DODEFAULT;
  // With the selected and focus bits left set, the tree would use its own selection look over the
  // two colours set here. CDRF_NEWFONT tells it that the colours have changed.
  draw.nmcd.uItemState &= ~static_cast<UINT>(CDIS_SELECTED | CDIS_FOCUS);
  draw.clrText = GetSysColor(COLOR_HIGHLIGHTTEXT);
  draw.clrTextBk = GetSysColor(COLOR_HIGHLIGHT);
  return CDRF_NEWFONT;
}

void DatabasePage::Refresh() {
  const Loading loading(loading_);
  const std::wstring string = FromNarrow(model_.ConnectionStringText());
  // Writing an equal text would still move the caret to the start, in the middle of the user's
  // typing, because typing can lead back here through the model's change callback.
  if (TextOf(connectionStringEdit_) != string) {
    SetText(connectionStringEdit_, string);
    SendMessageW(connectionStringEdit_, EM_SETSEL, 0, 0);  // a long string shows its start
  }
  SendMessageW(connectionStringEdit_, EM_SETREADONLY, model_.ConnectionStringReadOnly(), 0);
  SetToolTip(connectionStringEdit_, Wide(model_.ConnectionStringTip()));
  ShowText(databaseFileEdit_, Wide(model_.DatabaseFileText()));
  if (model_.TreeExpanded()) SendMessageW(kindTree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root_));
  const int node = model_.SelectedNode();
  // A node number outside the root and the kinds gives null, which clears the tree's selection.
  HTREEITEM selected = node == DatabasePageModel::kRootNode                  ? root_
                       : node >= 0 && node < static_cast<int>(kinds_.size()) ? kinds_[static_cast<std::size_t>(node)]
                                                                             : nullptr;
  if (TreeView_GetSelection(kindTree_) != selected) TreeView_SelectItem(kindTree_, selected);
  const bool stringPanel = model_.CurrentPanel() == DatabasePageModel::Panel::ConnectionString;
  ShowWindow(stringPanel_, stringPanel ? SW_SHOW : SW_HIDE);
  ShowWindow(filePanel_, stringPanel ? SW_HIDE : SW_SHOW);
}

}  // namespace zqx::win32
