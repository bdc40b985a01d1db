#!/bin/sh
# Regenerates docs/images/sample-plugins.svg, the sample plugins' dependency
# graph shown in the README, from a built tree (hmiplugins and build/plugins).
# Needs Graphviz's dot. BUILD_DIR defaults to build.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$build/bin/hmiplugins" graph "$build/plugins" --svg "$root/docs/images/sample-plugins.svg"
