#pragma once
// Page "訊息": auto-close and its seconds, the line spacing of replies, and
// the test text with its send action.

#include <algorithm>
#include <string>
#include <vector>

#include "forms/ModelChange.h"
#include "options/Settings.h"

namespace zqx {

class DeviceLink;
class MessageSink;

class MessagePageModel : public ModelChange {
 public:
  MessagePageModel(Settings& settings, DeviceLink& deviceLink, MessageSink& messages);

  // The settings are loaded: the seconds field shows the seconds in range.
  void Load();

  bool AutoClose() const { return settings_.AutoCloseEnabled; }
  // The seconds in effect (1 to 10), which the up-down stands at.
  int Seconds() const;
  // The seconds field's text: as typed, or the seconds after a step or a load.
  const std::string& SecondsText() const { return secondsText_; }
  int LowestSeconds() const { return kMinAutoCloseSeconds; }
  int HighestSeconds() const { return kMaxAutoCloseSeconds; }
  // The spacing box's entries (UTF-8) and the chosen one; -1: none chosen.
  static const std::vector<std::string>& SpacingEntries();
  int Spacing() const { return settings_.LineSpacing; }
  // The test text (narrow), at most 58 bytes.
  const std::string& TestText() const { return settings_.TestText; }

  void SetAutoClose(bool on) { settings_.AutoCloseEnabled = on; }
  // Typed text counts only when it is a whole number from 1 to 10; otherwise
  // the last valid value stays in effect (and is the one saved). The field
  // keeps what was typed.
  void TypeSeconds(const std::string& text);
  // One step up (+1) or down (-1), stopping at either end; the field then
  // shows the seconds. False when already at that end (nothing changed).
  bool StepSeconds(int direction);
  void ChooseSpacing(int index);
  // Typed or pasted test text, cut to 58 narrow bytes, never half a
  // double-byte character; returns the text in effect, which the field
  // shows when it differs from what was typed (no change notice: the field
  // keeps its cursor).
  const std::string& TypeTestText(const std::string& narrow);
  // Where the field's cursor stands after a cut: where it was, or at the end
  // of the text kept when that is shorter (both in the field's characters).
  static int CursorAfterCut(int cursor, int keptLength) { return std::min(cursor, keptLength); }
  // "傳送": the test text to the device when a port object exists; an error
  // goes to the top-level error box.
  void SendTest();

 private:
  Settings& settings_;
  DeviceLink& deviceLink_;
  MessageSink& messages_;
  std::string secondsText_;
};

}  // namespace zqx
