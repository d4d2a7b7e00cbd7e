// What Ctrl-C (SIGINT), SIGTERM and SIGHUP do at each moment of a command.
//
// The three are handled alike (the signal below is any of them). The rule is that an interrupted
// command exits with 128 + the signal's number (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP)
// and leaves nothing written, no temporary file included. How that is
// reached depends on what the command is doing, which it declares with `setMode`:
// - `Mode::Immediate` (the default: loading, reading, counting): nothing is on disk yet, so the
//   handler prints its line and ends the process at once with `_exit(130)`.
// - `Mode::Run` (while a plug-in runs): the handler only raises the flag. The progress reporter
//   turns it into KOR_CANCEL at the plug-in's next report, and the host checks the flag when
//   the run returns (a plug-in may not look at its progress again). A second SIGINT ends the
//   process at once: nothing is on disk during a run.
// - `Mode::Commit` (while outputs are streamed into temporary files and renamed): the handler only
//   raises the flag; the writer checks it after every block it writes and before renaming
//   (`throwIfInterrupted`) and removes its temporary files. `blockForRename` then blocks SIGINT for
//   good, so that either every output is renamed into place or none is.
//
// The handler touches only sig_atomic_t flags and async-signal-safe calls (write, _exit).
#ifndef KORVANE_CLI_INTERRUPT_H
#define KORVANE_CLI_INTERRUPT_H

namespace korvane::cli::interrupt {

enum class Mode { Immediate, Run, Commit };

/// Installs the handler of the three signals (and ignores SIGPIPE, so that a closed stdout is a
/// write error).
void install();
void setMode(Mode mode);
/// Whether one of the signals arrived since install().
bool requested();
/// Throws the interrupted Failure (exit 128 + the signal) when one of the signals arrived.
void throwIfInterrupted();
/// Blocks the signals from now on; call it after the last check, just before renaming outputs.
void blockForRename();

} // namespace korvane::cli::interrupt

#endif
