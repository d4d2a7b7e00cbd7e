// The grouping table against a reference: groups in order of first arrival, members in arrival
// order, texts equal only when every byte is.

#include "plugin/TextPartition.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

TEST(TextPartition, MatchesAReferenceOverGrowthAndEveryTailLength) {
  std::mt19937 random(7);
  // Texts of lengths 0 to 40 (every tail length of the hash), NUL and high bytes included, and
  // pairs that differ only in their last byte or only in their length.
  std::vector<std::string> texts;
  for (unsigned int i = 0; i < 5000; ++i) {
    std::string t(random() % 41, '\0');
    for (char& c : t)
      c = static_cast<char>(random() % 4 == 0 ? 0 : random() % 256);
    texts.push_back(t);
    if (!t.empty()) {
      t.back() = static_cast<char>(t.back() + 1);
      texts.push_back(t);
      t.pop_back();
      texts.push_back(t);
    }
  }

  TextPartition partition;
  std::map<std::string, std::size_t> firstSeen; // text -> group number
  std::vector<std::vector<kor::node>> expected;
  for (unsigned int id = 0; id < 60000; ++id) {
    const std::string& text = texts[random() % texts.size()];
    auto found = firstSeen.emplace(text, expected.size());
    if (found.second)
      expected.emplace_back();
    expected[found.first->second].push_back(kor::node(id));
    partition.add(text, kor::node(id));
  }
  partition.seal();

  ASSERT_EQ(partition.numberOfGroups(), expected.size());
  for (std::size_t g = 0; g < expected.size(); ++g)
    EXPECT_EQ(std::vector<kor::node>(partition.begin(g), partition.end(g)), expected[g])
        << "group " << g;
}

TEST(TextPartition, EmptyAndSingle) {
  TextPartition none;
  none.seal();
  EXPECT_EQ(none.numberOfGroups(), 0u);

  TextPartition one;
  one.add("", kor::node(3));
  one.seal();
  ASSERT_EQ(one.numberOfGroups(), 1u);
  EXPECT_EQ(std::vector<kor::node>(one.begin(0), one.end(0)), std::vector<kor::node>{kor::node(3)});
}

} // namespace
