#pragma once
// What each form shows, described once and drawn by both windows: the main
// form, its six pages and the connection-string editor. Each control has its
// kind, the object name it is found by (the original designer's names, such
// as "ComboBox4", stay as object names only), its caption and its place in
// pixels at 96 DPI inside its parent. A window makes the controls from these
// descriptions and binds them to the page models; it writes no caption,
// place or name of its own. Texts are UTF-8.

#include <string_view>
#include <vector>

namespace zqx {

// The pages in their order on the page control.
enum class Page { Database, Write, Compare, Connect, Message, About };
inline constexpr int kPageCount = 6;

enum class ControlKind {
  Label,       // a line of text; a width of 0 sizes it to its text
  Note,        // text that wraps inside its place, from the top left
  StatusLine,  // the line under the pages: wraps, centred vertically
  Link,        // text that opens something when clicked
  Picture,     // the program's picture
  CheckBox,
  Edit,           // a one-line text field; its caption, if any, is the hint shown while empty
  PasswordEdit,   // a text field whose characters never show
  EditableBox,    // a drop-down box the user can also type into
  PortBox,        // an editable box whose list shows the device behind each port
  ChoiceList,     // a drop-down list the user only chooses from
  Button,         // runs its action
  DefaultButton,  // a button that Enter presses
  Group,          // a framed caption around controls
  Tree,
  PanelStack,  // panels in one place, one shown at a time
  Panel,       // a panel of a stack
  UpDown,      // two arrows that step a number
  Pages,       // the page control
};

struct Place {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

struct ControlDescription {
  ControlKind kind = ControlKind::Label;
  std::string_view name = {};     // the object name; empty for a plain label
  std::string_view caption = {};  // a label's text, a button's or check box's caption
  Place place = {};               // inside its parent
  std::string_view parent = {};   // the group or panel it stands in; empty: the form itself
  std::string_view action = {};   // a button: the object name of the action it runs
  std::string_view tip = {};      // shown when the mouse rests on it; empty: none
};

struct FormDescription {
  std::string_view name;     // the form's or page's object name
  std::string_view caption;  // the window's title, or the page's tab
  int width = 0;             // a window's client area; a page fills its tab
  int height = 0;
  std::vector<ControlDescription> controls;

  // The control with that object name; throws std::out_of_range for none.
  const ControlDescription& Control(std::string_view name) const;
  // A control's place inside the form: its own place plus those of the
  // groups and panels it stands in.
  Place PlaceInForm(const ControlDescription& control) const;
};

const FormDescription& MainFormDescription();
const FormDescription& PageDescription(Page page);
const FormDescription& ConnectionStringEditorDescription();

// An entry of the tray icon's menu; an empty action is a separator.
struct MenuEntry {
  std::string_view action;
  std::string_view caption;
};
const std::vector<MenuEntry>& TrayMenu();

// The page's tab text.
std::string_view PageCaption(Page page);

}  // namespace zqx
