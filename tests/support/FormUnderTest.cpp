/*
 * Builds a main form model around a temporary folder and the test's own boxes, dialogs and port
 * list. Work the form posts waits in a queue until the test calls RunPosted.
 */
#include "support/FormUnderTest.h"

#include <filesystem>

#include "platform/CodePage.h"
#include "platform/Error.h"

namespace zqx::test {

FormUnderTest::FormUnderTest(Options options) {
  if (options.iniUtf8) WriteFileBytes(IniPath(), codepage::Utf8ToNarrow(*options.iniUtf8));
  setup.programDirectory = (dir.Path() / "").string();
  setup.title = "Zqxweb";
  // Options are captured by copy, because the form calls this after the constructor's argument is
  // gone.
  setup.listPorts = [options](const std::string&) -> std::vector<int> {
    if (options.portListFails) throw Error("The serial transport is not available");
    return options.ports;
  };
  setup.post = [this](std::function<void()> task) {
    std::lock_guard<std::mutex> lock(postedMutex);
    posted.push_back(std::move(task));
  };
  StartAgain();
}

void FormUnderTest::StartAgain() {
  // The old form ends before the next is made, so two never share the folder.
  form.reset();
  form = std::make_unique<MainFormModel>(setup, boxes, dialogs);
  form->OnChange([this] { ++changes; });
}

FormUnderTest::~FormUnderTest() {
  form.reset();
  std::error_code ignored;
  std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
}

std::string FormUnderTest::Ini() const {
  if (!std::filesystem::exists(IniPath())) return {};
  return codepage::NarrowToUtf8(ReadFileBytes(IniPath()));
}

std::size_t FormUnderTest::RunPosted() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(postedMutex);
      if (posted.empty()) break;
      task = std::move(posted.front());
      posted.pop_front();
    }
    // Runs without the lock, so a task may post another, which this same call then runs.
    task();
    ++ran;
  }
  return ran;
}

}  // namespace zqx::test
