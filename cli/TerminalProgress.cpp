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

} // namespace

std::string TerminalProgress::render(int step, int maxStep, const std::string& comment, int width) {
  const int percent =
      maxStep > 0 ? static_cast<int>(std::clamp<long long>(100LL * step / maxStep, 0, 100)) : 0;
  const int filled = percent * barWidth / 100;
  std::string line = fmt::format("[{:<{}}] {:>3}%", std::string(filled, '#'), barWidth, percent);
  if (!comment.empty())
    line += " " + comment;
  // One column less than the terminal, so that the cursor never wraps to a new line.
  const std::size_t room = width > 1 ? static_cast<std::size_t>(width - 1) : 0;
  if (line.size() > room)
    line.resize(room);
  return line;
}

void TerminalProgress::finish() {
  if (visible && drawnOnce)
    clearStatusLine();
  visible = false;
}

void TerminalProgress::showProgress(int step, int maxStep) {
  if (interrupt::requested())
    cancel();
  lastStep = step;
  lastMax = maxStep;
  draw();
}

void TerminalProgress::showComment(const std::string&) {
  if (interrupt::requested())
    cancel();
  draw();
}

void TerminalProgress::draw() {
  if (!visible)
    return;
  const auto now = std::chrono::steady_clock::now();
  if (drawnOnce && now - lastDraw < redrawInterval)
    return;
  drawnOnce = true;
  lastDraw = now;
  showStatusLine(render(lastStep, lastMax, comment(), terminalWidth()));
}

} // namespace korvane::cli
