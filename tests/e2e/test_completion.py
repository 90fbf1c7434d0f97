"""Shell completion: each generated script sourced in the real shell (bash,
zsh, fish) and asked to complete partial command lines, service names read
from the project that the typed global options choose."""
import os
import re
import subprocess
import unittest

from harness import EngineTestCase, TOOL

# bash: COMP_WORDS and COMP_CWORD as bash's readline hands them over, then the
# completion function; one match per line.
BASH_DRIVER = r'''
source "$1"; shift
COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 ))
_zorvan_compose
printf '%s\n' "${COMPREPLY[@]}"
'''

# zsh: outside a completion widget compadd and _files do not exist; these
# stand-ins print what would be offered, filtered by the prefix as zsh does.
ZSH_DRIVER = r'''
compadd() {
  while (( $# )); do
    case $1 in
      -[dPSJXxVoa]) shift 2 ;;
      --) shift; break ;;
      -*) shift ;;
      *) break ;;
    esac
  done
  local w
  for w in "$@"; do [[ $w == ${(b)PREFIX}* ]] && print -r -- "$IPREFIX$w"; done
}
_files() { print -r -- '<files>'; }
compdef() { : }
source "$1"; shift
words=("$@"); CURRENT=$#; PREFIX=${words[CURRENT]}; IPREFIX=
_zorvan-compose
exit 0
'''

# zsh's own completion system in an interactive zsh on a pseudo-terminal:
# the line and a tab are typed; compadd still adds the matches and also writes
# them, between markers, to the terminal.
ZSH_PTY_DRIVER = r'''
zmodload zsh/zpty
zpty z 'zsh -f -i'
zpty -w z 'autoload -U compinit; compinit -u -D'
zpty -w z "source ${(q)1}"
zpty -w z 'compadd() { local -a hits; builtin compadd -O hits "$@"; print -rl -- "@@B""EGIN@@" "${hits[@]/#/$IPREFIX}" "@@E""ND@@" >/dev/tty; builtin compadd "$@"; }'
zpty -n -w z "$2"$'\t'
local out line
for i in {1..600}; do
  if zpty -r -t z line 2>/dev/null; then
    out+=$line
    [[ $out == *@@END@@* ]] && break
  else
    sleep 0.05
  fi
done
zpty -d z
print -r -- "${${out##*@@BEGIN@@}%%@@END@@*}" | tr -d '\r'
'''

PROG = "zorvan-compose"


class CompletionTest(EngineTestCase):
    def setUp(self):
        super().setUp()
        self.write_compose(
            "services:\n"
            "  web:\n    image: nginx\n"
            "  db:\n    image: postgres\n"
            "  debugger:\n    image: busybox\n    profiles: [debug]\n")
        self.write_file("other.yml", "services:\n  cache:\n    image: redis\n")
        # The scripts run the tool by the name typed, found on PATH.
        self.env["PATH"] = os.path.dirname(os.path.abspath(TOOL)) + os.pathsep + self.env["PATH"]
        self.scripts = {}
        for shell in ("bash", "zsh", "fish"):
            r = self.run_tool("completion", shell)
            self.assertEqual(0, r.status, r.stderr)
            path = os.path.join(self.tmp, "completion." + shell)
            with open(path, "w") as f:
                f.write(r.stdout)
            self.scripts[shell] = path

    def complete(self, shell, words):
        """What `shell` offers for the last of `words` (the one under the
        cursor), as a sorted list; stderr of the shell must stay empty."""
        script = self.scripts[shell]
        if shell == "bash":
            # bash's readline makes "=" a word of its own.
            bash_words = []
            for w in words:
                if re.match(r"^--[a-z-]+=", w):
                    name, value = w.split("=", 1)
                    bash_words += [name, "=", value] if value else [name, "="]
                else:
                    bash_words.append(w)
            argv = ["bash", "--norc", "-c", BASH_DRIVER, "bash", script, PROG, *bash_words]
        elif shell == "zsh":
            argv = ["zsh", "-f", "-c", ZSH_DRIVER, "zsh", script, PROG, *words]
        else:
            line = " ".join([PROG, *words]).replace("'", "\\'")
            argv = ["fish", "--no-config", "-c", "source %s; complete -C '%s'" % (script, line)]
        p = subprocess.run(argv, cwd=self.project_dir, env=self.env, capture_output=True,
                           text=True, timeout=60)
        self.assertEqual("", p.stderr, (shell, words))
        self.assertEqual(0, p.returncode, (shell, words))
        # fish appends a tab and the description
        return sorted({line.split("\t")[0] for line in p.stdout.splitlines() if line})

    def registered_commands(self):
        r = self.run_tool("--help", env={"PATH": "/usr/bin:/bin"})
        return sorted(re.search(r"\n  \{([a-z,-]+)\}", r.stdout).group(1).split(","))

    def test_partial_command_lines_complete_in_each_shell(self):
        files = ["compose.yaml"]  # what "co" completes to as a path
        cases = [
            # words after the program, the last one under the cursor; expected matches
            (["up", "--no-"], ["--no-attach", "--no-build", "--no-cache", "--no-color",
                               "--no-deps", "--no-recreate", "--no-start"]),
            (["s"], ["scale", "start", "stats", "stop", "systemd"]),
            (["ls", "--format", ""], ["json", "table"]),
            (["rm", "-"], ["--force", "--help", "--stop", "--volumes", "-f", "-h", "-s", "-v"]),
            (["--fi"], ["--file"]),
            (["--dry"], ["--dry-run"]),
            (["version", "--format", ""], ["json", "pretty"]),
            (["version", "--format=p"], ["--format=pretty"]),
            (["systemd", "-a", "l"], ["list", "ls"]),
            (["completion", ""], ["bash", "fish", "zsh"]),
            (["up", ""], ["db", "web"]),
            (["logs", "-f", "w"], ["web"]),
            (["up", "--exit-code-from", "d"], ["db"]),
            (["up", "--exit-code-from=w"], ["--exit-code-from=web"]),
            # an option value, also abbreviated or attached, is no service
            (["up", "-t", "5", "w"], ["web"]),
            (["up", "--tim", "5", "w"], ["web"]),
            (["exec", ""], ["db", "web"]),
            # after the service the container's command takes every word
            (["exec", "web", ""], []),
            (["run", "web", "--"], []),
            (["port", "web", ""], []),
            (["version", ""], []),
            # the project the global options choose
            (["-f", "other.yml", "stop", ""], ["cache"]),
            (["--file=other.yml", "stop", ""], ["cache"]),
            (["-fother.yml", "stop", ""], ["cache"]),
            (["--profile", "debug", "stop", "d"], ["db", "debugger"]),
            (["-p", "x", "--profile=debug", "stop", "deb"], ["debugger"]),
            # a project that does not load offers nothing, quietly
            (["-f", "missing.yml", "stop", ""], []),
            (["-f", "-", "stop", ""], []),
            (["--env-file", "co"], files),
            (["-f", "co"], files),
        ]
        for shell in ("bash", "zsh", "fish"):
            for words, expected in cases:
                with self.subTest(shell=shell, words=words):
                    if shell == "zsh" and expected is files:
                        expected = ["<files>"]
                    if shell == "bash" and re.match(r"^--[a-z-]+=", words[-1]):
                        # the word after bash's "=" is the one replaced
                        expected = [e.split("=", 1)[1] for e in expected]
                    self.assertEqual(expected, self.complete(shell, words))

    def test_zsh_completion_system_offers_the_matches(self):
        cases = [
            ("up --exit-code-from=d", ["--exit-code-from=db"]),
            ("up --no-c", ["--no-cache", "--no-color"]),
            ("-f other.yml stop ", ["cache"]),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                p = subprocess.run(["zsh", "-f", "-c", ZSH_PTY_DRIVER, "zsh", self.scripts["zsh"],
                                    "%s %s" % (PROG, line)],
                                   cwd=self.project_dir, env=self.env, capture_output=True,
                                   text=True, timeout=60)
                self.assertEqual(expected, sorted(l for l in p.stdout.splitlines() if l), p.stdout)

    def test_commands_and_options_are_those_of_the_parser(self):
        commands = self.registered_commands()
        self.assertIn("completion", commands)
        for shell in ("bash", "zsh", "fish"):
            with self.subTest(shell=shell):
                self.assertEqual(commands, self.complete(shell, [""]))
        # every option of every command, as its help lists it
        for command in commands:
            r = self.run_tool(command, "--help", env={"PATH": "/usr/bin:/bin"})
            options = sorted(set(re.findall(r"(?m)^  (?:.*?, )?(--?[A-Za-z][\w-]*)", r.stdout)) |
                             set(re.findall(r"(?m)^  (-[A-Za-z]), ", r.stdout)))
            for shell in ("bash", "zsh", "fish"):
                with self.subTest(shell=shell, command=command):
                    offered = self.complete(shell, [command, "-"])
                    self.assertTrue(set(options) <= set(offered), (options, offered))

    def test_completion_needs_no_engine_and_no_project(self):
        os.remove(os.path.join(self.project_dir, "compose.yaml"))
        for shell in ("bash", "zsh", "fish"):
            with self.subTest(shell=shell):
                r = self.run_tool("completion", shell, env={"PATH": "/usr/bin:/bin"})
                self.assertEqual(0, r.status, r.stderr)
                self.assertEqual("", r.stderr)
                self.assertIn("zorvan-compose completion %s" % shell, r.stdout)
                self.assertEqual([], r.calls)
        r = self.run_tool("completion", "tcsh")
        self.assertEqual(2, r.status)
        self.assertIn("argument shell: invalid choice: 'tcsh' (choose from 'bash', 'zsh', 'fish')",
                      r.stderr)

    def test_hostile_service_names_are_offered_never_run(self):
        # A stand-in that answers the service query with hostile names: the
        # script must be safe whatever the program prints.
        pwned = os.path.join(self.tmp, "pwned")
        names = ["$(touch %s)" % pwned, "`touch %s`" % pwned, "a;b", "$HOME", "x y", "*"]
        fake = os.path.join(self.tmp, "fake")
        os.makedirs(fake)
        with open(os.path.join(fake, PROG), "w") as f:
            f.write("#!/bin/sh\nprintf '%s\\n' " + " ".join(
                "'%s'" % n for n in names) + "\n")
        os.chmod(os.path.join(fake, PROG), 0o755)
        path = self.env["PATH"]
        self.env["PATH"] = fake + os.pathsep + path
        quoted = subprocess.run(["bash", "-c", "printf '%q\\n' \"$@\"", "bash", *names],
                                capture_output=True, text=True).stdout.splitlines()
        for shell in ("bash", "zsh", "fish"):
            with self.subTest(shell=shell):
                # bash inserts its candidates as they are, so they come quoted.
                expected = sorted(quoted if shell == "bash" else names)
                self.assertEqual(expected, self.complete(shell, ["up", ""]))
                self.assertEqual([quoted[2] if shell == "bash" else "a;b"],
                                 self.complete(shell, ["up", "a"]))
        self.assertFalse(os.path.exists(pwned))
        p = subprocess.run(["zsh", "-f", "-c", ZSH_PTY_DRIVER, "zsh", self.scripts["zsh"],
                            "%s up " % PROG], cwd=self.project_dir, env=self.env,
                           capture_output=True, text=True, timeout=60)
        self.assertFalse(os.path.exists(pwned), p.stdout)

        # The tool itself refuses such a project, and a project that does not
        # load offers nothing.
        self.env["PATH"] = path
        self.write_compose("services:\n  '$(touch %s)': {image: x}\n  web: {image: x}\n" % pwned)
        for shell in ("bash", "zsh", "fish"):
            with self.subTest(shell=shell, tool="real"):
                self.assertEqual([], self.complete(shell, ["up", ""]))
        self.assertFalse(os.path.exists(pwned))


if __name__ == "__main__":
    unittest.main()
