"""Finding the project from the command line and the file system: a compose
file in a folder above, --project-directory, profiles, several environment
files, and the options of down, logs and up that go with everyday use."""
import os
import unittest

from harness import EngineTestCase
from stack_calls import HASH_QUERY, PROBE

NO_FILE = ("CRITICAL:zorvan-compose:no compose.yaml, docker-compose.yml or "
           "container-compose.yml file found, pass files with -f\n")
PS = ["ps", "-a", "--filter", "label=io.zorvan.compose.project=%s"]


class FindingTest(EngineTestCase):
    def setUp(self):
        super().setUp()
        self.write_compose("services:\n  web:\n    image: busybox\n"
                           "    environment: {V: '${X:-}${Y:-}'}\n")
        self.deep = os.path.join(self.project_dir, "src", "deep")
        os.makedirs(self.deep)

    def test_found_in_a_folder_above(self):
        r = self.run_tool("ps", cwd=self.deep)
        self.assertEqual((0, ""), (r.status, r.stderr))
        self.assertEqual([PROBE, [w.replace("%s", "proj") for w in PS]], r.calls)
        r = self.run_tool("config", "--services", cwd=self.deep)
        self.assertEqual("web\n", r.stdout)
        # The nearest one wins; the project is the folder it is in.
        with open(os.path.join(self.project_dir, "src", "compose.yaml"), "w") as f:
            f.write("services:\n  inner:\n    image: busybox\n")
        r = self.run_tool("ps", cwd=self.deep)
        self.assertEqual([PROBE, [w.replace("%s", "src") for w in PS]], r.calls)

    def test_nothing_found_up_to_the_root(self):
        empty = os.path.join(self.tmp, "empty")
        os.makedirs(empty)
        r = self.run_tool("ps", cwd=empty)
        self.assertEqual((255, NO_FILE), (r.status, r.stderr))

    def test_project_directory(self):
        r = self.run_tool("--project-directory", "proj", "config", "--services", cwd=self.tmp)
        self.assertEqual((0, "web\n", ""), (r.status, r.stdout, r.stderr))
        other = os.path.join(self.tmp, "other")
        os.makedirs(other)
        # -f is taken from where it was given; the project is the folder named.
        r = self.run_tool("--project-directory", other, "-f", "compose.yaml", "ps")
        self.assertEqual((0, ""), (r.status, r.stderr))
        self.assertEqual([PROBE, [w.replace("%s", "other") for w in PS]], r.calls)
        r = self.run_tool("--project-directory", "nowhere", "ps")
        self.assertEqual((1, "--project-directory nowhere: not a directory\n"),
                         (r.status, r.stderr))

    def test_env_files_later_wins(self):
        self.write_file("a.env", "X=1\nY=1\n")
        self.write_file("b.env", "Y=2\n")
        self.write_file(".env", "X=dot\n")
        cases = [
            ([], "dot"),
            (["--env-file", "a.env"], "11"),
            (["--env-file", "a.env", "--env-file", "b.env"], "12"),
            (["--env-file", "b.env", "--env-file", "a.env"], "11"),
        ]
        for args, value in cases:
            with self.subTest(args=args):
                r = self.run_tool(*args, "config", "--format", "json")
                self.assertEqual((0, ""), (r.status, r.stderr))
                self.assertIn('"V": "%s"' % value, r.stdout)
        r = self.run_tool("--env-file", "../../a.env", "config", "--format", "json",
                          cwd=self.deep)
        self.assertIn('"V": "11"', r.stdout)


class EverydayOptionsTest(EngineTestCase):
    def test_down_removes_images(self):
        self.write_compose("services:\n"
                           "  app:\n    build: .\n"
                           "  db:\n    image: postgres:16\n")
        self.write_file("Dockerfile", "FROM busybox\n")
        cases = [
            ([], []),
            (["--rmi", "local"], [["rmi", "proj_app"]]),
            (["--rmi", "all"], [["rmi", "proj_app"], ["rmi", "postgres:16"]]),
        ]
        for args, rmi in cases:
            with self.subTest(args=args):
                self.assertEqual(0, self.run_tool("up", "-d").status)
                r = self.run_tool("down", *args)
                self.assertEqual(0, r.status, r.stderr)
                self.assertEqual(rmi, [c for c in r.calls if c[0] == "rmi"])
                images = set(self.engine_state()["images"])
                self.assertEqual(not rmi, "localhost/proj_app:latest" in images
                                 or "proj_app:latest" in images, images)
        r = self.run_tool("down", "--rmi", "some")
        self.assertEqual(2, r.status)

    def test_logs_without_prefix(self):
        self.write_compose("services:\n  web:\n    image: busybox\n")
        r = self.run_tool("logs", "-n", "--no-log-prefix", "web")
        self.assertEqual([PROBE, HASH_QUERY, ["logs", "proj_web_1"]], r.calls)

    def test_up_attaches_to_the_chosen_services(self):
        self.write_compose("services:\n"
                           "  a:\n    image: busybox\n    command: [echo, from-a]\n"
                           "  b:\n    image: busybox\n    command: [echo, from-b]\n")
        for args, shown in ((["--attach", "b"], "b"), (["--no-attach", "b"], "a")):
            with self.subTest(args=args):
                r = self.run_tool("up", "--no-color", *args)
                self.assertEqual(0, r.status, r.stderr)
                attached = [c[-1] for c in r.calls if c[:2] == ["start", "-a"]]
                self.assertEqual(["proj_%s_1" % shown], attached)
                other = "a" if shown == "b" else "b"
                self.assertIn(["start", "proj_%s_1" % other], r.calls)
                self.assertIn("from-" + shown, r.stdout)
                self.assertNotIn("from-" + other, r.stdout)
        r = self.run_tool("up", "--attach", "zip")
        self.assertEqual((1, "WARNING:zorvan-compose:missing services [zip]\n"),
                         (r.status, r.stderr))


if __name__ == "__main__":
    unittest.main()
