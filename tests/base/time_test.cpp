/*
 * Checks the time types: cQV_SysTime, an unsigned 64-bit nanosecond count with wrapping
 * arithmetic; tTimeb, signed 32-bit seconds with milliseconds held in 0 to 999; the clocks that
 * fill them; and cQV_DateTime, calendar fields converted to and from a count in the local zone. T
 * and Fields build values field by field, and Str turns a cQV_String into a std::string for
 * comparison. ZoneScope sets TZ for one scope on POSIX and only checks it on Windows. The
 * local-time tests therefore loop over the Zones() table, skipping each zone whose scope is
 * inactive, and skip the whole test when no zone ran.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "qv_time.h"

using Quorvel::cQV_DateTime;
using Quorvel::cQV_String;
using Quorvel::cQV_SysTime;
using Quorvel::tTimeb;

namespace {

constexpr uint64_t kNs = 1000000000ULL;

// ms is stored as given, without carrying into seconds, so callers pass values below 1000.
tTimeb T(int32_t sec, unsigned ms) {
    tTimeb t;
    t.sec = sec;
    t.ms = static_cast<uint16_t>(ms);
    return t;
}

std::string Str(const cQV_String &s) {
    return std::string(static_cast<const char *>(s));
}

// Every date built here has weekDay 0, whatever day it falls on, and the conversions are checked
// with that.
cQV_DateTime Fields(int y, int mo, int d, int h, int mi, int s, uint32_t nsec = 0) {
    cQV_DateTime dt;
    dt.year = static_cast<uint16_t>(y);
    dt.month = static_cast<uint8_t>(mo);
    dt.day = static_cast<uint8_t>(d);
    dt.weekDay = 0;
    dt.hour = static_cast<uint8_t>(h);
    dt.minute = static_cast<uint8_t>(mi);
    dt.second = static_cast<uint8_t>(s);
    dt.nsec = nsec;
    return dt;
}

// Makes a time zone current for the local-time conversions. POSIX reads TZ again on tzset(); on
// Windows the zone is fixed when the process starts, so a zone counts as active only when the
// process was started with it (the TZ test entries in tests/CMakeLists.txt do that).
class ZoneScope {
public:
    explicit ZoneScope(const char *tz) {
#if defined(_WIN32)
        // On Windows this only compares the TZ that the process started with against tz.
        const char *current = std::getenv("TZ");
        active_ = current && std::strcmp(current, tz) == 0;
#else
        const char *old = std::getenv("TZ");
        // On POSIX the old TZ, or its absence, is remembered so that the destructor can restore
        // exactly that.
        hadOld_ = old != nullptr;
        if (old) old_ = old;
        setenv("TZ", tz, 1);
        // tzset makes the C library read the new TZ before the next local-time conversion.
        tzset();
        active_ = true;
#endif
    }
    ~ZoneScope() {
#if !defined(_WIN32)
        if (hadOld_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        // TZ is read again after the restore so that later tests see the original zone.
        tzset();
#endif
    }
    bool Active() const {
        return active_;
    }

private:
    bool active_ = false;
    bool hadOld_ = false;
    std::string old_;
};

// ---- cQV_SysTime values

TEST(SysTime, ConstructionAndParts) {
    // 2 s plus 500000000 ns is 2.5e9 ns; the parts are the whole seconds, the whole milliseconds
    // and the nanoseconds past the last whole second.
    cQV_SysTime t(2, 500000000);
    EXPECT_EQ(t.nanoseconds, 2500000000ULL);
    EXPECT_EQ(t.GetSeconds(), 2u);
    EXPECT_EQ(t.GetMilliseconds(), 2500u);
    EXPECT_EQ(t.GetFracNanoseconds(), 500000000u);

    t.Set(1, 3000000000u); // ns is not limited to one second
    EXPECT_EQ(t.nanoseconds, 4000000000ULL);
    // 4294967295 × 1e9 + 999999999 is about 4.3e18, which needs a 64-bit multiply but still fits
    // below 2^64.
    t.Set(4294967295u, 999999999u); // 64-bit product
    EXPECT_EQ(t.nanoseconds, 4294967295ULL * kNs + 999999999ULL);
    EXPECT_EQ(t.GetSeconds(), 4294967295u);

    // Counts whose quotient exceeds 32 bits keep its low 32 bits.
    cQV_SysTime big(uint64_t(0x100000002ULL) * 1000000ULL);
    // 0x100000002 × 10^6 ns is 0x100000002 ms, and the 32-bit result keeps only its low part, 2.
    EXPECT_EQ(big.GetMilliseconds(), 2u);
}

TEST(SysTime, WrappingArithmeticAndUnsignedOrder) {
    cQV_SysTime t(uint64_t(1000000));
    t.AddMilliseconds(-1);
    EXPECT_TRUE(t.IsZero());
    t.AddMilliseconds(1500);
    EXPECT_EQ(t.nanoseconds, 1500000000ULL);

    // 0 − 1 wraps to 2^64 − 1.
    cQV_SysTime below = cQV_SysTime(uint64_t(0)) - cQV_SysTime(uint64_t(1));
    EXPECT_EQ(below.nanoseconds, 18446744073709551615ULL);
    cQV_SysTime inf(cQV_SysTime::Infinity);
    // Infinity is 2^63 − 1, not the largest count; ordering is plain unsigned, so the wrapped
    // value lies above it, and IsInfinity matches that exact count only.
    EXPECT_TRUE(below > inf);
    EXPECT_TRUE(inf < below);
    EXPECT_TRUE(below >= inf && inf <= below && !(below <= inf));
    EXPECT_TRUE(inf.IsInfinity());
    EXPECT_FALSE((inf + int64_t(1)).IsInfinity());
    EXPECT_FALSE(below.IsInfinity());
    EXPECT_EQ(cQV_SysTime::Infinity, 0x7FFFFFFFFFFFFFFFULL);

    cQV_SysTime s(uint64_t(10));
    s += cQV_SysTime(uint64_t(5));
    s -= int64_t(20); // wraps below zero
    // 10 + 5 − 20 wraps to 2^64 − 5, and adding 5 wraps back to 0.
    EXPECT_EQ(s.nanoseconds, uint64_t(0) - 5);
    s += uint64_t(5);
    EXPECT_TRUE(s.IsZero());
    EXPECT_FALSE(s.IsNotZero());
}

TEST(SysTime, IntegerArgumentsOfEveryWidthMeanTheSame) {
    // A signed value is taken by its bits: -1 is the largest count, whatever its type.
    cQV_SysTime t;
    t = -1;
    EXPECT_EQ(t.nanoseconds, 18446744073709551615ULL);
    t = -1L;
    EXPECT_TRUE(t == 18446744073709551615ULL);
    t = -1LL;
    EXPECT_TRUE(t == int64_t(-1));
    t = 7u;
    EXPECT_TRUE(t == 7);
    EXPECT_TRUE(t == 7L);
    EXPECT_TRUE(t == 7ULL);
    EXPECT_FALSE(t == 8);
    EXPECT_EQ((t + 3).nanoseconds, 10u);
    // 7 − 8 wraps to the largest count.
    EXPECT_EQ((t - 8LL).nanoseconds, 18446744073709551615ULL);
    t += 3L;
    t -= 10u;
    EXPECT_TRUE(t.IsZero());

    // The conversions reinterpret the bits, so the signed view of 2^63 + 1 is INT64_MIN + 1.
    cQV_SysTime c(uint64_t(0x8000000000000001ULL));
    EXPECT_EQ(static_cast<int64_t>(c), std::numeric_limits<int64_t>::min() + 1);
    EXPECT_EQ(static_cast<uint64_t>(c), 0x8000000000000001ULL);
}

TEST(SysTime, BothSpellingsOf64BitsWorkEverywhere) {
    // long and long long are each the 64-bit type on one platform or another: neither may be
    // ambiguous, for conversion, assignment, comparison or arithmetic.
    cQV_SysTime t(uint64_t(0xFFFFFFFFFFFFFFFEULL));
    unsigned long long ull = t;
    long long ll = t;
    unsigned long ul = static_cast<unsigned long>(t);
    EXPECT_EQ(ull, 0xFFFFFFFFFFFFFFFEULL);
    EXPECT_EQ(ll, -2LL);
    EXPECT_EQ(static_cast<long long>(t), -2LL);
    EXPECT_EQ((unsigned long long)t, 0xFFFFFFFFFFFFFFFEULL);
    EXPECT_EQ(ul, static_cast<unsigned long>(0xFFFFFFFFFFFFFFFEULL));
    EXPECT_EQ(static_cast<uint64_t>(t), 0xFFFFFFFFFFFFFFFEULL);
    EXPECT_EQ(static_cast<int64_t>(t), -2);

    t = 5ULL;
    EXPECT_TRUE(t == 5LL);
    t = 6LL;
    EXPECT_TRUE(t == 6ULL);
    EXPECT_TRUE(t < 7ULL);
    EXPECT_TRUE(t < 7LL);
    EXPECT_TRUE(t <= 6L);
    EXPECT_TRUE(t > 5UL);
    EXPECT_TRUE(t >= 6LL);
    EXPECT_FALSE(t > 6ULL);
    // A comparison reads -1 as the largest count, so 6 lies below it.
    EXPECT_TRUE(t < -1LL); // -1 is the largest count
    EXPECT_EQ((t + 4ULL).nanoseconds, 10u);
    EXPECT_EQ((t - 1LL).nanoseconds, 5u);
    t += 4LL;
    t -= 2ULL;
    EXPECT_EQ(static_cast<unsigned long long>(t), 8ULL);
}

TEST(SysTime, ScalingTruncatesAndClamps) {
    struct Case {
        uint64_t count;
        double factor;
        bool divide;
        uint64_t expected;
    } cases[] = {
        {10, 2.5, false, 25},
        {10, 4.0, true, 2}, // 2.5 truncated
        {3 * kNs, 0.5, false, 1500000000ULL},
        {10, -1.0, false, 0}, // a negative product gives 0
        {10, std::nan(""), false, 0},
        {10, 1e30, false, std::numeric_limits<uint64_t>::max()},
        {10, 0.0, true, std::numeric_limits<uint64_t>::max()}, // +infinity
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << (c.divide ? " / " : " * ") << c.factor);
        cQV_SysTime t(c.count);
        // A negative or NaN product gives 0; a result beyond the 64-bit range, including the
        // +infinity of dividing by 0, gives the largest count.
        EXPECT_EQ((c.divide ? t / c.factor : t * c.factor).nanoseconds, c.expected);
    }
}

TEST(SysTime, DurationTexts) {
    struct Case {
        uint64_t count;
        const char *full;
        const char *shortText;
    } cases[] = {
        {0, "0:00:00.000000000", "0:00:00"},
        {3723 * kNs + 500000000, "1:02:03.500000000", "1:02:03"},
        {90061 * kNs + 5, "25:01:01.000000005", "1:01:01"},
        {(1768478400ULL - 3 * 3600 + 5 * 60 + 7) * kNs, "491241:05:07.000000000", "9:05:07"},
    };
    // The full text shows hours without wrapping and nine fractional digits. The short text drops
    // the fraction and takes hours modulo 24, so 25 h shows as 1 and 491241 h as 491241 − 24 ×
    // 20468 = 9.
    for (const Case &c : cases) {
        cQV_SysTime t(c.count);
        EXPECT_EQ(Str(t.FormatTime()), c.full);
        EXPECT_EQ(Str(t.FormatTimeShort()), c.shortText);
    }
}

// ---- tTimeb values

TEST(Timeb, ConstructionAssignmentAndMilliseconds) {
    struct Case {
        long sec;
        unsigned ms;
        int32_t expSec;
        unsigned expMs;
    } ctor[] = {{5, 2500, 7, 500}, {0, 999, 0, 999}, {-3, 1000, -2, 0}, {1, 0, 1, 0}};
    // The constructor carries whole seconds out of ms: (5, 2500) gives 7 s 500 ms, and (-3, 1000)
    // gives -2 s 0 ms.
    for (const Case &c : ctor) {
        tTimeb t(c.sec, c.ms);
        EXPECT_EQ(t.sec, c.expSec);
        EXPECT_EQ(t.ms, c.expMs);
    }

    struct Assign {
        long ms;
        int32_t expSec;
        unsigned expMs;
    } assign[] = {{1500, 1, 500},   {999, 0, 999},  {0, 0, 0},
                  {-1500, -2, 500}, {-1000, -1, 0}, {-1, -1, 999}};
    for (const Assign &a : assign) {
        SCOPED_TRACE(a.ms);
        tTimeb t;
        // Assigning a long takes it as milliseconds and splits it by floor division, so ms stays
        // in 0 to 999 for negative counts too: -1500 becomes -2 s + 500 ms, and -1 becomes -1 s +
        // 999 ms.
        t = a.ms;
        EXPECT_EQ(t.sec, a.expSec);
        EXPECT_EQ(t.ms, a.expMs);
        EXPECT_EQ(t.GetMilliseconds(), a.ms); // floor seconds + ms give the count back
    }
}

TEST(Timeb, ArithmeticKeepsMillisecondsInRange) {
    // Products and quotients work on a fractional count of seconds split by floor. So 1.9 s / 0.25
    // = 7.6 s gives 7 s 600 ms, and -1 s / 4 = -0.25 s gives -1 s 750 ms. Outside the int32 range,
    // and for ±infinity, the seconds clamp with 0 ms. A NaN factor gives 0, and so does 0 ×
    // infinity, which is NaN. Adding a long adds whole seconds, unlike assigning one.
    struct Case {
        const char *what;
        tTimeb result;
        int32_t sec;
        unsigned ms;
    } cases[] = {
        {"sum with carry", T(1, 600) + T(2, 400), 4, 0},
        {"sum without carry", T(1, 100) + T(2, 400), 3, 500},
        {"difference with borrow", T(1, 0) - T(2, 500), -2, 500},
        {"difference", T(5, 700) - T(2, 500), 3, 200},
        {"plus long adds seconds", T(1, 250) + 5L, 6, 250},
        {"divide", T(1, 900) / 0.25, 7, 600},
        {"multiply", T(1, 500) * 3.0, 4, 500},
        {"multiply by fraction", T(10, 0) * 0.15, 1, 500},
        {"negative factor", T(1, 500) * -1.0, -2, 500},
        {"negative time, positive factor", T(-1, 0) * 0.5, -1, 500},
        {"negative time, negative factor", T(-2, 500) * -2.0, 3, 0},
        {"divide negative time", T(-1, 0) / 4.0, -1, 750},
        {"clamped", T(2000000000, 0) * 2.0, std::numeric_limits<int32_t>::max(), 0},
        {"clamped low", T(2000000000, 0) * -2.0, std::numeric_limits<int32_t>::min(), 0},
        {"NaN factor", T(3, 3) * std::nan(""), 0, 0},
        {"divide by zero", T(3, 3) / 0.0, std::numeric_limits<int32_t>::max(), 0},
        {"divide ms only by zero", T(0, 500) / 0.0, std::numeric_limits<int32_t>::max(), 0},
        {"divide negative by zero", T(-1, 500) / 0.0, std::numeric_limits<int32_t>::min(), 0},
        {"infinite factor", T(1, 0) * INFINITY, std::numeric_limits<int32_t>::max(), 0},
        {"negative infinite factor", T(1, 0) * -INFINITY, std::numeric_limits<int32_t>::min(), 0},
        {"zero times infinity", T(0, 0) * INFINITY, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result.sec, c.sec);
        EXPECT_EQ(c.result.ms, c.ms);
    }

    struct Add {
        tTimeb start;
        long n;
        int32_t sec;
        unsigned ms;
    } adds[] = {{T(1, 900), 200, 2, 100},
                {T(1, 0), 2500, 3, 500},
                {T(1, 0), -1, 0, 999},
                {T(0, 200), -1300, -2, 900},
                {T(-2, 500), 1500, 0, 0}};
    for (const Add &a : adds) {
        SCOPED_TRACE(a.n);
        tTimeb t = a.start;
        // AddMilliseconds carries and borrows across seconds: 0.2 s − 1.3 s = -1.1 s, which gives
        // -2 s 900 ms.
        t.AddMilliseconds(a.n);
        EXPECT_EQ(t.sec, a.sec);
        EXPECT_EQ(t.ms, a.ms);
    }
}

TEST(Timeb, ComparisonsAndMillisecondCount) {
    EXPECT_TRUE(T(1, 500) == T(1, 500));
    EXPECT_FALSE(T(1, 500) == T(1, 501));
    // Order is by seconds first, then ms; -1 s 900 ms is -0.1 s, which lies below 0.
    EXPECT_TRUE(T(-1, 900) < T(0, 0));
    EXPECT_TRUE(T(1, 100) < T(1, 200));
    EXPECT_FALSE(T(1, 200) < T(1, 200));
    EXPECT_TRUE(T(2, 0) > T(1, 999));
    EXPECT_FALSE(T(1, 999) > T(2, 0));
    // -2 s + 500 ms counts as -1500 ms.
    EXPECT_EQ(T(-2, 500).GetMilliseconds(), -1500);
    EXPECT_EQ(T(2000000, 1).GetMilliseconds(), 2000000001L);
    EXPECT_EQ(T(3000000, 0).GetMilliseconds(), -1294967296L); // 32-bit arithmetic wraps
}

// ---- clocks

TEST(Clock, ReadingsOfTheThreeClocksAgree) {
    // Each attempt reads all four clocks back to back, and they must agree on the whole second.
    for (int attempt = 0; attempt < 3; ++attempt) {
        cQV_SysTime s;
        s.GetSysTime();
        tTimeb b;
        b.GetTime();
        unsigned w = Quorvel::osGetSysTime();
        std::time_t c = std::time(nullptr);
        // GetTime keeps ms below 1000.
        EXPECT_LT(b.ms, 1000);
        if (s.GetSeconds() == static_cast<unsigned>(b.sec) && w == s.GetSeconds() &&
            static_cast<unsigned>(c) == w)
            return;
        // A second boundary passed between the readings (std::time may read a coarser clock that
        // turns a few milliseconds late); read again a little later.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the clocks disagree in three attempts";
}

TEST(Clock, TimingMeasuresElapsedTimeAndNeverGoesBack) {
    tTimeb b;
    b.GetTime();
    cQV_SysTime s;
    s.GetSysTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    // Lower bounds only: a busy machine may take longer. The millisecond clocks of some
    // platforms tick in steps of up to 16 ms.
    EXPECT_GE(b.GetTiming(), 40);
    EXPECT_GE(s.GetTiming(), 40u);

    // A stored time 100 ms in the future gives a timing of 0, never a negative or wrapped value.
    tTimeb future = b + 100L;
    EXPECT_EQ(future.GetTiming(), 0);
    tTimeb sameSecondLater = b;
    sameSecondLater.ms = 999;
    sameSecondLater.sec = b.sec + 1000; // far ahead
    EXPECT_EQ(sameSecondLater.GetTiming(), 0);
}

// The clocks are read at their own resolution, not at the system's timer tick (15.6 ms on
// Windows by default): a clock that moves only at the tick stamps every reading within one tick
// alike. Each clock is read until it has moved 20 times, within a bound of 2 s.
TEST(Clock, StepsAreFinerThanTheTimerTick) {
    using Steady = std::chrono::steady_clock;
    const auto deadline = Steady::now() + std::chrono::seconds(2);
    // If the clock never moves before the deadline, the value stays at UINT64_MAX and the check
    // fails.
    uint64_t nsStep = UINT64_MAX;
    cQV_SysTime prev;
    prev.GetSysTime();
    for (int moves = 0; moves < 20 && Steady::now() < deadline;) {
        cQV_SysTime now;
        now.GetSysTime();
        if (now.nanoseconds != prev.nanoseconds) {
            // Only changes count, and the smallest step seen is an upper bound on the clock's
            // resolution.
            nsStep = std::min<uint64_t>(nsStep, now.nanoseconds - prev.nanoseconds);
            prev = now;
            ++moves;
        }
    }
    EXPECT_LT(nsStep, 1000000u) << "smallest step of cQV_SysTime in ns";

    // The deadline is shared with the first loop, so this loop gets only what is left of the 2 s.
    long msStep = LONG_MAX;
    tTimeb prevMs;
    prevMs.GetTime();
    for (int moves = 0; moves < 20 && Steady::now() < deadline;) {
        tTimeb now;
        now.GetTime();
        // Steps come from millisecond counts that include the seconds, so crossing a second does
        // not show as a jump.
        const long step = now.GetMilliseconds() - prevMs.GetMilliseconds();
        if (step != 0) {
            msStep = std::min(msStep, step);
            prevMs = now;
            ++moves;
        }
    }
    EXPECT_EQ(msStep, 1) << "smallest step of tTimeb in ms";
}

TEST(Clock, SysTimeDiffTakesUnsignedTimes) {
    EXPECT_EQ(Quorvel::osGetSysTimeDiff(10, 3), 7.0);
    // The result is the first time minus the second, as a signed double.
    EXPECT_EQ(Quorvel::osGetSysTimeDiff(3, 10), -7.0);
    // Across the point where a signed 32-bit time would overflow (2038).
    EXPECT_EQ(Quorvel::osGetSysTimeDiff(0x80000001u, 0x7FFFFFFFu), 2.0);
}

// ---- calendar conversion in any zone

TEST(DateTime, ToSysTimeRefusesFieldsThatAreNoDateAndTime) {
    struct Case {
        const char *what;
        cQV_DateTime dt;
    } bad[] = {
        {"month 0", Fields(2026, 0, 10, 12, 0, 0)},
        {"month 13", Fields(2026, 13, 10, 12, 0, 0)},
        {"day 0", Fields(2026, 5, 0, 12, 0, 0)},
        {"31 April", Fields(2026, 4, 31, 12, 0, 0)},
        {"32 January", Fields(2026, 1, 32, 12, 0, 0)},
        {"29 February of a common year", Fields(2026, 2, 29, 12, 0, 0)},
        {"29 February 1900", Fields(1900, 2, 29, 12, 0, 0)},
        {"hour 24", Fields(2026, 5, 10, 24, 0, 0)},
        {"minute 60", Fields(2026, 5, 10, 12, 60, 0)},
        {"second 60", Fields(2026, 5, 10, 12, 0, 60)},
        {"before 1970", Fields(1960, 5, 10, 12, 0, 0)},
        {"after the range", Fields(2600, 5, 10, 12, 0, 0)},
    };
    for (const Case &c : bad) {
        SCOPED_TRACE(c.what);
        // 777 is a marker, because a refused conversion must leave t untouched.
        cQV_SysTime t(uint64_t(777));
        EXPECT_FALSE(c.dt.ToSysTime(t));
        EXPECT_EQ(t.nanoseconds, 777u); // unchanged
    }

    // The good dates cover leap days in 2024 and in 2000 (a century divisible by 400), the last
    // second of a 30-day month and the last day of a year; 1900, refused above, is a century not
    // divisible by 400.
    cQV_DateTime good[] = {Fields(2024, 2, 29, 12, 0, 0), Fields(2000, 2, 29, 12, 0, 0),
                           Fields(2026, 4, 30, 23, 59, 59), Fields(2026, 12, 31, 0, 0, 0)};
    for (const cQV_DateTime &dt : good) {
        SCOPED_TRACE(Str(const_cast<cQV_DateTime &>(dt).ToString()));
        cQV_SysTime t(uint64_t(0));
        ASSERT_TRUE(dt.ToSysTime(t));
        cQV_DateTime back;
        // Assigning the count back goes through the same local zone and must give the same fields
        // again.
        back = t;
        EXPECT_EQ(back.year, dt.year);
        EXPECT_EQ(back.month, dt.month);
        EXPECT_EQ(back.day, dt.day);
        EXPECT_EQ(back.hour, dt.hour);
        EXPECT_EQ(back.minute, dt.minute);
        EXPECT_EQ(back.second, dt.second);
    }
}

TEST(DateTime, TextAndCopy) {
    cQV_DateTime dt = Fields(2026, 3, 7, 9, 5, 1, 987654321);
    EXPECT_EQ(Str(dt.ToString()), "2026/03/07 09:05:01.987");
    cQV_DateTime copy;
    copy = dt;
    EXPECT_EQ(Str(copy.ToString()), "2026/03/07 09:05:01.987");
    EXPECT_EQ(copy.nsec, 987654321u);
}

TEST(DateTime, ConversionsAreSafeFromManyThreads) {
    // Each thread converts its own times; a conversion that kept its result in shared static
    // storage would hand one thread another's fields.
    const uint64_t seconds[4] = {1768478400ULL, 1784116800ULL, 1000000000ULL, 1900000000ULL};
    std::string expected[4];
    for (int i = 0; i < 4; ++i) {
        cQV_SysTime t(seconds[i] * kNs);
        expected[i] = Str(t.ToString());
    }
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            for (int n = 0; n < 2000; ++n) {
                cQV_SysTime t(seconds[i] * kNs);
                // A tTimeb of the same second with 0 ms must give the same text, since the count's
                // fraction is also 0.
                tTimeb b(static_cast<long>(seconds[i]), 0);
                if (Str(t.ToString()) != expected[i] || Str(b.ToString()) != expected[i])
                    ++mismatches[i];
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(mismatches[i], 0) << "thread " << i;
}

// The current-time texts agree with the calendar fields of the clock read around them.
TEST(DateTime, CurrentLocalTimeTexts) {
    // Indexed by weekDay, with Sunday as 0, and by month − 1.
    static const char *kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int attempt = 0; attempt < 3; ++attempt) {
        cQV_SysTime before;
        before.GetSysTime();
        std::string text = Str(Quorvel::osGetLocalTimeStr());
        std::string shortText = Str(Quorvel::osGetLocalShortTimeStr());
        cQV_SysTime after;
        after.GetSysTime();
        // A second boundary between the readings would make the texts disagree with before, so the
        // attempt starts again.
        if (before.GetSeconds() != after.GetSeconds()) continue;

        cQV_DateTime now;
        now = before;
        char expected[64];
        // The day of the month is padded with a space, so "Thu Jan 15 13:00:00 2026\n" is 25
        // bytes.
        std::snprintf(expected, sizeof expected, "%s %s %2d %02d:%02d:%02d %d\n",
                      kDays[now.weekDay], kMonths[now.month - 1], now.day, now.hour, now.minute,
                      now.second, now.year);
        EXPECT_EQ(text, expected);
        EXPECT_EQ(text.size(), 25u);
        EXPECT_EQ(text.back(), '\n');
        char expectedShort[16];
        std::snprintf(expectedShort, sizeof expectedShort, "%02d:%02d:%02d", now.hour, now.minute,
                      now.second);
        EXPECT_EQ(shortText, expectedShort);
        return;
    }
    ADD_FAILURE() << "the clock crossed a second boundary in three attempts";
}

// ---- local time under given zones

struct ToLocalCase {
    int64_t utc;
    const char *local; // "YYYY/MM/DD hh:mm:ss"
    int weekDay;
    bool historical; // depends on rules older than the current ones: zone databases only
};

struct ToUtcCase {
    int y, mo, d, h, mi, s;
    int64_t utc; // -1: refused
};

struct Zone {
    const char *tz;
    std::vector<ToLocalCase> toLocal;
    std::vector<ToUtcCase> toUtc;
};

// Winter is UTC+1 and summer UTC+2, with changes on the last Sunday of March and of October, as in
// the rule string CET-1CEST,M3.5.0,M10.5.0/3. 1774746000 is 01:00 UTC on 29 March, the first
// second of summer time, and shows as 03:00.
const std::vector<ToLocalCase> kBerlinToLocal = {
    {1768478400, "2026/01/15 13:00:00", 4, false}, // winter: UTC+1
    {1784116800, "2026/07/15 14:00:00", 3, false}, // summer: UTC+2
    {1774745999, "2026/03/29 01:59:59", 0, false}, // the last second before the change
    {1774746000, "2026/03/29 03:00:00", 0, false}, // clocks go forward
    {1792888200, "2026/10/25 02:30:00", 0, false}, // 02:30 summer time
    {1792891800, "2026/10/25 02:30:00", 0, false}, // 02:30 again, winter time
    {173448000, "1975/07/01 13:00:00", 2, true},   // no summer time in 1975
};
// A skipped spring time moves one hour on: 02:30 gives the count of 03:30 summer time, 1774746000
// + 1800. A repeated autumn time gives its first occurrence, in summer time. Local times that fall
// before the epoch in UTC are refused.
const std::vector<ToUtcCase> kBerlinToUtc = {
    {2026, 1, 15, 13, 0, 0, 1768478400},
    {2026, 7, 15, 14, 0, 0, 1784116800},
    {2026, 3, 29, 3, 0, 0, 1774746000},
    {2026, 3, 29, 2, 30, 0, 1774747800},  // skipped: 03:30
    {2026, 10, 25, 2, 30, 0, 1792888200}, // first of two
    {2026, 10, 25, 1, 59, 59, 1792886399},
    {2026, 10, 25, 3, 0, 0, 1792893600},
    {1970, 1, 1, 0, 59, 59, -1}, // 1969 in UTC
    {1970, 1, 1, 1, 0, 0, 0},
};
// UTC−5 in winter and −4 in summer, changing on the second Sunday of March and the first of
// November; 3600 is 01:00 UTC on 1 January 1970, still 31 December 1969 locally.
const std::vector<ToLocalCase> kNewYorkToLocal = {
    {1768478400, "2026/01/15 07:00:00", 4, false}, {1784116800, "2026/07/15 08:00:00", 3, false},
    {1772953199, "2026/03/08 01:59:59", 0, false}, {1772953200, "2026/03/08 03:00:00", 0, false},
    {1793511000, "2026/11/01 01:30:00", 0, false}, {1793514600, "2026/11/01 01:30:00", 0, false},
    {3600, "1969/12/31 20:00:00", 3, false},
};
// Local fields in 1969 are accepted when their UTC count is not negative: 20:00 on 31 December is
// 3600, while 18:59:59 is one second before the epoch.
const std::vector<ToUtcCase> kNewYorkToUtc = {
    {2026, 1, 15, 7, 0, 0, 1768478400},  {2026, 7, 15, 8, 0, 0, 1784116800},
    {2026, 3, 8, 2, 30, 0, 1772955000},  // skipped: 03:30 summer time
    {2026, 11, 1, 1, 30, 0, 1793511000}, // first of two
    {1969, 12, 31, 20, 0, 0, 3600},      {1969, 12, 31, 18, 59, 59, -1},
};

// UTC0 covers the epoch and a leap day. The rule-string zones run on every platform, and the zone
// database names run only off Windows.
std::vector<Zone> Zones() {
    return {
        {"UTC0",
         {{0, "1970/01/01 00:00:00", 4, false},
          {-1, "1969/12/31 23:59:59", 3, false},
          {1709208000, "2024/02/29 12:00:00", 4, false}},
         {{1970, 1, 1, 0, 0, 0, 0},
          {1969, 12, 31, 23, 59, 59, -1},
          {2024, 2, 29, 12, 0, 0, 1709208000}}},
            {"CET-1CEST,M3.5.0,M10.5.0/3", kBerlinToLocal, kBerlinToUtc},
            {"EST5EDT,M3.2.0,M11.1.0", kNewYorkToLocal, kNewYorkToUtc},
#if !defined(_WIN32)
            {"Europe/Berlin", kBerlinToLocal, kBerlinToUtc},
            {"America/New_York", kNewYorkToLocal, kNewYorkToUtc},
#endif
    };
}

// Zone database names carry the zone's history; POSIX rule strings apply one rule to every year.
bool IsZoneDatabaseName(const char *tz) {
    // A ',' marks a POSIX rule and a '/' a database path: "Europe/Berlin" counts as a database
    // name, while "UTC0" and the rule strings do not.
    return std::strchr(tz, ',') == nullptr && std::strchr(tz, '/') != nullptr;
}

TEST(LocalTime, FollowsTheZoneRulesOfTheDateConverted) {
    int zonesRun = 0;
    for (const Zone &zone : Zones()) {
        ZoneScope scope(zone.tz);
        if (!scope.Active()) continue;
        ++zonesRun;
        for (const ToLocalCase &c : zone.toLocal) {
            // Historical rows need the zone's history, which a rule string lacks.
            if (c.historical && !IsZoneDatabaseName(zone.tz)) continue;
            SCOPED_TRACE(testing::Message() << "TZ=" << zone.tz << " utc " << c.utc);
            // A negative count cannot be a cQV_SysTime, so for such a count only tTimeb, with its
            // signed seconds, is checked.
            if (c.utc >= 0) {
                // 123456789 ns past the second shows as .123, because the text truncates to
                // milliseconds.
                cQV_SysTime t(static_cast<uint64_t>(c.utc) * kNs + 123456789u);
                cQV_DateTime dt;
                dt = t;
                EXPECT_EQ(Str(dt.ToString()), std::string(c.local) + ".123");
                EXPECT_EQ(dt.weekDay, c.weekDay);
                EXPECT_EQ(dt.nsec, 123456789u);
                EXPECT_EQ(Str(t.ToString()), std::string(c.local) + ".123");
            }
            tTimeb b(static_cast<long>(c.utc), 45);
            EXPECT_EQ(Str(b.ToString()), std::string(c.local) + ".045");
        }
    }
    if (zonesRun == 0) GTEST_SKIP() << "this platform fixes the zone at process start";
}

TEST(LocalTime, ToSysTimeResolvesLocalFieldsUnderTheZoneRules) {
    int zonesRun = 0;
    for (const Zone &zone : Zones()) {
        ZoneScope scope(zone.tz);
        if (!scope.Active()) continue;
        ++zonesRun;
        for (const ToUtcCase &c : zone.toUtc) {
            SCOPED_TRACE(testing::Message() << "TZ=" << zone.tz << " " << c.y << "-" << c.mo << "-"
                                            << c.d << " " << c.h << ":" << c.mi << ":" << c.s);
            cQV_DateTime dt = Fields(c.y, c.mo, c.d, c.h, c.mi, c.s, 250000000);
            // 42 marks the refused cases, which must leave it unchanged.
            cQV_SysTime t(uint64_t(42));
            if (c.utc < 0) {
                EXPECT_FALSE(dt.ToSysTime(t));
                EXPECT_EQ(t.nanoseconds, 42u);
            } else {
                EXPECT_TRUE(dt.ToSysTime(t));
                // The 250 ms in the fields carries into the count.
                EXPECT_EQ(t.nanoseconds, static_cast<uint64_t>(c.utc) * kNs + 250000000u);
            }
        }
    }
    if (zonesRun == 0) GTEST_SKIP() << "this platform fixes the zone at process start";
}

// Daylight saving in New York began on the first Sunday of April until 2006 and on the second
// Sunday of March since 2007: 2006-03-20 12:00 UTC was 07:00 standard time, not 08:00. A zone
// database name carries that history on POSIX; on Windows the zone is fixed when the process starts
// and the system's own zone records carry it (the process runs under TZ=EST5EDT for this).
TEST(ZoneHistory, NewYorkIn2006FollowsThatYearsRule) {
#if defined(_WIN32)
    // On Windows the zone comes from the process's TZ, so the scope only checks that this rule
    // string was the one given.
    ZoneScope scope("EST5EDT,M3.2.0,M11.1.0");
#else
    ZoneScope scope("America/New_York");
#endif
    if (!scope.Active()) GTEST_SKIP() << "this platform fixes the zone at process start";
    const int64_t utc = 1142856000; // 2006-03-20 12:00:00 UTC, a Monday
    cQV_SysTime t(static_cast<uint64_t>(utc) * kNs);
    EXPECT_EQ(Str(t.ToString()), "2006/03/20 07:00:00.000");
    cQV_DateTime dt;
    dt = t;
    // Monday is 1, with Sunday as 0.
    EXPECT_EQ(dt.weekDay, 1);
    EXPECT_EQ(Str(tTimeb(static_cast<long>(utc), 0).ToString()), "2006/03/20 07:00:00.000");
    // The way back resolves the local fields under the same year's rule.
    cQV_SysTime back(uint64_t(0));
    EXPECT_TRUE(Fields(2006, 3, 20, 7, 0, 0, 0).ToSysTime(back));
    EXPECT_EQ(back.nanoseconds, static_cast<uint64_t>(utc) * kNs);
    // A date under the current rule in the same zone: 2007-03-20 12:00 UTC is 08:00 summer time.
    cQV_SysTime t2007(static_cast<uint64_t>(1174392000) * kNs);
    EXPECT_EQ(Str(t2007.ToString()), "2007/03/20 08:00:00.000");
}

TEST(LocalTime, ToSysTimeCoversTheWholeCountRange) {
    ZoneScope scope("UTC0");
    if (!scope.Active()) GTEST_SKIP() << "this platform fixes the zone at process start";
    // Starting at 1 shows that a result of 0 was written by the conversion.
    cQV_SysTime t(uint64_t(1));
    EXPECT_TRUE(Fields(1970, 1, 1, 0, 0, 0, 0).ToSysTime(t));
    EXPECT_EQ(t.nanoseconds, 0u);
    cQV_DateTime zero;
    zero = t;
    EXPECT_EQ(Str(zero.ToString()), "1970/01/01 00:00:00.000");
    // 1 January 1970 was a Thursday, which is 4.
    EXPECT_EQ(zero.weekDay, 4);

    // 2554-07-21 23:34:33.709551615 UTC is the largest count.
    EXPECT_TRUE(Fields(2554, 7, 21, 23, 34, 33, 709551615).ToSysTime(t));
    // 2^64 − 1 ns is 18446744073 s plus 709551615 ns, the date above in UTC, and its text
    // truncates to .709.
    EXPECT_EQ(t.nanoseconds, std::numeric_limits<uint64_t>::max());
    cQV_DateTime last;
    last = t;
    EXPECT_EQ(Str(last.ToString()), "2554/07/21 23:34:33.709");
    t = uint64_t(5);
    // One nanosecond further, or one second further, does not fit in 64 bits and is refused,
    // leaving t at 5.
    EXPECT_FALSE(Fields(2554, 7, 21, 23, 34, 33, 709551616).ToSysTime(t));
    EXPECT_FALSE(Fields(2554, 7, 21, 23, 34, 34, 0).ToSysTime(t));
    EXPECT_EQ(t.nanoseconds, 5u);
}

} // namespace
