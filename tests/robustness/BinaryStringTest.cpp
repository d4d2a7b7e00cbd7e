// A binary string that announces 2 GiB and is cut off: read from a stream that produces its bytes
// as they are asked for, as a pipe would, so that nothing of that size exists anywhere. The read
// must fail, leave its target as it was, and have allocated in proportion to the bytes that
// arrived, not to the length announced: through the value traits and through a string property.
#include "host/Graph.h"
#include "host/Types.h"
#include "property/StringProperty.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <istream>
#include <streambuf>
#include <string>

namespace {

constexpr std::uint32_t ANNOUNCED = 0x80000000u; // 2 GiB

/// A stream of a 4-byte little-endian length, then `delivered` bytes 'x', then its end; the bytes
/// are made 64 KiB at a time as the reader asks for them.
class CutOffString : public std::streambuf {
public:
  CutOffString(std::uint32_t announced, std::uint64_t delivered) : left(delivered) {
    for (int k = 0; k < 4; ++k)
      header[k] = char((announced >> (8 * k)) & 0xff);
    setg(header, header, header + 4);
  }

protected:
  int_type underflow() override {
    if (gptr() < egptr())
      return traits_type::to_int_type(*gptr());
    if (left == 0)
      return traits_type::eof();
    const std::size_t n = left < sizeof block ? std::size_t(left) : sizeof block;
    std::fill(block, block + n, 'x');
    left -= n;
    setg(block, block, block + n);
    return traits_type::to_int_type(*gptr());
  }

private:
  char header[4];
  char block[1 << 16];
  std::uint64_t left;
};

struct Cut {
  const char* label;
  std::uint64_t delivered;
};

class CutOffRead : public ::testing::TestWithParam<Cut> {
protected:
  /// What reading may allocate, at most: the buffer grows by doubling as bytes arrive.
  static std::size_t allowance(std::uint64_t delivered) {
    return std::size_t(2 * delivered + (1 << 20));
  }
};

TEST_P(CutOffRead, FailsAndAllocatesForWhatArrived) {
  CutOffString source(ANNOUNCED, GetParam().delivered);
  std::istream in(&source);
  std::string out = "sentinel";
  kortest::AllocationStats stats;
  bool ok;
  {
    kortest::AllocationScope scope;
    ok = kor::StringType::readb(in, out);
    stats = scope.stats();
  }
  EXPECT_FALSE(ok);
  EXPECT_EQ(out, "sentinel");
  EXPECT_LE(stats.largest, allowance(GetParam().delivered));
}

TEST_P(CutOffRead, LeavesAStringPropertyAsItWas) {
  kor::Graph graph;
  const kor::node n = graph.addNode();
  kor::StringProperty property(&graph, "p");
  property.setAllNodeValue("default");
  property.setNodeValue(n, "own");

  CutOffString valueSource(ANNOUNCED, GetParam().delivered);
  std::istream valueIn(&valueSource);
  CutOffString defaultSource(ANNOUNCED, GetParam().delivered);
  std::istream defaultIn(&defaultSource);
  kortest::AllocationStats stats;
  bool valueRead, defaultRead;
  {
    kortest::AllocationScope scope;
    valueRead = property.readNodeValue(valueIn, n);
    defaultRead = property.readNodeDefaultValue(defaultIn);
    stats = scope.stats();
  }
  EXPECT_FALSE(valueRead);
  EXPECT_FALSE(defaultRead);
  EXPECT_EQ(property.getNodeValue(n), "own");
  EXPECT_EQ(property.getNodeDefaultValue(), "default");
  EXPECT_EQ(property.getNodeValue(graph.addNode()), "default");
  EXPECT_LE(stats.largest, allowance(GetParam().delivered));
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutOffRead,
                         ::testing::Values(Cut{"Nothing", 0}, Cut{"OneByte", 1},
                                           Cut{"OneBlock", 1 << 16},
                                           Cut{"SixtyFourMebibytes", std::uint64_t(64) << 20}),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
