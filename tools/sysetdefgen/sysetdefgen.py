#!/usr/bin/env python3
"""Generates the settings defaults of libcarcfg from a settings description.

    sysetdefgen.py DESCRIPTION OUTDIR

writes into OUTDIR:
  SysetDefaultsGetters.h   declarations of the generated getters
  SysetDefaultsTable.cpp   the sorted defaults table, the getters, the getter list
                           and the version constants
  SysetCompatMap.cpp       the id map between major data versions 3, 4 and 6

The description format is described in README.md next to this script. Every
error names the line and ends the run with exit code 1 (nothing is written).
"""
import os
import re
import sys

KIND_ITEM, KIND_FIELD, KIND_ADJ, KIND_KEY = 0, 1, 2, 3

# key type -> (C type of the number form, size in bytes, signed) ; None: pointer form
KEY_TYPES = {
    "UINT64": ("unsigned long long", 8, False),
    "INT64": ("long long", 8, True),
    "UINT32": ("unsigned int", 4, False),
    "INT32": ("int", 4, True),
    "UINT16": ("unsigned short", 2, False),
    "INT16": ("short", 2, True),
    "UINT8": ("unsigned char", 1, False),
    "INT8": ("signed char", 1, True),
    "BOOL": ("bool", 1, False),
    "CHBBUFFER": None,
    "CHBSTRING": None,
    "CHBBYTESTREAM": None,
}
KNOWN_MAJORS = (3, 4, 6)


class DescError(Exception):
    pass


IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")


def name_of(text, where):
    """A name that becomes part of a C identifier (the getters)."""
    if not IDENTIFIER.match(text):
        raise DescError("%s: %r is not a name (letters, digits and _, not starting with a digit)" % (where, text))
    return text


def num(text, where):
    try:
        return int(text, 0)
    except ValueError:
        raise DescError("%s: not a number: %r" % (where, text))


def parse_opts(words, where, allowed):
    opts = {}
    for w in words:
        if "=" not in w:
            raise DescError("%s: expected key=value, got %r" % (where, w))
        k, v = w.split("=", 1)
        if k not in allowed:
            raise DescError("%s: unknown option %r" % (where, k))
        if k in opts:
            raise DescError("%s: option %r given twice" % (where, k))
        opts[k] = v
    return opts


def default_bytes(text, length, where, exact):
    """A default value: hex:AABB.. (raw bytes) or a number (little-endian, 'length' bytes)."""
    if text.startswith("hex:"):
        h = text[4:]
        if len(h) % 2 != 0:
            raise DescError("%s: odd number of hex digits" % where)
        try:
            b = bytes.fromhex(h)
        except ValueError:
            raise DescError("%s: bad hex default" % where)
        if len(b) > length or (exact and len(b) != length):
            raise DescError("%s: default has %d bytes, the item %d" % (where, len(b), length))
        return b
    v = num(text, where)
    if v < 0:
        v += 1 << (8 * length)
    if v < 0 or v >= (1 << (8 * length)):
        raise DescError("%s: default %s does not fit %d bytes" % (where, text, length))
    return v.to_bytes(length, "little")


def trailing_zeros(mask):
    n = 0
    while mask and not (mask & 1):
        mask >>= 1
        n += 1
    return n


class Overlay:
    """A default image composed from the explicit defaults of the entries inside it."""

    def __init__(self, size):
        self.data = bytearray(size)
        self.set = bytearray(size)  # bits given so far, per byte

    def put(self, offset, data, mask, where):
        for k, b in enumerate(data):
            m = mask if mask is not None else 0xFF
            o = offset + k
            both = self.set[o] & m
            if (self.data[o] & both) != (b & both):
                raise DescError("%s: default contradicts an earlier default at byte %d" % (where, o))
            self.data[o] = (self.data[o] & ~m & 0xFF) | (b & m)
            self.set[o] |= m


def parse(path):
    d = {"versions": {}, "items": {}, "fields": [], "adj": [], "adjblock": None, "keys": [], "maps": []}
    names = set()
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    for no, raw in enumerate(lines, 1):
        where = "%s:%d" % (path, no)
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        w = line.split()
        op = w[0]
        if op == "version":
            if len(w) != 3 or w[1] not in ("cb", "adj", "keys", "hbsd", "early"):
                raise DescError("%s: version cb|adj|keys|hbsd|early VALUE" % where)
            d["versions"][w[1]] = num(w[2], where)
            if not 0 <= d["versions"][w[1]] <= 0xFFFF:
                raise DescError("%s: a data version is 0..0xFFFF" % where)
        elif op == "item":
            if len(w) != 4:
                raise DescError("%s: item ID NAME SIZE" % where)
            iid, name, size = num(w[1], where), name_of(w[2], where), num(w[3], where)
            if not 0 <= iid <= 63:
                raise DescError("%s: item ids run from 0 to 63" % where)
            if iid in d["items"] or name in names:
                raise DescError("%s: item %s given twice" % (where, w[1]))
            if not 1 <= size <= 4095:
                raise DescError("%s: item size must be 1..4095" % where)
            names.add(name)
            d["items"][iid] = {"id": iid, "name": name, "size": size, "where": where}
        elif op == "field":
            if len(w) < 4:
                raise DescError("%s: field ITEM NAME byte=N (mask=M|len=N) [default=V]" % where)
            parent = num(w[1], where)
            if parent not in d["items"]:
                raise DescError("%s: field of an item not declared before" % where)
            o = parse_opts(w[3:], where, ("byte", "mask", "len", "default"))
            if "byte" not in o or ("mask" in o) == ("len" in o):
                raise DescError("%s: a field needs byte= and either mask= or len=" % where)
            fld = {"parent": parent, "name": name_of(w[2], where), "byte": num(o["byte"], where), "where": where,
                   "default": o.get("default")}
            psize = d["items"][parent]["size"]
            if "mask" in o:
                fld["mask"] = num(o["mask"], where)
                fld["len"] = 1
                if not 1 <= fld["mask"] <= 0xFF:
                    raise DescError("%s: mask must be 0x01..0xFF" % where)
            else:
                fld["mask"] = None
                fld["len"] = num(o["len"], where)
                if not 1 <= fld["len"] <= 0x7FF:
                    raise DescError("%s: len must be 1..2047" % where)
            if fld["byte"] > 0xFFF or fld["byte"] + fld["len"] > psize:
                raise DescError("%s: field runs past its item" % where)
            d["fields"].append(fld)
        elif op == "adjblock":
            if len(w) != 2 or d["adjblock"] is not None:
                raise DescError("%s: adjblock SIZE (once)" % where)
            d["adjblock"] = num(w[1], where)
            if not 9 <= d["adjblock"] <= 0x3FFF:
                raise DescError("%s: the adjustment block holds 9..16383 bytes" % where)
        elif op == "adj":
            if d["adjblock"] is None:
                raise DescError("%s: adj before adjblock" % where)
            if len(w) < 4:
                raise DescError("%s: adj NAME|- offset=N len=N [default=V]" % where)
            o = parse_opts(w[2:], where, ("offset", "len", "default"))
            if "offset" not in o or "len" not in o:
                raise DescError("%s: adj needs offset= and len=" % where)
            a = {"name": None if w[1] == "-" else name_of(w[1], where), "offset": num(o["offset"], where),
                 "len": num(o["len"], where), "default": o.get("default"), "where": where}
            if a["len"] < 1 or a["len"] > 0xFFFF or a["offset"] + a["len"] > d["adjblock"]:
                raise DescError("%s: range outside the adjustment block" % where)
            d["adj"].append(a)
        elif op == "key":
            if len(w) < 5:
                raise DescError("%s: key ID NAME TYPE size=N [default=V]" % where)
            o = parse_opts(w[4:], where, ("size", "default"))
            k = {"id": num(w[1], where), "name": name_of(w[2], where), "type": w[3], "where": where,
                 "size": num(o.get("size", "0"), where), "default": o.get("default")}
            if (k["id"] >> 30) != KIND_KEY:
                raise DescError("%s: key ids have both top bits set" % where)
            if k["type"] not in KEY_TYPES:
                raise DescError("%s: unknown key type %s" % (where, k["type"]))
            t = KEY_TYPES[k["type"]]
            if t is not None and k["size"] != t[1]:
                raise DescError("%s: a %s key has size %d" % (where, k["type"], t[1]))
            if not 1 <= k["size"] <= 0xFFFF:
                raise DescError("%s: key size must be 1..65535" % where)
            d["keys"].append(k)
        elif op == "map":
            if len(w) != 5:
                raise DescError("%s: map REQUESTED PAGE ID ID|none" % where)
            a, b = num(w[1], where), num(w[2], where)
            if a not in KNOWN_MAJORS or b not in KNOWN_MAJORS or a == b:
                raise DescError("%s: map between two different majors of 3, 4, 6" % where)
            src = num(w[3], where)
            dst = 0xFFFFFFFF if w[4] == "none" else num(w[4], where)
            d["maps"].append((a, b, src, dst, where))
        else:
            raise DescError("%s: unknown line %r" % (where, op))
    for v in ("cb", "adj", "keys", "hbsd", "early"):
        if v not in d["versions"]:
            raise DescError("%s: version %s missing" % (path, v))
    if d["adjblock"] is None:
        raise DescError("%s: adjblock missing" % path)
    return d


def build(d):
    """Entries: (id, kind, data bytes, item size, getter name or None, getter info)."""
    entries = []
    images = {iid: Overlay(it["size"]) for iid, it in d["items"].items()}
    for f in d["fields"]:
        if f["default"] is None:
            continue
        if f["mask"] is not None:
            v = num(f["default"], f["where"])
            tz = trailing_zeros(f["mask"])
            if v < 0 or ((v << tz) & f["mask"]) >> tz != v:
                raise DescError("%s: default %d does not fit mask 0x%02X" % (f["where"], v, f["mask"]))
            images[f["parent"]].put(f["byte"], bytes([(v << tz) & 0xFF]), f["mask"], f["where"])
        else:
            images[f["parent"]].put(f["byte"], default_bytes(f["default"], f["len"], f["where"], True), None,
                                    f["where"])
    adjimg = Overlay(d["adjblock"])
    for a in d["adj"]:
        if a["default"] is not None:
            adjimg.put(a["offset"], default_bytes(a["default"], a["len"], a["where"], True), None, a["where"])

    for iid, it in d["items"].items():
        entries.append({"id": iid, "kind": KIND_ITEM, "data": bytes(images[iid].data), "size": it["size"],
                        "getter": "hxuSysetDefaults_getCb%s_CB" % it["name"], "form": "ptr"})
    for f in d["fields"]:
        fid = (1 << 30) | (f["parent"] << 23) | (f["byte"] << 11)
        img = images[f["parent"]].data
        if f["mask"] is not None:
            fid |= f["mask"] << 3
            data = bytes([img[f["byte"]] & f["mask"]])
            tz = trailing_zeros(f["mask"])
            value = (data[0] & f["mask"]) >> tz
            form = ("num", "unsigned int", value)
        else:
            fid |= (1 << 29) | f["len"]
            data = bytes(img[f["byte"]:f["byte"] + f["len"]])
            form = ("num", "unsigned int", int.from_bytes(data, "little")) if f["len"] <= 4 else "ptr"
        entries.append({"id": fid, "kind": KIND_FIELD, "data": data, "size": len(data), "form": form,
                        "getter": "hxuSysetDefaults_getCbf%s_CB_%s" % (d["items"][f["parent"]]["name"], f["name"]),
                        "where": f["where"]})
    for a in d["adj"]:
        aid = (1 << 31) | (a["offset"] << 16) | a["len"]
        data = bytes(adjimg.data[a["offset"]:a["offset"] + a["len"]])
        entries.append({"id": aid, "kind": KIND_ADJ, "data": data, "size": a["len"], "form": "ptr",
                        "getter": None if a["name"] is None else "hxuSysetDefaults_getAdj%s_ADJ" % a["name"],
                        "where": a["where"]})
    for k in d["keys"]:
        t = KEY_TYPES[k["type"]]
        if k["default"] is None:
            data = bytes(k["size"])
        else:
            data = default_bytes(k["default"], k["size"], k["where"], t is not None)
        if t is None:
            form = "ptr"
        else:
            v = int.from_bytes(data, "little", signed=t[2])
            form = ("num", t[0], v)
        entries.append({"id": k["id"], "kind": KIND_KEY, "data": data, "size": k["size"], "form": form,
                        "getter": "hxuSysetDefaults_getKey%s_%s_KEY" % (k["name"], k["type"]), "where": k["where"]})
    seen = {}
    for e in entries:
        if e["id"] in seen:
            raise DescError("%s: id 0x%08X given twice" % (e.get("where", "?"), e["id"]))
        seen[e["id"]] = e
    gnames = [e["getter"] for e in entries if e["getter"]]
    if len(gnames) != len(set(gnames)):
        dup = sorted({g for g in gnames if gnames.count(g) > 1})
        raise DescError("getter names given twice: %s" % ", ".join(dup[:5]))
    entries.sort(key=lambda e: e["id"])
    return entries


def c_literal(ctype, v):
    if ctype == "bool":
        return "true" if v else "false"
    if ctype == "unsigned long long":
        return "%dULL" % v
    if ctype == "long long":
        return "(%dLL)" % v if v >= -(1 << 62) else "(-%dLL - 1)" % (-(v + 1))
    if ctype in ("unsigned int", "unsigned short", "unsigned char"):
        return "%du" % v
    return "(%d)" % v


def emit(d, entries, outdir):
    blobs = {}
    blob_list = []
    for e in entries:
        if e["data"] not in blobs:
            blobs[e["data"]] = len(blob_list)
            blob_list.append(e["data"])

    h = ["// Generated by tools/sysetdefgen/sysetdefgen.py from the settings description. Do not edit.",
         "#ifndef SYSET_DEFAULTS_GETTERS_H", "#define SYSET_DEFAULTS_GETTERS_H", "",
         'extern "C" {']
    c = ["// Generated by tools/sysetdefgen/sysetdefgen.py from the settings description. Do not edit.",
         '#include "SysetDefaults.h"', '#include "SysetDefaultsGetters.h"', "", "namespace {"]
    for i, b in enumerate(blob_list):
        body = ", ".join("0x%02X" % x for x in b)
        c.append("const unsigned char kBlob%d[%d] = {%s};" % (i, len(b), body))
    c.append("} // namespace")
    c.append("")
    c.append('extern "C" {')
    c.append("")
    c.append("const SSysetDefaultsEntry g_aSysetDefaults[] = {")
    for e in entries:
        c.append("    {0x%08Xu, %du, %du, kBlob%d}," % (e["id"], len(e["data"]), e["size"], blobs[e["data"]]))
    c.append("};")
    c.append("const unsigned int g_nSysetDefaults = %d;" % len(entries))
    c.append("")
    v = d["versions"]
    c.append("const SSysetDefaultsVersions g_sysetDefaultsVersions = {%du, %du, %du, %du, %du, 0x%08Xu};" % (
        v["cb"], v["adj"], v["keys"], v["hbsd"], v["early"], (1 << 31) | d["adjblock"]))
    c.append("")
    # getters: one implementation per body, the others are aliases of it
    impl = {}
    getters = []
    for e in entries:
        g = e["getter"]
        if g is None:
            continue
        form = e["form"]
        if form == "ptr":
            key = ("ptr", blobs[e["data"]])
            decl = "void %s(const unsigned char** ppData, unsigned int* pnLength)" % g
            body = ("{\n    if (ppData != nullptr && pnLength != nullptr) {\n        *ppData = kBlob%d;\n"
                    "        *pnLength = %du;\n    }\n}" % (blobs[e["data"]], len(e["data"])))
            ret = None
        else:
            _, ctype, value = form
            key = ("num", ctype, value)
            decl = "%s %s(void)" % (ctype, g)
            body = "{\n    return %s;\n}" % c_literal(ctype, value)
            ret = ctype
        h.append(decl + ";")
        if key in impl:
            c.append("%s __attribute__((alias(\"%s\")));" % (decl, impl[key]))
        else:
            impl[key] = g
            c.append(decl)
            c.append(body)
        getters.append((g, e["id"]))
    c.append("")
    c.append("const SSysetDefaultsGetter g_aSysetDefaultsGetters[] = {")
    for g, gid in getters:
        c.append('    {"%s", 0x%08Xu},' % (g, gid))
    c.append("};")
    c.append("const unsigned int g_nSysetDefaultsGetters = %d;" % len(getters))
    c.append("const unsigned int g_nSysetDefaultsGetterBodies = %d;" % len(impl))
    c.append("")
    c.append("} // extern \"C\"")
    h += ["", "} // extern \"C\"", "", "#endif"]

    m = ["// Generated by tools/sysetdefgen/sysetdefgen.py from the settings description. Do not edit.",
         '#include "SysetCompatMap.h"', "", "namespace {", "",
         "struct SMapRow {", "    unsigned int nFrom;", "    unsigned int nTo;", "};", ""]
    pairs = {}
    for (a, b, src, dst, where) in d["maps"]:
        rows = pairs.setdefault((a, b), {})
        if src in rows:
            raise DescError("%s: id 0x%08X mapped twice for %d -> %d" % (where, src, a, b))
        rows[src] = dst
    for (a, b), rows in sorted(pairs.items()):
        m.append("const SMapRow kMap%d_%d[] = {" % (a, b))
        for src in sorted(rows):
            m.append("    {0x%08Xu, 0x%08Xu}," % (src, rows[src]))
        m.append("};")
    m += ["", "unsigned int lookup(const SMapRow* rows, unsigned int count, unsigned int id)", "{",
          "    unsigned int lo = 0;", "    unsigned int hi = count;", "    while (lo < hi) {",
          "        unsigned int mid = lo + (hi - lo) / 2;", "        if (rows[mid].nFrom < id) {",
          "            lo = mid + 1;", "        } else {", "            hi = mid;", "        }", "    }",
          "    return (lo < count && rows[lo].nFrom == id) ? rows[lo].nTo : id;", "}", "",
          "bool known(unsigned int major)", "{",
          "    return " + " || ".join("major == %du" % k for k in KNOWN_MAJORS) + ";", "}", "",
          "} // namespace", "",
          "unsigned int SysetPage_mapCompatId(unsigned int requestedMajor, unsigned int pageMajor, unsigned int id)",
          "{", "    if (!known(requestedMajor) || !known(pageMajor)) {", "        return SYSET_COMPAT_NO_ID;", "    }",
          "    if (requestedMajor == pageMajor) {", "        return id;", "    }"]
    for (a, b), rows in sorted(pairs.items()):
        m.append("    if (requestedMajor == %du && pageMajor == %du) {" % (a, b))
        m.append("        return lookup(kMap%d_%d, %du, id);" % (a, b, len(rows)))
        m.append("    }")
    m += ["    return id;", "}"]

    os.makedirs(outdir, exist_ok=True)
    for name, text in (("SysetDefaultsGetters.h", h), ("SysetDefaultsTable.cpp", c), ("SysetCompatMap.cpp", m)):
        path = os.path.join(outdir, name)
        new = "\n".join(text) + "\n"
        try:
            with open(path, encoding="utf-8") as f:
                if f.read() == new:
                    continue
        except OSError:
            pass
        tmp = path + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            f.write(new)
        os.replace(tmp, path)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: sysetdefgen.py DESCRIPTION OUTDIR\n")
        return 2
    try:
        d = parse(argv[1])
        entries = build(d)
        emit(d, entries, argv[2])
    except DescError as e:
        # "FILE[:LINE]: text" -> "FILE[:LINE]: error: text"
        where, _, text = str(e).partition(": ")
        sys.stderr.write("%s: error: %s\n" % (where, text))
        return 1
    except (OSError, UnicodeDecodeError) as e:
        sys.stderr.write("%s: error: %s\n" % (getattr(e, "filename", None) or argv[1],
                                                getattr(e, "strerror", None) or e))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
