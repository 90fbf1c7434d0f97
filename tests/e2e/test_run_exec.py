"""run and exec against the engine simulator: the one-off container's
arguments, the dependency and build steps, and the engine's exit status as
the tool's."""
import json
import re
import unittest

from harness import EngineTestCase
from stack_calls import (HASH_QUERY, POD_CREATE, POD_EXISTS, PROBE, RunLabels, network_setup,
                         warning)

# web depends on db; every key that run overrides is set on web.
STACK = """\
services:
  web:
    image: nginx
    depends_on: [db]
    entrypoint: ["env"]
    user: app
    working_dir: /app
    environment: {A: "1", B: "2"}
    expose: ["90"]
    ports: ["8080:80"]
    restart: always
    command: ["true"]
  db:
    image: postgres
"""

TMP_NAME = re.compile(r"^--name=(proj_web_tmp(0|[1-9][0-9]*))$")


def one_off(labels, name, *, rm=False, attached=True, requires=("proj_db_1",),
            env=("A=1", "B=2"), volumes=(), expose=(), ports=(), user="app",
            workdir="/app", tty=True, restart="always", entrypoint=("env",),
            command=("true",)):
    """The engine "run" of a one-off container of web."""
    args = ["run", "--name=" + name]
    if attached:
        args += (["--rm"] if rm else []) + ["-i"]
    else:
        args.append("-d")
    args.append("--pod=pod_proj")
    if requires:
        args.append("--requires=" + ",".join(requires))
    args += labels.labels("web")
    for e in env:
        args += ["-e", e]
    for v in volumes:
        args += ["-v", v]
    args += ["--network=proj_default", "--network-alias=web"]
    for e in expose:
        args += ["--expose", e]
    for p in ports:
        args += ["-p", p]
    args += ["-u", user, "-w", workdir]
    if tty:
        args.append("--tty")
    if restart:
        args += ["--restart", restart]
    args += ["--entrypoint", json.dumps(list(entrypoint)), "nginx", *command]
    return args


class RunTestCase(EngineTestCase):
    def tool(self, *args, status=0):
        r = self.run_tool(*args)
        self.assertEqual(status, r.status, r.stderr)
        return r

    def one_off_call(self, r):
        """The engine "run" of the one-off container, its temporary name
        checked and replaced by "TMP"."""
        call = r.calls[-1]
        self.assertEqual("run", call[0], r.calls)
        m = TMP_NAME.match(call[1])
        if m:
            self.assertLess(int(m.group(2)), 65536)
            call = [call[0], "--name=TMP", *call[2:]]
        return call


class RunTest(RunTestCase):
    def test_dependencies_come_up_detached_then_the_one_off_runs_attached(self):
        self.write_compose(STACK)
        r = self.tool("run", "web", "echo", "-n", "hello")
        labels = RunLabels(self, r.calls)
        self.assertEqual([
            PROBE, POD_EXISTS, POD_CREATE,
            HASH_QUERY, POD_EXISTS, *network_setup(),
            labels.create("run", "db", "postgres", detached=True),
            ["network", "exists", "proj_default"],
            one_off(labels, "TMP", command=("echo", "-n", "hello")),
        ], r.calls[:-1] + [self.one_off_call(r)])
        # The pod's and db's ids, then the one-off's own output.
        self.assertRegex(r.stdout, r"^[0-9a-f]{64}\n[0-9a-f]{64}\nhello$")
        containers = self.engine_state()["containers"]
        self.assertEqual(["proj_db_1", TMP_NAME.match(r.calls[-1][1]).group(1)], list(containers))

    def test_no_up_without_dependencies_or_with_no_deps(self):
        self.write_compose(STACK)
        self.tool("up", "-d", "db")
        for args, service in ((["--no-deps", "web"], "web"), (["db"], "db")):
            with self.subTest(args=args):
                r = self.tool("run", *args)
                # The pod that up made is there: asked for, not created again.
                self.assertEqual([PROBE, POD_EXISTS], r.calls[:2])
                self.assertNotIn(POD_CREATE, r.calls)
                self.assertNotIn("already exists", r.stderr)
                self.assertNotIn(HASH_QUERY, r.calls)
                self.assertEqual(1, [c[0] for c in r.calls].count("run"), r.calls)
                self.assertRegex(r.calls[-1][1], r"^--name=proj_%s_tmp[0-9]+$" % service)

    def test_each_override(self):
        self.write_compose(STACK)
        self.tool("up", "-d", "db")
        cases = [
            ([], {}),
            (["--name", "once"], {"name": "once"}),
            (["-e", "B=3", "-e", "C=4", "-e", "D"], {"env": ("A=1", "B=3", "C=4", "D")}),
            (["--service-ports"], {"expose": ("90",), "ports": ("8080:80",)}),
            (["-p", "9000:90"], {"ports": ("9000:90",)}),
            (["--service-ports", "-p", "9000:90"], {"expose": ("90",), "ports": ("8080:80", "9000:90")}),
            (["-v", self.tmp + ":/mnt:ro"], {"volumes": (self.tmp + ":/mnt:ro",)}),
            (["-u", "root", "-w", "/srv", "--entrypoint", "sh -c"],
             {"user": "root", "workdir": "/srv", "entrypoint": ("sh", "-c")}),
            (["-T"], {"tty": False}),
            (["--rm"], {"rm": True, "restart": None}),
            (["-d"], {"attached": False}),
            (["-d", "--rm"], {"attached": False, "restart": None}),
        ]
        for args, changes in cases:
            with self.subTest(args=args):
                r = self.tool("run", "--no-deps", *args, "web")
                labels = RunLabels(self, r.calls)
                expected = dict(changes)
                name = expected.pop("name", "TMP")
                self.assertEqual(one_off(labels, name, **expected), self.one_off_call(r))
                # Temporary names are random below 65536: a one-off kept from an
                # earlier case could take the next case's name.
                kept = TMP_NAME.match(r.calls[-1][1])
                if kept:
                    self.run_engine("rm", "-f", kept.group(1))

    def test_rm_removes_the_container_after_its_run(self):
        self.write_compose(STACK)
        self.tool("up", "-d", "db")
        self.tool("run", "--no-deps", "--rm", "web")
        self.assertEqual(["proj_db_1"], list(self.engine_state()["containers"]))

    def test_exit_status_is_the_engine_status(self):
        self.write_compose(STACK)
        self.tool("up", "-d", "db")
        # An engine ended by a signal counts as minus its number, modulo 256.
        cases = [(["sh", "-c", "exit 7"], 7), (["sh", "-c", "kill -9 $$"], 256 - 9)]
        for command, status in cases:
            with self.subTest(command=command):
                self.tool("run", "--no-deps", "web", *command, status=status)

    def test_image_is_built_when_missing_or_with_build(self):
        self.write_file("ctx/Dockerfile", "FROM scratch\n")
        self.write_compose("services:\n  app:\n    image: app_img\n    build: ./ctx\n")
        build = ["build", "-f", self.project_dir + "/ctx/Dockerfile", "-t", "app_img",
                 self.project_dir + "/ctx"]
        inspect = ["inspect", "-t", "image", "-f", "{{.Id}}", "app_img"]
        r = self.tool("run", "app")
        self.assertEqual([PROBE, POD_EXISTS, POD_CREATE, inspect, build], r.calls[:5])
        r = self.tool("run", "app")
        self.assertEqual([PROBE, POD_EXISTS, inspect, ["network", "exists", "proj_default"]],
                         r.calls[:4])
        r = self.tool("run", "--build", "app")
        self.assertEqual([PROBE, POD_EXISTS, build], r.calls[:3])

    def test_service_errors(self):
        self.write_compose(STACK + "  idle:\n    image: busybox\n    deploy: {replicas: 0}\n")
        cases = [
            ("nope", warning("missing services [nope]")),
            ("idle", "service idle has no container to run: its replicas are 0\n"),
        ]
        for service, message in cases:
            with self.subTest(service=service):
                self.run_engine("pod", "rm", "pod_proj")
                r = self.tool("run", service, "true", status=1)
                self.assertEqual(message, r.stderr)
                # Checked before anything changes: no pod is left behind.
                self.assertEqual([PROBE], r.calls)


class ExecTest(RunTestCase):
    def setUp(self):
        super().setUp()
        self.write_compose("services:\n  web:\n    image: nginx\n    deploy: {replicas: 2}\n"
                           "    environment: {A: \"1\", B: null}\n")
        self.tool("up", "-d")

    def test_arguments_in_order(self):
        cases = [
            ([], ["--interactive", "--tty", "--env", "A=1", "--env", "B", "proj_web_1"]),
            (["--index", "2", "-T", "--privileged", "-u", "0", "-w", "/tmp",
              "-e", "A=2", "-e", "C", "-d"],
             ["--interactive", "--privileged", "--user", "0", "--workdir", "/tmp",
              "--env", "A=2", "--env", "B", "--env", "C", "proj_web_2"]),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                r = self.tool("exec", *args, "web", "sh", "-c", "echo $A")
                self.assertEqual([PROBE, ["exec", *expected, "sh", "-c", "echo $A"]], r.calls)
                self.assertEqual(expected[expected.index("--env") + 1][2:] + "\n", r.stdout)

    def test_exit_status_is_the_engine_status(self):
        self.tool("exec", "-T", "web", "sh", "-c", "exit 3", status=3)

    def test_service_and_index_errors(self):
        # An index beyond the plan may be a replica of an earlier --scale: the engine is asked.
        cases = [
            (["--index", "3", "web"], "service web has no container with index 3 (it has 2)\n",
             [PROBE, HASH_QUERY]),
            (["nope"], warning("missing services [nope]"), [PROBE]),
        ]
        for args, message, calls in cases:
            with self.subTest(args=args):
                r = self.tool("exec", *args, "true", status=1)
                self.assertEqual(message, r.stderr)
                self.assertEqual(calls, r.calls)


if __name__ == "__main__":
    unittest.main()
