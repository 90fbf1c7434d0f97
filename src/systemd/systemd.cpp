/*
 * Implements the systemd command: it registers the current project, lists the registered ones, or
 * installs the unit template that runs them. The action option decides twice, first whether a
 * project has to be loaded at all and then which branch the handler takes. Registering and
 * installing honour a dry run by naming the file they would write, while listing only reads. The
 * unit template and the registry files meet through the project name, which is the instance name
 * after "@".
 */
#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/errors.h"
#include "base/folder.h"
#include "base/log.h"
#include "base/output.h"
#include "commands/commands.h"
#include "systemd/stack_registry.h"
#include "systemd/unit_file.h"

namespace zc {

const char* const k_systemd_help =
    "\n"
    "    create systemd unit file and register its compose stacks\n"
    "\n"
    "    When first installed type `sudo zorvan-compose systemd -a create-unit`\n"
    "    later you can add a compose stack by running `zorvan-compose systemd -a register`\n"
    "    then you can start/stop your stack with `systemctl --user start zorvan-compose@<PROJ>`\n"
    "    ";

// ---------------------------------------------------------------- options

void compose_systemd_parse(ArgParser& p) {
  // "ls" is a second spelling of "list"; the handler treats both alike.
  p.add({.names = {"-a", "--action"},
         .default_value = "register",
         .choices = {"register", "create-unit", "list", "ls"},
         .help = "create systemd unit file or register compose stack to it"});
}

namespace {

struct SystemdRequest {
  std::string action;  // register, create-unit, list or ls

  static SystemdRequest from_options(const Options& args) {
    // The fallback repeats the parser's default, so options that carry no action still mean
    // "register".
    return {opt_str(args, "action").value_or("register")};
  }
};

}  // namespace

// Installing the template concerns no single project, so it works outside a project directory. The
// other actions, listing included, load the project.
ProjectUse systemd_project_use(const Options& args) {
  return SystemdRequest::from_options(args).action == "create-unit" ? ProjectUse::none
                                                                    : ProjectUse::loads;
}

// ---------------------------------------------------------------- handler

namespace {

// The first of the usual login-name variables that is set, else the user
// database's name for the current user.
std::string login_name() {
  // A variable that is set but empty is passed over like an unset one.
  for (const char* var : {"LOGNAME", "USER", "LNAME", "USERNAME"})
    if (const char* v = std::getenv(var); v && *v) return v;
  // getpwuid returns null when the user has no entry, as can happen in a container with an
  // arbitrary user id; the name is then empty.
  if (const passwd* pw = ::getpwuid(::getuid())) return pw->pw_name;
  return "";
}

// In the text {0} is the project and {1} the login name, which only the linger command needs.
std::string registration_guidance(const std::string& project, const std::string& user) {
  return fmt::format(
      "\n"
      "you can use systemd commands like enable, start, stop, status, cat\n"
      "all without `sudo` like this:\n"
      "\n"
      "\t\tsystemctl --user enable --now 'zorvan-compose@{0}'\n"
      "\t\tsystemctl --user status 'zorvan-compose@{0}'\n"
      "\t\tjournalctl --user -xeu 'zorvan-compose@{0}'\n"
      "\n"
      "and for that to work outside a session\n"
      "you might need to run the following command *once*\n"
      "\n"
      "\t\tsudo loginctl enable-linger '{1}'\n"
      "\n"
      "you can use zorvan commands like:\n"
      "\n"
      "\t\tzorvan pod ps\n"
      "\t\tzorvan pod stats 'pod_{0}'\n"
      "\t\tzorvan pod logs --tail=10 -f 'pod_{0}'\n"
      "\n",
      project, user);
}

// A dry run changes nothing on the host: it names the file it would write,
// and not its content, whose values may be secrets.
void register_stack(const CommandContext& compose, bool dry_run) {
  const std::string dir = stacks_directory();
  // Both checks come before anything is created, so a refused project leaves
  // no trace.
  const std::string path = stack_env_path(dir, compose.project.project_name);
  // Built in a dry run as well, so that a value with a line break is refused there just as in a
  // real run.
  const std::string text = stack_env_text(compose.project.environ);
  if (dry_run) {
    log_info("would write [{}]", path);
  } else {
    log_debug("writing [{}]: ...", path);
    write_stack_env_file(dir, path, text);
    log_debug("writing [{}]: done.", path);
  }
  log_info("\n\ncreating the pod without starting it: ...\n\n");
  // Printed after a dry run too.
  print_out(registration_guidance(compose.project.project_name, login_name()));
}

void list_stacks() {
  std::string text;
  // One name per line in directory order, unsorted; with no registered project the text is empty.
  for (const auto& name : registered_projects(stacks_directory())) text += name + "\n";
  print_out(text);
}

// Expects the unit directory to exist, which create_unit has checked. The mode lets every user
// read the file, since each user's own service manager loads the template from there.
void write_unit_file(const std::string& text) {
  Folder folder = Folder::named(k_unit_dir);
  write_file(folder, k_unit_name, text, 0644);
}

void create_unit(const std::string& program_path, bool dry_run) {
  const std::string text = unit_text(program_path);
  struct stat st;
  // stat must succeed before `st` is read, so the order of the tests matters. The directory is
  // never created here: a missing or unwritable one leads to the printed text below.
  if (::stat(k_unit_dir, &st) == 0 && S_ISDIR(st.st_mode) && ::access(k_unit_dir, W_OK) == 0) {
    if (dry_run) {
      log_info("would write [{}]", k_unit_path);
    } else {
      log_debug("writing [{}]: ...", k_unit_path);
      write_unit_file(text);
      log_debug("writing [{}]: done.", k_unit_path);
    }
    print_out("\nwhile in your project type `zorvan-compose systemd -a register`\n\n");
    return;
  }
  // Without write access the unit text is still handed to the user, followed by a warning; the
  // command does not fail, and a dry run ends here in the same way.
  print_out(text + "\n");
  log_warning("Could not write to [{}], use 'sudo'", k_unit_path);
}

}  // namespace

HandlerResult compose_systemd(const CommandContext& compose, const Options& args) {
  const std::string action = SystemdRequest::from_options(args).action;
  const bool dry_run = compose.global.dry_run;
  if (action == "create-unit")
    create_unit(std::string(compose.program_path), dry_run);
  else if (action == "list" || action == "ls")
    list_stacks();
  else
    register_stack(compose, dry_run);
  // Each action that returns ends here with no value; errors thrown by register_stack, such as a
  // refused project name, leave through the coroutine instead.
  co_return std::nullopt;
}

}  // namespace zc
