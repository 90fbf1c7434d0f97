"""The engine simulator through its command line: what the tool relies on."""
import os
import signal
import subprocess
import unittest

from harness import SIMULATOR, EngineTestCase

PROJECT_LABEL = "io.zorvan.compose.project"
HASH_FORMAT = '{{ index .Labels "io.zorvan.compose.config-hash"}}'


def sig_ignored(pid, sig):
    with open("/proc/%d/status" % pid) as f:
        mask = next(l for l in f if l.startswith("SigIgn:")).split()[1]
    return bool(int(mask, 16) >> (sig - 1) & 1)


class SimTestCase(EngineTestCase):
    def engine(self, *args, **kw):
        return self.run_engine(*args, **kw)

    def assertEngine(self, args, status, stdout=None, stderr=None):
        r = self.engine(*args)
        self.assertEqual(status, r.status, "%s\n%s" % (args, r.stderr))
        if stdout is not None:
            self.assertEqual(stdout, r.stdout, args)
        if stderr is not None:
            self.assertEqual(stderr, r.stderr, args)
        return r

    def container(self, name):
        return self.engine_state()["containers"][name]

    def wait_for_process(self, name):
        self.wait_until(lambda: any(p["container"] == name
                                    for p in self.engine_state()["processes"]),
                        "the process of " + name)
        return next(p for p in self.engine_state()["processes"] if p["container"] == name)


class RecordingTest(SimTestCase):
    def test_records_argv_cwd_and_engine_variables(self):
        tricky = 'q"b\\ t\tn\nü€😀'
        r = self.engine("--version", "", env={"ZORVAN_FOO": tricky, "ZORVAN_SIM_X": "1",
                                             "OTHER": "2"})
        r2 = self.engine("frobnicate", tricky, cwd=self.state_dir)
        self.assertEqual([{"argv": ["--version", ""], "cwd": self.project_dir,
                           "env": {"ZORVAN_FOO": tricky}},
                          {"argv": ["frobnicate", tricky], "cwd": self.state_dir, "env": {}}],
                         r.records + r2.records)

    def test_concurrent_calls_lose_no_record_and_no_update(self):
        procs = [subprocess.Popen([SIMULATOR, "volume", "create", "v%d" % i], env=self.env,
                                  stdout=subprocess.DEVNULL) for i in range(12)]
        self.assertEqual([0] * 12, [p.wait() for p in procs])
        self.assertEqual(sorted(["volume", "create", "v%d" % i] for i in range(12)),
                         sorted(self.all_calls()))
        self.assertEqual(sorted("v%d" % i for i in range(12)),
                         sorted(self.engine_state()["volumes"]))


class AnswerTest(SimTestCase):
    def test_version_probe(self):
        self.assertEngine(["--version", ""], 0, "zorvan version 4.9.3\n", "")

    def test_unknown_subcommand(self):
        self.assertEngine(["frobnicate", "x"], 125, "",
                          "Error: unrecognized command `zorvan frobnicate`\n"
                          "Try 'zorvan --help' for more information\n")

    def test_usage_says_it_is_a_test_device(self):
        r = self.assertEngine(["--help"], 0)
        self.assertIn("THIS IS NOT A CONTAINER ENGINE", r.stdout)

    def test_volume_lifecycle(self):
        steps = [
            (["volume", "inspect", "p_db"], 125, "",
             "Error: inspecting object: no such volume p_db\n"),
            (["volume", "create", "--label", PROJECT_LABEL + "=p", "--label", "x=1",
              "--driver", "local", "--opt", "type=tmpfs", "--opt", "o=size=1m", "p_db"],
             0, "p_db\n", ""),
            (["volume", "create", "p_db"], 125, "",
             "Error: volume with name p_db already exists: volume already exists\n"),
            (["volume", "create", "--label", PROJECT_LABEL + "=q", "q_db"], 0, "q_db\n", ""),
            (["volume", "inspect", "p_db"], 0, None, ""),
            (["volume", "ls", "--noheading", "--filter", "label=%s=p" % PROJECT_LABEL,
              "--format", "{{.Name}}"], 0, "p_db\n", ""),
            (["volume", "ls", "--noheading", "--filter", "label=" + PROJECT_LABEL,
              "--format", "{{.Name}}"], 0, "p_db\nq_db\n", ""),
            (["volume", "rm", "p_db"], 0, "p_db\n", ""),
            (["volume", "rm", "p_db"], 125, "",
             'Error: no volume with name "p_db" found: no such volume\n'),
            (["volume", "inspect", "p_db"], 125, None, None),
        ]
        for args, status, stdout, stderr in steps:
            self.assertEngine(args, status, stdout, stderr)
            if args[:2] == ["volume", "create"] and args[-1] == "p_db" and status == 0:
                self.assertEqual({"labels": {PROJECT_LABEL: "p", "x": "1"}, "driver": "local",
                                  "opts": {"type": "tmpfs", "o": "size=1m"}},
                                 self.engine_state()["volumes"]["p_db"])

    def test_persistent_options_may_follow_the_subcommand(self):
        cases = [
            (["volume", "--log-level", "debug", "create", "v"], 0, "v\n", ""),
            (["volume", "--log-level=debug", "ls", "--log-level", "debug", "--noheading",
              "--format", "{{.Name}}"], 0, "v\n", ""),
            (["network", "--log-level", "debug", "exists", "v"], 1, "", ""),
            (["volume", "--bogus", "ls"], 125, "", "Error: unknown flag: --bogus\n"),
            (["pod", "--log-level", "debug"], 125, "",
             "Error: missing command 'zorvan pod COMMAND'\n"),
        ]
        for args, status, stdout, stderr in cases:
            self.assertEngine(args, status, stdout, stderr)

    def test_volume_in_use_is_not_removed(self):
        self.seed_image("img")
        self.assertEngine(["create", "--name=c", "-v", "data:/data", "img"], 0)
        self.assertEqual({"labels": {}, "driver": "local", "opts": {}},
                         self.engine_state()["volumes"]["data"])
        r = self.assertEngine(["volume", "rm", "data"], 125)
        self.assertIn("volume is being used", r.stderr)
        self.assertEngine(["rm", "c"], 0, "c\n")
        self.assertEngine(["volume", "rm", "data"], 0, "data\n")

    def test_network_lifecycle(self):
        create = ["network", "create", "--label", PROJECT_LABEL + "=p", "--internal",
                  "--driver", "bridge", "--opt", "mtu=1400", "--ipam-driver", "dhcp",
                  "--ipv6", "--subnet", "10.5.0.0/16", "--ip-range", "10.5.1.0/24",
                  "--gateway", "10.5.0.1", "p_back"]
        self.assertEngine(["network", "exists", "p_back"], 1, "", "")
        self.assertEngine(create, 0, "p_back\n", "")
        self.assertEngine(["network", "exists", "p_back"], 0, "", "")
        self.assertEngine(create, 125, "",
                          "Error: network name p_back already used: network already exists\n")
        net = self.engine_state()["networks"]["p_back"]
        self.assertEqual(({PROJECT_LABEL: "p"}, True, {"mtu": "1400"}, "dhcp", True,
                          ["10.5.0.0/16"], ["10.5.1.0/24"], ["10.5.0.1"]),
                         (net["labels"], net["internal"], net["opts"], net["ipam_driver"],
                          net["ipv6"], net["subnets"], net["ip_ranges"], net["gateways"]))

    def test_pod_create_twice_and_rm(self):
        self.assertEngine(["pod", "create", "--name=pod_p", "--infra=false", "--share="], 0)
        self.assertEngine(["pod", "create", "--name=pod_p"], 125, "",
                          'Error: adding pod to state: name "pod_p" is in use: '
                          "pod already exists\n")
        self.assertEqual(["--name=pod_p", "--infra=false", "--share="],
                         self.engine_state()["pods"]["pod_p"]["args"])
        self.assertEngine(["pod", "rm", "pod_p"], 0)
        self.assertEngine(["pod", "rm", "pod_p"], 125, "",
                          "Error: no pod with name or ID pod_p found: no such pod\n")


class ContainerTest(SimTestCase):
    def setUp(self):
        super().setUp()
        self.seed_image("img")

    def test_create_records_options_labels_and_command(self):
        self.engine("network", "create", "p_default")
        self.engine("pod", "create", "--name=pod_p")
        args = ["--name=p_web_1", "--pod=pod_p", "--label", "a=1", "--label", "b=x=y",
                "-e", "K=V", "--env=E=2", "--network=p_default", "--network-alias=web",
                "--http-proxy=false", "--tty", "-i", "-p", "80:80", "--entrypoint", '["sh", "-c"]',
                "img", "echo", "--not-an-option"]
        r = self.assertEngine(["create"] + args, 0)
        c = self.container("p_web_1")
        self.assertEqual(c["id"] + "\n", r.stdout)
        self.assertEqual(("img", {"a": "1", "b": "x=y"}, "created", {"K": "V", "E": "2"},
                          ["echo", "--not-an-option"], ["sh", "-c"], "pod_p", ["p_default"], args),
                         (c["image"], c["labels"], c["state"], c["env"], c["command"],
                          c["entrypoint"], c["pod"], c["networks"], c["args"]))

    def test_create_errors(self):
        self.engine("create", "--name=c", "img")
        cases = [
            (["create", "--name=c", "img"], 'Error: creating container storage: the container '
             'name "c" is already in use by %s. You have to remove that container to be able '
             'to reuse that name: that name is already in use\n' % self.container("c")["id"]),
            (["create", "--name=d", "--pod=nopod", "img"],
             "Error: no pod with name or ID nopod found: no such pod\n"),
            (["create", "--name=d", "--network=nonet", "img"],
             "Error: unable to find network with name or ID nonet: network not found\n"),
            (["create", "--name=d", "--requires=ghost", "img"],
             'Error: no container with name or ID "ghost" found: no such container\n'),
            (["create", "--name=d", "--bogus", "img"], "Error: unknown flag: --bogus\n"),
            (["run", "--name=d", "-e"], "Error: flag needs an argument: -e\n"),
        ]
        for args, stderr in cases:
            self.assertEngine(args, 125, "", stderr)
        self.assertEqual(["c"], list(self.engine_state()["containers"]))

    def test_network_modes_need_no_network(self):
        for i, mode in enumerate(["host", "none", "bridge", "container:x", "slirp4netns:a=b",
                                  "pasta", "ns:/proc/1/ns/net", "private"]):
            self.assertEngine(["create", "--name=c%d" % i, "--network=" + mode, "img"], 0)

    def test_run_detached_start_stop_rm(self):
        r = self.assertEngine(["run", "--name=c", "-d", "img", "sleep", "9"], 0)
        self.assertEqual(self.container("c")["id"] + "\n", r.stdout)
        self.assertEqual("running", self.container("c")["state"])
        self.assertEngine(["start", "c"], 0, "c\n")
        self.assertEngine(["rm", "c"], 125, "",
                          "Error: cannot remove container %s as it is running - running or "
                          "paused containers cannot be removed without force: container state "
                          "improper\n" % self.container("c")["id"])
        self.assertEngine(["pause", "c"], 0, "c\n")
        self.assertEqual("paused", self.container("c")["state"])
        self.assertEngine(["unpause", "c"], 0, "c\n")
        self.assertEngine(["stop", "-t", "0", "c"], 0, "c\n")
        self.assertEqual(("exited", 0), (self.container("c")["state"],
                                         self.container("c")["exit_code"]))
        self.assertEngine(["restart", "c"], 0, "c\n")
        self.assertEngine(["kill", "--signal", "HUP", "c"], 0, "c\n")
        self.assertEqual(("exited", 129), (self.container("c")["state"],
                                           self.container("c")["exit_code"]))
        self.assertEngine(["wait", "--", "c"], 129, "129\n")
        self.assertEngine(["rm", "c"], 0, "c\n")
        self.assertEngine(["stop", "c"], 125, "",
                          'Error: no container with name or ID "c" found: no such container\n')

    def test_missing_image_is_pulled_unless_unpullable(self):
        self.set_faults({"pull": [{"if_arg": "bad/img", "exit": 125,
                                   "stderr": "Error: bad/img: image not known\n"}]})
        self.assertEngine(["create", "--name=a", "team/app:1.2"], 0)
        self.assertEqual(("team/app", "1.2"),
                         tuple(self.engine_state()["images"]["team/app:1.2"][k]
                               for k in ("repository", "tag")))
        self.assertEngine(["create", "--name=b", "bad/img"], 125, "",
                          "Error: initializing source docker://bad/img: reading manifest: "
                          "manifest unknown\n")
        self.assertEngine(["pull", "bad/img"], 125, "", "Error: bad/img: image not known\n")
        self.assertEngine(["pull", "-q", "good/img"], 0)
        self.assertIn("good/img:latest", self.engine_state()["images"])


class PsTest(SimTestCase):
    def setUp(self):
        super().setUp()
        self.seed_image("img")
        for name, labels, detach in [
                ("p_web_1", [PROJECT_LABEL + "=p", "io.zorvan.compose.config-hash=h1"], True),
                ("p_db_1", [PROJECT_LABEL + "=p", "tier=db"], False),
                ("q_web_1", [PROJECT_LABEL + "=q", "io.zorvan.compose.config-hash=h2"], True)]:
            label_args = [w for l in labels for w in ("--label", l)]
            self.engine("run" if detach else "create", "--name=" + name,
                        *(["-d"] if detach else []), *label_args, "img")

    def test_filters_and_templates(self):
        ids = {n: c["id"][:12] for n, c in self.engine_state()["containers"].items()}
        proj = "label=%s=p" % PROJECT_LABEL
        cases = [
            (["-a", "--filter", proj, "--format", HASH_FORMAT], "h1\n\n"),
            (["--filter", proj, "-a", "--format", "{{ .Names }}"], "p_web_1\np_db_1\n"),
            (["--filter", proj, "--format", "{{.Names}}"], "p_web_1\n"),
            (["-a", "--filter", proj, "--filter", "label=tier=db", "--format", "{{.Names}}"],
             "p_db_1\n"),
            (["-a", "--filter", "name=web", "--format", "{{.Names}} {{.Status}}"],
             "p_web_1 Up\nq_web_1 Up\n"),
            (["-a", "--filter", proj, "--format", "{{.ID}} {{.Image}} {{.State}}"],
             "%s img Up\n%s img Created\n" % (ids["p_web_1"], ids["p_db_1"])),
            (["-a", "-q", "--filter", proj], "%s\n%s\n" % (ids["p_web_1"], ids["p_db_1"])),
            (["-a", "--filter", "label=" + PROJECT_LABEL + "=none", "--format", "{{.Names}}"],
             ""),
            (["--filter", proj],
             "CONTAINER ID  IMAGE  COMMAND  STATUS  NAMES\n%s  img             Up      p_web_1\n"
             % ids["p_web_1"]),
        ]
        for args, stdout in cases:
            self.assertEngine(["ps"] + args, 0, stdout, "")

    def test_unknown_template_field_fails(self):
        self.assertEngine(["ps", "--format", "{{.Nope}}"], 125, "",
                          "Error: template: can't evaluate field Nope\n")


class ImageTest(SimTestCase):
    def test_images_quiet_table_and_inspect(self):
        self.seed_image("localhost/web")
        img = self.engine_state()["images"]["localhost/web:latest"]
        cases = [
            (["images", "--quiet", "localhost/web"], 0, img["id"][:12] + "\n"),
            (["images", "--quiet", "localhost/none"], 0, ""),
            (["images", "--format",
              "table proj_web_1 {{.Repository}} {{.Tag}} {{.ID}} {{.Size}}", "-n",
              "localhost/web"], 0,
             "proj_web_1 localhost/web latest %s %s\n" % (img["id"][:12], img["size"])),
            (["inspect", "-t", "image", "-f", "{{.Id}}", "localhost/web"], 0, img["id"] + "\n"),
            (["inspect", "-t", "image", "-f", "{{.Id}}", "localhost/none"], 125, ""),
        ]
        for args, status, stdout in cases:
            self.assertEngine(args, status, stdout)
        self.assertRegex(img["size"], r"^\d+ MB$")

    def test_build(self):
        self.write_file("ctx/Containerfile", "FROM img\n# note\nRUN true\n")
        cases = [
            (["build", "-f", "ctx/Missingfile", "-t", "app", "ctx"], 125, "",
             "Error: the specified Containerfile or Dockerfile does not exist, ctx/Missingfile: "
             "no such file or directory\n"),
            (["build", "-f", "ctx/Containerfile", "-t", "app", "-t", "app:v2", "--label", "l=1",
              "--build-arg", "A=1", "--no-cache", "--pull-always", "--build-context=x=y", "ctx"],
             0, None, ""),
        ]
        for args, status, stdout, stderr in cases:
            self.assertEngine(args, status, stdout, stderr)
        images = self.engine_state()["images"]
        self.assertEqual(({"l": "1"}, ["A=1"], "build"),
                         (images["app:latest"]["labels"], images["app:latest"]["build_args"],
                          images["app:v2"]["source"]))
        self.assertEqual("app:latest", next(iter(images)))
        self.assertEngine(["push", "app"], 0)
        self.assertTrue(self.engine_state()["images"]["app:latest"]["pushed"])
        self.assertEngine(["push", "nothere"], 125, "", "Error: nothere: image not known\n")


class AttachedProcessTest(SimTestCase):
    def setUp(self):
        super().setUp()
        self.seed_image("img")

    def create(self, name, *command, options=()):
        self.assertEngine(["create", "--name=" + name, *options, "img", *command], 0)

    def test_start_attached_forwards_output_and_exit_status(self):
        self.create("c", "sh", "-c", 'echo "out $K $PWD"; echo err >&2; printf tail; exit 3',
                    options=["-e", "K=v"])
        cdir = os.path.join(self.state_dir, "containers", self.container("c")["id"][:12])
        self.assertEngine(["start", "-a", "c"], 3, "out v %s\ntail" % cdir, "err\n")
        self.assertEqual(("exited", 3), (self.container("c")["state"],
                                         self.container("c")["exit_code"]))
        self.assertEngine(["logs", "c"], 0, "out v %s\ntail\n" % cdir, "err\n")
        self.assertEngine(["logs", "--tail", "1", "-n", "c"], 0, "c tail\n", "")

    def test_container_without_command_exits_at_once(self):
        self.create("c")
        self.assertEngine(["start", "-a", "c"], 0, "", "")
        self.assertEqual("exited", self.container("c")["state"])

    def test_run_attached_with_rm_removes_the_container(self):
        self.assertEngine(["run", "--name=c", "--rm", "-i", "img", "sh", "-c", "cat; exit 4"], 4)
        r = self.engine("run", "--name=c", "--rm", "-i", "img", "cat", stdin="piped\n")
        self.assertEqual((0, "piped\n"), (r.status, r.stdout))
        self.assertEqual({}, self.engine_state()["containers"])

    def test_command_not_found(self):
        self.create("c", "no-such-program-here")
        r = self.assertEngine(["start", "-a", "c"], 127)
        self.assertIn("Error: executable file `no-such-program-here` not found", r.stderr)

    def test_leftover_processes_of_the_container_are_killed(self):
        self.create("c", "sh", "-c", "sleep 60 & echo started")
        self.assertEngine(["start", "-a", "c"], 0, "started\n")
        # tearDown would find the background sleep in the container's group.

    def test_sigterm_is_forwarded_and_its_outcome_returned(self):
        cases = [
            (["sh", "-c", 'trap "echo term; exit 7" TERM; echo ready; '
                          'while :; do sleep 0.05; done'], 7, "ready\nterm\n"),
            (["sleep", "60"], -signal.SIGTERM, ""),
        ]
        for i, (command, status, stdout) in enumerate(cases):
            name = "c%d" % i
            self.create(name, *command)
            bg = self.start_engine("start", "-a", name)
            self.wait_for_process(name)
            if stdout:
                self.wait_until(lambda: "ready" in bg.stdout_so_far(), "ready")
            bg.send_signal(signal.SIGTERM)
            r = bg.wait()
            self.assertEqual((status, stdout), (r.status, r.stdout), command)
            self.assertEqual(128 + signal.SIGTERM if status < 0 else status,
                             self.container(name)["exit_code"])

    def test_ignore_sigterm_leaves_only_sigkill(self):
        self.set_faults({"start": {"ignore_sigterm": True}})
        self.create("c", "sleep", "60")
        bg = self.start_engine("start", "-a", "c")
        pid = self.wait_for_process("c")["pid"]
        self.assertEqual((True, True), (sig_ignored(bg.pid, signal.SIGTERM),
                                        sig_ignored(pid, signal.SIGTERM)))
        bg.send_signal(signal.SIGTERM)
        bg.send_signal(signal.SIGKILL)
        self.assertEqual(-signal.SIGKILL, bg.wait().status)
        # The container process dies with its simulator (tearDown checks),
        # and the engine then reports the container as killed.
        self.wait_until(lambda: self.engine("ps", "-a", "--format", "{{.Status}}").stdout
                        == "Exited (137)\n", "the container to count as killed")

    def test_stop_ends_an_attached_container(self):
        self.create("c", "sh", "-c", 'trap "exit 5" TERM; echo ready; while :; do sleep 0.05; done')
        bg = self.start_engine("start", "-a", "c")
        self.wait_for_process("c")
        self.wait_until(lambda: "ready" in bg.stdout_so_far(), "ready")
        self.assertEngine(["stop", "-t", "30", "c"], 0, "c\n")
        self.assertEqual(("exited", 5), (self.container("c")["state"],
                                         self.container("c")["exit_code"]))
        self.assertEqual(5, bg.wait().status)

    def test_logs_follow_until_the_container_exits(self):
        # The container waits for a file in its working directory, so the
        # test decides when its second line comes.
        self.create("c", "sh", "-c", "echo one; while [ ! -e go ]; do sleep 0.02; done; echo two")
        attached = self.start_engine("start", "-a", "c")
        self.wait_for_process("c")
        follow = self.start_engine("logs", "-f", "c")
        self.wait_until(lambda: follow.stdout_so_far() == "one\n", "the first line")
        open(os.path.join(self.state_dir, "containers", self.container("c")["id"][:12],
                          "go"), "w").close()
        self.assertEqual((0, "one\ntwo\n"), (attached.wait().status, attached.stdout_so_far()))
        r = follow.wait()
        self.assertEqual((0, "one\ntwo\n", ""), (r.status, r.stdout, r.stderr))

    def test_harness_reports_a_live_container_process(self):
        self.create("c", "sleep", "60")
        bg = self.start_engine("start", "-a", "c")
        pgid = self.wait_for_process("c")["pgid"]
        with self.assertRaises(AssertionError):
            self.assert_no_leaked_processes()
        self.assertEqual(-signal.SIGKILL, bg.wait().status)
        self.assertRaises(ProcessLookupError, os.killpg, pgid, 0)

    def test_exec_runs_in_a_running_container(self):
        self.assertEngine(["run", "--name=c", "-d", "-e", "K=v", "img"], 0)
        self.assertEngine(["exec", "--interactive", "--env", "E=2", "c", "sh", "-c",
                           'echo "$K $E"; exit 6'], 6, "v 2\n")
        self.engine("stop", "c")
        self.assertEngine(["exec", "c", "true"], 125, "",
                          "Error: can only create exec sessions on running containers: "
                          "container state improper\n")


class FaultTest(SimTestCase):
    def test_faults_by_argument_prefix(self):
        self.set_faults({
            "volume inspect": {"exit": 3, "stdout": "o\n", "stderr": "e\n"},
            "volume": {"exit": 4},
            "--version": {"signal": 9},
            "build": [{"if_arg": "bad", "exit": 1, "stderr": "boom\n"}, {"exit": 2}],
        })
        cases = [
            (["volume", "inspect", "v"], 3, "o\n", "e\n"),
            (["volume", "ls"], 4, "", ""),
            (["--version", ""], -9, "", ""),
            (["build", "-t", "bad", "."], 1, "", "boom\n"),
            (["build", "-t", "good", "."], 2, "", ""),
            (["network", "exists", "n"], 1, "", ""),
        ]
        for args, status, stdout, stderr in cases:
            self.assertEngine(args, status, stdout, stderr)
        self.assertEqual([c[0] for c in cases], self.all_calls())


if __name__ == "__main__":
    unittest.main()
