// Test-only access to kor::MutableContainer's internal state, plus the invariant check that the
// container tests share.
#ifndef KORVANE_TESTS_CONTAINER_CONTAINERINSPECTOR_H
#define KORVANE_TESTS_CONTAINER_CONTAINERINSPECTOR_H

#include "container/MutableContainer.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <unordered_map>

namespace kor {

// Reaches into a container's storage state, range and two storage pointers so that tests can read
// them, overwrite the state or strip the storage. The checker below it reads a container only
// through these accessors and public calls. It picks the rules for the dense queue or the sparse
// map by the current state, requires the other pointer to be null, and counts owned strings on the
// way to compare with the container's own count.
template <class TYPE> struct MutableContainerInspector {
  typedef MutableContainer<TYPE> Container;
  typedef typename Container::Dense Dense;
  typedef typename Container::Sparse Sparse;

  static constexpr unsigned int VECT = Container::VECT;
  static constexpr unsigned int HASH = Container::HASH;

  static unsigned int state(const Container& c) { return c.state; }
  static void setState(Container& c, unsigned int s) {
    c.state = static_cast<typename Container::State>(s);
  }
  static unsigned int minIndex(const Container& c) { return c.minIndex; }
  static unsigned int maxIndex(const Container& c) { return c.maxIndex; }
  static const std::string* defaultPointer(const Container& c) { return c.defaultValue; }
  static const Dense* dense(const Container& c) { return c.vData; }
  static const Sparse* sparse(const Container& c) { return c.hData; }
  static bool compressing(const Container& c) { return c.compressing; }

  /// Releases the live storage and its copies and leaves none: what a corrupted container whose
  /// storage pointer was lost looks like, without leaking in the test.
  static void dropStorage(Container& c) {
    if (c.vData != nullptr) {
      // Dense slots without a value of their own all share the default's pointer. Deleting through
      // them would free the default once per slot while the container still holds it.
      for (std::string* v : *c.vData)
        if (v != c.defaultValue)
          delete v;
      delete c.vData;
      c.vData = nullptr;
    }
    if (c.hData != nullptr) {
      for (const auto& entry : *c.hData)
        delete entry.second;
      delete c.hData;
      c.hData = nullptr;
    }
    c.minIndex = 0;
    c.maxIndex = 0;
    c.elementInserted = 0;
  }
};

typedef MutableContainerInspector<std::string> Inspect;

/// Checks every structural invariant of a container; adds a failure per broken one.
inline void expectInvariants(const MutableContainer<std::string>& c) {
  const std::string* def = Inspect::defaultPointer(c);
  // ASSERT macros return from this function only, so a caller that must stop as well has to check
  // for fatal failures itself.
  ASSERT_NE(def, nullptr);
  const unsigned int min = Inspect::minIndex(c), max = Inspect::maxIndex(c);
  EXPECT_FALSE(Inspect::compressing(c));
  unsigned int owned = 0;
  if (Inspect::state(c) == Inspect::VECT) {
    ASSERT_NE(Inspect::dense(c), nullptr);
    EXPECT_EQ(Inspect::sparse(c), nullptr);
    const auto& q = *Inspect::dense(c);
    if (min == INVALID_ID || max == INVALID_ID) {
      EXPECT_EQ(min, INVALID_ID);
      EXPECT_EQ(max, INVALID_ID);
      EXPECT_TRUE(q.empty());
    } else {
      ASSERT_LE(min, max);
      // Gaps take slots too: values at 3 and 7 alone need five.
      ASSERT_EQ(q.size(), std::size_t(max - min) + 1);
    }
    for (const std::string* v : q) {
      ASSERT_NE(v, nullptr);
      if (v != def) {
        ++owned;
        EXPECT_NE(*v, *def) << "an owned copy equals the default";
      }
    }
  } else {
    ASSERT_EQ(Inspect::state(c), Inspect::HASH);
    ASSERT_NE(Inspect::sparse(c), nullptr);
    EXPECT_EQ(Inspect::dense(c), nullptr);
    // The bounds may be wider than the keys, since erasing keeps the range; a key outside them is
    // an error.
    EXPECT_NE(max, INVALID_ID);
    for (const auto& entry : *Inspect::sparse(c)) {
      ASSERT_NE(entry.second, nullptr);
      EXPECT_NE(entry.second, def);
      EXPECT_NE(*entry.second, *def) << "an owned copy equals the default";
      EXPECT_GE(entry.first, min);
      EXPECT_LE(entry.first, max);
      ++owned;
    }
  }
  EXPECT_EQ(c.numberOfNonDefaultValues(), owned);
}

} // namespace kor

#endif
