// References handed out by get survive storage switches, and reads allocate nothing. This binary
// counts allocations by replacing the global allocation functions.
#include "tests/container/ContainerInspector.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using kor::Inspect;
using kor::MutableContainer;

// Checks what callers may rely on when they keep a reference or read in a loop. The first group
// stores a setup, keeps the addresses that both forms of get return, triggers one switching store
// and compares addresses and text. The second fills a container in either storage and opens an
// allocation scope around only the reads or the walk, so that setup costs are not counted.
constexpr unsigned int VECT = Inspect::VECT;
constexpr unsigned int HASH = Inspect::HASH;
// A copy of this string has to allocate, so a read that copied would show up in the count; a short
// string could be copied unnoticed.
const std::string LONG_VALUE = "a value too long to live inside the string object itself";

struct Store {
  unsigned int index;
  std::string value;
};

struct SwitchCase {
  const char* name;
  std::vector<Store> setup;
  unsigned int before;
  Store trigger;
  unsigned int after;
};

class ReferenceAcrossSwitchTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(ReferenceAcrossSwitchTest, ReferencesReadTheSameStringsAfterTheSwitch) {
  const SwitchCase& tc = GetParam();
  MutableContainer<std::string> c;
  for (const Store& s : tc.setup)
    c.set(s.index, s.value);
  ASSERT_EQ(Inspect::state(c), tc.before);

  // The pointers refer to strings inside the container, while text is an independent copy to
  // compare them with after the switch.
  struct Held {
    unsigned int index;
    const std::string* plain;
    const std::string* flagged;
    std::string text;
  };
  std::vector<Held> held;
  for (const Store& s : tc.setup) {
    bool notDefault = false;
    held.push_back({s.index, &c.get(s.index), &c.get(s.index, notDefault), s.value});
    ASSERT_TRUE(notDefault);
  }
  // The index after the trigger must have no value in any case, so that this is the default's
  // address: 1001 and 9 in the table.
  const std::string* defaultRef = &c.get(tc.trigger.index + 1);
  const std::string defaultText = *defaultRef;

  c.set(tc.trigger.index, tc.trigger.value);
  ASSERT_EQ(Inspect::state(c), tc.after);

  for (const Held& h : held) {
    EXPECT_EQ(*h.plain, h.text) << "index " << h.index;
    EXPECT_EQ(*h.flagged, h.text) << "index " << h.index;
    // The switch moved the very string objects, not copies of them.
    EXPECT_EQ(&c.get(h.index), h.plain) << "index " << h.index;
  }
  EXPECT_EQ(*defaultRef, defaultText);
  EXPECT_EQ(&c.get(tc.trigger.index + 1), defaultRef);
  kor::expectInvariants(c);
}

// The trigger alone must cross the threshold. Three values against a span of 1001 give 12 < 1001,
// so dense goes sparse; five values over 0..10 give 40 > 33, so sparse goes dense, while the last
// setup store, with four, gave only 32.
INSTANTIATE_TEST_SUITE_P(
    BothDirections, ReferenceAcrossSwitchTest,
    ::testing::Values(
        SwitchCase{
            "DenseToSparse", {{0, "A"}, {1, LONG_VALUE}, {2, "C"}}, VECT, {1000, "far"}, HASH},
        SwitchCase{"SparseToDense",
                   {{0, "A"}, {10, LONG_VALUE}, {5, "B"}, {6, "C"}, {7, "D"}},
                   HASH,
                   {8, "E"},
                   VECT}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

class ReadAllocationTest : public ::testing::TestWithParam<unsigned int> {
protected:
  void SetUp() override {
    c.setAll(LONG_VALUE); // a default that does not fit in the string object either
    // Stores 32 values, at 0..62 for dense or 0..62000 in steps of 2000 for sparse. The added "!"
    // keeps the long ones different from the default, since an equal value would erase instead of
    // store.
    for (unsigned int i = 0; i < 64; i += 2)
      c.set(GetParam() == HASH ? i * 1000 : i, i % 4 == 0 ? "short" : LONG_VALUE + "!");
    ASSERT_EQ(Inspect::state(c), GetParam());
  }
  MutableContainer<std::string> c;
};

TEST_P(ReadAllocationTest, GetAllocatesNothing) {
  std::size_t sizes = 0;
  kortest::AllocationScope reads;
  // Steps of 7 up to 70000 meet stored indices, gaps and indices beyond the range in both
  // storages.
  for (unsigned int i = 0; i < 70000; i += 7) {
    bool notDefault;
    sizes += c.get(i).size();
    sizes += c.get(i, notDefault).size();
  }
  sizes += c.get(4294967294u).size();
  EXPECT_EQ(reads.stats().count, 0u);
  EXPECT_GT(sizes, 0u);
}

TEST_P(ReadAllocationTest, EnumerationAllocatesNothingAfterTheSearchIsCreated) {
  std::unique_ptr<kor::Iterator<unsigned int>> it;
  {
    kortest::AllocationScope search;
    // Searching for the default with false selects every value that differs from it, so the walk
    // below must yield as many indices as the container counts.
    it.reset(c.findAll(LONG_VALUE, false));
    // The iterator and its copy of the searched value.
    EXPECT_LE(search.stats().count, 2u);
  }
  ASSERT_NE(it, nullptr);
  unsigned int seen = 0;
  kortest::AllocationScope walk;
  while (it->hasNext()) {
    it->next();
    ++seen;
  }
  EXPECT_EQ(walk.stats().count, 0u);
  EXPECT_EQ(seen, c.numberOfNonDefaultValues());
}

INSTANTIATE_TEST_SUITE_P(BothStorages, ReadAllocationTest, ::testing::Values(VECT, HASH),
                         [](const ::testing::TestParamInfo<unsigned int>& info) {
                           return std::string(info.param == VECT ? "Dense" : "Sparse");
                         });

TEST(ReadAllocationTest, FreshContainerAllocatesNothing) {
  MutableContainer<std::string> c;
  kortest::AllocationScope reads;
  // Set to true so that the check below proves get wrote false.
  bool notDefault = true;
  EXPECT_TRUE(c.get(12).empty());
  EXPECT_TRUE(c.get(12, notDefault).empty());
  EXPECT_FALSE(notDefault);
  EXPECT_EQ(reads.stats().count, 0u);
}

} // namespace
