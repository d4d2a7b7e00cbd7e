// What the fuzz targets share: a failed check ends the process with a message, so that libFuzzer
// (and the corpus replay) report it as a crash and keep the input that caused it.
#ifndef KORVANE_FUZZ_FUZZCHECK_H
#define KORVANE_FUZZ_FUZZCHECK_H

#include <cstdio>
#include <cstdlib>
#include <string>

namespace korfuzz {

/// Ends the process with `what` (and `detail`, when given) on stderr. Bytes of `detail` other
/// than printable ASCII and line feeds are written as \xNN, so that NUL and control bytes show.
[[noreturn]] inline void fail(const char* what, const std::string& detail = std::string()) {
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

/// Fails with `what` unless `ok`. Checks run millions of times: a detail worth building only on
/// failure goes through `fail` instead.
inline void check(bool ok, const char* what) {
  if (!ok)
    fail(what);
}

/// Fails with `what` and the index it is about unless `ok`.
inline void check(bool ok, const char* what, unsigned int index) {
  if (!ok)
    fail(what, "index " + std::to_string(index));
}

} // namespace korfuzz

#endif
