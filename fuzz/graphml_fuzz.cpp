// Fuzz target: the GraphML reader on arbitrary bytes.
//
// The reader must either reject the input with a FormatError or return a consistent document;
// anything else (a crash, a sanitizer report, another exception, a hang) is a fault. What it
// accepts must also survive our own writer: written back as GraphML and read again, it must
// describe the same graph. Read in pieces of a few bytes, the input must give exactly what the
// whole document gives: the same document or the same error, and the same warnings.
#include "formats/GraphMLPieces.h"
#include "fuzz/DocumentText.h"

#include <cstdint>
#include <string>

namespace {

// The document or the error, then the warnings, as text.
std::string outcome(const std::string& text, std::size_t pieceBytes) {
  korvane::ReadOptions options = korfuzz::quietOptions();
  options.graphmlPieceBytes = pieceBytes;
  std::string warnings;
  options.warn = [&](const std::string&, unsigned long line, unsigned long column,
                     const std::string& what) {
    warnings += std::to_string(line) + ":" + std::to_string(column) + " " + what + "\n";
  };
  korfuzz::Aspects aspects;
  aspects.fileTypes = true;
  std::string told;
  try {
    told = korfuzz::describe(korvane::readGraphML(text, options), aspects);
  } catch (const korvane::FormatError& e) {
    told = std::to_string(e.line) + ":" + std::to_string(e.column) + " " + e.what() + "\n";
  }
  return told + warnings;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korfuzz::checkReaderAndWriter(
      data, size,
      [](std::istream& in, const korvane::ReadOptions& options) {
        return korvane::readGraphML(in, options);
      },
      [](std::ostream& out, const korvane::Document& doc) { korvane::writeGraphML(out, doc); });
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Without a plan of pieces both reads are the one whole read: no need to pay for it twice (an
  // input whose entities expand to megabytes is slow enough once).
  if (!korvane::detail::planPieces(text, 3))
    return 0;
  const std::string whole = outcome(text, korvane::ReadOptions::wholeDocument);
  const std::string pieces = outcome(text, 3);
  if (pieces != whole)
    korfuzz::fail("read in pieces, the input gives another outcome",
                  "whole\n" + whole + "in pieces\n" + pieces);
  return 0;
}
