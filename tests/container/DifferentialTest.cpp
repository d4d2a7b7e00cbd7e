// Long random operation sequences against a plain model (a std::map and a default). After every
// store the storage, range and count are checked against the switching rule computed
// independently; after every step the container's reads, search and invariants against the model.
#include "tests/container/ContainerInspector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kor::Inspect;
using kor::INVALID_ID;
using kor::MutableContainer;

constexpr unsigned int LAST = 4294967294u;
constexpr unsigned int VECT = Inspect::VECT;
constexpr unsigned int HASH = Inspect::HASH;

const std::vector<std::string> ALPHABET = {"", "a", "b", "ab",
                                           "a longer value that does not fit in the string object"};

class DifferentialTest : public ::testing::TestWithParam<unsigned int> {
protected:
  DifferentialTest() : rng(GetParam()) { startPhase(); }

  // --- random choices -------------------------------------------------------------------------

  unsigned int uniform(unsigned int lo, unsigned int hi) {
    return std::uniform_int_distribution<unsigned int>(lo, hi)(rng);
  }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng); }

  /// Each phase (from one setAll to the next) works mostly on one cluster of indices, with its
  /// own width and its own share of erasures, so that the density drifts across both thresholds.
  void startPhase() {
    const unsigned int widths[] = {12, 40, 300, 700};
    width = widths[uniform(0, 3)];
    switch (uniform(0, 3)) {
    case 0:
      base = 0;
      break;
    case 1:
      base = LAST - width;
      break;
    default:
      base = uniform(0, LAST - width);
      break;
    }
    const double erasing[] = {0.15, 0.45, 0.8};
    eraseShare = erasing[uniform(0, 2)];
  }

  unsigned int nearIndex() { return base + uniform(0, width); }
  unsigned int farIndex() {
    switch (uniform(0, 3)) {
    case 0:
      return 0;
    case 1:
      return LAST;
    default:
      return uniform(0, LAST);
    }
  }
  std::string value() {
    if (chance(eraseShare))
      return model.def; // a separate string with the default's content
    return ALPHABET[uniform(0, static_cast<unsigned int>(ALPHABET.size()) - 1)];
  }

  // --- operations -----------------------------------------------------------------------------

  /// One set, checked against the switching rule and the range it must leave.
  void store(unsigned int i, const std::string& v) {
    const unsigned int stateBefore = Inspect::state(c), minBefore = Inspect::minIndex(c),
                       maxBefore = Inspect::maxIndex(c), nbBefore = c.numberOfNonDefaultValues();
    const bool erase = v == model.def;
    const std::string copy = v; // v may refer into the container
    c.set(i, v);
    if (erase)
      model.values.erase(i);
    else
      model.values[i] = copy;

    unsigned int expectedState = stateBefore;
    const bool empty = stateBefore == VECT && maxBefore == INVALID_ID;
    const unsigned int lo = std::min(i, minBefore);
    const unsigned int hi = empty ? i : std::max(i, maxBefore);
    const unsigned long long span = static_cast<unsigned long long>(hi) - lo + 1;
    if (!erase && !empty && hi - lo >= 10) {
      if (stateBefore == VECT && 4ull * nbBefore < span)
        expectedState = HASH;
      if (stateBefore == HASH && 8ull * nbBefore > 3 * span)
        expectedState = VECT;
    }
    ASSERT_EQ(Inspect::state(c), expectedState) << trace(i, copy);

    unsigned int expectedMin = minBefore, expectedMax = maxBefore;
    if (!erase) {
      if (expectedState != stateBefore) {
        // A switch rebuilds the range from the values it finds, the new one included.
        expectedMin = model.values.begin()->first;
        expectedMax = model.values.rbegin()->first;
      } else {
        expectedMin = lo;
        expectedMax = hi;
      }
    }
    ASSERT_EQ(Inspect::minIndex(c), expectedMin) << trace(i, copy);
    ASSERT_EQ(Inspect::maxIndex(c), expectedMax) << trace(i, copy);
    ASSERT_EQ(c.numberOfNonDefaultValues(), model.values.size()) << trace(i, copy);
    if (!erase && expectedState == VECT) {
      ASSERT_LE(std::size_t(expectedMax - expectedMin) + 1,
                std::max<std::size_t>(10, 4ull * nbBefore))
          << trace(i, copy);
    }
    switches += expectedState != stateBefore;
    toDense += stateBefore == HASH && expectedState == VECT;
  }

  /// Consecutive or evenly spread indices in one go: single stores rarely cross a threshold.
  void storeRun() {
    const unsigned int length = uniform(1, 64);
    const unsigned int stride = chance(0.5) ? 1 : uniform(2, 6);
    const bool oneValue = chance(0.6);
    const std::string shared = value();
    unsigned int i = nearIndex();
    for (unsigned int k = 0; k < length && !HasFatalFailure(); ++k, i += stride) {
      if (i > LAST)
        break;
      store(i, oneValue ? shared : value());
    }
  }

  void resetAll() {
    if (chance(0.3)) {
      // Handing setAll a reference into the container itself.
      unsigned int i = nearIndex();
      if (chance(0.5) && !model.values.empty()) {
        auto pick = model.values.begin();
        std::advance(pick, uniform(0, static_cast<unsigned int>(model.values.size()) - 1));
        i = pick->first;
      }
      const std::string& ref = c.get(i);
      model.def = ref;
      c.setAll(ref);
    } else {
      model.def = ALPHABET[uniform(0, static_cast<unsigned int>(ALPHABET.size()) - 1)];
      c.setAll(model.def);
    }
    model.values.clear();
    ASSERT_EQ(Inspect::state(c), VECT);
    ASSERT_EQ(Inspect::minIndex(c), INVALID_ID);
    ASSERT_EQ(Inspect::maxIndex(c), INVALID_ID);
    startPhase();
  }

  void expectRead(unsigned int i) {
    auto own = model.values.find(i);
    const bool hasOwn = own != model.values.end();
    bool notDefault = !hasOwn;
    ASSERT_EQ(c.get(i), hasOwn ? own->second : model.def) << "get(" << i << ")";
    ASSERT_EQ(c.get(i, notDefault), hasOwn ? own->second : model.def) << "get(" << i << ", flag)";
    ASSERT_EQ(notDefault, hasOwn) << "get(" << i << ", flag)";
  }

  void readSome() {
    for (int k = 0; k < 8; ++k)
      ASSERT_NO_FATAL_FAILURE(expectRead(chance(0.8) ? nearIndex() : farIndex()));
  }

  /// A whole enumeration of the values of their own (or of one non-default value), by next or
  /// nextValue.
  void enumerate() {
    std::string searched = model.def;
    bool equal = false;
    if (chance(0.25)) {
      searched = ALPHABET[uniform(0, static_cast<unsigned int>(ALPHABET.size()) - 1)];
      equal = true;
      if (searched == model.def) {
        ASSERT_EQ(c.findAll(searched, true), nullptr);
        return;
      }
    }
    std::map<unsigned int, std::string> expected;
    for (const auto& kv : model.values)
      if ((kv.second == searched) == equal)
        expected.insert(kv);

    std::unique_ptr<kor::Iterator<unsigned int>> it(c.findAll(searched, equal));
    ASSERT_NE(it, nullptr);
    auto* values = dynamic_cast<kor::IteratorValue*>(it.get());
    ASSERT_NE(values, nullptr);
    const bool boxed = chance(0.5);
    kor::TypedValueContainer<std::string> box;
    std::map<unsigned int, std::string> seen;
    long long previous = -1;
    while (it->hasNext()) {
      ASSERT_LE(seen.size(), expected.size()) << "enumeration runs past the values";
      const unsigned int i = boxed ? values->nextValue(box) : it->next();
      ASSERT_TRUE(seen.emplace(i, boxed ? box.value : c.get(i)).second) << "yielded twice: " << i;
      if (Inspect::state(c) == VECT) {
        ASSERT_GT(static_cast<long long>(i), previous) << "dense order is ascending";
        previous = i;
      }
    }
    ASSERT_EQ(seen, expected);
  }

  // --- the check after every step -------------------------------------------------------------

  void checkAll() {
    ASSERT_NO_FATAL_FAILURE(kor::expectInvariants(c));
    ASSERT_EQ(c.numberOfNonDefaultValues(), model.values.size());
    for (const auto& kv : model.values)
      ASSERT_NO_FATAL_FAILURE(expectRead(kv.first));
    const std::string* def = Inspect::defaultPointer(c);
    ASSERT_EQ(*def, model.def);
    if (Inspect::state(c) == VECT) {
      // A dense slot holds the default pointer exactly where the model has no value of its own.
      if (Inspect::maxIndex(c) == INVALID_ID)
        return;
      unsigned long long index = Inspect::minIndex(c);
      for (const std::string* slot : *Inspect::dense(c))
        ASSERT_EQ(slot == def, model.values.count(static_cast<unsigned int>(index++)) == 0)
            << "slot of index " << index - 1;
    } else {
      ASSERT_EQ(Inspect::sparse(c)->size(), model.values.size());
      for (const auto& entry : *Inspect::sparse(c))
        ASSERT_EQ(model.values.count(entry.first), 1u) << "key " << entry.first;
    }
  }

  std::string trace(unsigned int i, const std::string& v) const {
    std::ostringstream os;
    os << "seed " << GetParam() << ", step " << step << ": set(" << i << ", \"" << v
       << "\") with default \"" << model.def << "\"";
    return os.str();
  }

  struct Model {
    std::map<unsigned int, std::string> values;
    std::string def;
  };

  std::mt19937 rng;
  MutableContainer<std::string> c;
  Model model;
  unsigned int base = 0, width = 0;
  double eraseShare = 0;
  int step = 0;
  unsigned int switches = 0, toDense = 0;
};

TEST_P(DifferentialTest, AgreesWithTheModelAfterEveryStep) {
  for (step = 0; step < 6000; ++step) {
    const unsigned int roll = uniform(0, 999);
    if (roll < 380) {
      store(chance(0.06) ? farIndex() : nearIndex(), value());
    } else if (roll < 400) {
      // A stored value (or the default) handed back to set.
      const unsigned int from = nearIndex();
      store(nearIndex(), c.get(from));
    } else if (roll < 560) {
      storeRun();
    } else if (roll < 575) {
      resetAll();
    } else if (roll < 750) {
      readSome();
    } else if (roll < 900) {
      enumerate();
    } else {
      ASSERT_EQ(c.numberOfNonDefaultValues(), model.values.size());
    }
    ASSERT_FALSE(HasFatalFailure()) << "seed " << GetParam() << ", step " << step;
    ASSERT_NO_FATAL_FAILURE(checkAll()) << "seed " << GetParam() << ", step " << step;
  }
  // The sequence is only worth its time if it crossed the thresholds both ways.
  EXPECT_GT(toDense, 0u);
  EXPECT_GT(switches - toDense, 0u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, DifferentialTest, ::testing::Values(1u, 2u, 3u, 4u, 5u));

} // namespace
