// Locale-independent strtod on POSIX systems.
#include "base/numtext_os.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace Quorvel::detail {

double PlatformStrToDecimalC(const char *s, const char **end) {
    // Created once and never freed: it is read-only and needed until the process ends.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    char *e = nullptr;
    const double v = strtod_l(s, &e, cLocale);
    *end = e;
    return v;
}

} // namespace Quorvel::detail
