#include "cli/Commands.h"

#include "cli/Allocator.h"
#include "cli/EdgeGuard.h"
#include "cli/ExitCode.h"
#include "cli/Interrupt.h"
#include "cli/Messages.h"
#include "cli/Parameters.h"
#include "cli/PluginFolders.h"
#include "cli/TerminalProgress.h"
#include "formats/MissingValues.h"
#include "host/Graph.h"
#include "host/Grouping.h"
#include "host/PlainText.h"
#include "host/PluginLister.h"
#include "host/Streams.h"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace korvane::cli {

namespace {

// A command reads, counts and groups in huge pages where the system has them, and links and
// writes in 4 KiB pages, those its main thread fills next faulted in ahead of it by two helpers
// (one alone is barely faster than a run fills them: a 4 KiB page a microsecond), 4 MiB ahead of
// each of the two sizes asked about (about 130,000 labels). See cli/Allocator.h for why.
constexpr unsigned int pageHelpers = 2;
constexpr std::size_t pagesAhead = std::size_t(4) << 20;

std::uint64_t parseMaxEdges(const std::string& text) {
  std::uint64_t value = 0;
  // No sign: a limit is a count.
  if (text.empty() || text[0] == '+' || !kor::parseInteger(text, value))
    throw Failure(EXIT_USAGE, "--max-edges takes a non-negative integer, not \"" + text + "\"");
  return value;
}

std::string pluginList() {
  std::string text;
  for (const std::string& name : kor::PluginLister::availablePlugins())
    text += (text.empty() ? "" : ", ") + name;
  return text;
}

/// Why the run failed: the reason the plug-in gave its progress reporter, else what it wrote to
/// the error stream, as it wrote it.
std::string failureMessage(const std::string& pluginName, const std::string& reason,
                           const std::string& captured) {
  std::string message = lowerFirst(reason);
  if (message.empty())
    for (const std::string& line : kor::messageLines(captured))
      message += (message.empty() ? "" : "; ") + line;
  return "the run of " + pluginName + " failed" + (message.empty() ? "" : ": " + message);
}

std::string seconds(std::chrono::steady_clock::duration elapsed) {
  return fmt::format("{:.3f} s", std::chrono::duration<double>(elapsed).count());
}

/// What an HTML page shows of the run: its summary, its grouping and which edges it added.
HtmlView runView(const GraphInput& input, const std::string& summary, const std::string& groupedBy,
                 unsigned int edgesBefore) {
  HtmlView view;
  view.title = input.options.fileName;
  view.summary = summary;
  view.colorBy = groupedBy;
  view.firstAddedEdge = edgesBefore;
  return view;
}

/// Shows the edges a run adds as the phase "linking", out of the pairs counted beforehand (0: not
/// counted). A plug-in adding edges looks at its progress no more, and nothing is on disk while it
/// runs: from the first edge on, Ctrl-C ends the process at once.
class LinkWatcher : public kor::EdgeWatcher {
public:
  /// From the first edge on, the run's memory comes in 4 KiB pages and, with helpers, is faulted
  /// in ahead by pages (see cli/Allocator.h).
  LinkWatcher(TerminalProgress& progress, unsigned int edgesBefore, std::uint64_t expected,
              PagesAhead& pages)
      : progress(progress), edgesBefore(edgesBefore), expected(expected), pages(pages) {}

  void addingEdges(unsigned int edges) override {
    if (edges < edgesBefore)
      return;
    if (!linking) {
      linking = true;
      interrupt::setMode(interrupt::Mode::Immediate);
      useHugePages(false);
      progress.faultAheadWith(&pages);
      progress.phase("linking", "edges");
    }
    progress.advance(edges - edgesBefore, expected);
  }

private:
  TerminalProgress& progress;
  unsigned int edgesBefore;
  std::uint64_t expected;
  PagesAhead& pages;
  bool linking = false;
};

/// Keeps the document for the rest of the process. A command's process ends once the command has
/// written its files: the system takes back the graph's memory whole, at once, where releasing it
/// element by element takes half a second for 50 million edges. What is kept stays reachable
/// (leak checkers see no leak); a second document kept releases the first.
void keepToTheEnd(Document&& document) {
  static Document* kept = nullptr;
  delete kept;
  kept = new Document(std::move(document));
}

} // namespace

unsigned int parseThreads(const std::string& text) {
  if (text.empty()) {
    const unsigned int cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
  }
  unsigned int value = 0;
  bool valid = text.size() <= 4;
  for (char c : text)
    if (c < '0' || c > '9')
      valid = false;
    else
      value = value * 10 + static_cast<unsigned int>(c - '0');
  if (!valid || value == 0)
    throw Failure(EXIT_USAGE,
                  "--threads takes a whole number from 1 to 9999, not \"" + text + "\"");
  return value;
}

int runCommand(const std::vector<std::string>& pluginDirs, const RunOptions& options) {
  // Everything the command line alone can get wrong, before plug-ins and input are loaded.
  const std::vector<Assignment> assignments = parseAssignments(options.parameters);
  const std::uint64_t maxEdges = parseMaxEdges(options.maxEdges);
  const unsigned int threads = parseThreads(options.threads);
  const GraphInput input = resolveInput(options.input);
  const GraphOutput output = resolveOutput(options.output);

  loadPlugins(pluginFolders(pluginDirs, std::getenv("KORVANE_PLUGIN_PATH"), executableFolder()));
  const kor::Plugin* info = kor::PluginLister::pluginInformation(options.algorithm);
  if (info == nullptr)
    throw Failure(EXIT_USAGE, "no algorithm \"" + options.algorithm +
                                  "\" among the loaded plug-ins: " + pluginList());
  const std::string name = info->name();
  checkAssignments(name, info->getParameters(), assignments);

  const bool showBar = !options.quiet && (options.progress || ::isatty(STDERR_FILENO));
  // Huge pages until the run's first edge (see LinkWatcher); the helpers from then on, or from
  // the start where there are none.
  const bool hugePages = useHugePages(true);
  PagesAhead pages(std::min(threads - 1, pageHelpers), pagesAhead);
  TerminalProgress progress(showBar, hugePages ? nullptr : &pages);
  Document document = readGraph(input, progress, threads);
  releaseFreedMemory();
  kor::Graph& graph = *document.graph;
  kor::DataSet dataSet =
      buildDataSet(info->getParameters(), assignments, graph, input.options.fileName);

  kor::AlgorithmContext context(&graph, &dataSet, &progress);
  std::unique_ptr<kor::Plugin> plugin(kor::PluginLister::getPluginObject(name, &context));
  kor::Algorithm* algorithm = dynamic_cast<kor::Algorithm*>(plugin.get());
  if (algorithm == nullptr)
    throw Failure(EXIT_USAGE, "plug-in " + name + " is of category \"" + info->category() +
                                  "\", not an algorithm korvane can run");
  std::string reason;
  if (!algorithm->check(reason))
    throw Failure(EXIT_RUN_FAILED, input.options.fileName, 0, 0,
                  "the run of " + name + " cannot start" +
                      (reason.empty() ? "" : ": " + lowerFirst(reason)));

  // An algorithm that groups nodes says how, and what it will add: count that before it runs.
  // Nodes without a value are left out of the grouping (see MissingValues.h): the algorithm then
  // runs on the subgraph of the others.
  std::optional<GroupCount> groups;
  std::string groupedBy;
  std::uint64_t leftOut = 0;
  kor::Graph* runGraph = &graph;
  std::optional<kor::AlgorithmContext> subgraphContext;
  if (const auto* grouping = dynamic_cast<const kor::GroupingAlgorithm*>(algorithm))
    if (const kor::PropertyInterface* property = grouping->groupingProperty()) {
      groupedBy = property->getName();
      const ValuedNodes valued = nodesWithAValue(document, *property);
      if (valued.edgesOnly)
        throw Failure(EXIT_USAGE, "property \"" + property->getName() +
                                      "\" is declared for edges only and gives no node a value "
                                      "to group by; the node properties: " +
                                      nodePropertyList(document));
      if (valued.missing > 0 && !options.includeMissing) {
        leftOut = valued.missing;
        runGraph = subgraphOf(graph, valued.nodes);
        subgraphContext.emplace(runGraph, &dataSet, &progress);
        plugin.reset(kor::PluginLister::getPluginObject(name, &*subgraphContext));
        algorithm = dynamic_cast<kor::Algorithm*>(plugin.get());
        grouping = dynamic_cast<const kor::GroupingAlgorithm*>(algorithm);
        if (algorithm == nullptr || grouping == nullptr || !algorithm->check(reason))
          throw Failure(EXIT_RUN_FAILED, input.options.fileName, 0, 0,
                        "the run of " + name + " on the nodes with a value cannot start" +
                            (reason.empty() ? "" : ": " + lowerFirst(reason)));
      }
      progress.phase("counting pairs", "nodes");
      groups = countGroups(*runGraph, *property, *grouping, progress.report(), threads);
      checkEdgeLimit(*groups, graph.numberOfEdges(), maxEdges, groupedBy.c_str());
      releaseFreedMemory();
    }

  const unsigned int edgesBefore = graph.numberOfEdges();
  LinkWatcher linking(progress, edgesBefore, groups ? groups->edges : 0, pages);
  std::ostringstream captured;
  kor::setErrorStream(&captured);
  progress.phase(groups ? "grouping by \"" + groupedBy + "\"" : "running " + name);
  graph.watchEdges(&linking);
  interrupt::setMode(interrupt::Mode::Run);
  const auto start = std::chrono::steady_clock::now();
  bool succeeded = false;
  try {
    succeeded = algorithm->run();
  } catch (...) {
    graph.watchEdges(nullptr);
    kor::setErrorStream(frameworkErrorStream());
    throw;
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  graph.watchEdges(nullptr);
  kor::setErrorStream(frameworkErrorStream());
  // The plug-in may have stopped at the cancel, or finished a pass that never looks at progress.
  interrupt::throwIfInterrupted();
  if (progress.state() == kor::KOR_CANCEL)
    throw Failure(EXIT_INTERRUPTED, "interrupted; nothing written");
  interrupt::setMode(interrupt::Mode::Immediate);
  if (!succeeded)
    throw Failure(EXIT_RUN_FAILED, failureMessage(name, progress.getError(), captured.str()));
  for (const std::string& line : kor::messageLines(captured.str()))
    printWarning(line);
  if (runGraph != &graph)
    liftLocalProperties(*runGraph);

  const unsigned int added = graph.numberOfEdges() - edgesBefore;
  const std::string summary =
      groups ? fmt::format("{} by \"{}\": {} nodes, {} edges added, {} groups, largest {}, {}{}",
                           name, groupedBy, graph.numberOfNodes(), added, groups->groups,
                           groups->largest, seconds(elapsed),
                           leftOut == 0 ? std::string()
                                        : fmt::format("; {} nodes without a value left out "
                                                      "(--include-missing groups them)",
                                                      leftOut))
             : fmt::format("{}: {} nodes, {} edges added, {}", name, graph.numberOfNodes(), added,
                           seconds(elapsed));

  std::optional<HtmlPage> page;
  if (!output.path.empty() && output.format == Format::HTML)
    page = prepareHtmlPage(document, output, runView(input, summary, groupedBy, edgesBefore));
  commitFiles(pendingFiles(document, output, progress, threads, page ? &*page : nullptr));
  progress.finish();

  if (!options.quiet) {
    printNote(summary);
    if (page && page->drawing.limited)
      printNote(drawingNote(*page, document, output.path));
  }
  keepToTheEnd(std::move(document));
  return EXIT_OK;
}

int convertCommand(const InputOptions& inputOptions, const OutputOptions& outputOptions,
                   const std::string& threadsOption) {
  const unsigned int threads = parseThreads(threadsOption);
  const GraphInput input = resolveInput(inputOptions);
  const GraphOutput output = resolveOutput(outputOptions);
  // Nothing streams through fresh memory on one thread here: huge pages throughout.
  const bool hugePages = useHugePages(true);
  PagesAhead pages(hugePages ? 0 : std::min(threads - 1, pageHelpers), pagesAhead);
  TerminalProgress progress(::isatty(STDERR_FILENO), hugePages ? nullptr : &pages);
  Document document = readGraph(input, progress, threads);
  std::optional<HtmlPage> page;
  if (output.format == Format::HTML) {
    HtmlView view;
    view.title = input.options.fileName;
    page = prepareHtmlPage(document, output, std::move(view));
  }
  commitFiles(pendingFiles(document, output, progress, threads, page ? &*page : nullptr));
  progress.finish();
  if (page && page->drawing.limited)
    printNote(drawingNote(*page, document, output.path));
  keepToTheEnd(std::move(document));
  return EXIT_OK;
}

} // namespace korvane::cli
