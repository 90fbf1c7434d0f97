"""up: depends_on conditions driven by health checks and `wait`, --wait,
honest status, --scale, --no-deps and the recreation of dependents, against
the engine simulator (which answers health checks from a script)."""
import json
import os
import signal
import unittest

from harness import EngineTestCase, web_api_db
from stack_calls import HASH_QUERY, POD_CREATE, POD_EXISTS, PROBE, TEARDOWN_TAIL, error, warning

# web needs api started; api needs db healthy.
CHAIN = web_api_db("{condition: service_healthy}",
                   '    healthcheck: {test: ["CMD", "pg_isready"], interval: 10ms, retries: 5}\n')

# app waits for the migration job to end with status 0.
MIGRATION = """\
services:
  app:
    image: example/app
    depends_on:
      migrate: {condition: service_completed_successfully}
  migrate:
    image: example/migrate
"""

NET_EXISTS = ["network", "exists", "proj_default"]
NET_SETUP = [NET_EXISTS, ["network", "create", "--label", "io.zorvan.compose.project=proj",
                          "--label", "com.docker.compose.project=proj", "proj_default"], NET_EXISTS]


def shapes(calls):
    """Calls with each container creation cut to its command and name, so a
    sequence reads as what happened to which container."""
    return [c[:2] if c[0] in ("run", "create") else c for c in calls]


def health(name):
    return ["healthcheck", "run", name]


class ConditionTestCase(EngineTestCase):
    def up(self, *args, status=0):
        r = self.run_tool(*args)
        self.assertEqual(status, r.status, r.stdout + r.stderr)
        return r

    def script(self, scripts):
        """Scripts the simulator's answers per container (see its usage text)."""
        with open(os.path.join(self.state_dir, "script.json"), "w") as f:
            json.dump(scripts, f)

    def created(self):
        return list(self.engine_state()["containers"])


class ConditionTest(ConditionTestCase):
    def test_dependent_is_created_once_its_dependency_is_healthy(self):
        self.write_compose(CHAIN)
        self.script({"proj_db_1": {"healthy_after": 3}})
        r = self.up("up", "-d")
        self.assertEqual([PROBE, HASH_QUERY, POD_EXISTS, POD_CREATE, *NET_SETUP,
                          ["run", "--name=proj_db_1"],
                          health("proj_db_1"), health("proj_db_1"), health("proj_db_1"),
                          ["run", "--name=proj_api_1"], ["run", "--name=proj_web_1"]],
                         shapes(r.calls))
        self.assertEqual("", r.stderr)

    def test_unknown_condition_fails_before_anything_changes(self):
        self.write_compose(web_api_db("{condition: service_heathy}"))
        for dry in ([], ["--dry-run"]):
            with self.subTest(dry=dry):
                r = self.up(*dry, "up", "-d", status=1)
                self.assertEqual("service api: depends_on.db.condition: unknown condition "
                                 "service_heathy\n", r.stderr)
                self.assertEqual([HASH_QUERY] if dry else [PROBE, HASH_QUERY], r.calls)
                self.assertEqual([], self.created())

    def test_failed_health_condition_keeps_the_dependents_uncreated(self):
        cases = [
            ({"health": "never"}, [],
             "unhealthy after 5 failed health checks"),
            ({"health": "never"}, ["--wait-timeout", "1"],
             "not reached within --wait-timeout of 1 seconds"),
        ]
        for script, options, seen in cases:
            with self.subTest(options=options):
                self.setUp()
                self.write_compose(CHAIN.replace("retries: 5", "retries: 5" if not options
                                                 else "retries: 1000000"))
                self.script({"proj_db_1": script})
                r = self.up("up", "-d", *options, status=1)
                self.assertEqual(
                    error("service api: dependency db did not meet condition service_healthy: "
                          + seen)
                    + error("container proj_web_1 not created: its dependency api failed"),
                    r.stderr)
                self.assertEqual(["proj_db_1"], self.created())

    def test_healthy_condition_on_a_service_without_health_check_fails_at_once(self):
        self.write_compose(CHAIN.replace(
            '    healthcheck: {test: ["CMD", "pg_isready"], interval: 10ms, retries: 5}\n', ""))
        r = self.up("up", "-d", "api", status=1)
        self.assertEqual(error("service api: dependency db did not meet condition service_healthy: "
                               "it has no health check"), r.stderr)
        self.assertFalse([c for c in r.calls if c[0] == "healthcheck"])

    def test_optional_dependency_only_warns(self):
        self.write_compose(CHAIN.replace("condition: service_healthy",
                                         "condition: service_healthy, required: false"))
        self.script({"proj_db_1": {"health": "never"}})
        r = self.up("up", "-d")
        self.assertEqual(warning("service api: optional dependency db did not meet condition "
                                 "service_healthy: unhealthy after 5 failed health checks"),
                         r.stderr)
        self.assertEqual(["proj_db_1", "proj_api_1", "proj_web_1"], self.created())

    def test_migration_job_gates_the_app_on_its_exit_status(self):
        for status in (0, 3):
            with self.subTest(status=status):
                self.setUp()
                self.write_compose(MIGRATION)
                self.script({"proj_migrate_1": {"exit": status}})
                r = self.up("up", "-d", status=1 if status else 0)
                calls = [PROBE, HASH_QUERY, POD_EXISTS, POD_CREATE, *NET_SETUP,
                         ["run", "--name=proj_migrate_1"], ["wait", "proj_migrate_1"]]
                if status == 0:
                    calls += [["run", "--name=proj_app_1"]]
                    self.assertEqual("", r.stderr)
                else:
                    self.assertEqual(error("service app: dependency migrate did not meet condition "
                                           "service_completed_successfully: exited with status 3"),
                                     r.stderr)
                self.assertEqual(calls, shapes(r.calls))

    def test_interrupt_during_a_wait_ends_the_run_and_its_engine_processes(self):
        cases = [
            # The tool sleeps between health checks.
            (CHAIN.replace("interval: 10ms, retries: 5", "interval: 1s, retries: 1000"),
             {"proj_db_1": {"health": "never"}}, "healthcheck"),
            # The tool waits for an engine `wait` that never returns.
            (MIGRATION, {}, "wait"),
        ]
        for compose, script, call in cases:
            with self.subTest(call=call):
                self.setUp()
                self.write_compose(compose)
                self.script(script)
                tool = self.start_tool("up", "-d")
                self.wait_until(lambda: call in [c[0] for c in self.all_calls()], call)
                tool.send_signal(signal.SIGINT)
                r = tool.wait()
                self.assertEqual(130, r.status, r.stderr)
                self.assertEqual(error("up interrupted by SIGINT"), r.stderr)
                self.assert_no_leaked_processes()


class WaitTest(ConditionTestCase):
    def test_wait_checks_health_and_running_state_of_every_container(self):
        compose = CHAIN.replace("condition: service_healthy", "condition: service_started")
        cases = [({"healthy_after": 2}, 0, ""),
                 ({"health": "never"}, 1,
                  error("container proj_db_1 is not healthy: unhealthy after 5 failed health checks"))]
        for script, status, stderr in cases:
            with self.subTest(script=script):
                self.setUp()
                self.write_compose(compose)
                self.script({"proj_db_1": script})
                r = self.up("up", "--wait", status=status)
                checks = 2 if status == 0 else 5
                self.assertEqual([health("proj_db_1")] * checks + [
                    ["inspect", "--format", "{{.Name}} {{.State.Status}}", "proj_api_1", "proj_web_1"]],
                    r.calls[-checks - 1:])
                self.assertEqual(stderr, r.stderr)

    def test_wait_names_a_container_that_is_not_running(self):
        self.write_compose(MIGRATION.replace(
            "      migrate: {condition: service_completed_successfully}\n", "      - migrate\n")
            .replace("    depends_on:\n      - migrate\n", ""))
        self.script({"proj_migrate_1": {"exit": 0}})
        r = self.up("up", "--wait", status=1)
        self.assertEqual(error("container proj_migrate_1 is not running: exited"), r.stderr)


class SharedWaitTest(ConditionTestCase):
    def test_dependents_of_one_service_share_one_health_wait(self):
        self.write_compose(
            "services:\n"
            "  web:\n    image: nginx\n    depends_on: {db: {condition: service_healthy}}\n"
            "  worker:\n    image: example/worker\n"
            "    depends_on: {db: {condition: service_healthy}}\n"
            "  db:\n    image: postgres\n"
            '    healthcheck: {test: ["CMD", "pg_isready"], interval: 10ms, retries: 5}\n')
        self.script({"proj_db_1": {"healthy_after": 3}})
        r = self.up("up", "-d")
        calls = shapes(r.calls)
        db = calls.index(["run", "--name=proj_db_1"])
        # Three checks in all, not three for each dependent; then both start.
        self.assertEqual([health("proj_db_1")] * 3, calls[db + 1:db + 4])
        self.assertEqual([["run", "--name=proj_web_1"], ["run", "--name=proj_worker_1"]],
                         sorted(calls[db + 4:]))
        self.assertEqual("", r.stderr)


class StatusTest(ConditionTestCase):
    def test_failed_run_ends_with_status_1_after_the_independent_services(self):
        self.write_compose(CHAIN.replace("condition: service_healthy", "condition: service_started")
                           + "  solo:\n    image: busybox\n")
        self.set_faults({"run": [{"if_arg": "--name=proj_api_1", "exit": 125,
                                  "stderr": "Error: boom\n"}]})
        r = self.up("up", "-d", status=1)
        self.assertEqual("Error: boom\n"
                         + error("container proj_api_1: run failed with exit status 125")
                         + error("container proj_web_1 not created: its dependency api failed"),
                         r.stderr)
        # solo depends on nothing, so it may be made before or after db
        self.assertEqual(["proj_db_1", "proj_solo_1"], sorted(self.created()))
        self.assertEqual("running", self.engine_state()["containers"]["proj_solo_1"]["state"])

    def test_healthy_stack_ends_with_status_0_on_every_run(self):
        self.write_compose(CHAIN)
        for _ in range(2):
            self.up("up", "-d")


class ScaleTest(ConditionTestCase):
    def test_scale_up_adds_the_next_numbers_and_down_removes_the_highest(self):
        self.write_compose("services:\n  web:\n    image: nginx\n    stop_grace_period: 3s\n")
        self.up("up", "-d")
        r = self.up("up", "-d", "--scale", "web=3")
        # Replicas are independent of each other, so their calls may come in
        # either order; the network they share is checked once.
        self.assertEqual([PROBE, HASH_QUERY, POD_EXISTS], r.calls[:3])
        self.assertEqual(sorted([NET_EXISTS, ["run", "--name=proj_web_2"],
                                 ["run", "--name=proj_web_3"]]),
                         sorted(shapes(r.calls[3:])))
        r = self.up("up", "-d", "--scale", "web=1")
        # Both surplus replicas are stopped before either is removed.
        self.assertEqual([PROBE, HASH_QUERY], r.calls[:2])
        self.assertEqual([["stop", "-t", "3", "proj_web_2"], ["stop", "-t", "3", "proj_web_3"]],
                         sorted(r.calls[2:4]))
        self.assertEqual([["rm", "proj_web_2"], ["rm", "proj_web_3"]], sorted(r.calls[4:]))
        self.assertEqual(["proj_web_1"], self.created())

    def test_scale_key_and_bad_scale_option(self):
        self.write_compose("services:\n  web:\n    image: nginx\n    scale: 2\n")
        self.up("up", "-d")
        # Independent replicas: the engine may create them in either order.
        self.assertEqual(["proj_web_1", "proj_web_2"], sorted(self.created()))
        for value, message in (("web=x", "--scale web=x: expected SERVICE=NUM with NUM a whole "
                                         "number from 0 to 10000\n"),
                               ("nope=2", "--scale nope=2: no such service: nope\n")):
            with self.subTest(value=value):
                r = self.up("up", "-d", "--scale", value, status=1)
                self.assertEqual(message, r.stderr)


    def test_down_removes_every_replica_dependents_first(self):
        self.write_compose("services:\n  web:\n    image: nginx\n    depends_on: [db]\n"
                           "  db:\n    image: postgres\n")
        self.up("up", "-d", "--scale", "web=3")
        r = self.up("--parallel", "1", "down")
        names = ["proj_web_3", "proj_web_2", "proj_web_1", "proj_db_1"]
        self.assertEqual([PROBE, HASH_QUERY] + [["stop", "-t", "10", n] for n in names] +
                         [["rm", n] for n in names] + TEARDOWN_TAIL, r.calls)
        self.assertEqual([], self.created())
        self.assertEqual("", r.stderr)


class AnonymousVolumeTest(ConditionTestCase):
    STACK = "services:\n  db:\n    image: postgres\n    volumes: [/data, keep:/keep]\nvolumes:\n  keep: {}\n"

    def volume_of(self, calls, target):
        (run,) = [c for c in calls if c[0] == "run"]
        return next(run[i + 1] for i, a in enumerate(run) if a == "-v" and run[i + 1].endswith(":" + target))

    def test_recreation_keeps_anonymous_volumes_unless_renewed(self):
        self.write_compose(self.STACK)
        first = self.up("up", "-d")
        anon = self.volume_of(first.calls, "/data").split(":")[0]
        self.assertRegex(anon, r"^proj_db_[0-9a-f]{64}$")
        # Recreated without -V: the new container mounts the same volumes.
        self.write_compose(self.STACK.replace("image: postgres", "image: postgres:17"))
        r = self.up("up", "-d")
        self.assertEqual(["proj_db_1"], [c[1] for c in r.calls if c[0] == "rm"])
        self.assertFalse([c for c in r.calls if c[:2] in (["volume", "rm"], ["volume", "create"])])
        self.assertEqual(anon + ":/data", self.volume_of(r.calls, "/data"))
        # With -V: the anonymous volume goes with the old container and comes
        # back new; the named one stays.
        r = self.up("up", "-d", "-V", "--force-recreate")
        at = r.calls.index(["rm", "-v", "proj_db_1"])
        self.assertEqual(["volume", "rm", anon], r.calls[at + 1])
        volume_calls = [c[1] for c in r.calls[at + 2:] if c[0] == "volume" and c[-1] == anon]
        self.assertEqual(["inspect", "create", "inspect"], volume_calls)
        self.assertNotIn(["volume", "rm", "proj_keep"], r.calls)
        self.assertEqual({anon, "proj_keep"}, set(self.engine_state()["volumes"]))


class DependentRecreationTest(ConditionTestCase):
    STACK = web_api_db("{condition: service_started, restart: RESTART}")

    def test_recreating_a_dependency_recreates_dependents_only_when_asked(self):
        cases = [
            ("false", [], ["proj_db_1"]),
            ("true", [], ["proj_api_1", "proj_db_1"]),
            ("false", ["--always-recreate-deps"], ["proj_web_1", "proj_api_1", "proj_db_1"]),
            ("true", ["--no-recreate"], []),
        ]
        for restart, options, recreated in cases:
            with self.subTest(restart=restart, options=options):
                self.setUp()
                stack = self.STACK.replace("RESTART", restart)
                self.write_compose(stack)
                self.up("up", "-d")
                self.write_compose(stack.replace("image: postgres", "image: postgres:17"))
                r = self.up("up", "-d", *options)
                self.assertEqual(recreated, [c[1] for c in r.calls if c[0] == "rm"])

    def test_no_deps_handles_only_the_named_services(self):
        stack = self.STACK.replace("RESTART", "true")
        self.write_compose(stack)
        self.up("up", "-d")
        self.write_compose(stack.replace("image: postgres", "image: postgres:17")
                           .replace("image: nginx", "image: nginx:2"))
        r = self.up("up", "-d", "--no-deps", "web")
        self.assertEqual([["rm", "proj_web_1"]], [c for c in r.calls if c[0] == "rm"])
        self.assertEqual(["--name=proj_web_1"], [c[1] for c in r.calls if c[0] == "run"])


if __name__ == "__main__":
    unittest.main()
