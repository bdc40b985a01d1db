#!/usr/bin/env python3
"""ivagen: writes the IVA rule table of libcarcfg from a variant description.

    ivagen.py DESCRIPTION CODING_DESCRIPTION OUTDIR

Reads the variant description (text, see README.md next to this script), checks
every coding feature it names against the coding description (the XML that
tools/codinggen reads) and writes OUTDIR/IvaRuleTable.cpp. Every error names the
description's file and line and ends the run with exit code 1; an output whose
content did not change is not rewritten.
"""
import os
import re
import sys

# The coding description is read by the coding generator's own reader; no
# bytecode is left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "codinggen"))
import codinggen  # noqa: E402

IVA_FIRST, IVA_LAST = 20000, 21618
MAX_TERMS = 255

# Rule kinds, as the library's IvaRule.h numbers them.
KINDS = {"copy": 0, "false": 1, "or": 2, "and": 3, "run": 4}

NUMBER = r"(0x[0-9A-Fa-f]+|[0-9]+)"
DECIMAL_WITH_LEADING_ZERO = re.compile(r"^0[0-9]+$")
RUN = re.compile(r"^%s\s*\.\.\s*%s\s*=\s*%s\s*\.\.\s*%s$" % (NUMBER, NUMBER, NUMBER, NUMBER))
RULE = re.compile(r"^%s\s*=\s*(.+)$" % NUMBER)


class DescriptionError(Exception):
    def __init__(self, line, text):
        super().__init__(text)
        self.line = line
        self.text = text


def coding_features(path):
    """The feature numbers the coding description defines."""
    _, blocks = codinggen.read_description(path)
    return {v["feature"] for b in blocks.values() for p in b["params"] for v in p["values"]}


def number_of(line, raw):
    """The value of a number of the description: decimal or 0x hex."""
    if DECIMAL_WITH_LEADING_ZERO.match(raw):
        raise DescriptionError(line, "'%s' is not a number: a decimal number has no leading zero, "
                                     "a hex one starts with 0x" % raw)
    return int(raw, 0)


def read_description(path, known):
    """The rules in description order: (kind, first IVA, count, VA terms, line)."""
    rules = []
    slots = {}

    def iva(line, raw):
        n = number_of(line, raw)
        if not IVA_FIRST <= n <= IVA_LAST:
            raise DescriptionError(line, "IVA %s is outside %d-%d" % (raw, IVA_FIRST, IVA_LAST))
        return n

    def va(line, raw):
        if not re.fullmatch(NUMBER, raw):
            raise DescriptionError(line, "'%s' is not a feature number" % raw)
        n = number_of(line, raw)
        if n not in known:
            raise DescriptionError(line, "VA %s is not a feature of the coding description" % raw)
        return n

    def claim(line, n):
        if n in slots:
            raise DescriptionError(line, "IVA %d is assigned twice (first at line %d)" % (n, slots[n]))
        slots[n] = line

    with open(path, "r", encoding="utf-8") as f:
        lines = f.read().splitlines()
    for number, text in enumerate(lines, 1):
        text = text.split("#", 1)[0].strip()
        if not text:
            continue
        m = RUN.match(text)
        if m:
            first, last = iva(number, m.group(1)), iva(number, m.group(2))
            va_first, va_last = number_of(number, m.group(3)), number_of(number, m.group(4))
            if last <= first:
                raise DescriptionError(number, "a run needs at least two IVA features, %d..%d has %d"
                                       % (first, last, max(0, last - first + 1)))
            if last - first + 1 > MAX_TERMS:
                raise DescriptionError(number, "a run has at most %d IVA features, %d..%d has %d"
                                       % (MAX_TERMS, first, last, last - first + 1))
            if va_last - va_first != last - first:
                raise DescriptionError(number, "the run %d..%d has %d IVA features but %d VA features"
                                       % (first, last, last - first + 1, va_last - va_first + 1))
            # The ends must be features of the coding; numbers in between that
            # the coding leaves unused read as not set.
            va(number, m.group(3))
            va(number, m.group(4))
            for n in range(first, last + 1):
                claim(number, n)
            rules.append(("run", first, last - first + 1, [va_first], number))
            continue
        m = RULE.match(text)
        if not m:
            raise DescriptionError(number, "expected 'IVA = expression' or 'IVA..IVA = VA..VA', got '%s'" % text[:40])
        target = iva(number, m.group(1))
        expr = m.group(2).strip()
        if expr == "false":
            kind, terms = "false", []
        elif "|" in expr and "&" in expr:
            raise DescriptionError(number, "'|' and '&' cannot be mixed in one rule")
        elif "|" in expr or "&" in expr:
            kind = "or" if "|" in expr else "and"
            terms = [va(number, t.strip()) for t in expr.split("|" if kind == "or" else "&")]
            if len(terms) > MAX_TERMS:
                raise DescriptionError(number, "a rule has at most %d terms" % MAX_TERMS)
        else:
            kind, terms = "copy", [va(number, expr)]
        claim(number, target)
        rules.append((kind, target, 1, terms, number))
    return rules


def render(source_name, rules):
    out = []
    w = out.append
    w("// Generated by tools/ivagen/ivagen.py from %s. Do not edit." % source_name)
    w('#include "IvaRule.h"')
    w("")
    w("// VA terms of the rules, each rule's terms together (a run: its first VA)")
    w("const unsigned short sIVA_RULE_TERMS[] = {")
    terms = []
    for kind, _, _, t, _ in rules:
        terms.extend(t)
    for i in range(0, len(terms), 12):
        w("    " + ", ".join("%d" % v for v in terms[i:i + 12]) + ",")
    if not terms:
        w("    0,")
    w("};")
    w("")
    w("// IVA feature, kind, count (terms; a run: its IVA features), first term")
    w("const IVA_RULE sIVA_RULES[] = {")
    first = 0
    for kind, target, count, t, line in rules:
        n = len(t) if kind != "run" else count
        w("    {%d, %d, %d, %d}, // line %d" % (target, KINDS[kind], n, first, line))
        first += len(t)
    if not rules:
        w("    {0, 0, 0, 0},")
    w("};")
    w("")
    w("const unsigned int sIVA_RULES_COUNT = %d;" % len(rules))
    w("const unsigned int sIVA_RULE_TERMS_COUNT = %d;" % len(terms))
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) != 4:
        sys.stderr.write("usage: ivagen.py DESCRIPTION CODING_DESCRIPTION OUTDIR\n")
        return 2
    path, coding, outdir = argv[1], argv[2], argv[3]
    try:
        known = coding_features(coding)
    except codinggen.DescriptionError as e:
        sys.stderr.write("%s:%d: error: %s\n" % (coding, e.line, e.text))
        return 1
    except OSError as e:
        sys.stderr.write("%s: error: %s\n" % (coding, e.strerror))
        return 1
    try:
        rules = read_description(path, known)
    except DescriptionError as e:
        sys.stderr.write("%s:%d: error: %s\n" % (path, e.line, e.text))
        return 1
    except (OSError, UnicodeDecodeError) as e:
        sys.stderr.write("%s: error: %s\n" % (path, getattr(e, "strerror", None) or e))
        return 1
    try:
        os.makedirs(outdir, exist_ok=True)
        codinggen.write_if_changed(os.path.join(outdir, "IvaRuleTable.cpp"),
                                   render(os.path.basename(path), rules))
    except OSError as e:
        sys.stderr.write("%s: error: %s\n" % (outdir, e.strerror))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
