"""The IVA rule table of libcarcfg from a variant description (text), every
coding feature it names checked against the coding description.

Writes IvaRuleTable.cpp: the VA terms of all rules, then one row per rule in
description order."""
import os
import re
from dataclasses import dataclass
from typing import Dict, List, Set

from . import coding
from .diagnostics import Where, read_text, write_outputs

IVA_FIRST, IVA_LAST = 20000, 21618
MAX_TERMS = 255

# Rule kinds, as the library's IvaRule.h numbers them.
KINDS = {"copy": 0, "false": 1, "or": 2, "and": 3, "run": 4}

NUMBER = r"(0x[0-9A-Fa-f]+|[0-9]+)"
DECIMAL_WITH_LEADING_ZERO = re.compile(r"^0[0-9]+$")
RUN = re.compile(r"^%s\s*\.\.\s*%s\s*=\s*%s\s*\.\.\s*%s$" % (NUMBER, NUMBER, NUMBER, NUMBER))
RULE = re.compile(r"^%s\s*=\s*(.+)$" % NUMBER)

OUTPUT = "IvaRuleTable.cpp"


@dataclass
class Rule:
    kind: str
    iva: int  # the first IVA feature it sets
    count: int  # IVA features it sets (a run: more than one)
    terms: List[int]  # VA features (a run: its first one)
    line: int


def number_of(where, raw):
    """The value of a number of the description: decimal or 0x hex."""
    if DECIMAL_WITH_LEADING_ZERO.match(raw):
        raise where.error("'%s' is not a number: a decimal number has no leading zero, "
                          "a hex one starts with 0x" % raw)
    return int(raw, 0)


class RuleReader:
    """The rules of one description, each IVA feature assigned once."""

    def __init__(self, known: Set[int]):
        self.known = known
        self.slots: Dict[int, int] = {}  # IVA feature -> line
        self.rules: List[Rule] = []

    def iva(self, where, raw):
        n = number_of(where, raw)
        if not IVA_FIRST <= n <= IVA_LAST:
            raise where.error("IVA %s is outside %d-%d" % (raw, IVA_FIRST, IVA_LAST))
        return n

    def va(self, where, raw):
        if not re.fullmatch(NUMBER, raw):
            raise where.error("'%s' is not a feature number" % raw)
        n = number_of(where, raw)
        if n not in self.known:
            raise where.error("VA %s is not a feature of the coding description" % raw)
        return n

    def claim(self, where, n):
        if n in self.slots:
            raise where.error("IVA %d is assigned twice (first at line %d)" % (n, self.slots[n]))
        self.slots[n] = where.line

    def run(self, where, m):
        first, last = self.iva(where, m.group(1)), self.iva(where, m.group(2))
        va_first, va_last = number_of(where, m.group(3)), number_of(where, m.group(4))
        if last <= first:
            raise where.error("a run needs at least two IVA features, %d..%d has %d"
                              % (first, last, max(0, last - first + 1)))
        if last - first + 1 > MAX_TERMS:
            raise where.error("a run has at most %d IVA features, %d..%d has %d"
                              % (MAX_TERMS, first, last, last - first + 1))
        if va_last - va_first != last - first:
            raise where.error("the run %d..%d has %d IVA features but %d VA features"
                              % (first, last, last - first + 1, va_last - va_first + 1))
        # The ends must be features of the coding; numbers in between that
        # the coding leaves unused read as not set.
        self.va(where, m.group(3))
        self.va(where, m.group(4))
        for n in range(first, last + 1):
            self.claim(where, n)
        self.rules.append(Rule("run", first, last - first + 1, [va_first], where.line))

    def rule(self, where, m):
        target = self.iva(where, m.group(1))
        expr = m.group(2).strip()
        if expr == "false":
            kind, terms = "false", []
        elif "|" in expr and "&" in expr:
            raise where.error("'|' and '&' cannot be mixed in one rule")
        elif "|" in expr or "&" in expr:
            kind = "or" if "|" in expr else "and"
            terms = [self.va(where, t.strip()) for t in expr.split("|" if kind == "or" else "&")]
            if len(terms) > MAX_TERMS:
                raise where.error("a rule has at most %d terms" % MAX_TERMS)
        else:
            kind, terms = "copy", [self.va(where, expr)]
        self.claim(where, target)
        self.rules.append(Rule(kind, target, 1, terms, where.line))


def read_description(path, known: Set[int]) -> List[Rule]:
    """The rules in description order."""
    reader = RuleReader(known)
    for number, text in enumerate(read_text(path).splitlines(), 1):
        text = text.split("#", 1)[0].strip()
        if not text:
            continue
        where = Where(path, number)
        m = RUN.match(text)
        if m:
            reader.run(where, m)
            continue
        m = RULE.match(text)
        if not m:
            raise where.error("expected 'IVA = expression' or 'IVA..IVA = VA..VA', got '%s'" % text[:40])
        reader.rule(where, m)
    return reader.rules


def render(source_name, rules: List[Rule]) -> str:
    out = []
    w = out.append
    w("// Generated by tools/hmigen from %s. Do not edit." % source_name)
    w('#include "IvaRule.h"')
    w("")
    w("// VA terms of the rules, each rule's terms together (a run: its first VA)")
    w("const unsigned short sIVA_RULE_TERMS[] = {")
    terms = [t for r in rules for t in r.terms]
    for i in range(0, len(terms), 12):
        w("    " + ", ".join("%d" % v for v in terms[i:i + 12]) + ",")
    if not terms:
        w("    0,")
    w("};")
    w("")
    w("// IVA feature, kind, count (terms; a run: its IVA features), first term")
    w("const IVA_RULE sIVA_RULES[] = {")
    first = 0
    for r in rules:
        n = len(r.terms) if r.kind != "run" else r.count
        w("    {%d, %d, %d, %d}, // line %d" % (r.iva, KINDS[r.kind], n, first, r.line))
        first += len(r.terms)
    if not rules:
        w("    {0, 0, 0, 0},")
    w("};")
    w("")
    w("const unsigned int sIVA_RULES_COUNT = %d;" % len(rules))
    w("const unsigned int sIVA_RULE_TERMS_COUNT = %d;" % len(terms))
    return "\n".join(out) + "\n"


def generate(description, coding_description, outdir):
    known = coding.read_description(coding_description).features()
    rules = read_description(description, known)
    write_outputs(outdir, {OUTPUT: render(os.path.basename(description), rules)})
