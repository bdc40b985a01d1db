#!/usr/bin/env python3
"""codinggen: writes the coding-feature table of libcarcfg from a coding description.

    codinggen.py DESCRIPTION OUTDIR

Reads the coding description (XML, see README.md next to this script) and writes
OUTDIR/CodingFeatureTable.cpp. Every error names the description's file and line
and ends the run with exit code 1; an output whose content did not change is not
rewritten.
"""
import os
import sys
import xml.parsers.expat

VA_FIRST, VA_LAST = 1, 3881
END_FEATURE = 3882
CAF_FIRST, CAF_COUNT = 0x3000, 17


class DescriptionError(Exception):
    def __init__(self, line, text):
        super().__init__(text)
        self.line = line
        self.text = text


class Node:
    def __init__(self, tag, attrs, line):
        self.tag = tag
        self.attrs = attrs
        self.line = line
        self.children = []


def parse(path):
    """The description as a tree of Nodes that know their line."""
    parser = xml.parsers.expat.ParserCreate()
    stack = []
    root = []

    def start(tag, attrs):
        node = Node(tag, attrs, parser.CurrentLineNumber)
        if stack:
            stack[-1].children.append(node)
        else:
            root.append(node)
        stack.append(node)

    def end(tag):
        stack.pop()

    def text(data):
        if data.strip():
            raise DescriptionError(parser.CurrentLineNumber, "unexpected text '%s'" % data.strip()[:40])

    parser.StartElementHandler = start
    parser.EndElementHandler = end
    parser.CharacterDataHandler = text
    with open(path, "rb") as f:
        data = f.read()
    try:
        parser.Parse(data, True)
    except xml.parsers.expat.ExpatError as e:
        raise DescriptionError(e.lineno, "XML: %s" % xml.parsers.expat.ErrorString(e.code))
    return root[0]


def number(node, key, low, high, default=None):
    raw = node.attrs.get(key)
    if raw is None:
        if default is not None:
            return default
        raise DescriptionError(node.line, "<%s> needs the attribute '%s'" % (node.tag, key))
    try:
        value = int(raw, 0)
    except ValueError:
        raise DescriptionError(node.line, "%s='%s' is not a number" % (key, raw))
    if not low <= value <= high:
        raise DescriptionError(node.line, "%s=%s is outside %d-%d" % (key, raw, low, high))
    return value


def identifier(node, key, allow_empty=False):
    raw = node.attrs.get(key)
    if raw is None:
        raise DescriptionError(node.line, "<%s> needs the attribute '%s'" % (node.tag, key))
    if (not raw and not allow_empty) or not all(c.isalnum() or c == "_" for c in raw) or not raw.isascii():
        raise DescriptionError(node.line, "%s='%s' must be letters, digits and '_'" % (key, raw))
    return raw


def check_attrs(node, allowed):
    for key in node.attrs:
        if key not in allowed:
            raise DescriptionError(node.line, "<%s> has no attribute '%s'" % (node.tag, key))


def ctz(mask):
    n = 0
    while n < 8 and not (mask >> n) & 1:
        n += 1
    return n


def read_description(path):
    root = parse(path)
    if root.tag != "coding":
        raise DescriptionError(root.line, "the root element must be <coding>")
    check_attrs(root, ("name", "caf"))
    name = root.attrs.get("name")
    if not name or '"' in name or "\\" in name:
        raise DescriptionError(root.line, "<coding> needs a plain name")
    number(root, "caf", 0, 0xFFFF)
    blocks = {}
    features = {}
    params = {}
    for block in root.children:
        if block.tag != "block":
            raise DescriptionError(block.line, "<%s> where a <block> belongs" % block.tag)
        check_attrs(block, ("caf", "name", "length"))
        caf = number(block, "caf", CAF_FIRST, CAF_FIRST + CAF_COUNT - 1)
        bname = identifier(block, "name")
        length = number(block, "length", 1, 0xFFFF)
        if caf in blocks:
            raise DescriptionError(block.line, "CAF 0x%04X is described twice (first at line %d)"
                                   % (caf, blocks[caf]["line"]))
        for other in blocks.values():
            if other["name"] == bname:
                raise DescriptionError(block.line, "block name '%s' is used twice (first at line %d)"
                                       % (bname, other["line"]))
        entry = {"caf": caf, "name": bname, "length": length, "line": block.line, "params": []}
        blocks[caf] = entry
        last_first = -1
        used = {}  # byte -> [(mask, parameter, line)] of the parameters read from it
        for param in block.children:
            if param.tag != "parameter":
                raise DescriptionError(param.line, "<%s> where a <parameter> belongs" % param.tag)
            check_attrs(param, ("name", "byte", "last", "mask"))
            pname = identifier(param, "name")
            first = number(param, "byte", 0, 0xFFFF)
            last = number(param, "last", 0, 0xFFFF, default=first)
            mask = number(param, "mask", 1, 0xFF)
            if last < first:
                raise DescriptionError(param.line, "last byte %d is before the first byte %d" % (last, first))
            if last >= length:
                raise DescriptionError(param.line, "byte %d of '%s' is outside its block '%s' of %d bytes"
                                       % (last, pname, bname, length))
            if first < last_first:
                raise DescriptionError(param.line, "parameter '%s' at byte %d comes after byte %d; "
                                       "parameters are listed by byte" % (pname, first, last_first))
            last_first = first
            if pname in params:
                raise DescriptionError(param.line, "parameter '%s' is described twice (first at line %d)"
                                       % (pname, params[pname]))
            params[pname] = param.line
            # A multi-byte parameter takes its bytes whole; one byte, its mask.
            for byte in range(first, last + 1):
                bits = mask if first == last else 0xFF
                for other_bits, other, other_line in used.get(byte, []):
                    if bits & other_bits:
                        raise DescriptionError(param.line, "parameter '%s' overlaps '%s' (line %d) in byte %d"
                                               % (pname, other, other_line, byte))
                used.setdefault(byte, []).append((bits, pname, param.line))
            values = []
            for value in param.children:
                if value.tag != "value":
                    raise DescriptionError(value.line, "<%s> where a <value> belongs" % value.tag)
                check_attrs(value, ("feature", "value", "name"))
                if value.children:
                    raise DescriptionError(value.children[0].line, "<%s> inside a <value>; a <value> has no elements"
                                           % value.children[0].tag)
                feature = number(value, "feature", VA_FIRST, VA_LAST)
                v = number(value, "value", 0, 0xFF)
                suffix = identifier(value, "name") if "name" in value.attrs else None
                if v > (mask >> ctz(mask)):
                    raise DescriptionError(value.line, "value %d does not fit the mask 0x%02X of '%s'"
                                           % (v, mask, pname))
                if feature in features:
                    raise DescriptionError(value.line, "feature %d is used twice (first at line %d)"
                                           % (feature, features[feature]))
                features[feature] = value.line
                fname = "va_" + pname + ("_" + suffix if suffix else "")
                values.append({"feature": feature, "value": v, "fname": fname})
            if not values:
                raise DescriptionError(param.line, "parameter '%s' has no <value>" % pname)
            entry["params"].append({"name": pname, "first": first, "last": last, "mask": mask,
                                    "values": values})
    missing = [c for c in range(CAF_FIRST, CAF_FIRST + CAF_COUNT) if c not in blocks]
    if missing:
        raise DescriptionError(root.line, "no block for CAF %s" % ", ".join("0x%04X" % c for c in missing))
    return name, blocks


def c_string(text):
    return '"' + text + '"'


def render(source_name, blocks):
    out = []
    w = out.append
    w("// Generated by tools/codinggen/codinggen.py from %s. Do not edit." % source_name)
    w('#include "CodingFeature.h"')
    w("")
    w("namespace {")
    for caf in sorted(blocks):
        w("const char kBlock%04X[] = %s;" % (caf, c_string(blocks[caf]["name"])))
    w("} // namespace")
    w("")
    w("const char* const sCODING_BLOCK_NAMES[CODING_BLOCK_COUNT] = {")
    for caf in sorted(blocks):
        w("    kBlock%04X," % caf)
    w("};")
    w("")
    w("// file, parameter, CAF, first byte, last byte, byte offset, mask, value, feature, feature name")
    w("CODING_FEATURE sCODING_FEATURES[] = {")
    w('    {%s, "", 0x0000, 0, 0, 0, 0x00, 0, 0, "va_FIRST_ENTRY", nullptr, 0},' % c_string(source_name))
    count = 1
    for caf in sorted(blocks):
        for p in blocks[caf]["params"]:
            for v in p["values"]:
                w('    {kBlock%04X, "%s", 0x%04X, %d, %d, 0, 0x%02X, %d, %d, "%s", nullptr, 0},'
                  % (caf, p["name"], caf, p["first"], p["last"], p["mask"], v["value"], v["feature"], v["fname"]))
                count += 1
    w('    {"", "", 0x0000, 0, 0, 0, 0x00, 0, %d, "va_LAST_ENTRY", nullptr, 0},' % END_FEATURE)
    count += 1
    w("};")
    w("")
    w("const unsigned int sCODING_FEATURES_COUNT = %d;" % count)
    return "\n".join(out) + "\n"


def write_if_changed(path, text):
    try:
        with open(path, "r", encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: codinggen.py DESCRIPTION OUTDIR\n")
        return 2
    path, outdir = argv[1], argv[2]
    try:
        name, blocks = read_description(path)
    except DescriptionError as e:
        sys.stderr.write("%s:%d: error: %s\n" % (path, e.line, e.text))
        return 1
    except OSError as e:
        sys.stderr.write("%s: error: %s\n" % (path, e.strerror))
        return 1
    os.makedirs(outdir, exist_ok=True)
    write_if_changed(os.path.join(outdir, "CodingFeatureTable.cpp"), render(name, blocks))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
