// watch: bring file changes into the running stack as the develop.watch
// rules say, one batch per quiet period.
#include "commands/watch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "async/primitives.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/log.h"
#include "base/output.h"
#include "base/paths.h"
#include "base/shell_words.h"
#include "commands/build.h"
#include "commands/commands.h"
#include "commands/engine_args.h"
#include "commands/project_containers.h"
#include "commands/up.h"
#include "engine/engine.h"
#include "fswatch/ignore_rules.h"
#include "fswatch/tree_watcher.h"
#include "model/build_section.h"
#include "model/develop.h"

namespace zc {

namespace {

// Changes are gathered until none came for this long: an editor's save or a
// dependency install is one batch, not one per file.
constexpr double k_quiet_seconds = 0.5;
// A stream of changes that never pauses is still applied this often.
constexpr double k_longest_batch_seconds = 20;
constexpr size_t k_removals_per_call = 1000;

bool is_below_or_at(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.starts_with(folder) &&
                            (folder == "/" || path[folder.size()] == '/'));
}

// `path` relative to `folder`, which holds it; empty for the folder itself.
std::string relative_to(const std::string& path, const std::string& folder) {
  if (path == folder) return "";
  return path.substr(folder == "/" ? 1 : folder.size() + 1);
}

std::string container_path(const std::string& target, const std::string& rel) {
  if (rel.empty()) return target;
  return target == "/" ? "/" + rel : target + "/" + rel;
}

// One rule of one service, with its paths made absolute and its patterns read.
struct RuleWatch {
  std::string service;
  WatchRule rule;
  std::string root;
  IgnoreRules own;
  std::string context;  // the build context when it is a local folder, else empty
  IgnoreRules context_rules;

  bool ignores(const std::string& path, bool is_dir) const {
    if (path != root) {
      const std::string rel = relative_to(path, root);
      if (own.ignores(rel, is_dir) || editor_noise().ignores(rel, is_dir)) return true;
    }
    return !context.empty() && path != context && is_below_or_at(path, context) &&
           context_rules.ignores(relative_to(path, context), is_dir);
  }
  bool prunes(const std::string& folder) const {
    if (folder == root) return false;
    const std::string rel = relative_to(folder, root);
    if (own.prunes(rel) || editor_noise().prunes(rel)) return true;
    return !context.empty() && folder != context && is_below_or_at(folder, context) &&
           context_rules.prunes(relative_to(folder, context));
  }
};

std::string build_context(const std::string& dirname, const std::string& service, const Map& svc) {
  const std::optional<BuildSection> build = read_build(service, svc);
  if (!build) return "";
  const std::string& context = build->context;
  if (context.find("://") != std::string::npos || context.starts_with("git@")) return "";
  return normalize_path(join_path(dirname, context));
}

IgnoreRules dockerignore_of(const std::string& context) {
  const std::string file = join_path(context, ".dockerignore");
  struct stat st;
  if (context.empty() || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return IgnoreRules::from_text(read_file(file));
}

std::vector<RuleWatch> collect_rules(const Project& project,
                                     const std::vector<std::string>& services) {
  std::vector<RuleWatch> out;
  const std::vector<std::string> names = services.empty() ? project.service_names() : services;
  for (const auto& service : names) {
    const Value* svc = project.services.find(service);
    if (!svc || !svc->is_map()) continue;
    std::vector<WatchRule> rules = read_develop(service, svc->as_map());
    if (rules.empty()) continue;
    const std::string context = build_context(project.dirname, service, svc->as_map());
    IgnoreRules context_rules = dockerignore_of(context);
    for (auto& rule : rules) {
      RuleWatch w{service, std::move(rule), "", {}, context, context_rules};
      w.root = normalize_path(join_path(project.dirname, w.rule.path));
      w.own = IgnoreRules(w.rule.ignore);
      out.push_back(std::move(w));
    }
  }
  return out;
}

// What one batch does for one service.
struct ServiceBatch {
  std::string service;
  std::vector<std::pair<const RuleWatch*, std::string>> synced;  // rule, changed host path
  bool rebuild = false;
  bool restart = false;
  std::vector<const WatchExec*> execs;
};

struct Copy {
  std::string source;  // a host path; a folder as "<folder>/." (its contents)
  std::string dest;
};

// The entries of the folder `host` that a copy takes (files, links and
// folders the rule does not ignore), in name order, as (path, is a folder).
// False when the folder holds anything else: a FIFO or a device is no file to
// copy, and an ignored path stays out. A folder that cannot be read has none.
bool copyable_entries(const RuleWatch& w, const std::string& host,
                      std::vector<std::pair<std::string, bool>>& entries) {
  DIR* dir = ::opendir(host.c_str());
  if (!dir) return true;
  bool all = true;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = host + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    const bool is_dir = S_ISDIR(st.st_mode);
    if ((!is_dir && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) || w.ignores(path, is_dir)) {
      all = false;
      continue;
    }
    entries.emplace_back(std::move(path), is_dir);
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end());
  return all;
}

// Whether the folder `host` can be copied in one call: nothing below it is
// ignored or other than a file, a link or a folder. Counts its files.
bool copies_whole(const RuleWatch& w, const std::string& host, size_t& files) {
  std::vector<std::pair<std::string, bool>> entries;
  if (!copyable_entries(w, host, entries)) return false;
  for (const auto& [path, is_dir] : entries) {
    if (!is_dir)
      ++files;
    else if (!copies_whole(w, path, files))
      return false;
  }
  return true;
}

// The engine calls that bring the changed paths into a container: a folder
// in one copy when it can be, else entry by entry into the folder made first.
struct SyncPlan {
  std::vector<std::string> folders;  // made (mkdir -p) before the copies
  std::vector<Copy> copies;
  std::vector<std::string> removals;
  size_t files = 0;

  void add_folder(const RuleWatch& w, const std::string& host, const std::string& dest) {
    size_t whole_files = 0;
    if (copies_whole(w, host, whole_files)) {
      copies.push_back({host + "/.", dest});
      files += whole_files;
      return;
    }
    folders.push_back(dest);
    std::vector<std::pair<std::string, bool>> entries;
    copyable_entries(w, host, entries);
    for (const auto& [path, is_dir] : entries) {
      const std::string d = dest + path.substr(host.size());
      if (is_dir) {
        add_folder(w, path, d);
      } else {
        copies.push_back({path, d});
        ++files;
      }
    }
  }
};

// The deepest folder that holds every one of `paths` (each below or at `root`).
std::string common_folder(const std::vector<std::string>& paths, const std::string& root) {
  std::string common = paths.front();
  for (const auto& path : paths)
    while (!is_below_or_at(path, common)) common = common.substr(0, common.rfind('/'));
  struct stat st;
  while (common != root && (::lstat(common.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
    common = common.substr(0, common.rfind('/'));
  return common;
}

// Beyond this many changed paths of one rule, the folder that holds them all
// is copied instead: a dependency install writes thousands of files, and one
// copy of their folder beats thousands of engine calls.
constexpr size_t k_fold_paths = 32;

// The changed paths of a batch, those of a rule that changed many folded into
// the folder that holds them; removed paths stay, as a copy removes nothing.
std::vector<std::pair<const RuleWatch*, std::string>> folded(const ServiceBatch& batch) {
  std::vector<const RuleWatch*> rules;
  std::unordered_map<const RuleWatch*, std::vector<std::string>> present;
  std::vector<std::pair<const RuleWatch*, std::string>> out;
  for (const auto& [w, host] : batch.synced) {
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0) {
      out.emplace_back(w, host);
      continue;
    }
    auto& list = present[w];
    if (list.empty()) rules.push_back(w);
    list.push_back(host);
  }
  for (const RuleWatch* w : rules) {
    std::vector<std::string>& list = present[w];
    if (list.size() > k_fold_paths) {
      out.emplace_back(w, common_folder(list, w->root));
      continue;
    }
    for (auto& host : list) out.emplace_back(w, std::move(host));
  }
  return out;
}

SyncPlan plan_sync(const ServiceBatch& batch) {
  // Sorted by container path, a folder comes before what is below it.
  std::vector<std::pair<std::string, std::pair<const RuleWatch*, std::string>>> items;
  for (const auto& [w, host] : folded(batch))
    items.push_back({container_path(w->rule.target, relative_to(host, w->root)), {w, host}});
  std::sort(items.begin(), items.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::unordered_set<std::string> covered;  // container folders copied or removed whole
  auto is_covered = [&](std::string dest) {
    while (true) {
      if (covered.contains(dest)) return true;
      size_t slash = dest.rfind('/');
      if (slash == 0 || slash == std::string::npos) return false;
      dest.resize(slash);
    }
  };
  SyncPlan plan;
  for (const auto& [dest, item] : items) {
    if (is_covered(dest)) continue;
    const auto& [w, host] = item;
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0) {
      plan.removals.push_back(dest);
      covered.insert(dest);
    } else if (S_ISDIR(st.st_mode)) {
      plan.add_folder(*w, host, dest);
      covered.insert(dest);
    } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
      plan.copies.push_back({host, dest});
      ++plan.files;
    }
  }
  return plan;
}

std::string plural(size_t n, const char* word) {
  return fmt::format("{} {}{}", n, word, n == 1 ? "" : "s");
}

std::string first_line(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  return line.empty() ? "" : ": " + line;
}

struct Watching {
  const CommandContext& compose;
  const WatchRequest& request;
  std::vector<RuleWatch> rules;
};

// Captured, so that the engine's own echo of names stays off the screen;
// yields the failure's text, or nothing.
async::Task<std::optional<std::string>> quiet_call(Watching& w, std::string cmd,
                                                   std::vector<std::string> args,
                                                   std::string what) {
  Engine::Captured got = co_await w.compose.zorvan.capture({}, std::move(cmd), std::move(args));
  if (got.status == 0) co_return std::nullopt;
  co_return fmt::format("{} ended with status {}{}", what, got.status, first_line(got.err));
}

async::Task<std::optional<std::string>> run_exec(Watching& w, const WatchExec& exec,
                                                 const std::string& container) {
  std::vector<std::string> args;
  if (exec.user) args.push_back("--user=" + *exec.user);
  if (exec.privileged) args.push_back("--privileged");
  if (exec.working_dir) args.push_back("--workdir=" + *exec.working_dir);
  for (const auto& e : exec.environment) args.push_back("--env=" + e);
  args.push_back(container);
  args.insert(args.end(), exec.command.begin(), exec.command.end());
  const std::string what = fmt::format("exec in {}", container);
  if (w.request.quiet) co_return co_await quiet_call(w, "exec", std::move(args), what);
  std::optional<int> status = co_await w.compose.zorvan.run({}, "exec", std::move(args));
  if (!status || *status == 0) co_return std::nullopt;
  co_return fmt::format("{} ended with status {}", what, *status);
}

async::Task<std::string> rebuild(Watching& w, const std::string& service) {
  const auto started = std::chrono::steady_clock::now();
  BuildRequest build;
  build.services.push_back(service);
  std::optional<int> built = co_await build_images(w.compose, build);
  if (built && *built != 0)
    co_return fmt::format("rebuild failed: build ended with status {}", *built);
  UpRequest up;
  up.services.push_back(service);
  up.no_deps = true;
  up.force_recreate = true;
  up.detach = true;
  std::optional<int> status = co_await up_stack(w.compose, std::move(up));
  if (status && *status != 0) co_return "rebuilt, but recreating its containers failed";
  if (w.request.prune) {
    if (auto failed = co_await quiet_call(w, "image", engine_args("prune", "-f"), "image prune"))
      co_return "rebuilt and recreated, but " + *failed;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  co_return fmt::format("rebuilt and recreated in {:.1f}s", seconds);
}

async::Task<std::string> apply_service(Watching& w, const ServiceBatch& batch,
                                       const std::vector<std::string>& containers) {
  if (batch.rebuild) co_return co_await rebuild(w, batch.service);
  if (containers.empty()) co_return "no running container to update";
  const SyncPlan plan = plan_sync(batch);
  for (const auto& container : containers) {
    if (!plan.folders.empty()) {
      std::vector<std::string> args = engine_args(container, "mkdir", "-p", "--");
      args.insert(args.end(), plan.folders.begin(), plan.folders.end());
      if (auto failed = co_await quiet_call(w, "exec", std::move(args),
                                            fmt::format("making folders in {}", container)))
        co_return "sync failed: " + *failed;
    }
    // In calls of a bounded length: the kernel limits a command line.
    for (size_t from = 0; from < plan.removals.size(); from += k_removals_per_call) {
      std::vector<std::string> args = engine_args(container, "rm", "-rf", "--");
      const size_t to = std::min(plan.removals.size(), from + k_removals_per_call);
      args.insert(args.end(), plan.removals.begin() + static_cast<std::ptrdiff_t>(from),
                  plan.removals.begin() + static_cast<std::ptrdiff_t>(to));
      if (auto failed = co_await quiet_call(w, "exec", std::move(args),
                                            fmt::format("removing files in {}", container)))
        co_return "sync failed: " + *failed;
    }
    for (const auto& copy : plan.copies) {
      if (auto failed =
              co_await quiet_call(w, "cp", engine_args(copy.source, container + ":" + copy.dest),
                                  fmt::format("cp of {} into {}", copy.source, container)))
        co_return "sync failed: " + *failed;
    }
  }
  std::string line;
  if (!batch.synced.empty()) {
    if (plan.files > 0 || plan.removals.empty()) line = "synced " + plural(plan.files, "file");
    if (!plan.removals.empty())
      line += (line.empty() ? "removed " + plural(plan.removals.size(), "path")
                            : ", removed " + std::to_string(plan.removals.size()));
  }
  if (batch.restart) {
    std::vector<std::string> args = containers;
    if (auto failed = co_await quiet_call(w, "restart", std::move(args), "restart"))
      co_return (line.empty() ? "" : line + ", then ") + "restart failed: " + *failed;
    line += line.empty() ? "restarted" : " and restarted";
  }
  for (const WatchExec* exec : batch.execs) {
    for (const auto& container : containers)
      if (auto failed = co_await run_exec(w, *exec, container))
        co_return (line.empty() ? "" : line + ", then ") + *failed;
    line +=
        (line.empty() ? "ran " : " and ran ") + fmt::format("{}", fmt::join(exec->command, " "));
  }
  co_return line;
}

using Listing = async::TaskHandle<std::vector<ProjectContainer>>;

// The listing of the project's containers, asked for as a batch begins to
// gather, so that its call is not on the way from the last change to the copy.
Listing start_listing(Watching& w) {
  return async::spawn(list_project_containers(w.compose.zorvan, w.compose.project.project_name),
                      "listing");
}

// Cancels a listing that nobody waits for any more, as the watch ends.
struct ListingGuard {
  std::optional<Listing> listing;
  ~ListingGuard() {
    if (listing && !listing->done()) listing->cancel("watch ended");
  }
};

// Applies one batch: service after service, one line each.
async::Task<void> apply_batch(Watching& w, std::vector<ServiceBatch> batches, Listing listing) {
  std::unordered_map<std::string, std::vector<std::string>> running;
  std::optional<std::string> listing_failed;
  try {
    for (const auto& c : co_await listing.join())
      if (c.state == RunState::Running && !c.service.empty()) running[c.service].push_back(c.name);
  } catch (const async::Cancelled&) {
    throw;
  } catch (const std::exception& e) {
    listing_failed = fmt::format("failed: {}", e.what());
  }
  for (auto& [service, names] : running) std::sort(names.begin(), names.end());
  for (const auto& batch : batches) {
    std::string line;
    try {
      if (listing_failed && !batch.rebuild)
        line = *listing_failed;
      else
        line = co_await apply_service(w, batch, running[batch.service]);
    } catch (const async::Cancelled&) {
      throw;
    } catch (const std::exception& e) {
      // The watch goes on: the next change may well mend it.
      line = fmt::format("failed: {}", e.what());
    }
    print_out(batch.service + ": " + line + "\n");
  }
}

// The batches of `changed` paths, in the order of the rules' services.
std::vector<ServiceBatch> batches_of(const Watching& w, const std::vector<std::string>& changed) {
  std::vector<ServiceBatch> out;
  std::unordered_map<std::string, size_t> index;
  for (const auto& rule : w.rules) {
    for (const auto& path : changed) {
      if (!is_below_or_at(path, rule.root)) continue;
      struct stat st;
      const bool is_dir = ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      if (rule.ignores(path, is_dir)) continue;
      auto [at, added] = index.emplace(rule.service, out.size());
      if (added) out.emplace_back().service = rule.service;
      ServiceBatch& batch = out[at->second];
      const WatchAction action = rule.rule.action;
      if (copies_files(action)) batch.synced.emplace_back(&rule, path);
      if (action == WatchAction::rebuild) batch.rebuild = true;
      if (action == WatchAction::restart || action == WatchAction::sync_restart)
        batch.restart = true;
      if (action == WatchAction::sync_exec &&
          std::find(batch.execs.begin(), batch.execs.end(), &*rule.rule.exec) == batch.execs.end())
        batch.execs.push_back(&*rule.rule.exec);
    }
  }
  return out;
}

// The whole path of each rule with initial_sync, once, before watching.
async::Task<void> initial_sync(Watching& w) {
  std::vector<ServiceBatch> batches;
  std::unordered_map<std::string, size_t> index;
  for (const auto& rule : w.rules) {
    if (!rule.rule.initial_sync) continue;
    struct stat st;
    if (::lstat(rule.root.c_str(), &st) != 0) continue;
    auto [at, added] = index.emplace(rule.service, batches.size());
    if (added) batches.emplace_back().service = rule.service;
    batches[at->second].synced.emplace_back(&rule, rule.root);
  }
  if (!batches.empty()) co_await apply_batch(w, std::move(batches), start_listing(w));
}

}  // namespace

WatchRequest WatchRequest::from_options(const Options& args) {
  WatchRequest request;
  request.services = opt_list(args, "services");
  request.no_up = opt_bool(args, "no_up");
  request.prune = opt_bool(args, "prune");
  request.quiet = opt_bool(args, "quiet");
  return request;
}

void check_watchable(const Project& project, const std::vector<std::string>& services) {
  if (!collect_rules(project, services).empty()) return;
  throw RuntimeError(
      services.empty() ? "no service has a develop.watch section to watch"
                       : fmt::format("none of the services {} has a develop.watch section to watch",
                                     fmt::join(services, ", ")));
}

async::Task<void> watch_stack(const CommandContext& compose, const WatchRequest& request) {
  Watching w{compose, request, collect_rules(compose.project, request.services)};
  TreeWatcher watcher;
  std::unordered_map<std::string, std::vector<const RuleWatch*>> by_root;
  std::vector<std::string> roots;
  for (const auto& rule : w.rules) {
    auto& list = by_root[rule.root];
    if (list.empty()) roots.push_back(rule.root);
    list.push_back(&rule);
  }
  for (const auto& root : roots) {
    // A folder is left out when every rule on this path leaves it out.
    const std::vector<const RuleWatch*>& list = by_root[root];
    watcher.add_root(root, [&list](const std::string& folder) {
      for (const RuleWatch* rule : list)
        if (!rule->prunes(folder)) return false;
      return true;
    });
  }
  co_await initial_sync(w);
  std::vector<std::string> services;
  for (const auto& rule : w.rules)
    if (std::find(services.begin(), services.end(), rule.service) == services.end())
      services.push_back(rule.service);
  print_out(
      fmt::format("watching {} of {}\n", plural(roots.size(), "path"), fmt::join(services, ", ")));
  for (;;) {
    std::vector<std::string> changed = co_await watcher.changes();
    ListingGuard guard;
    // Only a change that some rule acts on is worth a listing: an editor's
    // swap file is not.
    if (!batches_of(w, changed).empty()) guard.listing = start_listing(w);
    std::unordered_set<std::string> seen(changed.begin(), changed.end());
    const auto first = std::chrono::steady_clock::now();
    for (;;) {
      std::vector<std::string> more;
      try {
        more = co_await async::with_timeout(watcher.changes(), k_quiet_seconds);
      } catch (const async::TimeoutError&) {
        break;
      }
      if (!guard.listing && !batches_of(w, more).empty()) guard.listing = start_listing(w);
      for (auto& path : more)
        if (seen.insert(path).second) changed.push_back(std::move(path));
      if (std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count() >
          k_longest_batch_seconds)
        break;
    }
    std::vector<ServiceBatch> batches = batches_of(w, changed);
    if (batches.empty()) continue;
    if (!guard.listing) guard.listing = start_listing(w);
    co_await apply_batch(w, std::move(batches), *guard.listing);
  }
}

async::Task<void> watch_until_interrupted(const CommandContext& compose,
                                          const WatchRequest& request) {
  auto work = async::spawn(watch_stack(compose, request), "watch");
  // Ctrl-C is how watching is meant to end: the batch under way is
  // cancelled with its engine calls, and the containers stay up.
  async::InterruptScope interrupts([work](int) mutable {
    if (!work.done()) work.cancel("interrupt");
  });
  try {
    co_await work.join();
  } catch (const async::Cancelled&) {
    if (!work.cancelled()) throw;
  }
}

HandlerResult compose_watch(const CommandContext& compose, const Options& args) {
  WatchRequest request = WatchRequest::from_options(args);
  compose.project.assert_services(request.services);
  check_watchable(compose.project, request.services);
  if (!request.no_up) {
    UpRequest up;
    up.services = request.services;
    up.build = BuildRequest{};
    up.build->services = request.services;
    up.build->if_not_exists = true;
    up.detach = true;
    std::optional<int> status = co_await up_stack(compose, std::move(up));
    if (status && *status != 0) co_return status;
  }
  co_await watch_until_interrupted(compose, request);
  co_return std::nullopt;
}

void compose_watch_parse(ArgParser& p) {
  p.add({.names = {"--no-up"},
         .action = ArgAction::StoreTrue,
         .help = "Do not bring the services up before watching them."});
  p.add({.names = {"--prune"},
         .action = ArgAction::StoreTrue,
         .help = "Remove dangling images after each rebuild."});
  p.add({.names = {"--quiet"},
         .action = ArgAction::StoreTrue,
         .help = "Hide the output of the exec commands of sync+exec rules."});
}

}  // namespace zc
