"""How the steps of up, down and the state commands show themselves: the
display on a terminal (read through a terminal emulator), --progress plain
and quiet with COMPOSE_PROGRESS, and the plan a dry run prints."""
import fcntl
import os
import re
import signal
import struct
import subprocess
import sys
import termios
import unittest

try:
    import pyte
except ImportError:
    # Debian's python3-pyte (scripts/install-deps) serves any Python 3 that
    # runs the suite, a pyenv one included: it is pure Python.
    sys.path.append("/usr/lib/python3/dist-packages")
    import pyte

from harness import EngineTestCase, TOOL, TerminalReader, _is_query, web_api_db
from stack_calls import PROBE, error

DONE, FAILED = "\u2714", "\u2718"
ELAPSED = re.compile(r" +\d+\.\ds$")


def pasted(line):
    """The words bash reads from a line pasted into it."""
    done = subprocess.run(["bash", "-c", "set -- " + line + '; printf "%s\\0" "$@"'],
                          capture_output=True, check=True)
    return done.stdout.decode().split("\0")[:-1]


def twenty_services():
    return "services:\n" + "".join("  s%02d:\n    image: img%02d\n" % (i, i) for i in range(20))


class TerminalRun:
    """zorvan-compose with standard error on a terminal of `cols` x `rows`,
    standard output to a file; the screen is read through pyte."""

    def __init__(self, test, args, cols, rows, env=None):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        self._out = open(os.path.join(test.tmp, "stdout-%d" % id(self)), "w+b")
        self.process = subprocess.Popen(
            [TOOL, *args], cwd=test.project_dir, env=test._env(env), stdin=subprocess.DEVNULL,
            stdout=self._out, stderr=slave, start_new_session=True)
        os.close(slave)
        test._sessions.append(self.process.pid)
        self.screen = pyte.Screen(cols, rows)
        self._stream = pyte.ByteStream(self.screen)
        self._master = master
        # The reader closes the master side once the tool and the engines
        # closed the terminal.
        self._reader = TerminalReader(master, self._stream.feed)
        self._lock = self._reader.lock
        test.addCleanup(self._close)

    def _close(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        self._reader.join(10)
        self._out.close()

    def lines(self):
        with self._lock:
            return [line.rstrip() for line in self.screen.display]

    def resize(self, cols, rows):
        """The terminal becomes cols x rows, as a window resized by its user."""
        with self._lock:
            fcntl.ioctl(self._master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
            self.screen.resize(rows, cols)

    def cursor_hidden(self):
        with self._lock:
            return self.screen.cursor.hidden

    def wait(self, timeout=60):
        status = self.process.wait(timeout)
        self._reader.join(timeout)
        self._out.seek(0)
        return status, self._out.read().decode()


class ProgressTest(EngineTestCase):
    def on_terminal(self, *args, cols=100, rows=40, env=None):
        return TerminalRun(self, args, cols, rows, env)

    def shown(self, run):
        """The lines of the screen with text, their elapsed times dropped."""
        return [ELAPSED.sub("", line) for line in run.lines() if line]

    # ------------------------------------------------------------ the display

    def test_twenty_services_come_up_on_one_redrawn_screen(self):
        self.write_compose(twenty_services())
        run = self.on_terminal("up", "-d", env={"ZORVAN_SIM_DELAY": "0.05"})
        status, stdout = run.wait()
        self.assertEqual(0, status)
        # No container IDs: the engine's output is the display's to show.
        self.assertEqual("", stdout)
        lines = self.shown(run)
        self.assertEqual("[+] Running 22/22", lines[0])
        self.assertEqual(sorted([" %s Network proj_default  Created" % DONE,
                                 " %s Pod pod_proj  Created" % DONE]
                                + [" %s Container proj_s%02d_1  Started" % (DONE, i)
                                   for i in range(20)]),
                         sorted(lines[1:]))
        # Every object line ends in its time, and the cursor is back.
        self.assertEqual(22, sum(1 for line in run.lines() if ELAPSED.search(line)))
        self.assertFalse(run.cursor_hidden())
        # An unchanged stack says so instead of nothing.
        again = self.on_terminal("up", "-d")
        self.assertEqual(0, again.wait()[0])
        lines = self.shown(again)
        self.assertEqual("[+] Running 20/20", lines[0])
        self.assertIn(" %s Container proj_s07_1  Running" % DONE, lines)

    def test_a_health_gated_service_shows_what_it_waits_for(self):
        self.write_compose(web_api_db(
            "{condition: service_healthy}",
            '    healthcheck: {test: ["CMD", "pg_isready"], interval: 10ms, retries: 5}\n'))
        # The health check does not answer until the test has seen the wait.
        self.set_faults({"healthcheck": {"delay": 60}})
        run = self.on_terminal("up", "-d")
        waiting = " \u280b Container proj_api_1  Waiting for db (service_healthy)"
        self.wait_until(lambda: any(l.startswith(" ") and "Waiting for db (service_healthy)" in l
                                    for l in run.lines()), "api waiting on the screen")
        self.assertTrue(run.cursor_hidden())
        lines = self.shown(run)
        self.assertEqual("[+] Running 3/4", lines[0])
        self.assertIn(" %s Container proj_db_1  Started" % DONE, lines)
        self.assertTrue(any(l[2:] == waiting[2:] for l in lines), lines)
        # A narrower window: the next drawing fits it, the time still at its edge.
        run.resize(40, 40)
        self.wait_until(lambda: any(l.startswith(" ") and "Container proj_api_1" in l
                                    and ELAPSED.search(l) and len(l) <= 39
                                    for l in run.lines()), "a drawing 40 columns wide")
        # Ctrl-C: the display stops, the cursor comes back, one line says why.
        os.killpg(run.process.pid, signal.SIGINT)
        status, stdout = run.wait()
        self.assertEqual(130, status)
        self.assertEqual("", stdout)
        self.assertFalse(run.cursor_hidden())
        lines = self.shown(run)
        # The tool's last words are no drawing: they may wrap.
        self.assertEqual("ERROR:zorvan-compose:up interrupted by SIGINT", "".join(lines[-2:]))
        self.assertEqual("[+] Running 3/4", lines[0])
        self.assertFalse(any("proj_web_1" in l for l in lines))
        self.assertEqual(4, sum(1 for l in run.lines() if ELAPSED.search(l) and len(l) <= 39))
        self.assertEqual(1, sum(1 for l in lines if l.startswith("[+]")))

    def test_a_narrow_terminal_gets_no_wrapped_line(self):
        self.write_compose(twenty_services())
        run = self.on_terminal("up", "-d", cols=24, rows=40)
        self.assertEqual(0, run.wait()[0])
        lines = [l for l in run.lines() if l]
        self.assertEqual("[+] Running 22/22", lines[0])
        # One line per object: a wrapped one would add a line.
        self.assertEqual(23, len(lines))
        for line in lines:
            self.assertLessEqual(len(line), 23, line)
        self.assertEqual(20, sum(1 for l in lines if l.startswith(" %s Container " % DONE)))

    def test_engine_errors_appear_under_their_object(self):
        self.write_compose(web_api_db())
        self.set_faults({"run": {"if_arg": "--name=proj_api_1", "exit": 125,
                                 "stderr": "Error: image not known\n"}})
        run = self.on_terminal("up", "-d")
        status, stdout = run.wait()
        self.assertEqual(1, status)
        lines = self.shown(run)
        at = lines.index(" %s Container proj_api_1  Error exit status 125" % FAILED)
        self.assertEqual("   Error: image not known", lines[at + 1])
        self.assertIn(" %s Container proj_web_1  Error api failed" % FAILED, lines)
        # The tool's own records are written above the drawing, whole.
        self.assertIn("ERROR:zorvan-compose:container proj_api_1: run failed with exit status 125",
                      lines)
        self.assertLess(lines.index("ERROR:zorvan-compose:container proj_api_1: run failed "
                                    "with exit status 125"), lines.index("[+] Running 3/5"))

    def test_down_and_a_dry_run_on_a_terminal(self):
        self.write_compose(web_api_db())
        dry = self.on_terminal("--dry-run", "up", "-d")
        self.assertEqual(0, dry.wait()[0])
        lines = self.shown(dry)
        self.assertEqual("[+] Running 5/5", lines[0])
        self.assertIn(" %s Container proj_web_1  Started (dry run)" % DONE, lines)
        self.assertFalse(any("DRY-RUN" in l for l in lines))
        self.assertEqual(0, self.run_tool("up", "-d").status)
        down = self.on_terminal("down")
        self.assertEqual(0, down.wait()[0])
        lines = self.shown(down)
        self.assertEqual("[+] Running 5/5", lines[0])
        self.assertEqual(sorted([" %s Container proj_%s_1  Removed" % (DONE, s)
                                 for s in ("web", "api", "db")]
                                + [" %s Pod pod_proj  Removed" % DONE,
                                   " %s Network proj_default  Removed" % DONE]),
                         sorted(lines[1:]))

    # ------------------------------------------------------------ plain and quiet

    def test_plain_is_the_output_of_old_and_quiet_only_errors(self):
        self.write_compose(web_api_db())
        cases = [
            # args, env, stdout lines (container IDs and names), stderr
            ([], {}, 4, ""),
            (["--progress", "plain"], {"COMPOSE_PROGRESS": "quiet"}, 4, ""),
            (["--progress", "quiet"], {}, 0, ""),
            ([], {"COMPOSE_PROGRESS": "quiet"}, 0, ""),
        ]
        for args, env, out_lines, err in cases:
            with self.subTest(args=args, env=env):
                up = self.run_tool(*args, "up", "-d", env=env)
                self.assertEqual(0, up.status, up.stderr)
                self.assertEqual(err, up.stderr)
                # run -d prints three IDs, pod create one.
                self.assertEqual(out_lines, len(up.stdout.splitlines()), up.stdout)
                down = self.run_tool(*args, "down", env=env)
                self.assertEqual(0, down.status, down.stderr)
                self.assertEqual(out_lines > 0, bool(down.stdout), down.stdout)

    def test_quiet_still_shows_the_engines_errors(self):
        self.write_compose(web_api_db())
        self.set_faults({"run": {"if_arg": "--name=proj_api_1", "exit": 125,
                                 "stdout": "half\n", "stderr": "Error: image not known\n"}})
        r = self.run_tool("--progress", "quiet", "up", "-d")
        self.assertEqual(1, r.status)
        self.assertEqual("", r.stdout)
        self.assertEqual("Error: image not known\n"
                         + error("container proj_api_1: run failed with exit status 125")
                         + error("container proj_web_1 not created: its dependency api failed"),
                         r.stderr)

    def test_progress_mode_errors(self):
        self.write_compose(web_api_db())
        cases = [
            (["--progress", "fancy", "ps"], {},
             "argument --progress: invalid choice: 'fancy' "
             "(choose from 'auto', 'tty', 'plain', 'quiet')"),
            (["ps"], {"COMPOSE_PROGRESS": "fancy"},
             "COMPOSE_PROGRESS: invalid choice: 'fancy' "
             "(choose from 'auto', 'tty', 'plain', 'quiet')"),
        ]
        for args, env, message in cases:
            with self.subTest(args=args, env=env):
                r = self.run_tool(*args, env=env)
                self.assertEqual(2, r.status)
                self.assertIn(message, r.stderr)
                self.assertEqual([], r.calls)

    # ------------------------------------------------------------ the dry-run plan

    def test_a_dry_run_prints_the_changes_of_a_real_run_to_paste(self):
        self.write_compose(web_api_db(more="    environment: {GREETING: \"it's $$(id) day\"}\n"
                                      "    command: [sh, -c, \"echo one\\n\\techo 'two'\"]\n"
                                      "    volumes: [\"data:/data\"]\nvolumes:\n  data: {}\n"))
        dry = self.run_tool("--dry-run", "up", "-d")
        self.assertEqual(0, dry.status, dry.stderr)
        self.assertEqual("", dry.stdout)
        lines = dry.stderr.splitlines()
        self.assertTrue(all(l.startswith("DRY-RUN: zorvan ") for l in lines), lines)
        planned = [pasted(l[len("DRY-RUN: "):])[1:] for l in lines]
        words = [a for call in planned for a in call]
        self.assertIn("GREETING=it's $(id) day", words)
        self.assertIn("echo one\n\techo 'two'", words)
        real = self.run_tool("up", "-d")
        self.assertEqual(0, real.status, real.stderr)
        self.assertEqual(PROBE, real.calls[0])
        self.assertEqual([c for c in real.calls[1:] if not _is_query(c)], planned)

    def test_dry_run_plan_with_verbose_and_quiet(self):
        self.write_compose(web_api_db())
        verbose = self.run_tool("--dry-run", "--verbose", "up", "-d")
        self.assertEqual(0, verbose.status)
        self.assertNotIn("DRY-RUN", verbose.stderr)
        self.assertIn("INFO:zorvan-compose:zorvan run ", verbose.stderr)
        quiet = self.run_tool("--dry-run", "--progress", "quiet", "up", "-d")
        self.assertEqual((0, "", ""), (quiet.status, quiet.stdout, quiet.stderr))
        self.assertEqual(0, self.run_tool("up", "-d").status)
        stop = self.run_tool("--dry-run", "stop")
        self.assertEqual(0, stop.status)
        self.assertEqual(sorted("DRY-RUN: zorvan stop -t 10 proj_%s_1\n" % s
                                for s in ("web", "api", "db")),
                         sorted(stop.stderr.splitlines(keepends=True)))


if __name__ == "__main__":
    unittest.main()
