// A project loaded and planned from compose text, as the front end hands it
// to a command handler, with the scripted engine as its runner: the fixture
// of the handler tests that need real container records.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "commands/commands.h"
#include "commands/project_containers.h"
#include "commands/scripted_engine.h"
#include "model/loading.h"
#include "model/plan.h"
#include "model/yaml.h"

namespace zc::testing {

using Args = std::vector<std::string>;
using Calls = std::vector<Args>;
using E = ScriptedEngine;

// The engine calls of the project "proj" that the stack commands share: the
// listing of its containers, its pod and its default network.
inline const Args k_listing{
    "ps", "-a", "--filter", "label=io.zorvan.compose.project=proj", "--format", k_listing_format};
inline const Args k_pod_exists{"pod", "exists", "pod_proj"};
inline const Args k_pod_create{"pod", "create", "--name=pod_proj", "--infra=false", "--share="};
inline const Args k_net_exists{"network", "exists", "proj_default"};
inline const Args k_net_create{"network",     "create",
                               "--label",     "io.zorvan.compose.project=proj",
                               "--label",     "com.docker.compose.project=proj",
                               "proj_default"};

// What a handler did: its status (an exit request's, or the yielded one, 0
// for none), the engine calls and what it printed.
struct Outcome {
  int status = 0;
  Calls calls;
  std::string out;
  std::string err;
};

class PlannedStack {
 public:
  // The project "proj" of `yaml` in a fresh directory, beside `files`
  // (path relative to the project directory, text).
  explicit PlannedStack(const std::string& yaml, bool dry_run = false,
                        const std::vector<std::pair<std::string, std::string>>& files = {}) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zc-handler-XXXXXX").string();
    m_dir = std::filesystem::path(::mkdtemp(tmpl.data())) / "proj";
    write("compose.yaml", yaml);
    for (const auto& [path, text] : files) write(path, text);
    m_engine = std::make_unique<ScriptedEngine>(dry_run);
    global.dry_run = dry_run;
    load();
  }
  ~PlannedStack() { std::filesystem::remove_all(m_dir.parent_path()); }
  PlannedStack(const PlannedStack&) = delete;
  PlannedStack& operator=(const PlannedStack&) = delete;

  ScriptedEngine& engine() { return *m_engine; }
  std::string dir() const { return m_dir.string(); }

  void write(const std::string& path, const std::string& text) const {
    std::filesystem::path full = m_dir / path;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full) << text;
  }

  // What the front end hands a handler.
  CommandContext context() const { return {project, *m_engine, global}; }

  // Runs the handler to its end on the loop, with `global` as the global
  // options, as the front end runs it.
  Outcome handle(Handler handler, const Options& args) {
    const CommandContext context = this->context();
    Outcome got;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    try {
      std::optional<int> status;
      // As the front end runs it: an interrupt signal cancels the handler.
      run_on_loop([&]() -> async::Task<void> {
        status = co_await async::interruptible(handler(context, args));
      });
      got.status = status.value_or(0);
    } catch (const ExitRequest& e) {
      got.status = e.status;
    } catch (const async::Interrupted& e) {
      got.status = 128 + e.signum;
    } catch (...) {
      ::testing::internal::GetCapturedStdout();
      ::testing::internal::GetCapturedStderr();
      throw;
    }
    got.out = ::testing::internal::GetCapturedStdout();
    got.err = ::testing::internal::GetCapturedStderr();
    got.calls = m_engine->calls();
    return got;
  }

  // The creation argument "--label TEXT" pairs of a planned container, read
  // from its record as the end-to-end tests read them from the run.
  std::vector<std::string> labels(const std::string& name) const {
    std::vector<std::string> out;
    for (const Value& label : project.container(name)->find("labels")->as_list()) {
      out.push_back("--label");
      out.push_back(label.as_str());
    }
    return out;
  }

  Project project;
  GlobalOptions global;

 private:
  void load() {
    const std::string file = (m_dir / "compose.yaml").string();
    project.project_name = "proj";
    project.dirname = m_dir.string();
    project.environ = build_project_environ(Map(), Map(), project.dirname, file, ":");
    MergedFiles merged = merge_compose_files({file}, project.environ, [](const std::string& path) {
      return ComposeDocument{read_yaml_file(path), path};
    });
    FinishedModel finished = finish_model(merged.model, {}, true, project.dirname);
    project.environ.set("COMPOSE_PROJECT_NAME", "proj");
    PlanInput in;
    in.project_name = "proj";
    in.dirname = project.dirname;
    in.config_files = {"compose.yaml"};
    in.environ = &project.environ;
    in.service_tags = &merged.service_tags;
    static_cast<ContainerPlan&>(project) = plan_containers(std::move(merged.model), in);
  }

  std::filesystem::path m_dir;
  std::unique_ptr<ScriptedEngine> m_engine;
};

}  // namespace zc::testing
