// Under Wine with code page 950: a file whose path Big5 cannot hold (the
// folder 二〇二六年度: 〇 is not in Big5) is named by its short (8.3) path,
// which holds no '?' and opens the same file; a path Big5 holds stays as it
// is.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/CodePage.h"
#include "platform/NarrowPath.h"
#include "platform/ShortPath.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

TEST(ShortPath, AFileOutsideTheCodePageIsNamedByItsShortPath) {
  test::TempDir dir;
  const std::filesystem::path folder = dir.Path() / std::filesystem::path(u8"二〇二六年度");
  std::filesystem::create_directory(folder);
  const std::filesystem::path file = folder / std::filesystem::path(u8"價目表.xls");
  std::ofstream(file) << "price list";
  ASSERT_FALSE(codepage::Utf8ToNarrowExactly(Utf8Of(file)));

  const std::optional<std::string> narrow = NarrowPathOfFile(Utf8Of(file));
  ASSERT_TRUE(narrow);
  EXPECT_EQ(narrow->find('?'), std::string::npos) << codepage::NarrowToUtf8(*narrow);
  EXPECT_TRUE(std::filesystem::equivalent(PathFromNarrow(*narrow), file)) << codepage::NarrowToUtf8(*narrow);

  const std::filesystem::path plain = dir.Path() / std::filesystem::path(u8"價目表.xls");
  EXPECT_EQ(NarrowPathOfFile(Utf8Of(plain)), codepage::Utf8ToNarrow(Utf8Of(plain)));
  // A file that is not there has no short name either.
  EXPECT_FALSE(NarrowPathOfFile(Utf8Of(folder / std::filesystem::path(u8"沒有〇.xls"))));
}

}  // namespace
}  // namespace zqx
