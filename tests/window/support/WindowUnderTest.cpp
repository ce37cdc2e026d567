/*
 * Puts a real main window on a temporary folder and lets tests read the files it leaves and the
 * frames its device receives. The constructor writes the settings file before it creates the
 * window, and Start is a separate call, so a test can still add files in between. Window and
 * device reads share the test's thread, which is why waiting for frames also has to drive the
 * event loop.
 */
#include "support/WindowUnderTest.h"

#include <QCoreApplication>
#include <QTest>

#include "platform/CodePage.h"
#include "platform/Error.h"

namespace zqx::test {

WindowUnderTest::WindowUnderTest(Options options) {
  if (options.iniUtf8) WriteFileBytes(IniPath(), codepage::Utf8ToNarrow(*options.iniUtf8));
  window::MainWindow::Setup setup;
  setup.programDirectory = dir.Path().string() + "/";
  setup.title = "Zqxweb";
  setup.instanceLocks = options.instanceLocks;
  setup.runningCopyName = options.runningCopyName;
  // Captures options by value, since the window may list ports after this constructor and its
  // parameter are gone.
  setup.listPorts = [options](const std::string&) -> std::vector<int> {
    if (options.portListFails) throw Error("The serial transport is not available");
    return options.ports;
  };
  window = std::make_unique<window::MainWindow>(setup, dialogs);
}

WindowUnderTest::~WindowUnderTest() {
  // The window goes first, while its folder is still the current one; then the process steps out
  // of that folder before dir is destroyed.
  window.reset();
  std::error_code ignored;
  std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
}

Bridge::StartUp WindowUnderTest::Start() { return window->Start(); }

std::string WindowUnderTest::Ini() const {
  if (!std::filesystem::exists(IniPath())) return {};
  return codepage::NarrowToUtf8(ReadFileBytes(IniPath()));
}

std::vector<std::string> WindowUnderTest::Files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string SqliteLinkIni(const std::string& database, const std::string& device) {
  return "[database]\r\n"
         "dbType=1\r\n"
         "connect=Provider=SQLite;Data Source=" + database + "\r\n"
         "comp=1\r\ncmptable=items\r\ncmpfield=code\r\n"
         "compret1=1\r\nfiledName1=品名:\r\ncmpretfield1=name\r\n"
         "compret2=1\r\nfiledName2=價格:\r\ncmpretfield2=price\r\n"
         "input=1\r\nWriteFILE=scan\r\n"
         "[Message]\r\nAUTO=1\r\nAUTOClose=3\r\n"
         "[COM]\r\nCOM=COM7\r\n"
         "[Ports]\r\nCOM7=" + device + "\r\n";
}

std::vector<DecodedFrame> FramesWhileRunning(Pty& pty, std::size_t count,
                                             std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  FrameSplitter splitter;
  std::vector<DecodedFrame> frames;
  // Alternates short turns of events and reading. It may return fewer frames than count at the
  // deadline, or more when one read completes several.
  while (frames.size() < count && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (const std::string& frame : splitter.Feed(pty.ReadSome(std::chrono::milliseconds(10)))) {
      frames.push_back(DecodeDisplayFrame(frame));
    }
  }
  return frames;
}

}  // namespace zqx::test
