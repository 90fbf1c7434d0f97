// rm: removes the project's stopped containers, asking first unless forced.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "async/primitives.h"
#include "base/errors.h"
#include "base/output.h"
#include "base/text.h"
#include "commands/commands.h"
#include "commands/down.h"
#include "commands/project_containers.h"
#include "engine/engine.h"

namespace zc {

namespace {

// What `rm` is asked to do.
struct RmRequest {
  std::vector<std::string> services;  // none: every service
  bool force = false;                 // no question asked
  bool stop = false;                  // running containers are stopped first
  bool volumes = false;               // their anonymous volumes go too
  StopRequest stop_request;

  static RmRequest from_options(const Options& args);
};

RmRequest RmRequest::from_options(const Options& args) {
  RmRequest request;
  request.services = opt_list(args, "services");
  request.force = opt_bool(args, "force");
  request.stop = opt_bool(args, "stop");
  request.volumes = opt_bool(args, "volumes");
  request.stop_request = StopRequest::from_options(args);
  return request;
}

std::string joined_names(const std::vector<std::string>& names) {
  std::string out;
  // The separator goes before every name but the first: "a" and "b" give "a, b".
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// One line from standard input, read without blocking the loop's signals: a
// blocking read would be restarted after Ctrl-C and never see it, while
// poll returns on the signal, and the loop then cancels this task.
async::Task<std::string> read_answer() {
  std::string answer;
  for (;;) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (::poll(&in, 1, -1) < 0) {
      if (errno != EINTR) co_return answer;
      // The zero sleep hands control back to the loop, which can then deliver the cancellation;
      // going straight back into poll would leave it no chance to.
      co_await async::sleep(0);
      continue;
    }
    char c = 0;
    // One byte at a time, so that nothing after the newline is taken from standard input.
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // End of input and a read error finish the answer just as a newline does, with what was read
    // so far. Input closed at once gives an empty answer, which counts as a no.
    if (n <= 0 || c == '\n') co_return answer;
    answer += c;
  }
}

async::Task<bool> confirmed(const std::vector<std::string>& names) {
  print_out("Going to remove " + joined_names(names) + "\nAre you sure? [yN] ");
  const std::string answer = lower(strip(co_await read_answer()));
  co_return answer == "y" || answer == "yes";
}

}  // namespace

void compose_rm_parse(ArgParser& p) {
  p.add({.names = {"-f", "--force"},
         .action = ArgAction::StoreTrue,
         .help = "Don't ask to confirm removal"});
  p.add({.names = {"-s", "--stop"},
         .action = ArgAction::StoreTrue,
         .help = "Stop the containers, if required, before removing"});
  p.add({.names = {"-v", "--volumes"},
         .action = ArgAction::StoreTrue,
         .help = "Remove any anonymous volumes attached to containers"});
  add_service_names(p);
}

HandlerResult compose_rm(const CommandContext& compose, const Options& args) {
  RmRequest request = RmRequest::from_options(args);
  // No names means every service, filled in here because the listing below works from this list.
  if (request.services.empty()) request.services = compose.project.service_names();
  compose.project.assert_services(request.services);
  const std::vector<Replica> replicas =
      co_await list_replicas(compose.zorvan, compose.project, request.services);

  std::vector<std::string> removable;
  // Points into replicas, which therefore has to stay unchanged until the stops are spawned.
  std::vector<const Replica*> live;
  for (const auto& r : replicas) {
    // A replica without a state is neither asked about nor named to the engine.
    if (!r.state) continue;
    // Paused counts as running. With web running and db exited, plain rm takes db alone; with
    // --stop both are removable and web is also put in live.
    const bool running = *r.state == RunState::Running || *r.state == RunState::Paused;
    if (running && !request.stop) continue;
    if (running) live.push_back(&r);
    removable.push_back(r.name);
  }
  if (removable.empty()) {
    print_err("No stopped containers\n");
    co_return std::nullopt;
  }
  if (!request.force) {
    // Checked before any container is touched: with no terminal there is nobody to answer, so only
    // --force can go on.
    if (!::isatty(STDIN_FILENO))
      throw RuntimeError("rm asks before it removes " + joined_names(removable) +
                         ", and standard input is not a terminal: pass -f to remove them");
    // A refusal leaves before the first stop, so running containers keep running.
    if (!co_await confirmed(removable)) co_return std::nullopt;
  }

  std::vector<async::TaskHandle<std::optional<int>>> stops;
  // Each container gets its own stop call, as the timeout arguments can depend on its record; a
  // replica without one is given an empty map.
  for (const Replica* r : live) {
    std::vector<std::string> stop_args =
        stop_timeout_args(request.stop_request, r->record ? *r->record : Map());
    stop_args.push_back(r->name);
    stops.push_back(async::spawn(compose.zorvan.run({}, "stop", std::move(stop_args)), r->name));
  }
  // The removal below carries no force option, so every stop has to be over before it begins.
  co_await async::gather(std::move(stops));

  std::vector<std::string> rm_args;
  if (request.volumes) rm_args.push_back("-v");
  // One call removes them all, options ahead of names. The names are moved out, so removable must
  // not be read after this loop.
  for (auto& name : removable) rm_args.push_back(std::move(name));
  co_await compose.zorvan.run({}, "rm", std::move(rm_args));
  co_return std::nullopt;
}

}  // namespace zc
