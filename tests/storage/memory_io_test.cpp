// The memory stream: positions, overwrites, the decimal scans and the sticky status.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "qv_storage.h"
#include "storage_test_util.h"

using namespace Quorvel;
using storagetest::Bytes;
using storagetest::Load;

namespace {

// Gives a literal as the unsigned bytes the write calls take; each call passes its own count, so
// the terminating zero is never written.
const unsigned char *U(const char *s) {
    return reinterpret_cast<const unsigned char *>(s);
}

// A failure must record the file error code, the "osstorage" tag, this exact message and a
// positive line number.
void ExpectStatus(cMemoryIO &io, const char *text) {
    EXPECT_EQ(io.GetStatus().code, kErrFile);
    EXPECT_STREQ(io.GetStatus().file, "osstorage");
    EXPECT_STREQ(io.GetStatus().text, text);
    EXPECT_GT(io.GetStatus().line, 0);
}

} // namespace

// Numbers are bare decimal digits with no separator, so 12, -5 and 0 run together into "12-50" and
// the position ends at 5.
TEST(MemoryIO, NumbersAreBareDecimalText) {
    cMemoryIO io;
    EXPECT_TRUE(io.WriteUlong(12));
    EXPECT_TRUE(io.WriteLong(-5));
    EXPECT_TRUE(io.WriteUlong(0));
    EXPECT_EQ(Bytes(io), "12-50");
    EXPECT_EQ(io.Tell(), 5u);

    io.Reset();
    EXPECT_TRUE(io.WriteUlong(4294967295u));
    EXPECT_TRUE(io.WriteLong(-2147483647 - 1));
    EXPECT_TRUE(io.WriteLong(2147483647));
    EXPECT_EQ(Bytes(io), "4294967295-21474836482147483647");
}

// Besides the text, the outcome and the value, taken is the position after the read, which shows
// how many bytes the scan consumed.
struct ScanCase {
    const char *text;
    bool ok;
    long long value; // the value read (or, for a failing ReadLong, what value holds after it)
    unsigned taken;
};

// Cases print as their text, so that a failing case names itself.
void PrintTo(const ScanCase &c, std::ostream *os) {
    *os << storagetest::Printable(c.text);
}

class UlongScan : public ::testing::TestWithParam<ScanCase> {};

// ReadUlong takes digits only, with no white space or sign, and consumes at most 11 of them.
// Values above 4294967295 saturate to it. On failure v keeps 777 and the position stays 0.
TEST_P(UlongScan, ReadsDigitsOnly) {
    const ScanCase &c = GetParam();
    cMemoryIO io;
    Load(io, c.text);
    unsigned v = 777;
    EXPECT_EQ(io.ReadUlong(v), c.ok);
    if (!c.ok) {
        EXPECT_STREQ(io.GetStatus().text, "Failed to read tUlong");
        // Cleared before Tell, because a stream in error reports position 0 whatever its real
        // position is.
        io.GetStatus().Reset();
    }
    if (c.ok)
        EXPECT_EQ(v, static_cast<unsigned>(c.value));
    else
        EXPECT_EQ(v, 777u);
    EXPECT_EQ(io.Tell(), c.taken);
}

// For example, "123456789012" stops after 11 digits, still saturated; "00000000007x" takes its 11
// digits as 7.
INSTANTIATE_TEST_SUITE_P(MemoryIO, UlongScan,
                         ::testing::Values(ScanCase{"4294967295", true, 4294967295ll, 10},
                                           ScanCase{"4294967296", true, 4294967295ll, 10},
                                           ScanCase{"99999999999", true, 4294967295ll, 11},
                                           ScanCase{"123456789012", true, 4294967295ll, 11},
                                           ScanCase{"00000000007x", true, 7, 11},
                                           ScanCase{"0", true, 0, 1},
                                           ScanCase{"12;34", true, 12, 2},
                                           ScanCase{" 7", false, 0, 0}, ScanCase{"+7", false, 0, 0},
                                           ScanCase{"-7", false, 0, 0}, ScanCase{"", false, 0, 0},
                                           ScanCase{"x1", false, 0, 0}));

class LongScan : public ::testing::TestWithParam<ScanCase> {};

// ReadLong takes an optional minus sign and then digits, at most 11 bytes in all, saturating to
// the int range. A failure after a minus sign with no digit ("-", "-a") sets the value to 0; a
// failure with no sign leaves 777.
TEST_P(LongScan, ReadsSignAndDigits) {
    const ScanCase &c = GetParam();
    cMemoryIO io;
    Load(io, c.text);
    int v = 777;
    EXPECT_EQ(io.ReadLong(v), c.ok);
    if (!c.ok) {
        EXPECT_STREQ(io.GetStatus().text, "Failed to read int");
        io.GetStatus().Reset();
    }
    EXPECT_EQ(v, static_cast<int>(c.value));
    EXPECT_EQ(io.Tell(), c.taken);
}

INSTANTIATE_TEST_SUITE_P(
    MemoryIO, LongScan,
    ::testing::Values(ScanCase{"-2147483648", true, -2147483647ll - 1, 11},
                      ScanCase{"-2147483649", true, -2147483647ll - 1, 11},
                      ScanCase{"-99999999999", true, -2147483647ll - 1, 11}, // 10 digits taken
                      ScanCase{"2147483647", true, 2147483647, 10},
                      ScanCase{"2147483648", true, 2147483647, 10},
                      ScanCase{"99999999999", true, 2147483647, 11}, ScanCase{"-0", true, 0, 2},
                      ScanCase{"-12-3", true, -12, 3}, ScanCase{"-a", false, 0, 0},
                      ScanCase{"-", false, 0, 0}, ScanCase{"x", false, 777, 0},
                      ScanCase{"", false, 777, 0}, ScanCase{"+5", false, 777, 0},
                      ScanCase{" 5", false, 777, 0}));

// The 11-byte limit splits a long run of digits. "123456789012" reads as 4294967295 and then 2.
// "-99999999999" reads as the int minimum and then 9.
TEST(MemoryIO, ATwelfthDigitIsLeftForTheNextRead) {
    cMemoryIO io;
    Load(io, "123456789012");
    unsigned a = 0, b = 0;
    ASSERT_TRUE(io.ReadUlong(a));
    ASSERT_TRUE(io.ReadUlong(b));
    EXPECT_EQ(a, 4294967295u);
    EXPECT_EQ(b, 2u);
    EXPECT_TRUE(io.IsEof());

    Load(io, "-99999999999");
    int s = 0, t = 0;
    ASSERT_TRUE(io.ReadLong(s));
    ASSERT_TRUE(io.ReadLong(t));
    EXPECT_EQ(s, -2147483647 - 1);
    EXPECT_EQ(t, 9);
}

// Any position from 0 to the length is accepted, and the length itself counts as the end. Position
// 11 of 10 bytes fails.
TEST(MemoryIO, SeekUpToTheLength) {
    cMemoryIO io;
    Load(io, "0123456789");
    EXPECT_TRUE(io.Seek(10));
    EXPECT_TRUE(io.IsEof());
    EXPECT_TRUE(io.Seek(0));
    EXPECT_FALSE(io.IsEof());
    EXPECT_FALSE(io.Seek(11));
    ExpectStatus(io, "Failed to seek to position 11");
}

// Writes overwrite bytes in place and extend the stream where they run past its end: "WXYZ"
// written at 8 of 10 bytes gives length 12. Size is the block's capacity (16); length is the part
// in use.
TEST(MemoryIO, WritesOverwriteInPlaceAndExtendAtTheEnd) {
    cMemoryIO io;
    Load(io, "0123456789");
    ASSERT_TRUE(io.Seek(1));
    ASSERT_TRUE(io.WriteBytes(3, U("abc")));
    EXPECT_EQ(Bytes(io), "0abc456789");
    EXPECT_EQ(io.Tell(), 4u);
    ASSERT_TRUE(io.Seek(8));
    ASSERT_TRUE(io.WriteBytes(4, U("WXYZ")));
    EXPECT_EQ(Bytes(io), "0abc4567WXYZ");
    EXPECT_EQ(io.GetBuffer().GetSize(), 16u);
    EXPECT_TRUE(io.WriteBytes(0, nullptr));
    EXPECT_TRUE(io.WriteFlush());
    EXPECT_EQ(io.GetBuffer().GetLength(), 12u);
}

// A write or read whose caller bytes are the stream's own: the result must be what copying those
// bytes aside first would give, whether the block has to grow (and may move) on the way, and
// whether the source and the target overlap.
struct OwnBytesCase {
    const char *name;
    unsigned length;   // bytes in the stream before, "0123..." cycled
    unsigned position; // where the write starts
    unsigned from;     // offset of the source inside the stream's bytes
    unsigned count;
};

// The 62-character cycle keeps neighbouring bytes distinct, so a wrong offset changes the result;
// the -1 leaves out the terminating zero.
std::string Cycled(unsigned n) {
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string s;
    for (unsigned i = 0; i < n; ++i)
        s += kDigits[i % (sizeof kDigits - 1)];
    return s;
}

TEST(MemoryIO, WriteBytesFromTheStreamsOwnBytesWritesWhatTheyHeldBefore) {
    std::vector<OwnBytesCase> cases = {
        {"whole block appended", 16, 16, 0, 16},
        {"overlap, shifted right", 16, 1, 0, 10},
        {"overlap, shifted left", 16, 0, 1, 10},
        {"overlap, growing past the end", 16, 10, 4, 12},
        {"tail of the block appended", 20, 20, 18, 2},
        {"onto itself", 10, 3, 3, 5},
    };
    // Every length up to 64 appended to itself: most of them make the block grow.
    for (unsigned n = 1; n <= 64; ++n)
        cases.push_back({"self appended", n, n, 0, n});
    for (const OwnBytesCase &c : cases) {
        const std::string label = std::string(c.name) + ", length " + std::to_string(c.length);
        cMemoryIO io;
        Load(io, Cycled(c.length));
        std::string expected = Bytes(io);
        const std::string source = expected.substr(c.from, c.count);
        // The expected result comes from a separate copy made before the write. The source is
        // written at the position, replacing bytes up to the end and appending the rest. For
        // example, 16 bytes with source 4..15 written at 10 replace 6 bytes and append 6.
        expected.replace(c.position, std::min<size_t>(c.count, expected.size() - c.position),
                         source);
        ASSERT_TRUE(io.Seek(c.position)) << label;
        // Points into the block as it is before the write, which may grow and move the block.
        const unsigned char *own = io.GetBuffer();
        ASSERT_TRUE(io.WriteBytes(c.count, own + c.from)) << label;
        EXPECT_EQ(Bytes(io), expected) << label;
        EXPECT_EQ(io.Tell(), c.position + c.count) << label;
    }
}

// Reading 6 bytes from position 1 into offset 2 of the same block must give "0112345689", exactly
// what reading through a separate buffer would give.
TEST(MemoryIO, ReadBytesIntoTheStreamsOwnBytesCopiesWhatTheyHeldBefore) {
    for (unsigned target : {0u, 2u}) {
        cMemoryIO io;
        Load(io, "0123456789");
        ASSERT_TRUE(io.Seek(1));
        unsigned char *own = io.GetBuffer();
        ASSERT_TRUE(io.ReadBytes(6, own + target));
        std::string expected = "0123456789";
        expected.replace(target, 6, "123456");
        EXPECT_EQ(Bytes(io), expected) << "into offset " << target;
        EXPECT_EQ(io.Tell(), 7u);
    }
}

// A read past the length fails whole and does not move the position: from 4 of 6, a read of 3
// fails, while 2 bytes read and reach the end.
TEST(MemoryIO, ReadBytesNeverPassesTheLength) {
    cMemoryIO io;
    Load(io, "abcdef");
    unsigned char out[8] = {};
    ASSERT_TRUE(io.ReadBytes(4, out));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 4), "abcd");
    EXPECT_TRUE(io.ReadBytes(0, out));
    EXPECT_FALSE(io.ReadBytes(3, out));
    ExpectStatus(io, "Failed to read 3 bytes");
    io.GetStatus().Reset();
    EXPECT_EQ(io.Tell(), 4u);
    // A count that would wrap the position is refused, not wrapped.
    EXPECT_FALSE(io.ReadBytes(0xFFFFFFFFu, out));
    io.GetStatus().Reset();
    EXPECT_EQ(io.Tell(), 4u);
    ASSERT_TRUE(io.ReadBytes(2, out));
    EXPECT_TRUE(io.IsEof());
}

// After a failure every call returns false and changes nothing: Tell reports 0 and IsEof reports
// false. The first message and its line are kept until the status is cleared.
TEST(MemoryIO, AFailureIsStickyUntilCleared) {
    cMemoryIO io;
    Load(io, "12 34");
    unsigned v = 0;
    int s = 0;
    unsigned char b;
    ASSERT_TRUE(io.ReadUlong(v));
    EXPECT_FALSE(io.ReadUlong(v)); // the space
    ExpectStatus(io, "Failed to read tUlong");
    const int line = io.GetStatus().line;

    EXPECT_EQ(io.Tell(), 0u);
    EXPECT_FALSE(io.Seek(0));
    EXPECT_FALSE(io.WriteBytes(1, U("x")));
    EXPECT_FALSE(io.WriteUlong(1));
    EXPECT_FALSE(io.WriteLong(1));
    EXPECT_FALSE(io.WriteFlush());
    EXPECT_FALSE(io.ReadBytes(1, &b));
    EXPECT_FALSE(io.ReadUlong(v));
    EXPECT_FALSE(io.ReadLong(s));
    EXPECT_FALSE(io.IsEof());
    // The first cause is kept and nothing was touched.
    EXPECT_STREQ(io.GetStatus().text, "Failed to read tUlong");
    EXPECT_EQ(io.GetStatus().line, line);
    EXPECT_EQ(Bytes(io), "12 34");

    // The bytes are emptied but the error remains, so the following write fails and the length
    // stays 0.
    io.Reset(); // keeps the status
    EXPECT_FALSE(io.WriteUlong(5));
    EXPECT_EQ(io.GetBuffer().GetLength(), 0u);

    io.GetStatus().Reset();
    EXPECT_TRUE(io.WriteUlong(5));
    EXPECT_EQ(Bytes(io), "5");

    io.ReadBytes(9, &b);
    ASSERT_TRUE(io.GetStatus().IsError());
    cDataBuf fresh(16);
    ASSERT_TRUE(fresh.AddSegment(U("77"), 2));
    io.SetBuffer(fresh); // clears the status
    EXPECT_TRUE(io.GetStatus().IsNotError());
    ASSERT_TRUE(io.ReadUlong(v));
    EXPECT_EQ(v, 77u);
}

// The stream takes the caller's block itself: the same address, with the source buffer left empty
// and holding no block. The old bytes are gone and the position restarts at 0.
TEST(MemoryIO, SetBufferTakesTheBytesAndRestartsAtZero) {
    cMemoryIO io;
    ASSERT_TRUE(io.WriteBytes(3, U("old")));
    cDataBuf b(16);
    ASSERT_TRUE(b.AddSegment(U("new bytes"), 9));
    const unsigned char *block = b;
    io.SetBuffer(b);
    EXPECT_EQ(static_cast<unsigned char *>(b), nullptr);
    EXPECT_EQ(b.GetLength(), 0u);
    EXPECT_EQ(io.Tell(), 0u);
    EXPECT_EQ(static_cast<const unsigned char *>(io.GetBuffer()), block);
    EXPECT_EQ(Bytes(io), "new bytes");
}

// Copying moves rather than shares: the target gets the bytes and the position, and the source is
// left empty at 0, where IsEof holds.
TEST(MemoryIO, CopiesMoveTheBytesAndLeaveTheSourceEmptyAtZero) {
    cMemoryIO a;
    ASSERT_TRUE(a.WriteBytes(6, U("abcdef")));
    ASSERT_TRUE(a.Seek(2));
    cMemoryIO b(a);
    EXPECT_EQ(Bytes(b), "abcdef");
    EXPECT_EQ(b.Tell(), 2u);
    EXPECT_EQ(a.GetBuffer().GetLength(), 0u);
    EXPECT_EQ(a.Tell(), 0u);
    // The emptied source writes from its start, with no gap of unwritten bytes.
    ASSERT_TRUE(a.WriteBytes(1, U("z")));
    EXPECT_EQ(Bytes(a), "z");

    cMemoryIO c;
    ASSERT_TRUE(c.WriteBytes(1, U("q")));
    c = b;
    EXPECT_EQ(Bytes(c), "abcdef");
    EXPECT_EQ(c.Tell(), 2u);
    EXPECT_EQ(b.GetBuffer().GetLength(), 0u);
    EXPECT_TRUE(b.IsEof());
    // Growing the copy's buffer goes in steps of 16.
    ASSERT_TRUE(c.Seek(6));
    ASSERT_TRUE(c.WriteBytes(11, U("0123456789a")));
    // Position 6 plus 11 bytes needs 17, so the size steps up to 32.
    EXPECT_EQ(c.GetBuffer().GetSize(), 32u);
}

// Shortening the buffer under the position draws the position back to the new length, here from 8
// to 3, so the next write appends there.
TEST(MemoryIO, APositionPastABufferTheCallerShortenedIsDrawnBack) {
    cMemoryIO io;
    Load(io, "0123456789");
    ASSERT_TRUE(io.Seek(8));
    ASSERT_TRUE(io.GetBuffer().SetLength(3));
    EXPECT_EQ(io.Tell(), 3u);
    EXPECT_TRUE(io.IsEof());
    ASSERT_TRUE(io.WriteBytes(2, U("ab")));
    EXPECT_EQ(Bytes(io), "012ab");
}

// Under a locale that uses ',' as its decimal mark, the numbers are still written as plain digits
// and read back to the same values.
TEST(MemoryIO, NumbersReadBackUnderEveryLocale) {
    storagetest::OtherLocale locale;
    if (!locale.active) GTEST_SKIP() << "no locale with ',' as decimal mark here";
    cMemoryIO io;
    ASSERT_TRUE(io.WriteUlong(1234567));
    ASSERT_TRUE(io.WriteBytes(1, U(" ")));
    ASSERT_TRUE(io.WriteLong(-7654321));
    EXPECT_EQ(Bytes(io), "1234567 -7654321");
    ASSERT_TRUE(io.Seek(0));
    unsigned u = 0;
    int s = 0;
    unsigned char sep;
    ASSERT_TRUE(io.ReadUlong(u));
    ASSERT_TRUE(io.ReadBytes(1, &sep));
    ASSERT_TRUE(io.ReadLong(s));
    EXPECT_EQ(u, 1234567u);
    EXPECT_EQ(s, -7654321);
}
