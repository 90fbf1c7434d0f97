"""Names a hostile project gives: every one is checked as the project is
loaded, so none reaches the engine's command line or a file name."""
import os
import unittest

from harness import EngineTestCase, PROBE_ARGV

KEY_RULE = "[a-zA-Z0-9._-]+"
PROJECT_RULE = '[a-zA-Z0-9][a-zA-Z0-9_.-]* (and is neither "." nor "..")'


class HostileNamesTest(EngineTestCase):
    def setUp(self):
        super().setUp()
        self.runtime = os.path.join(self.tmp, "run")
        os.makedirs(self.runtime, mode=0o700)
        self.victim = os.path.join(self.tmp, "victim")
        os.makedirs(self.victim)

    def up(self, *args):
        return self.run_tool(*args, "up", "-d", env={"XDG_RUNTIME_DIR": self.runtime})

    def assert_refused_before_any_work(self, r, message):
        self.assertEqual((1, "", message), (r.status, r.stdout, r.stderr))
        self.assertEqual([], [c for c in r.calls if c != PROBE_ARGV])
        self.assertEqual([], os.listdir(self.runtime))
        self.assertEqual([], os.listdir(self.victim))
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "pwned")))

    def test_bad_keys_are_refused_naming_file_section_and_rule(self):
        compose = os.path.join(self.project_dir, "compose.yaml")
        pwned = os.path.join(self.tmp, "pwned")
        cases = [
            ("services", "'$(touch %s)'" % pwned, "$(touch %s)" % pwned),
            ("services", "'`touch %s`'" % pwned, "`touch %s`" % pwned),
            ("services", "a;b", "a;b"),
            ("configs", "../../../../victim/keep", "../../../../victim/keep"),
            ("secrets", "'../x'", "../x"),
            ("networks", "'a b'", "a b"),
            ("volumes", "'v/../..'", "v/../.."),
        ]
        for section, written, key in cases:
            with self.subTest(section=section, key=key):
                if section == "services":
                    text = "services:\n  %s: {image: x}\n" % written
                else:
                    text = ("services:\n  web: {image: x}\n%s:\n  %s: {content: x}\n"
                            % (section, written))
                self.write_compose(text)
                self.assert_refused_before_any_work(
                    self.up(), '%s: %s key "%s" is not a valid name: it must match %s\n'
                    % (compose, section, key, KEY_RULE))

    def test_a_bad_key_in_an_included_file_names_that_file(self):
        self.write_compose("include: [sub/more.yaml]\nservices:\n  web: {image: x}\n")
        os.makedirs(os.path.join(self.project_dir, "sub"))
        self.write_compose("services:\n  'a b': {image: x}\n", name="sub/more.yaml")
        self.assert_refused_before_any_work(
            self.up(), 'sub/more.yaml: services key "a b" is not a valid name: it must match %s\n'
            % KEY_RULE)

    def test_bad_project_names_are_refused_from_every_source(self):
        self.write_compose("services:\n  web: {image: x}\n"
                           "configs:\n  c: {content: x}\n")
        compose = os.path.join(self.project_dir, "compose.yaml")
        cases = [
            (["-p", ".."], None, 'project name ".." from -p'),
            (["-p", "a/b"], None, 'project name "a/b" from -p'),
            (["-p", "../victim"], None, 'project name "../victim" from -p'),
            (["-p=_x"], None, 'project name "_x" from -p'),
            ([], "name: ../victim\n", '%s: name "../victim" is not a valid project name' % compose),
        ]
        for args, name, start in cases:
            with self.subTest(args=args, name=name):
                if name:
                    self.write_compose(name + "services:\n  web: {image: x}\n")
                r = self.up(*args)
                rule = ": it must match %s\n" % PROJECT_RULE
                if start.startswith("project"):
                    rule = " is not valid" + rule
                self.assert_refused_before_any_work(r, start + rule)
        self.write_compose("services:\n  web: {image: x}\n")
        r = self.run_tool("up", "-d", env={"XDG_RUNTIME_DIR": self.runtime,
                                           "COMPOSE_PROJECT_NAME": "_x"})
        self.assert_refused_before_any_work(
            r, 'project name "_x" from COMPOSE_PROJECT_NAME is not valid: it must match %s\n'
            % PROJECT_RULE)

    def test_good_names_reach_the_engine_and_the_runtime_folder(self):
        self.write_compose("services:\n  web.1_a-b: {image: x, configs: [c.conf]}\n"
                           "configs:\n  c.conf: {content: hello}\n")
        r = self.up("-p", "Shop.2")
        self.assertEqual(0, r.status, r.stderr)
        self.assertIn("--name=Shop.2_web.1_a-b_1", [c for c in r.calls if c[0] == "run"][0])
        configs = os.path.join(self.runtime, "zorvan-compose", "Shop.2", "configs")
        self.assertEqual(["c.conf.0444"], os.listdir(configs))


if __name__ == "__main__":
    unittest.main()
