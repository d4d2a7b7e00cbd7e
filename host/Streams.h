// The framework's message streams.
//
// `kor::error()` receives internal faults and failures, `kor::warning()` warnings. Both write to
// standard error until redirected. Redirection keeps a plain pointer: the caller owns the stream
// and must restore the default (pass nullptr) before destroying it. Not thread-safe, like the rest
// of the framework: one thread uses the framework at a time.
//
// A host that redirects a stream to capture what a plug-in wrote passes the captured text to
// `messageLines` to report it line by line.
#ifndef KORVANE_HOST_STREAMS_H
#define KORVANE_HOST_STREAMS_H

#include "host/Export.h"

#include <ostream>
#include <string>
#include <vector>

namespace kor {

KOR_API std::ostream& error();
KOR_API std::ostream& warning();

/// Sends `kor::error()` to `stream`; nullptr restores standard error.
KOR_API void setErrorStream(std::ostream* stream);
/// Sends `kor::warning()` to `stream`; nullptr restores standard error.
KOR_API void setWarningStream(std::ostream* stream);

/// The lines of text written to a stream, in order, without their line ends; empty lines are
/// left out. O(size of text).
KOR_API std::vector<std::string> messageLines(const std::string& text);

} // namespace kor

#endif
