"""up and down along the dependency graph: independent containers at once up
to --parallel, dependencies strictly before their dependents (and stopped
after them), failures confined to dependents. The simulator delays every call
and records when each started and ended; the tests check the order of those
recorded events, never how long anything took."""
import json
import os
import signal
import unittest

from harness import EngineTestCase, web_api_db
from stack_calls import HASH_QUERY, POD_CREATE, POD_EXISTS, PROBE, error

# Every call of the simulator sleeps this long first, so that calls that the
# tool runs at once do overlap.
DELAY = "0.3"

INDEPENDENT = "services:\n" + "".join(
    "  s%02d:\n    image: busybox\n" % i for i in range(20))

CHAIN = web_api_db(more="  solo:\n    image: busybox\n")


def most_at_once(spans):
    """The largest number of (start, end) spans open at one moment."""
    events = sorted([(s, 1) for s, _ in spans] + [(e, -1) for _, e in spans])
    open_now = peak = 0
    for _, step in events:
        open_now += step
        peak = max(peak, open_now)
    return peak


class ParallelTestCase(EngineTestCase):
    def setUp(self):
        super().setUp()
        self.times_path = os.path.join(self.tmp, "times.jsonl")

    def up(self, *args, status=0, delay=DELAY):
        r = self.run_tool(*args, env={"ZORVAN_SIM_DELAY": delay,
                                      "ZORVAN_SIM_TIMES": self.times_path})
        self.assertEqual(status, r.status, r.stdout + r.stderr)
        return r

    def spans(self, word, name=None):
        """(start, end) of the recorded calls of subcommand `word`, for the
        container `name` when given (by --name=NAME or a bare NAME)."""
        out = []
        if not os.path.exists(self.times_path):
            return out
        with open(self.times_path) as f:
            for line in f:
                rec = json.loads(line)
                argv = rec["argv"]
                if argv[:1] != [word]:
                    continue
                if name and name not in argv and "--name=" + name not in argv:
                    continue
                out.append((rec["start"], rec["end"]))
        return out

    def clear_times(self):
        if os.path.exists(self.times_path):
            os.unlink(self.times_path)


class ParallelUpTest(ParallelTestCase):
    def test_independent_services_overlap_up_to_the_bound(self):
        for bound in ("3", "8"):
            with self.subTest(parallel=bound):
                self.setUp()
                self.write_compose(INDEPENDENT)
                r = self.up("--parallel", bound, "up", "-d")
                runs = self.spans("run")
                self.assertEqual(20, len(runs))
                self.assertLessEqual(most_at_once(runs), int(bound))
                self.assertGreater(most_at_once(runs), 1)
                self.assertFalse([c for c in r.calls if c[0] == "start"])

    def test_chain_is_never_reordered_and_solo_runs_beside_it(self):
        self.write_compose(CHAIN)
        self.up("up", "-d")
        (db,), (api,), (web,), (solo,) = (self.spans("run", "proj_%s_1" % s)
                                          for s in ("db", "api", "web", "solo"))
        self.assertLessEqual(db[1], api[0])
        self.assertLessEqual(api[1], web[0])
        self.assertLess(solo[0], web[0])

    def test_failed_dependency_stops_only_its_dependents(self):
        self.write_compose(CHAIN + "  late:\n    image: busybox\n    depends_on: [solo]\n")
        self.set_faults({"run": [{"if_arg": "--name=proj_db_1", "exit": 125,
                                  "stderr": "Error: boom\n"}]})
        r = self.up("up", "-d", status=1)
        self.assertEqual({"proj_solo_1", "proj_late_1"}, set(self.engine_state()["containers"]))
        self.assertIn(error("container proj_db_1: run failed with exit status 125"), r.stderr)
        self.assertIn(error("container proj_api_1 not created: its dependency db failed"), r.stderr)
        self.assertIn(error("container proj_web_1 not created: its dependency api failed"), r.stderr)

    def test_probe_runs_beside_the_listing_and_before_every_change(self):
        self.write_compose(CHAIN)
        self.up("up", "-d")
        (probe,), (listing,) = self.spans("--version"), self.spans("ps")
        self.assertLess(listing[0], probe[1])
        after = self.spans("pod") + self.spans("run")
        self.assertEqual(6, len(after))
        for span in after:
            self.assertLessEqual(probe[1], span[0])

    def test_parallel_1_keeps_the_start_order(self):
        self.write_compose(CHAIN)
        r = self.up("--parallel", "1", "up", "-d", delay="0")
        self.assertEqual([PROBE, HASH_QUERY, POD_EXISTS, POD_CREATE],
                         r.calls[:4])
        self.assertEqual(["--name=proj_db_1", "--name=proj_solo_1", "--name=proj_api_1",
                          "--name=proj_web_1"],
                         [c[1] for c in r.calls if c[0] == "run"])

    def test_interrupt_stops_new_calls_and_leaves_no_engine_process(self):
        # To the tool alone (kill), and to its whole process group, as a
        # terminal's Ctrl-C sends it: then the engine processes die of it
        # too, and the tool may see them end before it sees its own signal.
        for group in (False, True):
            with self.subTest(group=group):
                self.write_compose(INDEPENDENT)
                # Every run stays out until it is stopped, so both are at
                # work when the signal comes and both are cut short by it.
                self.set_faults({"run": {"delay": 600}})
                project = "group" if group else "tool"
                runs = lambda calls: [c for c in calls
                                      if c[0] == "run" and "--pod=pod_%s" % project in c]
                tool = self.start_tool("-p", project, "--parallel", "2", "up", "-d")
                self.wait_until(lambda: len(runs(self.all_calls())) == 2, "two run calls")
                tool.send_signal(signal.SIGINT, group=group)
                r = tool.wait()
                # One line for the run, none for each call it cut short.
                self.assertEqual((130, error("up interrupted by SIGINT")), (r.status, r.stderr))
                self.assertEqual(2, len(runs(r.calls)))
                self.assert_no_leaked_processes()

    def test_interrupt_while_the_probe_is_out_ends_the_run_at_once(self):
        self.write_compose(INDEPENDENT)
        self.set_faults({"--version": {"delay": 60}})
        tool = self.start_tool("up", "-d")
        self.wait_until(lambda: ["ps"] in [c[:1] for c in self.all_calls()], "the listing")
        tool.send_signal(signal.SIGINT)
        r = tool.wait(timeout=30)
        self.assertEqual((130, error("up interrupted by SIGINT")), (r.status, r.stderr))
        self.assertFalse([c for c in r.calls if c[0] != "ps" and c != PROBE])
        self.assert_no_leaked_processes()


class ParallelTeardownTest(ParallelTestCase):
    def test_down_and_recreation_stop_dependents_first(self):
        self.write_compose(CHAIN)
        self.up("up", "-d", delay="0")
        self.write_compose(CHAIN.replace("image: postgres", "image: postgres:17"))
        for args in (["up", "-d", "--always-recreate-deps"], ["down"]):
            with self.subTest(args=args):
                self.clear_times()
                self.up(*args)
                for word in ("stop", "rm"):
                    (db,), (api,), (web,) = (self.spans(word, "proj_%s_1" % s)
                                             for s in ("db", "api", "web"))
                    self.assertLessEqual(web[1], api[0], word)
                    self.assertLessEqual(api[1], db[0], word)
                (db_rm,), (db_stop,) = self.spans("rm", "proj_db_1"), self.spans("stop", "proj_db_1")
                self.assertLessEqual(db_stop[1], db_rm[0])


if __name__ == "__main__":
    unittest.main()
