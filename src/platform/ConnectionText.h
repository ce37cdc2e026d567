#pragma once
// A connection string read once into its key=value parts, for every use that
// needs its structure: choosing the data source, storing it protected when
// it holds a password, and keeping passwords out of messages. One reading for
// all of them, so that they cannot disagree about what is a password.
//
// "key=value;key=value": keys are trimmed and compared without regard to
// letter case; a value is trimmed unless it is quoted with "...", '...' (the
// quote doubled inside stands for itself) or {...} ("}}" stands for "}"), and
// a quoted value may hold ';'. The value of "Extended Properties" is itself
// such a string (an ODBC string inside an OLE DB one) and is read as well.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zqx {

struct ConnectionPart {
  std::string key;    // trimmed
  // Where the part's key begins in the text read.
  std::size_t keyBegin = 0;
  std::string value;  // unquoted
  // Where the value stands in the text read, quotes or braces included.
  std::size_t valueBegin = 0;
  std::size_t valueEnd = 0;
  // The parts of an "Extended Properties" value; their spans count from the
  // start of that value's unquoted text.
  std::vector<ConnectionPart> inner;
  // True when the unquoted value is the raw text between the quotes (no
  // doubled quote inside), so that inner spans map onto the text read.
  bool innerMapsOntoText = false;
};

struct ConnectionText {
  std::vector<ConnectionPart> parts;
  // Empty when the text is well formed; otherwise why not (the first fault).
  // The parts are then read as well as can be: a part without '=' is left
  // out, an unclosed quote runs to the end, and text after a closing quote
  // up to the next ';' is skipped. Never repeats a value.
  std::string problem;
};

ConnectionText ReadConnectionText(std::string_view text);

// True when a key (trimmed) names a password: "Password" or "PWD", or a key
// ending in " Password" (such as "Jet OLEDB:Database Password"), in any
// letter case.
bool IsPasswordKey(std::string_view key);

// True when a part, or an inner part of it, is a password with a non-empty value.
bool HoldsPassword(const ConnectionText& text);

// The text with every non-empty password value (quotes or braces included)
// replaced by "***", inner ones too; every other byte is kept.
std::string RedactPasswords(std::string_view text, const ConnectionText& read);

}  // namespace zqx
