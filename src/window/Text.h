#pragma once
// The core holds option texts in the narrow code page and messages in UTF-8;
// Qt holds UTF-16. These convert at the window's edge.

#include <string>

#include <QString>

#include "platform/CodePage.h"

namespace zqx::window {

inline QString FromNarrow(const std::string& narrow) {
  return QString::fromStdString(codepage::NarrowToUtf8(narrow));
}

inline std::string ToNarrow(const QString& text) {
  return codepage::Utf8ToNarrow(text.toStdString());
}

inline QString FromUtf8(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace zqx::window
