"""up: creation in start order, recreation, selections, attached mode and its
signals, against the engine simulator."""
import re
import signal
import unittest

from harness import EngineTestCase
from stack_calls import (COLORS, HASH_QUERY, POD_CREATE, POD_EXISTS, POD_RM, PROBE, RESET,
                         RunLabels, error,
                         network_setup, normalized, prefix, volume_setup, warning)

# web depends on api, api on db: start order db, api, web whatever the file says.
STACK = """\
services:
  web:
    image: nginx
    depends_on: [api]
    ports: ["8080:80"]
  api:
    image: example/api
    depends_on: [db]
    command: ["serve", "--port", "8000"]
  db:
    image: postgres
    volumes: ["data:/var/lib/db"]
volumes:
  data: {}
"""


class UpTestCase(EngineTestCase):
    def up(self, *args, status=0, terminal=False):
        r = self.run_tool(*args, terminal=terminal)
        self.assertEqual(status, r.status, r.stderr)
        return r

    def stack_creation(self, labels, cmd, detached):
        """The creation calls of STACK on a fresh engine: "run -d" starts
        what it creates, so no "start" follows it; the network that all
        three share is checked once."""
        calls = volume_setup("proj_data") + network_setup() + [
            labels.create(cmd, "db", "postgres", detached=detached,
                          volumes=["proj_data:/var/lib/db"])]
        calls += [labels.create(cmd, "api", "example/api", detached=detached,
                                requires=["proj_db_1"], command=["serve", "--port", "8000"])]
        calls += [labels.create(cmd, "web", "nginx", detached=detached,
                                requires=["proj_api_1", "proj_db_1"], ports=["8080:80"])]
        return calls


class DetachedUpTest(UpTestCase):
    def test_fresh_stack_is_created_in_start_order_and_started(self):
        self.write_compose(STACK)
        r = self.up("up", "-d")
        labels = RunLabels(self, r.calls)
        self.assertEqual([PROBE, HASH_QUERY, POD_EXISTS, POD_CREATE]
                         + self.stack_creation(labels, "run", True),
                         normalized(r.calls))
        self.assertEqual("", r.stderr)
        containers = self.engine_state()["containers"]
        self.assertEqual(["proj_db_1", "proj_api_1", "proj_web_1"], list(containers))
        self.assertEqual({"running"}, {c["state"] for c in containers.values()})

    def test_no_start_creates_without_detaching_or_starting(self):
        # "-d" would make the engine's create fail: only run knows it.
        for args in (["up", "--no-start"], ["up", "--no-start", "-d"]):
            with self.subTest(args=args):
                self.setUp()
                self.write_compose(STACK)
                r = self.up(*args)
                labels = RunLabels(self, r.calls)
                self.assertEqual(
                    [PROBE, HASH_QUERY, POD_EXISTS, POD_CREATE]
                    + self.stack_creation(labels, "create", False),
                    normalized(r.calls))
                self.assertEqual({"created"},
                                 {c["state"] for c in self.engine_state()["containers"].values()})

    def test_dry_run_runs_only_the_queries(self):
        # The later checks of the volume and the network ask about what the
        # dry run only printed the creation of: they are answered, not run.
        self.write_compose(STACK)
        r = self.up("--dry-run", "up", "-d")
        self.assertEqual([HASH_QUERY, POD_EXISTS, ["volume", "inspect", "proj_data"],
                          ["network", "exists", "proj_default"]], r.calls)
        self.assertEqual({}, self.engine_state()["containers"])

    def test_selection_brings_up_dependencies_and_skips_the_rest(self):
        self.write_compose(STACK)
        r = self.up("--verbose", "up", "-d", "api")
        calls = [c for c in r.calls if c[0] in ("run", "start")]
        self.assertEqual([], [c for c in calls if c[0] == "start"])
        self.assertEqual(["--name=proj_db_1", "--name=proj_api_1"],
                         [c[1] for c in calls if c[0] == "run"])
        self.assertIn("DEBUG:zorvan-compose:** skipping: proj_web_1\n", r.stderr)

    def test_unknown_service_is_refused_before_any_engine_change(self):
        self.write_compose(STACK)
        for command in ("up", "down"):
            with self.subTest(command=command):
                r = self.up(command, "api", "nope", status=1)
                self.assertEqual(warning("missing services [nope]"), r.stderr)
                self.assertEqual([PROBE], r.calls)


class RecreationTest(UpTestCase):
    def test_editing_one_service_recreates_only_its_container(self):
        self.write_compose(STACK)
        self.up("up", "-d")
        db_id = self.engine_state()["containers"]["proj_db_1"]["id"]
        self.write_compose(STACK.replace("image: nginx", "image: nginx:1.27"))
        r = self.up("up", "-d")
        labels = RunLabels(self, r.calls)
        web_run = labels.create("run", "web", "nginx:1.27", detached=True,
                                requires=["proj_api_1", "proj_db_1"], ports=["8080:80"])
        self.assertEqual([PROBE, HASH_QUERY, ["stop", "-t", "10", "proj_web_1"], ["rm", "proj_web_1"],
                          POD_EXISTS, ["network", "exists", "proj_default"], web_run],
                         normalized(r.calls))
        self.assertEqual("", r.stderr)
        containers = self.engine_state()["containers"]
        self.assertEqual(db_id, containers["proj_db_1"]["id"])
        self.assertEqual({"running"}, {c["state"] for c in containers.values()})

    def test_rerun_of_an_unchanged_stack_makes_only_the_query(self):
        self.write_compose(STACK)
        self.up("up", "-d")
        r = self.up("up", "-d")
        self.assertEqual([PROBE, HASH_QUERY], r.calls)
        self.assertEqual(("", ""), (r.stdout, r.stderr))

    def test_stopped_or_missing_container_of_an_unchanged_service_is_started_or_created(self):
        self.write_compose(STACK)
        self.up("up", "-d")
        self.run_engine("stop", "proj_api_1")
        self.run_engine("stop", "proj_web_1")
        self.run_engine("rm", "proj_web_1")
        r = self.up("up", "-d")
        labels = RunLabels(self, r.calls)
        self.assertEqual([PROBE, HASH_QUERY, ["start", "proj_api_1"], POD_EXISTS,
                          ["network", "exists", "proj_default"],
                          labels.create("run", "web", "nginx", detached=True,
                                        requires=["proj_api_1", "proj_db_1"], ports=["8080:80"])],
                         normalized(r.calls))
        self.assertEqual({"running"},
                         {c["state"] for c in self.engine_state()["containers"].values()})

    def test_containers_of_an_earlier_version_are_recreated_once(self):
        self.write_compose("services:\n  db:\n    image: postgres\n")
        self.run_engine("create", "--name=proj_db_1", "--label", "io.zorvan.compose.project=proj",
                        "--label", "io.zorvan.compose.config-hash=" + "0" * 64,
                        "--label", "com.docker.compose.service=db",
                        "--label", "com.docker.compose.container-number=1", "postgres")
        r = self.up("up", "-d")
        self.assertEqual([["stop", "-t", "10", "proj_db_1"], ["rm", "proj_db_1"]],
                         [c for c in r.calls if c[0] in ("stop", "rm")])
        r = self.up("up", "-d")
        self.assertEqual([PROBE, HASH_QUERY], r.calls)

    def test_force_recreate_recreates_every_selected_container_in_dependency_order(self):
        self.write_compose(STACK)
        self.up("up", "-d")
        r = self.up("up", "-d", "--force-recreate", "api")
        # Every container is stopped before any is removed, dependents first.
        self.assertEqual([["stop", "-t", "10", "proj_api_1"], ["stop", "-t", "10", "proj_db_1"],
                          ["rm", "proj_api_1"], ["rm", "proj_db_1"]],
                         [c for c in r.calls if c[0] in ("stop", "rm")])
        self.assertEqual(["--name=proj_db_1", "--name=proj_api_1"],
                         [c[1] for c in r.calls if c[0] == "run"])
        self.assertNotIn(POD_RM, r.calls)
        self.assertEqual(3, len(self.engine_state()["containers"]))

    def test_containers_without_the_label_never_trigger_recreation(self):
        self.write_compose(STACK)
        self.run_engine("create", "--name=stray", "--label", "io.zorvan.compose.project=proj",
                        "busybox")
        r = self.up("up", "-d", "db")
        self.assertFalse([c for c in r.calls if c[0] == "stop"], r.calls)

    def test_changed_excluded_service_is_left_alone(self):
        self.write_compose(STACK)
        self.up("up", "-d")
        self.write_compose(STACK.replace("image: nginx", "image: nginx:1.27"))
        r = self.up("up", "-d", "api")
        self.assertEqual([PROBE, HASH_QUERY], r.calls)


class BuildStepTest(UpTestCase):
    def test_failed_build_is_reported_and_up_carries_on(self):
        self.write_file("app/Dockerfile", "FROM scratch\n")
        self.write_compose("services:\n  app:\n    build: ./app\n    image: app\n")
        self.set_faults({"build": {"exit": 2, "stderr": "Error: boom\n"}})
        r = self.up("up", "-d")
        self.assertEqual("Error: boom\n" + error("Build command failed"), r.stderr)
        self.assertEqual(["--name=proj_app_1"], [c[1] for c in r.calls if c[0] == "run"])

    def test_present_image_is_not_built_again_without_build_flag(self):
        self.write_file("app/Dockerfile", "FROM scratch\n")
        self.write_compose("services:\n  app:\n    build: ./app\n    image: app\n")
        self.seed_image("app")
        inspect = ["inspect", "-t", "image", "-f", "{{.Id}}", "app"]
        r = self.up("up", "-d")
        self.assertEqual([PROBE, inspect, HASH_QUERY], r.calls[:3])
        self.assertFalse([c for c in r.calls if c[0] == "build"])
        r = self.up("up", "-d", "--build", "--no-start")
        self.assertEqual(1, len([c for c in r.calls if c[0] == "build"]), r.calls)
        self.assertNotIn(inspect, r.calls)
        r = self.up("up", "-d", "--no-build")
        self.assertFalse([c for c in r.calls if c[0] in ("build", "inspect")])


# a ends at once with status 3; b runs until it is stopped.
ATTACHED = """\
services:
  a:
    image: busybox
    command: ["sh", "-c", "echo a-says-hi; exit 3"]
  bee:
    image: busybox
    command: ["sh", "-c", "echo bee-ready; exec sleep 300"]
"""


def attached_lines(stdout):
    """The forwarded container lines of a run's output, without what the
    engine printed for the creation calls (ids)."""
    return [l for l in stdout.splitlines(keepends=True) if l.startswith("\x1b[")]


class AttachedUpTest(UpTestCase):
    def test_lines_of_every_container_behind_their_prefix(self):
        self.write_compose("""\
services:
  a:
    image: busybox
    command: ["sh", "-c", "echo one; echo two >&2; echo three"]
  database:
    image: busybox
    command: ["sh", "-c", "echo db"]
""")
        r = self.up("up", terminal=True)
        lines = sorted(attached_lines(r.stdout))
        pa, pdb = prefix(0, "a", 8), prefix(1, "database", 8)
        self.assertEqual(sorted([pa + " one\n", pa + " two\n", pa + " three\n", pdb + " db\n"]), lines)
        self.assertEqual([["start", "-a", "proj_a_1"], ["start", "-a", "proj_database_1"]],
                         sorted(c for c in r.calls if c[:2] == ["start", "-a"]))

    def test_abort_ends_the_others_and_exit_code_from_picks_the_status(self):
        cases = [
            (["up", "--abort-on-container-exit"], 0),
            (["up", "--exit-code-from", "a"], 3),
            (["up", "--exit-code-from", "nobody"], 0),
        ]
        for args, status in cases:
            with self.subTest(args=args):
                self.setUp()
                self.write_compose(ATTACHED)
                r = self.up(*args, status=status, terminal=True)
                self.assertIn(prefix(0, "a", 3) + " a-says-hi\n", r.stdout)
                self.assertEqual("", r.stderr)
                self.assertEqual({"exited"},
                                 {c["state"] for c in self.engine_state()["containers"].values()})

    def test_without_abort_waits_for_every_container(self):
        self.write_compose(ATTACHED.replace("exec sleep 300", "echo bee-done"))
        r = self.up("up", terminal=True)
        self.assertIn(prefix(1, "bee", 3) + " bee-done\n", r.stdout)

    def test_detached_ignores_the_abort_options(self):
        self.write_compose(ATTACHED)
        r = self.up("up", "-d", "--exit-code-from", "a")
        self.assertFalse([c for c in r.calls if c[:2] == ["start", "-a"]])

    def test_monochrome_on_request_keeps_brackets_padding_and_bar(self):
        coloured = COLORS[0] + "[web]      |" + RESET + " hello\n" + COLORS[0] + "[web]      |" + RESET + " bye\n"
        plain = "[web]      | hello\n[web]      | bye\n"
        cases = [
            # global options, up options, environment, output a terminal, attached output
            ([], [], {}, True, coloured),
            (["--no-ansi"], [], {}, True, plain),
            ([], ["--no-color"], {}, True, plain),
            ([], [], {"NO_COLOR": "1"}, True, plain),
            ([], [], {"NO_COLOR": ""}, True, coloured),
            # `up > log`, a CI log: no escape sequences
            ([], [], {}, False, plain),
            ([], [], {"NO_COLOR": ""}, False, plain),
        ]
        for global_args, up_args, env, on_terminal, attached in cases:
            with self.subTest(args=global_args + up_args, env=env, terminal=on_terminal):
                self.setUp()
                self.write_compose("""\
services:
  web:
    image: busybox
    command: ["sh", "-c", "echo hello; echo bye"]
  database:
    image: busybox
""")
                r = self.run_tool(*global_args, "up", *up_args, "web", env=env,
                                  terminal=on_terminal)
                self.assertEqual(0, r.status, r.stderr)
                self.assertEqual("", r.stderr)
                # the engine's "create" prints the new container's ID first
                self.assertRegex(r.stdout, r"\A[0-9a-f]{64}\n[0-9a-f]{64}\n%s\Z" % re.escape(attached))

    def test_colours_follow_start_order_over_excluded_services(self):
        names = ["s1", "s2", "s3", "s4", "s5", "s6"]
        self.write_compose("services:\n" + "".join(
            "  %s:\n    image: busybox\n    command: [echo, hi]\n" % n for n in names))
        r = self.up("up", "s6", terminal=True)
        self.assertEqual([prefix(5, "s6", 2) + " hi\n"], attached_lines(r.stdout))
        self.assertTrue(prefix(5, "s6", 2).startswith("\x1b[1;32m"))

    def test_interrupt_stops_every_engine_process_and_ends_the_tool(self):
        # To the tool alone, and to its whole process group as a terminal
        # sends Ctrl-C or a hang-up: the engine processes get it then too.
        cases = [(sig, False) for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)]
        cases += [(signal.SIGINT, True), (signal.SIGHUP, True)]
        for sig, group in cases:
            with self.subTest(signal=sig.name, group=group):
                self.setUp()
                self.write_compose(ATTACHED.replace("exit 3", "exec sleep 300"))
                tool = self.start_tool("up")
                self.wait_until(lambda: "a-says-hi" in tool.stdout_so_far()
                                and "bee-ready" in tool.stdout_so_far(), "both containers")
                tool.send_signal(sig, group=group)
                r = tool.wait()
                self.assertEqual((0, ""), (r.status, r.stderr))
                self.assertEqual({"exited"},
                                 {c["state"] for c in self.engine_state()["containers"].values()})
                self.assert_no_leaked_processes()

    def test_engine_process_that_ignores_sigterm_is_killed_after_the_grace(self):
        self.write_compose(ATTACHED.replace("exit 3", "exec sleep 300"))
        self.set_faults({"start": {"ignore_sigterm": True, "if_arg": "proj_bee_1"}})
        tool = self.start_tool("up")
        self.wait_until(lambda: "bee-ready" in tool.stdout_so_far()
                        and "a-says-hi" in tool.stdout_so_far(), "both containers")
        tool.send_signal(signal.SIGINT)
        r = tool.wait()
        self.assertEqual(0, r.status, r.stderr)
        self.assertEqual(warning("container did not shut down after 10 seconds, killing"), r.stderr)


if __name__ == "__main__":
    unittest.main()
