"""What each command acts on: every replica the engine has of a service, the
names checked before anything changes, and the orphans of up."""
import unittest

from harness import EngineTestCase
from stack_calls import HASH_QUERY, PROBE, warning

STACK = """\
services:
  web:
    image: nginx
    ports: ["8080:80"]
  worker:
    image: busybox
    stop_grace_period: 5s
    ports: ["9000:90"]
"""

WORKERS = ["proj_worker_1", "proj_worker_2", "proj_worker_3"]


class SelectionTestCase(EngineTestCase):
    def setUp(self):
        super().setUp()
        self.write_compose(STACK)

    def tool(self, *args, status=0):
        r = self.run_tool(*args)
        self.assertEqual(status, r.status, r.stderr)
        return r

    def states(self):
        return {n: c["state"] for n, c in self.engine_state()["containers"].items()}


class ScaledUpTest(SelectionTestCase):
    """After `up --scale worker=3 -d`, a run without --scale plans worker_1
    alone; the engine has all three."""

    def setUp(self):
        super().setUp()
        self.tool("up", "--scale", "worker=3", "-d")

    def test_each_command_reaches_every_replica(self):
        # One slot: the calls run in the order they are launched.
        cases = [
            (["logs", "worker"], [["logs"] + WORKERS]),
            (["logs"], [["logs", "proj_web_1"] + WORKERS]),
            (["stop", "worker"], [["stop", "-t", "5", n] for n in reversed(WORKERS)]),
            (["start", "worker"], [["start", n] for n in WORKERS]),
            (["restart", "-t", "1", "worker"],
             [["restart", "-t", "1", n] for n in reversed(WORKERS)]),
            (["pause", "worker"], [["pause"] + WORKERS]),
            (["unpause", "worker"], [["unpause"] + WORKERS]),
            (["kill", "-s", "HUP", "worker"], [["kill", "--signal", "HUP"] + WORKERS]),
        ]
        for args, calls in cases:
            with self.subTest(args=args):
                r = self.tool("--parallel", "1", *args)
                self.assertEqual([PROBE, HASH_QUERY] + calls, r.calls)
                self.assertEqual("", r.stderr)

    def test_stop_leaves_no_replica_running(self):
        self.tool("stop")
        self.assertEqual({"proj_web_1": "exited", **{n: "exited" for n in WORKERS}},
                         self.states())
        self.tool("start", "worker")
        self.assertEqual({"running"}, {self.states()[n] for n in WORKERS})

    def test_exec_and_port_take_the_replica_of_their_index(self):
        r = self.tool("exec", "-T", "--index", "3", "worker", "hostname")
        self.assertEqual([PROBE, HASH_QUERY, ["exec", "--interactive", "proj_worker_3", "hostname"]],
                         r.calls)
        r = self.tool("port", "--index", "3", "worker", "90")
        self.assertEqual(([PROBE, HASH_QUERY], "9000\n"), (r.calls, r.stdout))
        for command in (["exec", "-T"], ["port"]):
            with self.subTest(command=command):
                r = self.tool(*command, "--index", "4", "worker", "90", status=1)
                self.assertEqual("service worker has no container with index 4 (it has 3)\n",
                                 r.stderr)
                self.assertEqual([PROBE, HASH_QUERY], r.calls)

    def test_down_and_a_lower_scale_still_remove_the_replicas_above_it(self):
        self.tool("up", "--scale", "worker=2", "-d")
        self.assertNotIn("proj_worker_3", self.states())
        self.tool("down")
        self.assertEqual({}, self.states())


class MissingServiceTest(SelectionTestCase):
    def test_every_command_refuses_it_before_any_engine_call(self):
        commands = [
            ["up", "-d"], ["down"], ["build"], ["pull"], ["push"], ["run", "--rm"], ["exec"],
            ["start"], ["stop"], ["restart"], ["pause"], ["unpause"], ["kill"], ["logs"],
            ["stats"],
        ]
        for command in commands:
            with self.subTest(command=command):
                r = self.tool(*command, "nosuch", "sh", status=1)
                self.assertEqual(warning("missing services [nosuch,sh]")
                                 if command[0] not in ("run", "exec")
                                 else warning("missing services [nosuch]"), r.stderr)
                self.assertEqual([PROBE], r.calls)
        r = self.tool("port", "nosuch", "80", status=1)
        self.assertEqual((warning("missing services [nosuch]"), [PROBE]), (r.stderr, r.calls))
        self.assertEqual({}, self.engine_state()["pods"])


class RemoveOrphansTest(SelectionTestCase):
    def test_every_container_no_planned_service_owns_is_removed(self):
        self.tool("up", "-d")
        # One without a service label, one of a service gone from the file,
        # and a one-off container of web, which web still owns.
        label = "io.zorvan.compose.project=proj"
        self.run_engine("create", "--name", "proj_stray", "--label", label, "busybox")
        self.run_engine("create", "--name", "proj_old_1", "--label", label, "--label",
                        "com.docker.compose.service=old", "busybox")
        self.run_engine("create", "--name", "proj_web_tmp1", "--label", label, "--label",
                        "com.docker.compose.service=web", "busybox")
        r = self.tool("--parallel", "1", "up", "-d", "--remove-orphans")
        removed = [c for c in r.calls if c[0] in ("stop", "rm")]
        # Every stop before the first removal; orphans have no order among them.
        self.assertEqual([["stop", "proj_old_1"], ["stop", "proj_stray"]], sorted(removed[:2]))
        self.assertEqual([["rm", "proj_old_1"], ["rm", "proj_stray"]], sorted(removed[2:]))
        self.assertEqual({"proj_web_1", "proj_worker_1", "proj_web_tmp1"}, set(self.states()))


if __name__ == "__main__":
    unittest.main()
