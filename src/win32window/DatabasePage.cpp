#include "win32window/DatabasePage.h"

#include <commctrl.h>

#include "lookup/DataSources.h"
#include "platform/SecretStore.h"
#include "win32window/Wide.h"

namespace zqx::win32 {
namespace {

HTREEITEM AddNode(HWND tree, HTREEITEM parent, const wchar_t* text, LPARAM kind) {
  TVINSERTSTRUCTW insert{};
  insert.hParent = parent;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM;
  insert.item.pszText = const_cast<wchar_t*>(text);
  insert.item.lParam = kind;
  return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

}  // namespace

DatabasePage::DatabasePage(const PageContext& context, HWND parent) : Panel(context, parent, "TabSheet1") {
  Label(L"資料庫連線類型:", 16, 12);
  TreeView1 = Make(WC_TREEVIEWW, "TreeView1", L"",
                   TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS | WS_TABSTOP, 16, 32, 200,
                   170, WS_EX_CLIENTEDGE);
  // The root stands for kind 0, as a click on it chooses.
  HTREEITEM root = AddNode(TreeView1, TVI_ROOT, L"OLE DB Drivers", 0);
  const wchar_t* names[] = {L"MS SQL Server", L"ODBC Data Source", L"MSACCESS", L"EXCEL"};
  for (int kind = 0; kind < 4; ++kind) kinds_[kind] = AddNode(TreeView1, root, names[kind], kind);
  Label(L"選取你要的資料庫類型", 16, 212);

  Label(L"資料庫連線定義:", 240, 12);
  PageControl2 = std::make_unique<Panel>(context_, Handle(), "PageControl2", 240, 32, 262, 100);
  TabSheet7 = std::make_unique<Panel>(context_, PageControl2->Handle(), "TabSheet7", 0, 0, 262, 100);
  TabSheet7->Label(L"連接字串:", 4, 8);
  Edit1 = TabSheet7->Edit("Edit1", 4, 28, 254, 22);
  HWND defineButton = TabSheet7->Button("Button4", L"定義", 183, 58, 75, 25);
  TabSheet8 = std::make_unique<Panel>(context_, PageControl2->Handle(), "TabSheet8", 0, 0, 262, 100);
  TabSheet8->Label(L"資料庫檔案路徑:", 4, 8);
  Edit6 = TabSheet8->Edit("Edit6", 4, 28, 220, 22);
  HWND browseButton = TabSheet8->Button("Button5", L"...", 228, 27, 30, 24);
  ShowWindow(TabSheet8->Handle(), SW_HIDE);
  HWND testButton = Button("Button6", L"連線測試", 427, 240, 75, 25);

  TabSheet7->OnClick(defineButton, [this] { acADOConnectExecute(); });
  OnClick(testButton, [this] {
    TestConnection(context_.program.settings(), context_.program.connection(), context_.messages);
  });
  TabSheet8->OnClick(browseButton, [this] { acOPACCExecute(); });
  // A click or a key that selects another node.
  OnNotify(TreeView1, [this](NMHDR& header) -> LRESULT {
    if (header.code == TVN_SELCHANGEDW && !selecting_) {
      TreeView1Click(reinterpret_cast<NMTREEVIEWW&>(header).itemNew.lParam);
    }
    return 0;
  });
  TabSheet7->OnEdited(Edit1, [this](const std::wstring& text) {
    if (!loading_) context_.program.settings().ConnectionString = ToNarrow(text);
  });
  TabSheet8->OnEdited(Edit6, [this](const std::wstring& text) {
    if (!loading_) context_.program.settings().DatabaseFile = ToNarrow(text);
  });
}

void DatabasePage::LoadFromSettings() {
  const Settings& settings = context_.program.settings();
  ShowConnectionString();
  loading_ = true;
  SetText(Edit6, FromNarrow(settings.DatabaseFile));
  loading_ = false;
  SendMessageW(TreeView1, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(TreeView_GetRoot(TreeView1)));
  selecting_ = true;
  if (settings.Kind >= 0 && settings.Kind < 4) TreeView_SelectItem(TreeView1, kinds_[settings.Kind]);
  selecting_ = false;
  ShowPanel();
}

void DatabasePage::Shown() {
  if (IsWindowEnabled(Handle())) SetFocus(TreeView1);
}

// A string that holds a password is shown with the password as "***" and
// changes only through Define, so that the password never shows in the clear.
void DatabasePage::ShowConnectionString() {
  const std::string& string = context_.program.settings().ConnectionString;
  const bool secret = HoldsPassword(string);
  loading_ = true;
  SetText(Edit1, FromNarrow(secret ? RedactPasswords(string) : string));
  loading_ = false;
  SendMessageW(Edit1, EM_SETSEL, 0, 0);  // a long string shows its start
  SendMessageW(Edit1, EM_SETREADONLY, secret, 0);
}

void DatabasePage::ShowPanel() {
  const int kind = context_.program.settings().Kind;
  if (kind < 0 || kind > 3) return;
  const bool stringPanel = UsesConnectionStringPanel(kind);
  ShowWindow(TabSheet7->Handle(), stringPanel ? SW_SHOW : SW_HIDE);
  ShowWindow(TabSheet8->Handle(), stringPanel ? SW_HIDE : SW_SHOW);
}

void DatabasePage::TreeView1Click(LPARAM kind) {
  context_.program.settings().Kind = static_cast<int>(kind);
  ShowPanel();
  ApplyConnectionSettings(context_.program.settings(), context_.program.connection());
}

void DatabasePage::acADOConnectExecute() {
  data::Connection& connection = context_.program.connection();
  connection.Close();
  // The field's string, also when it was typed there since it was applied.
  const std::string current = context_.program.settings().ConnectionString;
  const auto confirmed = context_.dialogs.EditConnectionString(current);
  if (!confirmed || *confirmed == current) return;
  try {
    if (onDefined) onDefined(*confirmed);
  } catch (...) {
    ShowConnectionString();  // the string in effect, taken or refused
    throw;
  }
  ShowConnectionString();
}

void DatabasePage::acOPACCExecute() {
  const int kind = context_.program.settings().Kind;
  std::wstring filter;
  std::wstring pattern;
  if (kind == static_cast<int>(DataSourceKind::MsAccess)) {
    filter = L"Access File (*.mdb)";
    pattern = L"*.mdb";
  } else if (kind == static_cast<int>(DataSourceKind::Excel)) {
    filter = L"Excel Files (*.xls)";
    pattern = L"*.xls";
  } else {
    return;
  }
  const auto path = context_.dialogs.OpenFile(filter, pattern);
  if (!path) return;
  loading_ = true;
  SetText(Edit6, *path);
  loading_ = false;
  context_.program.settings().DatabaseFile = ToNarrow(*path);
}

}  // namespace zqx::win32
