#pragma once
// Message boxes of the headless bridge: one line on standard error each,
// with a timestamp, flushed at once.

#include <cstdio>
#include <string>

#include "platform/MessageBox.h"
#include "platform/Timestamp.h"

namespace zqxlink {

class StderrMessages : public zqx::MessageSink {
 public:
  void ShowMessage(const std::string& utf8Text) override { Print("message", utf8Text); }
  void ShowError(const std::string& utf8Text) override {
    Print("error", zqx::WithFullStop(utf8Text));
  }
  zqx::Language ShownLanguage() const override { return language_; }

 private:
  static void Print(const char* kind, const std::string& text) {
    const std::string when = zqx::FormatTimestamp(zqx::LocalNow(), zqx::Separators{});
    std::fprintf(stderr, "%s %s: %s\n", when.c_str(), kind, text.c_str());
    std::fflush(stderr);
  }

  zqx::Language language_ = zqx::UserLanguage();
};

}  // namespace zqxlink
