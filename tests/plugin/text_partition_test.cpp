// The two grouping tables against a reference: groups in order of first arrival, members in
// arrival order, texts equal only when every byte is; one table, and bucket by bucket (the same
// groups in the same order, across the buckets, their blocks and their tables' growth).

#include "plugin/BucketedTextPartition.h"
#include "plugin/TextPartition.h"
#include "tests/support/CollidingTexts.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

using korvane::test::testKeyA;
using korvane::test::testKeyB;

/// The groups of texts by brute force: node i has texts[i]; groups in order of first arrival.
std::vector<std::vector<kor::node>> referenceGroups(const std::vector<std::string>& texts) {
  std::map<std::string, std::size_t> firstSeen;
  std::vector<std::vector<kor::node>> groups;
  for (unsigned int i = 0; i < texts.size(); ++i) {
    auto found = firstSeen.emplace(texts[i], groups.size());
    if (found.second)
      groups.emplace_back();
    groups[found.first->second].push_back(kor::node(i));
  }
  return groups;
}

/// The groups of texts (node i has texts[i]) under key, as the partition lays them out. The
/// texts are handed over in one buffer that is rewritten after every call: the partition keeps a
/// copy, not the caller's bytes.
template <class Partition>
std::vector<std::vector<kor::node>> groupsOf(const std::vector<std::string>& texts,
                                             const kor::TextHashKey& key,
                                             std::size_t* displacement = nullptr) {
  Partition partition(key);
  std::string buffer;
  for (unsigned int i = 0; i < texts.size(); ++i) {
    buffer = texts[i];
    partition.add(buffer, kor::node(i));
    buffer.assign(buffer.size(), '?');
  }
  if (displacement)
    *displacement = partition.displacement();
  partition.seal();
  std::vector<std::vector<kor::node>> groups;
  for (std::size_t g = 0; g < partition.numberOfGroups(); ++g)
    groups.emplace_back(partition.begin(g), partition.end(g));
  return groups;
}

template <class Partition> class Grouping : public testing::Test {};
using Partitions = testing::Types<TextPartition, BucketedTextPartition>;
TYPED_TEST_SUITE(Grouping, Partitions);

TYPED_TEST(Grouping, MatchesAReferenceOverEveryTailLengthAndAnyKey) {
  std::mt19937 random(7);
  // Texts of lengths 0 to 40 (every way of copying and hashing them), NUL and high bytes
  // included, and pairs that differ only in their last byte or only in their length.
  std::vector<std::string> pool;
  for (unsigned int i = 0; i < 5000; ++i) {
    std::string t(random() % 41, '\0');
    for (char& c : t)
      c = static_cast<char>(random() % 4 == 0 ? 0 : random() % 256);
    pool.push_back(t);
    if (!t.empty()) {
      t.back() = static_cast<char>(t.back() + 1);
      pool.push_back(t);
      t.pop_back();
      pool.push_back(t);
    }
  }
  std::vector<std::string> texts;
  for (unsigned int i = 0; i < 60000; ++i)
    texts.push_back(pool[random() % pool.size()]);
  const auto expected = referenceGroups(texts);
  EXPECT_EQ(groupsOf<TypeParam>(texts, testKeyA), expected);
  EXPECT_EQ(groupsOf<TypeParam>(texts, testKeyB), expected);
  EXPECT_EQ(groupsOf<TypeParam>(texts, kor::processTextHashKey()), expected);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(expected[0][0], kor::node(0)) << "the first group is the first node's";
}

TYPED_TEST(Grouping, MatchesAReferenceAtEveryCountAroundTheLookAhead) {
  // Each partition works some calls ahead of (or behind) its input: counts below, at and past
  // that depth, short texts, texts just past the inline size, and long ones.
  const std::vector<std::string> pool = {"a",
                                         "",
                                         "b",
                                         std::string(24, 'x'),
                                         std::string(25, 'x'),
                                         std::string(25, 'y'),
                                         std::string(100, 'x')};
  const std::size_t lag = TypeParam::lag;
  std::mt19937 random(11);
  for (std::size_t count : {std::size_t(1), lag / 2, lag / 2 + 1, lag - 1, lag, lag + 1,
                            3 * lag / 4 + 1, 2 * lag, 5 * lag + 3}) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < count; ++i)
      texts.push_back(pool[random() % pool.size()]);
    EXPECT_EQ(groupsOf<TypeParam>(texts, testKeyA), referenceGroups(texts)) << count << " texts";
  }
}

TYPED_TEST(Grouping, TextsWithOneHashGroupExactlyAndStayLinearUnderAnotherKey) {
  using korvane::test::collidingTexts;
  std::vector<std::string> texts = collidingTexts(testKeyA, 1000);
  const std::vector<std::string> again = texts;
  texts.insert(texts.end(), again.begin(), again.end());
  EXPECT_EQ(groupsOf<TypeParam>(texts, testKeyA), referenceGroups(texts));

  std::size_t small = 0, large = 0;
  groupsOf<TypeParam>(collidingTexts(testKeyA, 50000), testKeyB, &small);
  groupsOf<TypeParam>(collidingTexts(testKeyA, 100000), testKeyB, &large);
  EXPECT_LT(double(large) / double(small), 3.0);
  EXPECT_LT(double(large) / 100000.0, 2.0);
}

TYPED_TEST(Grouping, EmptyAndSingle) {
  TypeParam none;
  none.seal();
  EXPECT_EQ(none.numberOfGroups(), 0u);

  TypeParam one;
  one.add("", kor::node(3));
  one.seal();
  ASSERT_EQ(one.numberOfGroups(), 1u);
  EXPECT_EQ(std::vector<kor::node>(one.begin(0), one.end(0)), std::vector<kor::node>{kor::node(3)});
}

// --- bucket by bucket ---

/// count texts of the form prefix + number, of lengths 1 to 40, that fall into bucket.
std::vector<std::string> textsOfBucket(std::size_t bucket, std::size_t count,
                                       const std::string& prefix = "") {
  const kor::TextHasher hash(testKeyA);
  std::vector<std::string> texts;
  for (unsigned int i = 0; texts.size() < count; ++i) {
    std::string text = prefix + std::to_string(i);
    text.resize(text.size() + i % 29, static_cast<char>('a' + i % 26));
    if (BucketedTextPartition::bucketOf(hash(text)) == bucket)
      texts.push_back(text);
  }
  return texts;
}

TEST(BucketedTextPartition, OneBucketAcrossItsBlocksTableGrowthAndLookAhead) {
  // Every text in one bucket: its records fill several blocks, its table grows from its first
  // size many times over, and texts longer than any block get blocks of their own; counts around
  // the look-ahead of the layout pass.
  std::vector<std::string> pool = textsOfBucket(7, 3000);
  const kor::TextHasher hash(testKeyA);
  for (std::size_t length : {std::size_t(200000), std::size_t(300000)}) {
    std::string huge(length, 'h');
    for (unsigned int k = 0; BucketedTextPartition::bucketOf(hash(huge)) != 7; ++k) {
      huge[length - 1] = static_cast<char>(k);
      huge[length - 2] = static_cast<char>(k >> 8);
    }
    pool.push_back(huge);
  }
  std::mt19937 random(3);
  const std::size_t lag = BucketedTextPartition::lag;
  for (std::size_t count :
       {std::size_t(1), lag - 1, lag, lag + 1, 2 * lag + 1, std::size_t(20000)}) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < count; ++i)
      texts.push_back(i < 2 ? pool[3000 + i] : pool[random() % (count < 1000 ? 40 : pool.size())]);
    EXPECT_EQ(groupsOf<BucketedTextPartition>(texts, testKeyA), referenceGroups(texts))
        << count << " texts";
  }
}

TEST(BucketedTextPartition, ABucketOfOneGroupAmongFullOnesAndTheEmptyText) {
  // One text repeated through a bucket of its own, the empty text, and many texts in every other
  // bucket, interleaved: the groups are numbered across buckets by their first arrival.
  const kor::TextHasher hash(testKeyA);
  const std::string lonely = textsOfBucket(200, 1, "lonely")[0];
  std::vector<std::string> others;
  for (unsigned int i = 0; others.size() < 30000; ++i) {
    std::string text = "o" + std::to_string(i);
    if (BucketedTextPartition::bucketOf(hash(text)) != 200)
      others.push_back(text);
  }
  std::mt19937 random(9);
  std::vector<std::string> texts;
  for (int i = 0; i < 60000; ++i) {
    const unsigned int pick = random() % 10;
    texts.push_back(pick == 0   ? lonely
                    : pick == 1 ? std::string()
                                : others[random() % others.size()]);
  }
  EXPECT_EQ(groupsOf<BucketedTextPartition>(texts, testKeyA), referenceGroups(texts));
}

} // namespace
