// The forms' descriptions hold together: each object name once per form,
// each control after the group or panel it stands in, each button's action
// named, the tray's entries running the main form's actions, and a group's
// controls placed from the group's place on.

#include "forms/FormDescriptions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "forms/ControlNames.h"

namespace zqx {
namespace {

std::vector<const FormDescription*> AllForms() {
  std::vector<const FormDescription*> forms = {&MainFormDescription(), &ConnectionStringEditorDescription()};
  for (int page = 0; page < kPageCount; ++page) forms.push_back(&PageDescription(static_cast<Page>(page)));
  return forms;
}

TEST(FormDescriptions, NamesOnceParentsFirstButtonsWithActions) {
  std::set<std::string_view> actions;
  for (const FormDescription* form : AllForms()) {
    SCOPED_TRACE(std::string(form->name));
    std::set<std::string_view> named;
    for (const ControlDescription& control : form->controls) {
      if (!control.parent.empty()) {
        EXPECT_TRUE(named.contains(control.parent)) << control.name << " stands in " << control.parent;
      }
      if (!control.name.empty()) {
        EXPECT_TRUE(named.insert(control.name).second) << control.name;
      }
      if (!control.action.empty()) {
        EXPECT_EQ(control.kind, ControlKind::Button) << control.name;
        EXPECT_TRUE(actions.insert(control.action).second) << control.action;
      }
    }
  }
  for (const MenuEntry& entry : TrayMenu()) {
    if (entry.action.empty() || entry.action == control_names::main_form::kRestoreAction) continue;
    EXPECT_TRUE(actions.contains(entry.action)) << entry.action;
  }
}

// A group's controls are placed from the group's place on, a panel's from
// the panel's, whose own place is in its stack.
TEST(FormDescriptions, PlacesInTheForm) {
  const FormDescription& message = PageDescription(Page::Message);
  const Place send = message.PlaceInForm(message.Control(control_names::message_page::kSendButton));
  EXPECT_EQ(send.left, 16 + 390);
  EXPECT_EQ(send.top, 104 + 33);
  EXPECT_EQ(send.width, 75);
  const FormDescription& database = PageDescription(Page::Database);
  const Place file = database.PlaceInForm(database.Control(control_names::database_page::kDatabaseFileEdit));
  EXPECT_EQ(file.left, 240 + 4);
  EXPECT_EQ(file.top, 32 + 28);
  EXPECT_THROW(database.Control("Edit99"), std::out_of_range);
}

}  // namespace
}  // namespace zqx
