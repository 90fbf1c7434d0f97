// A service's `healthcheck`, read once into what translation, the health
// wait of `up` and the Kubernetes probe each need.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/value.h"

namespace zc {

// A timing as written (the engine gets that text) and its length in seconds.
struct HealthDuration {
  std::string text;
  double seconds = 0;
};

inline constexpr int64_t k_max_healthcheck_retries = 2'147'483'647;

struct HealthCheck {
  enum class Test {
    image,     // no test given: the image's own check, if it has one
    disabled,  // `disable` true, or the test ["NONE"]
    shell,     // a text or CMD-SHELL: `words` holds the one shell text
    exec,      // CMD: `words` are the command's words
  };
  Test test = Test::image;
  std::vector<std::string> words;
  std::optional<HealthDuration> interval;
  std::optional<HealthDuration> timeout;
  std::optional<HealthDuration> start_period;
  std::optional<HealthDuration> start_interval;
  // As written for the engine, and as a count: 0 asks for the engine's default.
  std::optional<std::string> retries_text;
  int64_t retries = 0;  // 0 to k_max_healthcheck_retries
  // The key holds a value other than null.
  bool given = false;
  // The keys of the mapping, in the order written.
  std::vector<std::string> keys;

  // A check that can ever report healthy.
  bool can_report() const { return test == Test::shell || test == Test::exec; }
};

// The `healthcheck` of `svc` (a service map or a container record). Absent, or
// a value that counts as false, reads as an empty check. ValueErrors: "'healthcheck'
// must be a key-value mapping", "'CMD_SHELL' takes a single string after it", the
// unknown test type, "'healthcheck.test' either a string or a list"; and, naming
// `service`, a timing that is not a duration or a retries count that is not a
// whole number.
HealthCheck read_healthcheck(const std::string& service, const Map& svc);

}  // namespace zc
