"""The coding-feature table of libcarcfg from a coding description (XML).

Writes CodingFeatureTable.cpp: the block names and one row per value of every
parameter, between the first and the last sentinel row."""
import xml.parsers.expat
from dataclasses import dataclass, field
from typing import Dict, List, Optional

from .diagnostics import Where, read_text, write_outputs

VA_FIRST, VA_LAST = 1, 3881
END_FEATURE = 3882
CAF_FIRST, CAF_COUNT = 0x3000, 17

OUTPUT = "CodingFeatureTable.cpp"


@dataclass
class Value:
    feature: int
    value: int
    feature_name: str


@dataclass
class Parameter:
    name: str
    first: int
    last: int
    mask: int
    values: List[Value] = field(default_factory=list)


@dataclass
class Block:
    caf: int
    name: str
    length: int
    line: int
    params: List[Parameter] = field(default_factory=list)


@dataclass
class Coding:
    name: str
    blocks: Dict[int, Block]  # by CAF

    def features(self):
        """The feature numbers the description defines."""
        return {v.feature for b in self.blocks.values() for p in b.params for v in p.values}


@dataclass
class Node:
    """An element of the description with the place it starts at."""
    tag: str
    attrs: Dict[str, str]
    where: Where
    children: List["Node"] = field(default_factory=list)

    def error(self, text):
        return self.where.error(text)


def parse(path):
    """The description as a tree of Nodes that know their line."""
    parser = xml.parsers.expat.ParserCreate()
    stack = []
    root = []

    def start(tag, attrs):
        node = Node(tag, attrs, Where(path, parser.CurrentLineNumber))
        if stack:
            stack[-1].children.append(node)
        else:
            root.append(node)
        stack.append(node)

    def end(tag):
        stack.pop()

    def text(data):
        if data.strip():
            raise Where(path, parser.CurrentLineNumber).error("unexpected text '%s'" % data.strip()[:40])

    parser.StartElementHandler = start
    parser.EndElementHandler = end
    parser.CharacterDataHandler = text
    with open(path, "rb") as f:
        data = f.read()
    try:
        parser.Parse(data, True)
    except xml.parsers.expat.ExpatError as e:
        raise Where(path, e.lineno).error("XML: %s" % xml.parsers.expat.ErrorString(e.code))
    return root[0]


def number(node, key, low, high, default=None):
    raw = node.attrs.get(key)
    if raw is None:
        if default is not None:
            return default
        raise node.error("<%s> needs the attribute '%s'" % (node.tag, key))
    try:
        value = int(raw, 0)
    except ValueError:
        raise node.error("%s='%s' is not a number" % (key, raw))
    if not low <= value <= high:
        raise node.error("%s=%s is outside %d-%d" % (key, raw, low, high))
    return value


def identifier(node, key):
    raw = node.attrs.get(key)
    if raw is None:
        raise node.error("<%s> needs the attribute '%s'" % (node.tag, key))
    if not raw or not all(c.isalnum() or c == "_" for c in raw) or not raw.isascii():
        raise node.error("%s='%s' must be letters, digits and '_'" % (key, raw))
    return raw


def check_attrs(node, allowed):
    for key in node.attrs:
        if key not in allowed:
            raise node.error("<%s> has no attribute '%s'" % (node.tag, key))


def ctz(mask):
    n = 0
    while n < 8 and not (mask >> n) & 1:
        n += 1
    return n


def read_parameter(param, block, last_first, params, features, used):
    """One <parameter> of 'block', the one before it starting at byte
    'last_first'; 'params', 'features' and 'used' (byte -> [(bits, parameter,
    line)]) collect what the description has claimed so far."""
    check_attrs(param, ("name", "byte", "last", "mask"))
    pname = identifier(param, "name")
    first = number(param, "byte", 0, 0xFFFF)
    last = number(param, "last", 0, 0xFFFF, default=first)
    mask = number(param, "mask", 1, 0xFF)
    if last < first:
        raise param.error("last byte %d is before the first byte %d" % (last, first))
    if last >= block.length:
        raise param.error("byte %d of '%s' is outside its block '%s' of %d bytes"
                          % (last, pname, block.name, block.length))
    if first < last_first:
        raise param.error("parameter '%s' at byte %d comes after byte %d; parameters are listed by byte"
                          % (pname, first, last_first))
    if pname in params:
        raise param.error("parameter '%s' is described twice (first at line %d)" % (pname, params[pname]))
    params[pname] = param.where.line
    # A multi-byte parameter takes its bytes whole; one byte, its mask.
    for byte in range(first, last + 1):
        bits = mask if first == last else 0xFF
        for other_bits, other, other_line in used.get(byte, []):
            if bits & other_bits:
                raise param.error("parameter '%s' overlaps '%s' (line %d) in byte %d"
                                  % (pname, other, other_line, byte))
        used.setdefault(byte, []).append((bits, pname, param.where.line))
    parameter = Parameter(pname, first, last, mask)
    for value in param.children:
        if value.tag != "value":
            raise value.error("<%s> where a <value> belongs" % value.tag)
        check_attrs(value, ("feature", "value", "name"))
        if value.children:
            raise value.children[0].error("<%s> inside a <value>; a <value> has no elements"
                                          % value.children[0].tag)
        feature = number(value, "feature", VA_FIRST, VA_LAST)
        v = number(value, "value", 0, 0xFF)
        suffix = identifier(value, "name") if "name" in value.attrs else None
        if v > (mask >> ctz(mask)):
            raise value.error("value %d does not fit the mask 0x%02X of '%s'" % (v, mask, pname))
        if feature in features:
            raise value.error("feature %d is used twice (first at line %d)" % (feature, features[feature]))
        features[feature] = value.where.line
        parameter.values.append(Value(feature, v, "va_" + pname + ("_" + suffix if suffix else "")))
    if not parameter.values:
        raise param.error("parameter '%s' has no <value>" % pname)
    return parameter


def read_description(path) -> Coding:
    root = parse(path)
    if root.tag != "coding":
        raise root.error("the root element must be <coding>")
    check_attrs(root, ("name", "caf"))
    name = root.attrs.get("name")
    if not name or '"' in name or "\\" in name:
        raise root.error("<coding> needs a plain name")
    number(root, "caf", 0, 0xFFFF)
    blocks: Dict[int, Block] = {}
    features: Dict[int, int] = {}  # feature -> line
    params: Dict[str, int] = {}  # parameter -> line
    for node in root.children:
        if node.tag != "block":
            raise node.error("<%s> where a <block> belongs" % node.tag)
        check_attrs(node, ("caf", "name", "length"))
        caf = number(node, "caf", CAF_FIRST, CAF_FIRST + CAF_COUNT - 1)
        bname = identifier(node, "name")
        length = number(node, "length", 1, 0xFFFF)
        if caf in blocks:
            raise node.error("CAF 0x%04X is described twice (first at line %d)" % (caf, blocks[caf].line))
        for other in blocks.values():
            if other.name == bname:
                raise node.error("block name '%s' is used twice (first at line %d)" % (bname, other.line))
        block = Block(caf, bname, length, node.where.line)
        blocks[caf] = block
        last_first = -1
        used = {}
        for param in node.children:
            if param.tag != "parameter":
                raise param.error("<%s> where a <parameter> belongs" % param.tag)
            parameter = read_parameter(param, block, last_first, params, features, used)
            last_first = parameter.first
            block.params.append(parameter)
    missing = [c for c in range(CAF_FIRST, CAF_FIRST + CAF_COUNT) if c not in blocks]
    if missing:
        raise root.error("no block for CAF %s" % ", ".join("0x%04X" % c for c in missing))
    return Coding(name, blocks)


def c_string(text):
    return '"' + text + '"'


def render(coding: Coding) -> str:
    blocks = coding.blocks
    out = []
    w = out.append
    w("// Generated by tools/hmigen from %s. Do not edit." % coding.name)
    w('#include "CodingFeature.h"')
    w("")
    w("namespace {")
    for caf in sorted(blocks):
        w("const char kBlock%04X[] = %s;" % (caf, c_string(blocks[caf].name)))
    w("} // namespace")
    w("")
    w("const char* const sCODING_BLOCK_NAMES[CODING_BLOCK_COUNT] = {")
    for caf in sorted(blocks):
        w("    kBlock%04X," % caf)
    w("};")
    w("")
    w("// file, parameter, CAF, first byte, last byte, byte offset, mask, value, feature, feature name")
    w("CODING_FEATURE sCODING_FEATURES[] = {")
    w('    {%s, "", 0x0000, 0, 0, 0, 0x00, 0, 0, "va_FIRST_ENTRY", nullptr, 0},' % c_string(coding.name))
    count = 1
    for caf in sorted(blocks):
        for p in blocks[caf].params:
            for v in p.values:
                w('    {kBlock%04X, "%s", 0x%04X, %d, %d, 0, 0x%02X, %d, %d, "%s", nullptr, 0},'
                  % (caf, p.name, caf, p.first, p.last, p.mask, v.value, v.feature, v.feature_name))
                count += 1
    w('    {"", "", 0x0000, 0, 0, 0, 0x00, 0, %d, "va_LAST_ENTRY", nullptr, 0},' % END_FEATURE)
    count += 1
    w("};")
    w("")
    w("const unsigned int sCODING_FEATURES_COUNT = %d;" % count)
    return "\n".join(out) + "\n"


def generate(description, outdir):
    write_outputs(outdir, {OUTPUT: render(read_description(description))})
