// Arbitrary bytes as a compose file, through loading and planning: no crash,
// no hang, no sanitizer report, and failures only as the program's own errors.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/errors.h"
#include "model/loading.h"
#include "model/plan.h"
#include "model/yaml.h"

namespace {

// Every included file holds the same bytes, so that include chains (and
// cycles) are reachable without the file system.
zc::ComposeReader reader_of(const std::string& text) {
  return [text](const std::string& path) {
    return zc::ComposeDocument{zc::read_yaml(text, path), path};
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const zc::Map environ{{"HOME", "/home/u"}, {"TAG", "1.0"}, {"EMPTY", ""}, {"NULL", zc::Value()}};
  try {
    zc::MergedFiles merged = zc::merge_compose_files({"/p/compose.yaml"}, environ, reader_of(text));
    zc::FinishedModel finished = zc::finish_model(merged.model, {"debug"}, true, "/p");
    std::string name = zc::settle_project_name(std::nullopt, merged.model, environ, "/p/proj");
    zc::PlanInput in;
    in.project_name = name;
    in.dirname = "/p";
    in.config_files = {"compose.yaml"};
    in.environ = &environ;
    zc::plan_containers(std::move(merged.model), in);
  } catch (const zc::ValueError&) {
  } catch (const zc::RuntimeError&) {
  } catch (const zc::TypeError&) {
  }
  return 0;
}
