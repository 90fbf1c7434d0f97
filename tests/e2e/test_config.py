"""Project loading through the built binary: which compose files are read and
how, the project environment, include, profiles, the project name, and the
`config` command that prints the result."""
import json
import os
import subprocess

from harness import TOOL, EngineTestCase

NO_FILE = ("CRITICAL:zorvan-compose:no compose.yaml, docker-compose.yml or "
           "container-compose.yml file found, pass files with -f\n")


class ConfigOutputTest(EngineTestCase):
    def test_prints_merged_model_sorted_with_an_empty_last_line(self):
        self.write_compose(
            "services:\n"
            "  web:\n"
            "    ports: ['8080:80']\n"
            "    image: busybox\n"
            "    environment: [B=2, A=1]\n"
            "name: demo\n")
        r = self.run_tool("config")
        self.assertEqual(("name: demo\n"
                          "services:\n"
                          "  web:\n"
                          "    environment:\n"
                          "      A: '1'\n"
                          "      B: '2'\n"
                          "    image: busybox\n"
                          "    ports:\n"
                          "    - 8080:80\n"
                          "\n", "", 0), (r.stdout, r.stderr, r.status))

    def test_yaml_1_1_scalars_keep_their_types(self):
        self.write_compose(
            "services:\n"
            "  web:\n"
            "    image: x\n"
            "    x-flags: [yes, no, on, off, 22:22, 0755, '0755']\n")
        r = self.run_tool("config")
        self.assertEqual(("services:\n"
                          "  web:\n"
                          "    image: x\n"
                          "    x-flags:\n"
                          "    - true\n"
                          "    - false\n"
                          "    - true\n"
                          "    - false\n"
                          "    - 1342\n"
                          "    - 493\n"
                          "    - '0755'\n"
                          "\n", "", 0), (r.stdout, r.stderr, r.status))

    def test_only_the_yaml_1_1_boolean_spellings_are_booleans(self):
        spellings = [(w, "true") for w in ("true", "True", "TRUE", "yes", "Yes", "YES",
                                           "on", "On", "ON")]
        spellings += [(w, "false") for w in ("false", "False", "FALSE", "no", "No", "NO",
                                             "off", "Off", "OFF")]
        # One letter and mixed case are texts; one letter is quoted on output
        # for readers that take it for a boolean.
        spellings += [(w, "'%s'" % w) for w in ("y", "Y", "n", "N")]
        spellings += [(w, w) for w in ("yEs", "tRUE", "oN", "nO", "fALSE", "oFF")]
        self.write_compose("services:\n  web:\n    image: x\n    x-v: [%s]\n"
                           % ", ".join(w for w, _ in spellings))
        r = self.run_tool("config")
        self.assertEqual(0, r.status, r.stderr)
        self.assertEqual("services:\n  web:\n    image: x\n    x-v:\n"
                         + "".join("    - %s\n" % p for _, p in spellings) + "\n", r.stdout)

    def test_build_context_is_absolute_unless_no_normalize(self):
        self.write_compose("services:\n  web:\n    build: ./app\n")
        proj = os.path.realpath(self.project_dir)
        r = self.run_tool("config")
        self.assertEqual(("services:\n"
                          "  web:\n"
                          "    build:\n"
                          "      context: %s/app\n"
                          "      dockerfile: Dockerfile\n"
                          "\n" % proj, "", 0), (r.stdout, r.stderr, r.status))
        r = self.run_tool("config", "--no-normalize")
        self.assertEqual(("services:\n"
                          "  web:\n"
                          "    build:\n"
                          "      context: ./app\n"
                          "\n", "", 0), (r.stdout, r.stderr, r.status))

    def test_services_lists_planned_services_in_model_order(self):
        self.write_compose(
            "services:\n"
            "  zeta: {image: z}\n"
            "  alpha: {image: a, profiles: [debug]}\n"
            "  mid: {image: m, depends_on: [zeta]}\n")
        cases = [((), "zeta\nmid\n"),
                 (("--profile", "debug"), "zeta\nalpha\nmid\n"),
                 (("--profile", "other"), "zeta\nmid\n")]
        for profiles, expected in cases:
            r = self.run_tool(*profiles, "config", "--services")
            self.assertEqual((expected, "", 0), (r.stdout, r.stderr, r.status), profiles)


class LostOutputTest(EngineTestCase):
    """Text the system refuses to take is a failure, not a success; a reader
    that went away is not (the pipe's signal ends the run as before)."""

    def run_into(self, stdout, *args):
        p = subprocess.run([TOOL, *args], cwd=self.project_dir, env=self.env,
                           stdin=subprocess.DEVNULL, stdout=stdout,
                           stderr=subprocess.PIPE, timeout=60)
        return p.returncode, p.stderr.decode()

    def test_a_full_device_fails_the_run(self):
        self.write_compose("services:\n  web: {image: busybox}\n")
        full = "cannot write to standard output: No space left on device\n"
        for args in (("config",), ("config", "--services"), ("--dry-run", "version")):
            with open("/dev/full", "w") as out:
                self.assertEqual((1, full), self.run_into(out, *args), args)

    def test_a_gone_reader_ends_the_run_by_its_signal(self):
        self.write_compose("services:\n" + "".join(
            "  s%d: {image: busybox}\n" % i for i in range(3000)))
        r, w = os.pipe()
        os.close(r)
        try:
            status, err = self.run_into(w, "config")
        finally:
            os.close(w)
        self.assertEqual((-13, ""), (status, err))


class ComposeFilesTest(EngineTestCase):
    def test_every_default_name_present_is_loaded_in_list_order(self):
        self.write_compose("services:\n  web: {image: first, ports: ['1']}\n",
                           name="docker-compose.yml")
        self.write_compose("services:\n  web: {image: base, ports: ['0']}\n",
                           name="compose.yaml")
        self.write_compose("services:\n  web: {ports: ['2']}\n", name="compose.override.yml")
        r = self.run_tool("config")
        self.assertEqual(("services:\n"
                          "  web:\n"
                          "    image: first\n"
                          "    ports:\n"
                          "    - '0'\n"
                          "    - '2'\n"
                          "    - '1'\n"
                          "\n", "", 0), (r.stdout, r.stderr, r.status))

    def test_compose_file_variable_with_separators(self):
        self.write_compose("services:\n  a: {image: a}\n", name="a.yml")
        self.write_compose("services:\n  b: {image: b}\n", name="b.yml")
        cases = [({"COMPOSE_FILE": "a.yml:missing.yml"}, "a\n"),
                 ({"COMPOSE_FILE": "a.yml;b.yml", "COMPOSE_PATH_SEPARATOR": ";"}, "a\nb\n"),
                 ({"COMPOSE_FILE": "b.yml:a.yml", "COMPOSE_PATH_SEPARATOR": ""}, "b\na\n")]
        for env, expected in cases:
            r = self.run_tool("config", "--services", env=env)
            self.assertEqual((expected, "", 0), (r.stdout, r.stderr, r.status), env)

    def test_file_in_a_subdirectory_makes_it_the_project_directory(self):
        self.write_file("sub/compose.yml",
                        "services:\n"
                        "  web:\n"
                        "    image: ${COMPOSE_PROJECT_DIR}|${COMPOSE_FILE}\n"
                        "    build: ./app\n")
        sub = os.path.realpath(os.path.join(self.project_dir, "sub"))
        r = self.run_tool("-f", "sub/compose.yml", "config")
        self.assertEqual(("services:\n"
                          "  web:\n"
                          "    build:\n"
                          "      context: %s/app\n"
                          "      dockerfile: Dockerfile\n"
                          "    image: %s|sub/compose.yml\n"
                          "\n" % (sub, sub), "", 0), (r.stdout, r.stderr, r.status))

    def test_dash_reads_standard_input_in_the_current_directory(self):
        proj = os.path.realpath(self.project_dir)
        r = self.run_tool("-f", "-", "config",
                          stdin="services:\n  web:\n    image: ${COMPOSE_PROJECT_DIR}\n")
        self.assertEqual(("services:\n  web:\n    image: %s\n\n" % proj, "", 0),
                         (r.stdout, r.stderr, r.status))

    def test_project_dir_variable_moves_the_start(self):
        self.write_file("elsewhere/compose.yaml", "services:\n  there: {image: t}\n")
        r = self.run_tool("config", "--services", cwd=self.tmp,
                          env={"COMPOSE_PROJECT_DIR": os.path.join(self.project_dir, "elsewhere")})
        self.assertEqual(("there\n", "", 0), (r.stdout, r.stderr, r.status))


class IncludeTest(EngineTestCase):
    def test_included_file_is_read_after_the_given_ones_and_wins(self):
        self.write_compose("include: [inc/b.yml]\nx-v: a\nservices:\n  a: {image: a}\n",
                           name="a.yml")
        self.write_compose("x-v: c\nservices:\n  c: {image: c}\n", name="c.yml")
        self.write_file("inc/b.yml", "x-v: b\nservices:\n  b: {image: b}\n")
        r = self.run_tool("-f", "a.yml", "-f", "c.yml", "config")
        self.assertEqual(("services:\n"
                          "  a:\n    image: a\n"
                          "  b:\n    image: b\n"
                          "  c:\n    image: c\n"
                          "x-v: b\n"
                          "\n", "", 0), (r.stdout, r.stderr, r.status))

    def test_include_cycle_ends_with_the_chain(self):
        self.write_compose("include: [b.yml]\nservices: {}\n", name="a.yml")
        self.write_compose("include: [./a.yml]\n", name="b.yml")
        proj = os.path.realpath(self.project_dir)
        r = self.run_tool("-f", "a.yml", "config")
        self.assertEqual(("", "include cycle: %s/a.yml -> b.yml -> ./a.yml\n" % proj, 1),
                         (r.stdout, r.stderr, r.status))


class ProjectEnvironmentTest(EngineTestCase):
    COMPOSE = "services:\n  web:\n    image: img-${X}-${Y:-none}\n"

    def test_env_files_and_process_environment(self):
        self.write_compose(self.COMPOSE)
        self.write_file(".env", "X=dotenv\nZORVAN_FOO=1\n")
        self.write_file("other.env", "X=other\nY=y\n")
        cases = [((), {}, "img-dotenv-none"),
                 ((), {"X": "process"}, "img-process-none"),
                 (("--env-file", "other.env"), {}, "img-other-y"),
                 (("--env-file", ""), {}, "img--none")]
        for options, env, image in cases:
            r = self.run_tool(*options, "config", env=env)
            self.assertEqual(("services:\n  web:\n    image: %s\n\n" % image, "", 0),
                             (r.stdout, r.stderr, r.status), (options, env))

    def test_start_directory_env_file_wins_over_the_project_one(self):
        self.write_file("sub/compose.yml", self.COMPOSE)
        self.write_file("sub/.env", "X=sub\nY=sub\n")
        self.write_file(".env", "X=start\n")
        r = self.run_tool("-f", "sub/compose.yml", "config")
        self.assertEqual(("services:\n  web:\n    image: img-start-sub\n\n", "", 0),
                         (r.stdout, r.stderr, r.status))


class FailureTest(EngineTestCase):
    def test_no_compose_file(self):
        for env in ({}, {"COMPOSE_FILE": "nothing.yml"}):
            r = self.run_tool("config", env=env)
            self.assertEqual(("", NO_FILE, 255), (r.stdout, r.stderr, r.status), env)

    def test_missing_files(self):
        self.write_compose("services: {}\n")
        r = self.run_tool("-f", "compose.yaml", "-f", "a.yml", "-f", "-", "-f", "b.yml", "config")
        self.assertEqual(("", "CRITICAL:zorvan-compose:missing files: ['a.yml', 'b.yml']\n", 1),
                         (r.stdout, r.stderr, r.status))

    def test_document_that_is_not_a_map(self):
        proj = os.path.realpath(self.project_dir)
        for text in ("- a\n- b\n", ""):
            self.write_compose(text)
            r = self.run_tool("config")
            self.assertEqual(
                ("", "Compose file does not contain a top level object: %s/compose.yaml\n" % proj,
                 1), (r.stdout, r.stderr, r.status), text)

    def test_errors_that_end_loading(self):
        cases = [
            ("services:\n  web:\n    image: ${TAG:?TAG is required}\n", "TAG is required\n"),
            ("services:\n  web:\n    image: ${TAG:?}\n", "required variable TAG is missing a value\n"),
            ("services:\n  web:\n    image: ${TAG?}\n", "required variable TAG is missing a value\n"),
            ("services:\n  web:\n    environment: 5\n", "dictionary or iterable is expected\n"),
            ("services:\n  web:\n    ports: [80]\n  db:\n    ports: [80.5]\n",
             "port should be either string or dict\n"),
            ("services:\n  web:\n    networks: [back]\n", "missing networks: back\n"),
            ("services:\n  web:\n    volumes: ['data:/d']\n",
             "volume [data] not defined in top level\n"),
            ("services:\n  web:\n    deploy: {replicas: 1.5}\n",
             "service web: deploy.replicas must be a whole number from 0 to 10000, not 1.5\n"),
            ("services: [web]\n", "%s/compose.yaml: services must be a map, not list\n"),
            ("include: other.yml\n", "%s/compose.yaml: include must be a list of file paths, not str\n"),
        ]
        proj = os.path.realpath(self.project_dir)
        for text, message in cases:
            self.write_compose(text)
            r = self.run_tool("config")
            expected = message % proj if "%s" in message else message
            self.assertEqual(("", expected, 1), (r.stdout, r.stderr, r.status), text)

    def test_unused_network_is_only_a_warning(self):
        self.write_compose("networks: {default: null, spare: null}\nservices:\n  web: {image: w}\n")
        r = self.run_tool("config", "--services")
        self.assertEqual(("web\n", "WARNING:zorvan-compose:WARNING: unused networks: spare\n", 0),
                         (r.stdout, r.stderr, r.status))

    def test_empty_project_name(self):
        os.makedirs(os.path.join(self.tmp, "+++"))
        with open(os.path.join(self.tmp, "+++", "compose.yaml"), "w") as f:
            f.write("services: {}\n")
        cases = [(os.path.join(self.tmp, "+++"), {}, "Project name [+++] normalized to empty\n"),
                 (self.project_dir, {"COMPOSE_PROJECT_NAME": "ÄÖ"},
                  "Project name [ÄÖ] normalized to empty\n")]
        self.write_compose("services: {}\n")
        for cwd, env, message in cases:
            r = self.run_tool("config", cwd=cwd, env=env)
            self.assertEqual(("", message, 1), (r.stdout, r.stderr, r.status), cwd)


class ProjectNameTest(EngineTestCase):
    """The project name shows in the project filter of the engine call of `ps`."""

    def project_of(self, r):
        self.assertEqual(0, r.status, r.stderr)
        ps = [c for c in r.calls if c[:1] == ["ps"]]
        self.assertEqual(1, len(ps), r.calls)
        prefix = "label=io.zorvan.compose.project="
        self.assertTrue(ps[0][-1].startswith(prefix), ps[0])
        return ps[0][-1][len(prefix):]

    def test_name_rules(self):
        odd_dir = os.path.join(self.tmp, "My.App")
        os.makedirs(odd_dir)
        with open(os.path.join(odd_dir, "compose.yaml"), "w") as f:
            f.write("services:\n  web: {image: w}\n")
        cases = [
            ("services: {}\n", "", (), None, "proj"),
            ("services: {}\n", "", ("-p", "Any.Thing"), None, "Any.Thing"),
            ("name: My.App\nservices: {}\n", "", (), None, "My.App"),
            ("name: My.App\nservices: {}\n", "", ("-p", "cli"), None, "cli"),
            ("services: {}\n", "COMPOSE_PROJECT_NAME=MyApp\n", (), None, "ypp"),
            ("name: ${COMPOSE_PROJECT_NAME}\nservices: {}\n", "COMPOSE_PROJECT_NAME=Env\n", (),
             None, "Env"),
            (None, "", (), odd_dir, "myapp"),
        ]
        for compose, dotenv, options, cwd, expected in cases:
            if compose is not None:
                self.write_compose(compose)
            self.write_file(".env", dotenv)
            r = self.run_tool(*options, "ps", cwd=cwd)
            self.assertEqual(expected, self.project_of(r), (compose, dotenv, options))

    def test_zorvan_entries_of_the_env_file_reach_the_engine(self):
        self.write_compose("services:\n  web: {image: w}\n")
        self.write_file(".env", "ZORVAN_FOO=1\nX=2\nZORVAN_BARE\n")
        r = self.run_tool("ps", env={"ZORVAN_FOO": "process"})
        self.assertEqual(0, r.status, r.stderr)
        # The version probe runs before loading; the file's value replaces the process one.
        self.assertEqual([{"ZORVAN_FOO": "process"}, {"ZORVAN_FOO": "1"}],
                         [c["env"] for c in r.records])


class MergedDumpTest(EngineTestCase):
    def test_verbose_dumps_the_model_when_more_than_one_file_is_read(self):
        self.write_compose("services:\n  web: {image: w}\n")
        self.write_compose("services:\n  web: {ports: ['1']}\n", name="compose.override.yaml")
        r = self.run_tool("--verbose", "config", "--services")
        self.assertEqual(0, r.status, r.stderr)
        # The program's own keys ("_dirname" and the like) are not the user's.
        self.assertIn('DEBUG:zorvan-compose: ** merged:\n{\n  "services": {\n    "web": {\n'
                      '      "image": "w",\n      "ports": [\n        "1"\n      ]\n    }\n'
                      '  }\n}\n', r.stderr)
        self.assertNotIn('"_', r.stderr)
        os.remove(os.path.join(self.project_dir, "compose.override.yaml"))
        r = self.run_tool("--verbose", "config", "--services")
        self.assertNotIn("** merged", r.stderr)


LISTED = """\
name: demo
services:
  web:
    image: nginx:1
    networks: [front, back]
    volumes: ['data:/d']
    profiles: [web, all]
  db:
    image: postgres
    networks: [front, back]
  debug:
    build: .
    profiles: [debug, all]
networks: {front: {}, back: {}}
volumes: {data: {}, logs: {}}
"""


class ConfigListingsTest(EngineTestCase):
    def setUp(self):
        super().setUp()
        self.write_compose(LISTED)
        self.write_file("Dockerfile", "FROM busybox\n")

    def config(self, *args, status=0):
        r = self.run_tool(*args)
        self.assertEqual((status, ""), (r.status, r.stderr), args)
        self.assertEqual([], r.calls)
        return r.stdout

    def test_lists(self):
        cases = [
            (["config", "--services"], "db\n"),
            (["--profile", "*", "config", "--services"], "web\ndb\ndebug\n"),
            (["--profile", "all", "config", "--images"], "nginx:1\npostgres\ndemo_debug\n"),
            (["config", "--profiles"], "all\ndebug\nweb\n"),
            (["config", "--volumes"], "data\nlogs\n"),
            (["config", "--networks"], "front\nback\n"),
            (["config", "-q"], ""),
            (["--profile", "*", "config", "--quiet", "--images"], ""),
        ]
        for args, out in cases:
            with self.subTest(args=args):
                self.assertEqual(out, self.config(*args))
        r = self.run_tool("config", env={"COMPOSE_PROFILES": "*"})
        self.assertIn("  debug:\n", r.stdout)

    def test_json_holds_the_model_the_yaml_shows(self):
        model = json.loads(self.config("--profile", "web", "config", "--format", "json"))
        self.assertEqual(["web", "db"], list(model["services"]))
        self.assertEqual("nginx:1", model["services"]["web"]["image"])
        self.assertNotIn("_dirname", model)

    def test_hashes_follow_the_service_configuration(self):
        both = self.config("--profile", "web", "config", "--hash", "*")
        lines = both.splitlines()
        self.assertEqual(["web", "db"], [line.split(" ")[0] for line in lines])
        for line in lines:
            self.assertRegex(line, r"^[a-z]+ [0-9a-f]{64}$")
        self.assertEqual(lines[1] + "\n", self.config("--profile", "web", "config", "--hash", "db"))
        # The hash is the one up labels the containers with.
        r = self.run_tool("--profile", "web", "up", "-d", "db")
        self.assertIn("io.zorvan.compose.config-hash=" + lines[1].split(" ")[1],
                      next(c for c in r.calls if c[0] == "run"))
        self.write_compose(LISTED.replace("image: postgres", "image: postgres:16"))
        changed = self.config("--profile", "web", "config", "--hash", "web,db").splitlines()
        self.assertEqual(lines[0], changed[0])
        self.assertNotEqual(lines[1], changed[1])
        r = self.run_tool("config", "--hash", "zip")
        self.assertEqual((1, "WARNING:zorvan-compose:missing services [zip]\n"),
                         (r.status, r.stderr))

    def test_output_file(self):
        printed = self.config("config", "--format", "json")
        sub = os.path.join(self.project_dir, "sub")
        os.makedirs(sub)
        # Relative to where the command was given, even from a subfolder.
        r = self.run_tool("config", "--format", "json", "-o", "out.json", cwd=sub)
        self.assertEqual((0, "", ""), (r.status, r.stdout, r.stderr))
        with open(os.path.join(sub, "out.json")) as f:
            self.assertEqual(printed, f.read())
        r = self.run_tool("config", "-o", os.path.join(self.tmp, "missing", "x.yaml"))
        self.assertEqual(1, r.status)
        self.assertTrue(r.stderr.startswith("cannot write "), r.stderr)

    def test_bad_format(self):
        r = self.run_tool("config", "--format", "toml")
        self.assertEqual(2, r.status)
        self.assertIn("argument --format: invalid choice: 'toml' (choose from 'yaml', 'json')",
                      r.stderr)
