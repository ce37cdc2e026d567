/*
 * Edits the message settings in place and keeps the typed seconds apart from the stored ones, so
 * the field can hold invalid text while the last valid number stays in effect.
 */
#include "forms/MessagePageModel.h"

#include <algorithm>

#include "bridge/DeviceLink.h"
#include "forms/Guarded.h"

namespace zqx {

MessagePageModel::MessagePageModel(Settings& settings, DeviceLink& deviceLink, MessageSink& messages)
    : settings_(settings), deviceLink_(deviceLink), messages_(messages) {}

void MessagePageModel::Load() {
  secondsText_ = std::to_string(Seconds());
  Changed();
}

// Limits the value on reading and leaves the setting alone: a stored 25 shows as 10 and stays 25
// until a valid number is typed or a step changes it.
int MessagePageModel::Seconds() const {
  return std::clamp(settings_.AutoCloseSeconds, kMinAutoCloseSeconds, kMaxAutoCloseSeconds);
}

const std::vector<std::string>& MessagePageModel::SpacingEntries() {
  static const std::vector<std::string> entries = {"1行", "2行"};
  return entries;
}

void MessagePageModel::TypeSeconds(const std::string& text) {
  secondsText_ = text;
  settings_.AutoCloseSeconds = ParseAutoCloseSeconds(text, settings_.AutoCloseSeconds);
  Changed();
}

bool MessagePageModel::StepSeconds(int direction) {
  // A direction of 0 steps down as well. The step starts from the limited value, so a stored 25
  // goes down to 9, while a step up returns false.
  const int next = std::clamp(Seconds() + (direction > 0 ? 1 : -1), kMinAutoCloseSeconds,
                              kMaxAutoCloseSeconds);
  if (next == Seconds()) return false;
  settings_.AutoCloseSeconds = next;
  secondsText_ = std::to_string(next);
  Changed();
  return true;
}

void MessagePageModel::ChooseSpacing(int index) {
  if (index < -1 || index >= static_cast<int>(SpacingEntries().size())) return;
  settings_.LineSpacing = index;
}

const std::string& MessagePageModel::TypeTestText(const std::string& narrow) {
  settings_.TestText = CutTestText(narrow);
  return settings_.TestText;
}

void MessagePageModel::SendTest() {
  Guarded(messages_, [this] { deviceLink_.TestSend(); });
}

}  // namespace zqx
