"""ps, logs, stats, images and port against the engine simulator."""
import signal
import unittest

from harness import EngineTestCase
from stack_calls import HASH_QUERY

COMPOSE = """\
services:
  web:
    image: localhost/web
    ports: ["880:80", "127.0.0.1:881:81", "535:53/udp", "9000-9001:90-91", "82", "8443:443/tcp"]
  db:
    image: postgres:16
    deploy:
      replicas: 2
"""

PROJECT_LABEL = "label=io.zorvan.compose.project=proj"
MISSING = "WARNING:zorvan-compose:missing services [%s]\n"


def engine_calls(result):
    """The calls of a run without the version probe every run starts with."""
    return [c for c in result.calls if c[:1] != ["--version"]]


class InspectTestCase(EngineTestCase):
    def setUp(self):
        super().setUp()
        self.write_compose(COMPOSE)

    def check_calls(self, cases):
        """cases: (tool arguments, expected engine calls)."""
        for args, calls in cases:
            with self.subTest(args=args):
                r = self.run_tool(*args)
                self.assertEqual(0, r.status, r.stderr)
                self.assertEqual(calls, engine_calls(r))

    def check_missing(self, *args, names):
        r = self.run_tool(*args)
        self.assertEqual((1, MISSING % names, ""), (r.status, r.stderr, r.stdout))
        self.assertEqual([], engine_calls(r))


class PsTest(InspectTestCase):
    def test_arguments(self):
        base = ["ps", "-a", "--filter", PROJECT_LABEL]
        self.check_calls([
            (["ps"], [base]),
            (["ps", "-q"], [base + ["--format", "{{.ID}}"]]),
            (["ps", "-q", "-f", "json"], [base + ["--format", "{{.ID}}"]]),
            (["ps", "--format", "{{.Names}} {{.Status}}"],
             [base + ["--format", "{{.Names}} {{.Status}}"]]),
            (["-p", "other", "ps"],
             [["ps", "-a", "--filter", "label=io.zorvan.compose.project=other"]]),
        ])

    def test_engine_output_reaches_stdout_and_its_status_is_ignored(self):
        self.run_engine("create", "--name", "proj_web_1", "--label",
                        "io.zorvan.compose.project=proj", "localhost/web")
        self.run_engine("create", "--name", "other_web_1", "--label",
                        "io.zorvan.compose.project=other", "localhost/web")
        r = self.run_tool("ps", "--format", "{{.Names}} {{.Status}}")
        self.assertEqual((0, "proj_web_1 Created\n", ""), (r.status, r.stdout, r.stderr))
        self.set_faults({"ps": {"exit": 125, "stderr": "Error: boom\n"}})
        r = self.run_tool("ps")
        self.assertEqual((0, "", "Error: boom\n"), (r.status, r.stdout, r.stderr))

    def test_services_and_statuses_filter_on_the_engine(self):
        base = ["ps", "-a", "--filter", PROJECT_LABEL]
        web = ["--filter", "label=com.docker.compose.service=web"]
        db = ["--filter", "label=com.docker.compose.service=db"]
        running = ["--filter", "status=running"]
        self.check_calls([
            (["ps", "-a", "web"], [base + web]),
            (["ps", "--status", "running", "--status", "exited", "-q", "db"],
             [base + running + ["--filter", "status=exited"] + db + ["--format", "{{.ID}}"]]),
            # Label filters are joined with "and" by the engine: a call a service.
            (["ps", "--status", "running", "db", "web"],
             [base + running + db, base + running + web]),
        ])
        self.check_missing("ps", "web", "zip", names="zip")
        r = self.run_tool("ps", "--status", "up")
        self.assertEqual(2, r.status)
        self.assertIn("argument --status: invalid choice: 'up'", r.stderr)

    def test_the_engine_applies_the_filters(self):
        self.assertEqual(0, self.run_tool("up", "-d").status)
        self.run_engine("stop", "proj_db_2")
        for args, names in ((["db"], "proj_db_1\nproj_db_2\n"),
                            (["--status", "exited"], "proj_db_2\n"),
                            (["--status", "running", "web"], "proj_web_1\n")):
            with self.subTest(args=args):
                r = self.run_tool("ps", "--format", "{{.Names}}", *args)
                # Replicas are created side by side: the engine lists them in either order.
                self.assertEqual((0, sorted(names.splitlines()), ""),
                                 (r.status, sorted(r.stdout.splitlines()), r.stderr))

    def test_services_with_containers(self):
        self.assertEqual(0, self.run_tool("up", "-d", "db").status)
        self.run_engine("stop", "proj_db_2")
        for args, out in ((["--services"], "db\n"),
                          (["--services", "--status", "running", "web"], ""),
                          (["--services", "--status", "exited"], "db\n"),
                          (["--services", "--status", "paused"], "")):
            with self.subTest(args=args):
                r = self.run_tool("ps", *args)
                self.assertEqual((0, out, ""), (r.status, r.stdout, r.stderr))
                self.assertEqual([HASH_QUERY], engine_calls(r))


class LogsTest(InspectTestCase):
    def test_arguments(self):
        all_names = ["proj_web_1", "proj_db_1", "proj_db_2"]
        # The listing finds the replicas an earlier `up --scale` left; -l alone names none.
        self.check_calls([
            (["logs"], [HASH_QUERY, ["logs"] + all_names]),
            (["logs", "-l"], [["logs", "-l"]]),
            (["logs", "--tail", "all", "db"], [HASH_QUERY, ["logs", "proj_db_1", "proj_db_2"]]),
            (["logs", "db", "web"],
             [HASH_QUERY, ["logs", "proj_db_1", "proj_db_2", "proj_web_1"]]),
            (["logs", "--until", "2h", "-t", "--tail", "5", "--since", "1h", "-n", "-l", "-f", "web"],
             [HASH_QUERY, ["logs", "-f", "-l", "-n", "--since", "1h", "--tail", "5", "-t",
                           "--until", "2h", "proj_web_1"]]),
        ])

    def test_shows_the_container_output(self):
        self.run_engine("run", "--name", "proj_web_1", "localhost/web", "sh", "-c",
                        "echo one; echo two")
        r = self.run_tool("logs", "-n", "--tail", "1", "web")
        self.assertEqual((0, "proj_web_1 two\n", ""), (r.status, r.stdout, r.stderr))

    def test_unknown_services(self):
        self.check_missing("logs", "web", "nope", names="nope")


class StatsTest(InspectTestCase):
    def test_arguments(self):
        all_names = ["proj_web_1", "proj_db_1", "proj_db_2"]
        self.check_calls([
            (["stats"], [HASH_QUERY, ["stats"] + all_names]),
            (["stats", "-i", "0", "web"], [HASH_QUERY, ["stats", "proj_web_1"]]),
            (["stats", "db", "--no-stream", "-f", "{{.Name}}", "--no-reset", "-i", "2"],
             [HASH_QUERY, ["stats", "--interval", "2", "--format", "{{.Name}}", "--no-reset",
                           "--no-stream", "proj_db_1", "proj_db_2"]]),
        ])

    def test_unknown_services(self):
        self.check_missing("stats", "nope", names="nope")

    def test_an_interrupt_ends_it_quietly_and_takes_the_engine_down(self):
        self.set_faults({"stats": {"delay": 600}})
        tool = self.start_tool("stats")
        self.wait_until(lambda: any(c[:1] == ["stats"] for c in self.all_calls()),
                        "the stats call")
        tool.send_signal(signal.SIGINT)
        r = tool.wait()
        self.assertEqual((0, "", ""), (r.status, r.stdout, r.stderr))


class ImagesTest(InspectTestCase):
    def images_call(self, container, image):
        return ["images", "--format",
                "table %s {{.Repository}} {{.Tag}} {{.ID}} {{.Size}}" % container, "-n", image]

    def test_table(self):
        self.seed_image("localhost/web", "postgres:16")
        r = self.run_tool("images")
        self.assertEqual(0, r.status, r.stderr)
        self.assertEqual([self.images_call("proj_web_1", "localhost/web"),
                          self.images_call("proj_db_1", "postgres:16"),
                          self.images_call("proj_db_2", "postgres:16")], engine_calls(r))
        self.assertEqual(
            "CONTAINER \tREPOSITORY   \tTAG   \tIMAGE ID    \tSIZE\n"
            "proj_web_1\tlocalhost/web\tlatest\t%s\t%s\n"
            "proj_db_1 \tpostgres     \t16    \t%s\t%s\n"
            "proj_db_2 \tpostgres     \t16    \t%s\t%s\n"
            % (self.image_id("localhost/web:latest"), self.image_size("localhost/web:latest"),
               self.image_id("postgres:16"), self.image_size("postgres:16"),
               self.image_id("postgres:16"), self.image_size("postgres:16")), r.stdout)

    def test_a_record_the_engine_knows_nothing_of_is_left_out(self):
        self.seed_image("postgres:16")
        r = self.run_tool("images")
        self.assertEqual(0, r.status, r.stderr)
        self.assertEqual(
            "CONTAINER\tREPOSITORY\tTAG\tIMAGE ID    \tSIZE\n"
            "proj_db_1\tpostgres  \t16 \t%s\t%s\n"
            "proj_db_2\tpostgres  \t16 \t%s\t%s\n"
            % ((self.image_id("postgres:16"), self.image_size("postgres:16")) * 2), r.stdout)

    def test_quiet(self):
        self.seed_image("localhost/web", "postgres:16")
        r = self.run_tool("images", "-q")
        self.assertEqual(0, r.status, r.stderr)
        self.assertEqual([["images", "--quiet", "localhost/web"], ["images", "--quiet", "postgres:16"],
                          ["images", "--quiet", "postgres:16"]], engine_calls(r))
        web, db = self.image_id("localhost/web:latest"), self.image_id("postgres:16")
        self.assertEqual("%s\n%s\n%s\n" % (web, db, db), r.stdout)

    def test_a_failing_engine_call_ends_the_command(self):
        self.set_faults({"images": {"exit": 125, "stderr": "Error: boom\n"}})
        r = self.run_tool("images", "-q")
        self.assertEqual(1, r.status)
        self.assertEqual("", r.stdout)
        self.assertEqual("Command 'zorvan images --quiet localhost/web' returned non-zero exit "
                         "status 125.\n", r.stderr)

    def image_id(self, key):
        return self.engine_state()["images"][key]["id"][:12]

    def image_size(self, key):
        number, unit = self.engine_state()["images"][key]["size"].split()
        return number + " " + unit


class PortTest(InspectTestCase):
    def test_lookups(self):
        cases = [
            (["web", "80"], "880\n"),
            (["web", "81"], "881\n"),
            (["web", "443"], "8443\n"),
            (["--protocol", "udp", "web", "53"], "535\n"),
            (["web", "53"], ""),
            (["--protocol", "udp", "web", "80"], ""),
            (["web", "90"], ""),
            (["web", "82"], ""),
            (["db", "80"], ""),
        ]
        for args, out in cases:
            with self.subTest(args=args):
                r = self.run_tool("port", *args)
                self.assertEqual((0, out, ""), (r.status, r.stdout, r.stderr))
                self.assertEqual([], engine_calls(r))

    def test_replicas_are_searched_and_the_first_match_printed(self):
        self.write_compose("services:\n  api:\n    image: a\n    ports: ['7000:70']\n"
                           "    deploy:\n      replicas: 3\n")
        r = self.run_tool("port", "--index", "3", "api", "70")
        self.assertEqual((0, "7000\n", ""), (r.status, r.stdout, r.stderr))

    def test_an_index_the_service_has_no_replica_of(self):
        # Only the engine can tell whether an earlier `up --scale` made it.
        r = self.run_tool("port", "--index", "2", "web", "80")
        self.assertEqual((1, "", "service web has no container with index 2 (it has 1)\n"),
                         (r.status, r.stdout, r.stderr))
        self.assertEqual([HASH_QUERY], engine_calls(r))

    def test_unknown_service(self):
        self.check_missing("port", "nope", "80", names="nope")


if __name__ == "__main__":
    unittest.main()
