// A corrupted storage state: each operation that branches on it writes its exact fault line to
// kor::error() and falls back.
#include "tests/container/ContainerInspector.h"

#include "host/Streams.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace {

using kor::Inspect;
using kor::INVALID_ID;
using kor::MutableContainer;

constexpr unsigned int BAD_STATE = 2;
constexpr unsigned int VECT = Inspect::VECT;
constexpr unsigned int HASH = Inspect::HASH;

const std::string FAULT = "unexpected state value (serious bug)\n";
const std::string SET_LINE = "void kor::MutableContainer<TYPE>::set(unsigned int, const TYPE&) "
                             "[with TYPE = std::basic_string<char>]" +
                             FAULT;
const std::string COMPRESS_LINE = "void kor::MutableContainer<TYPE>::compress(unsigned int, "
                                  "unsigned int, unsigned int) [with TYPE = "
                                  "std::basic_string<char>]" +
                                  FAULT;
const std::string SETALL_LINE =
    "void kor::MutableContainer<TYPE>::setAll(const TYPE&) [with TYPE = std::basic_string<char>]" +
    FAULT;
const std::string DESTRUCTOR_LINE =
    "kor::MutableContainer<TYPE>::~MutableContainer() [with TYPE = std::basic_string<char>]" +
    FAULT;
const std::string GET_LINE =
    "typename kor::StoredType<TYPE>::ReturnedConstValue kor::MutableContainer<TYPE>::get(unsigned "
    "int) const [with TYPE = std::basic_string<char>; typename "
    "kor::StoredType<TYPE>::ReturnedConstValue = const std::basic_string<char>&]" +
    FAULT;
const std::string GET_FLAG_LINE =
    "typename kor::StoredType<TYPE>::ReturnedValue kor::MutableContainer<TYPE>::get(unsigned int, "
    "bool&) const [with TYPE = std::basic_string<char>; typename "
    "kor::StoredType<TYPE>::ReturnedValue = std::basic_string<char>&]" +
    FAULT;
const std::string FIND_LINE = "kor::IteratorValue* kor::MutableContainer<TYPE>::findAllValues("
                              "const TYPE&, bool) const [with TYPE = std::basic_string<char>]" +
                              FAULT;

/// Captures kor::error() and records when it is flushed.
class StateFaultTest : public ::testing::Test {
protected:
  class FlushCountingBuffer : public std::stringbuf {
  public:
    int flushes = 0;

  protected:
    int sync() override {
      ++flushes;
      return 0;
    }
  };

  void SetUp() override { kor::setErrorStream(&captured); }
  void TearDown() override { kor::setErrorStream(nullptr); }

  std::string written() const { return buffer.str(); }
  /// A container with values at 3 and 7 in dense storage (range 3..7), or at 0 and 100 in
  /// sparse storage (range 0..100).
  void fill(MutableContainer<std::string>& c, unsigned int state) {
    c.set(state == HASH ? 0 : 3, "A");
    c.set(state == HASH ? 100 : 7, "B");
    ASSERT_EQ(Inspect::state(c), state);
  }

  FlushCountingBuffer buffer;
  std::ostream captured{&buffer};
};

class StateFaultInBothStoragesTest : public StateFaultTest,
                                     public ::testing::WithParamInterface<unsigned int> {
protected:
  void SetUp() override {
    StateFaultTest::SetUp();
    fill(c, GetParam());
    Inspect::setState(c, BAD_STATE);
  }
  // Restores the real state so that the destructor releases everything.
  void TearDown() override {
    Inspect::setState(c, GetParam());
    StateFaultTest::TearDown();
  }
  MutableContainer<std::string> c;
};

TEST_P(StateFaultInBothStoragesTest, GetReturnsTheDefault) {
  EXPECT_EQ(&c.get(3), Inspect::defaultPointer(c));
  EXPECT_EQ(written(), GET_LINE);
  EXPECT_EQ(buffer.flushes, 1);
}

TEST_P(StateFaultInBothStoragesTest, FlagGetReportsDefaultAndReturnsIt) {
  bool notDefault = true;
  EXPECT_EQ(&c.get(3, notDefault), Inspect::defaultPointer(c));
  EXPECT_FALSE(notDefault);
  EXPECT_EQ(written(), GET_FLAG_LINE);
  EXPECT_EQ(buffer.flushes, 1);
}

TEST_P(StateFaultInBothStoragesTest, EraseErasesNothing) {
  c.set(3, "");
  EXPECT_EQ(written(), SET_LINE);
  EXPECT_EQ(c.numberOfNonDefaultValues(), 2u);
  Inspect::setState(c, GetParam());
  EXPECT_EQ(c.get(GetParam() == HASH ? 0 : 3), "A");
}

TEST_P(StateFaultInBothStoragesTest, StoreOverAWideRangeWritesTheDecisionLineThenTheStoreLine) {
  c.set(GetParam() == HASH ? 50 : 200, "C");
  EXPECT_EQ(written(), COMPRESS_LINE + SET_LINE);
  EXPECT_EQ(buffer.flushes, 2);
  EXPECT_EQ(c.numberOfNonDefaultValues(), 2u);
  Inspect::setState(c, GetParam());
  kor::expectInvariants(c);
  EXPECT_EQ(c.get(GetParam() == HASH ? 50 : 200), "");
}

TEST_P(StateFaultInBothStoragesTest, SearchAnswersNull) {
  EXPECT_EQ(c.findAll("", false), nullptr);
  EXPECT_EQ(written(), FIND_LINE);
  // Searching the default for equality answers null before the state is looked at.
  EXPECT_EQ(c.findAll("", true), nullptr);
  EXPECT_EQ(written(), FIND_LINE);
}

TEST_P(StateFaultInBothStoragesTest, CountIgnoresTheState) {
  EXPECT_EQ(c.numberOfNonDefaultValues(), 2u);
  EXPECT_EQ(written(), "");
}

INSTANTIATE_TEST_SUITE_P(FromBothStorages, StateFaultInBothStoragesTest,
                         ::testing::Values(VECT, HASH),
                         [](const ::testing::TestParamInfo<unsigned int>& info) {
                           return std::string(info.param == VECT ? "Dense" : "Sparse");
                         });

TEST_F(StateFaultTest, StoreOverANarrowRangeTakesNoDecision) {
  MutableContainer<std::string> c;
  fill(c, VECT);
  Inspect::setState(c, BAD_STATE);
  c.set(5, "C"); // range 3..7: too narrow for a decision, so only the store reports
  EXPECT_EQ(written(), SET_LINE);
  Inspect::setState(c, VECT);
  EXPECT_EQ(c.get(5), "");
}

TEST_F(StateFaultTest, ReadsOfAnEmptyRangeDoNotLookAtTheState) {
  MutableContainer<std::string> c;
  Inspect::setState(c, BAD_STATE);
  bool notDefault = true;
  EXPECT_EQ(c.get(3), "");
  EXPECT_EQ(c.get(3, notDefault), "");
  EXPECT_FALSE(notDefault);
  EXPECT_EQ(written(), "");
  Inspect::setState(c, VECT);
}

// setAll still installs the new default and leaves a usable, empty dense storage, whichever
// storage pointer survived the corruption.
class SetAllFaultTest : public StateFaultTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SetAllFaultTest, InstallsTheDefaultAndAnEmptyDenseStorage) {
  const bool queueLost = GetParam();
  MutableContainer<std::string> c;
  if (queueLost) {
    fill(c, HASH);
    Inspect::dropStorage(c); // a sparse container whose map pointer is gone: no queue either
  } else {
    // A queue whose slots all point at the default that setAll releases: reading them afterwards
    // would be a use after free.
    fill(c, VECT);
    c.set(3, "");
    c.set(7, "");
  }
  Inspect::setState(c, BAD_STATE);

  c.setAll("Z");
  EXPECT_EQ(written(), SETALL_LINE);
  EXPECT_EQ(buffer.flushes, 1);
  EXPECT_EQ(Inspect::state(c), VECT);
  EXPECT_EQ(Inspect::minIndex(c), INVALID_ID);
  EXPECT_EQ(Inspect::maxIndex(c), INVALID_ID);
  EXPECT_EQ(c.numberOfNonDefaultValues(), 0u);
  EXPECT_EQ(c.get(5), "Z");
  kor::expectInvariants(c);

  c.set(5, "A");
  c.set(6, "B");
  EXPECT_EQ(c.get(5), "A");
  EXPECT_EQ(c.get(6), "B");
  EXPECT_EQ(c.get(4), "Z");
  kor::expectInvariants(c);
  EXPECT_EQ(written(), SETALL_LINE);
}

INSTANTIATE_TEST_SUITE_P(SurvivingStorage, SetAllFaultTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "NoQueue" : "StaleQueue");
                         });

TEST_F(StateFaultTest, DestructorReleasesOnlyTheDefault) {
  auto* c = new MutableContainer<std::string>();
  fill(*c, VECT);
  // Released here so that the leak the destructor chooses does not fail the leak checker; a
  // destructor that walked the storage would now crash on the missing queue.
  Inspect::dropStorage(*c);
  Inspect::setState(*c, BAD_STATE);
  delete c;
  EXPECT_EQ(written(), DESTRUCTOR_LINE);
  EXPECT_EQ(buffer.flushes, 1);
}

} // namespace
