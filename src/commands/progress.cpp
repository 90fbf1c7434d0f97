/*
 * Passes the steps' progress reports to one process-wide observer and gives the words for modes,
 * kinds and states. ProgressScope sets the pointer for its lifetime; report and finish_progress
 * forward through it, and do nothing while it is null. Since each scope puts back what it found,
 * nested scopes must end in the reverse of their order of creation.
 */
#include "commands/progress.h"

#include <string>

namespace zc {

namespace {

// Not owned: the observer given to a ProgressScope must outlive that scope.
ProgressObserver* g_observer = nullptr;

}  // namespace

std::optional<ProgressMode> progress_mode_named(std::string_view word) {
  if (word == "auto") return ProgressMode::automatic;
  if (word == "tty") return ProgressMode::tty;
  if (word == "plain") return ProgressMode::plain;
  if (word == "quiet") return ProgressMode::quiet;
  return std::nullopt;
}

std::string_view kind_word(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::network:
      return "Network";
    case ObjectKind::volume:
      return "Volume";
    case ObjectKind::pod:
      return "Pod";
    case ObjectKind::container:
      return "Container";
    case ObjectKind::image:
      return "Image";
  }
  // Every kind returns above; this line serves only a value outside the enum.
  return "";
}

std::string_view state_word(ObjectState state) {
  switch (state) {
    case ObjectState::creating:
      return "Creating";
    case ObjectState::created:
      return "Created";
    case ObjectState::waiting:
      return "Waiting";
    case ObjectState::healthy:
      return "Healthy";
    case ObjectState::starting:
      return "Starting";
    case ObjectState::started:
      return "Started";
    case ObjectState::stopping:
      return "Stopping";
    case ObjectState::stopped:
      return "Stopped";
    case ObjectState::removing:
      return "Removing";
    case ObjectState::removed:
      return "Removed";
    case ObjectState::pulling:
      return "Pulling";
    case ObjectState::pulled:
      return "Pulled";
    case ObjectState::building:
      return "Building";
    case ObjectState::built:
      return "Built";
    case ObjectState::restarting:
      return "Restarting";
    case ObjectState::restarted:
      return "Restarted";
    case ObjectState::running:
      return "Running";
    case ObjectState::error:
      return "Error";
  }
  return "";
}

bool state_done(ObjectState state) {
  switch (state) {
    case ObjectState::created:
    case ObjectState::healthy:
    case ObjectState::started:
    case ObjectState::stopped:
    case ObjectState::removed:
    case ObjectState::pulled:
    case ObjectState::built:
    case ObjectState::restarted:
    case ObjectState::running:
      return true;
    // Takes in the states still under way and also error, so a failed object never counts as done.
    // A new finished state must join the list above.
    default:
      return false;
  }
}

void report(ObjectKind kind, std::string_view name, ObjectState state, std::string_view detail) {
  if (g_observer) g_observer->update(kind, name, state, detail);
}

void report_outcome(ObjectKind kind, std::string_view name, ObjectState done,
                    std::optional<int> status) {
  // No status and 0 both report `done`; 125 reports an error with the detail "exit status 125".
  if (!status || *status == 0)
    report(kind, name, done);
  else
    report(kind, name, ObjectState::error, "exit status " + std::to_string(*status));
}

void finish_progress() {
  if (g_observer) g_observer->finish();
}

// The initializer saves the old pointer before the body overwrites it.
ProgressScope::ProgressScope(ProgressObserver& observer) : m_previous(g_observer) {
  g_observer = &observer;
}

ProgressScope::~ProgressScope() { g_observer = m_previous; }

}  // namespace zc
