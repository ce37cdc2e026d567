#pragma once
// The text form of values that a data source hands back as numbers.

#include <string>

namespace zqx::data {

// A floating-point number as a person writes it: up to 15 significant
// digits, no trailing zeros ("3.5", "2", "0.3", "1e+20"), with the given
// decimal separator.
std::string FormatReal(double value, char decimalPoint);

// A decimal number's text from a driver ("12.50") with the given decimal
// separator in place of '.'.
std::string WithDecimalPoint(std::string text, char decimalPoint);

// The user's regional decimal separator (a single character; '.' when the
// region's is longer).
char RegionalDecimalPoint();

}  // namespace zqx::data
