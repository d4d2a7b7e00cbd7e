// The graph shapes the run benchmarks use: n nodes whose values fall into groups of a given size,
// in shuffled order, as strings of realistic length (8 to 24 bytes).
#ifndef KORVANE_BENCH_SHAPES_H
#define KORVANE_BENCH_SHAPES_H

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace shapes {

struct Shape {
  const char* name;
  unsigned int nodes;
  unsigned int groupSize;
};

inline const std::vector<Shape>& all() {
  static const std::vector<Shape> list = {
      {"a_1M_groups_of_4", 1000000, 4},
      {"b_100k_groups_of_100", 100000, 100},
      {"c_1M_distinct", 1000000, 1},
      {"d_10k_one_group", 10000, 10000},
  };
  return list;
}

inline std::uint64_t pairsOf(const Shape& s) {
  std::uint64_t groups = s.nodes / s.groupSize;
  return groups * (std::uint64_t(s.groupSize) * (s.groupSize - 1) / 2);
}

/// The value text of every node, in node order; deterministic for a shape.
inline std::vector<std::string> values(const Shape& s) {
  std::mt19937_64 random(s.nodes * 31 + s.groupSize);
  std::vector<std::string> groupText(s.nodes / s.groupSize);
  const char* letters = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (std::size_t g = 0; g < groupText.size(); ++g) {
    std::size_t length = 8 + random() % 17;
    std::string text = "v" + std::to_string(g) + "-";
    while (text.size() < length)
      text.push_back(letters[random() % 36]);
    groupText[g] = text;
  }
  std::vector<std::string> result;
  result.reserve(s.nodes);
  for (unsigned int i = 0; i < s.nodes; ++i)
    result.push_back(groupText[i / s.groupSize]);
  std::shuffle(result.begin(), result.end(), random);
  return result;
}

} // namespace shapes

#endif
