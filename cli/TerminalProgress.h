// The progress reporter korvane hands to a plug-in: a bar with the plug-in's comment on stderr,
// and the way Ctrl-C reaches the plug-in.
//
// At each report the state turns KOR_CANCEL when SIGINT arrived (see Interrupt.h), whether the bar
// is shown or not, so that a plug-in that looks at its progress stops at its next report. The bar
// is drawn only when `visible` (stderr is a terminal, or --progress), at most ten times a second
// however often the plug-in reports, and erased by `finish()` or the destructor.
//
// The reporter does not own anything; it is used from the thread running the plug-in only.
#ifndef KORVANE_CLI_TERMINALPROGRESS_H
#define KORVANE_CLI_TERMINALPROGRESS_H

#include "host/PluginProgress.h"

#include <chrono>
#include <string>

namespace korvane::cli {

class TerminalProgress : public kor::SimplePluginProgress {
public:
  explicit TerminalProgress(bool visible) : visible(visible) {}
  ~TerminalProgress() override { finish(); }
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  /// Erases the bar; later reports still cancel on SIGINT but draw nothing.
  void finish();

  /// The bar as drawn for step of maxStep with comment, fitted into width columns.
  static std::string render(int step, int maxStep, const std::string& comment, int width);

protected:
  void showProgress(int step, int maxStep) override;
  void showComment(const std::string& comment) override;

private:
  void draw();

  bool visible;
  bool drawnOnce = false;
  int lastStep = 0;
  int lastMax = 0;
  std::chrono::steady_clock::time_point lastDraw;
};

} // namespace korvane::cli

#endif
