#!/usr/bin/env python3
"""hmigen: the build-time generators of libcarcfg's tables.

    hmigen.py coding DESCRIPTION OUTDIR
        the coding-feature table (CodingFeatureTable.cpp) from a coding
        description (XML)
    hmigen.py iva DESCRIPTION CODING_DESCRIPTION OUTDIR
        the IVA rule table (IvaRuleTable.cpp) from a variant description, its
        coding features checked against the coding description
    hmigen.py syset DESCRIPTION OUTDIR
        the settings defaults (SysetDefaultsGetters.h, SysetDefaultsTable.cpp)
        and the id maps between data versions (SysetCompatMapTable.cpp) from a
        settings description

Formats in README.md next to this script. Every fault of an input ends the run
with one line FILE:LINE: error: TEXT (FILE: error: TEXT where no line is to
blame) and exit code 1, and nothing is written; an output whose content did not
change is not rewritten.
"""
import sys

# The package lies next to this script; no bytecode is left in the source tree.
sys.dont_write_bytecode = True

from hmigen import coding, iva, syset  # noqa: E402
from hmigen.diagnostics import run  # noqa: E402

GENERATORS = {
    "coding": (coding.generate, "DESCRIPTION OUTDIR"),
    "iva": (iva.generate, "DESCRIPTION CODING_DESCRIPTION OUTDIR"),
    "syset": (syset.generate, "DESCRIPTION OUTDIR"),
}


def main(argv):
    if len(argv) < 2 or argv[1] not in GENERATORS:
        sys.stderr.write("usage: hmigen.py %s ...\n" % "|".join(GENERATORS))
        return 2
    generate, params = GENERATORS[argv[1]]
    return run(generate, argv[2:], "hmigen.py %s %s" % (argv[1], params))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
