// Where the window keeps its files: beside the executable when the user may
// write there, otherwise in the user's own folder under the XDG data home.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/Error.h"
#include "platform/ProgramDirectory.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

struct Environment {
  const char* dataHome;  // XDG_DATA_HOME, nullptr: unset
  std::string home;      // HOME
};

// The choice made in a child process with the given environment. Root may
// write to any folder, so there the child runs as the unprivileged user
// "nobody" (65534), for whom a folder without write bits is read-only.
// Returns the folder, or "error: " and the error's text.
std::string ChooseAsUser(const std::string& executableDirectory, const std::string& installed,
                         const Environment& environment) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    if (environment.dataHome != nullptr) {
      setenv("XDG_DATA_HOME", environment.dataHome, 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    setenv("HOME", environment.home.c_str(), 1);
    std::string result;
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
      result = "cannot become nobody";
    } else {
      try {
        result = ProgramFilesDirectory(executableDirectory, installed, "ZQXWEB");
      } catch (const Error& error) {
        result = std::string("error: ") + error.what();
      }
    }
    const ssize_t written = write(pipeFds[1], result.data(), result.size());
    _exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
  }
  close(pipeFds[1]);
  std::string result;
  char buffer[512];
  for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, got);
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return result;
}

unsigned Mode(const fs::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class ProgramFilesDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The unprivileged user works in these folders too.
    fs::permissions(dir_.Path(), fs::perms::all);
    for (const fs::path& folder : {Own(), Home(), DataHome()}) {
      fs::create_directory(folder);
      fs::permissions(folder, fs::perms::all);
    }
    fs::create_directory(ReadOnly());
    fs::permissions(ReadOnly(), fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  }

  fs::path Own() const { return dir_.Path() / "own"; }
  fs::path ReadOnly() const { return dir_.Path() / "readonly"; }
  fs::path Home() const { return dir_.Path() / "home"; }
  fs::path DataHome() const { return dir_.Path() / "data"; }

  TempDir dir_;
};

TEST_F(ProgramFilesDirectoryTest, ChoosesTheExecutablesFolderOrTheUsersOwn) {
  const std::string own = Own().string() + "/";
  const std::string readOnly = ReadOnly().string() + "/";
  const std::string dataHome = DataHome().string();
  const struct {
    const char* what;
    std::string executableDirectory;
    std::string installed;
    const char* dataHome;
    fs::path expected;
  } cases[] = {
      {"a copy in a writable folder of its own", own, "", dataHome.c_str(), own},
      {"a read-only folder", readOnly, "", dataHome.c_str(), DataHome() / "ZQXWEB/"},
      {"the installed folder, even where writable", own, Own().string(), dataHome.c_str(),
       DataHome() / "ZQXWEB/"},
      {"without XDG_DATA_HOME", readOnly, "", nullptr, Home() / ".local/share/ZQXWEB/"},
      {"a relative XDG_DATA_HOME is ignored", readOnly, "", "relative", Home() / ".local/share/ZQXWEB/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string chosen =
        ChooseAsUser(c.executableDirectory, c.installed, {c.dataHome, Home().string()});
    EXPECT_EQ(chosen, c.expected.string());
    if (chosen != c.executableDirectory) {
      // Made on first start, private to the user, like every folder it had to make.
      EXPECT_TRUE(fs::is_directory(chosen));
      EXPECT_EQ(Mode(fs::path(chosen).parent_path()), 0700u);
    }
  }
  // Nothing was made beside the executable.
  EXPECT_TRUE(fs::is_empty(Own()));
  EXPECT_TRUE(fs::is_empty(ReadOnly()));
}

TEST_F(ProgramFilesDirectoryTest, AFolderThatCannotBeMadeIsAnError) {
  const fs::path notAFolder = dir_.Path() / "file";
  test::WriteFileBytes(notAFolder.string(), "x");
  const std::string chosen =
      ChooseAsUser(ReadOnly().string() + "/", "", {notAFolder.c_str(), Home().string()});
  const std::string expected =
      "error: The folder " + (notAFolder / "ZQXWEB").string() + " for the program's files cannot be made";
  EXPECT_EQ(chosen.substr(0, expected.size()), expected) << chosen;
}

}  // namespace
}  // namespace zqx
