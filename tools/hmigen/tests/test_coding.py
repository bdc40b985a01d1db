#!/usr/bin/env python3
"""Descriptions the generator refuses: each error names the file and the line."""
import os
import subprocess
import sys
import tempfile
import unittest

# The helper lies next to this script; no bytecode is left in the source tree.
sys.dont_write_bytecode = True
import generator_run  # noqa: E402

GENERATOR = generator_run.command("coding")
SAMPLE = sys.argv.pop(1) if len(sys.argv) > 1 else None


def blocks(extra_3000="", skip=()):
    """A minimal description: one switch in every block, 'extra_3000' added to the first."""
    lines = ['<coding name="T.xml" caf="0x1EF6">']
    feature = 1
    for caf in range(0x3000, 0x3011):
        if caf in skip:
            continue
        lines.append('  <block caf="0x%04X" name="B%X" length="8">' % (caf, caf))
        lines.append('    <parameter name="P%X" byte="0" mask="0x01">' % caf)
        lines.append('      <value feature="%d" value="1"/>' % (100 + feature))
        lines.append('    </parameter>')
        if caf == 0x3000:
            lines.extend(extra_3000.splitlines())
        lines.append('  </block>')
        feature += 1
    lines.append('</coding>')
    return "\n".join(lines) + "\n"


class GeneratorErrors(unittest.TestCase):
    def run_generator(self, text):
        return generator_run.run_generator("coding", text, "desc.xml")

    def test_bad_descriptions(self):
        cases = [
            ("duplicate feature",
             '    <parameter name="X" byte="1" mask="0x01">\n      <value feature="101" value="1"/>\n    </parameter>',
             "desc.xml:7: error: feature 101 is used twice (first at line 4)"),
            ("value outside its mask",
             '    <parameter name="X" byte="1" mask="0x06">\n      <value feature="900" value="4"/>\n    </parameter>',
             "desc.xml:7: error: value 4 does not fit the mask 0x06 of 'X'"),
            ("byte outside its block",
             '    <parameter name="X" byte="6" last="8" mask="0xFF">\n      <value feature="900" value="0"/>\n    </parameter>',
             "desc.xml:6: error: byte 8 of 'X' is outside its block 'B3000' of 8 bytes"),
            ("parameter twice",
             '    <parameter name="P3000" byte="1" mask="0x01">\n      <value feature="900" value="0"/>\n    </parameter>',
             "desc.xml:6: error: parameter 'P3000' is described twice (first at line 3)"),
            ("feature outside the coding range",
             '    <parameter name="X" byte="1" mask="0x01">\n      <value feature="3882" value="0"/>\n    </parameter>',
             "desc.xml:7: error: feature=3882 is outside 1-3881"),
            ("bits of another parameter",
             '    <parameter name="X" byte="0" mask="0x03">\n      <value feature="900" value="0"/>\n    </parameter>',
             "desc.xml:6: error: parameter 'X' overlaps 'P3000' (line 3) in byte 0"),
            ("bytes of another parameter",
             '    <parameter name="X" byte="1" last="2" mask="0xFF">\n      <value feature="900" value="0"/>\n'
             '    </parameter>\n    <parameter name="Y" byte="2" mask="0x10">\n      <value feature="901" value="0"/>\n'
             '    </parameter>',
             "desc.xml:9: error: parameter 'Y' overlaps 'X' (line 6) in byte 2"),
            ("element inside a value",
             '    <parameter name="X" byte="1" mask="0x01">\n      <value feature="900" value="0"><note/></value>\n'
             '    </parameter>',
             "desc.xml:7: error: <note> inside a <value>; a <value> has no elements"),
            ("broken XML", '    <parameter name="X" byte="1" mask="0x01">',
             "desc.xml:7: error: XML: mismatched tag"),
        ]
        for what, extra, message in cases:
            with self.subTest(what):
                rc, err, made = self.run_generator(blocks(extra))
                self.assertEqual(rc, 1)
                self.assertEqual(err.strip(), message)
                self.assertFalse(made)

    def test_missing_block(self):
        rc, err, _ = self.run_generator(blocks(skip=(0x3005,)))
        self.assertEqual(rc, 1)
        self.assertEqual(err.strip(), "desc.xml:1: error: no block for CAF 0x3005")

    def test_minimal_description(self):
        rc, err, made = self.run_generator(blocks())
        self.assertEqual((rc, err), (0, ""))
        self.assertTrue(made)
        # Parameters may share a byte through bits of their own.
        rc, err, made = self.run_generator(blocks(
            '    <parameter name="X" byte="0" mask="0x06">\n      <value feature="900" value="0"/>\n    </parameter>'))
        self.assertEqual((rc, err), (0, ""))

    @unittest.skipIf(SAMPLE is None, "no sample given")
    def test_sample_unchanged_output_is_not_rewritten(self):
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "out")
            subprocess.run(GENERATOR + [SAMPLE, out], check=True)
            target = os.path.join(out, "CodingFeatureTable.cpp")
            os.utime(target, (1, 1))
            subprocess.run(GENERATOR + [SAMPLE, out], check=True)
            self.assertEqual(os.stat(target).st_mtime, 1)


if __name__ == "__main__":
    unittest.main()
