// An in-process engine for the unit tests of the command handlers: it records
// every call's words (leading options, subcommand, arguments) and replies from
// a script, so a test asserts the exact call sequence without a process.
#pragma once

#include <signal.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/loop.h"
#include "async/on_loop.h"
#include "async/primitives.h"
#include "base/errors.h"
#include "engine/call_kind.h"
#include "engine/engine.h"

namespace zc::testing {

class ScriptedEngine : public Engine {
 public:
  struct Reply {
    int status = 0;
    std::string out;
    std::string err;
    // When set, the call waits until the test releases a slot of it: a
    // readiness point that stands for an engine call still at work.
    std::shared_ptr<async::Semaphore> gate;
    // The user presses Ctrl-C (SIGINT to this process) as the call starts;
    // the call then stays at work until it is cancelled.
    bool interrupt = false;
    // Released as the call ends: lets a gated call go on after this one, so
    // a test chooses the order in which calls end.
    std::shared_ptr<async::Semaphore> opens;
  };

  // Replies by what they set; the rest keeps its default.
  static Reply printing(std::string out) {
    Reply r;
    r.out = std::move(out);
    return r;
  }
  static Reply exiting(int status, std::string err = "") {
    Reply r;
    r.status = status;
    r.err = std::move(err);
    return r;
  }
  static Reply interrupted() {
    Reply r;
    r.interrupt = true;
    return r;
  }
  static Reply gated(std::shared_ptr<async::Semaphore> gate, Reply r) {
    r.gate = std::move(gate);
    return r;
  }
  static Reply gated(std::shared_ptr<async::Semaphore> gate) {
    return gated(std::move(gate), Reply());
  }
  static Reply opening(std::shared_ptr<async::Semaphore> gate, Reply r) {
    r.opens = std::move(gate);
    return r;
  }

  explicit ScriptedEngine(bool dry_run = false) : m_dry_run(dry_run) {}

  // At most `slots` calls at work at once, as the real runner's --parallel
  // allows; a call waits for a slot before it is recorded.
  void limit(int64_t slots) { m_slots = std::make_unique<async::Semaphore>(slots); }

  // The reply to calls whose words begin with `prefix` (the subcommand and
  // its first arguments, e.g. {"ps", "-a"}); the first rule that matches and
  // is not used up wins. `times` > 0 uses the rule up after that many calls,
  // for answers that change (a probe that fails until the creation).
  // Calls no rule matches succeed with no output.
  void reply(std::vector<std::string> prefix, Reply r, int times = 0) {
    m_rules.push_back({std::move(prefix), std::move(r), times});
  }

  // Every call so far: the leading options, the subcommand when there is
  // one, then its arguments. A dry run records what it pretends too.
  const std::vector<std::vector<std::string>>& calls() const { return m_calls; }
  // The calls a dry run pretended instead of running, as the runner decides.
  const std::vector<std::vector<std::string>>& pretended() const { return m_pretended_calls; }

  async::Task<std::string> output(std::vector<std::string> leading, std::string cmd,
                                  std::vector<std::string> cmd_args) override {
    Answer a = co_await answer(leading, cmd, cmd_args);
    if (a.reply.status != 0) throw EngineProcessError(a.reply.status, a.cmdline, a.reply.err);
    co_return a.reply.out;
  }

  async::Task<Captured> capture(std::vector<std::string> leading, std::string cmd,
                                std::vector<std::string> cmd_args) override {
    Answer a = co_await answer(leading, cmd, cmd_args);
    co_return Captured{a.reply.status, a.reply.out, a.reply.err, a.cmdline};
  }

  async::Task<std::optional<int>> run(std::vector<std::string> leading, std::string cmd,
                                      std::vector<std::string> cmd_args,
                                      std::optional<std::string>) override {
    // A dry run streams nothing, queries included.
    if (m_dry_run) {
      record(leading, cmd, cmd_args);
      m_ledger.pretends(cmd, cmd_args);
      m_pretended_calls.push_back(m_calls.back());
      co_return std::nullopt;
    }
    Answer a = co_await answer(leading, cmd, cmd_args);
    co_return a.reply.status;
  }

  [[noreturn]] void exec(std::vector<std::string> leading, std::string cmd,
                         std::vector<std::string> cmd_args) override {
    record(leading, cmd, cmd_args);
    throw ExitRequest{0};
  }

  async::Task<void> verdict() override { co_return; }
  bool dry_run() const override { return m_dry_run; }

 private:
  struct Rule {
    std::vector<std::string> prefix;
    Reply reply;
    int times;  // 0: every time
    int used = 0;
  };

  // A call at work ends when the test releases it or the handler cancels
  // it. The time limit turns a handler that does neither into a failure
  // instead of a hang; meanwhile its timer keeps the loop alive, as a real
  // call's process does.
  static async::Task<void> at_work(async::Task<void> wait) {
    try {
      co_await async::with_timeout(std::move(wait), 30);
    } catch (const async::TimeoutError&) {
      throw std::logic_error("an engine call was never released nor cancelled");
    }
  }

  const std::vector<std::string>& record(const std::vector<std::string>& leading,
                                         const std::string& cmd,
                                         const std::vector<std::string>& cmd_args) {
    std::vector<std::string> words = leading;
    if (!cmd.empty()) words.push_back(cmd);
    words.insert(words.end(), cmd_args.begin(), cmd_args.end());
    m_calls.push_back(std::move(words));
    return m_calls.back();
  }

  struct Answer {
    Reply reply;
    std::string cmdline;
  };

  async::Task<Answer> answer(const std::vector<std::string>& leading, const std::string& cmd,
                             const std::vector<std::string>& cmd_args) {
    std::optional<async::SemaphoreSlot> slot;
    if (m_slots) {
      co_await m_slots->acquire();
      slot.emplace(*m_slots);
    }
    const std::vector<std::string> words = record(leading, cmd, cmd_args);
    if (m_dry_run && m_ledger.pretends(cmd, cmd_args)) {
      m_pretended_calls.push_back(words);
      co_return Answer{Reply{}, joined(words)};
    }
    for (Rule& rule : m_rules) {
      if (rule.prefix.size() > words.size() ||
          !std::equal(rule.prefix.begin(), rule.prefix.end(), words.begin()) ||
          (rule.times > 0 && rule.used == rule.times))
        continue;
      ++rule.used;
      Reply reply = rule.reply;
      if (reply.interrupt) {
        ::raise(SIGINT);
        async::Semaphore never(0);
        co_await at_work(never.acquire());
      }
      if (reply.gate) co_await at_work(reply.gate->acquire());
      if (reply.opens) reply.opens->release();
      co_return Answer{std::move(reply), joined(words)};
    }
    co_return Answer{Reply{}, joined(words)};
  }

  static std::string joined(const std::vector<std::string>& words) {
    std::string text = "zorvan";
    for (const auto& w : words) text += " " + w;
    return text;
  }

  bool m_dry_run;
  std::unique_ptr<async::Semaphore> m_slots;
  DryRunLedger m_ledger;
  std::vector<Rule> m_rules;
  std::vector<std::vector<std::string>> m_calls;
  std::vector<std::vector<std::string>> m_pretended_calls;
};

}  // namespace zc::testing
