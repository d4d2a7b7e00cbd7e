// The progress reporter of a command: one status line on stderr that names the phase the command
// is in (loading, reading, counting, grouping, linking, writing) and how far it has come, and the
// way Ctrl-C reaches a plug-in.
//
// The host's own phases are started with `phase` and advanced with `advance` (or through
// `report()`, the callback the readers and writers take); a plug-in reports through the
// kor::PluginProgress interface, its comment shown after the phase's name. At each report of the
// plug-in the state turns KOR_CANCEL when SIGINT arrived (see Interrupt.h), whether the bar is
// shown or not, so that a plug-in that looks at its progress stops at its next report.
//
// The bar is drawn only when `visible` (stderr is a terminal, or --progress), at once when a phase
// starts or the plug-in sets a comment, and otherwise at most ten times a second however often
// reports come, and erased by `finish()` or the destructor. A phase whose total is unknown (0)
// shows the count so far.
//
// At each report it also has the pages ahead of the main thread's allocator faulted in (see
// Allocator.h), when given a PagesAhead (at its construction or later, with `faultAheadWith`).
//
// The reporter owns nothing; it is used from the command's main thread only.
#ifndef KORVANE_CLI_TERMINALPROGRESS_H
#define KORVANE_CLI_TERMINALPROGRESS_H

#include "cli/Allocator.h"
#include "formats/Progress.h"
#include "host/PluginProgress.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace korvane::cli {

class TerminalProgress : public kor::SimplePluginProgress {
public:
  /// pages, when given, must outlive the reporter.
  explicit TerminalProgress(bool visible, PagesAhead* pages = nullptr)
      : visible(visible), pages(pages) {}
  ~TerminalProgress() override { finish(); }
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  /// Starts a phase named name (e.g. "reading nodes.csv"); unit names what `advance` counts when
  /// the total is unknown ("bytes", "edges").
  void phase(const std::string& name, const char* unit = "");
  /// done of total units of the current phase are done; total 0 when unknown.
  void advance(std::uint64_t done, std::uint64_t total);
  /// A callback for readers and writers that advances the current phase.
  ProgressReport report();
  /// From the next report on, has pages (null: none) faulted in; it must outlive the reporter.
  void faultAheadWith(PagesAhead* ahead) { pages = ahead; }

  /// Erases the bar; later reports still cancel on SIGINT but draw nothing.
  void finish();

  /// The bar as drawn for step of maxStep with label, fitted into width columns.
  static std::string render(long long step, long long maxStep, const std::string& label, int width);
  /// The line of a phase whose total is unknown: "label: done unit".
  static std::string renderCount(std::uint64_t done, const char* unit, const std::string& label,
                                 int width);

protected:
  void showProgress(int step, int maxStep) override;
  void showComment(const std::string& comment) override;

private:
  /// What each report does: the pages ahead, then the bar (at once when now).
  void reported(bool now);
  void draw(bool now);
  std::string label() const;

  bool visible;
  PagesAhead* pages;
  bool drawnOnce = false;
  std::string phaseName;
  const char* phaseUnit = "";
  long long lastStep = 0;
  long long lastMax = 0;
  bool advanced = false; // since the phase started
  std::chrono::steady_clock::time_point lastDraw;
};

} // namespace korvane::cli

#endif
