"""Compose files as found in the wild, through the built binary: each test
copies a fixture project from tests/fixtures and checks what `config` prints
and which engine calls `up` makes."""
import os
import shutil
import unittest

from harness import EngineTestCase, REPO_ROOT

FIXTURES = os.path.join(REPO_ROOT, "tests", "fixtures")
LOGGER = "zorvan-compose"


def warning(message):
    return "WARNING:%s:%s\n" % (LOGGER, message)


class WildTestCase(EngineTestCase):
    def use_fixture(self, name):
        """Copies the fixture project into the project directory."""
        shutil.copytree(os.path.join(FIXTURES, name), self.project_dir, dirs_exist_ok=True)

    def up(self, *args):
        r = self.run_tool("up", "-d", *args)
        self.assertEqual(0, r.status, r.stderr)
        return r

    @staticmethod
    def creations(calls):
        """The container creation calls of a run, by container name, in order."""
        out = {}
        for call in calls:
            if call and call[0] in ("run", "create"):
                name = next(a for a in call if a.startswith("--name="))[len("--name="):]
                out[name] = call
        return out

    @staticmethod
    def values(call, option):
        """The words that follow each occurrence of option."""
        return [call[i + 1] for i, a in enumerate(call[:-1]) if a == option]

    @staticmethod
    def options(call, *prefixes):
        return [a for a in call if a.startswith(prefixes)]


class DefaultNetworkTest(WildTestCase):
    def test_default_network_named_beside_declared_ones(self):
        self.use_fixture("webapp-networks")
        r = self.run_tool("config", "--services")
        self.assertEqual(("proxy\nweb\ndb\ncache\n", "", 0), (r.stdout, r.stderr, r.status))

        r = self.up()
        self.assertEqual("", r.stderr)
        made = self.creations(r.calls)
        # Services that wait for nothing are made side by side, in any order;
        # web waits for db and cache.
        self.assertEqual(["proj_cache_1", "proj_db_1", "proj_proxy_1"], sorted(list(made)[:3]))
        self.assertEqual("proj_web_1", list(made)[3])
        nets = {name: self.options(call, "--network") for name, call in made.items()}
        self.assertEqual(["--network=proj_default", "--network=proj_front", "--network=proj_back",
                          "--network-alias=web"], nets["proj_web_1"])
        self.assertEqual(["--network=proj_default", "--network-alias=cache",
                          "--network-alias=redis"], nets["proj_cache_1"])
        self.assertIn(["network", "create", "--label", "io.zorvan.compose.project=proj",
                       "--label", "com.docker.compose.project=proj", "proj_default"], r.calls)
        self.assertEqual({"proj_default", "proj_front", "proj_back"},
                         set(self.engine_state()["networks"]))


class DotenvComposeVariablesTest(WildTestCase):
    def test_compose_file_and_profiles_come_from_the_project_env_file(self):
        self.use_fixture("dotenv-compose-file")
        r = self.run_tool("config")
        self.assertEqual(("services:\n"
                          "  adminer:\n"
                          "    depends_on:\n"
                          "      db:\n"
                          "        condition: service_started\n"
                          "    image: adminer:4\n"
                          "    profiles:\n"
                          "    - admin\n"
                          "  app:\n"
                          "    depends_on:\n"
                          "      db:\n"
                          "        condition: service_started\n"
                          "    environment:\n"
                          "      MODE: production\n"
                          "    image: example/app:1.4\n"
                          "    ports:\n"
                          "    - 80:8000\n"
                          "  db:\n"
                          "    image: postgres:16\n"
                          "\n", "", 0), (r.stdout, r.stderr, r.status))

        r = self.up()
        # app and adminer both wait for db only, so they come up at once.
        made = list(self.creations(r.calls))
        self.assertEqual(["proj_db_1"], made[:1])
        self.assertEqual(["proj_adminer_1", "proj_app_1"], sorted(made[1:]))
        app = self.creations(r.calls)["proj_app_1"]
        self.assertIn("com.docker.compose.project.config_files="
                      "compose.base.yaml,compose.prod.yaml", app)
        self.assertEqual(["80:8000"], self.values(app, "-p"))

    def test_process_environment_and_command_line_win_over_the_env_file(self):
        self.use_fixture("dotenv-compose-file")
        cases = [
            ({"COMPOSE_PROFILES": "other"}, [], "app\ndb\n"),
            ({"COMPOSE_FILE": "compose.base.yaml"}, [], "app\ndb\nadminer\n"),
            ({}, ["--profile", "nothing"], "app\ndb\n"),
            ({}, ["-f", "compose.base.yaml"], "app\ndb\nadminer\n"),
        ]
        for env, options, services in cases:
            with self.subTest(env=env, options=options):
                r = self.run_tool(*options, "config", "--services", env=env)
                self.assertEqual((services, "", 0), (r.stdout, r.stderr, r.status))
        r = self.run_tool("--env-file", "", "config", "--services")
        self.assertEqual(255, r.status)


class IncludeLongFormTest(WildTestCase):
    def test_included_projects_resolve_paths_and_variables_of_their_own(self):
        self.use_fixture("monorepo-include")
        proj = os.path.realpath(self.project_dir)
        r = self.run_tool("config")
        self.assertEqual(("services:\n"
                          "  api:\n"
                          "    build:\n"
                          "      context: {p}/services/api\n"
                          "      dockerfile: Dockerfile\n"
                          "    depends_on:\n"
                          "      db:\n"
                          "        condition: service_started\n"
                          "    env_file:\n"
                          "    - {p}/services/api/app.env\n"
                          "    image: example/api:3.2\n"
                          "    volumes:\n"
                          "    - {p}/services/api/src:/app/src:ro\n"
                          "  db:\n"
                          "    image: postgres:16\n"
                          "    volumes:\n"
                          "    - ./initdb:/docker-entrypoint-initdb.d:ro\n"
                          "  gateway:\n"
                          "    depends_on:\n"
                          "      api:\n"
                          "        condition: service_started\n"
                          "    image: nginx:1.25\n"
                          "    ports:\n"
                          "    - 8080:80\n"
                          "  worker:\n"
                          "    depends_on:\n"
                          "      db:\n"
                          "        condition: service_started\n"
                          "    environment:\n"
                          "      QUEUE: jobs\n"
                          "    image: example/worker:2.0\n"
                          "\n".format(p=proj), "", 0), (r.stdout, r.stderr, r.status))

        r = self.up()
        self.assertIn(["build", "-f", proj + "/services/api/Dockerfile", "-t", "example/api:3.2",
                       proj + "/services/api"], r.calls)
        made = self.creations(r.calls)
        # api and worker both wait only for db, so either may be made first.
        order = list(made)
        self.assertEqual(["proj_api_1", "proj_db_1", "proj_gateway_1", "proj_worker_1"],
                         sorted(order))
        self.assertEqual("proj_db_1", order[0])
        self.assertLess(order.index("proj_api_1"), order.index("proj_gateway_1"))
        api = made["proj_api_1"]
        self.assertEqual(["LOG_LEVEL=info"], self.values(api, "-e"))
        self.assertEqual([proj + "/services/api/src:/app/src:ro"], self.values(api, "-v"))
        self.assertIn(proj + "/initdb:/docker-entrypoint-initdb.d:ro", made["proj_db_1"])
        self.assertEqual("example/worker:2.0", made["proj_worker_1"][-1])

    def test_process_environment_wins_over_an_included_env_file(self):
        self.use_fixture("monorepo-include")
        r = self.run_tool("config", env={"API_TAG": "9.9"})
        self.assertIn("    image: example/api:9.9\n", r.stdout)


class MergeTagsTest(WildTestCase):
    def test_reset_and_override_in_override_files_and_extends(self):
        self.use_fixture("override-tags")
        r = self.run_tool("config")
        self.assertEqual(("services:\n"
                          "  base-app:\n"
                          "    environment:\n"
                          "      DEBUG: '0'\n"
                          "    healthcheck:\n"
                          "      test:\n"
                          "      - CMD\n"
                          "      - curl\n"
                          "      - -f\n"
                          "      - http://localhost:3000\n"
                          "    image: example/shop:1.0\n"
                          "    ports:\n"
                          "    - 3000:3000\n"
                          "  db:\n"
                          "    image: postgres:16\n"
                          "  shop:\n"
                          "    extends:\n"
                          "      service: base-app\n"
                          "    ports:\n"
                          "    - 80:3000\n"
                          "\n", "", 0), (r.stdout, r.stderr, r.status))

        r = self.up()
        made = self.creations(r.calls)
        base, shop, db = made["proj_base-app_1"], made["proj_shop_1"], made["proj_db_1"]
        self.assertEqual(["DEBUG=0"], self.values(base, "-e"))
        self.assertEqual(["3000:3000"], self.values(base, "-p"))
        self.assertIn("--healthcheck-command", base)
        # extends: the base's ports are replaced, its health check dropped
        self.assertEqual(["DEBUG=0"], self.values(shop, "-e"))
        self.assertEqual(["80:3000"], self.values(shop, "-p"))
        self.assertNotIn("--healthcheck-command", shop)
        self.assertEqual([], self.values(db, "-p"))


class ExtendsChainTest(WildTestCase):
    def test_chain_across_folders_keeps_every_base_and_its_paths(self):
        self.use_fixture("extends-chain")
        proj = os.path.realpath(self.project_dir)
        r = self.run_tool("config")
        # extends is resolved when the containers are planned, after the text is written
        self.assertEqual(("services:\n"
                          "  web:\n"
                          "    extends:\n"
                          "      file: apps/web/compose.yaml\n"
                          "      service: web\n"
                          "    ports:\n"
                          "    - 8000:8000\n"
                          "\n", "", 0), (r.stdout, r.stderr, r.status))

        r = self.up()
        web = self.creations(r.calls)["proj_web_1"]
        self.assertEqual(["TZ=UTC", "WEB_WORKERS=4", "PYTHONUNBUFFERED=1"], self.values(web, "-e"))
        self.assertEqual([proj + "/common/pip-cache:/root/.cache/pip", proj + "/apps/web/src:/app"],
                         self.values(web, "-v"))
        self.assertEqual(["unless-stopped"], self.values(web, "--restart"))
        self.assertEqual(["8000:8000"], self.values(web, "-p"))
        self.assertEqual(["python:3.12-slim", "python", "-m", "web"], web[-4:])

    def test_cycle_names_the_chain(self):
        self.use_fixture("extends-chain")
        self.write_file("common/python.yaml",
                        "services:\n"
                        "  python-app: {extends: base}\n"
                        "  base: {extends: {file: ../apps/web/compose.yaml, service: web}}\n")
        r = self.run_tool("up", "-d")
        self.assertEqual(1, r.status)
        self.assertEqual("service [web]: extends cycle: apps/web/compose.yaml:web -> "
                         "common/python.yaml:python-app -> common/python.yaml:base -> "
                         "apps/web/compose.yaml:web\n", r.stderr)
        self.assertEqual([], [c for c in r.calls if c[0] in ("run", "create")])


class Base60PortTest(WildTestCase):
    def test_unquoted_base60_port_keeps_its_number_and_warns(self):
        self.use_fixture("yaml11-ports")
        proj = os.path.realpath(self.project_dir)
        message = warning('WARNING: %s/compose.yaml:8:9: service [git]: ports entry 22:22 is the '
                          'base-60 number 1342 in YAML 1.1; quote it ("22:22") to mean host and '
                          'container port' % proj)
        r = self.run_tool("config")
        self.assertEqual(("services:\n"
                          "  git:\n"
                          "    image: gitea/gitea:1.21\n"
                          "    ports:\n"
                          "    - 3000:3000\n"
                          "    - 1342\n"
                          "\n", message, 0), (r.stdout, r.stderr, r.status))

        r = self.up()
        self.assertEqual(message, r.stderr)
        self.assertEqual(["3000:3000", "1342"], self.values(self.creations(r.calls)["proj_git_1"], "-p"))

    def test_quoted_ports_and_other_keys_do_not_warn(self):
        self.write_compose("services:\n"
                           "  git:\n"
                           "    image: gitea/gitea:1.21\n"
                           "    ports: ['22:22', 8080:80]\n"
                           "    x-note: 22:22\n")
        r = self.run_tool("config", "--services")
        self.assertEqual(("git\n", "", 0), (r.stdout, r.stderr, r.status))


class ServiceLinksTest(WildTestCase):
    def test_shared_volumes_and_namespaces_start_after_their_service(self):
        self.use_fixture("service-links")
        r = self.run_tool("config", "--services")
        self.assertEqual(("shipper\ndebug\napp\nvpn\n", "", 0), (r.stdout, r.stderr, r.status))

        r = self.up()
        self.assertEqual("", r.stderr)
        made = self.creations(r.calls)
        # shipper and debug both wait for app only, so they come up at once.
        self.assertEqual(["proj_vpn_1", "proj_app_1"], list(made)[:2])
        self.assertEqual(["proj_debug_1", "proj_shipper_1"], sorted(list(made)[2:]))
        self.assertIn("--network=container:proj_vpn_1", made["proj_app_1"])
        self.assertIn("--requires=proj_vpn_1", made["proj_app_1"])
        self.assertEqual(["proj_app_1:ro"], self.values(made["proj_shipper_1"], "--volumes-from"))
        debug = made["proj_debug_1"]
        self.assertEqual(["container:proj_app_1"], self.values(debug, "--pid"))
        self.assertEqual(["container:proj_app_1"], self.values(debug, "--ipc"))
        self.assertEqual({"running"}, {c["state"] for c in self.engine_state()["containers"].values()})

    def test_selecting_a_service_brings_up_the_one_it_shares_with(self):
        self.use_fixture("service-links")
        r = self.up("shipper")
        self.assertEqual(["proj_vpn_1", "proj_app_1", "proj_shipper_1"], list(self.creations(r.calls)))


class ConfigsTest(WildTestCase):
    def test_proxy_configs_become_read_only_mounts_of_files(self):
        self.use_fixture("proxy-configs")
        proj = os.path.realpath(self.project_dir)
        run_dir = os.path.join(self.tmp, "run")
        os.mkdir(run_dir, 0o700)
        r = self.run_tool("config", env={"XDG_RUNTIME_DIR": run_dir})
        self.assertEqual(0, r.status, r.stderr)
        self.assertIn("configs:\n"
                      "  banner:\n"
                      "    environment: BANNER_TEXT\n"
                      "  site:\n"
                      "    file: ./nginx/site.conf\n"
                      "  upstreams:\n"
                      "    content: |\n"
                      "      upstream app { server app:8000; }\n", r.stdout)
        self.assertEqual([], os.listdir(run_dir), "config writes nothing")

        r = self.run_tool("up", "-d", env={"XDG_RUNTIME_DIR": run_dir})
        self.assertEqual((0, ""), (r.status, r.stderr))
        written = os.path.join(run_dir, "zorvan-compose", "proj", "configs")
        made = self.creations(r.calls)
        self.assertEqual(["proj_app_1", "proj_proxy_1"], list(made))
        self.assertEqual([written + "/banner.0444:/banner:ro"], self.values(made["proj_app_1"], "-v"))
        self.assertEqual([proj + "/nginx/site.conf:/etc/nginx/conf.d/default.conf:ro",
                          written + "/upstreams.0440:/etc/nginx/conf.d/upstreams.conf:ro",
                          written + "/banner.0444:/banner:ro"],
                         self.values(made["proj_proxy_1"], "-v"))
        with open(written + "/upstreams.0440") as f:
            self.assertEqual("upstream app { server app:8000; }\n", f.read())
        with open(written + "/banner.0444") as f:
            self.assertEqual("welcome", f.read())
        self.assertEqual(0o440, os.stat(written + "/upstreams.0440").st_mode & 0o7777)

    def test_dry_run_writes_no_config_file(self):
        self.use_fixture("proxy-configs")
        run_dir = os.path.join(self.tmp, "run")
        os.mkdir(run_dir, 0o700)
        r = self.run_tool("--dry-run", "up", "-d", env={"XDG_RUNTIME_DIR": run_dir})
        self.assertEqual(0, r.status, r.stderr)
        self.assertEqual([], os.listdir(run_dir))


class BuildSectionTest(WildTestCase):
    def test_build_keys_inline_file_remote_context_and_platform(self):
        self.use_fixture("build-section")
        proj = os.path.realpath(self.project_dir)
        r = self.run_tool("config")
        self.assertEqual(0, r.status, r.stderr)
        self.assertIn("  docs:\n"
                      "    build:\n"
                      "      context: https://github.com/example/docs.git#main:site\n"
                      "    image: example/docs:dev\n", r.stdout)
        self.assertIn("  tools:\n"
                      "    build:\n"
                      "      context: %s\n"
                      "      dockerfile_inline: |\n"
                      "        FROM alpine:3.19\n"
                      "        RUN apk add curl\n" % proj, r.stdout)

        r = self.up()
        builds = {c[c.index("-t") + 1]: c for c in r.calls if c[0] == "build"}
        self.assertEqual(["build", "-f", proj + "/api/Dockerfile", "-t", "example/api:dev",
                          "-t", "example/api:latest", "--target", "runtime",
                          "--label", "org.example.team=backend", "--cache-from", "example/api:cache",
                          "--network", "host", "--add-host", "mirror.local:10.0.0.5",
                          "--shm-size", "256m", "--ssh", "default", "--platform", "linux/arm64",
                          "--no-cache", "--pull", proj + "/api"], builds["example/api:dev"])
        self.assertEqual(["build", "-t", "example/docs:dev",
                          "https://github.com/example/docs.git#main:site"],
                         builds["example/docs:dev"])
        tools = builds["example/tools:dev"]
        self.assertEqual(["-f"], tools[1:2])
        self.assertIn("STEP 1/2: FROM alpine:3.19\nSTEP 2/2: RUN apk add curl\n", r.stdout)
        self.assertFalse(os.path.exists(tools[2]), "the inline build file is removed")
        made = self.creations(r.calls)
        self.assertEqual(["linux/arm64"], self.values(made["proj_cache_1"], "--platform"))
        self.assertEqual(["linux/arm64"], self.values(made["proj_api_1"], "--platform"))

        r = self.run_tool("pull", "cache")
        self.assertEqual([["pull", "--platform", "linux/arm64", "redis:7"]], r.calls[1:])

    def test_inline_build_file_is_removed_when_the_build_fails(self):
        self.use_fixture("build-section")
        self.set_faults({"build": {"exit": 7}})
        r = self.run_tool("build", "tools")
        self.assertEqual(7, r.status)
        build = next(c for c in r.calls if c[0] == "build")
        self.assertFalse(os.path.exists(build[2]))


class UnhonouredKeysTest(WildTestCase):
    def test_each_key_the_tool_cannot_honour_is_named_once(self):
        self.use_fixture("webapp-networks")
        self.write_file("compose.override.yaml",
                        "services:\n"
                        "  web:\n"
                        "    deploy: {replicas: 2, restart_policy: {condition: on-failure}}\n"
                        "    cpuset: '0,1'\n"
                        "  db:\n"
                        "    build: {context: ., cache_to: [type=inline]}\n"
                        "    x-backup: nightly\n")
        expected = ("WARNING:zorvan-compose:WARNING: service [web]: key [cpuset] is not supported "
                    "and is ignored\n"
                    "WARNING:zorvan-compose:WARNING: service [web]: key [deploy.restart_policy] is "
                    "not supported and is ignored\n"
                    "WARNING:zorvan-compose:WARNING: service [db]: key [build.cache_to] is not "
                    "supported and is ignored\n")
        r = self.run_tool("config", "--services")
        self.assertEqual(("proxy\nweb\ndb\ncache\n", expected, 0),
                         (r.stdout, r.stderr, r.status))
        # two replicas of web, still one warning per key
        r = self.run_tool("ps")
        self.assertEqual((0, expected), (r.status, r.stderr))


if __name__ == "__main__":
    unittest.main()
