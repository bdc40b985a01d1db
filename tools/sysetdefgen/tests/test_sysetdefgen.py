#!/usr/bin/env python3
"""Settings descriptions the generator refuses: each error is FILE:LINE: error:
TEXT with exit code 1 and nothing written; never a traceback."""
import os
import subprocess
import sys
import tempfile
import unittest

GENERATOR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sysetdefgen.py")

# A small valid description; line 6 is the item, 7 its field, 9 the range, 10 the key.
BASE = """version cb 0x0613
version adj 2
version keys 0
version hbsd 4
version early 1
item 1 BLOCK 8
field 1 FLAG byte=0 mask=0x07
adjblock 16
adj RANGE offset=9 len=2
key 0xC0000001 KEY UINT8 size=1
"""


def replace_line(number, text):
    lines = BASE.splitlines()
    lines[number - 1] = text
    return "\n".join(lines) + "\n"


class GeneratorErrors(unittest.TestCase):
    def run_generator(self, text):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "desc")
            with open(path, "w") as f:
                f.write(text)
            out = os.path.join(d, "out")
            r = subprocess.run([sys.executable, GENERATOR, path, out], capture_output=True, text=True)
            made = os.path.isdir(out) and bool(os.listdir(out))
            return r.returncode, r.stderr.replace(path, "desc"), made

    def test_base_description(self):
        rc, err, made = self.run_generator(BASE)
        self.assertEqual((rc, err), (0, ""))
        self.assertTrue(made)

    def test_bad_descriptions(self):
        cases = [
            ("version above 16 bits", 1, "version cb 70000", "desc:1: error: a data version is 0..0xFFFF"),
            ("negative version", 2, "version adj -1", "desc:2: error: a data version is 0..0xFFFF"),
            ("version not a number", 1, "version cb 0x06x3", "desc:1: error: not a number: '0x06x3'"),
            ("item name with -", 6, "item 1 BLO-CK 8",
             "desc:6: error: 'BLO-CK' is not a name (letters, digits and _, not starting with a digit)"),
            ("field name with -", 7, "field 1 FL-AG byte=0 mask=0x07",
             "desc:7: error: 'FL-AG' is not a name (letters, digits and _, not starting with a digit)"),
            ("range name with -", 9, "adj RAN-GE offset=9 len=2",
             "desc:9: error: 'RAN-GE' is not a name (letters, digits and _, not starting with a digit)"),
            ("key name with -", 10, "key 0xC0000001 K-EY UINT8 size=1",
             "desc:10: error: 'K-EY' is not a name (letters, digits and _, not starting with a digit)"),
            ("name starting with a digit", 6, "item 1 1BLOCK 8",
             "desc:6: error: '1BLOCK' is not a name (letters, digits and _, not starting with a digit)"),
            ("item id above 63", 6, "item 64 BLOCK 8", "desc:6: error: item ids run from 0 to 63"),
            ("field past its item", 7, "field 1 FLAG byte=8 mask=0x07", "desc:7: error: field runs past its item"),
            ("unknown line", 8, "block 16", "desc:8: error: unknown line 'block'"),
        ]
        for what, number, line, message in cases:
            with self.subTest(what):
                rc, err, made = self.run_generator(replace_line(number, line))
                self.assertEqual(rc, 1, err)
                self.assertEqual(err.strip(), message)
                self.assertNotIn("Traceback", err)
                self.assertFalse(made)

    def test_unreadable_description(self):
        r = subprocess.run([sys.executable, GENERATOR, "/nonexistent/desc", tempfile.gettempdir()],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stderr.startswith("/nonexistent/desc: error: "), r.stderr)


if __name__ == "__main__":
    unittest.main()
