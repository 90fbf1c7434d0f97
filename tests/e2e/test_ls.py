"""ls against the engine simulator: the projects found by their labels, with
no compose file needed."""
import json
import os
import unittest

from harness import EngineTestCase
from stack_calls import PROBE

LISTING = ["ps", "-a", "--filter", "label=io.zorvan.compose.project", "--format",
           '{{ index .Labels "io.zorvan.compose.project"}}\t'
           '{{ index .Labels "com.docker.compose.project.working_dir"}}\t'
           '{{ index .Labels "com.docker.compose.project.config_files"}}\t{{.State}}']


class LsTest(EngineTestCase):
    def setUp(self):
        super().setUp()
        self.write_compose("services:\n  web:\n    image: busybox\n  db:\n    image: busybox\n")
        self.write_file("extra.yaml", "services:\n  db:\n    environment: {A: b}\n")
        self.files = ",".join(os.path.join(os.path.realpath(self.project_dir), f)
                              for f in ("compose.yaml", "extra.yaml"))
        # proj: web running, db stopped; idle: created only.
        for args in (["-f", "compose.yaml", "-f", "extra.yaml", "up", "-d"],
                     ["-p", "idle", "create", "web"]):
            r = self.run_tool(*args)
            self.assertEqual(0, r.status, r.stderr)
        self.run_engine("stop", "proj_db_1")
        self.elsewhere = os.path.join(self.tmp, "home")

    def ls(self, *args, status=0):
        r = self.run_tool("ls", *args, cwd=self.elsewhere)
        self.assertEqual((status, ""), (r.status, r.stderr))
        self.assertEqual([PROBE, LISTING], r.calls)
        return r.stdout

    def test_table_of_running_projects_or_all(self):
        files = self.files
        idle = os.path.join(os.path.realpath(self.project_dir), "compose.yaml")
        self.assertEqual(
            "NAME   STATUS                  CONFIG FILES\n"
            "proj   running(1), exited(1)   %s\n" % files, self.ls())
        self.assertEqual(
            "NAME   STATUS                  CONFIG FILES\n"
            "idle   created(1)              %s\n"
            "proj   running(1), exited(1)   %s\n" % (idle, files), self.ls("-a"))

    def test_names_and_json(self):
        self.assertEqual("idle\nproj\n", self.ls("-a", "-q"))
        self.assertEqual("proj\n", self.ls("--quiet", "--format", "json"))
        self.assertEqual([{"Name": "proj", "Status": "running(1), exited(1)",
                           "ConfigFiles": self.files}], json.loads(self.ls("--format", "json")))

    def test_nothing_known_gives_the_heading_alone(self):
        self.run_engine("rm", "-f", "proj_web_1", "proj_db_1", "idle_web_1")
        self.assertEqual("NAME   STATUS   CONFIG FILES\n", self.ls("-a"))
        self.assertEqual("[]\n", self.ls("--format", "json"))

    def test_bad_format_is_a_usage_error(self):
        r = self.run_tool("ls", "--format", "yaml", cwd=self.elsewhere)
        self.assertEqual(2, r.status)
        self.assertIn("invalid choice: 'yaml' (choose from 'table', 'json')", r.stderr)
        self.assertEqual([], r.calls)


if __name__ == "__main__":
    unittest.main()
