// The readers' node-id table against a map: every repeated text refused, every filed text found
// with its id, texts never filed not found, across many doublings of the table.
#include "formats/IdTable.h"
#include "tests/support/CollidingTexts.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace korvane {
namespace {

TEST(IdTable, FindsWhatAMapFinds) {
  // Ids one byte apart, prefixes of each other, zero bytes at the end, the empty text, and many
  // numbered ones, in a random order with repeats.
  std::vector<std::string> candidates = {"", std::string(1, '\0'), std::string("n1\0", 3), "n1"};
  for (int i = 0; i < 30000; ++i)
    candidates.push_back("n" + std::to_string(i));
  for (std::size_t length = 1; length <= 20; ++length)
    candidates.push_back(std::string(length, 'q'));
  std::mt19937 random(11);
  std::vector<std::string> texts;
  std::map<std::string, unsigned int> reference;
  detail::IdTable table(texts);
  for (int step = 0; step < 60000; ++step) {
    const std::string& text = candidates[random() % candidates.size()];
    texts.push_back(text);
    const unsigned int id = unsigned(texts.size() - 1);
    const bool fresh = reference.emplace(text, id).second;
    ASSERT_EQ(table.insert(id), fresh) << "step " << step;
    if (!fresh)
      texts.pop_back(); // a reader stops at a refused id; the next one takes its place
  }
  for (const std::string& text : candidates) {
    auto found = reference.find(text);
    EXPECT_EQ(table.find(text), found == reference.end() ? detail::IdTable::none : found->second)
        << "text of length " << text.size();
  }
  EXPECT_EQ(table.find("absent"), detail::IdTable::none);
  EXPECT_EQ(table.find(std::string("n1\0\0", 4)), detail::IdTable::none);
}

TEST(IdTable, IdsWithOneHashAreToldApartAndStayLinearUnderAnotherKey) {
  using test::collidingTexts;
  const std::vector<std::string> flooded = collidingTexts(test::testKeyA, 1000);
  detail::IdTable table(flooded, test::testKeyA);
  for (unsigned int id = 0; id < flooded.size(); ++id)
    ASSERT_TRUE(table.insert(id));
  for (unsigned int id = 0; id < flooded.size(); ++id)
    EXPECT_EQ(table.find(flooded[id]), id);
  EXPECT_EQ(table.displacement(), 1000u * 999u / 2);

  auto displacementOf = [](std::size_t n) {
    const std::vector<std::string> texts = collidingTexts(test::testKeyA, n);
    detail::IdTable spread(texts, test::testKeyB);
    for (unsigned int id = 0; id < texts.size(); ++id)
      EXPECT_TRUE(spread.insert(id));
    return spread.displacement();
  };
  const std::size_t small = displacementOf(100000), large = displacementOf(200000);
  EXPECT_LT(double(large) / double(small), 3.0);
  EXPECT_LT(double(large) / 200000.0, 2.0);
}

// Filing every id at once, on one thread or on shards filled by several: the answer is the first
// repeated id in id order, whichever shard it falls in, and every text is found afterwards.
TEST(IdTable, FilingAllAtOnceAnswersTheFirstRepeatOnEveryThreadCount) {
  std::vector<std::string> texts;
  for (int i = 0; i < 200000; ++i)
    texts.push_back("id" + std::to_string(i));
  auto hashes = [](const detail::IdTable& table, const std::vector<std::string>& of) {
    std::vector<std::uint64_t> h;
    for (const std::string& text : of)
      h.push_back(table.hash(text));
    return h;
  };
  for (unsigned int threads : {1u, 2u, 5u, 16u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    detail::IdTable table(texts);
    ASSERT_EQ(table.insertAll(hashes(table, texts), threads), detail::IdTable::none);
    for (unsigned int id : {0u, 1u, 99999u, 199999u})
      EXPECT_EQ(table.find(texts[id]), id);
    EXPECT_EQ(table.find("id200000"), detail::IdTable::none);

    // Two repeats: the later text repeats an earlier id than the first repeat does.
    std::vector<std::string> repeated = texts;
    repeated[150000] = "id7";
    repeated[180000] = "id3";
    repeated[190000] = "id150000x";
    repeated[195000] = "id150000x";
    detail::IdTable again(repeated);
    EXPECT_EQ(again.insertAll(hashes(again, repeated), threads), 150000u);
  }
}

TEST(IdTable, FilingAllAtOnceKeepsCraftedCollisionsLinear) {
  // Texts that meet under one key spread under the table's own, on shards as on one table.
  const std::vector<std::string> texts = test::collidingTexts(test::testKeyA, 100000);
  for (unsigned int threads : {1u, 8u}) {
    detail::IdTable table(texts, test::testKeyB);
    std::vector<std::uint64_t> h;
    for (const std::string& text : texts)
      h.push_back(table.hash(text));
    ASSERT_EQ(table.insertAll(h, threads), detail::IdTable::none);
    EXPECT_LT(double(table.displacement()) / 100000.0, 2.0) << threads << " threads";
  }
}

} // namespace
} // namespace korvane
