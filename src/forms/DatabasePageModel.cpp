#include "forms/DatabasePageModel.h"

#include "forms/ComparePageModel.h"
#include "forms/Guarded.h"
#include "bridge/Bridge.h"
#include "lookup/DataSources.h"
#include "lookup/SettingsFit.h"
#include "platform/CodePage.h"
#include "platform/Error.h"
#include "platform/SecretStore.h"
#include "platform/ShortPath.h"

namespace zqx {

DatabasePageModel::DatabasePageModel(Bridge& bridge, ComparePageModel& comparePage,
                                     MessageSink& messages, UserDialogs& dialogs)
    : bridge_(bridge), comparePage_(comparePage), messages_(messages), dialogs_(dialogs) {}

const char* DatabasePageModel::RootText() { return "OLE DB Drivers"; }

const std::vector<std::string>& DatabasePageModel::KindTexts() {
  static const std::vector<std::string> texts = {"MS SQL Server", "ODBC Data Source", "MSACCESS",
                                                 "EXCEL"};
  return texts;
}

void DatabasePageModel::Load() {
  loaded_ = true;
  const int kind = bridge_.settings().Kind;
  if (kind >= 0 && kind < static_cast<int>(KindTexts().size())) node_ = kind;
  FollowKind();
  Changed();
}

void DatabasePageModel::FollowKind() {
  const int kind = bridge_.settings().Kind;
  if (kind < 0 || kind > 3) return;
  panel_ = UsesConnectionStringPanel(kind) ? Panel::ConnectionString : Panel::File;
}

// A string that holds a password shows the password as "***" and changes
// only through Define, so that the password never shows in the clear.
std::string DatabasePageModel::ConnectionStringText() const {
  if (!loaded_) return {};
  const std::string& string = bridge_.settings().ConnectionString;
  return HoldsPassword(string) ? RedactPasswords(string) : string;
}

bool DatabasePageModel::ConnectionStringReadOnly() const {
  return loaded_ && HoldsPassword(bridge_.settings().ConnectionString);
}

std::string DatabasePageModel::ConnectionStringTip() const {
  return ConnectionStringReadOnly() ? "含密碼的連接字串請用「定義」修改" : "";
}

std::string DatabasePageModel::DatabaseFile() const {
  return loaded_ ? bridge_.settings().DatabaseFile : std::string();
}

void DatabasePageModel::ChooseNode(int child) {
  if (child != kRootNode && (child < 0 || child >= static_cast<int>(KindTexts().size()))) return;
  node_ = child;
  Guarded(messages_, [this, child] {
    bridge_.settings().Kind = child == kRootNode ? 0 : child;
    FollowKind();
    ApplyConnectionSettings(bridge_.settings(), bridge_.connection());
  });
  Changed();
}

void DatabasePageModel::TypeConnectionString(const std::string& narrow) {
  // A read-only field takes no typing.
  if (ConnectionStringReadOnly()) return;
  loaded_ = true;
  bridge_.settings().ConnectionString = narrow;
}

std::string DatabasePageModel::DatabaseFileText() const {
  if (typedOutsideCodePage_) return *typedOutsideCodePage_;
  return codepage::NarrowToUtf8(DatabaseFile());
}

void DatabasePageModel::TypeDatabaseFile(const std::string& utf8) {
  loaded_ = true;
  const std::optional<std::string> narrow = NarrowPathOfFile(utf8);
  bridge_.settings().DatabaseFile = narrow.value_or(std::string());
  typedOutsideCodePage_.reset();
  if (!narrow) typedOutsideCodePage_ = utf8;
}

void DatabasePageModel::FinishDatabaseFile() {
  if (!typedOutsideCodePage_) return;
  // The file may have come into being since it was typed.
  if (const std::optional<std::string> narrow = NarrowPathOfFile(*typedOutsideCodePage_)) {
    bridge_.settings().DatabaseFile = *narrow;
    typedOutsideCodePage_.reset();
    Changed();
    return;
  }
  // ConFig.INI is written in the system's code page, and the file has no
  // short name in it either.
  const Message refusal = Compose(MessageId::FileNeedsPlainName, {*typedOutsideCodePage_});
  messages_.ShowMessage(refusal.In(messages_.ShownLanguage()));
}

void DatabasePageModel::Define() {
  Guarded(messages_, [this] {
    bridge_.connection().Close();
    // The field's string, also when it was typed there since it was applied.
    const std::string current = bridge_.settings().ConnectionString;
    const std::optional<std::string> confirmed = dialogs_.EditConnectionString(current);
    if (!confirmed || *confirmed == current) return;
    loaded_ = true;
    ChoiceBox tables = comparePage_.Table();
    const std::string chosenTable = tables.text;
    bridge_.DefineConnectionString(*confirmed);
    ListTablesOfDefinedSource(tables);
    comparePage_.SetTable(tables);
    // Not open: the source's error was shown already.
    if (!bridge_.connection().IsOpen()) return;
    // A table the new source lacks has left the box; it is named all the same.
    Settings asChosen = bridge_.settings();
    if (asChosen.CompareTable.empty()) asChosen.CompareTable = chosenTable;
    TellWhatNoLongerFits(asChosen);
  });
  // The string in effect shows, taken or refused.
  Changed();
}

void DatabasePageModel::ListTablesOfDefinedSource(ChoiceBox& tables) {
  try {
    bridge_.connection().Open();
    const std::string table = tables.text;
    FillTableList(bridge_.connection(), tables);
    // The table stays chosen when the new source has it.
    tables.text = TableOfSource(tables.list, table);
    bridge_.settings().CompareTable = tables.text;
  } catch (const Abort&) {
    // Interrupted by a stop: the program is ending, nothing to tell.
  } catch (const std::exception& error) {
    messages_.ShowMessage(messages_.Shown(error));
  }
}

void DatabasePageModel::Test() {
  Guarded(messages_, [this] {
    TestConnection(bridge_.settings(), bridge_.connection(), messages_);
  });
}

std::optional<FileFilter> DatabasePageModel::BrowseFilter() const {
  const int kind = bridge_.settings().Kind;
  if (kind == static_cast<int>(DataSourceKind::MsAccess)) return FileFilter{"Access File (*.mdb)", "*.mdb"};
  if (kind == static_cast<int>(DataSourceKind::Excel)) return FileFilter{"Excel Files (*.xls)", "*.xls"};
  return std::nullopt;
}

void DatabasePageModel::Browse() {
  Guarded(messages_, [this] {
    const std::optional<FileFilter> filter = BrowseFilter();
    if (!filter) return;
    const std::optional<std::string> path = dialogs_.OpenFile(*filter);
    if (!path) return;
    const std::optional<std::string> narrow = NarrowPathOfFile(*path);
    if (!narrow) throw Error(MessageId::FileNeedsPlainName, {*path});
    loaded_ = true;
    typedOutsideCodePage_.reset();
    bridge_.settings().DatabaseFile = *narrow;
    Changed();
    if (!bridge_.settings().CompareEnabled) return;
    ApplyConnectionSettings(bridge_.settings(), bridge_.connection());
    TellWhatNoLongerFits(bridge_.settings());
    // Nothing of the file stays open for a page that only chose it.
    bridge_.connection().Close();
  });
}

void DatabasePageModel::TellWhatNoLongerFits(const Settings& settings) {
  try {
    const std::vector<Message> missing = MissingFromSource(settings, bridge_.connection());
    if (!missing.empty()) messages_.ShowMessage(SettingsMisfitMessage(missing).In(messages_.ShownLanguage()));
  } catch (const Abort&) {
    // Interrupted by a stop: the program is ending, nothing to tell.
  } catch (const std::exception& error) {
    messages_.ShowMessage(messages_.Shown(error));
  }
}

}  // namespace zqx
