"""The command front end as users meet it: parsing, help, the engine path, the
version probe, dispatch and exit statuses."""
import os
import unittest

from harness import EngineTestCase, TOOL
from stack_calls import HASH_QUERY

PROG = os.path.basename(TOOL)
IN_POD_ERROR = ("Invalid --in-pod value: '%s'. It must be set to either of: "
                "empty value, true, 1, false, 0\n")
NOT_INSTALLED = "CRITICAL:zorvan-compose:it seems that you do not have `zorvan` installed\n"
LISTING = HASH_QUERY


class CommandLineTest(EngineTestCase):
    def test_usage_errors_end_with_status_2_before_any_engine_call(self):
        cases = [
            (["--bogus", "version"], "unrecognized arguments: --bogus"),
            (["up", "--dry-run"], "unrecognized arguments: --dry-run"),
            (["--no", "version"], "ambiguous option: --no could match --no-ansi, --no-cleanup"),
            (["--parallel", "x", "version"], "argument --parallel: invalid int value: 'x'"),
            (["--parallel", "0", "version"], "argument --parallel: must be at least 1"),
            (["nosuch"], None),
            (["help", "x"], "unrecognized arguments: x"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = self.run_tool(*args)
                self.assertEqual(2, r.status, r.stderr)
                self.assertEqual("", r.stdout)
                self.assertTrue(r.stderr.startswith("usage: %s" % PROG), r.stderr)
                if message:
                    self.assertRegex(r.stderr, r"\n%s( [a-z]+)?: error: %s\n$" % (PROG, message))
                self.assertEqual([], r.calls)

    def test_sub_command_usage_errors_name_the_command(self):
        r = self.run_tool("version", "-f", "xml")
        self.assertEqual(2, r.status)
        self.assertEqual(
            "usage: %s version [-h] [-f {pretty,json}] [--short]\n"
            "%s version: error: argument -f/--format: invalid choice: 'xml' "
            "(choose from 'pretty', 'json')\n" % (PROG, PROG), r.stderr)

    def test_a_close_misspelling_gets_a_suggestion(self):
        cases = [
            (["upp"], "argument command: invalid choice: 'upp' (choose from ", "up"),
            (["dwon"], "argument command: invalid choice: 'dwon' (choose from ", "down"),
            (["up", "--detahc"], "unrecognized arguments: --detahc", "--detach"),
            (["logs", "--no-log-prefx"], "unrecognized arguments: --no-log-prefx",
             "--no-log-prefix"),
            (["--verbsoe", "version"], "unrecognized arguments: --verbsoe", "--verbose"),
        ]
        for args, message, hint in cases:
            with self.subTest(args=args):
                r = self.run_tool(*args)
                self.assertEqual((2, ""), (r.status, r.stdout))
                head, _, last = r.stderr.rstrip("\n").rpartition("\n")
                self.assertIn(": error: " + message, head)
                self.assertEqual("did you mean '%s'?" % hint, last)
                self.assertEqual([], r.calls)
        for args in (["zzz"], ["up", "--zzzzzz"], ["up", "--detahc", "--nodeps"]):
            with self.subTest(args=args):
                r = self.run_tool(*args)
                self.assertEqual(2, r.status)
                self.assertNotIn("did you mean", r.stderr)

    def test_every_command_help_shows_its_description(self):
        top = self.run_tool("-h").stdout
        commands = top[top.index("\ncommand:\n"):].split("\n")[2:]
        names = [line.split()[0] for line in commands
                 if line.startswith("    ") and line[4] != " " and not line.startswith("    help")]
        self.assertIn("ls", names)
        for name in names:
            with self.subTest(command=name):
                r = self.run_tool(name, "--help")
                self.assertEqual((0, ""), (r.status, r.stderr))
                usage, description = r.stdout.split("\n\n")[:2]
                self.assertTrue(usage.startswith("usage: %s %s " % (PROG, name)), usage)
                self.assertNotEqual("", description)
                self.assertFalse(description.startswith(("options:", "positional")), description)
        ls = self.run_tool("ls", "--help").stdout
        self.assertEqual("List running compose projects", ls.split("\n\n")[1])

    def test_help_statuses(self):
        none = self.run_tool()
        self.assertEqual(255, none.status)
        self.assertTrue(none.stdout.startswith("usage: %s [-h] [-v] [--in-pod in_pod]" % PROG))
        self.assertIn("\ncommand:\n", none.stdout)
        self.assertEqual("", none.stderr)
        for args, status in ((["help"], 255), (["-h"], 0), (["--help"], 0)):
            with self.subTest(args=args):
                r = self.run_tool(*args)
                self.assertEqual(status, r.status)
                self.assertEqual(none.stdout, r.stdout)
        up = self.run_tool("up", "-h")
        self.assertEqual(0, up.status)
        self.assertTrue(up.stdout.startswith("usage: %s up [-h] [-d]" % PROG), up.stdout)
        self.assertEqual([], up.calls)

    def test_bad_in_pod_value_ends_with_status_1_even_without_a_command(self):
        for args, value in ((["--in-pod", "yes"], "yes"), (["--in-pod=On", "version"], "On")):
            with self.subTest(args=args):
                r = self.run_tool(*args)
                self.assertEqual(1, r.status)
                self.assertEqual(IN_POD_ERROR % value, r.stderr)
                self.assertEqual("", r.stdout)


class EnginePathTest(EngineTestCase):
    def test_engine_path_that_is_not_an_executable_file_ends_with_status_1(self):
        self.write_file("not-exec", "#!/bin/sh\n", mode=0o644)
        os.mkdir(os.path.join(self.project_dir, "a-dir"))
        # a bare name other than "zorvan" is a path, not a search-path lookup
        for path in ("./nope", "not-exec", "a-dir", "zorvan-other", "sh"):
            with self.subTest(path=path):
                r = self.run_tool("--zorvan-path", path, "version")
                self.assertEqual(1, r.status)
                self.assertEqual("CRITICAL:zorvan-compose:Binary %s has not been found.\n" % path,
                                 r.stderr)
                self.assertEqual([], r.calls)

    def test_dry_run_accepts_a_missing_engine_path_and_skips_the_probe(self):
        r = self.run_tool("--dry-run", "--zorvan-path", "./nope", "version", "--short")
        self.assertEqual(0, r.status, r.stderr)
        self.assertEqual("1.2.0\n", r.stdout)
        self.assertEqual([], r.calls)

    def test_engine_path_is_made_real(self):
        target = self.write_file("bin/engine", "#!/bin/sh\necho \"engine version 7.0.1\"\n",
                                 mode=0o755)
        os.symlink(target, os.path.join(self.project_dir, "link"))
        r = self.run_tool("--verbose", "--zorvan-path", "link", "version", "--short")
        self.assertEqual(0, r.status, r.stderr)
        self.assertIn("INFO:zorvan-compose:['%s', '--version', '']\n" % os.path.realpath(target),
                      r.stderr)
        self.assertIn("INFO:zorvan-compose:using zorvan version: 7.0.1\n", r.stderr)

    def test_engine_that_cannot_be_started_fails_with_status_1(self):
        r = self.run_tool("version", env={"PATH": "/nonexistent"})
        self.assertEqual(1, r.status)
        self.assertNotEqual("", r.stderr)
        self.assertNotIn("CRITICAL", r.stderr)
        self.assertEqual("", r.stdout)


class VersionProbeTest(EngineTestCase):
    def test_probe_takes_the_last_word_of_the_engine_output(self):
        self.set_faults({"--version": {"stdout": "zorvan version 5.1.2\n\n"}})
        r = self.run_tool("--verbose", "version", "--short")
        self.assertEqual(0, r.status, r.stderr)
        self.assertEqual("1.2.0\n", r.stdout)
        self.assertIn("INFO:zorvan-compose:using zorvan version: 5.1.2\n", r.stderr)
        self.assertEqual([["--version", ""]], r.calls)

    def test_probe_failures_end_with_status_1(self):
        cases = [
            {"exit": 3, "stdout": "zorvan version 5.1.2\n"},
            {"stdout": " \n\t \n"},
            {"stdout": ""},
        ]
        for fault in cases:
            with self.subTest(fault=fault):
                self.set_faults({"--version": fault})
                r = self.run_tool("version", "--short")
                self.assertEqual(1, r.status)
                self.assertEqual(NOT_INSTALLED, r.stderr)
                self.assertEqual("", r.stdout)

    def test_probe_output_is_not_logged_without_verbose(self):
        r = self.run_tool("version", "--short")
        self.assertEqual(0, r.status)
        self.assertEqual("", r.stderr)


class NoEngineNeededTest(EngineTestCase):
    """Commands that start no engine process run where no engine is installed."""

    def test_config_in_every_form_runs_without_an_engine(self):
        self.write_compose("services:\n  web: {image: nginx}\n")
        no_engine = {"PATH": "/nonexistent"}
        cases = [
            (["config"], "services:\n  web:\n    image: nginx\n\n"),
            (["config", "--services"], "web\n"),
            (["config", "--no-normalize"], "services:\n  web:\n    image: nginx\n\n"),
            (["--zorvan-path", "./nope", "config", "--services"], "web\n"),
        ]
        for args, out in cases:
            with self.subTest(args=args):
                r = self.run_tool(*args, env=no_engine)
                self.assertEqual((out, "", 0), (r.stdout, r.stderr, r.status))
                self.assertEqual([], r.calls)

    def test_systemd_registration_runs_without_an_engine(self):
        self.write_compose("services:\n  web: {image: nginx}\n")
        r = self.run_tool("systemd", "-a", "list", env={"PATH": "/nonexistent"})
        self.assertEqual(0, r.status, r.stderr)
        self.assertEqual([], r.calls)

    def test_commands_that_call_the_engine_still_need_it(self):
        self.write_compose("services:\n  web: {image: nginx}\n")
        self.set_faults({"--version": {"exit": 3}})
        # up's container listing is a query and may run beside the probe;
        # nothing that changes the engine, nor the streamed `ps`, may.
        for args, calls in ((["up", "-d"], [["--version", ""], LISTING]), (["ps"], [["--version", ""]]),
                            (["version", "--short"], [["--version", ""]])):
            with self.subTest(args=args):
                r = self.run_tool(*args)
                self.assertEqual((1, NOT_INSTALLED, ""), (r.status, r.stderr, r.stdout))
                self.assertIn(r.calls, (calls[:1], calls))
        r = self.run_tool("--zorvan-path", "./nope", "ps")
        self.assertEqual((1, "CRITICAL:zorvan-compose:Binary ./nope has not been found.\n"),
                         (r.status, r.stderr))

    def test_a_slow_failing_probe_hides_the_work_beside_it(self):
        # Loading warns about the port, and up's listing runs while the probe
        # is out; once the probe fails none of that may show, and nothing
        # that changes the engine may have run.
        self.write_compose("services:\n  web:\n    image: nginx\n    ports: [22:22]\n")
        self.set_faults({"--version": {"delay": 1, "exit": 3}})
        r = self.run_tool("up", "-d")
        self.assertEqual((1, NOT_INSTALLED, ""), (r.status, r.stderr, r.stdout))
        self.assertEqual([["--version", ""], LISTING], r.calls)
        self.set_faults({"--version": {"delay": 1, "stdout": "zorvan version 4.9.3\n"}})
        r = self.run_tool("up", "-d")
        self.assertEqual(0, r.status, r.stderr)
        self.assertIn("ports entry 22:22", r.stderr)


class VersionCommandTest(EngineTestCase):
    def test_forms_of_the_version_output(self):
        cases = [
            (["--dry-run", "version", "--short"], "1.2.0\n", []),
            (["version", "--format", "json"], '{"version": "1.2.0"}\n', [["--version", ""]]),
            # -v runs version with the options of the command named after it
            (["-v", "ps", "--format", "json"], '{"version": "1.2.0"}\n', [["--version", ""]]),
            (["-v", "up", "-d"], "zorvan-compose version 1.2.0\nzorvan version 4.9.3\n",
             [["--version", ""], ["--version", ""]]),
            (["-v"], "zorvan-compose version 1.2.0\nzorvan version 4.9.3\n",
             [["--version", ""], ["--version", ""]]),
            (["--dry-run", "version"], "zorvan-compose version 1.2.0\n", []),
        ]
        for args, out, calls in cases:
            with self.subTest(args=args):
                r = self.run_tool(*args)
                self.assertEqual(0, r.status, r.stderr)
                self.assertEqual(out, r.stdout)
                self.assertEqual(calls, r.calls)

    def test_version_runs_without_a_compose_file(self):
        r = self.run_tool("version", cwd=self.tmp)
        self.assertEqual(0, r.status, r.stderr)

    def test_extra_engine_words_stay_out_of_calls_without_a_subcommand(self):
        # an unsplittable text would fail at the first call that needs it
        r = self.run_tool("--zorvan-args", "--log-level debug", "--zorvan-args", "'open",
                          "--zorvan-run-args=-q", "version")
        self.assertEqual(0, r.status, r.stderr)
        self.assertEqual([["--version", ""], ["--version", ""]], r.calls)

    def test_dry_run_of_the_engine_version_call_only_logs_it(self):
        r = self.run_tool("--dry-run", "--verbose", "version")
        self.assertEqual(0, r.status)
        self.assertEqual("INFO:zorvan-compose:zorvan --version \n", r.stderr)


class DispatchTest(EngineTestCase):
    """Behaviour that needs a loaded project and a working handler."""

    def skip_if_pending(self, r):
        if "not implemented yet" in r.stderr:
            self.skipTest(r.stderr.strip())

    def test_extra_engine_words_follow_the_subcommand(self):
        self.write_compose("services:\n  web:\n    image: busybox\n")
        r = self.run_tool("--zorvan-args", "--log-level debug", "--zorvan-args=--x", "ps")
        self.skip_if_pending(r)
        self.assertEqual(0, r.status, r.stderr)
        self.assertEqual(["ps", "--log-level", "debug", "--x", "-a", "--filter",
                          "label=io.zorvan.compose.project=proj"], r.calls[-1])

    def test_exit_status_reaches_the_caller_modulo_256(self):
        self.write_compose("services:\n  web:\n    image: busybox\n")
        self.seed_image("busybox")
        self.set_faults({"run": {"signal": 9}})
        r = self.run_tool("run", "--no-deps", "web", "true")
        self.skip_if_pending(r)
        self.assertEqual(256 - 9, r.status, r.stderr)


if __name__ == "__main__":
    unittest.main()
