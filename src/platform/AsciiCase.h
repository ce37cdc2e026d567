#pragma once
// Letter case of the ASCII letters only, whatever the user's locale: every
// byte outside A-Z and a-z stays as it is, so UTF-8 text keeps its
// characters. A double-byte character's trail byte may look like a letter:
// callers that meet double-byte text step over trail bytes themselves.

#include <string>
#include <string_view>

namespace zqx {

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text with its ASCII letters in lower case.
std::string AsciiLowered(std::string_view text);

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);
bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix);

}  // namespace zqx
