"""Services that depend on each other in a cycle: no container of the cycle
could be created (each needs the other first), so every command that loads
the project stops before it changes anything."""
import unittest

from harness import EngineTestCase
from stack_calls import PROBE


class DependencyCycleTest(EngineTestCase):
    def test_every_command_that_loads_the_project_names_the_cycle(self):
        cases = [
            ("services:\n"
             "  web: {image: nginx, depends_on: [api]}\n"
             "  api: {image: api, links: ['db:database']}\n"
             "  db: {image: postgres, volumes_from: ['web:ro']}\n",
             "dependency cycle: web -> api -> db -> web\n"),
            ("services:\n"
             "  vpn: {image: vpn, network_mode: 'service:vpn'}\n",
             "dependency cycle: vpn -> vpn\n"),
        ]
        commands = [("config",), ("up", "-d"), ("up", "-d", "web"), ("down",), ("ps",),
                    ("run", "--rm", "web", "true"), ("restart",), ("kube",)]
        for compose, message in cases:
            self.write_compose(compose)
            for args in commands:
                with self.subTest(compose=compose, args=args):
                    r = self.run_tool(*args)
                    self.assertEqual(("", message, 1), (r.stdout, r.stderr, r.status))
                    self.assertEqual([], [c for c in r.calls if c != PROBE])
        self.assertEqual({}, self.engine_state()["containers"])

    def test_services_outside_the_cycle_do_not_hide_it(self):
        self.write_compose("services:\n"
                           "  front: {image: nginx, depends_on: [queue, worker]}\n"
                           "  queue: {image: redis}\n"
                           "  worker: {image: w, depends_on: {jobs: {condition: service_healthy}}}\n"
                           "  jobs: {image: j, ipc: 'service:worker'}\n")
        r = self.run_tool("up", "-d", "queue")
        self.assertEqual(("", "dependency cycle: worker -> jobs -> worker\n", 1),
                         (r.stdout, r.stderr, r.status))
        self.assertEqual([], [c for c in r.calls if c != PROBE])


if __name__ == "__main__":
    unittest.main()
