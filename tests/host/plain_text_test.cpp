// The one parser of numbers and truth values, and the ASCII helpers, that every layer reads text
// with: what each accepts at the edges of its type.
#include "host/PlainText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

namespace {

struct IntegerCase {
  const char* text;
  bool asInt;        // accepted as int
  bool asUnsigned;   // accepted as unsigned int
  bool asInt64;      // accepted as std::int64_t
  bool asUnsigned64; // accepted as std::uint64_t
};

TEST(PlainText, IntegersTakeOneSignAndTheirTypesRange) {
  const IntegerCase cases[] = {
      {"0", true, true, true, true},
      {"+7", true, true, true, true},
      {"-7", true, false, true, false},
      {"-0", true, false, true, false}, // an unsigned type takes no '-' at all
      {"2147483647", true, true, true, true},
      {"2147483648", false, true, true, true},
      {"4294967296", false, false, true, true},
      {"-9223372036854775808", false, false, true, false},
      {"9223372036854775808", false, false, false, true},
      {"18446744073709551616", false, false, false, false},
      {"", false, false, false, false},
      {"+", false, false, false, false},
      {"++1", false, false, false, false},
      {"+-1", false, false, false, false},
      {" 1", false, false, false, false},
      {"1 ", false, false, false, false},
      {"1e3", false, false, false, false},
      {"0x10", false, false, false, false},
  };
  for (const IntegerCase& c : cases) {
    int i = 42;
    unsigned u = 42;
    std::int64_t l = 42;
    std::uint64_t ul = 42;
    EXPECT_EQ(kor::parseInteger(c.text, i), c.asInt) << c.text;
    EXPECT_EQ(kor::parseInteger(c.text, u), c.asUnsigned) << c.text;
    EXPECT_EQ(kor::parseInteger(c.text, l), c.asInt64) << c.text;
    EXPECT_EQ(kor::parseInteger(c.text, ul), c.asUnsigned64) << c.text;
    if (!c.asInt) {
      EXPECT_EQ(i, 42) << "a rejected text leaves the value: " << c.text;
    }
  }
  std::uint64_t big = 0;
  ASSERT_TRUE(kor::parseInteger("18446744073709551615", big));
  EXPECT_EQ(big, UINT64_MAX);
}

TEST(PlainText, RealsReadTheGeneralFormatAndRefuseWhatTheirTypeCannotHold) {
  double d = 0;
  float f = 0;
  for (const char* text : {"1.5", "+1.5", "-0", "1e300", "inf", "-Infinity", "NaN", ".5", "5."})
    EXPECT_TRUE(kor::parseReal(text, d)) << text;
  for (const char* text : {"", "+", "1e999", "0x1p3", " 1", "1,5", "--1", "+-1", "infinite"})
    EXPECT_FALSE(kor::parseReal(text, d)) << text;
  EXPECT_TRUE(kor::parseReal("3e38", f));
  EXPECT_FALSE(kor::parseReal("1e39", f)) << "beyond float, though a double holds it";
  ASSERT_TRUE(kor::parseReal("-2.25", d));
  EXPECT_EQ(d, -2.25);
}

TEST(PlainText, TruthValuesInAnyCase) {
  bool b = false;
  for (const char* text : {"true", "TRUE", "Yes", "1"}) {
    b = false;
    EXPECT_TRUE(kor::parseBoolean(text, b) && b) << text;
  }
  for (const char* text : {"false", "No", "0"}) {
    b = true;
    EXPECT_TRUE(kor::parseBoolean(text, b) && !b) << text;
  }
  for (const char* text : {"", "t", "on", "2", " true", "truee"})
    EXPECT_FALSE(kor::parseBoolean(text, b)) << text;
}

TEST(PlainText, CaseAndBlanksAreAsciiOnly) {
  EXPECT_EQ(kor::lowerAscii("GraphML \xC3\x84\xC3\x96 Z"), "graphml \xC3\x84\xC3\x96 z");
  EXPECT_TRUE(kor::equalsIgnoringCase("Source", "sOURCE"));
  EXPECT_FALSE(kor::equalsIgnoringCase("\xC3\x84", "\xC3\xA4")) << "no case outside ASCII";
  EXPECT_FALSE(kor::equalsIgnoringCase("Id", "Ids"));
  EXPECT_EQ(kor::trimBlanks(" \t\r\nvalue x \n"), "value x");
  EXPECT_EQ(kor::trimBlanks("\xC2\xA0v\xC2\xA0"), "\xC2\xA0v\xC2\xA0") << "no-break spaces stay";
  EXPECT_EQ(kor::trimBlanks(" \t "), "");
}

// Against std::string_view's own comparison: every length up to past the inline ones, texts that
// differ in one byte at each place (first, last, inside the overlap of the two loads), taken from
// inside a larger buffer so that a load reaching outside the texts would read different bytes.
TEST(PlainText, SameBytesIsEqualityAtEveryLengthAndPlace) {
  std::string left(64, 'x'), right(64, 'y');
  for (std::size_t n = 0; n <= 24; ++n) {
    for (std::size_t i = 0; i < n; ++i)
      left[8 + i] = right[8 + i] = static_cast<char>('a' + (i * 5) % 26);
    const std::string_view a(left.data() + 8, n), b(right.data() + 8, n);
    EXPECT_TRUE(kor::sameBytes(a, b)) << n;
    EXPECT_FALSE(kor::sameBytes(a, std::string_view(right.data() + 8, n + 1))) << n;
    for (std::size_t i = 0; i < n; ++i) {
      right[8 + i] ^= 0x20;
      EXPECT_FALSE(kor::sameBytes(a, b)) << n << " differing at " << i;
      right[8 + i] ^= 0x20;
    }
  }
}

TEST(PlainText, Utf8SequencesAreTheShortestFormsOfScalarValues) {
  struct Case {
    const char* bytes;
    std::size_t length; // 0: not UTF-8 at the first byte
    std::uint32_t code;
  };
  const Case cases[] = {
      {"A", 1, 0x41},
      {"\xC3\xA9", 2, 0xE9},
      {"\xE2\x82\xAC", 3, 0x20AC},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\xC0\xAF", 0, 0},         // overlong '/'
      {"\xE0\x80\xAF", 0, 0},     // overlong, three bytes
      {"\xF0\x80\x80\xAF", 0, 0}, // overlong, four bytes
      {"\xED\xA0\x80", 0, 0},     // a surrogate
      {"\xF4\x90\x80\x80", 0, 0}, // past U+10FFFF
      {"\xC3", 0, 0},             // cut short
      {"\xC3"
       "A",
       0, 0},         // not a continuation byte
      {"\x80", 0, 0}, // a lone continuation byte
      {"\xFF", 0, 0},
  };
  for (const Case& c : cases) {
    std::uint32_t code = 7;
    EXPECT_EQ(kor::decodeUtf8(c.bytes, 0, code), c.length) << c.bytes;
    EXPECT_EQ(code, c.length ? c.code : 7u) << c.bytes;
    EXPECT_EQ(kor::utf8Length(c.bytes, 0), c.length);
    if (c.length) {
      std::string out;
      kor::appendUtf8(out, c.code);
      EXPECT_EQ(out, c.bytes) << "encoding gives back the same bytes";
    }
  }
}

TEST(PlainText, CharacterReferencesByNameAndNumber) {
  const std::pair<const char*, std::uint32_t> known[] = {
      {"amp", '&'},   {"lt", '<'},  {"gt", '>'},   {"quot", '"'},      {"apos", '\''},
      {"nbsp", 0xA0}, {"#65", 'A'}, {"#x41", 'A'}, {"#X20AC", 0x20AC}, {"#1114111", 0x10FFFF},
      {"#0", 0}};
  for (const auto& [name, expected] : known) {
    std::uint32_t code = 7;
    EXPECT_TRUE(kor::characterReference(name, code)) << name;
    EXPECT_EQ(code, expected) << name;
  }
  for (const char* name : {"", "#", "#x", "AMP", "copy", "#xD800", "#1114112", "#+65", "#-1",
                           "#x+41", "#6 5", "#000000065"}) {
    std::uint32_t code = 7;
    EXPECT_FALSE(kor::characterReference(name, code)) << name;
    EXPECT_EQ(code, 7u);
  }
}

} // namespace
