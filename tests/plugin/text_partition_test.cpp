// The grouping table against a reference: groups in order of first arrival, members in arrival
// order, texts equal only when every byte is.

#include "plugin/TextPartition.h"
#include "tests/support/CollidingTexts.h"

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

/// The groups of texts (node i has texts[i]) under key: group by group, members in node order.
std::vector<std::vector<kor::node>> groupsOf(const std::vector<std::string>& texts,
                                             const kor::TextHashKey& key,
                                             std::size_t* displacement = nullptr) {
  TextPartition partition(key);
  for (unsigned int i = 0; i < texts.size(); ++i)
    partition.add(texts[i], kor::node(i));
  // The last text is held back until seal(): its slot is not counted.
  if (displacement)
    *displacement = partition.displacement();
  partition.seal();
  std::vector<std::vector<kor::node>> groups;
  for (std::size_t g = 0; g < partition.numberOfGroups(); ++g)
    groups.emplace_back(partition.begin(g), partition.end(g));
  return groups;
}

TEST(TextPartition, TheGroupsAndTheirOrderDoNotDependOnTheKey) {
  std::mt19937 random(5);
  std::vector<std::string> texts;
  for (int i = 0; i < 20000; ++i)
    texts.push_back("v" + std::to_string(random() % 3000));
  const auto expected = groupsOf(texts, kor::processTextHashKey());
  EXPECT_EQ(groupsOf(texts, korvane::test::testKeyA), expected);
  EXPECT_EQ(groupsOf(texts, korvane::test::testKeyB), expected);
  // The first group is the first node's.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(expected[0][0], kor::node(0));
}

TEST(TextPartition, TextsWithOneHashGroupExactlyAndStayLinearUnderAnotherKey) {
  using korvane::test::collidingTexts;
  std::vector<std::string> texts = collidingTexts(korvane::test::testKeyA, 1000);
  const std::vector<std::string> again = texts;
  texts.insert(texts.end(), again.begin(), again.end());
  const auto groups = groupsOf(texts, korvane::test::testKeyA);
  ASSERT_EQ(groups.size(), 1000u);
  for (unsigned int g = 0; g < 1000; ++g)
    EXPECT_EQ(groups[g], (std::vector<kor::node>{kor::node(g), kor::node(g + 1000)}));

  std::size_t small = 0, large = 0;
  groupsOf(collidingTexts(korvane::test::testKeyA, 50000), korvane::test::testKeyB, &small);
  groupsOf(collidingTexts(korvane::test::testKeyA, 100000), korvane::test::testKeyB, &large);
  EXPECT_LT(double(large) / double(small), 3.0);
  EXPECT_LT(double(large) / 100000.0, 2.0);
}

TEST(TextPartition, MatchesAReferenceAtEveryCountAroundThePipelineDepth) {
  // The partition files each pair some calls late: counts below, at and past that depth, and
  // texts handed over in one buffer that the caller rewrites after every call.
  const std::vector<std::string> texts = {"a",
                                          "",
                                          "b",
                                          std::string(24, 'x'),
                                          std::string(25, 'x'),
                                          std::string(25, 'y'),
                                          std::string(100, 'x')};
  const std::size_t lag = TextPartition::lag;
  std::mt19937 random(11);
  for (std::size_t count : {std::size_t(1), lag / 2, lag / 2 + 1, lag - 1, lag, lag + 1,
                            3 * lag / 4 + 1, 2 * lag, 5 * lag + 3}) {
    TextPartition partition;
    std::map<std::string, std::size_t> firstSeen;
    std::vector<std::vector<kor::node>> expected;
    std::string buffer;
    for (unsigned int id = 0; id < count; ++id) {
      const std::string& text = texts[random() % texts.size()];
      auto found = firstSeen.emplace(text, expected.size());
      if (found.second)
        expected.emplace_back();
      expected[found.first->second].push_back(kor::node(id));
      buffer = text;
      partition.add(buffer, kor::node(id));
      buffer.assign(buffer.size(), '?');
    }
    partition.seal();
    ASSERT_EQ(partition.numberOfGroups(), expected.size()) << count << " pairs";
    for (std::size_t g = 0; g < expected.size(); ++g)
      EXPECT_EQ(std::vector<kor::node>(partition.begin(g), partition.end(g)), expected[g])
          << count << " pairs, group " << g;
  }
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
