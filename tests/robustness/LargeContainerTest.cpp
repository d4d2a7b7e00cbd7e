// Ten million operations on one container, in cycles that carry it across both thresholds with
// tens of thousands of values each time: stores until it turns dense, erasures until it is
// thin enough that the next store turns it sparse. The count is compared with a plain model after
// every operation; at every switch the whole window is read back, a reference held across the
// switch is checked, and the ownership invariants are checked.
#include "tests/container/ContainerInspector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using kor::Inspect;
using kor::MutableContainer;

constexpr unsigned int VECT = Inspect::VECT;
constexpr unsigned int HASH = Inspect::HASH;

// Index 0 of the table is the default.
const std::string VALUES[] = {"", "a", "bb", "a longer value, on the heap", "d", "ee", "f", "g"};
constexpr unsigned int NVALUES = sizeof VALUES / sizeof VALUES[0];

class LargeContainer : public ::testing::Test {
protected:
  static constexpr unsigned int BASE = 3000000000u; // high in the index space
  static constexpr unsigned int WIDTH = 1u << 17;
  static constexpr std::uint64_t OPERATIONS = 10000000;

  LargeContainer() : model(WIDTH, 0) {}

  /// Every index of the window reads back as the model says, and the invariants hold.
  void checkWindow() {
    for (unsigned int offset = 0; offset < WIDTH; ++offset) {
      bool own = false;
      const std::string& v = c.get(BASE + offset, own);
      if (v != VALUES[model[offset]] || own != (model[offset] != 0)) {
        ADD_FAILURE() << "index " << BASE + offset << " reads '" << v << "', expected '"
                      << VALUES[model[offset]] << "'";
        return;
      }
    }
    kor::expectInvariants(c);
  }

  MutableContainer<std::string> c;
  std::vector<std::uint8_t> model; // value per offset in the window
  unsigned int count = 0;
  std::uint64_t operations = 0;
};

TEST_F(LargeContainer, TenMillionOperationsAcrossBothThresholds) {
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<unsigned int> anywhere(0, WIDTH - 1);
  std::uniform_int_distribution<unsigned int> someValue(1, NVALUES - 1);
  unsigned int toDense = 0, toSparse = 0;
  unsigned int state = Inspect::state(c);

  // One step: a store or an erasure at a random index, the count checked at once; at a switch,
  // everything is.
  const auto step = [&](bool erase) {
    const unsigned int offset = anywhere(rng);
    const unsigned int value = erase ? 0 : someValue(rng);
    // A reference to an index's own value, held across the step unless the step stores there.
    const unsigned int heldOffset = anywhere(rng);
    const std::string* held = &c.get(BASE + heldOffset);
    const bool wasOwn = model[heldOffset] != 0;

    c.set(BASE + offset, VALUES[value]);
    if (model[offset] == 0 && value != 0)
      ++count;
    else if (model[offset] != 0 && value == 0)
      --count;
    model[offset] = std::uint8_t(value);
    ++operations;
    ASSERT_EQ(c.numberOfNonDefaultValues(), count) << "after " << operations << " operations";

    if (Inspect::state(c) != state) {
      state = Inspect::state(c);
      (state == VECT ? toDense : toSparse) += 1;
      if (wasOwn && heldOffset != offset) {
        EXPECT_EQ(&c.get(BASE + heldOffset), held) << "a switch moved a stored string";
      }
      checkWindow();
    }
  };

  while (operations < OPERATIONS && !HasFatalFailure()) {
    // Stores (one in eight an erasure) until the container turns dense...
    while (operations < OPERATIONS && state != VECT && !HasFatalFailure())
      step(std::bernoulli_distribution(0.125)(rng));
    // ...then erasures (one in eight a store) until a quarter of the window is left, so that a
    // store turns it sparse again.
    while (operations < OPERATIONS && state == VECT && !HasFatalFailure())
      step(count > WIDTH / 5 ? !std::bernoulli_distribution(0.125)(rng) : false);
  }
  EXPECT_EQ(operations, OPERATIONS);
  checkWindow();
  // Each cycle switches both ways with some fifty thousand values (about eighty cycles).
  EXPECT_GE(toDense, 20u);
  EXPECT_GE(toSparse, 20u);

  c.setAll("z");
  EXPECT_EQ(c.numberOfNonDefaultValues(), 0u);
  EXPECT_EQ(c.get(BASE), "z");
  kor::expectInvariants(c);
}

} // namespace
