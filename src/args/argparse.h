// The command-line parser: options and positionals, sub-commands, help and
// usage errors, with the conventions users know from common sub-command
// parsers.
//
// - A long option may be abbreviated to any prefix that names one option only;
//   its value follows as the next word or after "=". A short option takes its
//   value attached ("-fvalue", "-f=value") or as the next word; short flags
//   may be bundled ("-dT").
// - A word that starts with "-" is never taken as a value (negative numbers
//   excepted); write "--opt=-x" for such a value. After "--" every word is a
//   positional.
// - A trailing Remainder positional, and the sub-command position, take every
//   word from the first one that reaches them, options included.
// - "-h"/"--help" writes the parser's help to stdout and throws ExitRequest{0};
//   a usage error writes the usage and "<prog>: error: <message>" to stderr and
//   throws ExitRequest{2}. Nothing here calls exit().
// - Sub-parsers are built only when their command is chosen, by applying the
//   command's registrars, so start-up does not pay for 22 of them.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "model/value.h"

namespace zc {

enum class ArgAction { Store, StoreTrue, Append, Help };
enum class ArgType { Str, Int };
enum class Nargs { One, Optional, ZeroOrMore, OneOrMore, Remainder };

// The values an integer option accepts, both ends included.
struct IntRange {
  int64_t min = std::numeric_limits<int64_t>::min();
  int64_t max = std::numeric_limits<int64_t>::max();
};

// One option or positional. Fields are in designated-initializer order:
//   p.add({.names = {"-d", "--detach"}, .action = ArgAction::StoreTrue, .help = "..."});
//   p.add({.names = {"services"}, .nargs = Nargs::ZeroOrMore, .metavar = "services", .help =
//   "..."});
struct Arg {
  std::vector<std::string> names{};  // option strings, or the one positional name
  std::string dest{};                // empty: from the first long name ("--no-build" -> "no_build")
  ArgAction action = ArgAction::Store;
  ArgType type = ArgType::Str;
  Nargs nargs = Nargs::One;  // positionals only
  Value default_value{};     // null = absent; StoreTrue defaults to false
  std::vector<std::string> choices{};
  std::string metavar{};  // empty: DEST for options, dest for positionals
  std::string help{};
  bool required = false;  // options only
  IntRange range{};       // of an ArgType::Int value; outside it is a usage error
};

// An option, as opposed to a positional.
inline bool is_option(const Arg& a) { return !a.names.empty() && a.names[0][0] == '-'; }
// An option that is followed by a value.
inline bool takes_value(const Arg& a) {
  return is_option(a) && a.action != ArgAction::StoreTrue && a.action != ArgAction::Help;
}

class ArgParser;
using ParserSetup = void (*)(ArgParser&);

class ArgParser {
 public:
  struct Command {
    std::string name;
    std::string help{};
    std::vector<ParserSetup> setups;
  };

  // `raw_help`: help texts keep their own line breaks and indentation; otherwise
  // runs of white space are reflowed into single blanks and lines are wrapped.
  explicit ArgParser(std::string prog, bool raw_help = false);

  void add(Arg arg);
  // Room for that many options and positionals, and sub-commands: the main
  // parser is built at every start, and growing it by doubling leaves a trail
  // of freed blocks, each a fresh page of memory to fault in.
  void reserve(size_t args, size_t commands);

  // The sub-command position: after the options, with its section title and
  // the record entry that receives the command name (null when none is given).
  void add_commands(std::string title, std::string dest);
  // A sub-command; its sub-parser is built from `setups`, in order, on demand.
  void add_command(std::string name, std::string help, std::vector<ParserSetup> setups);

  // Parses `args` (without the program name) into `record`: one entry per
  // destination of this parser and, for a chosen command, of its sub-parser.
  void parse(const std::vector<std::string>& args, Map& record) const;

  std::string format_usage() const;
  std::string format_help() const;
  // The usage error; `hint`, the name the user probably meant, follows as
  // "did you mean '<hint>'?".
  [[noreturn]] void error(const std::string& message,
                          const std::optional<std::string>& hint = std::nullopt) const;

  const std::string& prog() const { return m_prog; }
  // The options and positionals in definition order, "-h/--help" first: what
  // completion scripts and the manual page are generated from.
  const std::vector<Arg>& args() const { return m_args; }
  // The sub-commands in the order they were added.
  const std::vector<Command>& commands() const { return m_commands; }
  // The word that stands for an argument's value in usage and help.
  std::string metavar_of(const Arg& a) const;

 private:
  const Arg* find_option(const std::string& word, std::string& explicit_value,
                         bool& has_explicit) const;
  const Arg* exact_option(const std::string& s) const;
  bool looks_like_option(const std::string& word) const;
  Value convert(const Arg& a, const std::string& text) const;
  void store(const Arg& a, Value v, Map& record) const;
  size_t consume_option(const std::vector<std::string>& args, size_t i, Map& record,
                        std::vector<std::string>& extras) const;
  void assign_positionals(const std::vector<std::string>& words, Map& record,
                          std::vector<std::string>& extras) const;
  void run_command(const std::vector<std::string>& args, size_t at, Map& record) const;
  std::string usage_body() const;
  std::string format_entry(const std::string& invocation, const std::string& help, size_t indent,
                           size_t help_position) const;
  std::string invocation(const Arg& a) const;
  std::string commands_metavar() const;

  std::string m_prog;
  std::string m_description;  // a sub-command's help text, shown under its usage
  bool m_raw_help;
  std::vector<Arg> m_args;  // definition order
  bool m_has_commands = false;
  std::string m_commands_title;
  std::string m_commands_dest;
  std::vector<Command> m_commands;
};

}  // namespace zc
