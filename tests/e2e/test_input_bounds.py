"""Bounded input: files that are not regular files or are too large, counts
that multiply engine arguments, and argument lists beyond the system's limit
all end in a clear error, never in a hang or a spawn failure."""
import os
import unittest

from harness import EngineTestCase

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
                self.assertRegex(r.stderr, r"^cannot read (.*/)?%s\n$" % reason.replace(".", r"\."))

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
        self.assertEqual((1, 'service "web": deploy.resources.reservations.devices count must be '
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


if __name__ == "__main__":
    unittest.main()
