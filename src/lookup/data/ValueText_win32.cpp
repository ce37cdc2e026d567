#include <windows.h>

#include "lookup/data/ValueText.h"

namespace zqx::data {

char RegionalDecimalPoint() {
  char buffer[8] = {};
  int length = GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buffer, sizeof buffer);
  // length counts the terminating NUL.
  return length == 2 ? buffer[0] : '.';
}

}  // namespace zqx::data
