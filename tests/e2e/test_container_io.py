"""cp, attach, top and events against the engine simulator: the engine call
aimed at the right replica, and what reaches the user."""
import json
import os
import signal
import unittest

from harness import EngineTestCase
from stack_calls import HASH_QUERY, PROBE

STACK = """\
services:
  web:
    image: busybox
    command: ["httpd", "-f"]
    deploy: {replicas: 2}
  db:
    image: busybox
"""
PROJECT_LABEL = "label=io.zorvan.compose.project=proj"


class ContainerTestCase(EngineTestCase):
    def setUp(self):
        super().setUp()
        self.write_compose(STACK)
        r = self.run_tool("up", "-d")
        self.assertEqual(0, r.status, r.stderr)

    def container_dir(self, name):
        cid = self.engine_state()["containers"][name]["id"][:12]
        return os.path.join(self.state_dir, "containers", cid)


class CpTest(ContainerTestCase):
    def test_copies_in_and_out_of_the_chosen_replica(self):
        self.write_file("note.txt", "hello\n")
        cases = [
            (["note.txt", "web:/note.txt"], ["cp", "note.txt", "proj_web_1:/note.txt"]),
            (["--index", "2", "-a", "note.txt", "web:/"], ["cp", "-a", "note.txt", "proj_web_2:/"]),
            (["web:/note.txt", "back.txt"], ["cp", "proj_web_1:/note.txt", "back.txt"]),
        ]
        for args, call in cases:
            with self.subTest(args=args):
                r = self.run_tool("cp", *args)
                self.assertEqual((0, "", ""), (r.status, r.stderr, r.stdout))
                self.assertEqual([PROBE, call], r.calls)
        for name in ("proj_web_1", "proj_web_2"):
            with open(os.path.join(self.container_dir(name), "note.txt")) as f:
                self.assertEqual("hello\n", f.read())
        with open(os.path.join(self.project_dir, "back.txt")) as f:
            self.assertEqual("hello\n", f.read())

    def test_engine_failure_is_the_status(self):
        r = self.run_tool("cp", "web:/missing", "out")
        self.assertEqual(125, r.status)
        self.assertIn("could not be found", r.stderr)

    def test_exactly_one_side_names_a_service(self):
        message = ("cp copies between a container and the host: write SERVICE:PATH for exactly "
                   "one of SRC and DEST\n")
        for args in (["a", "b"], ["web:/a", "db:/b"], ["zip:/a", "b"], ["./web:/a", "b"]):
            with self.subTest(args=args):
                r = self.run_tool("cp", *args)
                self.assertEqual((1, message), (r.status, r.stderr))
                self.assertEqual([PROBE], r.calls)

    def test_replica_beyond_the_service(self):
        r = self.run_tool("cp", "--index", "3", "a", "web:/a")
        self.assertEqual((1, "service web has no container with index 3 (it has 2)\n"),
                         (r.status, r.stderr))
        r = self.run_tool("cp", "--index", "0", "a", "web:/a")
        self.assertEqual(2, r.status)


class TopTest(ContainerTestCase):
    def test_each_running_container_under_its_name(self):
        self.run_engine("stop", "proj_web_2")
        r = self.run_tool("top")
        self.assertEqual((0, ""), (r.status, r.stderr))
        self.assertEqual([PROBE, HASH_QUERY, ["top", "proj_web_1"], ["top", "proj_db_1"]], r.calls)
        self.assertEqual("proj_web_1\nUSER  PID  PPID  COMMAND\nroot  1    0     httpd -f\n"
                         "\nproj_db_1\nUSER  PID  PPID  COMMAND\nroot  1    0     \n", r.stdout)
        r = self.run_tool("top", "db")
        self.assertEqual([PROBE, HASH_QUERY, ["top", "proj_db_1"]], r.calls)
        r = self.run_tool("top", "zip")
        self.assertEqual((1, "WARNING:zorvan-compose:missing services [zip]\n"),
                         (r.status, r.stderr))


class AttachTest(ContainerTestCase):
    def test_attaches_until_the_container_stops(self):
        for args, call in ((["web"], ["attach", "proj_web_1"]),
                           (["--index", "2", "--no-stdin", "--sig-proxy", "false", "web"],
                            ["attach", "--no-stdin", "--sig-proxy=false", "proj_web_2"])):
            with self.subTest(args=args):
                name = call[-1]
                ready = os.path.join(self.state_dir, "attach-ready")
                attached = self.start_tool("attach", *args)
                self.wait_until(lambda: os.path.exists(ready), "the engine's attach call")
                os.unlink(ready)
                self.run_engine("kill", "--signal", "TERM", name)
                r = attached.wait()
                self.assertEqual(self.engine_state()["containers"][name]["exit_code"], r.status)
                self.assertEqual([PROBE, call], [c for c in r.calls if c[0] != "kill"])
                self.run_engine("start", name)

    def test_a_stopped_container_is_the_engine_error(self):
        self.run_engine("stop", "proj_db_1")
        r = self.run_tool("attach", "db")
        self.assertEqual((125, "Error: you can only attach to running containers\n"),
                         (r.status, r.stderr))


class EventsTest(ContainerTestCase):
    def watch(self, *args):
        ready = os.path.join(self.state_dir, "events-ready")
        events = self.start_tool("events", *args)
        self.wait_until(lambda: os.path.exists(ready), "the engine's events call")
        os.unlink(ready)
        return events

    def test_lines_and_json_name_the_service(self):
        line_format = ('{{.Time}} {{.Type}} {{.Status}} {{.Name}} '
                       '(service={{ index .Attributes "com.docker.compose.service"}})')
        events = self.watch()
        self.run_engine("stop", "proj_db_1")
        self.wait_until(lambda: "died" in events.stdout_so_far(), "the event")
        events.send_signal(signal.SIGINT)
        r = events.wait()
        self.assertEqual((0, ""), (r.status, r.stderr))
        self.assertEqual("2024-01-01T00:00:00Z container died proj_db_1 (service=db)\n", r.stdout)
        self.assertEqual([PROBE, ["events", "--filter", PROJECT_LABEL, "--format", line_format]],
                         [c for c in r.calls if c[0] != "stop"])

        events = self.watch("--json", "web")
        self.run_engine("stop", "proj_db_1", "proj_web_2")
        self.wait_until(lambda: "died" in events.stdout_so_far(), "the event")
        events.send_signal(signal.SIGINT)
        r = events.wait()
        self.assertEqual(0, r.status, r.stderr)
        events_call = next(c for c in r.calls if c[0] == "events")
        self.assertEqual(["events", "--filter", "container=proj_web_1", "--filter",
                          "container=proj_web_2", "--format"], events_call[:-1])
        cid = self.engine_state()["containers"]["proj_web_2"]["id"]
        self.assertEqual({"time": "2024-01-01T00:00:00Z", "type": "container", "action": "died",
                          "id": cid, "container": "proj_web_2", "service": "web"},
                         json.loads(r.stdout))


if __name__ == "__main__":
    unittest.main()
