// The keyed text hash and the index over it: every byte counts, the key changes everything, the
// process key is drawn per process, the index finds what a map finds even when every hash is
// equal, its peek names what a lookup compares first, and texts built to meet under one key are
// spread by another (work counted, not timed).
#include "host/TextHashTable.h"
#include "tests/support/CollidingTexts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using korvane::test::collidingTexts;
using korvane::test::testKeyA;
using korvane::test::testKeyB;

TEST(TextHasher, EveryByteAndTheLengthCount) {
  const kor::TextHasher hash(testKeyA);
  std::mt19937 random(3);
  for (std::size_t length = 0; length <= 70; ++length) {
    std::string text(length, '\0');
    for (char& c : text)
      c = static_cast<char>(random());
    const std::uint64_t original = hash(text);
    for (std::size_t i = 0; i < length; ++i) {
      std::string changed = text;
      changed[i] = static_cast<char>(changed[i] ^ 0x01);
      EXPECT_NE(hash(changed), original) << "length " << length << ", byte " << i;
    }
    // A trailing zero byte makes another text.
    EXPECT_NE(hash(text + std::string(1, '\0')), original) << "length " << length;
  }
}

TEST(TextHasher, TheKeyChangesEveryHash) {
  const kor::TextHasher a(testKeyA), b(testKeyB), again(testKeyA);
  for (const std::string text : {"", "x", "node-17", "a somewhat longer value of forty bytes!!"}) {
    EXPECT_EQ(a(text), again(text)) << text;
    EXPECT_NE(a(text), b(text)) << text;
  }
}

/// Run by TheProcessKeyIsDrawnPerProcess in a process of its own: prints that process's key.
TEST(TextHasher, PrintsTheProcessKeyWhenAsked) {
  if (std::getenv("KORVANE_TEST_PRINT_KEY") == nullptr)
    GTEST_SKIP() << "only run as a child of TheProcessKeyIsDrawnPerProcess";
  const kor::TextHashKey& key = kor::processTextHashKey();
  std::printf("key=%016llx%016llx%016llx\n", (unsigned long long)key.k0, (unsigned long long)key.k1,
              (unsigned long long)key.k2);
}

std::string keyOfAnotherProcess() {
  const std::string command = "KORVANE_TEST_PRINT_KEY=1 /proc/" + std::to_string(::getpid()) +
                              "/exe --gtest_filter=TextHasher.PrintsTheProcessKeyWhenAsked";
  FILE* child = ::popen(command.c_str(), "r");
  if (child == nullptr)
    return "";
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, child))
    output += buffer;
  ::pclose(child);
  const std::size_t at = output.find("key=");
  return at == std::string::npos ? "" : output.substr(at + 4, 48);
}

TEST(TextHasher, TheProcessKeyIsDrawnPerProcess) {
  EXPECT_EQ(&kor::processTextHashKey(), &kor::processTextHashKey());
  const std::string first = keyOfAnotherProcess(), second = keyOfAnotherProcess();
  ASSERT_EQ(first.size(), 48u);
  ASSERT_EQ(second.size(), 48u);
  EXPECT_NE(first, second);
}

TEST(CollidingTexts, AllShareOneHashUnderTheirKeyOnly) {
  const std::vector<std::string> texts = collidingTexts(testKeyA, 1000);
  const kor::TextHasher a(testKeyA), b(testKeyB);
  std::map<std::uint64_t, int> underB;
  for (const std::string& text : texts) {
    EXPECT_EQ(a(text), a(texts[0]));
    ++underB[b(text)];
  }
  EXPECT_EQ(underB.size(), texts.size());
}

/// Files texts in a new index under key; answers the index's displacement after checking that
/// every text was filed once and is found under its number.
std::size_t fileAll(const std::vector<std::string>& texts, const kor::TextHashKey& key) {
  kor::TextIndex index(key);
  auto textOf = [&texts](std::uint32_t i) { return std::string_view(texts[i]); };
  std::map<std::string, std::uint32_t> reference;
  for (std::uint32_t i = 0; i < texts.size(); ++i) {
    const std::uint32_t expected = reference.emplace(texts[i], i).first->second;
    EXPECT_EQ(index.findOrInsert(texts[i], index.hash(texts[i]), i, textOf), expected);
  }
  EXPECT_EQ(index.size(), reference.size());
  for (const auto& [text, number] : reference)
    EXPECT_EQ(index.find(text, index.hash(text), textOf), number);
  const std::string absent(16, 'z');
  EXPECT_EQ(index.find(absent, index.hash(absent), textOf), kor::TextIndex::none);
  return index.displacement();
}

TEST(TextIndex, FindsWhatAMapFindsEvenWhenEveryHashIsEqual) {
  // Equal hashes, equal lengths: only the bytes tell these texts apart. Repeats included.
  std::vector<std::string> texts = collidingTexts(testKeyA, 1500);
  for (std::size_t i = 0; i < 500; ++i)
    texts.push_back(texts[i * 3]);
  fileAll(texts, testKeyA);
  // Ordinary texts, over many doublings.
  std::vector<std::string> ordinary{"", std::string(1, '\0'), std::string("n1\0", 3), "n1"};
  for (int i = 0; i < 50000; ++i)
    ordinary.push_back("n" + std::to_string(i % 30000));
  fileAll(ordinary, kor::processTextHashKey());
}

TEST(TextIndex, PeekNamesTheNumberALookupComparesFirst) {
  kor::TextIndex index(testKeyA);
  EXPECT_EQ(index.peek(index.hash("absent")), kor::TextIndex::none);
  std::vector<std::string> texts;
  for (int i = 0; i < 20000; ++i)
    texts.push_back("n" + std::to_string(i));
  auto textOf = [&texts](std::uint32_t i) { return std::string_view(texts[i]); };
  for (std::uint32_t i = 0; i < texts.size(); ++i)
    index.findOrInsert(texts[i], index.hash(texts[i]), i, textOf);
  // A text lies within a few slots of its home unless its cluster is long: peek finds nearly all.
  std::size_t own = 0;
  for (std::uint32_t i = 0; i < texts.size(); ++i) {
    const std::uint32_t peeked = index.peek(index.hash(texts[i]));
    EXPECT_TRUE(peeked == i || peeked == kor::TextIndex::none) << texts[i] << " " << peeked;
    own += peeked == i;
  }
  EXPECT_GT(own, texts.size() * 9 / 10);

  // Texts of one hash: peek compares no bytes, so it names the same one of them for every one.
  const std::vector<std::string> colliding = collidingTexts(testKeyA, 100);
  kor::TextIndex flooded(testKeyA);
  auto collidingOf = [&colliding](std::uint32_t i) { return std::string_view(colliding[i]); };
  for (std::uint32_t i = 0; i < colliding.size(); ++i)
    flooded.findOrInsert(colliding[i], flooded.hash(colliding[i]), i, collidingOf);
  const std::uint32_t first = flooded.peek(flooded.hash(colliding[0]));
  EXPECT_LT(first, colliding.size());
  for (const std::string& text : colliding)
    EXPECT_EQ(flooded.peek(flooded.hash(text)), first);
}

TEST(TextIndex, TextsBuiltToMeetUnderOneKeyStayLinearUnderAnother) {
  const std::size_t n = 2000;
  const std::vector<std::string> small = collidingTexts(testKeyA, n);
  const std::vector<std::string> large = collidingTexts(testKeyA, 2 * n);
  // Under the key they were built for, every text probes past all the ones before it: the work
  // grows four times per doubling.
  const std::size_t floodedSmall = fileAll(small, testKeyA),
                    floodedLarge = fileAll(large, testKeyA);
  EXPECT_EQ(floodedSmall, n * (n - 1) / 2);
  EXPECT_GT(double(floodedLarge) / double(floodedSmall), 3.5);
  // Under another key (as every process draws its own), the same texts cost a few probes each.
  const std::size_t spreadSmall = fileAll(small, testKeyB), spreadLarge = fileAll(large, testKeyB);
  EXPECT_LT(double(spreadLarge) / double(spreadSmall), 3.0);
  EXPECT_LT(double(spreadLarge) / double(2 * n), 2.0);
  std::printf("colliding texts, probes beyond the first: %zu for %zu, %zu for %zu under their own "
              "key; %zu and %zu under another\n",
              floodedSmall, n, floodedLarge, 2 * n, spreadSmall, spreadLarge);
}

} // namespace
