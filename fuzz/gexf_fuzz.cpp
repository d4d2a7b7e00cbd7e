// Fuzz target: the GEXF reader on arbitrary bytes.
//
// The reader must either reject the input with a FormatError or return a consistent document;
// anything else (a crash, a sanitizer report, another exception, a hang) is a fault. What it
// accepts must also survive our own writer, written back as GEXF and read again, when its texts
// hold no control character but tab, LF and CR (XML cannot hold the others: the writer writes
// them as U+FFFD, by design).
#include "fuzz/DocumentText.h"

#include <cstdint>

namespace {

bool hasControlBytes(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    if (data[i] < 0x20 && data[i] != '\t' && data[i] != '\n' && data[i] != '\r')
      return true;
  return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korvane::Document doc;
  try {
    doc = korvane::readGEXF(std::string(reinterpret_cast<const char*>(data), size),
                            korfuzz::quietOptions());
  } catch (const korvane::FormatError&) {
    return 0;
  }
  korfuzz::checkConsistent(doc);
  for (const char* version : {"1.3", "1.2"}) {
    std::stringstream out;
    korvane::WriteOptions options;
    options.gexfVersion = version;
    korvane::writeGEXF(out, doc, options);
    korvane::Document back;
    try {
      back = korvane::readGEXF(out.str(), korfuzz::quietOptions());
    } catch (const korvane::FormatError& e) {
      korfuzz::fail("what the reader accepted does not read back once written",
                    e.what() + ("\n" + out.str()));
    }
    korfuzz::checkConsistent(back);
    if (hasControlBytes(data, size))
      continue;
    korfuzz::Aspects aspects;
    aspects.nanSign = false;
    const std::string before = korfuzz::describe(doc, aspects);
    const std::string after = korfuzz::describe(back, aspects);
    if (after != before)
      korfuzz::fail("what the reader accepted changed once written and read again",
                    "read\n" + before + "then\n" + after + "as\n" + out.str());
  }
  return 0;
}
