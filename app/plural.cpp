/*
 * Formats a count with the noun form Russian takes for that number.
 */
#include "app/plural.h"

#include "host/codepage.h"

namespace ps::app {

std::string CountText(long long n, const char* one, const char* few, const char* many) {
  const long long abs = n < 0 ? -n : n;
  const long long tens = abs % 100, units = abs % 10;
  // The last two digits decide: 21 takes one, 11 and 13 take many, 24 takes few.
  const char* word = (units == 1 && tens != 11)                               ? one
                     : (units >= 2 && units <= 4 && (tens < 12 || tens > 14)) ? few
                                                                              : many;
  return std::to_string(n) + " " + host::A(word);
}

}  // namespace ps::app
