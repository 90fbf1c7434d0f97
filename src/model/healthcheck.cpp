/*
 * Reads a service's `healthcheck` into a HealthCheck: first whether it is given and which keys it
 * has, then the test, the timings and the retries. `disable` is looked at before `test` and wins
 * over it. The timings and retries are checked even when the check is disabled, so a bad value
 * there is still an error.
 */
#include "model/healthcheck.h"

#include <fmt/format.h>

#include "base/errors.h"
#include "model/duration.h"
#include "model/shapes.h"

namespace zc {

namespace {

// Absent and null give no value, which leaves the setting unset instead of zero. A duration of
// exactly the bound is accepted.
std::optional<HealthDuration> duration_at(const std::string& service, const Map& hc,
                                          const char* key) {
  const Value* v = hc.find(key);
  if (!v || v->is_null()) return std::nullopt;
  std::optional<double> seconds = duration_seconds(*v);
  if (!seconds)
    throw ValueError(
        fmt::format("service {}: healthcheck.{} must be a duration such as 1m30s or 500ms, not {}",
                    service, key, text_form(*v)));
  // The tool waits this long itself: beyond the bound a deadline would overflow.
  if (*seconds > k_max_duration_seconds)
    throw ValueError(fmt::format("service {}: healthcheck.{} must be at most {} seconds, not {}",
                                 service, key, k_max_duration_seconds, text_form(*v)));
  // Keeps the text as written beside the seconds, so the original spelling isn't lost in the
  // conversion.
  return HealthDuration{text_form(*v), *seconds};
}

// A plain string is a shell command. In a list the first item picks the kind and the rest are the
// words: ["CMD", "curl", "x"] gives exec with "curl" and "x". Words after NONE are dropped.
void read_test(HealthCheck& check, const Value& test) {
  if (test.is_str()) {
    check.test = HealthCheck::Test::shell;
    check.words = {test.as_str()};
    return;
  }
  if (!test.is_list()) throw ValueError("'healthcheck.test' either a string or a list");
  const List& items = test.as_list();
  const std::string type = text_form(items.front());
  std::vector<std::string> words;
  for (size_t i = 1; i < items.size(); ++i) words.push_back(text_form(items[i]));
  if (type == "NONE") {
    check.test = HealthCheck::Test::disabled;
  } else if (type == "CMD") {
    check.test = HealthCheck::Test::exec;
    check.words = std::move(words);
  } else if (type == "CMD-SHELL") {
    // The shell form holds one command line, as the plain string does, so both leave exactly one
    // entry in check.words.
    if (words.size() != 1) throw ValueError("'CMD_SHELL' takes a single string after it");
    check.test = HealthCheck::Test::shell;
    check.words = std::move(words);
  } else {
    throw ValueError(fmt::format(
        "unknown healthcheck test type [{}],                     expecting NONE, CMD or "
        "CMD-SHELL.",
        type));
  }
}

}  // namespace

HealthCheck read_healthcheck(const std::string& service, const Map& svc) {
  HealthCheck check;
  const Value* value = svc.find("healthcheck");
  // Set before the is_true test, so a value that is not null but doesn't count as true returns
  // with `given` true and nothing else read.
  check.given = value && !value->is_null();
  if (!value || !is_true(*value)) return check;
  if (!value->is_map()) throw ValueError("'healthcheck' must be a key-value mapping");
  const Map& hc = value->as_map();
  for (const auto& [key, ignored] : hc) check.keys.push_back(text_form(key));

  // With `disable` true, `test` is not read at all, so even a malformed one raises no error.
  const Value* disable = hc.find("disable");
  if (disable && is_true(*disable))
    check.test = HealthCheck::Test::disabled;
  else if (const Value* test = hc.find("test"); test && is_true(*test))
    read_test(check, *test);

  check.interval = duration_at(service, hc, "interval");
  check.timeout = duration_at(service, hc, "timeout");
  check.start_period = duration_at(service, hc, "start_period");
  check.start_interval = duration_at(service, hc, "start_interval");
  if (const Value* retries = hc.find("retries"); retries && !retries->is_null()) {
    // The count is checked as a number, from 0 up to the bound, but its written form is kept too
    // in retries_text.
    std::optional<int64_t> n = try_int(*retries);
    if (!n || *n < 0)
      throw ValueError(fmt::format("service {}: healthcheck.retries must be a whole number, not {}",
                                   service, text_form(*retries)));
    // The engine and Kubernetes' failureThreshold keep the count in 32 bits.
    if (*n > k_max_healthcheck_retries)
      throw ValueError(fmt::format("service {}: healthcheck.retries must be at most {}, not {}",
                                   service, k_max_healthcheck_retries, text_form(*retries)));
    check.retries_text = text_form(*retries);
    check.retries = *n;
  }
  return check;
}

}  // namespace zc
