/*
 * Converts between port numbers, the text people type for them and device paths, and tells which
 * texts name a device. Outside Windows one family table drives both path directions, so each
 * undoes the other; on Windows the way back from a path gives 0. Failure shows in the result: 0
 * for no port number, an empty path for a number outside the families.
 */
#include "link/PortNames.h"

#include "options/NetAddress.h"

#include <charconv>
#include <string_view>

#include "platform/CodePage.h"

namespace zqx {
namespace {

#ifndef _WIN32
// A family of device nodes: COM<first + k> is <prefix><k> for k below count.
struct DeviceFamily {
  std::string_view prefix;
  // The ranges must not overlap, as lookups take the first family that matches: 1 to 99, 100 to
  // 199 and 200 to 299.
  int first;
  int count;
};

constexpr DeviceFamily kFamilies[] = {
    {"/dev/ttyS", 1, 99},
    {"/dev/ttyUSB", 100, 100},
    {"/dev/ttyACM", 200, 100},
};
#endif

// The half-width form of a full-width letter, digit or space (an input
// method's "ＣＯＭ３"); any other character as it is.
char16_t HalfWidth(char16_t c) {
  // The full-width block mirrors ASCII at a fixed distance: U+FF13 minus 0xFEE0 is 0x33, the digit
  // 3.
  if (c >= u'\uFF01' && c <= u'\uFF5E') return static_cast<char16_t>(c - 0xFEE0);
  if (c == u'\u3000') return u' ';
  return c;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

}  // namespace

int PortNumberOfText(const std::string& text) {
  std::u16string chars = codepage::NarrowToUtf16(text);
  // Width goes first, since Upper knows only ASCII letters.
  for (char16_t& c : chars) c = Upper(HalfWidth(c));
  std::u16string_view rest(chars);
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && IsBlank(rest.back())) rest.remove_suffix(1);
  if (rest.substr(0, 3) == u"COM") {
    rest.remove_prefix(3);
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  }
  // Leading zeros name the same port ("COM03" is COM3).
  while (rest.size() > 1 && rest.front() == u'0') rest.remove_prefix(1);
  // Three digits at most also keeps the sum below from overflowing.
  if (rest.empty() || rest.size() > 3) return 0;
  int number = 0;
  for (char16_t c : rest) {
    if (c < u'0' || c > u'9') return 0;
    number = number * 10 + (c - u'0');
  }
  return number <= kLastPortNumber ? number : 0;
}

std::string PortNameOfNumber(int number) { return "COM" + std::to_string(number); }

std::string DefaultDevicePathForPort(int number) {
#ifdef _WIN32
  return "\\\\.\\COM" + std::to_string(number);
#else
  for (const DeviceFamily& family : kFamilies) {
    if (number >= family.first && number < family.first + family.count) {
      // For example, 105 falls in the second family and gives /dev/ttyUSB5.
      return std::string(family.prefix) + std::to_string(number - family.first);
    }
  }
  return {};
#endif
}

int PortForDefaultDevicePath(const std::string& devicePath) {
#ifdef _WIN32
  (void)devicePath;
  return 0;
#else
  const std::string_view path(devicePath);
  for (const DeviceFamily& family : kFamilies) {
    if (path.size() <= family.prefix.size() || path.substr(0, family.prefix.size()) != family.prefix) {
      continue;
    }
    const std::string_view digits = path.substr(family.prefix.size());
    // Plain decimal without a sign or leading zeros, so each node has one number.
    if (digits.size() > 1 && digits[0] == '0') return 0;
    int index = -1;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    // from_chars accepts a minus sign and stops at the first other character, so the sign and the
    // end are both checked: "-1" and "5x" give 0.
    if (error != std::errc() || end != digits.data() + digits.size() || index < 0 ||
        index >= family.count) {
      return 0;
    }
    return family.first + index;
  }
  return 0;
#endif
}

bool IsDevicePath(const std::string& text) {
  if (IsNetworkAddress(text)) return true;
#ifdef _WIN32
  return false;
#else
  const std::size_t first = text.find_first_not_of(" \t");
  return first != std::string::npos && text[first] == '/';
#endif
}

// Windows names its serial ports itself, so there a mapping counts only when it is a network
// address.
bool MappingApplies(const std::string& device) {
#ifdef _WIN32
  return IsNetworkAddress(device);
#else
  (void)device;
  return true;
#endif
}

}  // namespace zqx
