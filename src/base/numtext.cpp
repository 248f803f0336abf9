// Numeric text readers with the same results on every platform.
#include "base/numtext.h"
#include "base/numtext_os.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Quorvel::detail {

namespace {

// strtol leaves its end pointer unset for a base it does not take, so the caller's count of
// consumed bytes would be garbage: such a base reads nothing.
bool IsValidBase(int base) {
    return base == 0 || (base >= 2 && base <= 36);
}

} // namespace

int StrToInt32(const char *s, const char **end, int base) {
    if (!IsValidBase(base)) {
        *end = s;
        return 0;
    }
    char *e = nullptr;
    errno = 0;
    long long v = std::strtoll(s, &e, base);
    *end = e;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

unsigned StrToUint32(const char *s, const char **end, int base) {
    if (!IsValidBase(base)) {
        *end = s;
        return 0;
    }
    char *e = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(s, &e, base);
    *end = e;
    if (e == s) return 0;
    if (errno == ERANGE) return UINT_MAX;
    // strtoul negates a '-' number in the result type; redo it in 32 bits after the range check.
    const char *p = s;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (*p == '-') {
        unsigned long long mag = 0ULL - v;
        if (mag > UINT_MAX) return UINT_MAX;
        return 0u - static_cast<unsigned>(mag);
    }
    return v > UINT_MAX ? UINT_MAX : static_cast<unsigned>(v);
}

namespace {

bool IsCSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Length of the word w (lower case) at the start of s, compared case-insensitively, or 0.
size_t MatchWord(const char *s, const char *w) {
    size_t i = 0;
    for (; w[i]; ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != w[i]) return 0;
    }
    return i;
}

// Value of c as a digit in base, or -1 when it is none (letters of either case stand for 10 up).
int DigitValue(char c, int base) {
    int d = -1;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'a' && c <= 'z')
        d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z')
        d = c - 'A' + 10;
    return d < base ? d : -1;
}

bool IsNanChar(char c) {
    return DigitValue(c, 36) >= 0 || c == '_';
}

// The bits of a double; memcpy keeps the payload of a NaN, which arithmetic need not.
double FromBits(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

constexpr uint64_t kQuietNan = 0x7FF8000000000000ull;
// The fraction bits below the quiet bit, which "nan(n)" fills with n.
constexpr uint64_t kNanPayloadMask = (1ull << 51) - 1;

// The quiet NaN that "nan(seq)" stands for, seq being the bytes in [seq, close). When the whole
// sequence is one unsigned number in the base its prefix picks (0x: 16, 0: 8, else 10), its
// low 51 bits go below the quiet bit, and a number too large for 64 bits counts as all ones.
// Any other sequence gives the plain quiet NaN.
uint64_t NanBits(const char *seq, const char *close) {
    int base = 10;
    const char *p = seq;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2], 16) >= 0) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    uint64_t n = 0;
    bool overflow = false;
    for (; p < close; ++p) {
        const int d = DigitValue(*p, base);
        if (d < 0) return kQuietNan;
        if (n > (UINT64_MAX - static_cast<unsigned>(d)) / static_cast<unsigned>(base))
            overflow = true;
        n = n * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    }
    if (overflow) n = UINT64_MAX;
    return kQuietNan | (n & kNanPayloadMask);
}

// The hexadecimal number whose digits begin at p (after the "0x"): hex digits with at most one
// point among them, at least one digit, then an optional binary exponent "p", a sign and decimal
// digits (taken only when a digit follows). Rounded to the nearest double, ties to the even one,
// through the subnormal range down to zero and up to infinity. False when no digit stands at p.
bool ReadHexMagnitude(const char *p, const char **end, double &magnitude) {
    // Up to 64 bits of the digits are kept in `bits`, whose lowest bit is worth 2^exp; a non-zero
    // digit beyond them only sets `sticky`, which is enough to round.
    uint64_t bits = 0;
    long long exp = 0;
    bool sticky = false, point = false, digits = false;
    for (;; ++p) {
        if (*p == '.' && !point) {
            point = true;
            continue;
        }
        const int d = DigitValue(*p, 16);
        if (d < 0) break;
        digits = true;
        if (bits >> 60 == 0) {
            bits = bits << 4 | static_cast<unsigned>(d);
            if (point) exp -= 4;
        } else {
            sticky = sticky || d != 0;
            if (!point) exp += 4;
        }
    }
    if (!digits) return false;
    if (*p == 'p' || *p == 'P') {
        const char *q = p + 1;
        bool negative = false;
        if (*q == '+' || *q == '-') negative = *q++ == '-';
        if (*q >= '0' && *q <= '9') {
            // Far beyond every finite double, and far from overflowing once the digits' own
            // offset (four per digit of the text) is added.
            const long long kExponentCap = 100000000000000000LL;
            long long e = 0;
            for (; *q >= '0' && *q <= '9'; ++q)
                if (e < kExponentCap) e = e * 10 + (*q - '0');
            exp += negative ? -e : e;
            p = q;
        }
    }
    *end = p;
    if (bits == 0) {
        magnitude = 0.0;
        return true;
    }
    int lead = 63;
    while (!(bits >> lead & 1))
        --lead;
    const long long top = exp + lead; // the power of two of the leading bit
    if (top > 1023) {
        magnitude = HUGE_VAL;
        return true;
    }
    // The power of two of the lowest bit a double keeps: 52 below the leading bit, but never
    // below that of the smallest subnormal.
    const long long low = top >= -1022 ? top - 52 : -1074;
    const long long drop = low - exp;
    if (drop <= 0) {
        // At most 53 bits: the conversion and the scaling are exact.
        magnitude = std::ldexp(static_cast<double>(bits), static_cast<int>(exp));
        return true;
    }
    uint64_t kept = 0;
    bool half = false, rest = sticky;
    if (drop < 64) {
        kept = bits >> drop;
        half = (bits >> (drop - 1) & 1) != 0;
        rest = rest || (bits & ((1ull << (drop - 1)) - 1)) != 0;
    } else if (drop == 64) {
        half = (bits >> 63) != 0;
        rest = rest || (bits & ((1ull << 63) - 1)) != 0;
    } else {
        rest = true;
    }
    if (half && (rest || (kept & 1))) ++kept;
    // kept is at most 2^53; a carry into the exponent is exact, one past the largest double is
    // infinity.
    magnitude = std::ldexp(static_cast<double>(kept), static_cast<int>(low));
    return true;
}

} // namespace

double StrToDoubleC(const char *s, const char **end) {
    const char *p = s;
    while (IsCSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    double magnitude = 0.0;
    if (size_t n = MatchWord(p, "infinity") ? 8 : MatchWord(p, "inf")) {
        *end = p + n;
        magnitude = HUGE_VAL;
    } else if (MatchWord(p, "nan")) {
        // "nan(" takes its sequence of letters, digits and '_' only when a ')' closes it.
        const char *seq = p + 4, *close = seq;
        bool closed = false;
        if (p[3] == '(') {
            while (IsNanChar(*close))
                ++close;
            closed = *close == ')';
        }
        *end = closed ? close + 1 : p + 3;
        magnitude = FromBits(closed ? NanBits(seq, close) : kQuietNan);
    } else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        // Without a hex digit after it the "x" is no part of the number: the "0" is.
        if (!ReadHexMagnitude(p + 2, end, magnitude)) *end = p + 1;
    } else if ((*p >= '0' && *p <= '9') || (*p == '.' && p[1] >= '0' && p[1] <= '9')) {
        const char *e = p;
        magnitude = PlatformStrToDecimalC(p, &e);
        if (e == p) {
            *end = s;
            return 0.0;
        }
        *end = e;
    } else {
        *end = s;
        return 0.0;
    }
    return negative ? -magnitude : magnitude;
}

} // namespace Quorvel::detail
