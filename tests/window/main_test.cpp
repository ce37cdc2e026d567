// The program itself (ZQXWEB on the offscreen platform): the end of the
// session while a start-up box is open ends it at once, not by the stop's
// deadline.

#include <signal.h>

#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/SingleInstance.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

// Whether the process runs the program and has installed its SIGTERM handler.
bool CatchesSigterm(pid_t pid, const std::string& program) {
  std::error_code error;
  if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) !=
      std::filesystem::canonical(program, error)) {
    return false;
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
  }
  return false;
}

}  // namespace

class ProgramTest : public QObject {
  Q_OBJECT

 private slots:
  void TheEndOfTheSessionClosesAStartUpBox() {
    const struct {
      const char* what;
      const char* ini;
      bool folderTaken;  // another copy runs from the folder: the single-instance box
    } cases[] = {
        {"a start-up error", "[database]\r\ndbType=1\r\nconnect=!protected:x\r\n", false},
        {"the single-instance refusal", "", true},
    };
    for (const auto& c : cases) {
      zqx::test::TempDir folder;
      zqx::test::TempDir runtime;  // the program's session lock, apart from other tests'
      std::filesystem::permissions(runtime.Path(), std::filesystem::perms::owner_all);
      qputenv("XDG_RUNTIME_DIR", runtime.Path().c_str());
      const std::string program = folder.File("ZQXWEB");
      std::filesystem::copy_file(ZQXWEB_PATH, program);
      if (*c.ini != '\0') zqx::test::WriteFileBytes(folder.File("ConFig.INI"), c.ini);
      std::unique_ptr<zqx::NamedMutex> otherCopy;
      if (c.folderTaken) {
        otherCopy = std::make_unique<zqx::NamedMutex>(
            zqx::FolderLockName(std::filesystem::canonical(folder.Path()).string() + "/"));
      }

      zqx::test::ChildProcess zqxweb({program}, folder.Path().string());
      for (int i = 0; i < 1000 && !CatchesSigterm(zqxweb.Pid(), program); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      QVERIFY2(CatchesSigterm(zqxweb.Pid(), program), c.what);
      zqxweb.Signal(SIGTERM);
      QCOMPARE(zqxweb.Wait(), 0);
      QCOMPARE(zqxweb.ErrLineWith("ended without waiting", std::chrono::milliseconds(500)), std::string());
    }
  }
};

QTEST_MAIN(ProgramTest)
#include "main_test.moc"
