// A service's `develop.watch` rules, read once and checked: what `watch`
// follows on the host and what it does in the containers when it changes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/value.h"

namespace zc {

enum class WatchAction { sync, rebuild, sync_restart, restart, sync_exec };

// The command a `sync+exec` rule runs in each container after the sync.
struct WatchExec {
  std::vector<std::string> command;
  std::optional<std::string> user;
  bool privileged = false;
  std::optional<std::string> working_dir;
  std::vector<std::string> environment;  // KEY=VALUE, or KEY to pass the tool's own value
};

struct WatchRule {
  std::string path;  // as written: relative to the project directory, or absolute
  WatchAction action = WatchAction::sync;
  std::string target;               // absolute path in the container; empty unless it syncs
  std::vector<std::string> ignore;  // patterns of the .dockerignore syntax
  bool initial_sync = false;
  std::optional<WatchExec> exec;  // sync+exec only
};

std::string_view action_name(WatchAction action);

// Whether the rule's action copies files into the containers.
bool copies_files(WatchAction action);

// The `develop.watch` rules of `svc`, in their order. A missing `develop`,
// or one without `watch`, gives none. ValueErrors name the service, the rule
// (develop.watch[N]) and the key: an unknown key, a missing or empty path,
// an unknown action, a sync action without an absolute target, a target on
// an action that copies nothing, an `exec` on another action than sync+exec
// or missing on it, and values of the wrong kind.
std::vector<WatchRule> read_develop(const std::string& service, const Map& svc);

}  // namespace zc
