// Locale-independent strtod on Windows.
#include "base/numtext_os.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace Quorvel::detail {

double PlatformStrToDecimalC(const char *s, const char **end) {
    // Created once and never freed: it is read-only and needed until the process ends.
    static const _locale_t cLocale = _create_locale(LC_ALL, "C");
    char *e = nullptr;
    const double v = _strtod_l(s, &e, cLocale);
    *end = e;
    return v;
}

} // namespace Quorvel::detail
