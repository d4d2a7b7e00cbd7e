// What the fuzz targets share: a failed check ends the process with a message, so that libFuzzer
// (and the corpus replay) report it as a crash and keep the input that caused it.
#ifndef KORVANE_FUZZ_FUZZCHECK_H
#define KORVANE_FUZZ_FUZZCHECK_H

#include <cstdio>
#include <cstdlib>
#include <string>

namespace korfuzz {

/// Aborts with `what` (and `detail`, when given) on stderr unless `ok`. Bytes of `detail` other
/// than printable ASCII and line feeds are written as \xNN, so that NUL and control bytes show.
inline void check(bool ok, const char* what, const std::string& detail = std::string()) {
  if (ok)
    return;
  std::string shown;
  for (unsigned char c : detail) {
    if ((c >= 0x20 && c < 0x7f && c != '\\') || c == '\n') {
      shown += char(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", unsigned(c));
      shown += escape;
    }
  }
  std::fprintf(stderr, "fuzz check failed: %s%s%s\n", what, shown.empty() ? "" : ": ",
               shown.c_str());
  std::abort();
}

} // namespace korfuzz

#endif
