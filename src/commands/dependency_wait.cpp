/*
 * Turns a service's health check into timing numbers and waits for one container to become healthy
 * or to exit with status 0. Both waits ask the engine through captured calls and return normally
 * once the condition holds; otherwise they throw ConditionNotMet with the first line of the
 * engine's error text or with the count or status seen. The timing from health_timing is what
 * wait_healthy paces its polling by, while wait_completed makes a single blocking call.
 */
#include "commands/dependency_wait.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>

#include "async/primitives.h"
#include "base/errors.h"
#include "base/lines.h"
#include "commands/engine_args.h"
#include "commands/project_containers.h"
#include "engine/engine.h"

namespace zc {

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string first_line(const std::string& text) {
  auto lines = non_empty_lines(text);
  return lines.empty() ? std::string() : lines.front();
}

}  // namespace

// Settings the check leaves out keep the HealthTiming defaults, so a check with only an interval
// of 10 still gets 3 retries and no start period.
std::optional<HealthTiming> health_timing(const HealthCheck& check) {
  if (!check.can_report()) return std::nullopt;
  HealthTiming timing;
  if (check.interval) timing.interval = check.interval->seconds;
  if (check.start_period) timing.start_period = check.start_period->seconds;
  if (check.start_interval) timing.start_interval = check.start_interval->seconds;
  // 0 asks for the default, as the engine reads it.
  if (check.retries > 0) timing.retries = check.retries;
  return timing;
}

// With an interval of 30, 3 retries and no start period, checks that keep failing run at about 0,
// 30 and 60 seconds, and the third one throws.
async::Task<void> wait_healthy(Engine& zorvan, const std::string& name,
                               const HealthTiming& timing) {
  const auto started = std::chrono::steady_clock::now();
  int64_t failures = 0;
  for (;;) {
    Engine::Captured check = co_await zorvan.capture({}, "healthcheck", engine_args("run", name));
    // Judged after the check returns, so a slow check that outlasts the start period counts as a
    // failure.
    const bool in_start_period = seconds_since(started) < timing.start_period;
    if (check.status == 0) co_return;
    if (check.status != 1) {
      // An attached container may not have started yet when a check runs:
      // that counts as a failed check. Any other refusal is final.
      Engine::Captured state = co_await zorvan.capture(
          {}, "inspect", engine_args("--format", "{{.State.Status}}", name));
      if (state.status != 0 || run_state_of(first_line(state.out)) != RunState::Created)
        throw ConditionNotMet(fmt::format("health check failed: {}", first_line(check.err)));
    }
    // The short circuit keeps failures within the start period out of the count.
    if (!in_start_period && ++failures >= timing.retries)
      throw ConditionNotMet(fmt::format("unhealthy after {} failed health checks", failures));
    co_await async::sleep(in_start_period ? timing.start_interval : timing.interval);
  }
}

async::Task<void> wait_completed(Engine& zorvan, const std::string& name) {
  Engine::Captured waited = co_await zorvan.capture({}, "wait", engine_args(name));
  std::string text = first_line(waited.out);
  int64_t status = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), status);
  // The whole line must be a number: empty output or trailing text means the wait itself failed,
  // not that the container exited with 0.
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size())
    throw ConditionNotMet(fmt::format("wait failed: {}", first_line(waited.err)));
  if (status != 0) throw ConditionNotMet(fmt::format("exited with status {}", status));
}

}  // namespace zc
