// Messages on standard error, and the one status line (the progress bar) they share it with.
//
// Every diagnostic is one line, GNU style: `korvane: FILE:LINE:COLUMN: KIND: WHAT`, with the
// position parts left out when they are empty or 0. A visible status line is erased before a
// message is printed, so that messages never land in the middle of a bar.
//
// `ForwardingStream` turns the framework's message streams (kor::error(), kor::warning()) into
// such lines: each complete line written to it becomes one diagnostic.
//
// Texts from the input (file names, ids, property names, a plug-in's comment) reach the terminal
// only through `printable`: a control character in them could otherwise retitle, recolour or clear
// the user's terminal. Writing a message never throws and never fails the command: a closed or
// full standard error loses the message, and the command goes on to its own exit code.
//
// Single-threaded; the status flag is also read by the signal handler, hence sig_atomic_t.
#ifndef KORVANE_CLI_MESSAGES_H
#define KORVANE_CLI_MESSAGES_H

#include <csignal>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace korvane::cli {

/// text with every control character (C0, DEL, C1) and every byte that is not part of a valid
/// UTF-8 sequence written as \xNN; everything else unchanged.
std::string printable(std::string_view text);

/// Writes text to standard error as it stands; failures are ignored.
void writeToStderr(std::string_view text) noexcept;

/// "file:line:column: " (the parts that are known), or "" when nothing is known.
std::string position(const std::string& file, unsigned long line, unsigned long column);

void printDiagnostic(const char* kind, const std::string& file, unsigned long line,
                     unsigned long column, const std::string& what) noexcept;
inline void printError(const std::string& what) noexcept {
  printDiagnostic("error", "", 0, 0, what);
}
inline void printWarning(const std::string& what) noexcept {
  printDiagnostic("warning", "", 0, 0, what);
}
/// A line of information without a kind: `korvane: WHAT`.
void printNote(const std::string& what) noexcept;

/// Draws text as the status line (no newline), replacing the previous one.
void showStatusLine(const std::string& text) noexcept;
/// Erases the status line when one is shown.
void clearStatusLine() noexcept;
/// Whether a status line is on screen; read by the SIGINT handler.
extern volatile std::sig_atomic_t statusLineShown;

/// The first letter in lower case: framework and library messages start with a capital.
std::string lowerFirst(std::string text);

/// Sends kor::error() and kor::warning() to ForwardingStreams of kind "error" and "warning" that
/// live until the process ends.
void routeFrameworkStreams();
/// The stream kor::error() is routed to, to restore after a temporary redirection.
std::ostream* frameworkErrorStream();

/// An ostream whose every line becomes one diagnostic of the given kind.
class ForwardingStream : public std::ostream {
public:
  explicit ForwardingStream(const char* kind);
  ~ForwardingStream() override;

private:
  class LineBuffer : public std::streambuf {
  public:
    explicit LineBuffer(const char* kind) : kind(kind) {}
    void flushPartial();

  protected:
    int_type overflow(int_type c) override;

  private:
    const char* kind;
    std::string pending;
  };
  LineBuffer buffer;
};

} // namespace korvane::cli

#endif
