// The programs' icon, read from the built executables as Explorer reads it:
// one icon group with every size from 16 to 256, each loadable at its size.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace zqx {
namespace {

#pragma pack(push, 2)
// Laid straight over the resource bytes, so the 2-byte packing matters: an entry takes 14 bytes,
// while default alignment would pad it to 16 and misplace each entry after the first.
struct GroupIconEntry {
  BYTE width;  // 0 for 256
  BYTE height;
  BYTE colours;
  BYTE reserved;
  WORD planes;
  WORD bitCount;
  DWORD bytes;
  WORD id;
};
struct GroupIconHeader {
  WORD reserved;
  WORD type;
  WORD count;
};
#pragma pack(pop)

class Executable {
 public:
  // Mapped as data, so none of the program's code runs. A failed load leaves module_ null, which
  // the test checks before it asks for resources.
  explicit Executable(const char* path)
      : module_(LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~Executable() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  Executable(const Executable&) = delete;
  Executable& operator=(const Executable&) = delete;
  HMODULE get() const { return module_; }

  // The sizes of the first icon group's icons.
  std::set<int> GroupSizes() const {
    HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    if (found == nullptr) return {};
    const auto* header = static_cast<const GroupIconHeader*>(LockResource(LoadResource(module_, found)));
    const auto* entries = reinterpret_cast<const GroupIconEntry*>(header + 1);
    std::set<int> sizes;
    // Widths that repeat at several colour depths collapse in the set, so it tells the sizes and
    // not the number of entries.
    for (WORD i = 0; i < header->count; ++i) sizes.insert(entries[i].width == 0 ? 256 : entries[i].width);
    return sizes;
  }

 private:
  HMODULE module_;
};

// Measures the bitmap that really came back for the size asked for; 0 means the icon did not load.
int LoadedIconWidth(HMODULE module, int size) {
  HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
  if (icon == nullptr) return 0;
  ICONINFO info{};
  BITMAP bitmap{};
  GetIconInfo(icon, &info);
  GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  // GetIconInfo creates both bitmaps for the caller, so they are deleted here besides the icon.
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  DestroyIcon(icon);
  return bitmap.bmWidth;
}

TEST(ProgramIcon, BothProgramsCarryTheIconInEverySize) {
  for (const char* path : {ZQXLINK_PATH, ZQXWEB_PATH}) {
    SCOPED_TRACE(path);
    Executable program(path);
    ASSERT_NE(program.get(), nullptr) << GetLastError();
    EXPECT_EQ(program.GroupSizes(), (std::set<int>{16, 20, 24, 32, 40, 48, 64, 128, 256}));
    for (int size : {16, 32, 48, 256}) EXPECT_EQ(LoadedIconWidth(program.get(), size), size) << size;
  }
}

}  // namespace
}  // namespace zqx
