"""Bounded input: files that are not regular files or are too large, counts
that multiply engine arguments, and argument lists beyond the system's limit
all end in a clear error, never in a hang or a spawn failure."""
import os
import unittest

from harness import EngineTestCase
from stack_calls import PROBE

LIMIT = 64 << 20


class InputFileBoundsTest(EngineTestCase):
    def test_only_bounded_regular_files_are_read(self):
        os.mkfifo(os.path.join(self.project_dir, "fifo.yml"))
        os.makedirs(os.path.join(self.project_dir, "dir.yml"))
        with open(os.path.join(self.project_dir, "big.yml"), "w") as f:
            f.truncate(LIMIT + 1)
        with open(os.path.join(self.project_dir, "big.env"), "w") as f:
            f.truncate(LIMIT + 1)
        base = "services:\n  web:\n    image: x\n"
        cases = [
            ("include", base + "include: [/dev/zero]\n", "/dev/zero: not a regular file"),
            ("include a FIFO", base + "include: [fifo.yml]\n",
             "fifo.yml: not a regular file"),
            ("include a directory", base + "include: [dir.yml]\n",
             "dir.yml: not a regular file"),
            ("include a large file", base + "include: [big.yml]\n",
             "big.yml: larger than 64 MiB"),
            ("extends", "services:\n  web:\n    extends: {file: /dev/zero, service: x}\n",
             "/dev/zero: not a regular file"),
            ("env_file", base + "    env_file: [big.env]\n", "big.env: larger than 64 MiB"),
        ]
        for name, text, reason in cases:
            with self.subTest(name):
                self.write_compose(text)
                command = ["--dry-run", "up", "-d"] if name == "env_file" else ["config"]
                r = self.run_tool(*command)
                self.assertEqual(1, r.status, r.stderr)
                # A dry run first shows the pod it would make.
                self.assertRegex(r.stderr, r"^(DRY-RUN: zorvan pod create .*\n)?cannot read (.*/)?%s\n$"
                                 % reason.replace(".", r"\."))

    def test_compose_file_arguments_and_standard_input(self):
        cases = [
            (["-f", "/dev/zero", "config"], None, "cannot read /dev/zero: not a regular file\n"),
            (["-f", "big.yml", "config"], None, "/big.yml: larger than 64 MiB\n"),
            (["-f", "-", "config"], "#" * (LIMIT + 1), "/-: larger than 64 MiB\n"),
        ]
        with open(os.path.join(self.project_dir, "big.yml"), "w") as f:
            f.truncate(LIMIT + 1)
        for args, stdin, message in cases:
            with self.subTest(args=args):
                r = self.run_tool(*args, stdin=stdin)
                self.assertEqual((1, ""), (r.status, r.stdout), r.stderr)
                self.assertTrue(r.stderr.endswith(message), r.stderr)

    def test_project_env_file_that_is_a_directory(self):
        os.makedirs(os.path.join(self.project_dir, ".env"))
        self.write_compose("services:\n  web:\n    image: x\n")
        r = self.run_tool("config")
        self.assertEqual((1, "cannot read .env: not a regular file\n"),
                         (r.status, r.stderr))


class ArgumentBoundsTest(EngineTestCase):
    def test_a_huge_gpu_count_is_a_value_error(self):
        self.write_compose(
            "services:\n  web:\n    image: x\n    deploy:\n      resources:\n"
            "        reservations:\n          devices:\n"
            "          - {driver: nvidia, capabilities: [gpu], count: 1000000000}\n")
        r = self.run_tool("--dry-run", "up", "-d")
        self.assertEqual((1, "DRY-RUN: zorvan pod create --name=pod_proj --infra=false --share=\n"
                             'service "web": deploy.resources.reservations.devices count must be '
                             'from 0 to 1024 or "all", not 1000000000\n'), (r.status, r.stderr))

    def test_an_argument_list_beyond_the_system_limit_names_the_container(self):
        arg_max = os.sysconf("SC_ARG_MAX")
        entries = "".join("      V%d: %s\n" % (i, "x" * 100) for i in range(arg_max // 100 + 1))
        self.write_compose("services:\n  web:\n    image: x\n    environment:\n" + entries)
        for args in (["up", "-d"], ["--dry-run", "up", "-d"]):
            with self.subTest(args=args):
                r = self.run_tool(*args)
                self.assertEqual(1, r.status, r.stderr)
                self.assertRegex(r.stderr, "^engine call for container proj_web_1 is too long: "
                                           "its arguments take [0-9]+ bytes, the system allows "
                                           "[0-9]+ beside the environment\n$")
                self.assertFalse([c for c in r.calls if c[0] == "run"])


class AmplificationTest(EngineTestCase):
    """Texts of a few kilobytes that ask for exponential or quadratic work."""

    def test_a_file_included_twice_at_one_level_names_both_places(self):
        levels = 18
        for k in range(levels):
            self.write_file("d%d.yaml" % k, "include: [d%d.yaml, ./d%d.yaml]\n" % (k + 1, k + 1))
        self.write_file("d%d.yaml" % levels, "services:\n  web: {image: x}\n")
        r = self.run_tool("-f", "d0.yaml", "config")
        self.assertEqual((1, "", "%s: include names the same file twice: d1.yaml and "
                                 "./d1.yaml\n" % os.path.join(self.project_dir, "d0.yaml")),
                         (r.status, r.stdout, r.stderr))

    def test_a_file_included_from_many_places_is_merged_once(self):
        levels = 18
        for k in range(levels):
            self.write_file("d%d.yaml" % k, "include: [l%d.yaml, r%d.yaml]\n" % (k, k))
            for side in "lr":
                self.write_file("%s%d.yaml" % (side, k),
                                "include: [d%d.yaml]\nx-%s%d: 1\n" % (k + 1, side, k))
        self.write_file("d%d.yaml" % levels, "services:\n  web: {image: x}\n")
        r = self.run_tool("-f", "d0.yaml", "config")
        self.assertEqual(0, r.status, r.stderr)
        self.assertEqual(2 * levels, r.stdout.count("x-"))

    def test_a_long_extends_chain_is_refused_past_the_bound(self):
        links = 8000
        text = ["services:\n  s0:\n    image: x\n    environment: {E0: v}\n"]
        for i in range(1, links):
            text.append("  s%d:\n    extends: s%d\n    environment: {E%d: v}\n" % (i, i - 1, i))
        self.write_compose("".join(text))
        r = self.run_tool("config")
        self.assertEqual((1, "", "the project expands to more than 3000000 values\n"),
                         (r.status, r.stdout, r.stderr))
        # An honest chain is left alone.
        self.write_compose("".join(text[:50]))
        r = self.run_tool("config", "--services")
        self.assertEqual((0, 50), (r.status, len(r.stdout.split())), r.stderr)

    def test_a_long_dependency_chain_is_refused_past_the_bound(self):
        # Each service's set holds every service after it: 8,000 would hold
        # 32 million names, gigabytes, from a file of 400 KB.
        def chain(n):
            return "services:\n" + "".join(
                "  s%d:\n    image: x\n%s" % (i, "    depends_on: [s%d]\n" % (i + 1)
                                             if i + 1 < n else "") for i in range(n))
        self.write_compose(chain(8000))
        r = self.run_tool("up", "-d")
        self.assertEqual((1, "", "the project expands to more than 3000000 values\n"),
                         (r.status, r.stdout, r.stderr))
        self.assertEqual([PROBE], r.calls)
        # A chain of a thousand is still a project.
        self.write_compose(chain(1000))
        r = self.run_tool("config", "--services")
        self.assertEqual((0, 1000), (r.status, len(r.stdout.split())), r.stderr)


class NumberBoundsTest(EngineTestCase):
    MAX_SECONDS = 315360000

    def test_durations_on_the_command_line_are_usage_errors_past_their_range(self):
        self.write_compose("services:\n  web: {image: x}\n")
        huge = "9223372036854775807"
        cases = [
            (["up", "-d", "--wait", "--wait-timeout", huge], "--wait-timeout", huge),
            (["up", "-d", "--wait-timeout", str(self.MAX_SECONDS + 1)], "--wait-timeout",
             str(self.MAX_SECONDS + 1)),
            (["up", "--timeout=-1"], "-t/--timeout", "-1"),
            (["down", "-t", huge], "-t/--timeout", huge),
            (["stop", "--timeout=-5"], "-t/--timeout", "-5"),
            (["stats", "-i", huge], "-i/--interval", huge),
        ]
        for args, option, value in cases:
            with self.subTest(args=args):
                r = self.run_tool(*args)
                self.assertEqual((2, ""), (r.status, r.stdout), r.stderr)
                self.assertTrue(r.stderr.endswith(
                    "error: argument %s: %s is out of range: from 0 to %d\n"
                    % (option, value, self.MAX_SECONDS)), r.stderr)
                self.assertEqual([], r.calls)

    def test_counts_on_the_command_line_are_usage_errors_past_their_range(self):
        self.write_compose("services:\n  web: {image: x}\n")
        cases = [
            (["exec", "--index", "0", "web", "true"], "0"),
            (["exec", "--index=-1", "web", "true"], "-1"),
            (["port", "--index", "10001", "web", "80"], "10001"),
        ]
        for args, value in cases:
            with self.subTest(args=args):
                r = self.run_tool(*args)
                self.assertEqual((2, ""), (r.status, r.stdout), r.stderr)
                self.assertTrue(r.stderr.endswith(
                    "error: argument --index: %s is out of range: from 1 to 10000\n" % value),
                    r.stderr)
                self.assertEqual([], r.calls)

    def test_durations_in_a_compose_file_are_value_errors_past_their_range(self):
        cases = [
            ("    healthcheck: {test: [CMD, 'true'], interval: 100000000h}\n",
             "service web: healthcheck.interval must be at most 315360000 seconds, "
             "not 100000000h\n", ["up", "-d", "--wait"]),
            ("    healthcheck: {test: [CMD, 'true'], retries: 4294967297}\n",
             "service web: healthcheck.retries must be at most 2147483647, not 4294967297\n",
             ["up", "-d"]),
            ("    stop_grace_period: 5256001m\n",
             "service web: stop_grace_period must be at most 315360000 seconds, not 5256001m\n",
             ["down"]),
        ]
        for service, message, args in cases:
            with self.subTest(args=args):
                self.write_compose("services:\n  web:\n    image: x\n" + service)
                r = self.run_tool(*args)
                # up has made the container by the time it reads its health check.
                self.assertEqual((1, message), (r.status, r.stderr))


if __name__ == "__main__":
    unittest.main()
