#!/usr/bin/env python3
"""zqpc's grammar generator fails the build when the server's grammar no
longer has a rule or an alternative that zqpc's overrides name, and makes
a grammar from the real inputs.

    test_grammar_overrides.py SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = sys.argv.pop(1) if len(sys.argv) > 1 else os.getcwd()
GEN = os.path.join(SOURCE, "scripts/gen/zqpc_grammar.py")
GRAM = os.path.join(SOURCE, "server/parser/gram.y")
KEYWORDS = os.path.join(SOURCE, "server/parser/keywords.txt")
ZQPC_KEYWORDS = os.path.join(SOURCE, "clients/zqpc/keywords.txt")
RULES = os.path.join(SOURCE, "clients/zqpc/zqpc_rules.y")


def generate(gram_text):
    with tempfile.TemporaryDirectory() as work:
        gram = os.path.join(work, "gram.y")
        with open(gram, "w", encoding="utf-8") as f:
            f.write(gram_text)
        out = os.path.join(work, "zqpc_gram.y")
        proc = subprocess.run([sys.executable, GEN, gram, KEYWORDS, ZQPC_KEYWORDS, RULES, out],
                              capture_output=True, text=True)
        return proc.returncode, proc.stderr, os.path.exists(out)


class Overrides(unittest.TestCase):
    def setUp(self):
        with open(GRAM, encoding="utf-8") as f:
            self.gram = f.read()

    def test_real_inputs(self):
        status, err, made = generate(self.gram)
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(made)

    def test_changes_the_overrides_depend_on(self):
        cases = [
            # (text in gram.y, its replacement, what the error names)
            ("| MATCH PARTIAL", "| MATCH PARTIAL FULL", "key_match"),
            ("CreateAsStmt:", "CreateTableAsStmt:", "CreateAsStmt"),
            ("\t\t\t| FetchStmt\n", "\n", "FetchStmt"),
            ("into_clause:", "select_into:", "into_clause"),
        ]
        for old, new, named in cases:
            with self.subTest(named=named):
                self.assertIn(old, self.gram)
                status, err, made = generate(self.gram.replace(old, new, 1))
                self.assertNotEqual(status, 0)
                self.assertIn(named, err)
                self.assertFalse(made)


if __name__ == "__main__":
    unittest.main()
