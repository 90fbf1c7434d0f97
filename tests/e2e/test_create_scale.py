"""create and scale against the engine simulator: both are `up` steps, so
they are checked against the calls and the state that `up` gives."""
import os
import shutil
import unittest

from harness import EngineTestCase

STACK = """\
services:
  a:
    image: busybox
    depends_on: [b]
  b:
    image: busybox
"""


def containers_of(state):
    return {n: c["state"] for n, c in state["containers"].items()}


class CreateTest(EngineTestCase):
    def setUp(self):
        super().setUp()
        self.write_compose(STACK)

    def reset_engine(self):
        shutil.rmtree(self.state_dir)
        os.makedirs(self.state_dir)

    def test_create_is_up_without_start(self):
        cases = [
            ([], ["--no-start"]),
            (["--scale", "a=2", "a"], ["--no-start", "--scale", "a=2", "a"]),
            (["--no-build", "--force-recreate", "b"], ["--no-start", "--no-build",
                                                       "--force-recreate", "b"]),
        ]
        for create_args, up_args in cases:
            with self.subTest(args=create_args):
                self.reset_engine()
                created = self.run_tool("create", *create_args)
                state = containers_of(self.engine_state())
                self.reset_engine()
                up = self.run_tool("up", *up_args)
                self.assertEqual((0, 0), (created.status, up.status), created.stderr)
                # The engine prints the id of each container it creates.
                self.assertEqual(("", len(up.stdout.splitlines())),
                                 (created.stderr, len(created.stdout.splitlines())))
                self.assertEqual(sorted(up.calls), sorted(created.calls))
                self.assertEqual(containers_of(self.engine_state()), state)
                self.assertEqual({"created"}, set(state.values()))

    def test_no_recreate_keeps_a_changed_container(self):
        self.run_tool("create")
        before = self.engine_state()["containers"]["proj_b_1"]["id"]
        self.write_compose(STACK + "    environment: {X: y}\n")
        r = self.run_tool("create", "--no-recreate", "b")
        self.assertEqual(0, r.status, r.stderr)
        self.assertEqual(before, self.engine_state()["containers"]["proj_b_1"]["id"])
        r = self.run_tool("create", "b")
        self.assertNotEqual(before, self.engine_state()["containers"]["proj_b_1"]["id"])

    def test_unknown_service(self):
        r = self.run_tool("create", "zip")
        self.assertEqual((1, "WARNING:zorvan-compose:missing services [zip]\n"),
                         (r.status, r.stderr))


class ScaleTest(EngineTestCase):
    def setUp(self):
        super().setUp()
        self.write_compose(STACK)
        r = self.run_tool("up", "-d")
        self.assertEqual(0, r.status, r.stderr)

    def scale(self, *args, status=0):
        r = self.run_tool("scale", *args)
        self.assertEqual(status, r.status, r.stderr)
        return r

    def test_scales_up_and_down_keeping_the_others(self):
        ids = {n: c["id"] for n, c in self.engine_state()["containers"].items()}
        # A changed configuration is not applied to what exists.
        self.write_compose(STACK + "    environment: {X: y}\n")
        r = self.scale("a=3")
        self.assertEqual({"proj_a_1": "running", "proj_a_2": "running", "proj_a_3": "running",
                          "proj_b_1": "running"}, containers_of(self.engine_state()))
        for name, cid in ids.items():
            self.assertEqual(cid, self.engine_state()["containers"][name]["id"])
        created = [c for c in r.calls if c[0] in ("run", "create")]
        self.assertEqual(["proj_a_2", "proj_a_3"],
                         sorted(c[c.index("--name") + 1] if "--name" in c else
                                next(a[7:] for a in c if a.startswith("--name="))
                                for c in created))
        self.scale("a=1", "b=0", "--no-deps")
        self.assertEqual({"proj_a_1": "running"}, containers_of(self.engine_state()))

    def test_bad_counts_are_refused_before_any_change(self):
        for arg, message in (("a", "--scale a: expected SERVICE=NUM"),
                             ("a=-1", "--scale a=-1: expected SERVICE=NUM"),
                             ("zip=2", "--scale zip=2: no such service: zip"),
                             ("a=1000000000", "--scale a=1000000000: expected SERVICE=NUM")):
            with self.subTest(arg=arg):
                r = self.scale(arg, status=1)
                self.assertTrue(r.stderr.startswith(message), r.stderr)
                self.assertEqual([], [c for c in r.calls if c[0] not in ("--version", "ps")])
        r = self.run_tool("scale")
        self.assertEqual(2, r.status)
        self.assertIn("the following arguments are required: SERVICE=NUM", r.stderr)


if __name__ == "__main__":
    unittest.main()
