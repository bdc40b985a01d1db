#!/usr/bin/env python3
"""Variant descriptions the generator refuses (each error names the file and the
line), and the sample: generated once, not rewritten when unchanged."""
import os
import subprocess
import sys
import tempfile
import unittest

# The helper lies next to this script; no bytecode is left in the source tree.
sys.dont_write_bytecode = True
import generator_run  # noqa: E402

GENERATOR = generator_run.command("iva")
CODING = sys.argv.pop(1) if len(sys.argv) > 1 else None
SAMPLE = sys.argv.pop(1) if len(sys.argv) > 1 else None


@unittest.skipIf(CODING is None, "no coding description given")
class GeneratorErrors(unittest.TestCase):
    def run_generator(self, text, coding=None):
        return generator_run.run_generator("iva", text, "desc.iva", [coding or CODING])

    def test_bad_descriptions(self):
        # Features 1, 2 and 306 are in the coding description; 116 and 2987 are not.
        cases = [
            ("slot twice", "20001 = 1\n# a comment\n20001 = 2\n",
             "desc.iva:3: error: IVA 20001 is assigned twice (first at line 1)"),
            ("slot twice through a run", "20001 = 1\n20000..20001 = 1..2\n",
             "desc.iva:2: error: IVA 20001 is assigned twice (first at line 1)"),
            ("IVA outside the array", "21619 = 1\n", "desc.iva:1: error: IVA 21619 is outside 20000-21618"),
            ("unknown VA", "20001 = 1 | 2987\n",
             "desc.iva:1: error: VA 2987 is not a feature of the coding description"),
            ("unknown end of a run", "20001..20002 = 115..116\n",
             "desc.iva:1: error: VA 116 is not a feature of the coding description"),
            ("mixed operators", "20001 = 1 | 2 & 306\n", "desc.iva:1: error: '|' and '&' cannot be mixed in one rule"),
            ("run lengths differ", "20001..20003 = 1..2\n",
             "desc.iva:1: error: the run 20001..20003 has 3 IVA features but 2 VA features"),
            ("run of one", "20001..20001 = 1..1\n",
             "desc.iva:1: error: a run needs at least two IVA features, 20001..20001 has 1"),
            ("empty term", "20001 = 1 |\n", "desc.iva:1: error: '' is not a feature number"),
            ("no rule", "20001 1\n", "desc.iva:1: error: expected 'IVA = expression' or 'IVA..IVA = VA..VA', got '20001 1'"),
            ("VA with a leading zero", "20001 = 0160\n",
             "desc.iva:1: error: '0160' is not a number: a decimal number has no leading zero, a hex one starts with 0x"),
            ("IVA with a leading zero", "020001 = 1\n",
             "desc.iva:1: error: '020001' is not a number: a decimal number has no leading zero, a hex one starts with 0x"),
            ("run end with a leading zero", "20001..20002 = 1..02\n",
             "desc.iva:1: error: '02' is not a number: a decimal number has no leading zero, a hex one starts with 0x"),
            ("run of 300", "20001..20300 = 1..300\n",
             "desc.iva:1: error: a run has at most 255 IVA features, 20001..20300 has 300"),
        ]
        for what, text, message in cases:
            with self.subTest(what):
                rc, err, made = self.run_generator(text)
                self.assertEqual(rc, 1)
                self.assertEqual(err.strip(), message)
                self.assertFalse(made)

    def test_unreadable_inputs(self):
        rc, err, made = self.run_generator("20001 = 1\n", coding="/nonexistent/coding.xml")
        self.assertEqual(rc, 1)
        self.assertIn("/nonexistent/coding.xml: error:", err)
        self.assertFalse(made)

    def test_description_not_utf8(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "desc.iva")
            with open(path, "wb") as f:
                f.write(b"20001 = 1  # caf\xe9\n")
            r = subprocess.run(GENERATOR + [path, CODING, os.path.join(d, "out")], capture_output=True, text=True)
            self.assertEqual(r.returncode, 1)
            self.assertTrue(r.stderr.startswith(path + ": error: "), r.stderr)
            self.assertNotIn("Traceback", r.stderr)
            self.assertFalse(os.path.exists(os.path.join(d, "out")))

    def test_rules_in_order(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "desc.iva")
            with open(path, "w") as f:
                f.write("20005 = 306 & 1\n20001 = false\n20002..20003 = 1..2  # run\n20004 = 2\n")
            subprocess.run(GENERATOR + [path, CODING, d], check=True)
            with open(os.path.join(d, "IvaRuleTable.cpp")) as f:
                text = f.read()
        self.assertIn("    306, 1, 1, 2,\n", text)
        rows = [l.split("//")[0].strip() for l in text.splitlines() if l.strip().startswith("{")]
        self.assertEqual(rows, ["{20005, 3, 2, 0},", "{20001, 1, 0, 2},", "{20002, 4, 2, 2},", "{20004, 0, 1, 3},"])

    @unittest.skipIf(SAMPLE is None, "no sample given")
    def test_sample_unchanged_output_is_not_rewritten(self):
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "out")
            subprocess.run(GENERATOR + [SAMPLE, CODING, out], check=True)
            target = os.path.join(out, "IvaRuleTable.cpp")
            os.utime(target, (1, 1))
            subprocess.run(GENERATOR + [SAMPLE, CODING, out], check=True)
            self.assertEqual(os.stat(target).st_mtime, 1)


if __name__ == "__main__":
    unittest.main()
