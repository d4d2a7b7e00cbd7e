#include "cli/Interrupt.h"

#include "cli/ExitCode.h"
#include "cli/Messages.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace korvane::cli::interrupt {

namespace {

volatile std::sig_atomic_t flag = 0;
volatile std::sig_atomic_t currentMode = static_cast<int>(Mode::Immediate);

const char interruptedLine[] = "korvane: error: interrupted; nothing written\n";

void writeAll(const char* text, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(STDERR_FILENO, text, size);
    if (n <= 0)
      return;
    text += n;
    size -= static_cast<size_t>(n);
  }
}

void onInterrupt(int) {
  const bool second = flag != 0;
  flag = 1;
  const Mode mode = static_cast<Mode>(currentMode);
  if (mode == Mode::Immediate || (mode == Mode::Run && second)) {
    if (statusLineShown)
      writeAll("\r\033[K", 4);
    writeAll(interruptedLine, sizeof interruptedLine - 1);
    ::_exit(EXIT_INTERRUPTED);
  }
}

} // namespace

void install() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  // SA_RESTART: a read or write under way goes on; the flag is checked afterwards.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

void setMode(Mode mode) {
  currentMode = static_cast<int>(mode);
  // A SIGINT that arrived while the previous mode deferred it must not be lost.
  if (mode == Mode::Immediate && flag)
    onInterrupt(SIGINT);
}

bool requested() {
  return flag != 0;
}

void throwIfInterrupted() {
  if (flag)
    throw Failure(EXIT_INTERRUPTED, "interrupted; nothing written");
}

void blockForRename() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

} // namespace korvane::cli::interrupt
