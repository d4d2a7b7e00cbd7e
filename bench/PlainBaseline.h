// The plain C++ baseline of the run benchmarks: the work the run's design demands, done the way a
// C++ programmer would write it with the standard containers. One text per node, grouped in a
// std::unordered_map of vectors; every pair of a group appended to a vector, with one heap label
// string per pair.
//
// `PlainBaseline` owns what the work built; a benchmark times `run` and lets the result go
// (labels freed, tables destroyed) outside its timed section, as it does with the run's graph.
#ifndef KORVANE_BENCH_PLAINBASELINE_H
#define KORVANE_BENCH_PLAINBASELINE_H

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class PlainBaseline {
public:
  PlainBaseline() = default;
  PlainBaseline(const PlainBaseline&) = delete;
  PlainBaseline& operator=(const PlainBaseline&) = delete;
  ~PlainBaseline() { clear(); }

  void run(const std::vector<std::string>& values, const std::string& label) {
    for (unsigned int i = 0; i < values.size(); ++i) {
      std::string text = values[i]; // the run too takes one text per node
      groups[std::move(text)].push_back(i);
    }
    for (const auto& group : groups)
      for (std::size_t i = 0; i < group.second.size(); ++i)
        for (std::size_t j = i + 1; j < group.second.size(); ++j) {
          pairs.emplace_back(group.second[i], group.second[j]);
          labels.push_back(new std::string(label));
        }
    benchmark::DoNotOptimize(pairs.data());
  }

  /// Frees everything run built.
  void clear() {
    for (std::string* l : labels)
      delete l;
    labels = {};
    pairs = {};
    groups = {};
  }

private:
  std::unordered_map<std::string, std::vector<unsigned>> groups;
  std::vector<std::pair<unsigned, unsigned>> pairs;
  std::vector<std::string*> labels;
};

#endif
