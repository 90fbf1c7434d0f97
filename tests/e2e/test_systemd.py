"""systemd: stack registration under HOME, listing, and the unit template."""
import os
import shutil
import subprocess
import unittest

from harness import EngineTestCase, TOOL

UNIT_DIR = "/etc/systemd/user"
UNIT_PATH = UNIT_DIR + "/zorvan-compose@.service"
WARNING = "WARNING:zorvan-compose:Could not write to [%s], use 'sudo'\n" % UNIT_PATH


def unit_text():
    program = os.path.realpath(TOOL)
    return ("# /etc/systemd/user/zorvan-compose@.service\n"
            "\n"
            "[Unit]\n"
            "Description=%i rootless pod (zorvan-compose)\n"
            "\n"
            "[Service]\n"
            "Type=simple\n"
            "EnvironmentFile=%h/.config/containers/compose/projects/%i.env\n"
            "ExecStartPre=-" + program + " up --no-start\n"
            "ExecStartPre=/usr/bin/zorvan pod start pod_%i\n"
            "ExecStart=" + program + " wait\n"
            "ExecStop=/usr/bin/zorvan pod stop pod_%i\n"
            "\n"
            "[Install]\n"
            "WantedBy=default.target\n")


def guidance(project, user):
    return ("\n"
            "you can use systemd commands like enable, start, stop, status, cat\n"
            "all without `sudo` like this:\n"
            "\n"
            "\t\tsystemctl --user enable --now 'zorvan-compose@{p}'\n"
            "\t\tsystemctl --user status 'zorvan-compose@{p}'\n"
            "\t\tjournalctl --user -xeu 'zorvan-compose@{p}'\n"
            "\n"
            "and for that to work outside a session\n"
            "you might need to run the following command *once*\n"
            "\n"
            "\t\tsudo loginctl enable-linger '{u}'\n"
            "\n"
            "you can use zorvan commands like:\n"
            "\n"
            "\t\tzorvan pod ps\n"
            "\t\tzorvan pod stats 'pod_{p}'\n"
            "\t\tzorvan pod logs --tail=10 -f 'pod_{p}'\n"
            "\n").format(p=project, u=user)


class RegisterTest(EngineTestCase):
    def setUp(self):
        super().setUp()
        self.write_compose("services:\n  web:\n    image: nginx\n")
        self.stacks = os.path.join(self.env["HOME"], ".config/containers/compose/projects")

    def stack_file(self, project):
        with open(os.path.join(self.stacks, project + ".env")) as f:
            return f.read()

    def home_files(self):
        return [os.path.join(d, n) for d, _, names in os.walk(self.env["HOME"]) for n in names]

    def test_writes_the_compose_and_zorvan_entries_and_prints_the_guidance(self):
        self.write_file(".env", "COMPOSE_HINT=from-file\nOTHER=no\nZORVAN_NULL\nZORVAN_TOKEN=t\n")
        r = self.run_tool("systemd", env={"LOGNAME": "alice", "COMPOSE_FROM_ENV": "1",
                                          "PLAIN": "2"})
        self.assertEqual((0, guidance("proj", "alice"), ""), (r.status, r.stdout, r.stderr))
        self.assertEqual(
            "COMPOSE_HINT=from-file\n"
            "ZORVAN_TOKEN=t\n"
            "ZORVAN_SIM_STATE=%s\n"
            "ZORVAN_SIM_LOG=%s\n"
            "COMPOSE_FROM_ENV=1\n"
            "COMPOSE_PROJECT_DIR=%s\n"
            "COMPOSE_FILE=compose.yaml\n"
            "COMPOSE_PATH_SEPARATOR=:\n"
            "COMPOSE_PROJECT_NAME=proj\n"
            % (self.state_dir, self.log_path, os.path.realpath(self.project_dir)),
            self.stack_file("proj"))
        # registering only writes files: the engine is not even probed
        self.assertEqual([], r.calls)

    def test_logs_the_file_it_writes(self):
        r = self.run_tool("--verbose", "-p", "web1", "systemd", "-a", "register")
        path = os.path.join(self.stacks, "web1.env")
        self.assertEqual(0, r.status, r.stderr)
        self.assertIn("DEBUG:zorvan-compose:writing [%s]: ...\n"
                      "DEBUG:zorvan-compose:writing [%s]: done.\n"
                      "INFO:zorvan-compose:\n\ncreating the pod without starting it: ...\n\n\n"
                      % (path, path), r.stderr)

    def test_a_dry_run_reports_the_file_and_writes_nothing(self):
        # run_tool also checks that the tree below HOME is unchanged after it.
        path = os.path.join(self.stacks, "proj.env")
        for registered_before in (False, True):
            with self.subTest(registered_before=registered_before):
                if registered_before:
                    self.assertEqual(0, self.run_tool("systemd", env={"COMPOSE_OLD": "1"}).status)
                r = self.run_tool("--dry-run", "--verbose", "systemd", "-a", "register",
                                  env={"LOGNAME": "alice", "ZORVAN_TOKEN": "s3cret"})
                self.assertEqual(
                    (0, guidance("proj", "alice"),
                     "INFO:zorvan-compose:would write [%s]\n" % path
                     + "INFO:zorvan-compose:\n\ncreating the pod without starting it: ...\n\n\n"),
                    (r.status, r.stdout, r.stderr))
                self.assertEqual([path] if registered_before else [], self.home_files())

    def test_login_name_falls_back_through_the_variables(self):
        cases = [
            ({"LOGNAME": "", "USER": "bob", "LNAME": "x", "USERNAME": "y"}, "bob"),
            ({"LOGNAME": None, "USER": None, "LNAME": "carol", "USERNAME": "y"}, "carol"),
            ({"LOGNAME": None, "USER": None, "LNAME": None, "USERNAME": "dave"}, "dave"),
        ]
        for env, user in cases:
            with self.subTest(user=user):
                r = self.run_tool("systemd", env=env)
                self.assertEqual((0, guidance("proj", user)), (r.status, r.stdout))

    def test_registering_again_rewrites_the_file(self):
        self.run_tool("systemd", env={"COMPOSE_OLD": "1"})
        r = self.run_tool("systemd", env={"ZORVAN_NEW": "2"})
        self.assertEqual(0, r.status, r.stderr)
        text = self.stack_file("proj")
        self.assertNotIn("COMPOSE_OLD", text)
        self.assertIn("\nZORVAN_NEW=2\n", text)
        self.assertEqual(["proj.env"], os.listdir(self.stacks))

    def test_a_registered_project_loads_from_anywhere_with_its_stack_file(self):
        self.write_compose("services:\n  web:\n    image: nginx\n  db:\n    image: postgres\n")
        r = self.run_tool("-p", "stack1", "systemd")
        self.assertEqual(0, r.status, r.stderr)
        env = {k: None for k in self.env if k.startswith(("COMPOSE_", "ZORVAN_"))}
        for line in self.stack_file("stack1").splitlines():
            name, _, value = line.partition("=")
            env[name] = value
        elsewhere = os.path.join(self.tmp, "elsewhere")
        os.makedirs(elsewhere)
        r = self.run_tool("config", "--services", cwd=elsewhere, env=env)
        self.assertEqual((0, "web\ndb\n", ""), (r.status, r.stdout, r.stderr))
        r = self.run_tool("ps", cwd=elsewhere, env=env)
        self.assertEqual(0, r.status, r.stderr)
        self.assertEqual(["ps", "-a", "--filter", "label=io.zorvan.compose.project=stack1"],
                         r.calls[-1])

    def test_refuses_names_and_values_that_would_escape_or_corrupt_the_file(self):
        # Names are refused as the project loads, before registering.
        rule = ': it must match [a-zA-Z0-9][a-zA-Z0-9_.-]* (and is neither "." nor "..")\n'
        option = 'project name "%s" from -p is not valid' + rule
        named = os.path.join(self.project_dir, "compose.yaml") + (
            ': name "%s" is not a valid project name' + rule)
        cases = [
            (["-p", "../evil", "systemd"], {}, None, option % "../evil"),
            (["-p", "..", "systemd"], {}, None, option % ".."),
            (["systemd"], {}, "name: a/b\n", named % "a/b"),
            (["systemd"], {}, "name: '.'\n", named % "."),
            (["systemd"], {"ZORVAN_NOTE": "x\nCOMPOSE_PROJECT_DIR=/etc"}, None,
             "cannot register the stack: the value of ZORVAN_NOTE holds a line break\n"),
        ]
        for args, env, name_line, message in cases:
            with self.subTest(args=args, env=env, name=name_line):
                self.write_compose((name_line or "") + "services:\n  web:\n    image: nginx\n")
                r = self.run_tool(*args, env=env)
                self.assertEqual((1, "", message), (r.status, r.stdout, r.stderr))
                self.assertEqual([], self.home_files())


class ListTest(EngineTestCase):
    def test_lists_registered_projects_with_either_name(self):
        self.write_compose("services:\n  web:\n    image: nginx\n")
        for action in ("list", "ls"):
            with self.subTest(action=action, stacks="none"):
                r = self.run_tool("systemd", "-a", action)
                self.assertEqual((0, "", ""), (r.status, r.stdout, r.stderr))
        for project in ("alpha", "beta"):
            self.assertEqual(0, self.run_tool("-p", project, "systemd").status)
        stacks = os.path.join(self.env["HOME"], ".config/containers/compose/projects")
        for other in (".hidden.env", "notes.txt"):
            open(os.path.join(stacks, other), "w").close()
        for action in ("list", "ls"):
            with self.subTest(action=action):
                r = self.run_tool("systemd", "-a", action)
                self.assertEqual((0, ""), (r.status, r.stderr))
                self.assertEqual(["alpha", "beta"], sorted(r.stdout.splitlines()))

    def test_needs_a_project(self):
        r = self.run_tool("systemd", "-a", "list")
        self.assertEqual(255, r.status)
        self.assertEqual("CRITICAL:zorvan-compose:no compose.yaml, docker-compose.yml or "
                         "container-compose.yml file found, pass files with -f\n", r.stderr)


def can_unshare():
    return os.geteuid() == 0 and shutil.which("unshare") and subprocess.run(
        ["unshare", "--mount", "true"], stderr=subprocess.DEVNULL).returncode == 0


class CreateUnitTest(EngineTestCase):
    """The unit directory is the system's own; these runs never touch it. As
    root, they see a directory of the test in its place (a private mount
    namespace) or run as a user who may not write there."""

    def run_over(self, mount_source, mount_target, *args):
        script = 'mount --bind "$1" "$2" && shift 2 && exec "$@"'
        return subprocess.run(["unshare", "--mount", "sh", "-c", script, "sh", mount_source,
                               mount_target, TOOL, *args],
                              cwd=self.tmp, env=self.env, capture_output=True, text=True,
                              timeout=60)

    @unittest.skipUnless(can_unshare(), "needs root and mount namespaces")
    def test_writes_the_unit_into_a_writable_directory(self):
        unit_dir = os.path.join(self.tmp, "unit")
        os.makedirs(unit_dir)
        r = self.run_over(unit_dir, UNIT_DIR, "systemd", "-a", "create-unit")
        self.assertEqual(
            (0, "\nwhile in your project type `zorvan-compose systemd -a register`\n\n", ""),
            (r.returncode, r.stdout, r.stderr))
        with open(os.path.join(unit_dir, "zorvan-compose@.service")) as f:
            self.assertEqual(unit_text(), f.read())

    @unittest.skipUnless(can_unshare(), "needs root and mount namespaces")
    def test_a_dry_run_reports_the_unit_and_writes_nothing(self):
        unit_dir = os.path.join(self.tmp, "unit")
        os.makedirs(unit_dir)
        r = self.run_over(unit_dir, UNIT_DIR, "--dry-run", "--verbose", "systemd", "-a",
                          "create-unit")
        self.assertEqual(
            (0, "\nwhile in your project type `zorvan-compose systemd -a register`\n\n",
             "INFO:zorvan-compose:would write [%s]\n" % UNIT_PATH),
            (r.returncode, r.stdout, r.stderr))
        self.assertEqual([], os.listdir(unit_dir))

    @unittest.skipUnless(can_unshare(), "needs root and mount namespaces")
    def test_prints_the_unit_when_the_directory_is_missing(self):
        empty = os.path.join(self.tmp, "empty")
        os.makedirs(empty)
        r = self.run_over(empty, "/etc/systemd", "systemd", "-a", "create-unit")
        self.assertEqual((0, unit_text() + "\n", WARNING), (r.returncode, r.stdout, r.stderr))

    def test_prints_the_unit_when_the_directory_is_not_writable(self):
        argv = [TOOL, "--dry-run", "systemd", "-a", "create-unit"]
        if os.geteuid() == 0:
            if not shutil.which("setpriv"):
                self.skipTest("needs setpriv to run as another user")
            argv = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + argv
        elif os.access(UNIT_DIR, os.W_OK):
            self.skipTest(UNIT_DIR + " is writable")
        r = subprocess.run(argv, cwd="/", env=self.env, capture_output=True, text=True,
                           timeout=60)
        self.assertEqual((0, unit_text() + "\n", WARNING), (r.returncode, r.stdout, r.stderr))


if __name__ == "__main__":
    unittest.main()
