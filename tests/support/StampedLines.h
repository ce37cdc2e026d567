#pragma once
// Reading back the run log and the data file: lines of a timestamp, a
// separator and a text, each ended by CR LF.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace zqx::test {

// The texts of the lines of `text`, each "yyyy/mm/dd hh:MM:ss" (any
// single-character separators) + `separator` + text + CR LF; a line of
// another form, or text after the last CR LF, fails the calling test.
inline std::vector<std::string> StampedLines(const std::string& text, const std::string& separator) {
  const std::string pattern = "dddd-dd-dd dd-dd-dd";
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    const std::string line = text.substr(at, end - at);
    bool stamped = line.size() >= pattern.size() + separator.size() &&
                   line.compare(pattern.size(), separator.size(), separator) == 0;
    for (std::size_t i = 0; stamped && i < pattern.size(); ++i) {
      const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
      stamped = pattern[i] == 'd' ? digit : !digit && (pattern[i] != ' ' || line[i] == ' ');
    }
    EXPECT_TRUE(stamped) << line;
    lines.push_back(line.substr(std::min(line.size(), pattern.size() + separator.size())));
  }
  EXPECT_EQ(at, text.size()) << "every line ends with CR LF";
  return lines;
}

}  // namespace zqx::test
