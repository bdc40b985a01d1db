#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the main job.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
dir="$("$root/scripts/build.sh" | tail -n 1)"
echo
echo "Built in $dir:"
find "$dir" -maxdepth 6 -type f \( -name 'lib*.so' -o -perm -u+x \) \
     ! -path '*/CMakeFiles/*' ! -name '*.sh' -printf '  %P\n' | sort
