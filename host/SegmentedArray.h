// A growable array stored in fixed blocks.
//
// Unlike std::vector it never moves what it holds: growing adds a block, so references stay valid
// and the peak memory of growth is one block, not a second copy of the whole array. Indexing is a
// shift and a mask. Only appending and clearing change it.
#ifndef KORVANE_HOST_SEGMENTEDARRAY_H
#define KORVANE_HOST_SEGMENTEDARRAY_H

#include <cstddef>
#include <memory>
#include <vector>

namespace kor {

template <class T, unsigned int BlockBits = 16> class SegmentedArray {
public:
  static constexpr std::size_t blockSize = std::size_t(1) << BlockBits;

  std::size_t size() const { return count; }
  bool empty() const { return count == 0; }

  const T& operator[](std::size_t i) const { return blocks[i >> BlockBits][i & (blockSize - 1)]; }
  T& operator[](std::size_t i) { return blocks[i >> BlockBits][i & (blockSize - 1)]; }

  void push_back(const T& value) {
    if ((count & (blockSize - 1)) == 0 && (count >> BlockBits) == blocks.size())
      blocks.emplace_back(new T[blockSize]);
    blocks[count >> BlockBits][count & (blockSize - 1)] = value;
    ++count;
  }

  void clear() {
    blocks.clear();
    count = 0;
  }

  /// Bytes held, blocks included.
  std::size_t memoryUsed() const {
    return blocks.size() * blockSize * sizeof(T) + blocks.capacity() * sizeof(blocks[0]);
  }

private:
  std::vector<std::unique_ptr<T[]>> blocks;
  std::size_t count = 0;
};

} // namespace kor

#endif
