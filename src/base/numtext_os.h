// The platform primitive under the numeric text readers (numtext.cpp): the runtime's decimal
// reader with the locale fixed, implemented once per platform (numtext_posix.cpp,
// numtext_win32.cpp).
#pragma once

namespace Quorvel::detail {

// The platform's strtod in the "C" locale, given a text that starts with a decimal number.
double PlatformStrToDecimalC(const char *s, const char **end);

} // namespace Quorvel::detail
