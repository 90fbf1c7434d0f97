/*
 * Parses command lines into a Map record and renders usage and help text from the same argument
 * descriptions. Arguments and commands are registered first; parse then writes the defaults, scans
 * the words, applies options as it meets them and hands the collected plain words to the
 * positionals. A command name starts a child parser that reads the remaining words into the same
 * record. Bad input ends in error, which prints the usage and throws ExitRequest, so the parsing
 * code passes no error codes around; a help option leaves by the same exception with status 0.
 */
#include "args/argparse.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

#include "args/suggestion.h"
#include "base/errors.h"
#include "base/lines.h"
#include "base/output.h"
#include "base/text.h"

namespace zc {

namespace {

// Help layout: the usual 80-column terminal less a margin, and help texts
// starting at column 24 at most. Fixed rather than read from the terminal so
// that the help is the same in a pipe, a test and a console.
constexpr size_t k_width = 78;
constexpr size_t k_max_help_position = 24;

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// "{a,b}". Built by appending: GCC 12 warns of an overlapping memcpy (a false
// -Wrestrict) once a sum that starts with a short literal is inlined.
std::string braced(const std::vector<std::string>& names) {
  std::string out = "{";
  out += join(names, ",");
  out += '}';
  return out;
}

std::string quoted_choices(const std::vector<std::string>& choices) {
  std::vector<std::string> q;
  q.reserve(choices.size());
  for (const auto& c : choices) q.push_back("'" + c + "'");
  return join(q, ", ");
}

std::vector<std::string> split_blank(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    // Trailing blanks leave start at the end of the text, and this test keeps them from adding an
    // empty word.
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

std::vector<std::string> raw_lines(std::string_view text) {
  std::vector<std::string_view> lines = split_lines(text);
  return {lines.begin(), lines.end()};
}

// Word wrap at blanks only: option names such as --abort-on-container-exit
// stay whole.
std::vector<std::string> wrap(const std::vector<std::string>& words, size_t width) {
  std::vector<std::string> lines;
  std::string line;
  for (const auto& w : words) {
    // The 1 is the joining blank: at width 10, "abcd" and "efghi" just fit (4 + 1 + 5). The
    // empty-line test lets a word longer than the width stand alone instead of pushing an empty
    // line before it.
    if (!line.empty() && line.size() + 1 + w.size() > width) {
      lines.push_back(std::move(line));
      // A moved-from string has an unspecified value, so it is cleared before reuse.
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += w;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// Accepts a dash followed by digits and dots with at least one digit: "-5" and "-1.5" pass, "-."
// and "-1e5" do not. looks_like_option relies on this to let negative numbers through as values.
bool is_negative_number(const std::string& w) {
  if (w.size() < 2 || w[0] != '-') return false;
  bool digit = false;
  for (size_t i = 1; i < w.size(); ++i) {
    if (w[i] >= '0' && w[i] <= '9') {
      digit = true;
    } else if (w[i] != '.') {
      return false;
    }
  }
  return digit;
}

std::optional<int64_t> parse_int(std::string_view text) {
  text = strip(text);
  // std::from_chars does not accept a leading plus, so one is dropped here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Both tests are needed: ec catches text without digits and values beyond int64_t, while the
  // pointer catches leftovers such as the "x" in "12x".
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return v;
}

// An explicit dest wins, then the first name starting with "--", then the first name. So "-f",
// "--env-file" gives "env_file", and "-f" alone gives "f". The names must not be empty, which add
// checks beforehand.
std::string derived_dest(const Arg& a) {
  if (!a.dest.empty()) return a.dest;
  const std::string* pick = nullptr;
  for (const auto& n : a.names)
    if (n.rfind("--", 0) == 0) {
      pick = &n;
      break;
    }
  if (!pick) pick = &a.names.front();
  std::string d = pick->substr(pick->find_first_not_of('-'));
  std::replace(d.begin(), d.end(), '-', '_');
  return d;
}

}  // namespace

ArgParser::ArgParser(std::string prog, bool raw_help)
    : m_prog(std::move(prog)), m_raw_help(raw_help) {
  // Registered in the constructor, so help leads the option list and child parsers get it too.
  add({.names = {"-h", "--help"},
       .action = ArgAction::Help,
       .help = "show this help message and exit"});
}

void ArgParser::add(Arg arg) {
  if (arg.names.empty()) throw std::logic_error("an argument needs a name");
  // The dest is settled once here; parsing and help read a.dest directly and count on it being
  // filled.
  arg.dest = derived_dest(arg);
  m_args.push_back(std::move(arg));
}

void ArgParser::add_commands(std::string title, std::string dest) {
  m_has_commands = true;
  m_commands_title = std::move(title);
  m_commands_dest = std::move(dest);
}

void ArgParser::reserve(size_t args, size_t commands) {
  m_args.reserve(args);
  m_commands.reserve(commands);
}

// The setups are merely stored. run_command calls them for the chosen command, so the arguments of
// the others are not built.
void ArgParser::add_command(std::string name, std::string help, std::vector<ParserSetup> setups) {
  m_commands.push_back({std::move(name), std::move(help), std::move(setups)});
}

// ---------------------------------------------------------------- parsing

const Arg* ArgParser::exact_option(const std::string& s) const {
  // The result points into m_args, so it must not be kept across a later add.
  for (const auto& a : m_args)
    if (is_option(a) && std::find(a.names.begin(), a.names.end(), s) != a.names.end()) return &a;
  return nullptr;
}

// Decides whether a word may serve as a value. A lone "-" is a value, while "--" counts as an
// option, so it cannot become the argument of the option before it. The order matters: registered
// names are checked before the number and blank tests, so "--env=a b" remains an option if "--env"
// exists, and "-5" is an option only if registered.
bool ArgParser::looks_like_option(const std::string& word) const {
  if (word.size() < 2 || word[0] != '-') return false;
  if (word == "--") return true;
  if (exact_option(word.substr(0, word.find('=')))) return true;
  if (is_negative_number(word)) return false;
  // A word with a blank is a value ("-c 'echo hi'" style), not an option.
  if (word.find(' ') != std::string::npos) return false;
  return true;
}

const Arg* ArgParser::find_option(const std::string& word, std::string& explicit_value,
                                  bool& has_explicit) const {
  has_explicit = false;
  if (const Arg* a = exact_option(word)) return a;
  if (word.rfind("--", 0) == 0) {
    size_t eq = word.find('=');
    // Without "=", eq is npos and substr yields the whole word.
    std::string name = word.substr(0, eq);
    if (eq != std::string::npos) {
      explicit_value = word.substr(eq + 1);
      has_explicit = true;
    }
    if (const Arg* a = exact_option(name)) return a;
    // No exact name matched, so an unambiguous prefix will do: "--det" finds "--detach" if no
    // other long name starts that way. Matches are counted by name, so two long names of one
    // argument sharing the prefix are ambiguous as well.
    std::vector<std::pair<const Arg*, std::string>> matches;
    for (const auto& a : m_args) {
      if (!is_option(a)) continue;
      for (const auto& n : a.names)
        if (n.rfind("--", 0) == 0 && n.rfind(name, 0) == 0) matches.emplace_back(&a, n);
    }
    if (matches.size() > 1) {
      std::vector<std::string> names;
      for (const auto& m : matches) names.push_back(m.second);
      error(fmt::format("ambiguous option: {} could match {}", word, join(names, ", ")));
    }
    if (matches.size() == 1) return matches[0].first;
    // The value split off above is disowned, because no option was found to take it.
    has_explicit = false;
    return nullptr;
  }
  // "-fvalue" or "-f=value"
  if (const Arg* a = exact_option(word.substr(0, 2))) {
    explicit_value = word.substr(2);
    // One "=" is dropped, so "-f=x" and "-fx" both give "x", and "-f=" gives an explicit empty
    // value.
    if (!explicit_value.empty() && explicit_value[0] == '=') explicit_value.erase(0, 1);
    has_explicit = true;
    return a;
  }
  return nullptr;
}

Value ArgParser::convert(const Arg& a, const std::string& text) const {
  // Messages name an option by all its spellings, as in "-f/--file", and a positional by its
  // metavar.
  std::string name = is_option(a) ? join(a.names, "/") : metavar_of(a);
  Value v;
  if (a.type == ArgType::Int) {
    auto n = parse_int(text);
    // error does not return, so n holds a value from here on. Both ends of the range are allowed.
    if (!n) error(fmt::format("argument {}: invalid int value: '{}'", name, text));
    if (*n < a.range.min || *n > a.range.max)
      error(fmt::format("argument {}: {} is out of range: from {} to {}", name, *n, a.range.min,
                        a.range.max));
    v = *n;
  } else {
    v = text;
  }
  if (!a.choices.empty()) {
    // Choices are matched against the text form of the converted value, not the word as typed.
    std::string t = text_form(v);
    if (std::find(a.choices.begin(), a.choices.end(), t) == a.choices.end())
      error(fmt::format("argument {}: invalid choice: '{}' (choose from {})", name, text,
                        quoted_choices(a.choices)));
  }
  return v;
}

void ArgParser::store(const Arg& a, Value v, Map& record) const {
  if (a.action == ArgAction::Append) {
    Value& slot = record[a.dest];
    // parse has already stored the default here. A list default is kept and given values go after
    // it; anything else, such as null, gives way to a fresh list.
    if (!slot.is_list()) slot = List{};
    slot.as_list().push_back(std::move(v));
  } else {
    record.set(a.dest, std::move(v));
  }
}

// Handles the option at index i and returns the index of the next word to scan: i + 1 if its value
// was attached or not needed, i + 2 if the following word was taken.
size_t ArgParser::consume_option(const std::vector<std::string>& args, size_t i, Map& record,
                                 std::vector<std::string>& extras) const {
  const std::string& word = args[i];
  std::string explicit_value;
  bool has_explicit = false;
  const Arg* a = find_option(word, explicit_value, has_explicit);
  if (!a) {
    // An unknown option is set aside rather than reported at once. Just this word is skipped, so a
    // value after it is scanned as an ordinary word.
    extras.push_back(word);
    return i + 1;
  }
  bool is_short = word.rfind("--", 0) != 0;
  // Goes round again only for clusters of short flags. For "-dp80" with a flag -d and a valued -p,
  // the first pass sets -d and moves on to -p with "80" left over; the second stores "80" and
  // returns.
  for (;;) {
    std::string name = join(a->names, "/");
    if (a->action == ArgAction::Help) {
      print_out(format_help());
      // Thrown as soon as the option is met, so missing arguments further on do not prevent the
      // help.
      throw ExitRequest{0};
    }
    if (a->action == ArgAction::StoreTrue) {
      record.set(a->dest, true);
      if (!has_explicit) return i + 1;
      // "-dT": the characters attached to a short flag are further short options.
      const Arg* next = is_short && !explicit_value.empty()
                            ? exact_option(std::string("-") + explicit_value[0])
                            : nullptr;
      if (!next)
        error(fmt::format("argument {}: ignored explicit argument '{}'", name, explicit_value));
      explicit_value.erase(0, 1);
      // With nothing left over, the last option of the cluster is treated as if written alone, so
      // in "-dp 80" the -p takes its value from the next word.
      has_explicit = !explicit_value.empty();
      a = next;
      continue;
    }
    if (has_explicit) {
      store(*a, convert(*a, explicit_value), record);
      return i + 1;
    }
    if (i + 1 >= args.size() || looks_like_option(args[i + 1]))
      error(fmt::format("argument {}: expected one argument", name));
    store(*a, convert(*a, args[i + 1]), record);
    return i + 2;
  }
}

void ArgParser::assign_positionals(const std::vector<std::string>& words, Map& record,
                                   std::vector<std::string>& extras) const {
  // A remainder is left out here, since parse fills it from the tail.
  std::vector<const Arg*> pos;
  for (const auto& a : m_args)
    if (!is_option(a) && a.nargs != Nargs::Remainder) pos.push_back(&a);
  size_t w = 0;
  std::vector<std::string> missing;
  for (size_t k = 0; k < pos.size(); ++k) {
    const Arg& a = *pos[k];
    // Words the later positionals need at least, so a greedy one leaves them.
    size_t reserved = 0;
    for (size_t j = k + 1; j < pos.size(); ++j)
      if (pos[j]->nargs == Nargs::One || pos[j]->nargs == Nargs::OneOrMore) ++reserved;
    // w never exceeds words.size(), but the reserve may exceed what is left, so it is compared
    // before the unsigned subtraction. With SRC (one or more) then DEST (one) and the words a b c,
    // SRC sees 3 - 1 = 2 and takes a and b, leaving c for DEST.
    size_t avail = words.size() - w > reserved ? words.size() - w - reserved : 0;
    switch (a.nargs) {
      case Nargs::One:
        // A single positional takes a word whenever one is left, ignoring the reserve, so a
        // shortage is reported against the later ones.
        if (w < words.size()) {
          record.set(a.dest, convert(a, words[w++]));
        } else {
          missing.push_back(metavar_of(a));
        }
        break;
      case Nargs::Optional:
        if (avail > 0) record.set(a.dest, convert(a, words[w++]));
        break;
      case Nargs::ZeroOrMore:
      case Nargs::OneOrMore: {
        if (a.nargs == Nargs::OneOrMore && avail == 0) {
          missing.push_back(metavar_of(a));
          break;
        }
        List l;
        for (size_t n = 0; n < avail; ++n) l.push_back(convert(a, words[w++]));
        // An empty list is not stored, so the default written by parse stays in place.
        if (!l.empty()) record.set(a.dest, std::move(l));
        break;
      }
      case Nargs::Remainder:
        break;
    }
  }
  if (!missing.empty()) error("the following arguments are required: " + join(missing, ", "));
  // Words that no positional wanted join the unknown options, and parse reports them together.
  for (; w < words.size(); ++w) extras.push_back(words[w]);
}

void ArgParser::run_command(const std::vector<std::string>& args, size_t at, Map& record) const {
  const std::string& name = args[at];
  auto it = std::find_if(m_commands.begin(), m_commands.end(),
                         [&](const Command& c) { return c.name == name; });
  if (it == m_commands.end()) {
    std::vector<std::string> names;
    for (const auto& c : m_commands) names.push_back(c.name);
    // error throws, so the end iterator is not dereferenced below.
    error(fmt::format("argument {}: invalid choice: '{}' (choose from {})", m_commands_dest, name,
                      quoted_choices(names)),
          closest_name(name, names));
  }
  record.set(m_commands_dest, name);
  ArgParser sub(m_prog + " " + name);
  // The one-line help from the command list doubles as the description in the command's own help.
  sub.m_description = it->help;
  for (ParserSetup setup : it->setups) setup(sub);
  // The child writes into the caller's record, starting with its own defaults. A dest shared with
  // the parent therefore loses the value the parent parsed before the command name.
  sub.parse(std::vector<std::string>(args.begin() + static_cast<long>(at) + 1, args.end()), record);
}

void ArgParser::parse(const std::vector<std::string>& args, Map& record) const {
  const Arg* remainder = nullptr;
  size_t fixed_before_tail = 0;
  bool fixed_only = true;
  for (const auto& a : m_args) {
    // Help options store nothing, so they get no entry in the record.
    if (a.action == ArgAction::Help) continue;
    if (!is_option(a)) {
      if (a.nargs == Nargs::Remainder) {
        remainder = &a;
      } else if (a.nargs == Nargs::One) {
        ++fixed_before_tail;
      } else {
        fixed_only = false;
      }
    }
    Value def = a.default_value;
    // Null stands for "not given". Flags and variable-length positionals get false or an empty
    // list instead, so their readers need not handle null.
    if (def.is_null()) {
      if (a.action == ArgAction::StoreTrue) def = false;
      if (!is_option(a) && (a.nargs == Nargs::ZeroOrMore || a.nargs == Nargs::Remainder))
        def = List{};
    }
    record.set(a.dest, std::move(def));
  }
  if (m_has_commands) record.set(m_commands_dest, Value());
  // The tail (remainder or command) starts once the fixed positionals before it
  // are filled; with variable ones before it, only after "--"-free exhaustion.
  bool has_tail = (remainder || m_has_commands) && fixed_only;

  std::vector<std::string> words;
  std::vector<std::string> extras;
  // args.size() means that no tail was found.
  size_t tail_at = args.size();
  bool dashdash = false;
  for (size_t i = 0; i < args.size();) {
    const std::string& w = args[i];
    // Once the positionals before it are filled, the tail takes every word,
    // options and "--" included.
    if (has_tail && fixed_before_tail > 0 && words.size() == fixed_before_tail) {
      tail_at = i;
      break;
    }
    // The first "--" is dropped and turns the words after it into plain ones; a second "--" is
    // then an ordinary word.
    if (!dashdash && w == "--") {
      dashdash = true;
      ++i;
      continue;
    }
    if (dashdash || !looks_like_option(w)) {
      // With no fixed positionals before the tail, the first plain word starts it, and options
      // ahead of that word belong to this parser. For "-v up -d" with a command "up", -v is
      // handled here, the tail starts at index 1, and -d goes to the command.
      if (has_tail && words.size() == fixed_before_tail) {
        tail_at = i;
        break;
      }
      words.push_back(w);
      ++i;
      continue;
    }
    i = consume_option(args, i, record, extras);
  }
  // The command is parsed before this parser reports its own extras and missing options. So an
  // unknown option ahead of "up --help" does not stop the command's help from being shown.
  if (m_has_commands && tail_at < args.size()) run_command(args, tail_at, record);
  assign_positionals(words, record, extras);
  if (remainder && tail_at < args.size()) {
    List rest;
    for (size_t i = tail_at; i < args.size(); ++i) rest.push_back(args[i]);
    record.set(remainder->dest, std::move(rest));
  }
  for (const auto& a : m_args) {
    if (!is_option(a)) continue;
    // The lookup can yield null because help options have no entry.
    Value* v = record.find(std::string_view(a.dest));
    // A text default of an integer option is converted like a given value, and
    // only when the option was not given.
    if (a.type == ArgType::Int && v && v->is_str()) *v = convert(a, v->as_str());
  }
  // A required option counts as met once its dest is not null, so a default satisfies it too.
  for (const auto& a : m_args)
    if (is_option(a) && a.required && record.find(std::string_view(a.dest))->is_null())
      error("the following arguments are required: " + join(a.names, "/"));
  if (!extras.empty()) {
    std::optional<std::string> hint;
    // A spelling hint is sought for a lone unknown option. Any "=value" is cut off first, so
    // "--fiel=x" is compared as "--fiel".
    if (extras.size() == 1 && looks_like_option(extras[0])) {
      const std::string word = extras[0].substr(0, extras[0].find('='));
      std::vector<std::string> names;
      for (const auto& a : m_args)
        if (is_option(a)) names.insert(names.end(), a.names.begin(), a.names.end());
      hint = closest_name(word, names);
    }
    error("unrecognized arguments: " + join(extras, " "), hint);
  }
}

// ---------------------------------------------------------------- help

std::string ArgParser::metavar_of(const Arg& a) const {
  // An explicit metavar wins, then the choices in braces. After that a positional shows its dest
  // unchanged and an option shows it in capitals: "--env-file" gives ENV_FILE.
  if (!a.metavar.empty()) return a.metavar;
  if (!a.choices.empty()) return braced(a.choices);
  if (!is_option(a)) return a.dest;
  std::string up = a.dest;
  // The cast is needed because toupper is undefined for negative char values.
  for (auto& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return up;
}

std::string ArgParser::commands_metavar() const {
  std::vector<std::string> names;
  for (const auto& c : m_commands) names.push_back(c.name);
  return braced(names);
}

// Valued options repeat the metavar after each name, as in "-f FILE, --file FILE"; flags list just
// their names.
std::string ArgParser::invocation(const Arg& a) const {
  if (!is_option(a)) return metavar_of(a);
  if (a.action == ArgAction::StoreTrue || a.action == ArgAction::Help) return join(a.names, ", ");
  std::vector<std::string> parts;
  for (const auto& n : a.names) parts.push_back(n + " " + metavar_of(a));
  return join(parts, ", ");
}

// Builds the usage without the leading "usage: ", which format_usage adds; the prefix length is
// still counted in the widths here.
std::string ArgParser::usage_body() const {
  std::vector<std::string> opt_parts;
  std::vector<std::string> pos_parts;
  for (const auto& a : m_args) {
    if (is_option(a)) {
      std::string part = a.names[0];
      if (a.action != ArgAction::StoreTrue && a.action != ArgAction::Help)
        part.append(1, ' ').append(metavar_of(a));
      opt_parts.push_back(a.required ? part : "[" + part + "]");
      continue;
    }
    std::string m = metavar_of(a);
    switch (a.nargs) {
      case Nargs::One:
        pos_parts.push_back(m);
        break;
      case Nargs::Optional:
        pos_parts.push_back("[" + m + "]");
        break;
      case Nargs::ZeroOrMore:
        pos_parts.push_back("[" + m + " ...]");
        break;
      case Nargs::OneOrMore:
        pos_parts.push_back(m);
        // Kept as a separate part, so a line may break between the required word and its
        // repetition.
        pos_parts.push_back("[" + m + " ...]");
        break;
      case Nargs::Remainder:
        pos_parts.push_back("...");
        break;
    }
  }
  if (m_has_commands) {
    pos_parts.push_back(commands_metavar());
    pos_parts.push_back("...");
  }
  const std::string prefix = "usage: ";
  std::vector<std::string> all = opt_parts;
  all.insert(all.end(), pos_parts.begin(), pos_parts.end());
  std::string one_line = m_prog;
  if (!all.empty()) one_line.append(1, ' ').append(join(all, " "));
  if (prefix.size() + one_line.size() <= k_width) return one_line;

  // Too long for one line: options fill lines after the program name, the
  // positionals follow on lines of their own, all aligned under the first.
  auto get_lines = [](const std::vector<std::string>& parts, size_t indent, size_t first_len) {
    std::vector<std::string> lines;
    std::vector<std::string> line;
    // Each part is charged one blank plus its length, but the first on a line has no blank, so the
    // count starts one short. At indent 12, a part of 10 gives 11 + 1 + 10 = 22 columns. A
    // first_len of 0 means that the first line starts at the indent as well.
    size_t len = first_len ? first_len - 1 : indent - 1;
    for (const auto& p : parts) {
      if (len + 1 + p.size() > k_width && !line.empty()) {
        lines.push_back(join(line, " "));
        line.clear();
        len = indent - 1;
      }
      line.push_back(p);
      len += p.size() + 1;
    }
    if (!line.empty()) lines.push_back(join(line, " "));
    return lines;
  };
  std::vector<std::string> lines;
  size_t indent;
  // The limit is 78 * 3 / 4 = 58 columns, prefix included. Up to that, the parts align after the
  // program name; a longer name gets a line to itself and the parts are indented by the width of
  // "usage: ".
  if (prefix.size() + m_prog.size() <= k_width * 3 / 4) {
    indent = prefix.size() + m_prog.size() + 1;
    std::vector<std::string> head{m_prog};
    if (!opt_parts.empty()) {
      head.insert(head.end(), opt_parts.begin(), opt_parts.end());
      lines = get_lines(head, indent, prefix.size());
      auto more = get_lines(pos_parts, indent, 0);
      lines.insert(lines.end(), more.begin(), more.end());
    } else {
      head.insert(head.end(), pos_parts.begin(), pos_parts.end());
      lines = get_lines(head, indent, prefix.size());
    }
  } else {
    indent = prefix.size();
    lines = get_lines(all, indent, 0);
    // Options and positionals share a line if they all fit; otherwise they are laid out
    // separately.
    if (lines.size() > 1) {
      lines = get_lines(opt_parts, indent, 0);
      auto more = get_lines(pos_parts, indent, 0);
      lines.insert(lines.end(), more.begin(), more.end());
    }
    lines.insert(lines.begin(), m_prog);
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out.append(1, '\n').append(indent, ' ');
    out += lines[i];
  }
  return out;
}

std::string ArgParser::format_usage() const { return "usage: " + usage_body() + "\n"; }

std::string ArgParser::format_entry(const std::string& inv, const std::string& help, size_t indent,
                                    size_t help_position) const {
  // The 2 is the smallest gap before the help text. With help_position 24 and indent 2, an
  // invocation of up to 20 characters shares its line with the help, and a longer one pushes it to
  // the next. help_position must be at least indent + 2 or this unsigned subtraction wraps;
  // format_help's choice of column ensures that.
  size_t action_width = help_position - indent - 2;
  std::vector<std::string> lines =
      m_raw_help ? raw_lines(help)
                 : wrap(split_blank(help), std::max(k_width - help_position, size_t{11}));
  std::string out(indent, ' ');
  out += inv;
  // Without help text the entry ends after the invocation, as for the braced list of commands.
  if (lines.empty()) return out + "\n";
  size_t first_indent;
  if (inv.size() <= action_width) {
    out += std::string(action_width - inv.size() + 2, ' ');
    first_indent = 0;
  } else {
    out += "\n";
    first_indent = help_position;
  }
  out += std::string(first_indent, ' ') + lines[0] + "\n";
  for (size_t i = 1; i < lines.size(); ++i)
    out += std::string(help_position, ' ') + lines[i] + "\n";
  return out;
}

std::string ArgParser::format_help() const {
  // Widths include the indent: 2 for arguments, 4 for commands. If the widest entry is "-h,
  // --help", that makes 10 + 2 = 12, and the help starts at column 12 + 2 = 14.
  size_t longest = 0;
  for (const auto& a : m_args) longest = std::max(longest, invocation(a).size() + 2);
  if (m_has_commands) {
    longest = std::max(longest, commands_metavar().size() + 2);
    for (const auto& c : m_commands) longest = std::max(longest, c.name.size() + 4);
  }
  size_t help_position = std::min(longest + 2, k_max_help_position);

  std::string positionals;
  std::string options;
  for (const auto& a : m_args) {
    std::string& section = is_option(a) ? options : positionals;
    section += format_entry(invocation(a), a.help, 2, help_position);
  }
  std::string out = format_usage();
  // Paragraph by paragraph, each filled to the width.
  for (std::string_view rest = m_description; !rest.empty();) {
    // Without a blank line, end is npos and the substr below takes the whole rest. Single newlines
    // inside a paragraph count as blanks and are refilled.
    size_t end = rest.find("\n\n");
    out += "\n";
    for (const auto& line : wrap(split_blank(std::string(rest.substr(0, end))), k_width))
      out += line + "\n";
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
  }
  if (!positionals.empty()) out += "\npositional arguments:\n" + positionals;
  out += "\noptions:\n" + options;
  if (m_has_commands) {
    out += "\n" + m_commands_title + ":\n";
    out += format_entry(commands_metavar(), "", 2, help_position);
    for (const auto& c : m_commands) out += format_entry(c.name, c.help, 4, help_position);
  }
  return out;
}

// Must not return: callers go on as if the failed condition could not hold, for instance by
// dereferencing the parsed number in convert. ExitRequest carries status 2 for usage errors.
void ArgParser::error(const std::string& message, const std::optional<std::string>& hint) const {
  std::string text = format_usage() + m_prog + ": error: " + message + "\n";
  if (hint) text += "did you mean '" + *hint + "'?\n";
  print_err(text);
  throw ExitRequest{2};
}

}  // namespace zc
