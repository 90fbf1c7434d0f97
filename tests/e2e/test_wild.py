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
        self.assertEqual(["proj_proxy_1", "proj_db_1", "proj_cache_1", "proj_web_1"], list(made))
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
        self.assertEqual(["proj_db_1", "proj_app_1", "proj_adminer_1"],
                         list(self.creations(r.calls)))
        app = self.creations(r.calls)["proj_app_1"]
        self.assertIn("com.docker.compose.project.config_files="
                      "compose.base.yaml,compose.prod.yaml", app)
        self.assertEqual(["-p", "80:8000"], app[app.index("-p"):app.index("-p") + 2])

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


if __name__ == "__main__":
    unittest.main()
