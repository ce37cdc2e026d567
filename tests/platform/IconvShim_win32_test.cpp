// The iconv that FreeXL and libmdb use on Windows, over the system's code
// page conversions: Big5 (code page 950) both ways, the errors iconv must
// report, and a BIFF5 workbook in code page 950 read through FreeXL.

#include <freexl.h>
#include <iconv.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

// Runs every direct conversion through one helper that makes a single iconv call and hands back
// its output, result, errno and unread input together, so that a test can check all effects of the
// call. The other helpers build an Excel 95 file in memory: records are joined into a workbook
// stream, which is then wrapped in a compound file. The last test writes those bytes to a
// temporary directory and has FreeXL read them, which takes the code page conversion through a
// real caller.
struct Converted {
  std::string out;
  std::size_t result = 0;
  int error = 0;           // errno when result is (size_t)-1
  std::size_t inLeft = 0;  // input bytes not converted
};

// outSize is the room iconv gets for its output; a small value provokes E2BIG.
Converted Convert(const char* to, const char* from, const std::string& in, std::size_t outSize = 64) {
  iconv_t cd = iconv_open(to, from);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << from << " to " << to;
  // ASSERT_NE cannot be used in a function that returns a value, so the check above only records
  // the failure and this return keeps iconv from getting a bad descriptor.
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string input = in;
  std::string output(outSize, '\0');
  char* inPtr = input.data();
  char* outPtr = output.data();
  std::size_t inLeft = input.size(), outLeft = output.size();
  // iconv sets errno only on failure, so an old value has to be cleared first. It is copied right
  // after the call, before another call can change it.
  errno = 0;
  Converted converted;
  converted.result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  converted.error = errno;
  converted.inLeft = inLeft;
  // outLeft is the unused room: 6 bytes written into 64 leave 58, and the first 6 are kept.
  converted.out = output.substr(0, output.size() - outLeft);
  EXPECT_EQ(inPtr, input.data() + input.size() - inLeft) << "the input pointer moves by what was converted";
  iconv_close(cd);
  return converted;
}

constexpr std::size_t kFailed = static_cast<std::size_t>(-1);

TEST(IconvShim, Big5BothWays) {
  // The trail bytes 0x47 and 0x7E are 'G' and '~' when read alone, so the converter has to take
  // bytes in pairs.
  const std::string big5 = "\xC4\xAB\xAA\x47 A1 \xB0\xD3\xAB\x7E";  // 蘋果 A1 商品 (品 ends in '~')
  const std::string utf8 = "蘋果 A1 商品";
  for (const char* name : {"CP950", "BIG5", "BIG-5", "big5//TRANSLIT"}) {
    SCOPED_TRACE(name);
    Converted decoded = Convert("UTF-8", name, big5);
    EXPECT_EQ(decoded.result, 0u);
    EXPECT_EQ(decoded.out, utf8);
    Converted encoded = Convert(name, "UTF-8", utf8);
    EXPECT_EQ(encoded.result, 0u);
    EXPECT_EQ(encoded.out, big5);
  }
  // Through UTF-16 as libmdb reads Access text.
  const std::string utf16("\x0B\x86\x9C\x67", 4);  // 蘋果
  EXPECT_EQ(Convert("CP950", "UCS-2LE", utf16).out, "\xC4\xAB\xAA\x47");
  // The output must be exactly the units 860B and 679C, low byte first, with no byte order mark
  // before them.
  EXPECT_EQ(Convert("UTF-16LE", "CP950", "\xC4\xAB\xAA\x47").out, utf16);
}

TEST(IconvShim, ACharacterBig5LacksIsAnErrorAtThatCharacter) {
  // Hangul is in no Big5 table; iconv must not put a stand-in in its place.
  const Converted converted = Convert("CP950", "UTF-8", "A1한B");
  EXPECT_EQ(converted.result, kFailed);
  EXPECT_EQ(converted.error, EILSEQ);
  EXPECT_EQ(converted.out, "A1") << "what came before is converted";
  // Four bytes stay unread: three for the Hangul character and one for B.
  EXPECT_EQ(converted.inLeft, std::string("한B").size()) << "the input stops at the character";
}

TEST(IconvShim, BrokenShortAndTooLongInputs) {
  struct Case {
    const char* what;
    const char* from;
    std::string in;
    std::size_t outSize;
    int error;
    std::string out;
    std::size_t inLeft;
  };
  // EILSEQ is for bytes that no further input could mend, EINVAL for a sequence that merely stops
  // too early. In the last row the first character takes 3 of the 4 output bytes; the second needs
  // 3 more, so its 2 input bytes stay unread.
  const std::vector<Case> cases = {
      {"a lead byte with no Big5 trail byte", "CP950", "A\xA4\x0A", 64, EILSEQ, "A", 2},
      {"a lead byte at the end of the input", "CP950", "AB\xA4", 64, EINVAL, "AB", 1},
      {"an incomplete UTF-8 sequence at the end", "UTF-8", "A\xE8\x98", 64, EINVAL, "A", 2},
      {"an output buffer too small", "CP950", "\xC4\xAB\xAA\x47", 4, E2BIG, "蘋", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Converted converted = Convert("UTF-8", c.from, c.in, c.outSize);
    EXPECT_EQ(converted.result, kFailed);
    EXPECT_EQ(converted.error, c.error);
    EXPECT_EQ(converted.out, c.out);
    EXPECT_EQ(converted.inLeft, c.inLeft);
  }
  errno = 0;
  EXPECT_EQ(iconv_open("UTF-8", "NO-SUCH-CODE"), reinterpret_cast<iconv_t>(-1));
  EXPECT_EQ(errno, EINVAL);
}

// A BIFF5 workbook as Excel 95 wrote it: a Book stream in a compound file,
// its text in the code page that its CODEPAGE record names.
void Put16(std::string& bytes, std::size_t at, std::uint16_t value) {
  // Low byte first. The bytes are overwritten in place, so the string must already reach past at +
  // 1.
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}
void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  Put16(bytes, at, static_cast<std::uint16_t>(value & 0xFFFF));
  Put16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}
// The length field counts the data without the 4 header bytes: Record(0x0042, Words({950})) gives
// 42 00 02 00 B6 03.
std::string Record(std::uint16_t type, const std::string& data) {
  std::string record(4, '\0');
  Put16(record, 0, type);
  Put16(record, 2, static_cast<std::uint16_t>(data.size()));
  return record + data;
}
std::string Words(std::initializer_list<std::uint16_t> words) {
  std::string data(words.size() * 2, '\0');
  std::size_t at = 0;
  for (std::uint16_t word : words) Put16(data, (at++) * 2, word);
  return data;
}
// The length is in bytes, not characters: two Big5 characters give 4.
std::string Label(std::uint16_t row, std::uint16_t col, const std::string& narrow) {
  return Record(0x0204, Words({row, col, 0, static_cast<std::uint16_t>(narrow.size())}) + narrow);
}

// rows must not be empty, and its first row sets the sheet's column count.
std::string Biff5Book(const std::string& sheetName, const std::vector<std::vector<std::string>>& rows) {
  const std::string bof = Words({0x0500, 0x0005, 0x0DBB, 0x07CC});
  std::string globals = Record(0x0809, bof) + Record(0x0042, Words({950}));
  const std::string sheetEntry = std::string(6, '\0') + static_cast<char>(sheetName.size()) + sheetName;
  // The sheet's offset in the stream is worked out before its entry is written: what is there so
  // far, the entry with its 4-byte header, and the empty end record of 4 bytes. For a 4-byte name
  // that is 18 + 4 + 11 + 4 = 37.
  const std::size_t sheetAt = globals.size() + 4 + sheetEntry.size() + 4;
  std::string entry = sheetEntry;
  // Replaces four of the six zero bytes, so the entry keeps its length and sheetAt stays right.
  Put32(entry, 0, static_cast<std::uint32_t>(sheetAt));
  globals += Record(0x0085, entry) + Record(0x000A, "");
  std::string sheet = Record(0x0809, Words({0x0500, 0x0010, 0x0DBB, 0x07CC})) +
                      Record(0x0200, Words({0, static_cast<std::uint16_t>(rows.size()), 0,
                                            static_cast<std::uint16_t>(rows[0].size()), 0}));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      sheet += Label(static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(c), rows[r][c]);
    }
  }
  sheet += Record(0x000A, "");
  std::string book = globals + sheet;
  // 4096 is also the cutoff that CompoundFile writes: a shorter stream would be looked for in a
  // mini stream, which that file does not have. Longer content would be cut off here.
  book.resize(4096, '\0');  // a stream this long lies in whole sectors
  return book;
}

// A compound file of 512-byte sectors: the allocation table, the directory,
// then the stream.
std::string CompoundFile(const std::string& streamName, const std::string& stream) {
  constexpr std::uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kNone = 0xFFFFFFFF;
  // The stream must be a multiple of 512 bytes, or its tail gets no table entry. The single table
  // sector holds 128 entries, two of them taken, which leaves room for 126 stream sectors.
  const std::uint32_t streamSectors = static_cast<std::uint32_t>(stream.size() / 512);
  std::string header(512, '\0');
  header.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  Put16(header, 24, 0x003E);
  Put16(header, 26, 0x0003);
  Put16(header, 28, 0xFFFE);
  // Sizes are stored as powers of two: 9 for sectors of 512 bytes, and 6 below for mini sectors of
  // 64.
  Put16(header, 30, 9);
  Put16(header, 32, 6);
  Put32(header, 44, 1);     // one allocation table sector: sector 0
  Put32(header, 48, 1);     // the directory: sector 1
  Put32(header, 56, 4096);  // the mini stream cutoff
  Put32(header, 60, kEnd);
  Put32(header, 68, kEnd);
  Put32(header, 76, 0);
  for (std::size_t i = 1; i < 109; ++i) Put32(header, 76 + 4 * i, kFree);

  // Filled with 0xFF so that entries not written below already read as free.
  std::string fat(512, '\xFF');
  Put32(fat, 0, 0xFFFFFFFD);
  Put32(fat, 4, kEnd);
  for (std::uint32_t i = 0; i < streamSectors; ++i) {
    // Each entry names the next sector of the chain. For 8 stream sectors, entry 2 holds 3, entry
    // 8 holds 9, and entry 9 ends the chain.
    Put32(fat, 4 * (2 + i), i + 1 < streamSectors ? 3 + i : kEnd);
  }

  std::string directory(512, '\0');
  // Fills one of the four 128-byte entries. Names must be ASCII: each byte becomes the low half of
  // a UTF-16 unit whose high half is already zero. The stored name length is in bytes and counts
  // the closing zero, so "Book" gives 10.
  auto entry = [&](std::size_t index, const std::string& name, char type, std::uint32_t child,
                   std::uint32_t start, std::uint32_t size) {
    const std::size_t at = index * 128;
    for (std::size_t i = 0; i < name.size(); ++i) directory[at + 2 * i] = name[i];
    Put16(directory, at + 64, static_cast<std::uint16_t>(2 * (name.size() + 1)));
    directory[at + 66] = type;
    directory[at + 67] = 1;
    Put32(directory, at + 68, kNone);
    Put32(directory, at + 72, kNone);
    Put32(directory, at + 76, child);
    Put32(directory, at + 116, start);
    Put32(directory, at + 120, size);
  };
  entry(0, "Root Entry", 5, 1, kEnd, 0);
  entry(1, streamName, 2, kNone, 2, static_cast<std::uint32_t>(stream.size()));
  // Unused entries need kNone as well, since a zero link would point to entry 0, the root.
  for (std::size_t index = 2; index < 4; ++index) {
    Put32(directory, index * 128 + 68, kNone);
    Put32(directory, index * 128 + 72, kNone);
    Put32(directory, index * 128 + 76, kNone);
  }
  // This order fixes the sector numbers used above: sector n starts at (n + 1) * 512, so the
  // stream in sector 2 starts at byte 1536.
  return header + fat + directory + stream;
}

TEST(IconvShim, FreeXlReadsABiff5WorkbookInCodePage950) {
  zqx::test::TempDir dir;
  const std::string path = dir.File("cp950.xls");
  // 商品 / 條碼, 名稱 / A001, 蘋果: 品 and 碼 end in the bytes '~' and 'X'.
  zqx::test::WriteFileBytes(
      path, CompoundFile("Book", Biff5Book("\xB0\xD3\xAB\x7E", {{"\xB1\xF8\xBD\x58", "\xA6\x57\xBA\xD9"},
                                                                 {"A001", "\xC4\xAB\xAA\x47"}})));
  const void* xls = nullptr;
  ASSERT_EQ(freexl_open(path.c_str(), &xls), FREEXL_OK);
  unsigned int info = 0;
  EXPECT_EQ(freexl_get_info(xls, FREEXL_BIFF_VERSION, &info), FREEXL_OK);
  EXPECT_EQ(info, static_cast<unsigned int>(FREEXL_BIFF_VER_5));
  EXPECT_EQ(freexl_get_info(xls, FREEXL_BIFF_CODEPAGE, &info), FREEXL_OK);
  EXPECT_EQ(info, static_cast<unsigned int>(FREEXL_BIFF_CP950));
  const char* name = nullptr;
  ASSERT_EQ(freexl_get_worksheet_name(xls, 0, &name), FREEXL_OK);
  EXPECT_STREQ(name, "商品");
  ASSERT_EQ(freexl_select_active_worksheet(xls, 0), FREEXL_OK);
  unsigned int rows = 0;
  unsigned short columns = 0;
  ASSERT_EQ(freexl_worksheet_dimensions(xls, &rows, &columns), FREEXL_OK);
  // These have to be assertions: the loops below index expected by the counts that FreeXL reports.
  ASSERT_EQ(rows, 2u);
  ASSERT_EQ(columns, 2u);
  const std::vector<std::vector<std::string>> expected = {{"條碼", "名稱"}, {"A001", "蘋果"}};
  for (unsigned int r = 0; r < rows; ++r) {
    for (unsigned short c = 0; c < columns; ++c) {
      FreeXL_CellValue cell{};
      ASSERT_EQ(freexl_get_cell_value(xls, r, c, &cell), FREEXL_OK);
      ASSERT_EQ(cell.type, FREEXL_CELL_TEXT);
      EXPECT_EQ(std::string(cell.value.text_value), expected[r][c]) << r << "," << c;
    }
  }
  freexl_close(xls);
}

}  // namespace
