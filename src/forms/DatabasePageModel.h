#pragma once
// Page "資料庫": the data-source kind tree, the connection-string and file
// panels, and the actions Define, Test and Browse. Texts are narrow unless
// said otherwise.

#include <optional>
#include <string>
#include <vector>

#include "forms/ModelChange.h"
#include "forms/UserDialogs.h"

namespace zqx {

class ComparePageModel;
class MessageSink;
class Bridge;
struct ChoiceBox;
struct Settings;

class DatabasePageModel : public ModelChange {
 public:
  // Which panel shows beside the tree.
  enum class Panel { ConnectionString, File };

  DatabasePageModel(Bridge& bridge, ComparePageModel& comparePage, MessageSink& messages,
                    UserDialogs& dialogs);

  // The kind is loaded: the fields from the settings, the kind's node
  // selected and its panel shown. Until then the fields are empty and no
  // node is selected.
  void Load();
  bool Loaded() const { return loaded_; }
  // The tree shows its kinds, expanded, from the load on; before, only its root.
  bool TreeExpanded() const { return loaded_; }

  // The tree: its root's text and its children's, in the order of the kinds (UTF-8).
  static const char* RootText();
  static const std::vector<std::string>& KindTexts();
  // The selected node: a child (kind 0 to 3), the root, or none.
  static constexpr int kRootNode = -1;
  static constexpr int kNoNode = -2;
  int SelectedNode() const { return node_; }
  Panel CurrentPanel() const { return panel_; }

  // The connection-string field: a string that holds a password shows it as
  // "***" and is read-only (it changes only through Define), with a tip
  // (UTF-8) that says so; the tip is empty otherwise.
  std::string ConnectionStringText() const;
  bool ConnectionStringReadOnly() const;
  std::string ConnectionStringTip() const;
  std::string DatabaseFile() const;
  // What the file field shows (UTF-8): the database file, or the path typed
  // there that the settings file cannot hold (see TypeDatabaseFile).
  std::string DatabaseFileText() const;

  // A node chosen by click or key: a child 0 to 3, or the root (taken as
  // kind 0). The kind's panel shows and the connection follows it.
  void ChooseNode(int child);
  void TypeConnectionString(const std::string& narrow);
  // The file field's text (UTF-8). A path the narrow code page cannot hold
  // becomes the file's short name (Windows); until it names a file that has
  // one, the database file is empty, so that no '?' is ever saved.
  void TypeDatabaseFile(const std::string& utf8);
  // The user is done with the file field: a path that could not be taken is
  // said (move or rename the file).
  void FinishDatabaseFile();

  // "定義": the connection-string editor on the string in effect; a new
  // string confirmed there is applied (stored, opened, tables listed into
  // page "比對"'s box), and the comparison settings that the new source
  // lacks are said at once. Errors are shown.
  void Define();
  // "連線測試": opens the data source and says whether that worked.
  void Test();
  // "...": for MSACCESS and EXCEL, an open-file dialog with the kind's
  // filter; the chosen path becomes the database file (as its short name
  // when the narrow code page cannot hold it; when there is none, the user
  // is told to move or rename the file and nothing changes). With comparison on,
  // the file is opened and the comparison settings it lacks are said at
  // once (or why it cannot be opened); it is closed again.
  void Browse();
  // The filter Browse opens with; none for the connection-string kinds.
  std::optional<FileFilter> BrowseFilter() const;

 private:
  void FollowKind();
  // The box that names what the open (or opened now) source lacks of the
  // comparison settings; nothing when it has all. Its errors are shown.
  void TellWhatNoLongerFits(const Settings& settings);
  // After Define: opens the new source and lists its tables into the box,
  // keeping the chosen table when the source has it; an error is shown.
  void ListTablesOfDefinedSource(ChoiceBox& tables);

  Bridge& bridge_;
  ComparePageModel& comparePage_;
  MessageSink& messages_;
  UserDialogs& dialogs_;
  bool loaded_ = false;
  Panel panel_ = Panel::ConnectionString;
  int node_ = kNoNode;
  // The file field's text while the narrow code page cannot hold it.
  std::optional<std::string> typedOutsideCodePage_;
};

}  // namespace zqx
