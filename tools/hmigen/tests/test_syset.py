#!/usr/bin/env python3
"""Settings descriptions the generator refuses: each error is FILE:LINE: error:
TEXT with exit code 1 and nothing written; never a traceback."""
import os
import subprocess
import sys
import tempfile
import unittest

# The helper lies next to this script; no bytecode is left in the source tree.
sys.dont_write_bytecode = True
import generator_run  # noqa: E402

GENERATOR = generator_run.command("syset")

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
        return generator_run.run_generator("syset", text, "desc")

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

    def test_faults_of_the_whole_description(self):
        # Faults that no single line is to blame for name the file alone;
        # those of a line that only later lines reveal name that line.
        cases = [
            ("a version missing", BASE.replace("version early 1\n", ""), "desc: error: version early missing"),
            ("no adjustment block", BASE.replace("adjblock 16\nadj RANGE offset=9 len=2\n", ""),
             "desc: error: adjblock missing"),
            ("one getter name twice", BASE + "key 0xC0000002 KEY UINT8 size=1\n",
             "desc: error: getter names given twice: hxuSysetDefaults_getKeyKEY_UINT8_KEY"),
            ("an id mapped twice", BASE + "map 3 4 0x42820808 0x42820200\nmap 3 4 0x42820808 none\n",
             "desc:12: error: id 0x42820808 mapped twice for 3 -> 4"),
            ("a default against an earlier one",
             BASE + "field 1 WIDE byte=0 len=1 default=0xFF\nfield 1 LOW byte=0 mask=0x01 default=0\n",
             "desc:12: error: default contradicts an earlier default at byte 0"),
        ]
        for what, text, message in cases:
            with self.subTest(what):
                rc, err, made = self.run_generator(text)
                self.assertEqual(rc, 1, err)
                self.assertEqual(err.strip(), message)
                self.assertFalse(made)

    def test_compat_maps_are_data_only(self):
        # The maps come out sorted by the id asked for, one table per pair of
        # majors in order, with no code: the library looks them up.
        text = BASE + ("map 4 3 0x42820200 0x42820808\nmap 3 4 0x43800040 none\n"
                       "map 3 4 0x42820808 0x42820200\n")
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "desc")
            with open(path, "w") as f:
                f.write(text)
            subprocess.run(GENERATOR + [path, d], check=True)
            with open(os.path.join(d, "SysetCompatMapTable.cpp")) as f:
                table = f.read()
        self.assertIn("const SSysetCompatRow kMap3_4[] = {\n    {0x42820808u, 0x42820200u},\n"
                      "    {0x43800040u, 0xFFFFFFFFu},\n};\n", table)
        self.assertIn("const SSysetCompatMap g_aSysetCompatMaps[] = {\n    {3u, 4u, kMap3_4, 2u},\n"
                      "    {4u, 3u, kMap4_3, 1u},\n};\nconst unsigned int g_nSysetCompatMaps = 2u;\n", table)
        self.assertNotIn("return", table)

    def test_unreadable_description(self):
        r = subprocess.run(GENERATOR + ["/nonexistent/desc", tempfile.gettempdir()],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stderr.startswith("/nonexistent/desc: error: "), r.stderr)


if __name__ == "__main__":
    unittest.main()
