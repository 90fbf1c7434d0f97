"""watch and up --watch: file changes reach the containers as the develop
section says. The simulator's containers share the host's file system, so a
rule's target is a folder of the test, where the copies can be looked at."""
import os
import re
import shutil
import signal

from harness import EngineTestCase

# The calls that bring changes into containers, as opposed to the listing
# that each batch starts with.
ACTING = ("cp", "exec", "restart", "build", "image", "stop", "rm", "run", "start")


class WatchTestCase(EngineTestCase):
    def setUp(self):
        super().setUp()
        self.box = os.path.join(self.tmp, "box")  # what the containers see
        os.makedirs(self.box)

    def in_box(self, *parts):
        return os.path.join(self.box, *parts)

    def start_watch(self, *args, command=("watch", "--no-up")):
        """Starts the watch; returns once it watches, with what it printed
        and called before taken as seen."""
        bg = self.start_tool(*command, *args)

        def watching():
            return any(line.startswith("watching") for line in bg.stdout_so_far().split("\n")[:-1])
        self.wait_until(lambda: watching() or bg.process.poll() is not None, "the watch to start")
        self.assertIsNone(bg.process.poll(), bg.stderr_so_far())
        self.calls_seen = len(self.all_calls())
        self.lines_seen = bg.stdout_so_far().count("\n")
        return bg

    def next_line(self, bg):
        """The next line the watch prints about a service, once it is whole;
        the engine's own output between them (a build's steps) is passed over."""
        while True:
            seen = self.lines_seen = getattr(self, "lines_seen", 0)
            try:
                self.wait_until(lambda: bg.stdout_so_far().count("\n") > seen
                                or bg.process.poll() is not None, "the next batch")
            except AssertionError:
                self.fail("no next batch; stdout:\n%s\nstderr:\n%s"
                          % (bg.stdout_so_far(), bg.stderr_so_far()))
            self.lines_seen += 1
            line = bg.stdout_so_far().split("\n")[seen]
            if re.match(r"^((web|api|worker): |watching )", line) or bg.process.poll() is not None:
                return line

    def read_box(self, rel):
        with open(self.in_box(rel)) as f:
            return f.read()

    def acting_calls(self):
        """The calls that acted since the last look."""
        calls = self.all_calls()
        new, self.calls_seen = calls[self.calls_seen:], len(calls)
        return [c for c in new if c[0] in ACTING]

    def stop(self, bg):
        bg.send_signal(signal.SIGINT)
        r = bg.wait()
        self.assertEqual(0, r.status, r.stderr)
        return r

    def place_folder(self, rel, files):
        """Makes a folder with its files already in it, as one rename."""
        staging = os.path.join(self.tmp, "staging")
        for name, text in files.items():
            path = os.path.join(staging, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        os.rename(staging, os.path.join(self.project_dir, rel))


class SyncTest(WatchTestCase):
    def setUp(self):
        super().setUp()
        self.write_compose(f"""\
services:
  web:
    build: .
    develop:
      watch:
        - path: ./src
          action: sync
          target: {self.box}/app
          initial_sync: true
          ignore: ["**/*.log", "!keep.log", "**/build/"]
""")
        self.write_file("Dockerfile", "FROM alpine\n")
        self.write_file(".dockerignore", "src/*.tmp\n")
        self.write_file("src/index.js", "one\n")
        self.write_file("src/lib/util.js", "two\n")
        self.assertEqual(0, self.run_tool("up", "-d").status)

    def test_initial_sync_then_new_changed_and_removed_files(self):
        self.calls_seen = len(self.all_calls())
        bg = self.start_tool("watch", "--no-up")
        self.assertEqual("web: synced 2 files", self.next_line(bg))
        self.assertEqual("watching 1 path of web", self.next_line(bg))
        self.assertEqual([["cp", self.project_dir + "/src/.", "proj_web_1:" + self.in_box("app")]],
                         self.acting_calls())
        self.assertEqual("two\n", self.read_box("app/lib/util.js"))

        self.write_file("src/index.js", "changed\n")
        self.write_file("src/new.js", "new\n")
        self.assertEqual("web: synced 2 files", self.next_line(bg))
        self.assertEqual(sorted([
            ["cp", self.project_dir + "/src/index.js", "proj_web_1:" + self.in_box("app/index.js")],
            ["cp", self.project_dir + "/src/new.js", "proj_web_1:" + self.in_box("app/new.js")],
        ]), sorted(self.acting_calls()))
        self.assertEqual("changed\n", self.read_box("app/index.js"))

        os.unlink(os.path.join(self.project_dir, "src/new.js"))
        self.assertEqual("web: removed 1 path", self.next_line(bg))
        self.assertEqual([["exec", "proj_web_1", "rm", "-rf", "--", self.in_box("app/new.js")]],
                         self.acting_calls())
        self.assertFalse(os.path.exists(self.in_box("app", "new.js")))
        self.stop(bg)

    def test_a_folder_that_appears_full_is_copied_once(self):
        bg = self.start_watch()
        self.acting_calls()
        self.place_folder("src/pages", {"a.html": "a", "b.html": "b", "deep/c.html": "c"})
        self.assertEqual("web: synced 3 files", self.next_line(bg))
        self.assertEqual([["cp", self.project_dir + "/src/pages/.",
                           "proj_web_1:" + self.in_box("app/pages")]], self.acting_calls())
        self.assertEqual("c", self.read_box("app/pages/deep/c.html"))
        # Its folders are watched from then on.
        self.write_file("src/pages/deep/d.html", "d")
        self.assertEqual("web: synced 1 file", self.next_line(bg))
        self.assertEqual([["cp", self.project_dir + "/src/pages/deep/d.html",
                           "proj_web_1:" + self.in_box("app/pages/deep/d.html")]],
                         self.acting_calls())
        self.stop(bg)

    def test_ignored_paths_exceptions_and_editor_noise_stay_out(self):
        bg = self.start_watch()
        self.acting_calls()
        for rel in ("src/debug.log", "src/keep.log", "src/build/out.o", "src/scratch.tmp",
                    "src/.index.js.swp", "src/index.js~", "src/4913", "src/.git/HEAD",
                    "src/main.js"):
            self.write_file(rel, "x")
        self.assertEqual("web: synced 2 files", self.next_line(bg))
        calls = self.all_calls()[self.calls_seen:]
        self.assertEqual(sorted([
            ["cp", self.project_dir + "/src/keep.log", "proj_web_1:" + self.in_box("app/keep.log")],
            ["cp", self.project_dir + "/src/main.js", "proj_web_1:" + self.in_box("app/main.js")],
        ]), sorted(self.acting_calls()))
        # What is ignored costs no engine call at all, not even a listing.
        self.assertEqual(["ps", "cp", "cp"], [c[0] for c in calls])
        self.stop(bg)

    def test_links_are_copied_as_links_and_fifos_not_at_all(self):
        bg = self.start_watch()
        self.acting_calls()
        os.mkfifo(os.path.join(self.project_dir, "src/pipe"))
        os.symlink("/etc/passwd", os.path.join(self.project_dir, "src/link"))
        self.write_file("src/a.js", "a")
        self.assertEqual("web: synced 2 files", self.next_line(bg))
        self.assertEqual(sorted([
            ["cp", self.project_dir + "/src/a.js", "proj_web_1:" + self.in_box("app/a.js")],
            ["cp", self.project_dir + "/src/link", "proj_web_1:" + self.in_box("app/link")],
        ]), sorted(self.acting_calls()))
        self.assertEqual("/etc/passwd", os.readlink(self.in_box("app/link")))
        self.stop(bg)

    def test_a_folder_with_ignored_files_is_copied_without_them(self):
        bg = self.start_watch()
        self.acting_calls()
        self.place_folder("src/docs", {"a.md": "a", "run.log": "x", "build/b.o": "x",
                                       "sub/c.md": "c"})
        self.assertEqual("web: synced 2 files", self.next_line(bg))
        self.assertEqual([
            ["exec", "proj_web_1", "mkdir", "-p", "--", self.in_box("app/docs")],
            ["cp", self.project_dir + "/src/docs/a.md", "proj_web_1:" + self.in_box("app/docs/a.md")],
            ["cp", self.project_dir + "/src/docs/sub/.", "proj_web_1:" + self.in_box("app/docs/sub")],
        ], self.acting_calls())
        self.assertFalse(os.path.exists(self.in_box("app/docs/run.log")))
        self.stop(bg)

    def test_the_watched_folder_removed_and_made_again(self):
        bg = self.start_watch()
        self.acting_calls()
        shutil.rmtree(os.path.join(self.project_dir, "src"))
        self.assertEqual("web: removed 1 path", self.next_line(bg))
        self.assertEqual([["exec", "proj_web_1", "rm", "-rf", "--", self.in_box("app")]],
                         self.acting_calls())
        self.place_folder("src", {"back.js": "back"})
        self.assertEqual("web: synced 1 file", self.next_line(bg))
        self.assertEqual([["cp", self.project_dir + "/src/.", "proj_web_1:" + self.in_box("app")]],
                         self.acting_calls())
        self.write_file("src/again.js", "again")
        self.assertEqual("web: synced 1 file", self.next_line(bg))
        self.stop(bg)

    def test_a_burst_of_writes_is_one_batch_of_one_copy(self):
        os.makedirs(os.path.join(self.project_dir, "src/deps"))
        bg = self.start_watch()
        self.acting_calls()
        for i in range(10000):
            with open(os.path.join(self.project_dir, "src/deps/m%05d.js" % i), "w") as f:
                f.write("x")
        line = self.next_line(bg)
        calls = self.acting_calls()
        self.stop(bg)
        # Should the kernel's queue overflow, the whole folder is copied instead.
        if calls[0][1] == self.project_dir + "/src/.":
            self.assertRegex(line, r"^web: synced 100\d\d files$")
        else:
            self.assertEqual("web: synced 10000 files", line)
            self.assertEqual([["cp", self.project_dir + "/src/deps/.",
                               "proj_web_1:" + self.in_box("app/deps")]], calls)
        self.assertEqual(10000, len(os.listdir(self.in_box("app/deps"))))

    def test_an_engine_failure_is_told_and_the_watch_goes_on(self):
        bg = self.start_watch()
        self.acting_calls()
        self.set_faults({"cp": {"exit": 125, "stderr": "Error: disk full\n"}})
        self.write_file("src/a.js", "a")
        self.assertEqual("web: sync failed: cp of %s/src/a.js into proj_web_1 ended with status "
                         "125: Error: disk full" % self.project_dir, self.next_line(bg))
        self.set_faults({})
        self.write_file("src/a.js", "a2")
        self.assertEqual("web: synced 1 file", self.next_line(bg))
        self.stop(bg)

    def test_ctrl_c_during_a_copy_ends_it_and_the_watch(self):
        bg = self.start_watch()
        self.acting_calls()
        self.set_faults({"cp": {"delay": 60}})
        self.write_file("src/a.js", "a")
        self.wait_until(lambda: any(c[0] == "cp" for c in self.all_calls()[self.calls_seen:]),
                        "the copy to start")
        r = self.stop(bg)
        self.assertEqual("", r.stderr)
        # The containers stay up.
        self.assertEqual("running", self.engine_state()["containers"]["proj_web_1"]["state"])


class ActionsTest(WatchTestCase):
    def setUp(self):
        super().setUp()
        self.write_compose(f"""\
services:
  web:
    image: alpine
    develop:
      watch:
        - {{path: conf, action: sync+restart, target: {self.box}/conf}}
        - {{path: requirements.txt, action: restart}}
  api:
    image: alpine
    scale: 2
    develop:
      watch:
        - path: api
          action: sync+exec
          target: {self.box}/api
          exec:
            command: [touch, {self.box}/reloaded]
            user: root
            privileged: true
            working_dir: /srv
            environment: {{MODE: dev}}
  worker:
    build: ./worker
    develop:
      watch:
        - {{path: worker/package.json, action: rebuild}}
""")
        for rel in ("conf/app.conf", "requirements.txt", "api/main.py", "worker/package.json"):
            self.write_file(rel, "0\n")
        self.write_file("worker/Dockerfile", "FROM alpine\n")
        os.makedirs(self.in_box("conf"))
        os.makedirs(self.in_box("api"))
        self.assertEqual(0, self.run_tool("up", "-d").status)

    def test_restart_sync_and_restart_and_sync_and_exec(self):
        bg = self.start_watch()
        self.write_file("requirements.txt", "1\n")
        self.assertEqual("web: restarted", self.next_line(bg))
        self.assertEqual([["restart", "proj_web_1"]], self.acting_calls())

        self.write_file("conf/app.conf", "1\n")
        self.assertEqual("web: synced 1 file and restarted", self.next_line(bg))
        self.assertEqual([
            ["cp", self.project_dir + "/conf/app.conf", "proj_web_1:" + self.in_box("conf/app.conf")],
            ["restart", "proj_web_1"],
        ], self.acting_calls())

        self.write_file("api/main.py", "1\n")
        self.assertEqual("api: synced 1 file and ran touch %s/reloaded" % self.box,
                         self.next_line(bg))
        exec_words = ["--user=root", "--privileged", "--workdir=/srv", "--env=MODE=dev"]
        self.assertEqual([
            ["cp", self.project_dir + "/api/main.py", "proj_api_1:" + self.in_box("api/main.py")],
            ["cp", self.project_dir + "/api/main.py", "proj_api_2:" + self.in_box("api/main.py")],
            ["exec", *exec_words, "proj_api_1", "touch", self.in_box("reloaded")],
            ["exec", *exec_words, "proj_api_2", "touch", self.in_box("reloaded")],
        ], self.acting_calls())
        self.assertTrue(os.path.exists(self.in_box("reloaded")))
        self.stop(bg)

    def test_a_failed_rebuild_then_one_that_succeeds(self):
        bg = self.start_watch("--prune")
        self.set_faults({"build": {"exit": 1, "stderr": "Error: step 2 failed\n"}})
        self.write_file("worker/package.json", "1\n")
        self.assertEqual("worker: rebuild failed: build ended with status 1", self.next_line(bg))
        calls = self.acting_calls()
        self.assertEqual(["build"], [c[0] for c in calls])
        self.set_faults({})
        self.write_file("worker/package.json", "2\n")
        self.assertRegex(self.next_line(bg), r"^worker: rebuilt and recreated in \d+\.\ds$")
        calls = self.acting_calls()
        self.assertEqual(["build", "stop", "rm", "run", "image"], [c[0] for c in calls])
        self.assertEqual(["proj_worker_1"] * 2, [c[-1] for c in calls if c[0] in ("stop", "rm")])
        self.assertIn("--name=proj_worker_1", calls[3])
        self.assertEqual(["image", "prune", "-f"], calls[4])
        # The other services are left alone.
        self.assertEqual([], [c for c in calls if any("web" in w or "api" in w for w in c)])
        self.stop(bg)


class CommandTest(WatchTestCase):
    def test_watch_brings_the_services_up_first(self):
        self.write_compose(f"""\
services:
  web:
    image: alpine
    develop: {{watch: [{{path: src, action: sync, target: {self.box}}}]}}
  db:
    image: postgres
""")
        os.makedirs(os.path.join(self.project_dir, "src"))
        bg = self.start_watch("web", command=("watch",))
        state = self.engine_state()["containers"]
        self.assertEqual(["proj_web_1"], list(state))
        self.stop(bg)

    def test_up_watch_detached_watches_after_bringing_up(self):
        self.write_compose(f"""\
services:
  web:
    image: alpine
    develop: {{watch: [{{path: src, action: sync, target: {self.box}}}]}}
""")
        os.makedirs(os.path.join(self.project_dir, "src"))
        bg = self.start_watch(command=("up", "-d", "--watch"))
        self.assertEqual("running", self.engine_state()["containers"]["proj_web_1"]["state"])
        self.write_file("src/a", "a")
        self.assertEqual("web: synced 1 file", self.next_line(bg))
        self.stop(bg)

    def test_up_watch_attached_ends_with_the_following(self):
        self.write_compose(f"""\
services:
  web:
    image: alpine
    command: [sh, -c, "echo up; exec sleep 60"]
    develop: {{watch: [{{path: src, action: sync, target: {self.box}}}]}}
""")
        os.makedirs(os.path.join(self.project_dir, "src"))
        bg = self.start_watch(command=("up", "--no-color", "--watch"))
        self.wait_until(lambda: "[web] | up\n" in bg.stdout_so_far(), "the container to start")
        self.write_file("src/a", "a")
        self.wait_until(lambda: "\nweb: synced 1 file\n" in bg.stdout_so_far(), "the copy")
        self.assertEqual(["cp", self.project_dir + "/src/a", "proj_web_1:" + self.in_box("a")],
                         self.acting_calls()[-1])
        r = self.stop(bg)
        self.assertEqual("", r.stderr)
        self.assertEqual("exited", self.engine_state()["containers"]["proj_web_1"]["state"])

    def test_nothing_to_watch(self):
        self.write_compose("services:\n  web:\n    image: alpine\n"
                           "  api:\n    image: alpine\n    develop: {watch: []}\n")
        for args, message in (
                (("watch",), "no service has a develop.watch section to watch"),
                (("watch", "web", "api"),
                 "none of the services web, api has a develop.watch section to watch"),
                (("up", "--watch", "web"),
                 "none of the services web has a develop.watch section to watch")):
            r = self.run_tool(*args)
            self.assertEqual(1, r.status, args)
            self.assertIn(message, r.stderr)
            self.assertEqual([], [c for c in r.calls if c[0] in ("run", "create")])

    def test_a_malformed_rule_is_refused_at_load(self):
        self.write_compose("services:\n  web:\n    image: alpine\n    develop:\n      watch:\n"
                           "        - {path: src, action: sync}\n")
        r = self.run_tool("config")
        self.assertEqual(1, r.status)
        self.assertIn("service web: develop.watch[0].target is required for the action sync",
                      r.stderr)

    def test_config_shows_the_section(self):
        self.write_compose("services:\n  web:\n    image: alpine\n    develop:\n      watch:\n"
                           "        - {path: src, action: rebuild}\n")
        r = self.run_tool("config")
        self.assertEqual(0, r.status, r.stderr)
        self.assertIn("    develop:\n      watch:\n      - action: rebuild\n        path: src\n",
                      r.stdout)
        self.assertNotIn("develop", r.stderr)
