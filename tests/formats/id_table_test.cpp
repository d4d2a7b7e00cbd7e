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

} // namespace
} // namespace korvane
