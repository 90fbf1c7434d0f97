"""What the build installs beside the executable: the manual page generated
from the command registry, make install/uninstall with PREFIX and DESTDIR, and
the Debian package."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import REPO_ROOT, TOOL

BUILD_DIR = os.path.dirname(os.path.abspath(TOOL))
MAN_PAGE = os.path.join(BUILD_DIR, "zorvan-compose.1")
TOOL_ENV = dict(os.environ, PATH="/usr/bin:/bin")


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, timeout=300, **kw)


def help_of(*args):
    return run([TOOL, *args, "--help"], env=TOOL_ENV).stdout


def commands():
    return re.search(r"\n  \{([a-z,-]+)\}", help_of()).group(1).split(",")


def options_in_help(text):
    """Every option name of a parser's help text: "-f FILE, --file FILE", "-d, --detach"."""
    names = set()
    for line in text.split("\noptions:\n", 1)[1].split("\n\n", 1)[0].splitlines():
        if line.startswith("  -"):
            names.update(re.findall(r"(?:^|, )(--?[A-Za-z][\w-]*)", line.strip()))
    return names


class ManPageTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(os.path.exists(MAN_PAGE), "build the tree first: " + MAN_PAGE)
        with open(MAN_PAGE) as f:
            self.roff = f.read()

    def test_lint_finds_nothing(self):
        for argv in (["mandoc", "-T", "lint", MAN_PAGE],
                     ["groff", "-man", "-ww", "-z", MAN_PAGE]):
            with self.subTest(linter=argv[0]):
                r = run(argv)
                self.assertEqual(0, r.returncode, r.stdout + r.stderr)
                self.assertEqual("", r.stdout + r.stderr)

    def test_every_command_and_option_appears_with_its_help(self):
        page = run(["mandoc", "-T", "utf8", "-O", "width=400", MAN_PAGE]).stdout
        page = re.sub(".\b", "", page)  # overstrike bold and underline
        sections = re.split(r"\n   (\S+)\n", page.split("\nCOMMANDS", 1)[1].split("\nENVIRONMENT\n")[0])
        by_command = dict(zip(sections[1::2], sections[2::2]))
        global_part = page.split("\nGLOBAL OPTIONS\n", 1)[1].split("\nCOMMANDS\n")[0]
        for name in options_in_help(help_of()):
            self.assertRegex(global_part, r"(?m)^ +(.*, )?%s\b" % re.escape(name))
        self.assertEqual(commands(), list(by_command))
        for command in commands():
            text = help_of(command)
            for name in options_in_help(text) - {"-h", "--help"}:
                with self.subTest(command=command, option=name):
                    self.assertRegex(by_command[command], r"(?m)^ +(.*, )?%s\b" % re.escape(name))
        # help texts, reflowed
        self.assertIn("Produce monochrome output.", by_command["up"])
        self.assertIn("When first installed type", by_command["systemd"])
        self.assertIn("One of: bash, zsh, fish.", by_command["completion"])

    def test_title_names_the_version(self):
        version = run([TOOL, "--dry-run", "version", "--short"], env=TOOL_ENV).stdout.strip()
        self.assertRegex(self.roff.splitlines()[0],
                         r'^\.TH ZORVAN\\-COMPOSE 1 \d{4}-\d\d-\d\d "zorvan\\-compose %s"' % re.escape(version))


INSTALLED = {
    # path below DESTDIR for PREFIX=/opt/zc: build file, mode
    "opt/zc/bin/zorvan-compose": ("zorvan-compose", 0o755),
    "opt/zc/share/man/man1/zorvan-compose.1": ("zorvan-compose.1", 0o644),
    "opt/zc/share/bash-completion/completions/zorvan-compose": ("completion/zorvan-compose.bash", 0o644),
    "opt/zc/share/zsh/site-functions/_zorvan-compose": ("completion/zorvan-compose.zsh", 0o644),
    "opt/zc/share/fish/vendor_completions.d/zorvan-compose.fish": ("completion/zorvan-compose.fish", 0o644),
}


class InstallTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="zc-install-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def make(self, target, **variables):
        argv = ["make", "-s", "--no-print-directory", "-C", REPO_ROOT, target, "BUILD=" + BUILD_DIR]
        argv += ["%s=%s" % kv for kv in variables.items()]
        r = run(argv)
        self.assertEqual(0, r.returncode, r.stdout + r.stderr)

    def installed_files(self, root):
        return sorted(os.path.relpath(os.path.join(d, f), root)
                      for d, _, files in os.walk(root) for f in files)

    def test_install_then_uninstall_with_prefix_and_destdir(self):
        dest = os.path.join(self.tmp, "stage")
        self.make("install-files", PREFIX="/opt/zc", DESTDIR=dest)
        self.assertEqual(sorted(INSTALLED), self.installed_files(dest))
        for path, (source, mode) in INSTALLED.items():
            with self.subTest(path=path):
                self.assertEqual(mode, os.stat(os.path.join(dest, path)).st_mode & 0o777)
                with open(os.path.join(dest, path), "rb") as a, \
                        open(os.path.join(BUILD_DIR, source), "rb") as b:
                    self.assertEqual(b.read(), a.read())
        self.make("uninstall", PREFIX="/opt/zc", DESTDIR=dest)
        self.assertEqual([], self.installed_files(dest))

    def test_below_usr_zsh_completion_goes_where_debian_zsh_reads(self):
        dest = os.path.join(self.tmp, "stage")
        self.make("install-files", PREFIX="/usr", DESTDIR=dest)
        self.assertIn("usr/share/zsh/vendor-completions/_zorvan-compose", self.installed_files(dest))

    # A sanitizer build links the sanitizer runtimes: not a package to ship.
    @unittest.skipIf(os.environ.get("ZC_SANITIZED") == "1", "sanitizer build")
    def test_debian_package(self):
        r = run([os.path.join(REPO_ROOT, "scripts", "build-deb"), BUILD_DIR, self.tmp])
        self.assertEqual(0, r.returncode, r.stderr)
        version = run([TOOL, "--dry-run", "version", "--short"], env=TOOL_ENV).stdout.strip()
        arch = run(["dpkg", "--print-architecture"]).stdout.strip()
        deb = os.path.join(self.tmp, "zorvan-compose_%s_%s.deb" % (version, arch))
        self.assertEqual(deb + "\n", r.stdout)

        fields = run(["dpkg-deb", "-f", deb]).stdout
        self.assertIn("Package: zorvan-compose\nVersion: %s\nArchitecture: %s\n" % (version, arch), fields)
        # Depends names the C library exactly when the executable loads it dynamically
        dynamic = "NEEDED" in run(["readelf", "-d", TOOL]).stdout
        depends = re.search(r"(?m)^Depends: (.*)$", fields)
        self.assertEqual(dynamic, bool(depends and "libc6" in depends.group(1)), fields)
        self.assertEqual(dynamic, bool(depends), fields)

        listing = run(["dpkg-deb", "-c", deb]).stdout
        for path in ("./usr/bin/zorvan-compose", "./usr/share/man/man1/zorvan-compose.1.gz",
                     "./usr/share/bash-completion/completions/zorvan-compose",
                     "./usr/share/zsh/vendor-completions/_zorvan-compose",
                     "./usr/share/fish/vendor_completions.d/zorvan-compose.fish",
                     "./usr/share/doc/zorvan-compose/copyright",
                     "./usr/share/doc/zorvan-compose/changelog.gz"):
            self.assertRegex(listing, r"(?m)^\S+ root/root .* %s$" % re.escape(path))

        lint = run(["lintian", "--tag-display-limit", "0", deb])
        self.assertEqual([], [l for l in lint.stdout.splitlines() if l.startswith("E:")], lint.stdout)


if __name__ == "__main__":
    unittest.main()
