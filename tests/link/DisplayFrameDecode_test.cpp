// The display frame: building it byte for byte, taking it apart again, and
// cutting a byte stream into frames.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/DisplayFrameDecode.h"
#include "link/DisplayFrame.h"
#include "platform/CodePage.h"
#include "platform/Error.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

using test::FromHex;
using test::ToHex;

std::string Zeros(std::size_t n) { return std::string(n, '\0'); }

// DisplayMessage carries its text in the narrow code page, so a literal with characters beyond
// ASCII has to pass through here before it goes into a message.
std::string Narrow(const std::string& utf8) { return codepage::Utf8ToNarrow(utf8); }

// The defaults are baked into the expected bytes below: 02 00 01 00 after the code, and checksum
// 14 for an empty text. Changing one of them invalidates those constants.
DisplayMessage Message(std::string narrowText, unsigned autoClose = 2, unsigned statusA = 0,
                       unsigned statusB = 1) {
  return {std::string(kMessageCode), ByteField(autoClose), ByteField(statusA), ByteField(statusB),
          ByteField(0), std::move(narrowText)};
}

std::string Frame(std::string narrowText, unsigned autoClose = 2) {
  return DisplayFrameBytes(Message(std::move(narrowText), autoClose));
}

// Sent bytes for an unescaped frame whose checksum is recomputed: the way to
// make a frame that is damaged in one field only.
std::string Enclose(std::string raw) {
  // The last byte of raw is only a placeholder for the checksum and gets overwritten, so raw must
  // not be empty. The checksum covers the unescaped bytes before it, hence it is computed before
  // the stuffing.
  raw.back() = static_cast<char>(FrameChecksum(std::string_view(raw).substr(0, raw.size() - 1)));
  std::string sent = "\x7E";
  for (char c : raw) {
    std::size_t i = 0;
    while (i < kFrameStuffed.size() && kFrameStuffed[i] != static_cast<unsigned char>(c)) ++i;
    if (i < kFrameStuffed.size()) {
      sent += '\x5C';
      sent += static_cast<char>(i);
    } else {
      sent += c;
    }
  }
  // The delimiters are added outside the loop, since a 7E that went through the stuffing would
  // come out as 5C 00.
  return sent + "\x7E";
}

TEST(DisplayFrame, WorkedExamplesByteForByte) {
  // The narrow form of 錯誤 holds 0x7E; only its UTF-16 form reaches the frame.
  ASSERT_NE(Narrow("錯誤").find('~'), std::string::npos);
  struct Case {
    DisplayMessage message;
    std::string sent;
  } cases[] = {
      {Message("abc"), FromHex("7E 80 90 02 00 00 B0 B6 03 02 00 01 00 5C 02 61 00 62 00 63 00") +
                           Zeros(163) + FromHex("72 7E")},
      {Message(Narrow("錯誤"), 2, 4, 3),
       FromHex("7E 80 90 02 00 00 B0 B6 03 02 04 03 00 04 2F 93 A4 8A") + Zeros(165) + FromHex("84 7E")},
  };
  // The checksum is the XOR of the unescaped bytes from header to text area. For "abc", header,
  // code and fields give 14, the length byte 06 makes it 12, and 61 62 63 make it 72; the zero
  // fill changes nothing.
  for (const auto& c : cases) {
    std::string sent = DisplayFrameBytes(c.message);
    EXPECT_EQ(ToHex(sent), ToHex(c.sent));
  }
  // 186 is 183 unescaped bytes, two delimiters and one extra byte for the stuffed length 06. The
  // second text has length 04, which needs no escape, so its frame is one byte shorter.
  EXPECT_EQ(DisplayFrameBytes(cases[0].message).size(), 186u);
  EXPECT_EQ(DisplayFrameBytes(cases[1].message).size(), 185u);
}

TEST(DisplayFrame, EmptyTextFillsTheWholeTextArea) {
  EXPECT_EQ(ToHex(Frame("")),
            ToHex(FromHex("7E 80 90 02 00 00 B0 B6 03 02 00 01 00 00") + Zeros(169) + FromHex("14 7E")));
}

TEST(DisplayFrame, FieldsAndLengthByteAreStuffed) {
  // Offsets in the sent frame: 0x7E, header 1..6, code 7..8, AutoClose 9,
  // statuses and reserved 10..12, length byte 13 (while nothing before is stuffed).
  EXPECT_EQ(ToHex(Frame("abc", 6).substr(9, 2)), "5C 02");
  // Auto-close off, B0 of the header and B6 of the code pass as they are.
  EXPECT_EQ(ToHex(Frame("abc", 0x80).substr(6, 4)), "B0 B6 03 80");

  // The length byte counts bytes, two per code unit: 46 units give 92, which is 5C, and 63 units
  // give 126, which is 7E. 84 units give A8, not a reserved value, so the next byte sent is
  // already the first text byte 61.
  struct Case {
    std::size_t units;
    const char* lengthSent;
  } cases[] = {{3, "5C 02"}, {46, "5C 01"}, {63, "5C 00"}, {84, "A8 61"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ToHex(Frame(std::string(c.units, 'a')).substr(13, 2)), c.lengthSent) << c.units;
  }
}

TEST(DisplayFrame, TextCodeUnitsLowByteFirstAndStuffed) {
  struct Case {
    const char* utf8;
    const char* sent;  // the bytes after the length byte, up to the zero fill
  } cases[] = {
      {"A", "41 00"},
      {"Ω", "A9 03"},
      {"℃", "03 21"},
      {"錯", "2F 93"},
      {"~", "5C 00 00"},
      {"\\", "5C 01 00"},
      {"少", "5C 04 5C 01"},  // U+5C11: both bytes are reserved values
      {"α", "B1 03"},         // its narrow form holds 0x5C; the frame does not
      {"a\rb", "61 00 0D 00 62 00"},
  };
  for (const auto& c : cases) {
    std::string sent = Frame(Narrow(c.utf8));
    std::string expected = FromHex(c.sent);
    // The length byte at 13 is sent as 5C 02 when the text has 6 bytes.
    std::size_t textAt = sent[13] == '\x5C' ? 15 : 14;
    EXPECT_EQ(ToHex(sent.substr(textAt, expected.size())), c.sent) << c.utf8;
    // A zero right behind the expected bytes shows that the text ended there and the fill began.
    EXPECT_EQ(sent[textAt + expected.size()], '\0') << c.utf8;
  }
}

TEST(DisplayFrame, ChecksumIsStuffedLikeAnyByte) {
  // With an empty text the checksum is 14 ^ 02 ^ AutoClose.
  struct Case {
    unsigned autoClose;
    const char* tail;
  } cases[] = {{0x68, "5C 00 7E"}, {0x4A, "5C 01 7E"}, {0x10, "5C 02 7E"},
               {0x03, "5C 03 7E"}, {0x07, "5C 04 7E"}, {0x05, "5C 05 7E"}};
  // Each AutoClose is chosen to turn the checksum into a reserved value, for example 14 ^ 02 ^ 68
  // = 7E, which is sent as 5C 00. None of them is itself reserved, so only the checksum gets
  // escaped.
  for (const auto& c : cases) {
    std::string sent = Frame("", c.autoClose);
    EXPECT_EQ(ToHex(sent.substr(sent.size() - 3)), c.tail) << c.autoClose;
  }
}

TEST(DisplayFrame, LongTextsAreSentWhole) {
  // The text area has 169 bytes, so 84 units (168 bytes) leave one zero and 85 units (170 bytes)
  // make the frame grow. The length byte keeps only the low eight bits: 150 units are 300 bytes,
  // 12C, sent as 2C.
  struct Case {
    std::size_t units;
    unsigned char lengthByte;
    std::size_t rawSize;
  } cases[] = {{84, 0xA8, 183}, {85, 0xAA, 184}, {100, 0xC8, 214}, {150, 0x2C, 314}, {300, 0x58, 614}};
  for (const auto& c : cases) {
    // Unstuffing also removes the delimiters, so offsets here are one lower than in the sent
    // frame: the length byte is at 12 and the text starts at 13.
    std::string raw = UnstuffFrame(Frame(std::string(c.units, 'a')));
    ASSERT_EQ(raw.size(), c.rawSize) << c.units;
    EXPECT_EQ(static_cast<unsigned char>(raw[12]), c.lengthByte) << c.units;
    std::string text;
    for (std::size_t i = 0; i < c.units; ++i) text += std::string("a\0", 2);
    EXPECT_EQ(raw.substr(13, 2 * c.units), text) << c.units;
    // Zero fill only while the text is shorter than the area.
    EXPECT_EQ(raw.substr(13 + 2 * c.units, raw.size() - 14 - 2 * c.units), Zeros(c.units < 85 ? 1 : 0));
    EXPECT_EQ(static_cast<unsigned char>(raw.back()),
              FrameChecksum(std::string_view(raw).substr(0, raw.size() - 1)));
  }
}

TEST(DisplayFrame, StreamPositionsAndHelpers) {
  auto stream = BuildDisplayFrame(kMessageCode, ByteField(2), ByteField(0), ByteField(1), ByteField(0), "abc");
  ASSERT_EQ(stream->Size(), 186u);
  // The stream comes back positioned at its end, and StreamToBytes reads from the current
  // position, so a caller must rewind first or gets nothing.
  EXPECT_EQ(stream->Position(), 186u);
  EXPECT_EQ(StreamToBytes(*stream), "");
  stream->SetPosition(0);
  EXPECT_EQ(StreamToBytes(*stream), Frame("abc"));
  EXPECT_EQ(stream->Position(), 186u);
  stream->SetPosition(184);
  EXPECT_EQ(ToHex(StreamToBytes(*stream)), "72 7E");
  // A position past the end is clamped to the size, so the write below appends at 186 and ends at
  // 188.
  stream->SetPosition(1000);
  EXPECT_EQ(stream->Position(), 186u);
  EXPECT_EQ(StreamToBytes(*stream), "");
  stream->Write("xy");
  EXPECT_EQ(stream->Position(), 188u);

  EXPECT_EQ(FrameChecksum(""), 0);
  EXPECT_EQ(FrameChecksum("\x01\x02\x03"), 0);
  EXPECT_EQ(FrameChecksum("\x80\xB6"), 0x36);
  // Values over a byte keep their low eight bits, and zero gives a string of one NUL, not an empty
  // one.
  EXPECT_EQ(ByteField(0x1FF), "\xFF");
  EXPECT_EQ(ByteField(0), std::string(1, '\0'));
}

TEST(DisplayFrameDecode, RoundTripsEveryKindOfMessage) {
  // The texts of 84 and 85 units sit on either side of the point where the frame starts to grow;
  // the 150 tildes each need an escape.
  std::vector<DisplayMessage> messages = {
      Message(""),
      Message("abc"),
      Message(Narrow("錯誤"), 2, 4, 3),
      Message(Narrow("正確"), 0x80),
      Message(Narrow("品名:少~\\\r數量:3"), 6),
      Message(std::string(84, 'x'), 10),
      Message(std::string(85, 'x')),
      Message(std::string(150, '~')),
      Message(std::string(300, 'y')),
  };
  for (const auto& m : messages) {
    DecodedFrame d = DecodeDisplayFrame(DisplayFrameBytes(m));
    EXPECT_EQ(d.Code, m.Code);
    EXPECT_EQ(d.AutoClose, static_cast<unsigned char>(m.AutoClose[0]));
    EXPECT_EQ(d.StatusA, static_cast<unsigned char>(m.StatusA[0]));
    EXPECT_EQ(d.StatusB, static_cast<unsigned char>(m.StatusB[0]));
    EXPECT_EQ(d.Reserved, 0);
    EXPECT_EQ(d.Text, codepage::NarrowToUtf16(m.Text));
    EXPECT_EQ(d.TextUtf8, codepage::NarrowToUtf8(m.Text));
    // Above 127 units the length byte no longer holds the real length: 300 units are 600 bytes,
    // 258, leaving 58. The decoder still has to return the whole text.
    EXPECT_EQ(d.LengthByte, (d.Text.size() * 2) & 0xFF);
  }
}

TEST(DisplayFrameDecode, NamesWhatIsWrong) {
  const std::string good = Frame("abc");  // length byte sent as 5C 02 at 13..14
  const std::string raw = UnstuffFrame(good);
  // Damages the sent bytes and leaves the checksum as it was. The header case therefore also
  // relies on the header being checked before the checksum.
  auto with = [](std::string s, std::size_t at, const char* hex) { return s.replace(at, 1, FromHex(hex)); };
  // Damages one unescaped byte and lets Enclose renew the checksum; otherwise the decoder would
  // report a checksum mismatch instead of the fault under test.
  auto rawWith = [&](std::size_t at, unsigned char b) {
    std::string r = raw;
    r[at] = static_cast<char>(b);
    return Enclose(r);
  };
  std::string longRaw = UnstuffFrame(Frame(std::string(100, 'a')));
  // 100 units are 200 bytes, C8. In a frame longer than 183 bytes the text size follows from the
  // frame size, and the length byte is only compared with its low byte.
  longRaw[12] = '\xC9';
  std::string oddRaw = UnstuffFrame(Frame(std::string(85, 'a')));
  // One extra byte makes the text 171 bytes, and the length byte is set to match (AB), so that the
  // odd size is the only fault left.
  oddRaw.insert(13, 1, 'a');
  oddRaw[12] = '\xAB';

  // The bad escape uses 06 because the valid indexes end at 5. The "too short" case cuts ten fill
  // zeros, which leaves the checksum valid. Offsets in messages about 7E and escapes count sent
  // bytes, while offset 17 in "length too small" counts unescaped ones: 13 plus 4.
  struct Case {
    const char* name;
    std::string frame;
    const char* error;
  } cases[] = {
      {"empty", "", "empty frame"},
      {"no opening", good.substr(1), "frame does not start with 7E (starts with 80)"},
      {"no closing", good.substr(0, good.size() - 1), "frame does not end with 7E"},
      {"lone delimiter", "\x7E", "frame does not end with 7E"},
      {"bare 7E", with(good, 30, "7E"), "bare 7E inside the frame at offset 30"},
      {"bad escape", with(good, 14, "06"), "bad escape 5C 06 at offset 13"},
      {"escape at end", with(good, good.size() - 2, "5C"), "escape 5C without a second byte at offset 184"},
      {"header", with(good, 2, "91"), "header mismatch: expected 80 90 02 00 00 B0, got 80 91 02 00 00 B0"},
      {"checksum", with(good, good.size() - 2, "71"), "checksum mismatch: frame says 71, bytes give 72"},
      {"too short", good.substr(0, 100) + good.substr(110), "frame too short: 173 bytes unescaped, at least 183 expected"},
      {"length too small", rawWith(12, 0x04), "text area holds 63 at offset 17 after a text of 4 bytes"},
      {"length odd", rawWith(12, 0x05), "text of 5 bytes: not whole UTF-16 code units"},
      {"length over the area", rawWith(12, 0xC8), "length byte C8 does not fit the 169-byte text area"},
      {"long length", Enclose(longRaw), "length byte mismatch: frame says C9, a text of 200 bytes gives C8"},
      {"long odd", Enclose(oddRaw), "text of 171 bytes: not whole UTF-16 code units"},
  };
  for (const auto& c : cases) {
    try {
      DecodeDisplayFrame(c.frame);
      // Without this line a frame that decodes without an error would pass the test unnoticed.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), c.error) << c.name;
    }
  }
}

TEST(FrameSplitter, CutsAStreamIntoFrames) {
  const std::string a = Frame("abc");
  const std::string b = DisplayFrameBytes(Message(Narrow("錯誤"), 2, 4, 3));

  FrameSplitter whole;
  EXPECT_EQ(whole.Feed("noise" + a + b), (std::vector<std::string>{a, b}));
  EXPECT_EQ(whole.Dropped(), 5u);
  // Nothing stays pending, so a closing 7E is not also kept as the opening of a next frame.
  EXPECT_EQ(whole.Pending(), 0u);

  FrameSplitter byByte;
  std::vector<std::string> got;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto frames = byByte.Feed(a.substr(i, 1));
    // The frame must come out with its closing 7E, neither earlier nor only when more bytes
    // follow.
    EXPECT_EQ(frames.empty(), i + 1 < a.size()) << i;
    got.insert(got.end(), frames.begin(), frames.end());
  }
  EXPECT_EQ(got, std::vector<std::string>{a});

  // Joining in the middle of a frame: its tail is dropped and the next frame
  // comes out whole.
  FrameSplitter late;
  EXPECT_TRUE(late.Feed(a.substr(100)).empty());
  // The closing 7E of the cut frame looks like an opening one and stays pending. The 7E that
  // starts b then replaces it, so it too counts as dropped: 85 bytes and this one make the 86
  // expected below.
  EXPECT_EQ(late.Pending(), 1u);
  auto frames = late.Feed(b);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(DecodeDisplayFrame(frames[0]).TextUtf8, "錯誤");
  EXPECT_EQ(late.Dropped(), a.size() - 100);
}

}  // namespace
}  // namespace zqx
