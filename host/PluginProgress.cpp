/*
 * Supplies the do-nothing defaults of progress reporting and the calls that pass news on to the
 * display hooks.
 */
#include "host/PluginProgress.h"

namespace kor {

PluginProgress::~PluginProgress() {}
void PluginProgress::setError(const std::string&) {}
std::string PluginProgress::getError() const {
  return std::string();
}

ProgressState SimplePluginProgress::progress(int step, int max_step) {
  // The hook runs first, so a cancel() or stop() made inside it already shows in the answer.
  showProgress(step, max_step);
  return currentState;
}

void SimplePluginProgress::setComment(const std::string& comment) {
  currentComment = comment;
  showComment(comment);
}

void SimplePluginProgress::showProgress(int, int) {}
void SimplePluginProgress::showComment(const std::string&) {}

} // namespace kor
