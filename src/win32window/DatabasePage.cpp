#include "win32window/DatabasePage.h"

#include "win32window/Wide.h"

namespace zqx::win32 {
namespace {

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
    : Panel(context, parent, "TabSheet1"), model_(model) {
  Label(L"資料庫連線類型:", 16, 12);
  TreeView1 = Make(WC_TREEVIEWW, "TreeView1", L"",
                   TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS | WS_TABSTOP, 16, 32, 200,
                   170, WS_EX_CLIENTEDGE);
  root_ = AddNode(TreeView1, TVI_ROOT, Wide(DatabasePageModel::RootText()), DatabasePageModel::kRootNode);
  const auto& kinds = DatabasePageModel::KindTexts();
  for (int kind = 0; kind < 4 && kind < static_cast<int>(kinds.size()); ++kind) {
    kinds_[kind] = AddNode(TreeView1, root_, Wide(kinds[static_cast<std::size_t>(kind)]), kind);
  }
  Label(L"選取你要的資料庫類型", 16, 212);

  Label(L"資料庫連線定義:", 240, 12);
  PageControl2 = std::make_unique<Panel>(context, Handle(), "PageControl2", 240, 32, 262, 100);
  TabSheet7 = std::make_unique<Panel>(context, PageControl2->Handle(), "TabSheet7", 0, 0, 262, 100);
  TabSheet7->Label(L"連接字串:", 4, 8);
  Edit1 = TabSheet7->Edit("Edit1", 4, 28, 254, 22);
  HWND defineButton = TabSheet7->Button("Button4", L"定義", 183, 58, 75, 25);
  TabSheet8 = std::make_unique<Panel>(context, PageControl2->Handle(), "TabSheet8", 0, 0, 262, 100);
  TabSheet8->Label(L"資料庫檔案路徑:", 4, 8);
  Edit6 = TabSheet8->Edit("Edit6", 4, 28, 220, 22);
  HWND browseButton = TabSheet8->Button("Button5", L"...", 228, 27, 30, 24);
  HWND testButton = Button("Button6", L"連線測試", 427, 240, 75, 25);

  TabSheet7->OnClick(defineButton, [this] { model_.Define(); });
  OnClick(testButton, [this] { model_.Test(); });
  TabSheet8->OnClick(browseButton, [this] { model_.Browse(); });
  // A click or a key that selects another node.
  OnNotify(TreeView1, [this](NMHDR& header) -> LRESULT {
    if (header.code == NM_CUSTOMDRAW) return DrawSelectionWithoutFocus(reinterpret_cast<NMTVCUSTOMDRAW&>(header));
    if (header.code == TVN_SELCHANGEDW && !loading_) {
      model_.ChooseNode(static_cast<int>(reinterpret_cast<NMTREEVIEWW&>(header).itemNew.lParam));
    }
    return 0;
  });
  TabSheet7->OnEdited(Edit1, [this](const std::wstring& text) {
    if (!loading_) model_.TypeConnectionString(ToNarrow(text));
  });
  TabSheet8->OnCommand(Edit6, [this](UINT code) {
    if (loading_) return;
    if (code == EN_CHANGE) model_.TypeDatabaseFile(Utf8(TextOf(Edit6)));
    // Leaving the field: a path that could not be taken is said.
    if (code == EN_KILLFOCUS) model_.FinishDatabaseFile();
  });
  model_.OnChange([this] { Refresh(); });
  Refresh();
}

// The chosen kind stays marked in the selection's colours when the focus is
// elsewhere; the control's own pale mark for that is lost on a light theme.
LRESULT DatabasePage::DrawSelectionWithoutFocus(NMTVCUSTOMDRAW& draw) const {
  if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
  if (draw.nmcd.dwDrawStage != CDDS_ITEMPREPAINT) return CDRF_DODEFAULT;
  const auto item = reinterpret_cast<HTREEITEM>(draw.nmcd.dwItemSpec);
  if (item != TreeView_GetSelection(TreeView1) || GetFocus() == TreeView1) return CDRF_DODEFAULT;
  draw.nmcd.uItemState &= ~static_cast<UINT>(CDIS_SELECTED | CDIS_FOCUS);
  draw.clrText = GetSysColor(COLOR_HIGHLIGHTTEXT);
  draw.clrTextBk = GetSysColor(COLOR_HIGHLIGHT);
  return CDRF_NEWFONT;
}

void DatabasePage::Refresh() {
  const Loading loading(loading_);
  const std::wstring string = FromNarrow(model_.ConnectionStringText());
  if (TextOf(Edit1) != string) {
    SetText(Edit1, string);
    SendMessageW(Edit1, EM_SETSEL, 0, 0);  // a long string shows its start
  }
  SendMessageW(Edit1, EM_SETREADONLY, model_.ConnectionStringReadOnly(), 0);
  SetToolTip(Edit1, Wide(model_.ConnectionStringTip()));
  ShowText(Edit6, Wide(model_.DatabaseFileText()));
  if (model_.Loaded()) SendMessageW(TreeView1, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root_));
  const int node = model_.SelectedNode();
  HTREEITEM selected = node == DatabasePageModel::kRootNode ? root_
                       : node >= 0 && node < 4              ? kinds_[node]
                                                            : nullptr;
  if (TreeView_GetSelection(TreeView1) != selected) TreeView_SelectItem(TreeView1, selected);
  const bool stringPanel = model_.CurrentPanel() == DatabasePageModel::Panel::ConnectionString;
  ShowWindow(TabSheet7->Handle(), stringPanel ? SW_SHOW : SW_HIDE);
  ShowWindow(TabSheet8->Handle(), stringPanel ? SW_HIDE : SW_SHOW);
}

}  // namespace zqx::win32
