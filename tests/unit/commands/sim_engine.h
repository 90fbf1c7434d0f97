// The engine simulator behind a real runner, for tests of the translation
// steps that probe and create volumes and networks: a fresh state directory
// and call log per test, and the recorded argument vectors read back.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "async/loop.h"
#include "async/on_loop.h"
#include "engine/zorvan.h"
#include "model/yaml.h"

namespace zc::testing {

class SimEngine {
 public:
  SimEngine() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zc-translate-XXXXXX").string();
    m_dir = ::mkdtemp(tmpl.data());
    setenv("ZORVAN_SIM_STATE", (m_dir / "state").c_str(), 1);
    setenv("ZORVAN_SIM_LOG", log_path().c_str(), 1);
  }
  ~SimEngine() {
    unsetenv("ZORVAN_SIM_STATE");
    unsetenv("ZORVAN_SIM_LOG");
    std::filesystem::remove_all(m_dir);
  }

  std::unique_ptr<Zorvan> runner() const {
    return std::make_unique<Zorvan>([](const std::string&) { return std::vector<std::string>{}; },
                                    ZC_ENGINE_SIM, false, 8);
  }

  // The recorded calls; the simulator leaves out the program path.
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> out;
    std::ifstream in(log_path());
    for (std::string line; std::getline(in, line);) {
      Value record = read_yaml(line, "calls.log");
      std::vector<std::string> argv;
      const List& words = record.get("argv")->as_list();
      for (const Value& word : words) argv.push_back(word.as_str());
      out.push_back(std::move(argv));
    }
    return out;
  }
  void forget_calls() const { std::filesystem::remove(log_path()); }

  std::string dir() const { return m_dir.string(); }

 private:
  std::string log_path() const { return (m_dir / "calls.log").string(); }
  std::filesystem::path m_dir;
};

}  // namespace zc::testing
