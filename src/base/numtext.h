// Numeric text readers shared by the foundation types.
#pragma once

namespace Quorvel::detail {

// strtol/strtoul with 32-bit results on every platform: out-of-range values saturate as they do
// where long is 32 bits, so a text reads the same on LP64 and LLP64 systems. *end receives the
// first byte not consumed (s itself when nothing was parsed).
int StrToInt32(const char *s, const char **end, int base);
unsigned StrToUint32(const char *s, const char **end, int base);

// strtod in the "C" locale: '.' is the decimal point whatever the process locale says. Reads
// leading white space, a sign, then a decimal number, a hexadecimal one ("0x1.8p3": hex digits,
// a point, a binary exponent), or "inf", "infinity", "nan", "nan(n-char-sequence)" (any case).
// Everything but the decimal digits is read here, so that every platform's runtime gives the
// same result; "nan(n)" puts the low 51 bits of the number n below the quiet bit.
double StrToDoubleC(const char *s, const char **end);

} // namespace Quorvel::detail
