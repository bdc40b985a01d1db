#!/usr/bin/env python3
"""What the three generators share: one form for every fault (FILE:LINE: error:
TEXT, or FILE: error: TEXT where no line is to blame), exit code 1 and nothing
written; exit code 2 and the usage for a wrong command line; never a traceback."""
import os
import subprocess
import sys
import tempfile
import unittest

# The helper lies next to this script; no bytecode is left in the source tree.
sys.dont_write_bytecode = True
import generator_run  # noqa: E402

NOT_UTF8 = b"20001 = 1\n# caf\xe9\n"


def run(*args):
    return subprocess.run([sys.executable, generator_run.HMIGEN] + list(args), capture_output=True, text=True)


class CommandLine(unittest.TestCase):
    def test_wrong_arguments(self):
        cases = [
            ("no generator", [], "usage: hmigen.py coding|iva|syset ..."),
            ("unknown generator", ["tables", "a", "b"], "usage: hmigen.py coding|iva|syset ..."),
            ("coding without OUTDIR", ["coding", "desc.xml"], "usage: hmigen.py coding DESCRIPTION OUTDIR"),
            ("iva without the coding", ["iva", "desc.iva", "out"],
             "usage: hmigen.py iva DESCRIPTION CODING_DESCRIPTION OUTDIR"),
            ("syset with one too many", ["syset", "a", "b", "c"], "usage: hmigen.py syset DESCRIPTION OUTDIR"),
        ]
        for what, args, usage in cases:
            with self.subTest(what):
                r = run(*args)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stderr.strip(), usage)


class InputsEveryGeneratorRefuses(unittest.TestCase):
    """Each generator over an input it cannot read: one line naming the file."""

    def check(self, args, path, made_dir, line=None):
        r = run(*args)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertNotIn("Traceback", r.stderr)
        self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
        prefix = path + (":%d" % line if line else "") + ": error: "
        self.assertTrue(r.stderr.startswith(prefix), r.stderr)
        self.assertFalse(os.path.exists(made_dir) and os.listdir(made_dir))

    def test_missing_input(self):
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "out")
            missing = os.path.join(d, "missing")
            for generator, args in (("coding", [missing, out]), ("iva", [missing, missing, out]),
                                    ("syset", [missing, out])):
                with self.subTest(generator):
                    self.check([generator] + args, missing, out)

    def test_input_not_utf8(self):
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "out")
            path = os.path.join(d, "desc")
            with open(path, "wb") as f:
                f.write(NOT_UTF8)
            # The variant and the settings description are text: the file is
            # to blame. The coding description is XML: the parser names the line.
            self.check(["syset", path, out], path, out)
            self.check(["coding", path, out], path, out, line=1)


if __name__ == "__main__":
    unittest.main()
