// Value traits of the host's types: the binary string form under truncation and hostile length
// prefixes, and the text forms of doubles, integers and booleans.
#include "tests/support/AllocationCounter.h"

#include "host/Types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks how the host's value types turn into bytes and text and back. The helpers build expected
// byte images and large values, and a shared table of strings feeds the binary tests, which read
// whole, truncated and corrupt images. The text tests use tables of accepted and rejected
// spellings, and doubles are also compared with a brute-force search for the shortest text.
// Throughout, output variables start from a recognisable value, because a failed read must return
// false and leave its output as it was.
std::string written(const std::string& value) {
  std::ostringstream oss;
  kor::StringType::writeb(oss, value);
  return oss.str();
}

// Takes ints so that values above 0x7f can be listed without a narrowing error in the braces; the
// cast then keeps the low eight bits, so 0xff becomes one byte of all ones.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list)
    s.push_back(static_cast<char>(b));
  return s;
}

// 131 is odd, so each run of 256 bytes holds every byte value, and the shifted term moves the
// pattern on by one every 512 bytes: byte 0 is 0 and byte 512 is 1. A reader that repeated or
// dropped a 512-byte block would therefore produce a different string.
std::string megabyte() {
  std::string s(1 << 20, '\0');
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<char>((i * 131 + (i >> 9)) & 0xff);
  return s;
}

// --- StringType binary form -------------------------------------------------------------------

struct StringCase {
  // Names the case in failure output, where the value itself may hold NUL bytes or a megabyte of
  // data.
  const char* label;
  std::string value;
};

// The table is built on the first call and then shared, so the megabyte value is made once and the
// returned reference stays valid for the tests that loop over it.
const std::vector<StringCase>& stringCases() {
  static const std::vector<StringCase> cases = {
      {"empty", ""},
      {"one byte", "a"},
      {"only NUL", std::string(1, '\0')},
      {"NUL inside", std::string("ab\0\0cd\0", 7)},
      {"high bytes", bytes({0xff, 0xfe, 0x80, 0x00, 0x7f})},
      {"length byte boundary", std::string(256, 'x')},
      {"1 MB", megabyte()},
  };
  return cases;
}

TEST(StringTypeBinary, WritesALittleEndianLengthThenTheBytes) {
  EXPECT_EQ(written("abc"), bytes({3, 0, 0, 0, 'a', 'b', 'c'}));
  EXPECT_EQ(written(""), bytes({0, 0, 0, 0}));
  // 0x10203 is 66051 bytes, a length whose low three bytes all differ, so the expected 3, 2, 1, 0
  // fixes the byte order. Only the prefix is compared.
  EXPECT_EQ(written(std::string(0x10203, 'z')).substr(0, 4), bytes({3, 2, 1, 0}));
}

TEST(StringTypeBinary, EveryValueRoundTrips) {
  for (const StringCase& c : stringCases()) {
    SCOPED_TRACE(c.label);
    std::string image = written(c.value);
    EXPECT_EQ(image.size(), c.value.size() + 4);
    std::istringstream iss(image);
    // Starts non-empty so that a reader which appended to the output would be caught, most plainly
    // by the empty case.
    std::string out = "previous";
    ASSERT_TRUE(kor::StringType::readb(iss, out));
    // Compared inside EXPECT_TRUE so that a failure does not print both strings, which may be a
    // megabyte each.
    EXPECT_TRUE(out == c.value);
    EXPECT_EQ(iss.peek(), EOF); // exactly what was written is consumed
  }
}

// Each read must stop exactly at the end of its own value, since a byte too many or too few would
// shift the next length prefix.
TEST(StringTypeBinary, ValuesWrittenBackToBackReadBackInOrder) {
  std::ostringstream oss;
  for (const StringCase& c : stringCases())
    kor::StringType::writeb(oss, c.value);
  std::istringstream iss(oss.str());
  for (const StringCase& c : stringCases()) {
    std::string out;
    ASSERT_TRUE(kor::StringType::readb(iss, out)) << c.label;
    EXPECT_TRUE(out == c.value) << c.label;
  }
  std::string out = "kept";
  // The stream is now used up, so one more read has no prefix to take and must fail without
  // touching the output.
  EXPECT_FALSE(kor::StringType::readb(iss, out));
  EXPECT_EQ(out, "kept");
}

// Each proper prefix of a written value is a truncated value: the read fails and the output keeps
// what it held.
TEST(StringTypeBinary, EveryTruncationFailsAndLeavesTheOutputUnchanged) {
  for (const StringCase& c : stringCases()) {
    SCOPED_TRACE(c.label);
    std::string image = written(c.value);
    std::vector<std::size_t> cuts;
    // Small images are cut at every position: the empty string's four-byte image gives cuts 0 to
    // 3, all inside the length prefix.
    if (image.size() <= 1024) {
      for (std::size_t cut = 0; cut < image.size(); ++cut)
        cuts.push_back(cut);
    } else {
      // All cuts of the prefix and around the chunks a reader might work in, then the tail.
      for (std::size_t cut = 0; cut < 16; ++cut)
        cuts.push_back(cut);
      // For each power of two the cuts fall one byte before it, on it, and four bytes after it.
      // The last leaves exactly that many payload bytes behind the four-byte prefix, so 4100
      // leaves 4096. Cuts may repeat, which does no harm.
      for (std::size_t k = 1; (std::size_t(1) << k) < image.size(); ++k)
        for (std::size_t near :
             {(std::size_t(1) << k) - 1, std::size_t(1) << k, (std::size_t(1) << k) + 4})
          if (near < image.size())
            cuts.push_back(near);
      // Only the final byte is missing, the shortest possible truncation.
      cuts.push_back(image.size() - 1);
    }
    for (std::size_t cut : cuts) {
      std::istringstream iss(image.substr(0, cut));
      std::string out = "sentinel";
      ASSERT_FALSE(kor::StringType::readb(iss, out)) << "cut at " << cut;
      ASSERT_EQ(out, "sentinel") << "cut at " << cut;
    }
  }
}

TEST(StringTypeBinary, AHugeLengthOnAShortStreamFailsWithoutAHugeAllocation) {
  const std::size_t limit = 1 << 20; // far below any announced length
  struct Case {
    const char* label;
    std::string image;
  };
  // The prefixes are little-endian. 0x7FFFFFFF is the largest signed 32-bit value and 0x80000000
  // the first that would turn negative if read as signed, so both sides of that boundary are
  // covered.
  const std::vector<Case> cases = {
      {"0xFFFFFFFF then 6 bytes", bytes({0xff, 0xff, 0xff, 0xff, 1, 2, 3, 4, 5, 6})},
      {"0x80000000 then nothing", bytes({0x00, 0x00, 0x00, 0x80})},
      {"0x7FFFFFFF then 6 bytes", bytes({0xff, 0xff, 0xff, 0x7f, 1, 2, 3, 4, 5, 6})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::istringstream iss(c.image);
    std::string out = "sentinel";
    // Declared outside the block so that the figures outlive the counting scope. They are copied
    // before the expectations run, which keeps the test framework's own allocations out of them.
    kortest::AllocationStats stats;
    bool ok;
    {
      kortest::AllocationScope scope;
      ok = kor::StringType::readb(iss, out);
      stats = scope.stats();
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "sentinel");
    // The largest single request and the sum are both bounded; the sum also catches a reader that
    // reaches a huge size through many small steps.
    EXPECT_LT(stats.largest, limit);
    EXPECT_LT(stats.bytes, limit);
  }
}

TEST(StringTypeBinary, ReadingAMegabyteCostsAboutAMegabyte) {
  std::string value = megabyte();
  // The image and its stream are built before counting starts, so only what readb allocates is
  // measured.
  std::istringstream iss(written(value));
  std::string out;
  kortest::AllocationStats stats;
  {
    kortest::AllocationScope scope;
    ASSERT_TRUE(kor::StringType::readb(iss, out));
    stats = scope.stats();
  }
  EXPECT_TRUE(out == value);
  // The counter sees the host library's allocations (so the test above means something), and
  // growing by steps costs at most a few times the final size, all steps together.
  EXPECT_GE(stats.bytes, value.size());
  // For 1048576 bytes the total must stay under 4194304. A buffer that doubles as it grows fits,
  // because its earlier sizes together add less than its last one.
  EXPECT_LT(stats.bytes, 4 * value.size());
}

// --- fixed-size binary forms ------------------------------------------------------------------

template <class Traits>
void expectRoundTripAndTruncation(typename Traits::RealType value, const std::string& image,
                                  typename Traits::RealType sentinel) {
  // Checks the written image, the way back, and every proper prefix. The sentinel must differ from
  // the value, or a truncated read that wrote its output could go unnoticed.
  std::ostringstream oss;
  Traits::writeb(oss, value);
  ASSERT_EQ(oss.str(), image);
  std::istringstream iss(image);
  typename Traits::RealType out = sentinel;
  ASSERT_TRUE(Traits::readb(iss, out));
  // Bytes are compared because == cannot do the job for doubles: a NaN is unequal to itself, and
  // -0.0 equals 0.0.
  EXPECT_EQ(std::memcmp(&out, &value, sizeof value), 0);
  for (std::size_t cut = 0; cut < image.size(); ++cut) {
    std::istringstream truncated(image.substr(0, cut));
    typename Traits::RealType kept = sentinel;
    EXPECT_FALSE(Traits::readb(truncated, kept)) << "cut at " << cut;
    EXPECT_EQ(std::memcmp(&kept, &sentinel, sizeof kept), 0) << "cut at " << cut;
  }
}

TEST(FixedBinaryForms, LittleEndianImagesRoundTripAndTruncationsFail) {
  expectRoundTripAndTruncation<kor::DoubleType>(1.0, bytes({0, 0, 0, 0, 0, 0, 0xf0, 0x3f}), 7.0);
  // Negative zero differs from zero in the sign bit alone, which is the top bit of the last byte
  // written.
  expectRoundTripAndTruncation<kor::DoubleType>(-0.0, bytes({0, 0, 0, 0, 0, 0, 0, 0x80}), 7.0);
  double payloadNan;
  // A quiet NaN with extra bits set in its fraction. The pattern is copied in as bytes, and the
  // round trip must keep those bits and not replace them with a standard NaN.
  std::uint64_t pattern = 0x7ff8000000abcdefULL;
  std::memcpy(&payloadNan, &pattern, sizeof pattern);
  expectRoundTripAndTruncation<kor::DoubleType>(
      payloadNan, bytes({0xef, 0xcd, 0xab, 0, 0, 0, 0xf8, 0x7f}), 7.0);
  expectRoundTripAndTruncation<kor::IntegerType>(-1, std::string(8, '\xff'), 5);
  expectRoundTripAndTruncation<kor::IntegerType>(std::numeric_limits<std::int64_t>::min(),
                                                 bytes({0, 0, 0, 0, 0, 0, 0, 0x80}), 5);
  // All eight bytes differ, so any swap of positions would show.
  expectRoundTripAndTruncation<kor::IntegerType>(0x0102030405060708LL,
                                                 bytes({8, 7, 6, 5, 4, 3, 2, 1}), 5);
  expectRoundTripAndTruncation<kor::BooleanType>(true, bytes({1}), false);
  expectRoundTripAndTruncation<kor::BooleanType>(false, bytes({0}), true);
}

TEST(FixedBinaryForms, ABooleanByteOtherThanZeroOrOneIsCorrupt) {
  // 0x80 and 0xff have the top bit set and are negative as signed chars; like 2 and 0x7f, they
  // must not pass for true.
  for (int byte : {2, 0x7f, 0x80, 0xff}) {
    std::istringstream iss(bytes({byte}));
    bool out = true;
    EXPECT_FALSE(kor::BooleanType::readb(iss, out)) << byte;
    EXPECT_TRUE(out);
  }
}

// --- DoubleType text form ---------------------------------------------------------------------

// The shortest text that reads back to v, found by trying every precision of the two plain forms:
// scientific ("5.3e+16", "1e-07") and fixed ("0.001", "53165205877497296").
std::size_t shortestRoundTripLength(double v) {
  // Stays at npos until a text reads back. Seventeen significant digits are enough for any finite
  // double, so the first loop finds one for every finite value.
  std::size_t best = std::string::npos;
  char buf[1200];
  // The precision counts digits after the point, hence digits - 1. For 0.1 the first try, "1e-01",
  // already reads back with length 5; the fixed form below then finds "0.1" and the answer is 3.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*e", digits - 1, v);
    if (std::strtod(buf, nullptr) == v) {
      best = std::strlen(buf);
      break;
    }
  }
  // Fewer decimals than the position of the first significant digit cannot read back to v.
  int first = v == 0 ? 0 : std::max(0, -int(std::floor(std::log10(std::fabs(v)))) - 1);
  // Starts one decimal before the first significant digit: for 0.001 that is 2, which prints
  // "0.00" and fails, and then 3 gives "0.001". Each further decimal lengthens the text, so the
  // first match is the shortest fixed form. Zero is handled apart because its logarithm is not
  // finite.
  for (int decimals = first; decimals <= 1100; ++decimals) {
    int length = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    // snprintf returns the length the full text would have, so a text cut off by the buffer is
    // recognised and not measured.
    if (length > 0 && std::size_t(length) < sizeof buf && std::strtod(buf, nullptr) == v) {
      best = std::min(best, std::size_t(length));
      break;
    }
  }
  return best;
}

// Tells -0.0 from 0.0, which == does not. NaNs match only when their bits agree, so the tests use
// isnan for them.
bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Plain or scientific form is chosen by length: 123456 stays plain, while 1e22 becomes "1e+22"
// because the plain form needs 23 digits. Extremes, infinities and NaN have fixed spellings.
TEST(DoubleTypeText, KnownValuesGiveTheirShortestText) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {0.30000000000000004, "0.30000000000000004"},
      {1.0 / 3.0, "0.3333333333333333"},
      {1e300, "1e+300"},
      {1e22, "1e+22"},
      {123456.0, "123456"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {inf, "inf"},
      {-inf, "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kor::DoubleType::toString(c.value), c.text);
    double back = 42;
    ASSERT_TRUE(kor::DoubleType::fromString(back, c.text)) << c.text;
    if (std::isnan(c.value))
      EXPECT_TRUE(std::isnan(back));
    else
      EXPECT_TRUE(sameBits(back, c.value)) << c.text;
  }
}

// Over values of every magnitude, denormals included: the text reads back to the very same double
// and is no longer than the shortest text that does.
TEST(DoubleTypeText, TextIsTheShortestThatReadsBackExactly) {
  // The fixed seed gives the same values on every run, so a failure can be repeated.
  std::mt19937_64 rng(7);
  std::vector<double> values = {
      5e-324, 1e-310, 2.225073858507201e-308, 0.1, 1e-7, 1e23, 9007199254740993.0, 4.35, 1e300};
  // Random bit patterns spread over all exponents, where random numbers from a range would crowd
  // into the largest ones. Patterns that are infinite or NaN are dropped, as the length search
  // needs a finite value.
  for (int i = 0; i < 3000; ++i) {
    std::uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v))
      values.push_back(v);
  }
  // The shift leaves 52 bits, the width of a double's fraction, and scaling by 2 to the power
  // -1074 puts them there unchanged.
  for (int i = 0; i < 500; ++i) // denormals: exponent bits all zero
    values.push_back(std::ldexp(double(rng() >> 12), -1074));
  for (double v : values) {
    std::string text = kor::DoubleType::toString(v);
    double back = 0;
    ASSERT_TRUE(kor::DoubleType::fromString(back, text)) << text;
    ASSERT_TRUE(sameBits(back, v)) << text;
    // At a power of two the shortest text may even beat the correctly rounded one tried here,
    // the gap below being half the gap above; it must never be longer.
    ASSERT_LE(text.size(), shortestRoundTripLength(v)) << text;
  }
}

// A leading plus, a missing digit on one side of the point, and leading zeros are all accepted.
// Results too small for a normal double are accepted as denormals, whereas "1e400" is refused in
// the next test.
TEST(DoubleTypeText, AcceptedTexts) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"1", 1.0},
      {"+1.5", 1.5},
      {"-2", -2.0},
      {"1e10", 1e10},
      {"1E-2", 0.01},
      {".5", 0.5},
      {"5.", 5.0},
      {"-0", -0.0},
      {"007", 7.0},
      {"1e-320", 1e-320},
      {"4.9406564584124654e-324", 5e-324},
      {"inf", HUGE_VAL},
      {"INF", HUGE_VAL},
      {"Infinity", HUGE_VAL},
      {"-inf", -HUGE_VAL},
      {"+inf", HUGE_VAL},
  };
  for (const auto& c : cases) {
    double out = 42;
    ASSERT_TRUE(kor::DoubleType::fromString(out, c.text)) << c.text;
    EXPECT_TRUE(sameBits(out, c.value)) << c.text;
  }
  // Kept out of the table because NaN needs isnan; its sign and payload are left open.
  for (const char* text : {"nan", "NaN", "NAN", "-nan"}) {
    double out = 42;
    ASSERT_TRUE(kor::DoubleType::fromString(out, text)) << text;
    EXPECT_TRUE(std::isnan(out)) << text;
  }
}

// Several of these, such as " 1" and "0x10", are accepted by the C library's strtod, so the host's
// reader is stricter: no surrounding space, no hexadecimal, no trailing characters, and no
// overflow to infinity.
TEST(DoubleTypeText, RejectedTextsLeaveTheOutputAlone) {
  for (const char* text : {"",      " ",    " 1",    "1 ",     "\t1",     "1\n",  "abc",   "1,5",
                           "1.2.3", "+",    "-",     "++1",    "+-1",     "-+1",  "--1",   "1e",
                           "e5",    "0x10", "1e400", "-1e400", "infinit", "nana", "1 000", "١"}) {
    double out = 42;
    EXPECT_FALSE(kor::DoubleType::fromString(out, text)) << '"' << text << '"';
    EXPECT_EQ(out, 42) << '"' << text << '"';
  }
  double out = 42;
  // The explicit length makes this two bytes, the second a NUL. Read as a C string it would look
  // like a plain "1", so the whole length has to be examined.
  EXPECT_FALSE(kor::DoubleType::fromString(out, std::string("1\0", 2)));
  EXPECT_EQ(out, 42);
}

// --- IntegerType text form --------------------------------------------------------------------

TEST(IntegerTypeText, LimitsRoundTrip) {
  // The lowest value's magnitude is one more than the highest value, so a reader that built a
  // positive number first and then negated it would overflow here.
  const std::int64_t lo = std::numeric_limits<std::int64_t>::min();
  const std::int64_t hi = std::numeric_limits<std::int64_t>::max();
  const struct {
    std::int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"}, {-1, "-1"}, {42, "42"}, {lo, "-9223372036854775808"}, {hi, "9223372036854775807"}};
  for (const auto& c : cases) {
    EXPECT_EQ(kor::IntegerType::toString(c.value), c.text);
    std::int64_t back = 5;
    ASSERT_TRUE(kor::IntegerType::fromString(back, c.text)) << c.text;
    EXPECT_EQ(back, c.value);
  }
}

TEST(IntegerTypeText, AcceptedTexts) {
  const struct {
    const char* text;
    // Leading zeros do not mean octal, "-0" is plain zero, and a plus sign is allowed even at the
    // upper limit.
    std::int64_t value;
  } cases[] = {{"+5", 5}, {"-0", 0}, {"007", 7}, {"+9223372036854775807", INT64_MAX}};
  for (const auto& c : cases) {
    std::int64_t out = 1;
    ASSERT_TRUE(kor::IntegerType::fromString(out, c.text)) << c.text;
    EXPECT_EQ(out, c.value) << c.text;
  }
}

// The first two texts lie one beyond each limit, and the third is too large even for an unsigned
// 64-bit number. "1.0" and "1e3" are refused although their values are whole numbers.
TEST(IntegerTypeText, OverflowAndMalformedTextsAreRejected) {
  for (const char* text :
       {"9223372036854775808", "-9223372036854775809", "99999999999999999999", "", " 1", "1 ", "+",
        "-", "++1", "+-1", "-+1", "--1", "1.0", "1e3", "0x1", "12a", "a12", "1_000"}) {
    std::int64_t out = 77;
    EXPECT_FALSE(kor::IntegerType::fromString(out, text)) << '"' << text << '"';
    EXPECT_EQ(out, 77) << '"' << text << '"';
  }
}

// --- BooleanType text form --------------------------------------------------------------------

TEST(BooleanTypeText, WordsInAnyCase) {
  // Writing yields only these two lowercase words; reading also takes yes, no, 1 and 0.
  EXPECT_EQ(kor::BooleanType::toString(true), "true");
  EXPECT_EQ(kor::BooleanType::toString(false), "false");
  const struct {
    const char* text;
    bool value;
  } cases[] = {{"true", true},   {"TRUE", true}, {"tRuE", true},   {"yes", true},
               {"Yes", true},    {"1", true},    {"false", false}, {"FALSE", false},
               {"fAlSe", false}, {"no", false},  {"NO", false},    {"0", false}};
  for (const auto& c : cases) {
    // Starts as the opposite of the expected value, so returning true without storing anything
    // fails the test.
    bool out = !c.value;
    ASSERT_TRUE(kor::BooleanType::fromString(out, c.text)) << c.text;
    EXPECT_EQ(out, c.value) << c.text;
  }
}

TEST(BooleanTypeText, OtherWordsAreRejected) {
  for (const char* text : {"", "t", "f", "y", "n", "on", "off", "2", "-1", "01", " true", "true ",
                           "truee", "yes!", "nope", "tru"}) {
    // Both starting values are tried, because a reader that stored false on failure would go
    // unnoticed if the output were already false.
    for (bool start : {false, true}) {
      bool out = start;
      EXPECT_FALSE(kor::BooleanType::fromString(out, text)) << '"' << text << '"';
      EXPECT_EQ(out, start);
    }
  }
}

TEST(StringTypeText, EveryTextIsItsOwnValue) {
  std::string out = "x";
  // The length is given because the literal begins with a NUL and would otherwise make an empty
  // string. The leading NUL, the spaces and the 0xff byte must all survive, unlike in the number
  // forms, which refuse extra characters.
  const std::string text("\0 any \xff", 7);
  EXPECT_TRUE(kor::StringType::fromString(out, text));
  EXPECT_EQ(out, text);
  EXPECT_EQ(kor::StringType::toString(text), text);
  EXPECT_EQ(kor::StringType::defaultValue(), "");
}

} // namespace
