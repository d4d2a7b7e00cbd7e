// korvane: the command-line host of the Korvane framework. Parses the command line and hands it
// to one of the commands; turns every failure into its one message line and exit code.

#include "cli/Commands.h"
#include "cli/ExitCode.h"
#include "cli/Interrupt.h"
#include "cli/Messages.h"
#include "host/Version.h"

#include <CLI/CLI.hpp>
#include <fmt/core.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sstream>
#include <unistd.h>

using namespace korvane::cli;

namespace {

// This is a fmt format string: main replaces the one {} with the plug-in folder, so a literal
// brace added to the text must be doubled.
const char* const footer =
    R"(Formats: graphml (.graphml, .xml); gexf (.gexf, Gephi's: attributes, labels, weights, viz:
colours, positions and sizes, hierarchy and times kept; written as 1.3, or as 1.2 with
--gexf-version 1.2); gml (.gml: ids, labels, attributes and graphics lists kept); csv (.csv, .tsv), a node table and an edge table; json (node-link, .json; d3 and
Cytoscape JSON are read too); cyjs (Cytoscape, .cyjs); dot (.dot, .gv) and html (.html, .htm: a
page that draws the graph), written only. "-" is standard input or output and needs --from / --to.
CSV output OUT.csv puts the edge table in OUT.edges.csv.

Plug-ins are loaded from every --plugin-dir, then every folder of KORVANE_PLUGIN_PATH
(colon-separated), then <prefix>/plugins and <prefix>/{}, where <prefix> is
the folder above the executable's.

Exit codes:
  0    success
  1    the run failed, or would add more edges than --max-edges
  2    usage: a bad command line, an unknown algorithm, parameter or property
  65   bad input data (the message gives file:line:column)
  66   an input cannot be read
  69   no plug-in could be loaded; for pairs, no Dask cluster
  73   an output cannot be created or written
  74   this help or the version cannot be written
  130  interrupted (Ctrl-C); nothing is written)";

/// An empty text given as a file name is a mistake (an unset shell variable, most often), never a
/// request to write nothing.
const CLI::Validator fileName(
    [](std::string& text) {
      // CLI11 takes an empty result as acceptance and any other text as the error message.
      return text.empty() ? std::string("an empty file name; give a file, or - for the standard "
                                        "stream")
                          : std::string();
    },
    "", "FILE");

/// Standard streams the caller closed (`2>&-`) are filled with a descriptor that cannot be
/// written, so that no file korvane opens later lands on descriptor 0, 1 or 2 and receives the
/// messages or standard output.
void occupyClosedStandardDescriptors() {
  // Ascending order matters, because open returns the lowest free descriptor. With 0 and 1 open
  // and 2 closed, the filler lands on 2 itself and simply stays there.
  for (int fd = 0; fd <= 2; ++fd) {
    // F_GETFD changes nothing and fails with EBADF when the descriptor is not open; after any
    // other outcome the descriptor is left alone.
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    // A directory opened read-only exists on every system and refuses writes, so a message sent to
    // a closed stream fails instead of reaching a file.
    const int filler = ::open("/", O_RDONLY | O_DIRECTORY);
    // When the filler already sits on fd, closing it would reopen the gap, so it is copied and
    // closed only when it landed elsewhere.
    if (filler >= 0 && filler != fd) {
      ::dup2(filler, fd);
      ::close(filler);
    }
  }
}

/// Writes all of text to standard output; false when it cannot.
bool writeToStdout(const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    // One write may take only part of the text, so p and left move on by what was accepted until
    // nothing is left.
    const ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0 && errno == EINTR)
      continue;
    // A result of 0 counts as failure too, since retrying it could loop forever. After a negative
    // result errno is still set for the caller to report.
    if (n <= 0)
      return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// The options are bound to the fields of input by reference and filled during the parse, so input
// must outlive it. The same holds for the other helpers that add options.
void addInputOptions(CLI::App& command, InputOptions& input) {
  command
      .add_option("--from", input.format, "Format of INPUT (graphml, gexf, gml, csv, json, cyjs)")
      ->type_name("FORMAT");
  command.add_option("--edges", input.edgesPath, "CSV input: the edge table")
      ->type_name("FILE")
      ->check(fileName);
  // Each use of the flag takes exactly one value. Otherwise "--column-type age=integer nodes.csv"
  // could swallow nodes.csv, which is meant as INPUT.
  command
      .add_option("--column-type", input.columnTypes,
                  "CSV input: the type of a column (string, integer, double, boolean)")
      ->type_name("NAME=TYPE")
      ->allow_extra_args(false);
}

void addOutputOptions(CLI::App& command, OutputOptions& output) {
  command
      .add_option("--to", output.format,
                  "Format of OUTPUT (graphml, gexf, gml, csv, json, cyjs, dot, html)")
      ->type_name("FORMAT");
  command
      .add_option("--gexf-version", output.gexfVersion,
                  "GEXF output: 1.3 (default) or 1.2, for readers that know only 1.2")
      ->type_name("VERSION");
  command.add_flag("--csv-escape-formulas", output.escapeFormulas,
                   "CSV output: write cells beginning with =, +, - or @ with a leading ', so "
                   "that a spreadsheet shows them as text");
  command
      .add_option("--edges-output", output.edgesPath,
                  "CSV output: the edge table (default OUT.edges.csv)")
      ->type_name("FILE")
      ->check(fileName);
  command
      .add_option("--color-by", output.colorBy,
                  "HTML output: colour the nodes by this property (default: the run's grouping)")
      ->type_name("PROPERTY");
  command
      .add_option("--draw-limit", output.drawLimit,
                  "HTML output: draw at most N nodes and edges, the largest groups first "
                  "(default 30000)")
      ->type_name("N");
}

void addThreadsOption(CLI::App& command, std::string& threads) {
  command
      .add_option("--threads", threads,
                  "Threads for reading, counting and writing (default: every core; 1: one "
                  "thread only); the run itself is single-threaded")
      ->type_name("N");
}

// The value is kept with the input options only; main copies it to the output options after the
// parse, so one flag governs both sides.
void addSeparatorOption(CLI::App& command, InputOptions& input) {
  command
      .add_option(
          "--sep", input.separator,
          "CSV separator of the tables read and written, but for .tsv ones: tab (default ',')")
      ->type_name("CHAR");
}

// CLI11 reports a request for help or the version by throwing as well, with exit code 0, so both
// outcomes of a stopped parse arrive here.
int reportParseError(const CLI::App& app, const CLI::ParseError& e) {
  // Help and version are not errors, and go to standard output: a script that asked for them
  // must learn when they did not arrive.
  if (e.get_exit_code() == 0) {
    // CLI11 prints into these buffers rather than straight to the streams, so that the write to
    // standard output can be checked. The code that exit returns is ignored, as this function
    // chooses its own.
    std::ostringstream out, err;
    app.exit(e, out, err);
    if (!writeToStdout(out.str())) {
      // Saved at once, because building the message below may allocate and change errno.
      const int error = errno;
      printError(std::string("cannot write ") +
                 (dynamic_cast<const CLI::CallForVersion*>(&e) ? "the version" : "the help") +
                 " to standard output: " + lowerFirst(std::strerror(error)));
      return EXIT_IO_ERROR;
    }
    return EXIT_OK;
  }
  printError(lowerFirst(e.what()));
  printNote("run 'korvane --help' for usage");
  return EXIT_USAGE;
}

} // namespace

int main(int argc, char** argv) {
  // Comes before anything else that might open a descriptor, since such a descriptor could take
  // the place of a closed standard stream.
  occupyClosedStandardDescriptors();
  interrupt::install();
  routeFrameworkStreams();

  CLI::App app{"korvane: run Korvane graph algorithms on graph files.", "korvane"};
  app.set_version_flag("--version", std::string("korvane ") + kor::korvaneVersion);
  // Exactly one subcommand is needed; none at all is a parse error and ends as a usage failure.
  app.require_subcommand(1);
  // Lets an option of the main command, such as --plugin-dir, also stand after the subcommand's
  // name. Subcommands inherit this setting when they are created, so it must come before the
  // add_subcommand calls.
  app.fallthrough();
  app.footer(fmt::format(fmt::runtime(footer), kor::korvanePluginFolder));
  std::vector<std::string> pluginDirs;
  app.add_option("--plugin-dir", pluginDirs, "Also load the plug-ins of DIR (repeatable)")
      ->type_name("DIR")
      ->allow_extra_args(false);

  // Declared here because the options below write into it during the parse and runCommand reads it
  // afterwards.
  RunOptions run;
  CLI::App* runCommandLine = app.add_subcommand(
      "run", "Run ALGORITHM on the graph of INPUT and write the result to OUTPUT");
  runCommandLine->add_option("ALGORITHM", run.algorithm, "A plug-in (see 'korvane plugins')")
      ->required();
  runCommandLine->add_option("INPUT", run.input.path, "The graph file, or - for stdin")
      ->required()
      ->check(fileName);
  runCommandLine
      ->add_option("-o,--output", run.output.path,
                   "Where to write the result, or - for stdout (default: write nothing, print "
                   "the summary)")
      ->type_name("OUTPUT")
      ->check(fileName);
  runCommandLine
      ->add_option("-p,--param", run.parameters,
                   "A parameter of the algorithm (repeatable); a property parameter names a "
                   "property of the graph")
      ->type_name("NAME=VALUE")
      ->allow_extra_args(false);
  runCommandLine
      ->add_option("--max-edges", run.maxEdges,
                   "Refuse a run of a grouping plug-in that would add more edges (default "
                   "100000000)")
      ->type_name("N");
  runCommandLine->add_flag("--include-missing", run.includeMissing,
                           "Group the nodes the file gave no value for the grouping property "
                           "under the type's default text (by default they are left out)");
  CLI::Option* progressFlag = runCommandLine->add_flag(
      "--progress", run.progress, "Show the progress bar even when stderr is not a terminal");
  // Giving both --quiet and --progress is rejected by the parser, so runCommand never sees the two
  // together.
  runCommandLine
      ->add_flag("-q,--quiet", run.quiet, "Show neither the progress bar nor the summary line")
      ->excludes(progressFlag);
  addInputOptions(*runCommandLine, run.input);
  addOutputOptions(*runCommandLine, run.output);
  addSeparatorOption(*runCommandLine, run.input);
  addThreadsOption(*runCommandLine, run.threads);

  // Convert has its own option objects, so the two subcommands share no bound fields although the
  // same helpers set them up.
  InputOptions convertInput;
  OutputOptions convertOutput;
  CLI::App* convertCommandLine =
      app.add_subcommand("convert", "Read INPUT and write it to OUTPUT in another format");
  convertCommandLine->add_option("INPUT", convertInput.path, "The graph file, or - for stdin")
      ->required()
      ->check(fileName);
  convertCommandLine->add_option("OUTPUT", convertOutput.path, "The file to write, or - for stdout")
      ->required()
      ->check(fileName);
  addInputOptions(*convertCommandLine, convertInput);
  addOutputOptions(*convertCommandLine, convertOutput);
  addSeparatorOption(*convertCommandLine, convertInput);
  std::string convertThreads;
  addThreadsOption(*convertCommandLine, convertThreads);

  CLI::App* pluginsCommandLine =
      app.add_subcommand("plugins", "List the loaded plug-ins and their parameters");

  // Parsed by the Python entry point it is handed to: 'korvane pairs --help' lists its options.
  CLI::App* pairsCommandLine = app.add_subcommand(
      "pairs", "Write the pairs of a CSV node table to a folder, computed on a Dask cluster");
  // Undoes the inherited fallthrough, so that options after "pairs" are not taken by the main
  // command. As a prefix command it leaves what it does not recognise in remaining(), to be passed
  // on.
  pairsCommandLine->fallthrough(false)->prefix_command();
  // Called without a name, this removes the subcommand's own --help, which then stays among the
  // remaining arguments.
  pairsCommandLine->set_help_flag();

  try {
    // Parsing has its own try block because its exceptions include help and version requests and
    // need other exit codes than a failed command.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return reportParseError(app, e);
  }

  try {
    // A subcommand converts to true once it was named on the command line; since just one is
    // allowed, at most one of these branches applies.
    if (*runCommandLine) {
      run.output.separator = run.input.separator;
      return runCommand(pluginDirs, run);
    }
    if (*convertCommandLine) {
      convertOutput.separator = convertInput.separator;
      return convertCommand(convertInput, convertOutput, convertThreads);
    }
    if (*pluginsCommandLine)
      return pluginsCommand(pluginDirs);
    if (*pairsCommandLine)
      return pairsCommand(pluginDirs, pairsCommandLine->remaining());
  } catch (const Failure& failure) {
    printDiagnostic("error", failure.file, failure.line, failure.column, failure.what());
    return failure.exitCode;
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, so that running out of memory gets a fixed
    // plain message instead of the library's what() text.
    printError("out of memory");
    return EXIT_RUN_FAILED;
  } catch (const std::exception& e) {
    printError(lowerFirst(e.what()));
    return EXIT_RUN_FAILED;
  }
  // The parser has already insisted on a subcommand and each one returns above, so this is only a
  // fallback that gives main a defined result.
  return EXIT_USAGE;
}
