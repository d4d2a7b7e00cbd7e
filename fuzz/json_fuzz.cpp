// Fuzz target: the node-link JSON reader on arbitrary bytes.
//
// The reader must either reject the input with a FormatError or return a consistent document;
// anything else is a fault. What it accepts must survive our own writer when its texts are UTF-8
// (the writer turns other bytes into U+FFFD, as documented): written back and read again, it must
// describe the same graph.
#include "fuzz/DocumentText.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korfuzz::checkReaderAndWriter(
      data, size,
      [](std::istream& in, const korvane::ReadOptions& options) {
        return korvane::readJSON(in, options);
      },
      [](std::ostream& out, const korvane::Document& doc) { korvane::writeJSON(out, doc); });
  return 0;
}
