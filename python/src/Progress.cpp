/*
 * Passes a run's progress reports to a Python callback and holds the first exception raised on the
 * way until the caller rethrows it.
 */
#include "python/src/Progress.h"

namespace py = pybind11;

namespace korvane::python {

PythonProgress::PythonProgress(py::object callback) : callback(std::move(callback)) {}

PythonProgress::~PythonProgress() {}

void PythonProgress::keepCurrentError() {
  if (!kept)
    kept.emplace(); // fetches and clears the current Python error
  cancel();
}

bool PythonProgress::checkSignals() {
  if (PyErr_CheckSignals() != 0) {
    keepCurrentError();
    return true;
  }
  return false;
}

void PythonProgress::showProgress(int step, int max_step) {
  // After a failure, further reports neither take the GIL nor call the callback again.
  if (kept)
    return;
  py::gil_scoped_acquire gil;
  if (!callback.is_none()) {
    try {
      callback(step, max_step, comment());
    } catch (py::error_already_set& e) {
      // Puts the caught error back into the interpreter, where keepCurrentError fetches it.
      e.restore();
      keepCurrentError();
      return;
    }
  }
  checkSignals();
}

void PythonProgress::rethrowIfFailed() {
  if (!kept)
    return;
  // Moved out first, so that nothing is kept once the exception is thrown.
  py::error_already_set error = std::move(*kept);
  kept.reset();
  throw error;
}

void PythonProgress::clear() {
  kept.reset();
}

} // namespace korvane::python
