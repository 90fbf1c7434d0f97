#include "commands/provision.h"

#include <fmt/format.h>

#include <exception>
#include <filesystem>

#include "base/errors.h"
#include "base/log.h"
#include "commands/progress.h"
#include "engine/engine.h"
#include "model/project.h"
#include "translate/container_args.h"
#include "translate/networks.h"
#include "translate/volumes.h"

namespace zc {

namespace {

void make_directory(const Engine& engine, const std::string& host_path) {
  std::error_code ec;
  if (std::filesystem::exists(host_path, ec)) return;
  // A dry run changes nothing on the host either: a socket path that is
  // missing now must not turn into a directory.
  if (engine.dry_run()) {
    log_info("would create directory {}", host_path);
    return;
  }
  // A directory that cannot be made is the engine's to report when it mounts it.
  std::filesystem::create_directories(host_path, ec);
}

// The engine subcommand of a volume or network, and its probe and creation
// arguments. Built outside the coroutine: g++ 12 miscompiles braced lists of
// texts and temporaries of conditional expressions inside coroutines.
std::string kind_word(const Requirement& need) {
  return need.kind == Requirement::Kind::Volume ? "volume" : "network";
}

std::vector<std::string> probe_args(const Requirement& need) {
  std::vector<std::string> args;
  args.push_back(need.kind == Requirement::Kind::Volume ? "inspect" : "exists");
  args.push_back(need.name);
  return args;
}

std::vector<std::string> create_args(const Requirement& need, const std::string& project_name) {
  if (need.kind == Requirement::Kind::Volume)
    return get_volume_create_args(need.declaration, project_name, need.name);
  return get_network_create_args(need.declaration, project_name, need.name);
}

// Probe, create when missing, probe again: the second probe makes a creation
// that the engine reported as done but did not do fail here, not at the
// container. Its arguments are values: the piece runs as shared work that may
// outlive the step that started it.
async::Task<void> ensure_engine_object(Engine& engine, std::string project_name, Requirement need) {
  const std::string kind = kind_word(need);
  if (need.kind == Requirement::Kind::Volume)
    log_debug("zorvan volume inspect {} || zorvan volume create {}", need.name, need.name);
  const std::vector<std::string> probe = probe_args(need);
  bool exists = true;
  try {
    co_await engine.output({}, kind, probe);
  } catch (const EngineProcessError&) {
    const Value* external = need.declaration.find("external");
    if (external && is_true(*external))
      std::throw_with_nested(
          RuntimeError(fmt::format("External {} [{}] does not exists", kind, need.name)));
    exists = false;
  }
  if (exists) co_return;
  const ObjectKind object =
      need.kind == Requirement::Kind::Volume ? ObjectKind::volume : ObjectKind::network;
  report(object, need.name, ObjectState::creating);
  try {
    co_await engine.output({}, kind, create_args(need, project_name));
    co_await engine.output({}, kind, probe);
  } catch (const EngineProcessError& e) {
    report(object, need.name, ObjectState::error, fmt::format("exit status {}", e.status));
    throw;
  }
  report(object, need.name, ObjectState::created);
}

}  // namespace

async::Task<void> provision(Engine& engine, const std::string& project_name,
                            const std::vector<Requirement>& needs, async::SharedWork& shared) {
  for (const Requirement& need : needs) {
    switch (need.kind) {
      case Requirement::Kind::Directory:
        make_directory(engine, need.name);
        break;
      case Requirement::Kind::Volume:
      case Requirement::Kind::Network: {
        // Made by the first container of the run that needs it; the others
        // wait for that instead of probing again.
        async::TaskHandle<void> made =
            shared.start(kind_word(need) + "\n" + need.name, [&engine, &project_name, &need] {
              return ensure_engine_object(engine, project_name, need);
            });
        co_await made.join();
        break;
      }
      case Requirement::Kind::ConfigFile:
        // A dry run changes nothing, files included.
        if (!engine.dry_run()) write_config_file(need.config, need.config_directory);
        break;
    }
  }
}

async::Task<void> provision(Engine& engine, const std::string& project_name,
                            const std::vector<Requirement>& needs) {
  async::SharedWork shared;
  std::exception_ptr failure;
  try {
    co_await provision(engine, project_name, needs, shared);
  } catch (...) {
    failure = std::current_exception();
  }
  co_await shared.settle();
  if (failure) std::rethrow_exception(failure);
}

async::Task<std::vector<std::string>> provisioned_args(Engine& engine, const Project& project,
                                                       const Map& cnt, bool detached,
                                                       async::SharedWork& shared) {
  ContainerArgs made = container_to_args(project, cnt, detached);
  co_await provision(engine, project.project_name, made.needs, shared);
  co_return std::move(made.args);
}

async::Task<std::vector<std::string>> provisioned_args(Engine& engine, const Project& project,
                                                       const Map& cnt, bool detached) {
  ContainerArgs made = container_to_args(project, cnt, detached);
  co_await provision(engine, project.project_name, made.needs);
  co_return std::move(made.args);
}

}  // namespace zc
