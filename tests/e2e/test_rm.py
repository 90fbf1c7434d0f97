"""rm against the engine simulator: which containers go, the question asked
on a terminal, and the refusal without one."""
import os
import shutil
import signal
import subprocess
import unittest

from harness import TOOL, EngineTestCase
from stack_calls import HASH_QUERY, PROBE

STACK = """\
services:
  a:
    image: busybox
    deploy: {replicas: 2}
    stop_grace_period: 1m30s
  b:
    image: busybox
"""


class RmTest(EngineTestCase):
    def setUp(self):
        super().setUp()
        self.write_compose(STACK)
        self.fresh_stack()

    def fresh_stack(self):
        """Every container running but proj_a_2, which is stopped."""
        shutil.rmtree(self.state_dir)
        os.makedirs(self.state_dir)
        r = self.run_tool("up", "-d")
        self.assertEqual(0, r.status, r.stderr)
        self.run_engine("stop", "proj_a_2")

    def containers(self):
        return sorted(self.engine_state()["containers"])

    def test_removes_stopped_containers_of_the_services(self):
        cases = [
            (["-f"], [["rm", "proj_a_2"]], ["proj_a_1", "proj_b_1"]),
            (["-f", "-v", "a"], [["rm", "-v", "proj_a_2"]], ["proj_a_1", "proj_b_1"]),
            (["-f", "-s", "b", "a"],
             [["stop", "-t", "10", "proj_b_1"], ["stop", "-t", "90", "proj_a_1"],
              ["rm", "proj_b_1", "proj_a_1", "proj_a_2"]], []),
        ]
        for args, calls, left in cases:
            with self.subTest(args=args):
                r = self.run_tool("--parallel", "1", "rm", *args)
                self.assertEqual((0, "", "proj_a_2\n" if "-s" not in args else
                                  "proj_b_1\nproj_a_1\nproj_b_1\nproj_a_1\nproj_a_2\n"),
                                 (r.status, r.stderr, r.stdout))
                self.assertEqual([PROBE, HASH_QUERY] + calls, r.calls)
                self.assertEqual(left, self.containers())
                self.fresh_stack()

    def test_nothing_stopped_removes_nothing(self):
        r = self.run_tool("rm", "-f", "b")
        self.assertEqual((0, "No stopped containers\n", ""), (r.status, r.stderr, r.stdout))
        self.assertEqual([PROBE, HASH_QUERY], r.calls)

    def test_without_force_and_terminal_it_refuses(self):
        r = self.run_tool("rm")
        self.assertEqual(1, r.status)
        self.assertEqual("rm asks before it removes proj_a_2, and standard input is not a "
                         "terminal: pass -f to remove them\n", r.stderr)
        self.assertEqual([PROBE, HASH_QUERY], r.calls)
        self.assertIn("proj_a_2", self.containers())

    def test_dry_run_removes_nothing(self):
        r = self.run_tool("--dry-run", "rm", "-f", "-s", "b")
        self.assertEqual(0, r.status, r.stderr)
        self.assertEqual([HASH_QUERY], r.calls)

    def test_unknown_service(self):
        r = self.run_tool("rm", "-f", "zip")
        self.assertEqual((1, "WARNING:zorvan-compose:missing services [zip]\n"),
                         (r.status, r.stderr))
        self.assertEqual([PROBE], r.calls)

    def rm_on_terminal(self, answer):
        """Runs rm with a terminal on standard input that holds `answer`."""
        master, slave = os.openpty()
        try:
            os.write(master, answer.encode())
            proc = subprocess.run([TOOL, "rm"], cwd=self.project_dir, env=self.env, stdin=slave,
                                  capture_output=True, timeout=60)
        finally:
            os.close(slave)
            os.close(master)
        return proc

    def test_on_a_terminal_it_asks(self):
        question = "Going to remove proj_a_2\nAre you sure? [yN] "
        for answer, removed in (("n\n", False), ("\n", False), ("Yes\n", True)):
            with self.subTest(answer=answer):
                proc = self.rm_on_terminal(answer)
                self.assertEqual((0, b""), (proc.returncode, proc.stderr))
                self.assertEqual(question + ("proj_a_2\n" if removed else ""),
                                 proc.stdout.decode())
                self.assertEqual(not removed, "proj_a_2" in self.containers())

    def test_ctrl_c_at_the_question_removes_nothing(self):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        out = os.path.join(self.tmp, "out")
        with open(out, "w") as stdout:
            proc = subprocess.Popen([TOOL, "rm"], cwd=self.project_dir, env=self.env,
                                    stdin=slave, stdout=stdout, stderr=subprocess.PIPE,
                                    start_new_session=True)
        os.close(slave)
        self._sessions.append(proc.pid)

        def asked():
            with open(out) as f:
                return f.read().endswith("[yN] ")
        self.wait_until(asked, "the question")
        proc.send_signal(signal.SIGINT)
        _, err = proc.communicate(timeout=60)
        self.assertEqual((130, b"ERROR:zorvan-compose:rm interrupted by SIGINT\n"),
                         (proc.returncode, err))
        self.assertIn("proj_a_2", self.containers())


if __name__ == "__main__":
    unittest.main()
