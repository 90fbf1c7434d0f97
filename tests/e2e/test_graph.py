"""`graph`: the stack as a DOT or Mermaid picture, drawn where no engine is
installed. The DOT text is rendered by Graphviz, and the picture's nodes and
edges are counted in its SVG."""
import os
import re
import subprocess
import unittest
import xml.etree.ElementTree as ET

from harness import EngineTestCase

NO_ENGINE = {"PATH": "/usr/bin:/bin"}
SVG = "{http://www.w3.org/2000/svg}"

# Five services: web depends on api (started) and cache (not required), api
# on db (healthy) and migrate (completed); two networks, two volumes.
STACK = """\
services:
  web:
    image: nginx
    ports: ["8080:80"]
    networks: [front]
    depends_on:
      api: {condition: service_started}
      cache: {condition: service_started, required: false}
  api:
    image: example/api
    deploy: {replicas: 3}
    networks: [front, back]
    depends_on:
      db: {condition: service_healthy}
      migrate: {condition: service_completed_successfully}
  db:
    image: postgres
    volumes: ["pgdata:/var/lib/postgresql/data"]
    networks: [back]
    healthcheck: {test: ["CMD", "pg_isready"]}
  migrate:
    image: example/api
    networks: [back]
    volumes: ["pgdata:/data", "./seed:/seed"]
  cache:
    image: redis
    volumes: ["cache:/data"]
    networks: [back]
volumes:
  pgdata: {}
  cache: {}
networks:
  front: {}
  back: {}
"""


def svg_counts(svg):
    """The nodes and edges of a picture as `dot -Tsvg` draws them."""
    root = ET.fromstring(svg)
    groups = [g.get("class") for g in root.iter(SVG + "g")]
    return groups.count("node"), groups.count("edge")


class GraphTest(EngineTestCase):
    def setUp(self):
        super().setUp()
        self.write_compose(STACK)

    def render(self, dot_text):
        done = subprocess.run(["dot", "-Tsvg"], input=dot_text.encode(), capture_output=True)
        self.assertEqual(0, done.returncode, done.stderr.decode())
        self.assertEqual(b"", done.stderr)
        return done.stdout

    def test_dot_renders_every_service_network_volume_and_edge(self):
        r = self.run_tool("graph", env=NO_ENGINE)
        self.assertEqual(0, r.status, r.stderr)
        self.assertEqual("", r.stderr)
        self.assertEqual([], r.calls)
        # 5 services, 2 networks, 2 volumes; 4 dependencies, 6 network and
        # 3 volume attachments.
        self.assertEqual((9, 13), svg_counts(self.render(r.stdout)))
        for edge in ('"service:web" -> "service:api" [label="service_started"];',
                     '"service:web" -> "service:cache" [label="service_started", style=dashed];',
                     '"service:api" -> "service:db" [label="service_healthy"];',
                     '"service:api" -> "service:migrate" '
                     '[label="service_completed_successfully"];'):
            self.assertIn(edge, r.stdout)
        self.assertIn('label="api\\nimage: example/api\\nreplicas: 3"', r.stdout)
        self.assertIn('label="web\\nimage: nginx\\nports: 8080:80"', r.stdout)

    def test_selected_services_bring_only_their_dependencies(self):
        cases = [
            (["db"], (3, 2)),            # db, back, pgdata
            (["api"], (6, 8)),           # api, db, migrate, front, back, pgdata
            (["web", "cache"], (9, 13)),
        ]
        for services, counts in cases:
            with self.subTest(services=services):
                r = self.run_tool("graph", *services, env=NO_ENGINE)
                self.assertEqual(0, r.status, r.stderr)
                self.assertEqual(counts, svg_counts(self.render(r.stdout)))

    def test_mermaid_flowchart(self):
        r = self.run_tool("graph", "--format", "mermaid", "db", env=NO_ENGINE)
        self.assertEqual(0, r.status, r.stderr)
        self.assertEqual('flowchart LR\n'
                         '  s0["db<br/>image: postgres"]\n'
                         '  n0(["network back"])\n'
                         '  v0[("volume pgdata")]\n'
                         '  s0 -.- n0\n'
                         '  s0 -.- v0\n', r.stdout)

    def test_output_file_holds_what_standard_output_would(self):
        shown = self.run_tool("graph", "--format", "mermaid", env=NO_ENGINE)
        path = os.path.join(self.tmp, "stack.mmd")
        r = self.run_tool("graph", "--format", "mermaid", "-o", path, env=NO_ENGINE)
        self.assertEqual(0, r.status, r.stderr)
        self.assertEqual("", r.stdout)
        with open(path) as f:
            self.assertEqual(shown.stdout, f.read())

    def test_errors(self):
        cases = [
            (["graph", "nosuch"], 1, "WARNING:zorvan-compose:missing services [nosuch]\n"),
            (["graph", "--format", "svg"], 2, None),
            (["graph", "-o", os.path.join(self.tmp, "missing", "g.dot")], 1, None),
        ]
        for args, status, stderr in cases:
            with self.subTest(args=args):
                r = self.run_tool(*args, env=NO_ENGINE)
                self.assertEqual(status, r.status, r.stderr)
                self.assertEqual("", r.stdout)
                if stderr is not None:
                    self.assertEqual(stderr, r.stderr)
                else:
                    self.assertTrue(r.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "missing")))
        r = self.run_tool("graph", "--format", "svg", env=NO_ENGINE)
        self.assertIn("argument --format: invalid choice: 'svg' (choose from 'dot', 'mermaid')",
                      r.stderr)


if __name__ == "__main__":
    unittest.main()
