// An in-process engine for the unit tests of the command handlers: it records
// every call's words (leading options, subcommand, arguments) and replies from
// a script, so a test asserts the exact call sequence without a process.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/loop.h"
#include "async/on_loop.h"
#include "async/primitives.h"
#include "base/errors.h"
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
  };

  explicit ScriptedEngine(bool dry_run = false) : m_dry_run(dry_run) {}

  // The reply to every call whose words begin with `prefix` (the subcommand
  // and its first arguments, e.g. {"ps", "-a"}); the first rule that matches
  // wins. Calls no rule matches succeed with no output.
  void reply(std::vector<std::string> prefix, Reply r) {
    m_rules.push_back({std::move(prefix), std::move(r)});
  }

  // Every call so far: the leading options, the subcommand when there is
  // one, then its arguments.
  const std::vector<std::vector<std::string>>& calls() const { return m_calls; }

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
    Answer a = co_await answer(leading, cmd, cmd_args);
    if (m_dry_run) co_return std::nullopt;
    co_return a.reply.status;
  }

  [[noreturn]] void exec(std::vector<std::string> leading, std::string cmd,
                         std::vector<std::string> cmd_args) override {
    record(leading, cmd, cmd_args);
    throw ExitRequest{0};
  }

  async::Task<void> verdict() override { co_return; }
  bool dry_run() const override { return m_dry_run; }
  async::Semaphore& semaphore() override { return m_semaphore; }

 private:
  struct Rule {
    std::vector<std::string> prefix;
    Reply reply;
  };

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
    const std::vector<std::string> words = record(leading, cmd, cmd_args);
    for (const Rule& rule : m_rules) {
      if (rule.prefix.size() > words.size() ||
          !std::equal(rule.prefix.begin(), rule.prefix.end(), words.begin()))
        continue;
      Reply reply = rule.reply;
      if (reply.gate) co_await reply.gate->acquire();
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
  async::Semaphore m_semaphore{8};
  std::vector<Rule> m_rules;
  std::vector<std::vector<std::string>> m_calls;
};

}  // namespace zc::testing
