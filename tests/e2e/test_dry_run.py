"""--dry-run: the engine calls that would change something are printed, not
run, and they are the calls a real run makes. (Every dry run of every test
also checks, in the harness, that the engine and the host stayed as they were.)"""
import ast
import os
import unittest

from harness import EngineTestCase
from stack_calls import PROBE

LOG = "INFO:zorvan-compose:"

# A reverse proxy mounting the engine's socket, a named volume, a network of
# its own and a service depending on another.
STACK = """\
services:
  proxy:
    image: traefik
    volumes: ["{sock}:/var/run/docker.sock", "certs:/certs"]
    networks: [front]
    depends_on: [app]
  app:
    image: example/app
    volumes: ["./data:/data"]
    networks: [front]
volumes:
  certs: {{}}
networks:
  front: {{}}
"""


def printed_calls(stderr):
    """The engine calls in a verbose log, without the program: captured calls
    are logged as a list literal, streamed ones joined by blanks."""
    calls = []
    for line in stderr.splitlines():
        if not line.startswith(LOG):
            continue
        message = line[len(LOG):]
        if message.startswith("['zorvan'"):
            calls.append(ast.literal_eval(message)[1:])
        elif message.startswith("zorvan "):
            calls.append(message.split(" ")[1:])
    return calls


class DryRunTest(EngineTestCase):
    def setUp(self):
        super().setUp()
        self.sock = os.path.join(self.tmp, "run", "docker.sock")
        self.write_compose(STACK.format(sock=self.sock))

    def test_up_prints_the_calls_of_a_real_run_and_runs_only_queries(self):
        for args in (["up", "-d"], ["up", "--no-start"]):
            with self.subTest(args=args):
                self.setUp()
                dry = self.run_tool("--dry-run", "--verbose", *args)
                self.assertEqual(0, dry.status, dry.stderr)
                self.assertTrue(all(c[0] in ("ps", "inspect") or c[1] in ("inspect", "exists")
                                    for c in dry.calls), dry.calls)
                self.assertFalse(os.path.exists(self.sock))
                self.assertFalse(os.path.exists(os.path.join(self.project_dir, "data")))
                real = self.run_tool(*args)
                self.assertEqual(0, real.status, real.stderr)
                self.assertEqual(real.calls[0], PROBE)
                self.assertEqual(real.calls[1:], printed_calls(dry.stderr))

    def test_down_and_state_commands_print_their_calls_of_a_real_run(self):
        self.assertEqual(0, self.run_tool("up", "-d").status)
        for args in (["stop"], ["restart"], ["down", "-v"]):
            with self.subTest(args=args):
                dry = self.run_tool("--dry-run", "--verbose", *args)
                self.assertEqual(0, dry.status, dry.stderr)
                real = self.run_tool(*args)
                self.assertEqual(0, real.status, real.stderr)
                # The stops run concurrently: their order is not fixed.
                self.assertEqual(sorted(real.calls[1:]), sorted(printed_calls(dry.stderr)))


if __name__ == "__main__":
    unittest.main()
