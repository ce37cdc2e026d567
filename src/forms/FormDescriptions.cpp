/*
 * Builds the tables of controls for the main form, its pages, the connection-string editor and the
 * tray menu. Each Make function fills one description, and the accessors at the end keep the
 * results in function-local statics, so they are built on first use and then shared by reference.
 * Control finds an entry by name, and PlaceInForm uses it to climb from parent to parent, so a
 * parent must be listed in the same form as its children. The string views point at literals, so
 * copying a description copies no text.
 */
#include "forms/FormDescriptions.h"

#include <stdexcept>
#include <string>

#include "forms/ControlNames.h"

namespace zqx {
namespace {

using enum ControlKind;

// Said both on the button and in the tray's menu.
constexpr std::string_view kQuitCaption = "結束";

// Entries are filled by position: kind, name, caption, place, parent, action, tip. These buttons
// stand on the form itself, yet must pass an empty parent to reach the action field.
FormDescription MakeMainForm() {
  using namespace control_names::main_form;
  // The status line keeps 6 pixels from its neighbours: "中斷" ends at 89 + 75 = 164 and the line
  // starts at 170; it ends at 170 + 198 = 368 and "結束" starts at 374. Moving or widening a button
  // means adjusting the line too.
  return {"Form1",
          "ZQXR415KP-LM V12.3.19",
          550,
          373,
          {
              {Pages, kPages, "", {8, 8, 521, 305}},
              {Button, kConnectButton, "連線", {8, 329, 75, 25}, "", kConnectAction},
              {Button, kDisconnectButton, "中斷", {89, 329, 75, 25}, "", kDisconnectAction},
              {Button, kQuitButton, kQuitCaption, {374, 329, 75, 25}, "", kQuitAction},
              // Between "中斷" and "結束", two lines high, centred on the buttons.
              {StatusLine, kStatusLine, "", {170, 322, 198, 40}},
          }};
}

// Both panels have the same place, {0, 0, 262, 100}, which fills the stack exactly, so they cover
// each other and only one can show at a time. Controls on a panel count from the panel's corner;
// the test button belongs to the page and is there for both panels.
FormDescription MakeDatabasePage() {
  using namespace control_names::database_page;
  return {"TabSheet1",
          "資料庫",
          0,
          0,
          {
              {Label, "", "資料庫連線類型:", {16, 12}},
              {Tree, kKindTree, "", {16, 32, 200, 170}},
              {Label, "", "選取你要的資料庫類型", {16, 212}},
              {Label, "", "資料庫連線定義:", {240, 12}},
              {PanelStack, kDefinitionPanels, "", {240, 32, 262, 100}},
              {Panel, kStringPanel, "", {0, 0, 262, 100}, kDefinitionPanels},
              {Label, "", "連接字串:", {4, 8}, kStringPanel},
              {Edit, kConnectionStringEdit, "", {4, 28, 254, 22}, kStringPanel},
              {Button, kDefineButton, "定義", {183, 58, 75, 25}, kStringPanel, kDefineAction},
              {Panel, kFilePanel, "", {0, 0, 262, 100}, kDefinitionPanels},
              {Label, "", "資料庫檔案路徑:", {4, 8}, kFilePanel},
              {Edit, kDatabaseFileEdit, "", {4, 28, 220, 22}, kFilePanel},
              {Button, kBrowseButton, "...", {228, 27, 30, 24}, kFilePanel, kBrowseAction},
              {Button, kTestButton, "連線測試", {427, 240, 75, 25}, "", kTestAction},
          }};
}

// The prefix edit has a tip, the last field, so its action is passed empty. Its caption is empty
// as well, since an edit's caption would show as a hint in the field.
FormDescription MakeWritePage() {
  using namespace control_names::write_page;
  return {"TabSheet2",
          "寫入",
          0,
          0,
          {
              {CheckBox, kWriteCheck, "啟用寫入", {16, 16, 200, 20}},
              {Group, kTextFileGroup, "寫入文字檔", {16, 52, 480, 110}},
              {Label, "", "文字檔前置碼:", {16, 34}, kTextFileGroup},
              {Edit,
               kPrefixEdit,
               "",
               {112, 30, 150, 22},
               kTextFileGroup,
               "",
               "資料檔名為前置碼 + 日期 + 序號，例如 scan2024-0105-01.txt；變更自下次連線起生效"},
              {Label, "", "+ yyyy-mmdd-NN.txt", {270, 34}, kTextFileGroup},
              {CheckBox, kDateColumnCheck, "日期欄位", {16, 70, 200, 20}, kTextFileGroup},
          }};
}

// The return rows are 36 pixels apart: the check boxes stand at 124, 160 and 196, and the edit and
// box of each row one pixel higher. A row's three controls must use the same array index, or a
// check box would switch another row's column.
FormDescription MakeComparePage() {
  using namespace control_names::compare_page;
  return {"TabSheet4",
          "比對",
          0,
          0,
          {
              {CheckBox, kCompareCheck, "啟用比對", {16, 12, 200, 20}},
              {Label, "", "資料表:", {16, 46}},
              {EditableBox, kTableBox, "", {100, 42, 220, 22}},
              {Label, "", "比對欄位:", {16, 80}},
              {EditableBox, kCompareFieldBox, "", {100, 76, 220, 22}},
              // The return fields, one row each: on or off, label, column.
              {CheckBox, kReturnChecks[0], "回傳欄位1", {16, 124, 100, 20}},
              {Edit, kReturnLabels[0], "", {120, 123, 120, 22}},
              {EditableBox, kReturnColumns[0], "", {250, 123, 220, 22}},
              {CheckBox, kReturnChecks[1], "回傳欄位2", {16, 160, 100, 20}},
              {Edit, kReturnLabels[1], "", {120, 159, 120, 22}},
              {EditableBox, kReturnColumns[1], "", {250, 159, 220, 22}},
              {CheckBox, kReturnChecks[2], "回傳欄位3", {16, 196, 100, 20}},
              {Edit, kReturnLabels[2], "", {120, 195, 120, 22}},
              {EditableBox, kReturnColumns[2], "", {250, 195, 220, 22}},
          }};
}

FormDescription MakeConnectPage() {
  using namespace control_names::connect_page;
  return {"TabSheet3",
          "連接",
          0,
          0,
          {
              {Label, "", "連接埠:", {16, 24}},
              {PortBox, kPortBox, "", {80, 20, 160, 22}},
              {Label, kDeviceLabel, "", {80, 48, 420, 18}},
              {CheckBox, kAutoConnectCheck, "啟動時自動連線", {16, 80, 200, 20}},
          }};
}

// The arrows start at 150, exactly where the seconds edit ends (110 + 40), so the two look like
// one control; move them together.
FormDescription MakeMessagePage() {
  using namespace control_names::message_page;
  return {"TabSheet5",
          "訊息",
          0,
          0,
          {
              {CheckBox, kAutoCloseCheck, "自動關閉", {16, 20, 90, 20}},
              {Edit, kSecondsEdit, "", {110, 19, 40, 22}},
              {UpDown, kSecondsUpDown, "", {150, 19, 16, 22}},
              {Label, "", "Sec", {172, 22}},
              {Label, "", "空行行數", {16, 62}},
              {ChoiceList, kSpacingList, "", {110, 58, 80, 22}},
              {Group, kTestGroup, "測試", {16, 104, 480, 100}},
              {Label, "", "文字內容:", {16, 38}, kTestGroup},
              {Edit, kTestTextEdit, "", {90, 34, 290, 22}, kTestGroup},
              {Button, kSendButton, "傳送", {390, 33, 75, 25}, kTestGroup, kSendAction},
          }};
}

FormDescription MakeAboutPage() {
  using namespace control_names::about_page;
  return {
      "TabSheet6",
      "關於",
      0,
      0,
      {
          {Picture, kPicture, "", {16, 16, 128, 128}},
          {Label, kFolderCaption, "程式資料夾:", {16, 160, 480, 18}},
          {Link, kFolderLink, "", {16, 180, 480, 54}},
          {Note, kFolderNote, "ConFig.INI、資料檔和執行記錄都在這個資料夾；按一下路徑即可開啟。", {16, 238, 480, 36}},
      }};
}

// The password field's caption is its hint, telling the user that leaving it empty changes
// nothing. The fields and the cancel button share a right edge at 500 (130 + 370 and 425 + 75), 12
// pixels inside the width of 512.
FormDescription MakeConnectionStringEditor() {
  using namespace control_names::connection_string_editor;
  return {"ConnEditForm",
          "連接字串",
          512,
          256,
          {
              {Label, "", "ODBC 資料來源:", {12, 16}},
              {ChoiceList, kDataSourceList, "", {130, 12, 370, 22}},
              {Label, "", "ODBC 驅動程式:", {12, 48}},
              {ChoiceList, kDriverList, "", {130, 44, 370, 22}},
              {Button, kDataLinkButton, "資料連結檔...", {130, 76, 120, 25}},
              {Label, "", "連接字串:", {12, 116}},
              {Edit, kStringEdit, "", {130, 112, 370, 22}},
              {Label, "", "密碼:", {12, 148}},
              {PasswordEdit, kPasswordEdit, "留空則不變更", {130, 144, 370, 22}},
              {Note, kProblemLabel, "", {12, 176, 488, 36}},
              {DefaultButton, kOkButton, "確定", {344, 220, 75, 25}},
              {Button, kCancelButton, "取消", {425, 220, 75, 25}},
          }};
}

}  // namespace

// Searches from the front and returns a reference into this form's own vector, so it is valid only
// while the form lives and its controls are not changed. Ask with a non-empty name: plain labels
// have an empty one, and the first of them would match.
const ControlDescription& FormDescription::Control(std::string_view wanted) const {
  for (const ControlDescription& control : controls) {
    if (control.name == wanted) return control;
  }
  throw std::out_of_range("no control " + std::string(wanted) + " on " + std::string(name));
}

// Adds up the corners on the way out and leaves width and height alone. The define button at {183,
// 58} gains {0, 0} from its panel and {240, 32} from the stack, which gives {423, 90, 75, 25}. The
// control must come from this form, since its parents are looked up here, and the parents must not
// form a loop, or the climb would not end.
Place FormDescription::PlaceInForm(const ControlDescription& control) const {
  Place place = control.place;
  for (std::string_view parent = control.parent; !parent.empty();) {
    const ControlDescription& holder = Control(parent);
    place.left += holder.place.left;
    place.top += holder.place.top;
    parent = holder.parent;
  }
  return place;
}

const FormDescription& MainFormDescription() {
  static const FormDescription form = MakeMainForm();
  return form;
}

const FormDescription& PageDescription(Page page) {
  // The page's enum value is the index, so this order must follow Page exactly. The first call
  // builds all the pages, whichever one is asked for. A page added to the enum needs a new
  // kPageCount and an entry here; with the count alone raised, its description would be empty.
  static const FormDescription pages[kPageCount] = {MakeDatabasePage(), MakeWritePage(),   MakeComparePage(),
                                                    MakeConnectPage(),  MakeMessagePage(), MakeAboutPage()};
  return pages[static_cast<int>(page)];
}

const FormDescription& ConnectionStringEditorDescription() {
  static const FormDescription form = MakeConnectionStringEditor();
  return form;
}

// Here the action comes before the caption, unlike in a control's description. The middle entry,
// with both empty, is the separator.
const std::vector<MenuEntry>& TrayMenu() {
  static const std::vector<MenuEntry> menu = {{control_names::main_form::kRestoreAction, "還原"},
                                              {"", ""},
                                              {control_names::main_form::kQuitAction, kQuitCaption}};
  return menu;
}

std::string_view PageCaption(Page page) { return PageDescription(page).caption; }

}  // namespace zqx
