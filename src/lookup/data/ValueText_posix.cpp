#include <langinfo.h>
#include <locale.h>

#include <cstring>

#include "lookup/data/ValueText.h"

namespace zqx::data {

char RegionalDecimalPoint() {
  // A locale made for this call alone: the process locale is left as it is.
  locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return '.';
  const char* radix = nl_langinfo_l(RADIXCHAR, loc);
  char point = radix && std::strlen(radix) == 1 ? radix[0] : '.';
  freelocale(loc);
  return point;
}

}  // namespace zqx::data
