// Storing, erasing, switching and resetting: a table of operation sequences, each checked for
// the storage it ends in, its range and count, and what both forms of get return everywhere.
#include "tests/container/ContainerInspector.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using kor::Inspect;
using kor::INVALID_ID;
using kor::MutableContainer;

// Builds operation sequences as plain lists, replays each one on a container and on a map-based
// model, and compares the two at the end. The small builder functions return lists that seq joins,
// so a table row reads like a script. After the last operation the inspector supplies the storage
// and range, expectInvariants checks the structure and expectReads the answers. The remaining
// tests pass the container references to its own strings and finish with the same two checks.
constexpr unsigned int LAST = 4294967294u;
constexpr unsigned int VECT = Inspect::VECT;
constexpr unsigned int HASH = Inspect::HASH;

struct Op {
  bool all; // setAll(value) instead of set(index, value)
  unsigned int index;
  std::string value;
};

typedef std::vector<Op> Ops;

Ops set(unsigned int i, const std::string& v) {
  return {{false, i, v}};
}
Ops run(unsigned int first, unsigned int last, const std::string& v) {
  Ops ops;
  // The bound is inclusive, so last must stay below the largest unsigned int, or the condition
  // would hold for every i. The highest bound used here is LAST - 3.
  for (unsigned int i = first; i <= last; ++i)
    ops.push_back({false, i, v});
  return ops;
}
Ops setAll(const std::string& v) {
  // The index is a filler: neither Model::apply nor the test loop reads it when all is true.
  return {{true, 0, v}};
}
Ops seq(std::initializer_list<Ops> parts) {
  Ops ops;
  for (const Ops& p : parts)
    ops.insert(ops.end(), p.begin(), p.end());
  return ops;
}

/// What the container must answer: each index's own value, or the default.
struct Model {
  std::map<unsigned int, std::string> values;
  std::string def;

  void apply(const Op& op) {
    if (op.all) {
      values.clear();
      def = op.value;
    } else if (op.value == def) {
      // Equality is by content, so storing a separate string equal to the current default erases
      // too. Erasing an index that has no value does nothing.
      values.erase(op.index);
    } else {
      values[op.index] = op.value;
    }
  }
};

/// Checks get, the flag form and the count against the model at every index worth looking at.
void expectReads(const MutableContainer<std::string>& c, const Model& m) {
  // A set drops the duplicates that the fixed probes, the range bounds and the stored indices
  // produce between them.
  std::set<unsigned int> probes = {0, LAST, LAST - 1};
  for (unsigned int i = 0; i <= 130; ++i)
    probes.insert(i);
  for (unsigned int bound : {Inspect::minIndex(c), Inspect::maxIndex(c)}) {
    if (bound == INVALID_ID)
      continue;
    probes.insert(bound);
    // Guards the step below 0, which would wrap around to the largest unsigned value; the check
    // against LAST does the same job at the top.
    if (bound > 0)
      probes.insert(bound - 1);
    if (bound < LAST)
      probes.insert(bound + 1);
  }
  for (const auto& kv : m.values)
    probes.insert(kv.first);

  const std::string* def = Inspect::defaultPointer(c);
  for (unsigned int i : probes) {
    auto own = m.values.find(i);
    const bool hasOwn = own != m.values.end();
    const std::string& expected = hasOwn ? own->second : m.def;
    // Starts as the opposite of the expected answer, so a get that never writes the flag fails the
    // check below.
    bool notDefault = !hasOwn;
    const std::string& flagged = c.get(i, notDefault);
    const std::string& plain = c.get(i);
    ASSERT_EQ(plain, expected) << "index " << i;
    ASSERT_EQ(flagged, expected) << "index " << i;
    ASSERT_EQ(notDefault, hasOwn) << "index " << i;
    // Both forms hand out the stored string itself, and the default is one shared string.
    ASSERT_EQ(&plain, &flagged) << "index " << i;
    if (!hasOwn) {
      ASSERT_EQ(&plain, def) << "index " << i;
    }
  }
  EXPECT_EQ(c.numberOfNonDefaultValues(), m.values.size());
}

struct SwitchCase {
  const char* name;
  Ops ops;
  unsigned int state;
  unsigned int min, max, count;
};

// GoogleTest prints a parameter through this operator, so a failing case shows its name rather
// than a dump of its bytes.
std::ostream& operator<<(std::ostream& os, const SwitchCase& c) {
  return os << c.name;
}

class SwitchingTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchingTest, EndsInTheExpectedStorageAndReadsLikeTheModel) {
  const SwitchCase& tc = GetParam();
  MutableContainer<std::string> c;
  Model m;
  for (const Op& op : tc.ops) {
    if (op.all)
      c.setAll(op.value);
    else
      c.set(op.index, op.value);
    // Applied after the container and in the same order; the model must see every operation,
    // because whether a store erases depends on the default at that moment.
    m.apply(op);
  }
  EXPECT_EQ(Inspect::state(c), tc.state);
  EXPECT_EQ(Inspect::minIndex(c), tc.min);
  EXPECT_EQ(Inspect::maxIndex(c), tc.max);
  EXPECT_EQ(c.numberOfNonDefaultValues(), tc.count);
  expectInvariants(c);
  expectReads(c, m);
}

// D equals the default that a fresh container starts with, so storing it erases until setAll
// installs another default; after that it is an ordinary value.
const std::string A = "A", B = "B", Z = "Z", D = "";

// A non-default store decides when the new range has max - min of at least 10, using the count n
// before the store. Dense goes sparse if 4n < span: a store at 10 after one value gives 4 < 11 and
// switches, after three values 12 < 11 fails. Sparse goes dense if 8n > 3 * span: over 0..10, n =
// 5 gives 40 > 33 and switches, n = 4 gives 32 and stays. A switch also rebuilds the range from
// surviving values, hence 50..99 in StoreAfterThinningGoesSparse.
INSTANTIATE_TEST_SUITE_P(
    Cases, SwitchingTest,
    ::testing::Values(
        SwitchCase{"Fresh", {}, VECT, INVALID_ID, INVALID_ID, 0},
        SwitchCase{"FirstStore", set(7, A), VECT, 7, 7, 1},
        SwitchCase{"GrowsDownWithoutDecision", seq({set(7, A), set(3, B)}), VECT, 3, 7, 2},
        SwitchCase{"SpanOfTenNeverSwitches", seq({set(0, A), set(9, B)}), VECT, 0, 9, 2},
        SwitchCase{"SpanOfElevenGoesSparse", seq({set(0, A), set(10, B)}), HASH, 0, 10, 2},
        SwitchCase{"DenseEnoughStaysDense", seq({run(0, 2, A), set(10, B)}), VECT, 0, 10, 4},
        SwitchCase{"SparseBackToDense", seq({set(0, A), set(10, B), run(5, 7, A), set(8, B)}), VECT,
                   0, 10, 6},
        SwitchCase{"SparseAtThreshold", seq({set(0, A), set(10, B), run(5, 6, A), set(8, B)}), HASH,
                   0, 10, 5},
        SwitchCase{"EraseInDenseKeepsRange", seq({set(3, A), set(7, B), set(3, D)}), VECT, 3, 7, 1},
        SwitchCase{"EraseInSparseKeepsRange", seq({set(0, A), set(10, B), set(10, D)}), HASH, 0, 10,
                   1},
        SwitchCase{"EraseOfNonEmptyDefault",
                   seq({setAll(Z), set(3, A), set(7, B), set(7, std::string(1, 'Z'))}), VECT, 3, 7,
                   1},
        SwitchCase{"DefaultOutsideDenseRangeChangesNothing", seq({set(3, A), set(5, D), set(0, D)}),
                   VECT, 3, 3, 1},
        SwitchCase{"DefaultAtDenseGapChangesNothing", seq({set(3, A), set(7, B), set(5, D)}), VECT,
                   3, 7, 2},
        SwitchCase{"DefaultAtMissingKeyChangesNothing",
                   seq({set(0, A), set(10, B), set(5, D), set(100, D)}), HASH, 0, 10, 2},
        SwitchCase{"ErasingNeverSwitches", seq({run(0, 99, A), run(0, 98, D)}), VECT, 0, 99, 1},
        SwitchCase{"StoreAfterThinningGoesSparse", seq({run(0, 99, A), run(0, 98, D), set(50, B)}),
                   HASH, 50, 99, 2},
        SwitchCase{"ReplacingStillDecides", seq({run(0, 10, A), run(1, 9, D), set(0, B)}), HASH, 0,
                   10, 2},
        SwitchCase{"SwitchFindingNothing", seq({run(5, 8, A), run(5, 8, D), set(100, B)}), HASH,
                   100, 100, 1},
        SwitchCase{"SetAllFromDense", seq({set(3, A), set(7, B), setAll(Z)}), VECT, INVALID_ID,
                   INVALID_ID, 0},
        SwitchCase{"SetAllFromSparse", seq({set(0, A), set(10, B), setAll(Z)}), VECT, INVALID_ID,
                   INVALID_ID, 0},
        SwitchCase{"OldDefaultIsAValueAfterSetAll", seq({setAll(Z), set(4, Z), set(4, D)}), VECT, 4,
                   4, 1},
        SwitchCase{"HighestIndexAlone", set(LAST, A), VECT, LAST, LAST, 1},
        SwitchCase{"FarJumpGoesSparse", seq({set(0, A), set(LAST, B)}), HASH, 0, LAST, 2},
        SwitchCase{
            "TopOfRangeBackToDense",
            seq({set(LAST, A), set(LAST - 10, B), run(LAST - 5, LAST - 3, A), set(LAST - 2, B)}),
            VECT, LAST - 10, LAST, 6}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

// setAll copies its argument before it releases anything, so handing it a reference into the
// container itself is sound from either storage (the sanitizer build catches a use after free).
class SetAllSelfReferenceTest : public ::testing::TestWithParam<unsigned int> {
protected:
  void SetUp() override {
    c.set(3, B);
    // Range 3..5 is too narrow for a decision and stays dense. Range 3..1000 spans 998 with one
    // value stored before, and 4 < 998 sends it sparse.
    c.set(GetParam() == HASH ? 1000 : 5, A);
    ASSERT_EQ(Inspect::state(c), GetParam());
  }
  MutableContainer<std::string> c;
};

TEST_P(SetAllSelfReferenceTest, TheCurrentDefault) {
  // Nothing is stored at 4, so the argument is the very default string that setAll replaces. Its
  // content does not change, which is why an untouched model still matches.
  c.setAll(c.get(4));
  Model m;
  expectInvariants(c);
  expectReads(c, m);
}

TEST_P(SetAllSelfReferenceTest, AStoredValue) {
  // Here the argument is an owned string that the reset itself releases.
  c.setAll(c.get(3));
  Model m;
  m.def = B;
  expectInvariants(c);
  expectReads(c, m);
  // B is now the default, so this store must give 3 a value of its own and leave its neighbour 2
  // reading B.
  c.set(3, A);
  EXPECT_EQ(c.get(3), A);
  EXPECT_EQ(c.get(2), B);
}

INSTANTIATE_TEST_SUITE_P(BothStorages, SetAllSelfReferenceTest, ::testing::Values(VECT, HASH),
                         [](const ::testing::TestParamInfo<unsigned int>& info) {
                           return std::string(info.param == VECT ? "Dense" : "Sparse");
                         });

// A stored value handed back to set, at its own or another index, is copied before anything is
// released.
TEST(SetSelfReferenceTest, StoringAStoredValueAgain) {
  MutableContainer<std::string> c;
  c.set(3, A);
  c.set(3, c.get(3));
  c.set(4, c.get(3));
  // Two values before the store and a span of 98 for 3..100 give 8 < 98. The argument therefore
  // has to stay readable through the switch.
  c.set(100, c.get(4)); // switches to sparse before the store
  ASSERT_EQ(Inspect::state(c), HASH);
  c.set(100, c.get(100));
  Model m;
  m.values = {{3, A}, {4, A}, {100, A}};
  expectInvariants(c);
  expectReads(c, m);
}

} // namespace
