"""Unquoted one-letter words ("y", "N") are names, not booleans, all the way
to the engine."""
import unittest

from harness import EngineTestCase

STACK = """\
services:
  web:
    image: y
    environment: {N: 3, Y: yes}
    networks: [n]
networks:
  n: {}
"""


class OneLetterNamesTest(EngineTestCase):
    def test_up_passes_one_letter_names_as_written(self):
        self.write_compose(STACK)
        r = self.run_tool("up", "-d")
        self.assertEqual(0, r.status, r.stderr)
        run = [c for c in r.calls if c[0] == "run"]
        self.assertEqual(1, len(run), r.calls)
        self.assertEqual("y", run[0][-1])
        for words in (["-e", "N=3"], ["-e", "Y=True"], ["--network=proj_n"]):
            self.assertTrue(any(run[0][i:i + len(words)] == words for i in range(len(run[0]))),
                            (words, run[0]))
        self.assertIn(["network", "exists", "proj_n"], r.calls)


if __name__ == "__main__":
    unittest.main()
