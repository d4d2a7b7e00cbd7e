// Progress reporting between a running plug-in and whoever shows it to the user.
//
// The plug-in calls `setComment`, then `progress(step, max)` now and then, and reads `state()`:
// KOR_CONTINUE to go on, KOR_CANCEL to end with nothing changed and report failure, KOR_STOP to end
// early with nothing more done and report success. The host (or the user, through it) changes the
// state with `cancel()` or `stop()`; the state never returns to KOR_CONTINUE by itself.
//
// A plug-in whose run fails says why with `setError` (one sentence, without the plug-in's name);
// the host reads it with `getError` and shows it as it shows its own messages. The base class
// keeps no error (`getError` answers the empty text); `SimplePluginProgress` keeps the last one.
#ifndef KORVANE_HOST_PLUGINPROGRESS_H
#define KORVANE_HOST_PLUGINPROGRESS_H

#include "host/Export.h"

#include <string>

namespace kor {

enum ProgressState { KOR_CONTINUE = 0, KOR_CANCEL = 1, KOR_STOP = 2 };

class KOR_API PluginProgress {
public:
  virtual ~PluginProgress();
  /// Reports that step of max_step steps are done; answers the current state.
  virtual ProgressState progress(int step, int max_step) = 0;
  virtual ProgressState state() const = 0;
  virtual void setComment(const std::string& comment) = 0;
  virtual void cancel() = 0;
  virtual void stop() = 0;
  /// Why the run failed; does nothing here.
  virtual void setError(const std::string& message);
  /// The reason last given to setError; the empty text here.
  virtual std::string getError() const;
};

/// Keeps the state and the comment; a host shows progress by overriding `showProgress`.
class KOR_API SimplePluginProgress : public PluginProgress {
public:
  ProgressState progress(int step, int max_step) override;
  ProgressState state() const override { return currentState; }
  void setComment(const std::string& comment) override;
  void cancel() override { currentState = KOR_CANCEL; }
  void stop() override { currentState = KOR_STOP; }
  const std::string& comment() const { return currentComment; }
  void setError(const std::string& message) override { currentError = message; }
  std::string getError() const override { return currentError; }

protected:
  /// Called by `progress` before it answers; does nothing by default.
  virtual void showProgress(int step, int max_step);
  /// Called by `setComment` after the comment is kept; does nothing by default.
  virtual void showComment(const std::string& comment);

private:
  ProgressState currentState = KOR_CONTINUE;
  std::string currentComment;
  std::string currentError;
};

} // namespace kor

#endif
