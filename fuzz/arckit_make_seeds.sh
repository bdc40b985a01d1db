#!/usr/bin/env bash
# Seeds for the archive-reader fuzz targets, made with Info-ZIP zip, Python's
# zipfile and UCL (through the arckit tool): arckit_make_seeds.sh OUTDIR ARCKIT_TOOL
# gives OUTDIR/zip_reader and OUTDIR/nrv2d_safe.
set -euo pipefail
out="$1"
tool="$2"
mkdir -p "$out/zip_reader" "$out/nrv2d_safe"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p t/a/b t/e
printf 'hello hello hello zip\n' > t/a/b/c.txt
head -c 3000 /dev/urandom > t/a/r.bin
printf 'top\n' > t/top.txt
: > t/empty.txt
(cd t && zip -q -r -0 "$out/zip_reader/stored.zip" .)
(cd t && zip -q -r -9 "$out/zip_reader/deflated.zip" .)
(cd t && zip -q - top.txt | cat > "$out/zip_reader/streamed.zip")
(cd t && zip -q -e -P pw "$out/zip_reader/encrypted.zip" top.txt)
python3 - "$out/zip_reader/python.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('x/', '')
    z.writestr(zipfile.ZipInfo('a/b.txt'), 'stored ' * 20)
    z.writestr('d.txt', 'deflated ' * 50, compress_type=zipfile.ZIP_DEFLATED)
PY
# NRV2D seeds: form byte, 16-bit capacity, then a stream (8-bit form from the tool).
for n in 1 100 3000; do
  python3 -c "import sys; sys.stdout.write(('navigation media phone ' * 200)[:$n])" > in.bin
  "$tool" pack in.bin in.nrv
  python3 - in.nrv "$out/nrv2d_safe/seed_$n" "$n" <<'PY'
import sys
block = open(sys.argv[1], 'rb').read()
n = int(sys.argv[3])
open(sys.argv[2], 'wb').write(bytes([0, n & 0xFF, (n >> 8) & 0xFF]) + block[4:])
PY
done
