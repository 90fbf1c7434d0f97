"""Home-directory expansion of bind sources ("~", "~user/...") through the
built binary, which asks the system's user database."""
import os
import pwd
import unittest

from harness import EngineTestCase


class HomeDirectoryTest(EngineTestCase):
    def test_bind_sources_under_a_home_directory(self):
        # The calls are printed by a dry run, so no home directory is touched.
        own_home = pwd.getpwuid(os.getuid()).pw_dir.rstrip("/") or "/"
        root_home = pwd.getpwnam("root").pw_dir.rstrip("/") or "/"
        cases = [
            ("known user", "~root:/k", {}, root_home + ":/k"),
            ("unknown user stays as written",
             "~no-such-user-zc/x:/u", {}, self.project_dir + "/~no-such-user-zc/x:/u"),
            ("HOME unset", "~:/h", {"HOME": None}, own_home + ":/h"),
            ("HOME set", "~/d:/h", {"HOME": "/srv/h"}, "/srv/h/d:/h"),
        ]
        for name, volume, env, expected in cases:
            with self.subTest(name):
                self.write_compose("services:\n  web:\n    image: x\n"
                                   "    volumes: ['%s']\n" % volume)
                config = self.run_tool("config", env=env)
                self.assertEqual(0, config.status, config.stderr)
                r = self.run_tool("--dry-run", "--verbose", "up", "-d", env=env)
                self.assertEqual(0, r.status, r.stderr)
                run_line = [line for line in r.stderr.splitlines()
                            if line.startswith("INFO:zorvan-compose:zorvan run ")]
                self.assertEqual(1, len(run_line), r.stderr)
                self.assertIn(" -v %s " % expected, run_line[0])


if __name__ == "__main__":
    unittest.main()
