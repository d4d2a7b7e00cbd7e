// The C++ side of bench/compare.py, one program with three commands:
//
//   bench_compare values NODES GROUP_SIZE
//       prints the value text of every node of that shape, one a line, from the generator the run
//       benchmarks use (Shapes.h), so that every contestant of the comparison gets the same texts.
//   bench_compare run VALUES_FILE REPETITIONS
//       builds a graph with one node per line of VALUES_FILE and the line as its "value", then
//       times Twinlink's run() alone, grouping by "value", and the plain C++ baseline of bench_run
//       on the same texts, each REPETITIONS times on a fresh graph. Prints one JSON object: the
//       times, the peak heap bytes each added, and the count and checksum of the pairs the run
//       produced.
//   bench_compare check FILE LABEL_PROPERTY LABEL
//       reads a GraphML file or a CSV edge table that some contestant wrote and prints, as JSON,
//       its number of edges, how many of them carry LABEL in LABEL_PROPERTY, and the count and
//       checksum of those edges' (source, target) pairs. Node ids must be "n" followed by the
//       node's position; the scan knows just enough GraphML and CSV for the files the contestants
//       write.
//
// The checksum is order-independent and tells (i, j) from (j, i): with P = 2^31 - 1, each pair
// adds (i*A + j*B + C)^3 mod P to a sum mod P, for two sets of constants, and the two sums make
// the high and low 31 bits. compare_peers.py and compare_duckdb.mjs compute the same.

#include "HeapMeter.h"
#include "PlainBaseline.h"
#include "Shapes.h"

#include "host/DataSet.h"
#include "host/Graph.h"
#include "host/PluginLister.h"
#include "property/StringProperty.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

class PairChecksum {
public:
  void add(std::uint64_t i, std::uint64_t j) {
    sum1 = (sum1 + term(i, j, 1299709, 15485863, 104729)) % P;
    sum2 = (sum2 + term(i, j, 2038074743, 1677721, 31)) % P;
    ++pairs;
  }
  std::uint64_t count() const { return pairs; }
  std::uint64_t value() const { return (sum1 << 31) | sum2; }

private:
  static constexpr std::uint64_t P = 2147483647;
  static std::uint64_t term(std::uint64_t i, std::uint64_t j, std::uint64_t a, std::uint64_t b,
                            std::uint64_t c) {
    std::uint64_t x = ((i % P) * a + (j % P) * b + c) % P;
    return x * x % P * x % P;
  }
  std::uint64_t sum1 = 0, sum2 = 0, pairs = 0;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string jsonList(const std::vector<double>& values) {
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    char number[32];
    std::snprintf(number, sizeof number, "%s%.6f", i ? ", " : "", values[i]);
    text += number;
  }
  return text + "]";
}

int printValues(unsigned int nodes, unsigned int groupSize) {
  std::string out;
  for (const std::string& v : shapes::values({"custom", nodes, groupSize})) {
    out += v;
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

std::vector<std::string> readLines(const char* path) {
  std::ifstream in(path);
  if (!in)
    throw std::runtime_error(std::string("cannot read ") + path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

struct Measured {
  std::vector<double> seconds;
  std::size_t peakBytes = 0;
};

/// Twinlink's run on a fresh graph each time; the checksum is taken from the last graph.
Measured timeRun(const std::vector<std::string>& values, int repetitions, PairChecksum& checksum,
                 std::uint64_t& edges) {
  std::string message;
  if (!kor::loadPluginLibrary(TWINLINK_LIBRARY, message))
    throw std::runtime_error("cannot load " + std::string(TWINLINK_LIBRARY) + ": " + message);
  Measured measured;
  for (int r = 0; r < repetitions; ++r) {
    auto graph = std::make_unique<kor::Graph>();
    auto* value = graph->getLocalProperty<kor::StringProperty>("value");
    for (const std::string& v : values)
      value->setNodeValue(graph->addNode(), v);
    kor::DataSet dataSet;
    dataSet.set<kor::PropertyInterface*>("Property", value);
    kor::AlgorithmContext context(graph.get(), &dataSet, nullptr);
    std::unique_ptr<kor::Plugin> plugin(kor::PluginLister::getPluginObject("Twinlink", &context));
    auto* twinlink = dynamic_cast<kor::Algorithm*>(plugin.get());
    if (twinlink == nullptr)
      throw std::runtime_error("Twinlink is not loaded as an algorithm");

    heapmeter::resetPeak();
    const std::size_t before = heapmeter::current();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = twinlink->run();
    measured.seconds.push_back(secondsSince(start));
    measured.peakBytes = std::max(measured.peakBytes, heapmeter::peak() - before);
    if (!ok)
      throw std::runtime_error("Twinlink's run failed");

    if (r + 1 == repetitions) {
      auto* label = graph->getProperty<kor::StringProperty>("addEdgeProperty");
      edges = graph->numberOfEdges();
      for (unsigned int id = 0; id < graph->numberOfEdges(); ++id) {
        const kor::edge e(id);
        if (label != nullptr && label->getEdgeValue(e) == "value")
          checksum.add(graph->source(e).id, graph->target(e).id);
      }
    }
  }
  return measured;
}

/// bench_run's plain baseline (PlainBaseline.h), timed the same way.
Measured timeBaseline(const std::vector<std::string>& values, int repetitions) {
  const std::string label = "value";
  Measured measured;
  for (int r = 0; r < repetitions; ++r) {
    heapmeter::resetPeak();
    const std::size_t before = heapmeter::current();
    const auto start = std::chrono::steady_clock::now();

    auto baseline = std::make_unique<PlainBaseline>();
    baseline->run(values, label);
    measured.seconds.push_back(secondsSince(start));
    measured.peakBytes = std::max(measured.peakBytes, heapmeter::peak() - before);
  }
  return measured;
}

/// Prints one JSON object: the times, the peak heap bytes the work added and, for Twinlink's run,
/// the count and checksum of the labelled pairs it made.
int timeWork(const std::string& what, const char* valuesFile, int repetitions) {
  const std::vector<std::string> values = readLines(valuesFile);
  PairChecksum checksum;
  std::uint64_t edges = 0;
  const Measured measured = what == "run" ? timeRun(values, repetitions, checksum, edges)
                                          : timeBaseline(values, repetitions);
  std::printf("{\"nodes\": %zu, \"work_s\": %s, \"peak_heap_bytes\": %zu", values.size(),
              jsonList(measured.seconds).c_str(), measured.peakBytes);
  if (what == "run")
    std::printf(", \"edges\": %llu, \"labelled\": %llu, \"checksum\": %llu",
                static_cast<unsigned long long>(edges),
                static_cast<unsigned long long>(checksum.count()),
                static_cast<unsigned long long>(checksum.value()));
  std::printf("}\n");
  return 0;
}

/// A read-only view of a whole file.
class MappedFile {
public:
  explicit MappedFile(const char* path) {
    int fd = ::open(path, O_RDONLY);
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0)
      throw std::runtime_error(std::string("cannot read ") + path);
    size = static_cast<std::size_t>(info.st_size);
    if (size > 0) {
      void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (p == MAP_FAILED)
        throw std::runtime_error(std::string("cannot map ") + path);
      data = static_cast<const char*>(p);
      ::madvise(p, size, MADV_SEQUENTIAL);
    }
    ::close(fd);
  }
  ~MappedFile() {
    if (data != nullptr)
      ::munmap(const_cast<char*>(data), size);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  std::string_view text() const { return std::string_view(data, size); }

private:
  const char* data = nullptr;
  std::size_t size = 0;
};

/// The position of a node from its id "n<position>".
std::uint64_t nodePosition(std::string_view id) {
  if (id.size() < 2 || id[0] != 'n')
    throw std::runtime_error("node id \"" + std::string(id) + "\" is not n<position>");
  std::uint64_t value = 0;
  for (char c : id.substr(1)) {
    if (c < '0' || c > '9')
      throw std::runtime_error("node id \"" + std::string(id) + "\" is not n<position>");
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

/// The attributes of one start tag, read from just after its name up to its '>'.
class StartTag {
public:
  StartTag(std::string_view text, std::size_t& at) {
    while (at < text.size()) {
      while (at < text.size() && std::strchr(" \t\r\n", text[at]) != nullptr)
        ++at;
      if (at >= text.size())
        break;
      if (text[at] == '>') {
        ++at;
        return;
      }
      if (text[at] == '/') {
        selfClosing = true;
        ++at;
        continue;
      }
      std::size_t eq = text.find('=', at);
      if (eq == std::string_view::npos || eq + 1 >= text.size())
        break;
      std::string_view name = text.substr(at, eq - at);
      while (!name.empty() && std::strchr(" \t\r\n", name.back()) != nullptr)
        name.remove_suffix(1);
      std::size_t open = eq + 1;
      while (open < text.size() && text[open] != '"' && text[open] != '\'')
        ++open;
      std::size_t close = text.find(text[open], open + 1);
      if (close == std::string_view::npos)
        break;
      attributes.emplace_back(name, text.substr(open + 1, close - open - 1));
      at = close + 1;
    }
    throw std::runtime_error("unterminated start tag");
  }
  std::string_view get(std::string_view name) const {
    for (const auto& a : attributes)
      if (a.first == name)
        return a.second;
    return {};
  }
  bool isSelfClosing() const { return selfClosing; }

private:
  std::vector<std::pair<std::string_view, std::string_view>> attributes;
  bool selfClosing = false;
};

bool startsTag(std::string_view text, std::size_t at, std::string_view name) {
  if (text.compare(at, name.size(), name) != 0 || at + name.size() >= text.size())
    return false;
  return std::strchr(" \t\r\n/>", text[at + name.size()]) != nullptr;
}

void checkGraphML(std::string_view text, std::string_view labelProperty, std::string_view label,
                  PairChecksum& checksum, std::uint64_t& edges) {
  std::vector<std::string_view> labelKeys;
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at)) {
    ++at;
    if (startsTag(text, at, "key")) {
      at += 3;
      StartTag key(text, at);
      std::string_view kind = key.get("for");
      if (key.get("attr.name") == labelProperty &&
          (kind == "edge" || kind == "all" || kind.empty()))
        labelKeys.push_back(key.get("id"));
    } else if (startsTag(text, at, "edge")) {
      at += 4;
      StartTag edge(text, at);
      ++edges;
      const std::uint64_t source = nodePosition(edge.get("source"));
      const std::uint64_t target = nodePosition(edge.get("target"));
      if (edge.isSelfClosing())
        continue;
      const std::size_t end = text.find("</edge>", at);
      if (end == std::string_view::npos)
        throw std::runtime_error("an edge is not closed");
      bool labelled = false;
      for (std::size_t d = text.find("<data", at); d < end; d = text.find("<data", d)) {
        d += 5;
        StartTag data(text, d);
        if (data.isSelfClosing() ||
            std::find(labelKeys.begin(), labelKeys.end(), data.get("key")) == labelKeys.end())
          continue;
        const std::size_t close = text.find('<', d);
        labelled = labelled || text.substr(d, close - d) == label;
      }
      if (labelled)
        checksum.add(source, target);
      at = end + 7;
    }
  }
}

/// The fields of one CSV record starting at `at`, which moves past its line end.
std::vector<std::string_view> csvRecord(std::string_view text, std::size_t& at,
                                        std::string& unquoted) {
  std::vector<std::string_view> fields;
  std::size_t start = at;
  bool quoted = false;
  for (; at <= text.size(); ++at) {
    const char c = at < text.size() ? text[at] : '\n';
    if (c == '"')
      quoted = !quoted;
    else if (!quoted && (c == ',' || c == '\n')) {
      std::string_view field = text.substr(start, at - start);
      if (!field.empty() && field.back() == '\r')
        field.remove_suffix(1);
      if (field.size() >= 2 && field.front() == '"') {
        unquoted.assign(field.substr(1, field.size() - 2));
        for (std::size_t q = unquoted.find("\"\""); q != std::string::npos;
             q = unquoted.find("\"\"", q + 1))
          unquoted.erase(q, 1);
        field = unquoted; // only compared before the next record is read
      }
      fields.push_back(field);
      start = at + 1;
      if (c == '\n') {
        ++at;
        break;
      }
    }
  }
  return fields;
}

constexpr std::size_t noColumn = static_cast<std::size_t>(-1);

std::size_t columnOf(const std::vector<std::string_view>& header, std::string_view name) {
  for (std::size_t i = 0; i < header.size(); ++i)
    if (header[i].size() == name.size() &&
        std::equal(name.begin(), name.end(), header[i].begin(),
                   [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return i;
  return noColumn;
}

void checkCsv(std::string_view text, std::string_view labelProperty, std::string_view label,
              PairChecksum& checksum, std::uint64_t& edges) {
  std::size_t at = 0;
  std::string scratch;
  std::vector<std::string_view> header = csvRecord(text, at, scratch);
  std::vector<std::string> names(header.begin(), header.end());
  header.assign(names.begin(), names.end());
  const std::size_t source = columnOf(header, "Source");
  const std::size_t target = columnOf(header, "Target");
  if (source == noColumn || target == noColumn)
    throw std::runtime_error("the edge table has no Source or no Target column");
  // A table without the label column has no labelled edge (korvane leaves out a property that no
  // edge has a value of).
  const std::size_t labelColumn = columnOf(header, labelProperty);
  const std::size_t needed =
      std::max({source, target, labelColumn == noColumn ? std::size_t(0) : labelColumn});
  while (at < text.size()) {
    std::vector<std::string_view> fields = csvRecord(text, at, scratch);
    if (fields.size() == 1 && fields[0].empty())
      continue;
    if (fields.size() <= needed)
      throw std::runtime_error("an edge row has too few fields");
    ++edges;
    if (labelColumn != noColumn && fields[labelColumn] == label)
      checksum.add(nodePosition(fields[source]), nodePosition(fields[target]));
  }
}

int checkFile(const char* path, const char* labelProperty, const char* label) {
  MappedFile file(path);
  std::string_view text = file.text();
  PairChecksum checksum;
  std::uint64_t edges = 0;
  const std::size_t firstTag = text.find('<');
  const bool xml =
      firstTag != std::string_view::npos && text.find_first_not_of(" \t\r\n") == firstTag;
  if (xml)
    checkGraphML(text, labelProperty, label, checksum, edges);
  else
    checkCsv(text, labelProperty, label, checksum, edges);
  std::printf("{\"edges\": %llu, \"labelled\": %llu, \"checksum\": %llu}\n",
              static_cast<unsigned long long>(edges),
              static_cast<unsigned long long>(checksum.count()),
              static_cast<unsigned long long>(checksum.value()));
  return 0;
}

int usage() {
  std::fprintf(stderr, "usage: bench_compare values NODES GROUP_SIZE\n"
                       "       bench_compare run VALUES_FILE REPETITIONS\n"
                       "       bench_compare baseline VALUES_FILE REPETITIONS\n"
                       "       bench_compare check FILE LABEL_PROPERTY LABEL\n");
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  try {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "values" && argc == 4)
      return printValues(std::stoul(argv[2]), std::stoul(argv[3]));
    if ((command == "run" || command == "baseline") && argc == 4)
      return timeWork(command, argv[2], std::stoi(argv[3]));
    if (command == "check" && argc == 5)
      return checkFile(argv[2], argv[3], argv[4]);
    return usage();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_compare: %s\n", e.what());
    return 1;
  }
}
