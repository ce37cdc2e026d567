#pragma once
// The main form's model in a temporary program folder, without a window: a
// ConFig.INI the test gives (UTF-8; written in the narrow code page) or none,
// the boxes recorded, the dialogs answered by the test, the ports it lists
// chosen by the test, and tasks for the main thread run when the test says.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "forms/MainFormModel.h"
#include "support/TempDir.h"

namespace zqx::test {

// The boxes shown, in order: "message: …" and "error: …". A message box
// stays open while whileShown runs (set: it plays the box's own event loop).
class RecordedBoxes : public MessageSink {
 public:
  void ShowMessage(const std::string& utf8Text) override {
    shown.push_back("message: " + utf8Text);
    if (whileShown) whileShown();
  }
  void ShowError(const std::string& utf8Text) override { shown.push_back("error: " + utf8Text); }
  Language ShownLanguage() const override { return language; }
  std::vector<std::string> shown;
  Language language = Language::English;  // a window's boxes are Chinese
  std::function<void()> whileShown;
};

// The dialogs, each answered as the test set beforehand and recorded.
class AnsweredDialogs : public UserDialogs {
 public:
  bool Confirm(const std::string& title, const std::string& text) override {
    asked.push_back(title + ": " + text);
    return confirmAnswer;
  }
  std::optional<std::string> OpenFile(const FileFilter& filter) override {
    filters.push_back(filter.caption);
    return openFileAnswer;
  }
  std::optional<std::string> EditConnectionString(const std::string& current) override {
    editStartedWith.push_back(current);
    return editAnswer;
  }
  void CloseAll() override { ++closedAll; }

  bool confirmAnswer = true;
  std::optional<std::string> openFileAnswer;
  std::optional<std::string> editAnswer;  // narrow
  std::vector<std::string> asked;
  std::vector<std::string> filters;
  std::vector<std::string> editStartedWith;
  int closedAll = 0;
};

class FormUnderTest {
 public:
  struct Options {
    std::optional<std::string> iniUtf8 = {};  // ConFig.INI; none: no file
    std::vector<int> ports = {};              // the ports "present"
    bool portListFails = false;               // the port enumeration throws
  };

  explicit FormUnderTest(Options options);
  FormUnderTest() : FormUnderTest(Options{}) {}
  // The start-up made the program folder the current one; it goes away now.
  ~FormUnderTest();

  // The next run in the same folder: the form ends and a new one is made
  // (not started).
  void StartAgain();

  // ConFig.INI as UTF-8 text; empty when there is none.
  std::string Ini() const;
  std::string IniPath() const { return dir.File("ConFig.INI"); }
  // Runs the tasks posted to the main thread so far; how many ran.
  std::size_t RunPosted();

  TempDir dir;
  RecordedBoxes boxes;
  AnsweredDialogs dialogs;
  // Posted from the reader's thread too.
  std::mutex postedMutex;
  std::deque<std::function<void()>> posted;
  MainFormModel::Setup setup;
  std::unique_ptr<MainFormModel> form;
  int changes = 0;  // change notices of the main form
};

}  // namespace zqx::test
