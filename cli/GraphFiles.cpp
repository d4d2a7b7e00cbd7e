/*
 * Turns command-line options into settled inputs and outputs, then loads a graph or prepares the
 * files that will hold one. resolveInput and resolveOutput check the options and throw Failure
 * with the usage exit code at the first broken rule, so only one mistake is reported per run.
 * readGraph takes the settled input, loads its bytes whole and hands them to the format's reader,
 * translating that reader's exceptions into Failure. pendingFiles writes nothing itself: it
 * returns closures that stream the document once they are given a stream.
 */
#include "cli/GraphFiles.h"

#include "cli/ExitCode.h"
#include "cli/Messages.h"
#include "formats/ReadWhole.h"
#include "host/PlainText.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace korvane::cli {

namespace {

// Only the tail of text is lowered, so suffix must be given in lower case: "A.TSV" ends with
// ".tsv", but nothing would match ".TSV".
bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         kor::lowerAscii(text.substr(text.size() - suffix.size())) == suffix;
}

// What a flag may name: DOT and HTML are written, never read.
std::string formatChoices(const char* flag) {
  return std::string(flag) == "--from" ? "graphml, gexf, gml, csv, json or cyjs"
                                       : "graphml, gexf, gml, csv, json, cyjs, dot or html";
}

// A non-empty option wins over the name: data.csv with --from json is read as JSON. The "-" test
// must come before the lookup by name, so that the user is told which flag to add rather than that
// a name is unknown.
Format resolveFormat(const std::string& path, const std::string& option, const char* flag) {
  Format format;
  if (!option.empty()) {
    if (!formatFromName(kor::lowerAscii(option), format))
      throw Failure(EXIT_USAGE, "unknown format \"" + option + "\" for " + flag + "; use " +
                                    formatChoices(flag));
    return format;
  }
  if (path == "-")
    throw Failure(EXIT_USAGE,
                  std::string("\"-\" needs ") + flag + " FORMAT (" + formatChoices(flag) + ")");
  if (!formatFromFileName(path, format))
    throw Failure(EXIT_USAGE, "cannot tell the format of \"" + path + "\" from its name; use " +
                                  flag + " FORMAT (" + formatChoices(flag) + ")");
  return format;
}

/// A .tsv name is tab-separated whatever --sep says: that is what the name means, and it lets one
/// command read a .tsv table and write a .csv one with another separator.
char resolveSeparator(const std::string& option, const std::string& path) {
  if (endsWith(path, ".tsv"))
    return '\t';
  if (option.empty())
    return ',';
  // Tab can be given as the word, as a backslash followed by t (which a shell passes on as two
  // characters), or as the character itself.
  if (option == "tab" || option == "\\t" || option == "\t")
    return '\t';
  // The size is in bytes, so a character that UTF-8 encodes in two or more bytes is refused as
  // well. The quote and the line breaks are refused because CSV itself uses them to delimit fields
  // and rows.
  if (option.size() != 1 || option == "\"" || option == "\r" || option == "\n")
    throw Failure(EXIT_USAGE, "--sep takes one character (or \"tab\"), not \"" + option + "\"");
  return option[0];
}

// Builds the number digit by digit: "250" goes through 2, 25 and 250. Nineteen digits reach at
// most 10^19 - 1, which is below 2^64, so an accepted value cannot have wrapped; a longer text may
// wrap in the loop, but valid is already false by then. Signs, blanks and zero are refused.
std::uint64_t parseCount(const std::string& text, const char* flag) {
  std::uint64_t value = 0;
  bool valid = !text.empty() && text.size() <= 19;
  for (char c : text)
    if (c < '0' || c > '9')
      valid = false;
    else
      value = value * 10 + std::uint64_t(c - '0');
  if (!valid || value == 0)
    throw Failure(EXIT_USAGE,
                  std::string(flag) + " takes a positive integer, not \"" + text + "\"");
  return value;
}

// Both extensions are four characters long, hence the 4. "g.csv" gives "g.edges.csv", "G.TSV"
// gives "G.edges.tsv" with the extension in lower case, and "out.txt" gives "out.txt.edges.csv".
std::string defaultEdgesPath(const std::string& path) {
  for (const char* extension : {".csv", ".tsv"})
    if (endsWith(path, extension))
      return path.substr(0, path.size() - 4) + ".edges" + extension;
  return path + ".edges.csv";
}

/// The whole of a file (or of standard input for "-"), read straight into the one string the
/// reader then takes: a regular file's size is known beforehand, so that it is read without a
/// copy and without spare room; a pipe's string doubles as it fills.
std::string readAll(const std::string& path, TerminalProgress& progress) {
  const std::string name = inputDisplayName(path);
  int fd = STDIN_FILENO;
  if (path != "-") {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      throw Failure(EXIT_NO_INPUT, name, 0, 0, "cannot read: " + lowerFirst(std::strerror(errno)));
  }
  const std::size_t expected = regularFileSize(fd);
  progress.phase("loading " + name, "bytes");
  std::string contents;
  try {
    contents = readWhole(fd, expected, [&](std::size_t used) { progress.advance(used, expected); });
  } catch (const std::system_error& e) {
    // Only a descriptor opened here is closed; standard input belongs to the process. The message
    // below takes its error number from the exception because close may change errno.
    if (fd != STDIN_FILENO)
      ::close(fd);
    throw Failure(EXIT_NO_INPUT, name, 0, 0,
                  "cannot read: " + lowerFirst(std::strerror(e.code().value())));
  }
  if (fd != STDIN_FILENO)
    ::close(fd);
  return contents;
}

} // namespace

std::string inputDisplayName(const std::string& path) {
  return path == "-" ? "<stdin>" : path;
}

GraphInput resolveInput(const InputOptions& options) {
  GraphInput input;
  input.path = options.path;
  input.edgesPath = options.edgesPath;
  input.format = resolveFormat(options.path, options.format, "--from");
  // resolveFormat accepts every format name it knows, including the two that can only be written,
  // so they are turned away here.
  if (input.format == Format::DOT || input.format == Format::HTML)
    throw Failure(EXIT_USAGE,
                  std::string("korvane writes ") + (input.format == Format::DOT ? "dot" : "html") +
                      " but cannot read it; give the graph as graphml, gexf, gml, csv or json");
  const bool csv = input.format == Format::CSV;
  if (!csv && !options.edgesPath.empty())
    throw Failure(EXIT_USAGE, "--edges is for csv input only");
  if (!csv && !options.columnTypes.empty())
    throw Failure(EXIT_USAGE, "--column-type is for csv input only");
  // Standard input can be consumed only once: the second table would find it already at its end.
  if (options.path == "-" && options.edgesPath == "-")
    throw Failure(EXIT_USAGE, "the node and edge tables cannot both come from standard input");
  input.options.fileName = inputDisplayName(options.path);
  // Resolved for every format, so a malformed --sep is refused even when the input is not CSV,
  // unless the name ends in .tsv, which settles the matter first.
  input.options.separator = resolveSeparator(options.separator, options.path);
  for (const std::string& text : options.columnTypes) {
    // The split is at the first '=', so a column name cannot contain one: "age=Integer" gives the
    // column "age" and the type "integer", while "a=b=string" is refused because "b=string" is no
    // type. An empty name is refused too.
    const std::size_t equal = text.find('=');
    const std::string type =
        equal == std::string::npos ? "" : kor::lowerAscii(text.substr(equal + 1));
    if (equal == std::string::npos || equal == 0 ||
        !(type == "string" || type == "integer" || type == "double" || type == "boolean"))
      throw Failure(EXIT_USAGE, "--column-type takes NAME=TYPE with TYPE string, integer, double "
                                "or boolean, not \"" +
                                    text + "\"");
    input.options.columnTypes[text.substr(0, equal)] = type;
  }
  input.options.warn = [](const std::string& file, unsigned long line, unsigned long column,
                          const std::string& what) {
    printDiagnostic("warning", file, line, column, what);
  };
  return input;
}

GraphOutput resolveOutput(const OutputOptions& options) {
  GraphOutput output;
  // Without an output, an option that would shape it is refused rather than silently ignored. The
  // returned GraphOutput keeps its empty path, from which pendingFiles knows that there is nothing
  // to write.
  if (options.path.empty()) {
    if (!options.edgesPath.empty())
      throw Failure(EXIT_USAGE, "--edges-output needs an output (-o FILE)");
    if (!options.format.empty())
      throw Failure(EXIT_USAGE, "--to needs an output (-o FILE)");
    if (!options.gexfVersion.empty())
      throw Failure(EXIT_USAGE, "--gexf-version needs an output (-o FILE)");
    if (options.escapeFormulas)
      throw Failure(EXIT_USAGE, "--csv-escape-formulas needs an output (-o FILE)");
    return output;
  }
  output.path = options.path;
  output.format = resolveFormat(options.path, options.format, "--to");
  output.separator = resolveSeparator(options.separator, options.path);
  // Either option alone is enough to refuse a format other than HTML; when both are given, the
  // message names --color-by.
  if (output.format != Format::HTML && !(options.colorBy.empty() && options.drawLimit.empty()))
    throw Failure(EXIT_USAGE, std::string(options.colorBy.empty() ? "--draw-limit" : "--color-by") +
                                  " is for html output only");
  output.colorBy = options.colorBy;
  if (!options.gexfVersion.empty()) {
    if (output.format != Format::GEXF)
      throw Failure(EXIT_USAGE, "--gexf-version is for gexf output only");
    if (!gexfVersionFromName(options.gexfVersion))
      throw Failure(EXIT_USAGE,
                    "--gexf-version takes 1.3 or 1.2, not \"" + options.gexfVersion + "\"");
    output.gexfVersion = options.gexfVersion;
  }
  // When the option is absent, drawLimit keeps the default it took from HtmlView.
  if (!options.drawLimit.empty())
    output.drawLimit = parseCount(options.drawLimit, "--draw-limit");
  if (output.format != Format::CSV) {
    if (!options.edgesPath.empty())
      throw Failure(EXIT_USAGE, "--edges-output is for csv output only");
    if (options.escapeFormulas)
      throw Failure(EXIT_USAGE, "--csv-escape-formulas is for csv output only");
    return output;
  }
  output.escapeFormulas = options.escapeFormulas;
  // An explicit edge file wins. Otherwise its name is derived from the node table's, which is
  // impossible for "-", so that case has to be refused before defaultEdgesPath is called.
  if (!options.edgesPath.empty())
    output.edgesPath = options.edgesPath;
  else if (options.path == "-")
    throw Failure(EXIT_USAGE, "csv output to standard output sends the node table there; name "
                              "the edge table's file with --edges-output FILE");
  else
    output.edgesPath = defaultEdgesPath(options.path);
  // Equal paths are caught first because "-" twice needs a message of its own.
  if (output.edgesPath == output.path)
    throw Failure(EXIT_USAGE,
                  output.path == "-"
                      ? "the node and edge tables cannot both go to standard output"
                      : "the node and edge tables cannot both go to \"" + output.path + "\"");
  // Another spelling of one file (./a.csv, a link to it) would lose the node table as surely.
  checkDistinctTargets({output.path, output.edgesPath});
  return output;
}

Document readGraph(const GraphInput& input, TerminalProgress& progress, unsigned int threads) {
  const std::string name = input.options.fileName;
  // Both tables are loaded outside the try below, so a file that cannot be read keeps its own exit
  // code instead of being reported as bad data.
  std::string text = readAll(input.path, progress);
  std::string edgesName;
  std::string edgesText;
  if (!input.edgesPath.empty()) {
    edgesName = inputDisplayName(input.edgesPath);
    edgesText = readAll(input.edgesPath, progress);
  }
  // A view into edgesText, which must therefore stay alive and unchanged until readDocument
  // returns.
  const std::string_view edges = edgesText;
  ReadOptions options = input.options;
  options.progress = progress.report();
  options.threads = threads;
  progress.phase("reading " + (edgesName.empty() ? name : name + " and " + edgesName), "bytes");
  try {
    // Whether there is an edge table depends on the path, not on the text: an empty edge file is
    // still passed on as a table, whereas no path gives a null pointer.
    return readDocument(input.format, std::move(text), input.edgesPath.empty() ? nullptr : &edges,
                        options, edgesName);
  } catch (const FormatError& e) {
    throw Failure(EXIT_DATA_ERROR, e.file.empty() ? name : e.file, e.line, e.column,
                  lowerFirst(e.what()));
  } catch (const std::bad_alloc&) {
    // This handler must stay ahead of the next one: bad_alloc derives from std::exception, and
    // running out of memory would otherwise be blamed on the input as a data error.
    throw;
  } catch (const std::exception& e) {
    // A reader should only throw FormatError; anything else is still about this input.
    throw Failure(EXIT_DATA_ERROR, name, 0, 0, lowerFirst(e.what()));
  }
}

std::vector<PendingFile> pendingFiles(const Document& document, const GraphOutput& output,
                                      TerminalProgress& progress, unsigned int threads,
                                      const HtmlPage* page) {
  std::vector<PendingFile> files;
  if (output.path.empty())
    return files;
  // Every writer streams its file in the phase "writing FILE", warning about that file.
  auto file = [&](const std::string& path, auto write) {
    WriteOptions options;
    options.threads = threads;
    options.gexfVersion = output.gexfVersion;
    options.escapeFormulas = output.escapeFormulas;
    options.progress = progress.report();
    options.warn = [name = outputDisplayName(path)](const std::string& what) {
      printDiagnostic("warning", name, 0, 0, what);
    };
    // The stored closure outlives this call, so it copies the path, the options and the writer,
    // and holds plain pointers to the document and the progress display, which belong to the
    // caller.
    const Document* doc = &document;
    TerminalProgress* bar = &progress;
    files.push_back({path, [doc, bar, write, options, path](std::ostream& out) {
                       bar->phase("writing " + outputDisplayName(path), "elements");
                       write(out, *doc, options);
                     }});
  };
  const char separator = output.separator;
  const Format format = output.format;
  if (format == Format::CSV) {
    file(output.path, [separator](std::ostream& out, const Document& doc, const WriteOptions& o) {
      writeCSVNodes(out, doc, separator, o);
    });
    file(output.edgesPath,
         [separator](std::ostream& out, const Document& doc, const WriteOptions& o) {
           writeCSVEdges(out, doc, separator, o);
         });
  } else if (format == Format::HTML) {
    // Without a page of the caller's, the graph alone, as convert would show it.
    std::shared_ptr<const HtmlPage> own;
    // Planned now rather than when the file is written, so a --color-by that names no property
    // fails before the closure is ever run. The closure shares ownership of the page through own,
    // which keeps it alive after this function returns; a page of the caller's is only pointed to.
    if (page == nullptr)
      own = std::make_shared<const HtmlPage>(prepareHtmlPage(document, output, HtmlView()));
    const Document* doc = &document;
    TerminalProgress* bar = &progress;
    const std::string path = output.path;
    files.push_back({output.path, [doc, bar, path, page, own](std::ostream& out) {
                       bar->phase("writing " + outputDisplayName(path));
                       const HtmlPage& p = page ? *page : *own;
                       writeHTML(out, *doc, p.view, p.drawing);
                     }});
  } else {
    file(output.path,
         [format, separator](std::ostream& out, const Document& doc, const WriteOptions& o) {
           writeDocument(format, out, nullptr, doc, separator, o);
         });
  }
  return files;
}

} // namespace korvane::cli
