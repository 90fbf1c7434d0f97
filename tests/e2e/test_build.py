"""build, pull and push against the engine simulator: arguments, build-file
search, statuses (a failed build or transfer is never reported as success)."""
import os
import signal
import unittest

from harness import EngineTestCase
from stack_calls import PROBE, error, warning

FULL_BUILD = """\
services:
  app:
    image: example/app
    build:
      context: ./app
      dockerfile: Containerfile.dev
      tags: ["app:dev", "registry.example/app:1"]
      additional_contexts: {assets: ./assets}
      target: runtime
      secrets: [token]
      ulimits: {nofile: {soft: 1024, hard: 2048}}
      args: {VERSION: "1.2", DEBUG: null}
    environment:
      MODE: prod
      EMPTY: null
secrets:
  token:
    file: ./token.txt
"""

# Two services whose builds end in an order the faults choose.
TWO_BUILDS = """\
services:
  a:
    image: a_img
    build: ./ctx
  b:
    image: b_img
    build: ./ctx
"""


class BuildTest(EngineTestCase):
    def tool(self, *args, status=0):
        r = self.run_tool(*args)
        self.assertEqual(status, r.status, r.stderr)
        return r

    def test_every_argument_in_order(self):
        self.write_file("app/Containerfile.dev", "FROM scratch\n")
        self.write_file("token.txt", "s3cret\n")
        self.write_compose(FULL_BUILD)
        r = self.tool("build", "--pull", "--pull-always", "--no-cache", "--build-arg", "X=1")
        p = self.project_dir
        self.assertEqual([PROBE, [
            "build", "-f", p + "/app/Containerfile.dev", "-t", "example/app",
            "--secret", "id=token,src=" + p + "/token.txt",
            "-t", "app:dev", "-t", "registry.example/app:1",
            "--build-context=assets=./assets", "--target", "runtime",
            "--ulimit", "nofile=1024:2048", "--no-cache", "--pull-always",
            "--build-arg", "VERSION=1.2", "--build-arg", "DEBUG", "--build-arg", "X=1",
            p + "/app"]], r.calls)
        self.assertIn("example/app", str(self.engine_state()["images"]))

    def test_runtime_environment_never_reaches_the_build(self):
        # Passwords in `environment` would be written into the image.
        self.write_file("Dockerfile", "FROM scratch\n")
        self.write_file("app.env", "FROM_FILE=also-runtime\n")
        self.write_compose("services:\n  app:\n    build: .\n    env_file: [app.env]\n"
                           "    environment: {DB_PASSWORD: hunter2, URL: null}\n")
        for args in (["build"], ["up", "-d", "--build"]):
            with self.subTest(args=args):
                r = self.tool(*args)
                builds = [c for c in r.calls if c[0] == "build"]
                p = self.project_dir
                self.assertEqual([["build", "-f", p + "/Dockerfile", "-t", "proj_app", p]], builds)
        # The containers get it.
        run = [c for c in r.calls if c[0] == "run"][0]
        self.assertIn("DB_PASSWORD=hunter2", " ".join(run))

    def test_build_file_search_prefers_containerfile(self):
        # A build section taken over from another file names no build file.
        self.write_file("sub/base.yml", "services:\n  base:\n    build: ./ctx\n")
        self.write_file("sub/ctx/Dockerfile", "FROM scratch\n")
        self.write_file("sub/ctx/containerfile", "FROM scratch\n")
        self.write_compose("services:\n  web:\n    extends: {file: sub/base.yml, service: base}\n")
        r = self.tool("build")
        self.assertEqual([PROBE, ["build", "-f", "sub/ctx/containerfile", "-t", "proj_web",
                                  "sub/ctx"]], r.calls)

    def test_missing_build_file_names_the_context(self):
        os.makedirs(os.path.join(self.project_dir, "empty"))
        self.write_compose("services:\n  app:\n    build: ./empty\n")
        r = self.tool("build", status=1)
        self.assertEqual("Dockerfile not found in %s/empty\n" % self.project_dir, r.stderr)
        self.assertEqual([PROBE], r.calls)

    def test_build_killed_by_a_signal_says_so_and_fails(self):
        self.write_file("ctx/Dockerfile", "FROM scratch\n")
        self.write_compose(TWO_BUILDS.replace("  b:\n    image: b_img\n    build: ./ctx\n", ""))
        self.set_faults({"build": {"signal": 9}})
        r = self.tool("build", status=1)
        self.assertEqual(error("build of a: the engine was killed by signal 9"), r.stderr)

    def test_signal_during_a_build_ends_the_engine_build_and_removes_the_inline_file(self):
        # The tool alone gets the signal, as from kill or a service manager:
        # the engine's build must not outlive it.
        compose = "services:\n  app:\n    image: example/app\n" \
                  "    build:\n      dockerfile_inline: FROM scratch\n"
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                self.setUp()
                self.write_compose(compose)
                tmpdir = os.path.join(self.tmp, "tmpdir")
                os.makedirs(tmpdir)
                self.set_faults({"build": {"delay": 60}})
                for args in (["build"], ["up", "-d"]):
                    tool = self.start_tool(*args, env={"TMPDIR": tmpdir})
                    self.wait_until(lambda: "build" in [c[0] for c in self.all_calls()
                                                        if c[:1] == ["build"]]
                                    and os.listdir(tmpdir), "the build call")
                    tool.send_signal(sig)
                    r = tool.wait()
                    self.assertEqual((128 + sig, error("%s interrupted by %s" % (args[0], sig.name))),
                                     (r.status, r.stderr))
                    self.assertEqual([], os.listdir(tmpdir))
                    # Nothing is created once the signal came.
                    self.assertFalse([c for c in r.calls
                                      if c[0] in ("run", "create", "pod", "network", "volume")],
                                     args)
                    self.assert_no_leaked_processes()
                    with open(self.log_path, "w"):
                        pass

    def test_status_is_that_of_the_first_failure_in_completion_order(self):
        self.write_file("ctx/Dockerfile", "FROM scratch\n")
        self.write_compose(TWO_BUILDS)
        cases = [
            # (fault of a, fault of b, status): the later one ends 2 s after.
            ({"exit": 3}, {"delay": 2}, 3),
            ({}, {"delay": 2, "exit": 4}, 4),
            ({"exit": 3}, {"delay": 2, "exit": 4}, 3),
            ({}, {"delay": 2}, 0),
        ]
        for fault_a, fault_b, status in cases:
            with self.subTest(a=fault_a, b=fault_b):
                self.set_faults({"build": [dict(fault_a, if_arg="a_img"),
                                           dict(fault_b, if_arg="b_img")]})
                r = self.tool("build", status=status)
                self.assertEqual(["a_img", "b_img"],
                                 sorted(c[4] for c in r.calls if c[0] == "build"))

    def test_selection_builds_the_first_replica_of_each_named_service(self):
        self.write_file("ctx/Dockerfile", "FROM scratch\n")
        self.write_compose(TWO_BUILDS + "    deploy: {replicas: 3}\n"
                           "  none:\n    image: none_img\n    build: ./ctx\n    deploy: {replicas: 0}\n")
        r = self.tool("build")
        self.assertEqual(["a_img"] + ["b_img"] * 3, sorted(c[4] for c in r.calls[1:]))
        r = self.tool("build", "b")
        self.assertEqual([PROBE, ["build", "-f", self.project_dir + "/ctx/Dockerfile", "-t",
                                  "b_img", self.project_dir + "/ctx"]], r.calls)
        r = self.tool("build", "none", status=1)
        self.assertEqual("service none has no containers to build\n", r.stderr)
        r = self.tool("build", "a", "nope", status=1)
        self.assertEqual(warning("missing services [nope]"), r.stderr)
        self.assertEqual([PROBE], r.calls)


# app and localhost/app are made here; team/app and redis come from a registry.
IMAGES = """\
services:
  built_plain:
    image: app
    build: ./ctx
  built_prefixed:
    image: team/app
    build: ./ctx
  local:
    image: localhost/app
  cache:
    image: redis
  cache2:
    image: redis
"""


class PullPushTest(EngineTestCase):
    def tool(self, *args, status=0):
        r = self.run_tool(*args)
        self.assertEqual(status, r.status, r.stderr)
        return r

    def test_pull_fetches_each_remote_image_once(self):
        self.write_compose(IMAGES)
        cases = [
            ([], ["redis", "team/app"], 0),
            (["--force-local"], ["app", "localhost/app", "redis", "team/app"], 0),
            (["cache2", "local"], ["redis"], 0),
            # A name the project lacks is refused, as by every command.
            (["nope"], [], 1),
        ]
        for args, pulled, status in cases:
            with self.subTest(args=args):
                r = self.tool("pull", *args, status=status)
                self.assertEqual(PROBE, r.calls[0])
                self.assertEqual([["pull", i] for i in pulled], sorted(r.calls[1:]))

    def test_failed_pull_fails_the_command_after_every_pull_ran(self):
        self.write_compose(IMAGES)
        self.set_faults({"pull": {"if_arg": "redis", "exit": 125, "stderr": "Error: denied\n"}})
        r = self.tool("pull", status=1)
        self.assertEqual([["pull", "redis"], ["pull", "team/app"]], sorted(r.calls[1:]))
        self.assertEqual("Error: denied\n", r.stderr)

    def test_push_sends_built_images_one_by_one(self):
        self.write_compose(IMAGES)
        self.seed_image("app", "team/app")
        r = self.tool("push")
        self.assertEqual([PROBE, ["push", "app"], ["push", "team/app"]], r.calls)
        r = self.tool("push", "cache", "built_prefixed")
        self.assertEqual([PROBE, ["push", "team/app"]], r.calls)

    def test_help_of_ignore_push_failures_no_longer_says_it_is_missing(self):
        r = self.tool("push", "--help")
        self.assertTrue(r.stdout.endswith("  --ignore-push-failures\n"
                                          "                        Push what it can and ignores"
                                          " images with push\n"
                                          "                        failures.\n"), r.stdout)

    def test_failed_push_fails_unless_failures_are_ignored(self):
        self.write_compose(IMAGES)
        self.seed_image("app", "team/app")
        self.set_faults({"push": {"if_arg": "app", "exit": 125}})
        for args, status in ((["push"], 1), (["push", "--ignore-push-failures"], 0)):
            with self.subTest(args=args):
                r = self.tool(*args, status=status)
                self.assertEqual([PROBE, ["push", "app"], ["push", "team/app"]], r.calls)


if __name__ == "__main__":
    unittest.main()
