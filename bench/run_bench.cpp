// Twinlink's run on the benchmark shapes, beside a plain C++ loop doing the work the run must do:
// one text per node, grouping, one new edge and one heap label string per pair.
//
// Each shape prints the time, nodes/s and edges/s, the peak heap bytes the run added per new edge,
// and the ratio of the run's time to the baseline's (ratio < 1: the run is faster).

#include "HeapMeter.h"
#include "PlainBaseline.h"
#include "Shapes.h"

#include "host/Graph.h"
#include "host/PluginLister.h"
#include "property/StringProperty.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <unordered_map>

namespace {

// Registers two benchmarks for each shape, one running the plug-in and one the plain loop, both
// fed by shapes::values. Each times its work with its own steady clock and leaves the mean seconds
// per iteration and the peak bytes per pair in one of two maps, keyed by shape name. Once the
// library has run them, main joins the maps by that name into the closing table, so the maps must
// be filled before it is printed.
struct Timing {
  double seconds = 0;
  double peakBytesPerEdge = 0;
};
std::map<std::string, Timing> runTimes, baselineTimes;

// The static initialiser loads the library on the first call only; later calls find it done. A
// failed load ends the process, so a return means the plug-in library is loaded.
void loadTwinlink() {
  static const bool loaded = [] {
    std::string message;
    if (kor::loadPluginLibrary(TWINLINK_LIBRARY, message))
      return true;
    std::fprintf(stderr, "cannot load %s: %s\n", TWINLINK_LIBRARY, message.c_str());
    std::exit(1);
  }();
  (void)loaded;
}

// Adds one node per value in order, so equal strings become separate nodes sharing a text, which
// is what makes a group.
std::unique_ptr<kor::Graph> graphOf(const std::vector<std::string>& values) {
  auto graph = std::make_unique<kor::Graph>();
  auto* viewMetric = graph->getLocalProperty<kor::StringProperty>("viewMetric");
  for (const std::string& v : values)
    viewMetric->setNodeValue(graph->addNode(), v);
  return graph;
}

// Expects the mean seconds of one iteration, not the total: the counters are plain values that the
// library does not divide by time again. 1,000,000 nodes in 0.5 s show as 2,000,000 nodes/s.
void report(benchmark::State& state, const shapes::Shape& shape, double seconds,
            std::size_t peakBytes) {
  double pairs = double(shapes::pairsOf(shape));
  state.counters["nodes/s"] = benchmark::Counter(shape.nodes / seconds);
  state.counters["edges/s"] = benchmark::Counter(pairs / seconds);
  state.counters["peakB/edge"] = pairs > 0 ? peakBytes / pairs : 0;
}

void BM_TwinlinkRun(benchmark::State& state, shapes::Shape shape) {
  loadTwinlink();
  std::vector<std::string> values = shapes::values(shape);
  double total = 0;
  std::size_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<kor::Graph> graph = graphOf(values);
    kor::AlgorithmContext context(graph.get(), nullptr, nullptr);
    std::unique_ptr<kor::Plugin> plugin(kor::PluginLister::getPluginObject("Twinlink", &context));
    auto* twinlink = dynamic_cast<kor::Algorithm*>(plugin.get());
    // Taken once the graph and plug-in exist, so their memory is part of the starting level and
    // only what run() adds on top counts towards the peak.
    heapmeter::resetPeak();
    std::size_t before = heapmeter::current();
    state.ResumeTiming();

    auto start = std::chrono::steady_clock::now();
    bool ok = twinlink->run();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    state.PauseTiming();
    // Memory keeps the worst iteration, while time is averaged over all of them.
    peak = std::max(peak, heapmeter::peak() - before);
    if (!ok || graph->numberOfEdges() != shapes::pairsOf(shape))
      state.SkipWithError("the run did not add the expected edges");
    // Freed while the library's clock is paused, so tearing down the graph does not count as run
    // time.
    graph.reset();
    state.ResumeTiming();
  }
  double seconds = total / state.iterations();
  report(state, shape, seconds, peak);
  // With no pairs this floating-point division gives NaN or infinity instead of trapping; main
  // tests for that and prints a dash, whereas report() shows 0.
  runTimes[shape.name] = {seconds, double(peak) / double(shapes::pairsOf(shape))};
}

void BM_PlainBaseline(benchmark::State& state, shapes::Shape shape) {
  std::vector<std::string> values = shapes::values(shape);
  const std::string label = "viewMetric";
  double total = 0;
  std::size_t peak = 0;
  for (auto _ : state) {
    heapmeter::resetPeak();
    std::size_t before = heapmeter::current();
    auto start = std::chrono::steady_clock::now();

    // Construction is inside the measured span, but the release below is not.
    auto baseline = std::make_unique<PlainBaseline>();
    baseline->run(values, label);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    state.PauseTiming();
    peak = std::max(peak, heapmeter::peak() - before);
    baseline.reset();
    state.ResumeTiming();
  }
  double seconds = total / state.iterations();
  report(state, shape, seconds, peak);
  baselineTimes[shape.name] = {seconds, double(peak) / double(shapes::pairsOf(shape))};
}

} // namespace

int main(int argc, char** argv) {
  for (const shapes::Shape& shape : shapes::all()) {
    // Exactly 10,000,000 pairs still get three iterations; one pair more gets a single one.
    int iterations = shapes::pairsOf(shape) > 10000000 ? 1 : 3;
    benchmark::RegisterBenchmark((std::string("TwinlinkRun/") + shape.name).c_str(), BM_TwinlinkRun,
                                 shape)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iterations);
    benchmark::RegisterBenchmark((std::string("PlainBaseline/") + shape.name).c_str(),
                                 BM_PlainBaseline, shape)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iterations);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n%-24s %12s %12s %10s %14s %14s\n", "shape", "run s", "baseline s", "ratio",
              "run B/edge", "base B/edge");
  // Rows come out in name order, not in the order the shapes were registered.
  for (const auto& entry : runTimes) {
    // A benchmark filter on the command line can leave a shape with only one of its two results;
    // without both there is no ratio, so it gets no row.
    auto base = baselineTimes.find(entry.first);
    if (base == baselineTimes.end())
      continue;
    std::printf("%-24s %12.3f %12.3f %10.2f", entry.first.c_str(), entry.second.seconds,
                base->second.seconds, entry.second.seconds / base->second.seconds);
    // A shape without pairs has no bytes per edge.
    if (std::isfinite(entry.second.peakBytesPerEdge))
      std::printf(" %14.1f %14.1f\n", entry.second.peakBytesPerEdge, base->second.peakBytesPerEdge);
    else
      std::printf(" %14s %14s\n", "-", "-");
  }
  return 0;
}
