// What the format fuzz targets share: the description of a document the format tests use too
// (tests/support/DocumentText.h), to compare two documents after a trip through a writer and a
// reader, and a check of the document's own consistency.
#ifndef KORVANE_FUZZ_DOCUMENTTEXT_H
#define KORVANE_FUZZ_DOCUMENTTEXT_H

#include "formats/Formats.h"
#include "fuzz/FuzzCheck.h"
#include "tests/support/DocumentText.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace korfuzz {

using korvane::test::Aspects;
using korvane::test::describe;
using korvane::test::holds;

/// The sizes a reader's document must agree on: every node has its file id.
inline void checkConsistent(const korvane::Document& doc) {
  const kor::Graph& g = *doc.graph;
  check(doc.nodeIds.size() == g.numberOfNodes(), "one node id per node");
  // Per-edge vectors may stop short: what lies past their end has nothing from the file.
  check(doc.edgeIds.size() <= g.numberOfEdges(), "more edge ids than edges");
  check(doc.edgeDirected.size() <= g.numberOfEdges(), "more directedness entries than edges");
  for (unsigned int e = 0; e < g.numberOfEdges(); ++e)
    check(g.source(kor::edge(e)).id < g.numberOfNodes() &&
              g.target(kor::edge(e)).id < g.numberOfNodes(),
          "an edge end outside the graph");
  for (const korvane::PropertyMeta& meta : doc.properties) {
    if (g.getProperty(meta.name) == nullptr)
      fail("a property meta without its property", meta.name);
    if (meta.nodeHasValue.size() != g.numberOfNodes() ||
        meta.edgeHasValue.size() != g.numberOfEdges())
      fail("a property meta of the wrong size", meta.name);
  }
}

/// A reader's options that collect nothing and name the input "in".
inline korvane::ReadOptions quietOptions() {
  korvane::ReadOptions options;
  options.fileName = "in";
  return options;
}

/// The check of a reader's fuzz target: `read` (bytes, options -> Document) either rejects the
/// bytes with a FormatError or returns a consistent document, which `write` (ostream, Document)
/// writes so that `read` gives back a document of the same description. The formats checked this
/// way have one NaN, without a sign.
template <class Read, class Write>
void checkReaderAndWriter(const std::uint8_t* data, std::size_t size, Read read, Write write) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  korvane::Document doc;
  try {
    doc = read(in, quietOptions());
  } catch (const korvane::FormatError&) {
    return;
  }
  checkConsistent(doc);
  std::stringstream out;
  write(out, doc);
  korvane::Document back;
  try {
    back = read(out, quietOptions());
  } catch (const korvane::FormatError& e) {
    fail("what the reader accepted does not read back once written", e.what() + ("\n" + out.str()));
  }
  checkConsistent(back);
  Aspects aspects;
  aspects.nanSign = false;
  const std::string before = describe(doc, aspects);
  const std::string after = describe(back, aspects);
  if (after != before)
    fail("what the reader accepted changed once written and read again",
         "read\n" + before + "then\n" + after + "as\n" + out.str());
}

} // namespace korfuzz

#endif
