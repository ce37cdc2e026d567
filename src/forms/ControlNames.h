/*
 * Compile-time names, grouped in one namespace per window or page, that the form descriptions use
 * as object names, as parent references and as button actions. Each function that builds a
 * description pulls in its own group with a using directive, so short names need no prefix there.
 * The views point at string literals and stay valid for the whole run. FormDescription::Control
 * compares the texts exactly, case included, and returns the first match, so a name must be unique
 * within its form.
 */
#pragma once
// The object names of the controls a window binds to its models, and of the
// actions their buttons run. They are the original designer's names, kept
// because tests and scripts find the controls by them; code calls each by
// what it holds.

#include <array>
#include <string_view>

namespace zqx::control_names {

namespace main_form {
inline constexpr std::string_view kPages = "PageControl1";
inline constexpr std::string_view kConnectButton = "Button1";
inline constexpr std::string_view kDisconnectButton = "Button2";
inline constexpr std::string_view kQuitButton = "Button7";
inline constexpr std::string_view kStatusLine = "StatusLabel";
// An action's name goes into a button's action field and not its name field, so one action can
// have several triggers: acQuit is run by Button7 and also by the tray menu.
inline constexpr std::string_view kConnectAction = "acConnect";
inline constexpr std::string_view kDisconnectAction = "acDisconnect";
inline constexpr std::string_view kQuitAction = "acQuit";
// No button of the main form carries this action; the tray menu's first entry does.
inline constexpr std::string_view kRestoreAction = "acRcsu";
inline constexpr std::string_view kTrayIcon = "TrayIcon1";
inline constexpr std::string_view kTrayMenu = "PopupMenu1";
}  // namespace main_form

namespace database_page {
inline constexpr std::string_view kKindTree = "TreeView1";
// Parent of the two panels below, which are in turn the parents of the edits and buttons on them.
// Renaming one of these constants is harmless, but a control whose parent text matches no name
// makes PlaceInForm throw.
inline constexpr std::string_view kDefinitionPanels = "PageControl2";
inline constexpr std::string_view kStringPanel = "TabSheet7";
inline constexpr std::string_view kFilePanel = "TabSheet8";
inline constexpr std::string_view kConnectionStringEdit = "Edit1";
inline constexpr std::string_view kDefineButton = "Button4";
inline constexpr std::string_view kDatabaseFileEdit = "Edit6";
inline constexpr std::string_view kBrowseButton = "Button5";
inline constexpr std::string_view kTestButton = "Button6";
inline constexpr std::string_view kDefineAction = "acADOConnect";
inline constexpr std::string_view kBrowseAction = "acOPACC";
inline constexpr std::string_view kTestAction = "acConnTest";
}  // namespace database_page

namespace write_page {
inline constexpr std::string_view kWriteCheck = "CheckBox6";
// Parent of the prefix edit and the date check box, whose places count from this group's corner;
// the write check box stands outside it.
inline constexpr std::string_view kTextFileGroup = "GroupBox1";
inline constexpr std::string_view kPrefixEdit = "Edit8";
inline constexpr std::string_view kDateColumnCheck = "CheckBox7";
}  // namespace write_page

namespace compare_page {
inline constexpr std::string_view kCompareCheck = "CheckBox1";
inline constexpr std::string_view kTableBox = "ComboBox4";
inline constexpr std::string_view kCompareFieldBox = "ComboBox5";
// The three return fields' rows: on or off, label, column.
inline constexpr std::array<std::string_view, 3> kReturnChecks = {"CheckBox2", "CheckBox3", "CheckBox4"};
// The three arrays run in parallel, one index per row. The digit in a name is not the index: row 0
// is CheckBox2, Edit2 and ComboBox6.
inline constexpr std::array<std::string_view, 3> kReturnLabels = {"Edit2", "Edit3", "Edit4"};
inline constexpr std::array<std::string_view, 3> kReturnColumns = {"ComboBox6", "ComboBox7", "ComboBox8"};
}  // namespace compare_page

namespace connect_page {
inline constexpr std::string_view kPortBox = "ComboBox3";
// Captions that stay fixed go unnamed, but this label is described with an empty caption and so
// needs a name by which its text can be set.
inline constexpr std::string_view kDeviceLabel = "DeviceLabel";
inline constexpr std::string_view kAutoConnectCheck = "AutoConnectCheck";
}  // namespace connect_page

namespace message_page {
inline constexpr std::string_view kAutoCloseCheck = "CheckBox5";
inline constexpr std::string_view kSecondsEdit = "Edit5";
inline constexpr std::string_view kSecondsUpDown = "UpDown1";
inline constexpr std::string_view kSpacingList = "ComboBox10";
inline constexpr std::string_view kTestGroup = "GroupBox2";
inline constexpr std::string_view kTestTextEdit = "Edit7";
inline constexpr std::string_view kSendButton = "Button3";
inline constexpr std::string_view kSendAction = "acSendMessage";
}  // namespace message_page

namespace about_page {
inline constexpr std::string_view kPicture = "Image1";
inline constexpr std::string_view kFolderCaption = "FolderCaption";
inline constexpr std::string_view kFolderLink = "FolderLabel";
inline constexpr std::string_view kFolderNote = "FolderNote";
}  // namespace about_page

namespace connection_string_editor {
inline constexpr std::string_view kDataSourceList = "DataSourceList";
inline constexpr std::string_view kDriverList = "DriverList";
inline constexpr std::string_view kDataLinkButton = "DataLinkButton";
inline constexpr std::string_view kStringEdit = "ConnectionStringEdit";
inline constexpr std::string_view kPasswordEdit = "PasswordEdit";
// Described as a Note and not a Label, so a long text wraps inside its place.
inline constexpr std::string_view kProblemLabel = "ProblemLabel";
// The editor has no action names: its buttons are described with an empty action, so they can be
// told apart only by object name.
inline constexpr std::string_view kOkButton = "OkButton";
inline constexpr std::string_view kCancelButton = "CancelButton";
}  // namespace connection_string_editor

}  // namespace zqx::control_names
