"""Helpers for end-to-end tests: the built zorvan-compose against the engine simulator.

Every test of a subclass of `EngineTestCase` gets its own project directory,
simulator state directory, call log and home directory, and runs with the
simulator (tests/engine-sim/zorvan) first on PATH, so the default engine
"zorvan" is the simulator.

    class UpTest(EngineTestCase):
        def test_detached_up_runs_then_starts(self):
            self.write_compose("services:\\n  web:\\n    image: nginx\\n")
            r = self.run_tool("up", "-d")
            self.assertEqual(0, r.status, r.stderr)
            self.assertIn(["start", "proj_web_1"], r.calls)

The project directory is named "proj", so the default project name is proj.
tearDown fails the test when a process started by the simulator, or an
engine process started by the tool, is still alive.

Environment: ZC_BIN (the tool; default build/zorvan-compose under the
repository root) and ZC_ENGINE_SIM (the simulator; default
tests/engine-sim/zorvan).
"""
import json
import marshal
import os
import shutil
import signal
import stat
import subprocess
import tempfile
import threading
import time
import tty as tty_mode
import unittest
from dataclasses import dataclass, field

REPO_ROOT = os.environ.get("ZC_SOURCE_DIR") or os.path.dirname(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOL = os.environ.get("ZC_BIN") or os.path.join(REPO_ROOT, "build", "zorvan-compose")
SIMULATOR = os.environ.get("ZC_ENGINE_SIM") or os.path.join(
    REPO_ROOT, "tests", "engine-sim", "zorvan")

# A run that takes longer than this has hung: the test fails instead of blocking the suite.
DEFAULT_TIMEOUT = 60


@dataclass
class Result:
    """The outcome of one process run by the harness.

    status: the exit status, or minus the signal number that ended it.
    calls: the argument vectors (without the program name) of the engine
        calls recorded during the run, in the order they were recorded.
    records: the full records of those calls: {"argv", "cwd", "env"}, env
        holding the ZORVAN_* variables the engine saw.
    """
    status: int
    stdout: str
    stderr: str
    calls: list = field(default_factory=list)
    records: list = field(default_factory=list)


class Background:
    """A process started by `start_tool` or `start_engine`; its output goes to
    files, so it never blocks on a full pipe and can be read while it runs."""

    def __init__(self, test, argv, cwd, env, stdin):
        self._test = test
        self._log_offset = test._log_size()
        self._out = tempfile.TemporaryFile(dir=test.tmp)
        self._err = tempfile.TemporaryFile(dir=test.tmp)
        self.process = subprocess.Popen(
            argv, cwd=cwd, env=env, stdout=self._out, stderr=self._err,
            stdin=subprocess.PIPE if stdin is not None else subprocess.DEVNULL,
            start_new_session=True)
        if stdin is not None:
            self.process.stdin.write(stdin.encode())
            self.process.stdin.close()
        test._sessions.append(self.process.pid)
        test.addCleanup(self._close)

    def _close(self):
        if self.process.poll() is None:
            _kill_group(self.process.pid)
            self.process.wait()
        self._out.close()
        self._err.close()

    @property
    def pid(self):
        return self.process.pid

    def send_signal(self, sig, group=False):
        """Sends sig to the process, or to its whole process group as a
        terminal's Ctrl-C does (the engine processes it started included)."""
        if group:
            os.killpg(self.process.pid, sig)
        else:
            self.process.send_signal(sig)

    def stdout_so_far(self):
        return _read_all(self._out)

    def stderr_so_far(self):
        return _read_all(self._err)

    def wait(self, timeout=DEFAULT_TIMEOUT):
        """Waits for the exit and returns its Result; on time-out the process
        group is killed and the test fails."""
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            _kill_group(self.process.pid)
            self.process.wait()
            self._test.fail("timed out after %ss: %s\nstdout:\n%s\nstderr:\n%s" % (
                timeout, self.process.args, self.stdout_so_far(), self.stderr_so_far()))
        records = self._test._records_from(self._log_offset)
        return Result(status, self.stdout_so_far(), self.stderr_so_far(),
                      [r["argv"] for r in records], records)


class EngineTestCase(unittest.TestCase):
    """Base class of every end-to-end test. Per test it provides:

    self.tmp          a temporary directory removed after the test
    self.project_dir  <tmp>/proj, the default working directory of runs
    self.state_dir    the simulator state (ZORVAN_SIM_STATE)
    self.log_path     the simulator call log (ZORVAN_SIM_LOG)
    self.env          the environment of runs: PATH with the simulator
                      first, HOME in tmp, no COMPOSE_* or ZORVAN_* variables
                      other than the simulator's own
    """

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="zc-e2e-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.project_dir = os.path.join(self.tmp, "proj")
        self.state_dir = os.path.join(self.tmp, "engine")
        self.log_path = os.path.join(self.tmp, "engine-calls.jsonl")
        home = os.path.join(self.tmp, "home")
        for d in (self.project_dir, self.state_dir, home):
            os.makedirs(d)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("COMPOSE_", "ZORVAN_", "XDG_"))}
        env.update(PATH=os.path.dirname(os.path.abspath(SIMULATOR)) + os.pathsep
                   + os.environ.get("PATH", "/usr/bin:/bin"),
                   HOME=home, ZORVAN_SIM_STATE=self.state_dir, ZORVAN_SIM_LOG=self.log_path)
        self.env = env
        self._sessions = []

    def tearDown(self):
        self.assert_no_leaked_processes()

    # ------------------------------------------------------------ running

    def run_tool(self, *args, cwd=None, env=None, stdin=None, timeout=DEFAULT_TIMEOUT,
                 terminal=False):
        """Runs zorvan-compose with args (cwd defaults to the project
        directory; env entries are added to self.env, a None value removes
        one) and returns its Result with the engine calls of this run.
        With terminal, standard output is a terminal (raw: line feeds are
        not turned into carriage return and line feed) instead of a pipe."""
        self.assertTrue(os.access(TOOL, os.X_OK),
                        "zorvan-compose not found at %s: build it or set ZC_BIN" % TOOL)
        if "--dry-run" not in map(str, args):
            return self._run([TOOL, *map(str, args)], cwd, env, stdin, timeout, terminal)
        # Every dry run of every test checks that it changed nothing.
        engine_before, host_before = self.engine_state(), self._host_tree()
        result = self._run([TOOL, *map(str, args)], cwd, env, stdin, timeout, terminal)
        self.assertEqual(engine_before, self.engine_state(), "a dry run changed the engine")
        self.assertEqual(host_before, self._host_tree(), "a dry run changed the host")
        return result

    def run_engine(self, *args, cwd=None, env=None, stdin=None, timeout=DEFAULT_TIMEOUT):
        """Runs the simulator directly, for setting up or inspecting engine
        state; the call is recorded like any other."""
        return self._run([SIMULATOR, *map(str, args)], cwd, env, stdin, timeout)

    def start_tool(self, *args, cwd=None, env=None, stdin=None):
        """Starts zorvan-compose in the background, in its own session;
        returns a Background (send_signal, stdout_so_far, wait)."""
        return Background(self, [TOOL, *map(str, args)], cwd or self.project_dir,
                          self._env(env), stdin)

    def start_engine(self, *args, cwd=None, env=None, stdin=None):
        """Starts the simulator in the background (see start_tool)."""
        return Background(self, [SIMULATOR, *map(str, args)], cwd or self.project_dir,
                          self._env(env), stdin)

    def wait_until(self, predicate, what, timeout=DEFAULT_TIMEOUT):
        """Polls predicate until it is true, for synchronising with a
        background process; fails the test with `what` on time-out."""
        deadline = time.monotonic() + timeout
        while not predicate():
            if time.monotonic() > deadline:
                self.fail("timed out waiting for " + what)
            time.sleep(0.02)

    # ------------------------------------------------------------ fixtures

    def write_file(self, relpath, text, mode=None):
        """Writes text to a file under the project directory (parents are
        created) and returns its absolute path."""
        path = os.path.join(self.project_dir, relpath)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        if mode is not None:
            os.chmod(path, mode)
        return path

    def write_compose(self, text, name="compose.yaml"):
        """Writes a compose file into the project directory; returns its path."""
        return self.write_file(name, text)

    def seed_image(self, *names):
        """Makes the engine hold these images, as a pull would, without
        recording the calls."""
        env = dict(self.env)
        del env["ZORVAN_SIM_LOG"]
        for name in names:
            subprocess.run([SIMULATOR, "pull", "-q", name], env=env, check=True,
                           stdout=subprocess.DEVNULL)

    def set_faults(self, faults):
        """Replaces the simulator faults: a map from the leading words of an
        engine argument vector ("volume inspect", "start", "--version") to a
        fault or a list of faults; see tests/engine-sim/README.md."""
        with open(os.path.join(self.state_dir, "faults.json"), "w") as f:
            json.dump(faults, f)

    # ------------------------------------------------------------ inspection

    def engine_state(self):
        """The simulator state: {"images", "containers", "pods", "volumes",
        "networks", "processes"}; containers are keyed by name in creation
        order, each with id, image, labels, state (created, running, paused,
        exited), exit_code, env, command, pod, networks, volumes, args."""
        try:
            with open(os.path.join(self.state_dir, "state.marshal"), "rb") as f:
                return marshal.load(f)
        except FileNotFoundError:
            return {"images": {}, "containers": {}, "pods": {}, "volumes": {},
                    "networks": {}, "processes": []}

    def all_calls(self):
        """Every engine argument vector recorded in this test so far."""
        return [r["argv"] for r in self._records_from(0)]

    def assert_no_leaked_processes(self):
        """Fails when a container process of the simulator, or any process
        left in the session of a process this test started in the
        background or ran, is still alive; kills them first, so one leak
        does not spoil the next test."""
        leaks = []
        groups = [p["pgid"] for p in self.engine_state().get("processes", [])]
        for pgid in groups + self._sessions:
            if not _wait_group_gone(pgid, 2.0):
                leaks.append(pgid)
                _kill_group(pgid)
        self.assertEqual([], leaks, "process groups still alive after the test")

    # ------------------------------------------------------------ internals

    def _env(self, extra):
        env = dict(self.env)
        for k, v in (extra or {}).items():
            if v is None:
                env.pop(k, None)
            else:
                env[k] = v
        return env

    def _run(self, argv, cwd, env, stdin, timeout, on_terminal=False):
        offset = self._log_size()
        stdout, reader = subprocess.PIPE, None
        if on_terminal:
            master, stdout = os.openpty()
            tty_mode.setraw(stdout)
            reader = TerminalReader(master)
        try:
            proc = subprocess.Popen(argv, cwd=cwd or self.project_dir, env=self._env(env),
                                    stdin=subprocess.PIPE, stdout=stdout,
                                    stderr=subprocess.PIPE, start_new_session=True)
        finally:
            if reader:
                os.close(stdout)
        self._sessions.append(proc.pid)
        try:
            out, err = proc.communicate(stdin.encode() if stdin is not None else b"", timeout)
        except subprocess.TimeoutExpired:
            _kill_group(proc.pid)
            out, err = proc.communicate()
            if reader:
                out = reader.text(timeout)
            self.fail("timed out after %ss: %s\nstdout:\n%s\nstderr:\n%s"
                      % (timeout, argv, out.decode(errors="replace"),
                         err.decode(errors="replace")))
        if reader:
            out = reader.text(timeout)
        records = self._records_from(offset)
        if argv[0] == TOOL:
            records = _probe_first(records)
        return Result(proc.returncode, out.decode(errors="replace"),
                      err.decode(errors="replace"), [r["argv"] for r in records], records)

    def _host_tree(self):
        """Every path under the test's directory, but the simulator's own
        files, with its type and, for a file, its size and modification time."""
        tree = {}
        for root, dirs, files in os.walk(self.tmp):
            dirs[:] = [d for d in dirs if os.path.join(root, d) != self.state_dir]
            for name in dirs + files:
                path = os.path.join(root, name)
                if path == self.log_path:
                    continue
                st = os.lstat(path)
                kind = stat.S_IFMT(st.st_mode)
                tree[path] = (kind, st.st_size, st.st_mtime_ns) if stat.S_ISREG(kind) else (kind,)
        return tree

    def _log_size(self):
        try:
            return os.path.getsize(self.log_path)
        except FileNotFoundError:
            return 0

    def _records_from(self, offset):
        try:
            with open(self.log_path, "rb") as f:
                f.seek(offset)
                data = f.read()
        except FileNotFoundError:
            return []
        return [json.loads(line) for line in data.decode().splitlines()]


def web_api_db(db_condition=None, db_lines="", more=""):
    """The project the up tests build on: web depends on api, api on db.
    `db_condition` is the flow map of api's dependency on db (a plain list
    entry when None), `db_lines` more keys of db, `more` further services."""
    api_needs = ("    depends_on: [db]\n" if db_condition is None
                 else "    depends_on:\n      db: %s\n" % db_condition)
    return ("services:\n"
            "  web:\n    image: nginx\n    depends_on: [api]\n"
            "  api:\n    image: example/api\n" + api_needs +
            "  db:\n    image: postgres\n" + db_lines + more)


PROBE_ARGV = ["--version", ""]
QUERY_COMMANDS = {"ps", "inspect", "images", "logs", "stats", "port", "top"}
OBJECT_QUERIES = {"inspect", "exists", "ls", "list", "ps"}


def _is_query(argv):
    if argv[:1] and argv[0] in QUERY_COMMANDS:
        return True
    return argv[:1] in (["volume"], ["network"], ["pod"], ["image"]) and argv[1:2] and \
        argv[1] in OBJECT_QUERIES


def _probe_first(records):
    """The tool starts its version probe first and lets queries run beside
    it, so which of them the simulator records first is a race of process
    start-ups. The probe is listed where the tool started it; it is left in
    place when anything but a query came before it, which a test must see."""
    for i, rec in enumerate(records):
        if rec["argv"] == PROBE_ARGV:
            if all(_is_query(r["argv"]) for r in records[:i]):
                return [rec] + records[:i] + records[i + 1:]
            break
    return records


class TerminalReader:
    """Reads the master side of a terminal until every writer has closed the
    other side, so nothing written to it is lost or blocks the writer; each
    chunk goes to on_chunk, under `lock`, when one is given."""

    def __init__(self, master, on_chunk=None):
        self._master, self._data = master, bytearray()
        self._on_chunk = on_chunk or self._data.extend
        self.lock = threading.Lock()
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        try:
            while True:
                chunk = os.read(self._master, 65536)
                if not chunk:
                    break
                with self.lock:
                    self._on_chunk(chunk)
        except OSError:  # EIO: the last writer closed its side
            pass
        finally:
            os.close(self._master)

    def join(self, timeout):
        self._thread.join(timeout)

    def text(self, timeout):
        self.join(timeout)
        return bytes(self._data)


def _read_all(f):
    f.flush()
    f.seek(0)
    return f.read().decode(errors="replace")


def _group_alive(pgid):
    try:
        os.killpg(pgid, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


def _wait_group_gone(pgid, seconds):
    # Killed processes linger briefly until their parent (or init) reaps them.
    deadline = time.monotonic() + seconds
    while _group_alive(pgid):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def _kill_group(pgid):
    try:
        os.killpg(pgid, signal.SIGKILL)
    except ProcessLookupError:
        pass
