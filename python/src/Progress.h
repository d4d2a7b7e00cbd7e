// Progress of a run, shown through Python, and Ctrl-C turned into a cancel.
//
// A `PythonProgress` is handed to a plug-in that runs without the GIL. At each report it takes the
// GIL, calls the Python callback (if any) with (step, total, comment), and looks for a pending
// signal (`PyErr_CheckSignals`, which raises KeyboardInterrupt after Ctrl-C in the main thread).
// When the callback raises or a signal is pending, it keeps that exception and turns the state to
// KOR_CANCEL, so the plug-in ends at its next look at the state with the graph unchanged; the
// caller raises the kept exception once the run is over (`rethrowIfFailed`).
//
// Ownership: holds a reference to the callback. Build and destroy it with the GIL held; the
// reports may come from any thread.
#ifndef KORVANE_PYTHON_PROGRESS_H
#define KORVANE_PYTHON_PROGRESS_H

#include "host/PluginProgress.h"

#include <pybind11/pybind11.h>

#include <optional>

namespace korvane::python {

class PythonProgress : public kor::SimplePluginProgress {
public:
  /// callback may be None.
  explicit PythonProgress(pybind11::object callback);
  ~PythonProgress() override;

  /// Looks for a pending signal now (GIL held); true when one was found, which is then kept.
  bool checkSignals();
  /// Whether an exception is kept.
  bool failed() const { return kept.has_value(); }
  /// Raises the kept exception, if any (GIL held).
  void rethrowIfFailed();
  /// Drops the kept exception (GIL held).
  void clear();

protected:
  void showProgress(int step, int max_step) override;

private:
  void keepCurrentError();

  pybind11::object callback;
  std::optional<pybind11::error_already_set> kept;
};

} // namespace korvane::python

#endif
