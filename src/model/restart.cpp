/*
 * Reads a restart policy by comparing its text form with the accepted words and throws on anything
 * else, so a returned policy has a mode that matches its text.
 */
#include "model/restart.h"

#include <fmt/format.h>

#include <string_view>

#include "base/errors.h"
#include "model/shapes.h"

namespace zc {

std::optional<RestartPolicy> read_restart(const std::string& service, const Map& svc) {
  const Value* v = svc.find("restart");
  if (!v || v->is_null()) return std::nullopt;
  RestartPolicy policy;
  policy.text = v->is_bool() && !v->as_bool() ? "no" : text_form(*v);
  const std::string& r = policy.text;
  auto refuse = [&](std::string_view rule) {
    throw ValueError(fmt::format("service \"{}\": restart \"{}\" is not {}", service, r, rule));
  };
  constexpr std::string_view k_on_failure = "on-failure";
  if (r == "no") {
    policy.mode = RestartPolicy::Mode::no;
  } else if (r == "always") {
    policy.mode = RestartPolicy::Mode::always;
  } else if (r == "unless-stopped") {
    policy.mode = RestartPolicy::Mode::unless_stopped;
  } else if (r.starts_with(k_on_failure)) {
    policy.mode = RestartPolicy::Mode::on_failure;
    // The bare word leaves max_retries unset, which keeps it distinct from an explicit count of 0.
    if (r.size() > k_on_failure.size()) {
      // In "on-failure:3" the character at index 10 is the colon and "3" is parsed; "on-failure3"
      // and "on-failure:" both give no number and are refused.
      std::optional<int64_t> n = r[k_on_failure.size()] == ':'
                                     ? try_int(Value(r.substr(k_on_failure.size() + 1)))
                                     : std::nullopt;
      if (!n || *n < 0) refuse("on-failure[:N]");
      policy.max_retries = *n;
    }
  } else {
    refuse("no, always, on-failure or unless-stopped");
  }
  return policy;
}

}  // namespace zc
