/*
 * Turns progress reports into one status line on stderr. Reports from the host and from a plug-in
 * store the latest step and maximum in the same fields, then meet in reported(), which moves the
 * pages ahead and lets draw() decide whether to redraw. Only the plug-in's entries look for an
 * interrupt. The text of the line is built by static functions from plain values, without touching
 * the reporter's state.
 */
#include "cli/TerminalProgress.h"

#include "cli/Interrupt.h"
#include "cli/Messages.h"

#include <fmt/core.h>

#include <algorithm>
#include <sys/ioctl.h>
#include <unistd.h>

namespace korvane::cli {

namespace {

constexpr std::chrono::milliseconds redrawInterval(100);
constexpr int barWidth = 30;

int terminalWidth() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return size.ws_col;
  return 80;
}

// One column less than the terminal, so that the cursor never wraps to a new line.
void fit(std::string& line, int width) {
  const std::size_t room = width > 1 ? static_cast<std::size_t>(width - 1) : 0;
  if (line.size() > room)
    line.resize(room);
}

} // namespace

std::string TerminalProgress::render(long long step, long long maxStep, const std::string& label,
                                     int width) {
  // Long double keeps 100 * step from overflowing, and the clamp holds a step beyond maxStep at
  // 100. Step 1 of 3 gives 33 percent, and 33 * 30 / 100 then fills 9 of the 30 cells.
  const int percent =
      maxStep > 0 ? static_cast<int>(std::clamp<long double>(100.0L * step / maxStep, 0, 100)) : 0;
  const int filled = percent * barWidth / 100;
  std::string line = fmt::format("[{:<{}}] {:>3}%", std::string(filled, '#'), barWidth, percent);
  if (!label.empty())
    line += " " + label;
  fit(line, width);
  return line;
}

std::string TerminalProgress::renderCount(std::uint64_t done, const char* unit,
                                          const std::string& label, int width) {
  std::string line = fmt::format("{}: {} {}", label, done, unit);
  fit(line, width);
  return line;
}

void TerminalProgress::phase(const std::string& name, const char* unit) {
  phaseName = name;
  // Only the pointer is kept, so unit must stay alive until the next phase; a string literal does.
  phaseUnit = unit;
  lastStep = 0;
  lastMax = 0;
  advanced = false;
  setComment(std::string()); // the plug-in's comment belongs to the phase it was given in
  reported(true);
}

void TerminalProgress::advance(std::uint64_t done, std::uint64_t total) {
  lastStep = static_cast<long long>(done);
  lastMax = static_cast<long long>(total);
  advanced = true;
  reported(false);
}

ProgressReport TerminalProgress::report() {
  return [this](std::uint64_t done, std::uint64_t total) { advance(done, total); };
}

void TerminalProgress::finish() {
  // Clearing visible below makes a second call, such as the destructor's after an explicit finish,
  // do nothing.
  if (visible && drawnOnce)
    clearStatusLine();
  visible = false;
}

void TerminalProgress::showProgress(int step, int maxStep) {
  if (interrupt::requested())
    cancel();
  lastStep = step;
  lastMax = maxStep;
  advanced = true;
  reported(false);
}

void TerminalProgress::showComment(const std::string&) {
  if (interrupt::requested())
    cancel();
  // A new comment starts a step of the plug-in's own: shown at once, like a phase.
  reported(true);
}

std::string TerminalProgress::label() const {
  if (comment().empty())
    return phaseName;
  if (phaseName.empty())
    return comment();
  return phaseName + ": " + comment();
}

void TerminalProgress::reported(bool now) {
  if (pages != nullptr)
    pages->advance();
  draw(now);
}

void TerminalProgress::draw(bool now) {
  if (!visible)
    return;
  const auto time = std::chrono::steady_clock::now();
  // A skipped report is not lost: its numbers are already in lastStep and lastMax, and the next
  // draw shows them.
  if (!now && drawnOnce && time - lastDraw < redrawInterval)
    return;
  drawnOnce = true;
  lastDraw = time;
  const int width = terminalWidth();
  // Before the first advance the total is 0 too, so advanced keeps a fresh phase on the 0% bar.
  if (advanced && lastMax == 0 && *phaseUnit != '\0')
    showStatusLine(renderCount(static_cast<std::uint64_t>(lastStep), phaseUnit, label(), width));
  else
    showStatusLine(render(lastStep, lastMax, label(), width));
}

} // namespace korvane::cli
