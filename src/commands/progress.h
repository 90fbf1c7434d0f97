// What the steps that change the engine tell about the objects they work on:
// one observer per run, which the front end installs (a display redrawn in
// place on a terminal) and which hears nothing otherwise. A step reports each
// object as it reaches a state; the observer keeps the times.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zc {

// How the steps show their progress: `automatic` is `tty` when standard
// error is a terminal and `plain` otherwise; `plain` leaves the engine's own
// output as it is, `quiet` shows only errors.
enum class ProgressMode { automatic, tty, plain, quiet };

// The mode named on the command line ("auto", "tty", "plain", "quiet");
// absent for any other word.
std::optional<ProgressMode> progress_mode_named(std::string_view word);

enum class ObjectKind { network, volume, pod, container, image };

enum class ObjectState {
  creating,
  created,
  waiting,  // for a dependency's condition: the detail says which
  healthy,
  starting,
  started,
  stopping,
  stopped,
  removing,
  removed,
  pulling,
  pulled,
  building,
  built,
  restarting,
  restarted,
  running,  // found running as planned: nothing to do
  error,    // the detail says why, when the step knows
};

std::string_view kind_word(ObjectKind kind);     // "Network", "Container", ...
std::string_view state_word(ObjectState state);  // "Creating", "Waiting", ...
// Whether an object in this state needs nothing more of the step.
bool state_done(ObjectState state);

class ProgressObserver {
 public:
  virtual ~ProgressObserver() = default;
  virtual void update(ObjectKind kind, std::string_view name, ObjectState state,
                      std::string_view detail) = 0;
  // The steps are over (what follows, such as the output of attached
  // containers, is no progress).
  virtual void finish() {}
};

// Reports to the run's observer; nothing happens when none is installed.
void report(ObjectKind kind, std::string_view name, ObjectState state,
            std::string_view detail = {});
void finish_progress();
// The state after a call that was to bring the object to `done`: `done` when
// it succeeded or was only pretended (no status), else an error that names
// the status.
void report_outcome(ObjectKind kind, std::string_view name, ObjectState done,
                    std::optional<int> status);

// Installs an observer for its own lifetime.
class ProgressScope {
 public:
  explicit ProgressScope(ProgressObserver& observer);
  ~ProgressScope();
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

 private:
  ProgressObserver* m_previous;
};

}  // namespace zc
