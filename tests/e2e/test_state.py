"""start, stop, restart, pause, unpause, kill and wait against the engine
simulator: target lists and their order, timeouts, and the process handed
over to the engine's wait."""
import unittest

from harness import EngineTestCase
from stack_calls import HASH_QUERY, PROBE, warning

# a (two replicas) before b in the plan; a's grace period is a duration, b's
# is not one the tool understands, so b's stop leaves the engine's default.
STACK = """\
services:
  a:
    image: busybox
    deploy: {replicas: 2}
    stop_grace_period: 1m30s
  b:
    image: busybox
    stop_grace_period: 1h
"""

CRITICAL_KILL = ("CRITICAL:zorvan-compose:Error: you must provide at least one service name "
                 "or use (--all) to kill all services\n")


class StateTestCase(EngineTestCase):
    def setUp(self):
        super().setUp()
        self.write_compose(STACK)

    def tool(self, *args, status=0):
        r = self.run_tool(*args)
        self.assertEqual(status, r.status, r.stderr)
        return r


class TransferTest(StateTestCase):
    def test_targets_in_launch_order_with_timeouts(self):
        self.tool("up", "--no-start")
        # One slot: the calls run strictly in the order they are launched.
        cases = [
            (["start"], [["start", "proj_a_1"], ["start", "proj_a_2"], ["start", "proj_b_1"]]),
            (["stop"], [["stop", "proj_b_1"], ["stop", "-t", "90", "proj_a_2"],
                        ["stop", "-t", "90", "proj_a_1"]]),
            (["restart"], [["restart", "proj_b_1"], ["restart", "-t", "90", "proj_a_2"],
                           ["restart", "-t", "90", "proj_a_1"]]),
            (["stop", "-t", "0"], [["stop", "-t", "0", "proj_b_1"], ["stop", "-t", "0", "proj_a_2"],
                                   ["stop", "-t", "0", "proj_a_1"]]),
            (["restart", "--timeout", "5", "b", "a"],
             [["restart", "-t", "5", "proj_a_2"], ["restart", "-t", "5", "proj_a_1"],
              ["restart", "-t", "5", "proj_b_1"]]),
            (["start", "b"], [["start", "proj_b_1"]]),
        ]
        for args, calls in cases:
            with self.subTest(args=args):
                r = self.tool("--parallel", "1", *args)
                self.assertEqual([PROBE, HASH_QUERY] + calls, r.calls)

    def test_state_follows_the_engine(self):
        self.tool("up", "--no-start")
        self.tool("start")
        self.assertEqual({"running"}, {c["state"] for c in self.engine_state()["containers"].values()})
        self.tool("stop", "a")
        states = {n: c["state"] for n, c in self.engine_state()["containers"].items()}
        self.assertEqual({"proj_a_1": "exited", "proj_a_2": "exited", "proj_b_1": "running"}, states)

    def test_engine_failures_do_not_change_the_status(self):
        # Nothing created: every engine call but the listing fails.
        for command in ("start", "stop", "restart", "pause", "unpause"):
            with self.subTest(command=command):
                r = self.tool(command, "b")
                self.assertEqual([PROBE, HASH_QUERY], r.calls[:2])
                self.assertEqual(1, len(r.calls) - 2, r.calls)


class PauseKillTest(StateTestCase):
    def test_one_call_with_every_target(self):
        self.tool("up", "-d")
        cases = [
            (["pause"], ["pause", "proj_a_1", "proj_a_2", "proj_b_1"]),
            (["unpause", "b", "a"], ["unpause", "proj_b_1", "proj_a_1", "proj_a_2"]),
            (["kill", "-s", "HUP", "b"], ["kill", "--signal", "HUP", "proj_b_1"]),
            (["kill", "--all", "b"], ["kill", "proj_a_1", "proj_a_2", "proj_b_1"]),
        ]
        for args, call in cases:
            with self.subTest(args=args):
                r = self.tool(*args)
                self.assertEqual([PROBE, HASH_QUERY, call], r.calls)
        states = {n: c["state"] for n, c in self.engine_state()["containers"].items()}
        self.assertEqual({"proj_a_1": "exited", "proj_a_2": "exited", "proj_b_1": "exited"}, states)

    def test_kill_without_names_or_all_is_a_usage_error_with_status_0(self):
        r = self.tool("kill", "-s", "TERM")
        self.assertEqual(CRITICAL_KILL, r.stderr)
        self.assertEqual([PROBE], r.calls)


class MissingServicesTest(StateTestCase):
    def test_every_command_refuses_names_the_plan_lacks(self):
        for command in ("start", "stop", "restart", "pause", "unpause", "kill"):
            with self.subTest(command=command):
                r = self.tool(command, "a", "nope", "zip", status=1)
                self.assertEqual(warning("missing services [nope,zip]"), r.stderr)
                self.assertEqual([PROBE], r.calls)


class WaitTest(StateTestCase):
    def test_the_engine_wait_replaces_the_tool(self):
        # Containers that already ended with these statuses; the engine's
        # wait prints each and ends with the last one's.
        for name, code in (("proj_a_1", 3), ("proj_a_2", 0), ("proj_b_1", 5)):
            self.run_engine("run", "--name", name, "busybox", "sh", "-c", "exit %d" % code)
        for args in (["wait"], ["--dry-run", "wait"]):
            with self.subTest(args=args):
                r = self.tool(*args, status=5)
                self.assertEqual("3\n0\n5\n", r.stdout)
                self.assertEqual(["wait", "--", "proj_a_1", "proj_a_2", "proj_b_1"], r.calls[-1])
                self.assertEqual([PROBE] * (args[0] == "wait") + [HASH_QUERY, r.calls[-1]],
                                 r.calls)

    def test_without_containers_only_the_separator_is_passed(self):
        self.write_compose("services:\n  a:\n    image: busybox\n    deploy: {replicas: 0}\n")
        r = self.tool("wait")
        self.assertEqual([PROBE, HASH_QUERY, ["wait", "--"]], r.calls)


if __name__ == "__main__":
    unittest.main()
