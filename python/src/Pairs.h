// The pairs of rows that share a value, as Twinlink joins them, for a column held in memory.
//
// A `TextColumn` holds each row's value as its text (the texts end to end in one buffer) and
// whether the row has a value at all. `pairsOf` builds a graph of one node per row (rows without a
// value left out, or given the empty text with includeMissing), runs the Twinlink plug-in on it
// through the registry and answers the new edges as row positions: the same pairs, in the same
// order, as a run on a file of those rows. The edge labels are the same text for every pair, so
// the scratch graph keeps that text as its label property's default and stores nothing per pair.
//
// Cost: the grouping and the pairs of the run, 8 bytes per pair in the scratch graph (released
// before returning) and 16 in the answer; nothing per pair in Python. Runs without the GIL.
#ifndef KORVANE_PYTHON_PAIRS_H
#define KORVANE_PYTHON_PAIRS_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kor {
class PluginProgress;
}

namespace korvane::python {

struct TextColumn {
  std::string bytes;                 // the texts of the rows, end to end
  std::vector<std::uint64_t> ends;   // per row: where its text ends in bytes
  std::vector<std::uint8_t> present; // per row: 1 when the row has a value

  std::size_t size() const { return ends.size(); }
  std::string_view text(std::size_t row) const {
    const std::uint64_t begin = row == 0 ? 0 : ends[row - 1];
    return std::string_view(bytes).substr(begin, ends[row] - begin);
  }
  void append(std::string_view text, bool hasValue) {
    bytes.append(text.data(), text.size());
    ends.push_back(bytes.size());
    present.push_back(hasValue ? 1 : 0);
  }
};

/// The pairs as row positions: sources in [0, count), targets in [count, 2 count).
struct PairPositions {
  std::unique_ptr<std::int64_t[]> rows; // 2 count of them
  std::size_t count = 0;
};

/// The outcome of the run behind the pairs.
struct PairsRun {
  bool succeeded = false;
  std::string message; // the plug-in's message when it failed
};

/// Runs Twinlink over column as described above; progress may be null. Throws
/// std::invalid_argument when the Twinlink plug-in is not loaded, std::length_error when the rows
/// or pairs exceed the graph's 32-bit ids.
PairsRun pairsOf(const TextColumn& column, bool includeMissing, kor::PluginProgress* progress,
                 PairPositions& out);

} // namespace korvane::python

#endif
