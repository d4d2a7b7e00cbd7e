// Fuzz target: the GraphML reader on arbitrary bytes.
//
// The reader must either reject the input with a FormatError or return a consistent document;
// anything else (a crash, a sanitizer report, another exception, a hang) is a fault. What it
// accepts must also survive our own writer: written back as GraphML and read again, it must
// describe the same graph.
#include "fuzz/DocumentText.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korfuzz::checkReaderAndWriter(
      data, size,
      [](std::istream& in, const korvane::ReadOptions& options) {
        return korvane::readGraphML(in, options);
      },
      [](std::ostream& out, const korvane::Document& doc) { korvane::writeGraphML(out, doc); });
  return 0;
}
