#include "cli/Interrupt.h"

#include "cli/ExitCode.h"
#include "cli/Messages.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace korvane::cli::interrupt {

namespace {

// The number of the first signal that arrived, or 0.
volatile std::sig_atomic_t flag = 0;
volatile std::sig_atomic_t currentMode = static_cast<int>(Mode::Immediate);

const int handled[] = {SIGINT, SIGTERM, SIGHUP};

// The line for each signal, as the handler may only write what is already there.
const char interruptedLine[] = "korvane: error: interrupted; nothing written\n";
const char terminatedLine[] = "korvane: error: terminated (SIGTERM); nothing written\n";
const char hangupLine[] = "korvane: error: hung up (SIGHUP); nothing written\n";

const char* what(int signal) {
  switch (signal) {
  case SIGTERM:
    return "terminated (SIGTERM); nothing written";
  case SIGHUP:
    return "hung up (SIGHUP); nothing written";
  default:
    return "interrupted; nothing written";
  }
}

void writeAll(const char* text, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(STDERR_FILENO, text, size);
    if (n <= 0)
      return;
    text += n;
    size -= static_cast<size_t>(n);
  }
}

void onInterrupt(int signal) {
  const bool second = flag != 0;
  if (!second)
    flag = signal;
  const Mode mode = static_cast<Mode>(currentMode);
  if (mode == Mode::Immediate || (mode == Mode::Run && second)) {
    if (statusLineShown)
      writeAll("\r\033[K", 4);
    const int first = flag;
    if (first == SIGTERM)
      writeAll(terminatedLine, sizeof terminatedLine - 1);
    else if (first == SIGHUP)
      writeAll(hangupLine, sizeof hangupLine - 1);
    else
      writeAll(interruptedLine, sizeof interruptedLine - 1);
    ::_exit(128 + first);
  }
}

} // namespace

void install() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  // One handler at a time: a SIGTERM during the handler of a SIGINT waits for it.
  for (int signal : handled)
    sigaddset(&action.sa_mask, signal);
  // SA_RESTART: a read or write under way goes on; the flag is checked afterwards.
  action.sa_flags = SA_RESTART;
  for (int signal : handled) {
    // A signal the caller ignores (nohup, a shell's background job) stays ignored.
    struct sigaction previous;
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
      continue;
    sigaction(signal, &action, nullptr);
  }
  std::signal(SIGPIPE, SIG_IGN);
}

void setMode(Mode mode) {
  currentMode = static_cast<int>(mode);
  // A SIGINT that arrived while the previous mode deferred it must not be lost.
  if (mode == Mode::Immediate && flag)
    onInterrupt(flag);
}

bool requested() {
  return flag != 0;
}

void throwIfInterrupted() {
  const int signal = flag;
  if (signal)
    throw Failure(128 + signal, what(signal));
}

void blockForRename() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : handled)
    sigaddset(&set, signal);
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

} // namespace korvane::cli::interrupt
