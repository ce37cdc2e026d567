#include "lookup/data/ValueText.h"

#include <charconv>

namespace zqx::data {

std::string FormatReal(double value, char decimalPoint) {
  char buffer[64];
  // to_chars does not depend on the process locale, unlike printf.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  return WithDecimalPoint(std::string(buffer, result.ptr), decimalPoint);
}

std::string WithDecimalPoint(std::string text, char decimalPoint) {
  if (decimalPoint != '.') {
    for (char& c : text) {
      if (c == '.') c = decimalPoint;
    }
  }
  return text;
}

}  // namespace zqx::data
