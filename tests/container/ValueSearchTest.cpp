// findAll in both storages: what it yields through next and nextValue, against a brute-force walk
// of the stored positions, and when it answers null.
#include "tests/container/ContainerInspector.h"

#include "host/DataMem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using kor::Inspect;
using kor::INVALID_ID;
using kor::MutableContainer;

constexpr unsigned int VECT = Inspect::VECT;
constexpr unsigned int HASH = Inspect::HASH;

// Applied in the order listed, so a later entry for the same index overwrites or erases an earlier
// one.
struct Store {
  unsigned int index;
  std::string value; // "" is the default: storing it erases
};

struct SearchCase {
  const char* name;
  std::vector<Store> stores;
  unsigned int state;
  std::string value;
  bool equal;
  // When given, the indices the search must yield, sorted (compared as a set in sparse storage).
  std::vector<unsigned int> expected;
};

std::ostream& operator<<(std::ostream& os, const SearchCase& c) {
  return os << c.name;
}

/// The positions the search visits, in its order, with their values.
std::vector<std::pair<unsigned int, std::string>> bruteForce(const MutableContainer<std::string>& c,
                                                             const std::string& value, bool equal) {
  std::vector<std::pair<unsigned int, std::string>> out;
  auto consider = [&](unsigned int i) {
    const std::string& v = c.get(i);
    // One comparison serves both searches: with equal false, a slot is kept when (v == value) is
    // false. For DENSE_3_TO_7 and "A", index 7 drops out while 3 to 6 stay.
    if ((v == value) == equal)
      out.emplace_back(i, v);
  };
  if (Inspect::state(c) == VECT) {
    // A dense container without slots has INVALID_ID as its maxIndex, which must not be taken as a
    // loop bound. The counter is wider than the indices, so `i <= maxIndex` still ends when
    // maxIndex is the largest unsigned int; a counter of the same width would wrap to 0.
    if (Inspect::maxIndex(c) != INVALID_ID)
      for (unsigned long long i = Inspect::minIndex(c); i <= Inspect::maxIndex(c); ++i)
        consider(static_cast<unsigned int>(i));
  } else {
    // The map's own iteration order becomes the reference order, so the tests require findAll to
    // walk the sparse storage in that same order.
    for (const auto& entry : *Inspect::sparse(c))
      consider(entry.first);
  }
  return out;
}

class ValueSearchTest : public ::testing::TestWithParam<SearchCase> {
protected:
  void SetUp() override {
    for (const Store& s : GetParam().stores)
      c.set(s.index, s.value);
    // A fatal failure here keeps the test body from running, so a case that lands in the other
    // storage is reported as such and not as a wrong search result.
    ASSERT_EQ(Inspect::state(c), GetParam().state);
  }

  void expectYieldsAsExpected(const std::vector<unsigned int>& yielded) {
    const SearchCase& tc = GetParam();
    // An empty `expected` has two readings: without stores nothing may be yielded, while with
    // stores it means that no list was given. DenseNothingMatches and SparseAllErased are
    // therefore checked against bruteForce alone.
    if (tc.expected.empty() && tc.stores.empty()) {
      EXPECT_TRUE(yielded.empty());
    }
    if (tc.expected.empty())
      return;
    std::vector<unsigned int> sorted = yielded;
    // Only the sparse results are sorted first; a dense search has to yield its indices in
    // ascending order by itself.
    if (tc.state == HASH)
      std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, tc.expected);
  }

  MutableContainer<std::string> c;
};

TEST_P(ValueSearchTest, NextYieldsTheMatchingPositionsInStorageOrder) {
  const SearchCase& tc = GetParam();
  const auto reference = bruteForce(c, tc.value, tc.equal);
  std::unique_ptr<kor::Iterator<unsigned int>> it(c.findAll(tc.value, tc.equal));
  ASSERT_NE(it, nullptr);
  std::vector<unsigned int> yielded;
  // The bound lets one index too many through and then stops, so an iterator that never ends fails
  // the size check below instead of hanging the test.
  while (it->hasNext() && yielded.size() <= reference.size())
    yielded.push_back(it->next());
  ASSERT_EQ(yielded.size(), reference.size());
  for (std::size_t k = 0; k < yielded.size(); ++k)
    EXPECT_EQ(yielded[k], reference[k].first) << "position " << k;
  expectYieldsAsExpected(yielded);
}

TEST_P(ValueSearchTest, NextValueAlsoHandsOutEachValue) {
  const SearchCase& tc = GetParam();
  const auto reference = bruteForce(c, tc.value, tc.equal);
  std::unique_ptr<kor::Iterator<unsigned int>> it(c.findAll(tc.value, tc.equal));
  auto* values = dynamic_cast<kor::IteratorValue*>(it.get());
  // Also covers a null answer from findAll, since a dynamic_cast of null is null. `values` is
  // another view of the object that `it` owns.
  ASSERT_NE(values, nullptr);
  // No case stores "stale", so a nextValue that leaves the box untouched shows up in the value
  // comparison.
  kor::TypedValueContainer<std::string> box("stale");
  std::vector<unsigned int> yielded;
  while (values->hasNext() && yielded.size() <= reference.size()) {
    const unsigned int i = values->nextValue(box);
    // The loop condition admits one surplus element; this stops before it is used to index past
    // the end of `reference`.
    ASSERT_LT(yielded.size(), reference.size());
    EXPECT_EQ(i, reference[yielded.size()].first);
    EXPECT_EQ(box.value, reference[yielded.size()].second) << "index " << i;
    yielded.push_back(i);
  }
  EXPECT_EQ(yielded.size(), reference.size());
  expectYieldsAsExpected(yielded);
}

TEST_P(ValueSearchTest, TheIteratorTypeFollowsTheStorage) {
  std::unique_ptr<kor::Iterator<unsigned int>> it(c.findAll(GetParam().value, GetParam().equal));
  if (GetParam().state == VECT)
    EXPECT_NE(dynamic_cast<kor::IteratorVect<std::string>*>(it.get()), nullptr);
  else
    EXPECT_NE(dynamic_cast<kor::IteratorHash<std::string>*>(it.get()), nullptr);
}

// The higher index is stored first, so the range has to grow downwards, and slots 4 to 6 hold the
// default without ever being set.
const std::vector<Store> DENSE_3_TO_7 = {{7, "A"}, {3, "B"}};
// Index 4 is set and later erased, and 5 only ever gets the default, so a search for "A" must find
// 2, 6, 9 and 12.
const std::vector<Store> DENSE_MIXED = {{2, "A"}, {3, "B"}, {4, "A"}, {5, ""},  {6, "A"},
                                        {8, "C"}, {9, "A"}, {4, ""},  {12, "A"}};
// Unordered and far apart, up to one below the largest unsigned int; 300 is erased again while its
// neighbour 301 stays.
const std::vector<Store> SPARSE_MIXED = {{0, "A"},   {500, "B"}, {90, "A"},         {7, "C"},
                                         {300, "A"}, {301, "A"}, {300, ""},         {4000, "B"},
                                         {12, "A"},  {13, "D"},  {4294967294u, "A"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, ValueSearchTest,
    ::testing::Values(
        SearchCase{"FreshContainer", {}, VECT, "", false, {}},
        SearchCase{"DenseNonDefault", DENSE_3_TO_7, VECT, "", false, {3, 7}},
        SearchCase{"DenseSkipsErasedSlots",
                   {{0, "A"}, {1, "A"}, {2, "B"}, {3, "B"}, {4, "A"}, {5, "A"}, {2, ""}, {3, ""}},
                   VECT,
                   "",
                   false,
                   {0, 1, 4, 5}},
        SearchCase{"DenseEqualAscending", DENSE_MIXED, VECT, "A", true, {2, 6, 9, 12}},
        SearchCase{"DenseFirstSlotMatches", DENSE_3_TO_7, VECT, "B", true, {3}},
        SearchCase{
            "DenseDiffersIncludesDefaultSlots", DENSE_3_TO_7, VECT, "A", false, {3, 4, 5, 6}},
        SearchCase{"DenseNothingMatches", DENSE_MIXED, VECT, "Q", true, {}},
        SearchCase{"SparseNonDefault",
                   SPARSE_MIXED,
                   HASH,
                   "",
                   false,
                   {0, 7, 12, 13, 90, 301, 500, 4000, 4294967294u}},
        SearchCase{"SparseEqual", SPARSE_MIXED, HASH, "A", true, {0, 12, 90, 301, 4294967294u}},
        SearchCase{"SparseDiffers", SPARSE_MIXED, HASH, "A", false, {7, 13, 500, 4000}},
        SearchCase{
            "SparseAllErased", {{0, "A"}, {100, "B"}, {0, ""}, {100, ""}}, HASH, "", false, {}}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

// Null is reserved for asking which indices equal the default. A search that merely finds nothing
// gives an iterator whose hasNext is false.
TEST(ValueSearchNullTest, SearchingTheDefaultForEqualityAnswersNull) {
  MutableContainer<std::string> fresh;
  // Leaving out the second argument means equality: the same search with false gives an iterator,
  // as the FreshContainer case shows.
  EXPECT_EQ(fresh.findAll(""), nullptr);

  MutableContainer<std::string> dense;
  dense.set(3, "A");
  ASSERT_EQ(Inspect::state(dense), VECT);
  EXPECT_EQ(dense.findAll("", true), nullptr);

  MutableContainer<std::string> sparse;
  sparse.set(0, "A");
  sparse.set(1000, "B");
  ASSERT_EQ(Inspect::state(sparse), HASH);
  EXPECT_EQ(sparse.findAll(std::string(), true), nullptr);

  // Compared by content: another string object with the default's text is the default.
  MutableContainer<std::string> reset;
  reset.set(3, "A");
  // Makes "Z" the new default and drops the "A" at 3, so afterwards no position differs from the
  // default.
  reset.setAll("Z");
  EXPECT_EQ(reset.findAll(std::string(1, 'Z'), true), nullptr);
  std::unique_ptr<kor::Iterator<unsigned int>> none(reset.findAll("Z", false));
  ASSERT_NE(none, nullptr);
  EXPECT_FALSE(none->hasNext());
}

} // namespace
