/*
 * Checks cQV_String, whose empty state holds no buffer yet always converts to a non-null empty
 * text, and cQV_DataConv, which writes and reads integers in a 64-digit alphabet and doubles as
 * text regardless of the C locale. The string tests move from ownership (copies, self-aliasing,
 * detaching the buffer) through comparison tables and case folding to Format, GetBuffer and the
 * strtol-like ToLong and ToUlong. The number tests pair each writer with its reader and check
 * round trips. The double reader is held bit for bit to a strtod table, run under "C" and again
 * under a decimal-comma locale that CommaLocale sets.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <cwchar>

#include "qv_string.h"

using Quorvel::cQV_DataConv;
using Quorvel::cQV_String;

namespace {

// True when s holds no buffer: the empty string converts to a static text that is not a buffer
// of its own, so DeattachBuffer on it returns null.
bool HoldsNoBuffer(cQV_String s) {
    // s is taken by value, so DeattachBuffer empties only this copy and the caller's string keeps
    // its text.
    return s.DeattachBuffer() == nullptr;
}

} // namespace

TEST(String, EmptyStringHoldsNoBufferAndIsNeverNull) {
    // Three ways of making an empty string (default, from "" and from a null pointer), all of
    // which must end in the same state.
    cQV_String a, b(""), c(static_cast<const char *>(nullptr));
    for (cQV_String *s : {&a, &b, &c}) {
        ASSERT_NE(static_cast<const char *>(*s), nullptr);
        EXPECT_STREQ(*s, "");
        EXPECT_EQ(s->Length(), 0u);
        EXPECT_TRUE(*s == "");
        // Comparing with a null pointer treats null as the empty text; the last check shows that a
        // non-empty string never equals null.
        EXPECT_TRUE(*s == static_cast<const char *>(nullptr));
        // Against "", the members Cmp and CmpNoCase are expected to give false on an empty string,
        // unlike ==, while the static CmpNoCase gives true for null against "".
        EXPECT_FALSE(s->Cmp(""));
        EXPECT_FALSE(s->CmpNoCase(""));
        EXPECT_TRUE(HoldsNoBuffer(*s));
    }
    cQV_String d("x");
    // A string that held "x" must reach the bufferless state when "" is assigned, and stay in it
    // when "" is appended.
    d = "";
    EXPECT_TRUE(HoldsNoBuffer(d));
    d += "";
    EXPECT_TRUE(HoldsNoBuffer(d));
    EXPECT_FALSE(cQV_String("x") == static_cast<const char *>(nullptr));
}

TEST(String, CopiesNeverShareBuffers) {
    cQV_String a("hello");
    cQV_String b(a);
    cQV_String c;
    c = a;
    // Distinct pointers show that copy construction and copy assignment each allocate; writing
    // through b then shows the texts are independent.
    EXPECT_NE(static_cast<const char *>(a), static_cast<const char *>(b));
    EXPECT_NE(static_cast<const char *>(a), static_cast<const char *>(c));
    b[0] = 'j';
    EXPECT_STREQ(a, "hello");
    EXPECT_STREQ(b, "jello");
    EXPECT_STREQ(c, "hello");
}

TEST(String, SelfAssignmentAndSelfAppend) {
    cQV_String s("abc");
    const char *own = s;
    // own points into s's own buffer, so the assignment must read the source before it frees or
    // reuses that buffer.
    s = own;
    EXPECT_STREQ(s, "abc");
    const cQV_String &alias = s;
    s = alias;
    EXPECT_STREQ(s, "abc");
    // Appending s to itself must copy the original 3 bytes even though the target grows while it
    // is read, giving 6.
    s += s;
    EXPECT_STREQ(s, "abcabc");
    // The same through a raw pointer into the buffer: 6 + 6 = 12 bytes.
    s += static_cast<const char *>(s);
    EXPECT_STREQ(s, "abcabcabcabc");
    // operator+ builds a new string, and s keeps its 12 bytes.
    cQV_String t = s + "!" + cQV_String("?");
    EXPECT_STREQ(t, "abcabcabcabc!?");
    EXPECT_STREQ(s, "abcabcabcabc");
    s += static_cast<const char *>(nullptr);
    EXPECT_STREQ(s, "abcabcabcabc");
}

// One row of the comparison table: self is the string tested, other the argument, n the byte limit
// passed to CmpPrefixNoCase and CmpSub, and the three flags the expected results.
struct CmpCase {
    const char *self;
    const char *other;
    int n;
    bool cmpNoCase, prefixNoCase, sub;
};

class StringCompare : public ::testing::TestWithParam<CmpCase> {};

TEST_P(StringCompare, Table) {
    const CmpCase &c = GetParam();
    cQV_String s(c.self);
    EXPECT_EQ(s.CmpNoCase(c.other), c.cmpNoCase);
    EXPECT_EQ(s.CmpPrefixNoCase(c.other, c.n), c.prefixNoCase);
    EXPECT_EQ(s.CmpSub(c.other, c.n), c.sub);
}

// With n 0, CmpPrefixNoCase is true where self is a prefix of other when ASCII case is ignored
// ("He" and "HELLO", "ab" and "abc"). CmpSub is true where other is a prefix of self with case
// counting ("abc" starts with "ab", but "ABC" does not start with "abc"). With n 2 only two bytes
// are compared ("HEx" and "hey", "abd" and "abc"). In the non-ASCII pair each byte differs only in
// bit 0x20, yet every check fails. An empty self or a null other also fails every check.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringCompare,
    ::testing::Values(
        CmpCase{"ABC", "abc", 0, true, true, false}, CmpCase{"ABC", "abcd", 0, false, true, false},
        CmpCase{"Hello world", "HELLO", 0, false, false, false},
        CmpCase{"He", "HELLO", 0, false, true, false}, CmpCase{"HEx", "hey", 2, false, true, false},
        CmpCase{"ab", "abc", 0, false, true, false}, CmpCase{"abc", "ab", 0, false, false, true},
        CmpCase{"abd", "abc", 2, false, true, true}, CmpCase{"abc", "xyz", -1, false, true, false},
        CmpCase{"\xC9t\xE9", "\xE9T\xC9", 0, false, false, false},
        CmpCase{"", "", 0, false, false, false}, CmpCase{"abc", nullptr, 0, false, false, false}));

TEST(String, StaticCompareFunctions) {
    // The static CmpNoCase treats null as the empty text, so null matches both null and "", while
    // "a" does not match null.
    EXPECT_TRUE(cQV_String::CmpNoCase(nullptr, nullptr));
    EXPECT_TRUE(cQV_String::CmpNoCase(nullptr, ""));
    EXPECT_TRUE(cQV_String::CmpNoCase("MiXeD", "mixed"));
    EXPECT_FALSE(cQV_String::CmpNoCase("a", nullptr));
    // Compare returns -1, 0 or 1 and orders bytes as unsigned, so 0xE9 sorts after 'a' (0x61).
    EXPECT_EQ(cQV_String::Compare("a", "\xE9"), -1);
    EXPECT_EQ(cQV_String::Compare("\xE9", "a"), 1);
    EXPECT_EQ(cQV_String::Compare("abc", "abc"), 0);
    EXPECT_EQ(cQV_String::Compare("abc", "abd"), -1);
    // The first differing byte decides, not the length, so "zzzz" sorts above "a".
    EXPECT_EQ(cQV_String::Compare("zzzz", "a"), 1);
}

TEST(String, CaseFoldingTouchesAsciiOnly) {
    // The bytes around the letter ranges ('@' and '[' next to A to Z, '`' and '{' next to a to z)
    // and the two non-ASCII bytes must all come out unchanged.
    cQV_String s("aZ09\xC9\xE9@[`{");
    s.MakeUpper();
    EXPECT_STREQ(s, "AZ09\xC9\xE9@[`{");
    s.MakeLower();
    EXPECT_STREQ(s, "az09\xC9\xE9@[`{");
}

TEST(String, FormatProducesExactTextAtEveryLength) {
    // The lengths run from empty past any small buffer up to 70000 bytes; each text repeats a to
    // z, so a dropped or shifted byte shows.
    for (size_t n : {0u, 1u, 2u, 3u, 7u, 100u, 1000u, 70000u}) {
        std::string text(n, 'x');
        for (size_t i = 0; i < n; ++i)
            text[i] = static_cast<char>('a' + i % 26);
        cQV_String s("previous text");
        // Format returns the length it wrote and replaces the previous text rather than appending
        // to it.
        EXPECT_EQ(s.Format("%s", text.c_str()), static_cast<int>(n));
        EXPECT_EQ(std::string(static_cast<const char *>(s)), text);
        EXPECT_EQ(s.Length(), n);
    }
    cQV_String s;
    // %05.1f pads 3.1 to width 5 with zeros, so "-42" + "-ab" + "-003.1" makes 12 bytes.
    EXPECT_EQ(s.Format("%d-%s-%05.1f", -42, "ab", 3.14159), 12);
    EXPECT_STREQ(s, "-42-ab-003.1");
}

TEST(String, FormatOfEmptyFormatLeavesAllocatedEmptyBuffer) {
    cQV_String s;
    // Unlike assigning "", formatting to an empty result leaves an allocated buffer that holds
    // only the terminator; the caller owns the detached buffer and frees it here with ::operator
    // delete.
    EXPECT_EQ(s.Format("%s", ""), 0);
    char *b = s.DeattachBuffer();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[0], '\0');
    ::operator delete(b);
}

TEST(String, FormatReusesLongEnoughBuffer) {
    // A first attempt that fits keeps the existing, longer buffer.
    cQV_String s;
    // A 500-byte text leaves a buffer large enough for the later 6-byte one.
    s.Format("%s", std::string(500, 'q').c_str());
    const char *before = s;
    EXPECT_EQ(s.Format("abcdef"), 6);
    EXPECT_EQ(static_cast<const char *>(s), before);
    EXPECT_STREQ(s, "abcdef");
}

TEST(String, FormatEncodingErrorEndsWithEmptyText) {
    // A wide character the C locale cannot encode makes the formatter fail outright; no buffer
    // size can help, so the call must end with 0 and an empty text instead of growing forever.
    // Some runtimes skip such a character instead; there the text is whatever they produced.
    std::setlocale(LC_ALL, "C");
    const wchar_t bad[] = {static_cast<wchar_t>(0x20AC), 0};
    char probe[16];
    // The runtime's own snprintf decides which outcome to expect, because runtimes differ on a
    // wide character they cannot encode.
    bool formatterFails = std::snprintf(probe, sizeof probe, "x%lsy", bad) < 0;
    cQV_String s("old");
    int n = s.Format("x%lsy", bad);
    if (formatterFails) {
        EXPECT_EQ(n, 0);
        EXPECT_STREQ(s, "");
    } else {
        EXPECT_EQ(n, static_cast<int>(s.Length()));
        EXPECT_STREQ(s, probe);
    }
}

TEST(String, GetBufferKeepsTextAndTerminates) {
    cQV_String s("abc");
    // GetBuffer(10) makes room for 10 bytes plus a terminator, keeps "abc" and puts a NUL at index
    // 10.
    char *b = s.GetBuffer(10);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b, "abc");
    EXPECT_EQ(b[10], '\0');
    std::strcpy(b, "0123456789");
    // Length follows text written straight into the buffer, giving 10 after the strcpy.
    EXPECT_EQ(s.Length(), 10u);
    // A request no larger than the current buffer returns the same pointer, even a request for 0.
    EXPECT_EQ(s.GetBuffer(2), b);
    EXPECT_EQ(s.GetBuffer(0), b);
    cQV_String e;
    // An empty string has no buffer, so GetBuffer(0) yields null; GetBuffer(4) then allocates one
    // with a NUL at index 0 and at index 4.
    EXPECT_EQ(e.GetBuffer(0), nullptr);
    char *eb = e.GetBuffer(4);
    ASSERT_NE(eb, nullptr);
    EXPECT_EQ(eb[0], '\0');
    EXPECT_EQ(eb[4], '\0');
}

TEST(String, DeattachBufferHandsOverOwnership) {
    cQV_String s("text");
    // DeattachBuffer hands the buffer over and leaves s empty, so a second call finds nothing.
    char *b = s.DeattachBuffer();
    EXPECT_STREQ(b, "text");
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_EQ(s.DeattachBuffer(), nullptr);
    ::operator delete(b);
}

TEST(String, ToLongReportsConsumedBytes) {
    int len = -1;
    cQV_String s("ab123x");
    // ToLong(2, ...) starts at byte 2, and len counts the bytes consumed from there: the 3 bytes
    // of "123", stopping at 'x'.
    EXPECT_EQ(s.ToLong(2, &len, 10), 123);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(cQV_String("abc").ToLong(0, &len, 10), 0);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(cQV_String().ToLong(0, &len, 10), 0);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(cQV_String::ToLong(nullptr, &len, 10), 0);
    EXPECT_EQ(len, 0);
    // len also counts the leading space, the sign and the "0x" prefix, which makes 6 bytes for
    // -31.
    EXPECT_EQ(cQV_String::ToLong(" -0x1F", &len, 16), -31);
    EXPECT_EQ(len, 6);
    EXPECT_EQ(cQV_String::ToLong("777", nullptr, 8), 511);
    EXPECT_EQ(cQV_String::ToUlong("4294967295", &len, 10), 4294967295u);
    EXPECT_EQ(len, 10);
    // As in strtoul, a minus sign negates in unsigned arithmetic, here 32 bits wide, so "-1" gives
    // 4294967295.
    EXPECT_EQ(cQV_String::ToUlong("-1", &len, 10), 4294967295u);
    EXPECT_EQ(cQV_String::ToUlong("z", &len, 10), 0u);
    EXPECT_EQ(len, 0);
}

TEST(String, ToLongWithAnInvalidBaseConsumesNothing) {
    // Bases 1 and 37 lie just outside 2 to 36, and -1 and 100 further out; for each of them, all
    // three entry points return 0 and consume nothing.
    for (int base : {1, 37, -1, 100}) {
        SCOPED_TRACE(base);
        int len = -1;
        EXPECT_EQ(cQV_String::ToLong("123", &len, base), 0);
        EXPECT_EQ(len, 0);
        len = -1;
        EXPECT_EQ(cQV_String::ToUlong("123", &len, base), 0u);
        EXPECT_EQ(len, 0);
        len = -1;
        EXPECT_EQ(cQV_String("x123").ToLong(1, &len, base), 0);
        EXPECT_EQ(len, 0);
    }
}

TEST(String, ToLongSaturatesAt32BitsOnEveryPlatform) {
    int len = 0;
    // Results are clamped to 32 bits even where long is wider, and len still counts all 11 digits
    // read.
    EXPECT_EQ(cQV_String::ToLong("99999999999", &len, 10), 2147483647);
    EXPECT_EQ(len, 11);
    EXPECT_EQ(cQV_String::ToLong("-99999999999", &len, 10), -2147483647 - 1);
    EXPECT_EQ(cQV_String::ToUlong("99999999999", &len, 10), 4294967295u);
    // ToUlong also clamps to 4294967295 when the value read is a negated number too large for 32
    // bits.
    EXPECT_EQ(cQV_String::ToUlong("-4294967296", &len, 10), 4294967295u);
}

// ---------------------------------------------------------------------------------------------

struct B64Case {
    int value;
    const char *text;
};

class Base64Integer : public ::testing::TestWithParam<B64Case> {};

TEST_P(Base64Integer, WritesWithoutNulAndReadsBack) {
    const B64Case &c = GetParam();
    // Nine '*' bytes leave room for the longest text, the 7 bytes of "-200000", and show any byte
    // written past the digits.
    char out[9];
    std::memset(out, '*', sizeof out);
    int n = cQV_DataConv::LongToStr64(c.value, out);
    ASSERT_EQ(n, static_cast<int>(std::strlen(c.text)));
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.text);
    EXPECT_EQ(out[n], '*') << "no NUL may follow the digits";
    int v = 12345;
    EXPECT_EQ(cQV_DataConv::Str64ToLong(c.text, v), n);
    EXPECT_EQ(v, c.value);
}

// As the cases show, the digits are 0 to 9, then A to Z from 10 (Z is 35), a onward from 36, '#'
// for 62 and '$' for 63, most significant first, with '-' before the magnitude. For example,
// 2147483647 is 64^5 plus 63 in each lower place, "1$$$$$", and -2^31 is -2·64^5, "-200000".
INSTANTIATE_TEST_SUITE_P(Cases, Base64Integer,
                         ::testing::Values(B64Case{0, "0"}, B64Case{63, "$"}, B64Case{64, "10"},
                                           B64Case{-1, "-1"}, B64Case{4095, "$$"},
                                           B64Case{2147483647, "1$$$$$"},
                                           B64Case{-2147483647 - 1, "-200000"},
                                           B64Case{-8388608, "-W000"}, B64Case{36, "a"},
                                           B64Case{62, "#"}, B64Case{1073741824, "100000"}));

TEST(Base64Integer, RoundTripsEverySampledValue) {
    char out[8];
    // Steps of 65521 from INT_MIN to INT_MAX sample some 65 thousand values across the range; x is
    // long long so that reaching the end does not overflow.
    for (long long x = -2147483648LL; x <= 2147483647LL; x += 65521) {
        int v = static_cast<int>(x);
        int n = cQV_DataConv::LongToStr64(v, out);
        // LongToStr64 writes no terminator, so one is added before reading back; at most 7 digits
        // plus the NUL fit in out.
        out[n] = '\0';
        int back = 0;
        ASSERT_EQ(cQV_DataConv::Str64ToLong(out, back), n);
        ASSERT_EQ(back, v) << out;
    }
}

TEST(Base64Integer, MalformedTextReadsOnlyWhatIsThere) {
    // Each row gives a text, the bytes Str64ToLong must consume and the value it must store. At
    // most six digits are read, and reading stops at the first byte outside the alphabet: "12\xC3"
    // yields 1·64 + 2 = 66. A lone '-' is consumed with the value 0, and v is overwritten with 0
    // even when nothing is read.
    struct {
        const char *text;
        int consumed, value;
    } cases[] = {
        {"", 0, 0},
        {"-", 1, 0},
        {"!", 0, 0},
        {"1234567", 6, 0},
        {"12\xC3"
         "4",
         2, 66},
        {"-$$!", 3, -4095},
        {"--1", 1, 0},
        {"Z ", 1, 35},
    };
    // 6 digits keep only the low 32 bits of the 36-bit value.
    int expect6 = static_cast<int>((((((1u << 6 | 2u) << 6 | 3u) << 6 | 4u) << 6 | 5u) << 6) | 6u);
    // Digits 1 to 6 make a 36-bit value; the unsigned shifts keep its low 32 bits, as the reader
    // must.
    cases[3].value = expect6;
    for (auto &c : cases) {
        int v = 99;
        EXPECT_EQ(cQV_DataConv::Str64ToLong(c.text, v), c.consumed) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    int v = 7;
    EXPECT_EQ(cQV_DataConv::Str64ToLong(nullptr, v), 0);
    // Reading stops at the NUL: a buffer that ends right after its digits is not read past.
    char exact[2] = {'Q', '\0'};
    // 'Q' reads as 26, and the NUL right after it ends the reading.
    EXPECT_EQ(cQV_DataConv::Str64ToLong(exact, v), 1);
    EXPECT_EQ(v, 26);
}

// ---------------------------------------------------------------------------------------------

namespace {

// Switches to a locale whose decimal point is ',' if this machine has one; restores "C" after.
struct CommaLocale {
    // This stays false unless a locale with a ',' decimal point was found; the tests skip in that
    // case.
    bool active = false;
    CommaLocale() {
        // Candidate names for both POSIX and Windows; the first one that setlocale accepts and
        // whose localeconv reports ',' stays in force.
        for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "German_Germany.1252",
                                 "German", "fr_FR.UTF-8", "French"}) {
            if (std::setlocale(LC_ALL, name) && std::localeconv()->decimal_point[0] == ',') {
                active = true;
                return;
            }
        }
        // When no candidate fits, the locale is set back to "C", so that an accepted name with a
        // '.' decimal point is not left active.
        std::setlocale(LC_ALL, "C");
    }
    // Restores "C" rather than whatever locale was in force before.
    ~CommaLocale() { std::setlocale(LC_ALL, "C"); }
};

} // namespace

TEST(DoubleText, SixteenDigitsThatReadBack) {
    const double values[] = {0.0,
                             -0.0,
                             0.1,
                             1.0 / 3.0,
                             -2.5,
                             1e16,
                             123456789012345678.0,
                             1e-300,
                             5e-324,
                             2.2250738585072014e-308,
                             1.7976931348623157e308,
                             -1.7976931348623157e308,
                             1.7976931348623155e308,
                             3.141592653589793};
    for (double d : values) {
        char out[40];
        // DblToStr terminates its text and returns its length, and StrToDbl must consume exactly
        // that many bytes.
        int n = cQV_DataConv::DblToStr(d, out);
        ASSERT_EQ(n, static_cast<int>(std::strlen(out)));
        double back = 1;
        ASSERT_EQ(cQV_DataConv::StrToDbl(out, back), n) << out;
        ASSERT_TRUE(std::isfinite(back)) << out;
        // Zeros are compared with ==, which also accepts -0.0; the relative error needs a nonzero
        // d.
        if (d == 0) {
            EXPECT_EQ(back, 0.0);
        } else {
            EXPECT_LE(std::fabs(back - d) / std::fabs(d), 1e-15) << out;
        }
    }
    char out[40];
    cQV_DataConv::DblToStr(0.1, out);
    EXPECT_STREQ(out, "0.1");
    cQV_DataConv::DblToStr(1.0 / 3.0, out);
    EXPECT_STREQ(out, "0.3333333333333333");
    cQV_DataConv::DblToStr(1e20, out);
    // Large magnitudes are written in exponent form.
    EXPECT_STREQ(out, "1e+20");
    // The largest double rounds up past itself at 16 digits; it is written with 17.
    cQV_DataConv::DblToStr(DBL_MAX, out);
    EXPECT_STREQ(out, "1.7976931348623157e+308");
}

namespace {

// Copies the bit pattern so that comparisons see the sign of a zero and the payload of a NaN,
// which == cannot.
uint64_t Bits(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

double FromBits(uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

// Texts with the bytes strtod consumes from them in the "C" locale and the double it gives, bit
// for bit: the sign of a zero and the payload of a NaN count.
void ExpectReadsAsStrtodInTheCLocale() {
    const double inf = HUGE_VAL;
    // Among the rounding rows, the 8 in 0x1.00000000000008 is 2^-53, half the last bit of 1.0, a
    // tie that goes to the even 1.0. 0x1.00000000000018 is 1 + 2^-52 + 2^-53, a tie between an odd
    // and an even neighbour, so it rounds up to 1 + 2^-51. Any nonzero digit after the 8 breaks
    // the tie upward.
    const struct {
        // At the bottom of the range, 0x3p-1076 and 0x1.8p-1075 are each 0.75 of 2^-1074 and round
        // up to it, while 0x1p-1075 is exactly half and ties to the even 0; a '-' keeps the sign
        // on the resulting zero.
        const char *text;
        int consumed;
        // "nan(123)" puts 0x7B below the quiet bit and "0777" is read as octal 0x1FF, while an
        // over-long hex payload sets every mantissa bit. Text that is not one valid number (08, x,
        // 0x, abc_1) gives the plain quiet NaN. An unclosed or space-broken parenthesis leaves
        // only "nan" consumed.
        double value;
    } cases[] = {
        // Decimal numbers.
        {"2.5kg", 3, 2.5},
        {"  -1e3x", 6, -1000.0},
        {"abc", 0, 0.0},
        {"", 0, 0.0},
        {".5", 2, 0.5},
        {"+7", 2, 7.0},
        {"1,5", 1, 1.0},
        {"-0", 2, -0.0},
        {"1e999", 5, inf},
        {"-.", 0, 0.0},
        {"+", 0, 0.0},
        {"5.", 2, 5.0},
        {"1e", 1, 1.0},
        {"1e+x", 1, 1.0},
        {"00x1p3", 2, 0.0},
        // Hexadecimal numbers: digits, a point, a binary exponent taken only with its digits.
        {"0x1p3", 5, 8.0},
        {"-0X1P3", 6, -8.0},
        {"0x10", 4, 16.0},
        {" \t\n+0x.8p1z", 10, 1.0},
        {"0x1.8", 5, 1.5},
        {"0xA.bP-4", 8, 0x0.ABp0},
        {"0x1p", 3, 1.0},
        {"0x1p+", 3, 1.0},
        {"0x1p-2", 6, 0.25},
        {"0x1,8p1", 3, 1.0},
        {"0x1.2.3", 5, 0x1.2p0},
        {"-0x0p0", 6, -0.0},
        // "0x" without a hex digit: the "0" alone is the number.
        {"0x", 1, 0.0},
        {"-0x", 2, -0.0},
        {"0xg", 1, 0.0},
        {"0x.p1", 1, 0.0},
        // More digits than a double holds, and leading zeros on both sides of the point.
        {"0x123456789abcdef0123p-8", 24, 0x123456789abcdef0123p-8},
        {"0x00000000000000000000000000001p0", 33, 1.0},
        {"0x.00000000000000000000000000000001p128", 39, 1.0},
        // Rounding to nearest, ties to the even neighbour, by the digits beyond the 53rd bit.
        {"0x1.00000000000008p0", 20, 1.0},
        {"0x1.00000000000018p0", 20, 0x1.0000000000002p0},
        {"0x1.000000000000080000000001p0", 30, 0x1.0000000000001p0},
        {"0x1.0000000000000fffffffffp0", 28, 0x1.0000000000001p0},
        // The ends of the range: the largest double, overflow, subnormals, underflow.
        {"0x1.fffffffffffffp1023", 22, DBL_MAX},
        {"0x1.fffffffffffff8p1023", 23, inf},
        {"0x1p1024", 8, inf},
        {"0x1p99999999999999999999999", 27, inf},
        {"0x1p-1022", 9, DBL_MIN},
        {"0x1.fffffffffffff8p-1023", 24, DBL_MIN},
        {"0x1p-1074", 9, 0x1p-1074},
        {"0x3p-1076", 9, 0x1p-1074},
        {"0x1.8p-1075", 11, 0x1p-1074},
        {"0x1p-1075", 9, 0.0},
        {"-0x1p-1080", 10, -0.0},
        {"0x1p-99999999999999999999", 25, 0.0},
        // Infinities and NaNs; "nan(n)" puts the number n below the quiet bit.
        {" inf", 4, inf},
        {"-Infinity!", 9, -inf},
        {"infinit", 3, inf},
        {"nan", 3, FromBits(0x7FF8000000000000ull)},
        {"-NaN", 4, FromBits(0xFFF8000000000000ull)},
        {"nan(0x5)", 8, FromBits(0x7FF8000000000005ull)},
        {"-nan(123)", 9, FromBits(0xFFF800000000007Bull)},
        {"nan(0777)", 9, FromBits(0x7FF80000000001FFull)},
        {"nan(0xFFFFFFFFFFFFFFFFFF)", 25, FromBits(0x7FFFFFFFFFFFFFFFull)},
        {"NaN(abc_1)", 10, FromBits(0x7FF8000000000000ull)},
        {"nan(x)", 6, FromBits(0x7FF8000000000000ull)},
        {"nan(08)", 7, FromBits(0x7FF8000000000000ull)},
        {"nan(0x)", 7, FromBits(0x7FF8000000000000ull)},
        {"nan()", 5, FromBits(0x7FF8000000000000ull)},
        {"nan(", 3, FromBits(0x7FF8000000000000ull)},
        {"nan(1 )", 3, FromBits(0x7FF8000000000000ull)},
    };
    for (auto &c : cases) {
        // v starts at 99, so a reader that leaves its output untouched on failure is caught; a
        // failed read must store 0.
        double v = 99;
        EXPECT_EQ(cQV_DataConv::StrToDbl(c.text, v), c.consumed) << c.text;
        EXPECT_EQ(Bits(v), Bits(c.value)) << c.text << " read as " << v;
    }
    double v = 0;
    char out[40];
    // -infinity written by DblToStr must be read back whole, as -infinity.
    cQV_DataConv::DblToStr(-HUGE_VAL, out);
    EXPECT_EQ(cQV_DataConv::StrToDbl(out, v), static_cast<int>(std::strlen(out)));
    EXPECT_EQ(v, -HUGE_VAL);
}

} // namespace

TEST(DoubleText, ReadsAsStrtodDoes) {
    ExpectReadsAsStrtodInTheCLocale();
}

TEST(DoubleText, ReadsAsStrtodDoesUnderACommaLocale) {
    CommaLocale comma;
    // The same table must hold here, since StrToDbl ignores the locale's decimal point; "1,5"
    // still stops at the comma.
    if (!comma.active) GTEST_SKIP() << "no locale with a decimal comma on this machine";
    ExpectReadsAsStrtodInTheCLocale();
}

TEST(DoubleText, LocaleDoesNotChangeTheText) {
    char before[40];
    // Written before the switch, to be compared with the text written under the comma locale.
    cQV_DataConv::DblToStr(1234.5678, before);
    CommaLocale comma;
    if (!comma.active) GTEST_SKIP() << "no locale with a decimal comma on this machine";
    char out[40];
    cQV_DataConv::DblToStr(1234.5678, out);
    EXPECT_STREQ(out, before);
    EXPECT_STREQ(out, "1234.5678");
    double v = 0;
    EXPECT_EQ(cQV_DataConv::StrToDbl("1234.5678", v), 9);
    EXPECT_EQ(v, 1234.5678);
    // Under the comma locale, "3,25" reads only "3", as it does in "C".
    EXPECT_EQ(cQV_DataConv::StrToDbl("3,25", v), 1);
    EXPECT_EQ(v, 3.0);
}
