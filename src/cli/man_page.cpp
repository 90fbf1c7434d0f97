/*
 * Builds the page as one string, appended to in reading order, with no state kept between calls.
 * Help texts from the command table are flattened, wrapped and only then escaped, since wrapping
 * decides which words begin a line. Markup produced here and the fixed sections are roff already
 * and are appended as they are, so passing them through the escaping step would print their
 * backslashes. Arguments and their value words travel as two lists matched by index.
 */
#include "cli/man_page.h"

#include <fmt/format.h>

#include "base/lines.h"
#include "base/version.h"
#include "cli/compose.h"
#include "model/loading.h"

namespace zc {

namespace {

// Text as roff reads it literally: a backslash is written \e, and a line that
// would start with a control character gets a zero-width guard.
std::string roff(std::string_view text) {
  std::string out;
  // The start of the text counts as the start of a line, because the caller may put it there:
  // ".env" becomes "\&.env". Where the piece lands inside a line, the guard has no width and does
  // no harm.
  bool line_start = true;
  for (char c : text) {
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else {
      out += c;
    }
    line_start = c == '\n';
  }
  return out;
}

// Text lines of at most 80 bytes, which man pages keep to; the formatter
// fills them into paragraphs anyway.
std::string wrapped(const std::string& text) {
  std::string out;
  size_t line = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    std::string_view word(text.data() + i, end - i);
    // The 1 is the joining space: after 74 bytes a word of 4 still fits (79), while one of 5 would
    // make 80 and moves down. A word longer than 79 bytes is never cut and gets a line to itself.
    // Bytes are counted before escaping, so the finished source line can be longer.
    if (line > 0 && line + 1 + word.size() > 79) {
      out += '\n';
      line = 0;
    } else if (line > 0) {
      out += ' ';
      ++line;
    }
    out += word;
    line += word.size();
    i = end + 1;
  }
  return out;
}

// An option name, its hyphens as minus signs so that it can be copied and searched.
std::string option_name(std::string_view name) {
  // The markup is added here, so the result must not go through roff() again: "--env-file" is
  // already "\fB\-\-env\-file\fR".
  std::string out = "\\fB";
  for (char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out + "\\fR";
}

std::string value_word(const std::string& metavar) { return "\\fI" + roff(metavar) + "\\fR"; }

// "-f, --file file" as the tagged paragraph's tag.
std::string option_tag(const Arg& a, const std::string& metavar) {
  std::string tag;
  for (const auto& n : a.names) {
    if (!tag.empty()) tag += ", ";
    tag += option_name(n);
  }
  // A flag that takes no value ends after its names.
  if (takes_value(a)) tag += " " + value_word(metavar);
  return tag;
}

std::string positional_usage(const Arg& a, const std::string& metavar) {
  std::string m = value_word(metavar);
  switch (a.nargs) {
    case Nargs::One:
      return m;
    case Nargs::Optional:
      return "[" + m + "]";
    case Nargs::ZeroOrMore:
      return "[" + m + " ...]";
    case Nargs::OneOrMore:
      return m + " [" + m + " ...]";
    case Nargs::Remainder:
      return "[" + m + " ...]";
  }
  // Reached only when nargs holds none of the values listed above.
  return m;
}

// A help text as roff paragraphs: blank lines part paragraphs, other breaks
// and runs of blanks are reflowed.
std::string paragraphs(const std::string& help) {
  std::string out;
  std::string para;
  auto flush = [&] {
    // A paragraph that flattens to nothing is dropped, so leading or repeated blank lines add no
    // empty ones. The .PP goes only between paragraphs, "a", blank, "b" giving "a", ".PP", "b";
    // the caller writes the one before the first.
    std::string flat = help_flat(para);
    if (!flat.empty()) out += (out.empty() ? "" : ".PP\n") + roff(wrapped(flat)) + "\n";
    para.clear();
  };
  for (std::string_view line : split_lines(help)) {
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
      flush();
    } else {
      para.append(line);
      para += '\n';
    }
  }
  // The last paragraph has no blank line after it to flush it.
  flush();
  return out;
}

// Appends one tagged paragraph per argument of the wanted sort, positionals or options, and passes
// over the other. `metavars` needs an entry for each of `args`, at the same index, and that entry
// must not be empty where the argument has choices.
void option_list(std::string& out, const std::vector<Arg>& args,
                 const std::vector<std::string>& metavars, bool positionals) {
  for (size_t i = 0; i < args.size(); ++i) {
    const Arg& a = args[i];
    if (is_option(a) == positionals) continue;
    // The tag stays unwrapped because .TP takes exactly one input line as the tag; a second would
    // become part of the body.
    out += ".TP\n" + (positionals ? value_word(metavars[i]) : option_tag(a, metavars[i])) + "\n";
    std::string help = help_flat(a.help);
    // Choices that the value word does not show already
    if (!a.choices.empty() && metavars[i].front() != '{') {
      std::string choices;
      for (const auto& c : a.choices) choices += (choices.empty() ? "" : ", ") + c;
      // Closes the help's own sentence first: "Set the mode" with choices a and b reads "Set the
      // mode. One of: a, b."
      if (!help.empty() && help.back() != '.') help += '.';
      help += (help.empty() ? "One of: " : " One of: ") + choices + ".";
    }
    // Without a help text the zero-width \& stands in as the body, so the tag is not followed
    // directly by the next macro.
    out += (help.empty() ? std::string("\\&") : roff(wrapped(help))) + "\n";
  }
}

// Written by hand, not derived from the table: a change to an exit status or to how a variable is
// read has to be repeated here. The raw string reaches the page unescaped, so hyphens to be copied
// are spelled \- in it.
constexpr const char* k_tail = R"ROFF(.SH ENVIRONMENT
.TP
.B COMPOSE_FILE
The compose files to load when no
.B \-f
is given, separated by
.BR COMPOSE_PATH_SEPARATOR ;
also read from the project's environment file.
.TP
.B COMPOSE_PATH_SEPARATOR
The separator of
.BR COMPOSE_FILE ;
a colon when unset.
.TP
.B COMPOSE_PROJECT_DIR
The directory to work in before the compose files are looked for.
.TP
.B COMPOSE_PROJECT_NAME
The project name when neither
.B \-p
nor the compose file gives one; also read from the project's environment file.
.TP
.B COMPOSE_PROFILES
The profiles to enable, separated by commas, when no
.B \-\-profile
is given; also read from the project's environment file.
.TP
.B COMPOSE_PARALLEL_LIMIT
The number of engine processes that may run at once, when
.B \-\-parallel
is not given.
.TP
.B NO_COLOR
When set and not empty, the output of attached
.B up
has no colours, as with
.BR \-\-no\-ansi .
.TP
.B PATH
Where the engine
.B zorvan
is found unless
.B \-\-zorvan\-path
names it.
.PP
Entries of the project's environment file whose names start with
.B ZORVAN_
are exported to every engine process.
.SH EXIT STATUS
.TP
.B 0
Success.
.TP
.B 1
A failure: no usable engine, missing files or services, an invalid compose
file, a failed engine call that the command does not take.
.TP
.B 2
A usage error on the command line.
.TP
.B 255
No command was given, the command was
.BR help ,
or no compose file was found.
.PP
.BR run ,
.B exec
and
.B wait
end with the status of the engine process they run; attached
.B up
with
.B \-\-exit\-code\-from
ends with the status of that service's container.
)ROFF";

// Between .nf and .fi lines are not filled, which keeps each command on its own line.
constexpr const char* k_examples = R"ROFF(.SH EXAMPLES
Bring a stack up in the background, follow one service's log, take the stack
down with its volumes:
.PP
.RS
.nf
zorvan\-compose up \-d
zorvan\-compose logs \-f web
zorvan\-compose down \-v
.fi
.RE
.PP
Check the merged configuration of two files:
.PP
.RS
.nf
zorvan\-compose \-f compose.yaml \-f compose.prod.yaml config
.fi
.RE
.PP
Enable completion for the current bash session:
.PP
.RS
.nf
source <(zorvan\-compose completion bash)
.fi
.RE
.SH SEE ALSO
.BR zorvan (1)
)ROFF";

}  // namespace

// `date` is neither quoted nor escaped, so a space in it would split it into two arguments of .TH.
std::string man_page(const CommandTable& table, const std::string& date) {
  std::string out = fmt::format(
      ".TH ZORVAN\\-COMPOSE 1 {} \"zorvan\\-compose {}\" \"User Commands\"\n", date, k_version);
  // No hyphenation: option names and values such as create-unit stay whole.
  out += ".nh\n";
  // Macros count only at the start of a line, so the text before each one must end in \n. The list
  // of commands that do not load the project is fixed text and has to agree with what their rows'
  // project_use yields.
  out +=
      ".SH NAME\n"
      "zorvan\\-compose \\- run multi\\-container applications on the zorvan\ncontainer engine\n"
      ".SH SYNOPSIS\n"
      ".B zorvan\\-compose\n"
      "[\\fIglobal options\\fR]\n"
      "\\fIcommand\\fR\n"
      "[\\fIoptions\\fR]\n"
      "[\\fIarguments\\fR]\n"
      ".SH DESCRIPTION\n"
      ".B zorvan\\-compose\n"
      "runs applications of several containers described in Compose files on the\n"
      "container engine\n"
      ".BR zorvan ,\n"
      "which it drives only through the engine's own command line.\n"
      "Every command except\n"
      ".BR version ,\n"
      ".B completion\n"
      "and\n"
      ".B systemd \\-a create\\-unit\n"
      "first loads the project: the compose files, the project's environment file and\n"
      "the profiles given.\n"
      "Global options come before the command; a long option may be abbreviated to\n"
      "any prefix that names one option only.\n"
      ".SH GLOBAL OPTIONS\n";
  // Only options are listed here; a positional among the globals would be passed over.
  option_list(out, table.globals, table.global_metavars, false);

  out += ".SH COMMANDS\n";
  for (const auto& cmd : table.commands) {
    out += ".SS " + roff(cmd.name) + "\n";
    std::string usage = ".B zorvan\\-compose " + roff(cmd.name) + "\n";
    for (size_t i = 0; i < cmd.args.size(); ++i) {
      const Arg& a = cmd.args[i];
      // Help is left out of the usage and, below, of the options, so it is not repeated under
      // every command.
      if (a.action == ArgAction::Help) continue;
      if (is_option(a)) {
        // The usage shows just the first name, the option list all of them. An optional "-f,
        // --file" with the value word "file" appears as "[-f file]", a required one without the
        // brackets.
        std::string part = option_name(a.names[0]);
        if (takes_value(a)) part += " " + value_word(cmd.metavars[i]);
        usage += (a.required ? part : "[" + part + "]") + "\n";
      } else {
        usage += positional_usage(a, cmd.metavars[i]) + "\n";
      }
    }
    out += usage + ".PP\n" + paragraphs(cmd.help);
    option_list(out, cmd.args, cmd.metavars, true);
    // Both lists are filtered together, since dropping help from the arguments alone would shift
    // every later value word to the wrong option.
    std::vector<Arg> options;
    std::vector<std::string> metavars;
    for (size_t i = 0; i < cmd.args.size(); ++i) {
      if (cmd.args[i].action == ArgAction::Help) continue;
      options.push_back(cmd.args[i]);
      metavars.push_back(cmd.metavars[i]);
    }
    option_list(out, options, metavars, false);
  }

  out += k_tail;
  out +=
      ".SH FILES\n.TP\n.B compose.yaml\nThe compose files looked for in the current directory when "
      "no\n"
      ".B \\-f\nis given; every one that exists is loaded, in this order:\n";
  // Taken from the list of default names, so the page follows a change to it. Each name begins a
  // source line, which is why it is escaped: two names give "a,", then "b.".
  std::string names;
  for (std::string_view name : k_compose_default_ls)
    names += (names.empty() ? "" : ",\n") + roff(name);
  out += names + ".\n";
  out +=
      ".TP\n.B .env\n"
      "The project's environment file in the project directory (see\n.BR \\-\\-env\\-file ).\n"
      ".TP\n.I ~/.config/containers/compose/projects/<project>.env\n"
      "A project registered with\n.BR \"systemd \\-a register\" .\n"
      ".TP\n.I /etc/systemd/user/zorvan\\-compose@.service\n"
      "The unit template written by\n.BR \"systemd \\-a create\\-unit\" .\n";
  out += k_examples;
  return out;
}

}  // namespace zc
