"""down: stops dependents first with the timeout rule, removals,
orphans, volumes with the keep set of a selection, and the pod."""
import unittest

from harness import EngineTestCase
from stack_calls import HASH_QUERY, NETWORK_LS, ORPHAN_QUERY, POD_RM, PROBE, TEARDOWN_TAIL, VOLUME_LS

GRACE = """\
services:
  a:
    image: busybox
    stop_grace_period: 1m30s
  b:
    image: busybox
    stop_grace_period: 2.5s
  c:
    image: busybox
    stop_grace_period: 0
  d:
    image: busybox
    stop_grace_period: "0"
  e:
    image: busybox
    stop_grace_period: 1h
  f:
    image: busybox
"""

# front depends on back; each has a volume of its own, and both share "shared".
VOLUMES = """\
services:
  front:
    image: busybox
    depends_on: [back]
    volumes: ["fv:/f", "shared:/s"]
  back:
    image: busybox
    volumes: ["bv:/b"]
  other:
    image: busybox
    volumes: ["ov:/o", "shared:/s2"]
volumes:
  fv: {}
  bv: {}
  ov: {}
  shared: {}
"""


class DownTest(EngineTestCase):
    def tool(self, *args, status=0):
        r = self.run_tool(*args)
        self.assertEqual(status, r.status, r.stderr)
        return r

    def test_stops_with_the_timeout_rule_then_removes_every_container(self):
        self.write_compose(GRACE)
        self.tool("up", "-d")
        r = self.tool("down")
        stops = {"a": ["-t", "90"], "b": ["-t", "2"], "c": ["-t", "10"], "d": ["-t", "0"],
                 "e": [], "f": ["-t", "10"]}
        names = ["proj_%s_1" % s for s in "fedcba"]
        # The listing finds replicas beyond the planned ones.
        self.assertEqual([PROBE, HASH_QUERY], r.calls[:2])
        self.assertEqual(sorted(["stop"] + stops[n[5]] + [n] for n in names), sorted(r.calls[2:8]))
        # Independent containers are removed at once, in no fixed order.
        self.assertEqual(sorted(["rm", n] for n in names), sorted(r.calls[8:14]))
        self.assertEqual(TEARDOWN_TAIL, r.calls[14:])
        self.assertEqual({}, self.engine_state()["containers"])
        self.assertEqual({}, self.engine_state()["pods"])

    def test_timeout_option_overrides_every_grace_period(self):
        self.write_compose(GRACE)
        self.tool("up", "-d")
        r = self.tool("down", "--timeout", "0")
        self.assertEqual(sorted(["stop", "-t", "0", "proj_%s_1" % s] for s in "abcdef"),
                         sorted(c for c in r.calls if c[0] == "stop"))

    def test_stops_follow_reverse_start_order_with_one_slot(self):
        self.write_compose(GRACE)
        self.tool("up", "-d")
        r = self.tool("--parallel", "1", "down", "-t", "5")
        self.assertEqual([["stop", "-t", "5", "proj_%s_1" % s] for s in "fedcba"], r.calls[2:8])

    def test_orphans_are_stopped_then_removed_one_by_one(self):
        self.write_compose(GRACE)
        self.tool("up", "-d", "a", "b")
        self.write_compose("services:\n  c:\n    image: busybox\n")
        r = self.tool("down", "--remove-orphans")
        # a and b were made side by side, so the engine lists them in either
        # order; the orphans are stopped, then removed, in that order.
        first, second = [c[1] for c in r.calls if c[0] == "stop" and len(c) == 2]
        self.assertEqual({"proj_a_1", "proj_b_1"}, {first, second})
        self.assertEqual([PROBE, HASH_QUERY, ["stop", "-t", "10", "proj_c_1"], ["rm", "proj_c_1"], ORPHAN_QUERY,
                          ["stop", first], ["stop", second],
                          ["rm", first], ["rm", second]] + TEARDOWN_TAIL, r.calls)
        self.assertEqual({}, self.engine_state()["containers"])

    def test_selection_keeps_the_pod_and_the_volumes_of_excluded_services(self):
        self.write_compose(VOLUMES)
        self.tool("up", "-d")
        r = self.tool("down", "-v", "front")
        self.assertEqual([PROBE, HASH_QUERY], r.calls[:2])
        self.assertEqual([["stop", "-t", "10", "proj_back_1"], ["stop", "-t", "10", "proj_front_1"]],
                         sorted(r.calls[2:4]))
        self.assertEqual([["rm", "proj_front_1"], ["rm", "proj_back_1"], VOLUME_LS], r.calls[4:7])
        self.assertEqual([["volume", "rm", "proj_bv"], ["volume", "rm", "proj_fv"]],
                         sorted(r.calls[7:]))
        state = self.engine_state()
        self.assertEqual(["proj_other_1"], list(state["containers"]))
        self.assertEqual(["pod_proj"], list(state["pods"]))
        self.assertEqual(["proj_ov", "proj_shared"], sorted(state["volumes"]))

    def test_selection_with_orphans_removes_excluded_containers_too(self):
        self.write_compose(VOLUMES)
        self.tool("up", "-d")
        r = self.tool("down", "--remove-orphans", "back")
        # The engine lists them in creation order: other before front.
        self.assertEqual([ORPHAN_QUERY, ["stop", "proj_other_1"], ["stop", "proj_front_1"],
                          ["rm", "proj_other_1"], ["rm", "proj_front_1"]],
                         r.calls[r.calls.index(ORPHAN_QUERY):])
        self.assertNotIn(POD_RM, r.calls)

    def test_without_selection_every_project_volume_goes(self):
        self.write_compose(VOLUMES)
        self.tool("up", "-d")
        self.run_engine("volume", "create", "--label", "io.zorvan.compose.project=other", "foreign")
        r = self.tool("down", "-v")
        removed = [c[2] for c in r.calls if c[:2] == ["volume", "rm"]]
        self.assertEqual(["proj_bv", "proj_fv", "proj_ov", "proj_shared"], sorted(removed))
        self.assertEqual(TEARDOWN_TAIL, r.calls[-3:])
        self.assertEqual(["foreign"], list(self.engine_state()["volumes"]))


class NetworkRemovalTest(EngineTestCase):
    tool = DownTest.tool

    def test_down_removes_the_networks_it_created_and_never_external_ones(self):
        self.write_compose("""\
services:
  web:
    image: busybox
    networks: [front, outside]
  other:
    image: busybox
    networks: [front]
networks:
  front: {}
  outside:
    external: true
""")
        self.run_engine("network", "create", "outside")
        self.run_engine("network", "create", "--label", "io.zorvan.compose.project=other", "theirs")
        self.tool("up", "-d")
        self.assertEqual(["outside", "theirs", "proj_front"], list(self.engine_state()["networks"]))
        r = self.tool("down", "web")
        self.assertNotIn(NETWORK_LS, r.calls)
        self.assertIn("proj_front", self.engine_state()["networks"])
        r = self.tool("down")
        self.assertEqual([POD_RM, NETWORK_LS, ["network", "rm", "proj_front"]], r.calls[-3:])
        self.assertEqual(["outside", "theirs"], list(self.engine_state()["networks"]))


if __name__ == "__main__":
    unittest.main()
