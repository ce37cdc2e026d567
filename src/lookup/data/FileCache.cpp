/*
 * Takes the stamp that tells whether a kept read of a data file still holds, refusing a path that
 * gives no readable regular file, and turns paths into UTF-8 for the messages.
 */
#include "lookup/data/FileCache.h"

#include <optional>

#include "platform/CodePage.h"
#include "platform/Error.h"

namespace zqx::data {

namespace {

bool IsUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length of the sequence: 0xC3 starts two bytes, 0xE2 three. A
    // continuation byte such as 0x80 in this place gives 0 and ends the check.
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                               : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || (length == 2 && lead < 0xC2) || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

FileStamp StampOf(const std::string& path) {
  std::optional<FileStamp> stamp;
  try {
    stamp = durable::StampOfTarget(path);
  } catch (const Error& error) {
    throw Error(MessageId::FileUnreadable, {PathForMessage(path), BothTextsOf(error)});
  }
  // An empty stamp has to be ruled out before its fields are read below.
  if (!stamp) throw Error(MessageId::FileNotFound, {PathForMessage(path)});
  if (!stamp->regular) throw Error(MessageId::NotAFile, {PathForMessage(path)});
  if (durable::HeldByAnotherProgram(path)) throw Error(MessageId::FileInUse, {PathForMessage(path)});
  return *stamp;
}

std::string PathForMessage(const std::string& path) {
  return IsUtf8(path) ? path : codepage::NarrowToUtf8(path);
}

}  // namespace zqx::data
