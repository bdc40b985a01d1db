#!/usr/bin/env bash
# Configures and builds the tree. Environment:
#   HMI_SANITIZE  empty (default), "address" (ASan+UBSan) or "thread" (TSan)
#   BUILD_DIR     build folder (default build, build-asan or build-tsan)
#   BUILD_TYPE    CMake build type (default Release; RelWithDebInfo under a sanitizer)
# Prints the build's progress on standard error and the build folder as the
# last line of standard output.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
san="${HMI_SANITIZE:-}"
case "$san" in
  "")      dir="${BUILD_DIR:-$root/build}";      type="${BUILD_TYPE:-Release}" ;;
  address) dir="${BUILD_DIR:-$root/build-asan}"; type="${BUILD_TYPE:-RelWithDebInfo}" ;;
  thread)  dir="${BUILD_DIR:-$root/build-tsan}"; type="${BUILD_TYPE:-RelWithDebInfo}" ;;
  *) echo "build: HMI_SANITIZE must be empty, address or thread" >&2; exit 2 ;;
esac
jobs="${JOBS:-$(nproc)}"
# The build's progress goes to standard error: callers take the build folder
# from the last line of standard output, and a long build stays visible.
echo "== Building $type in $dir with $jobs jobs" >&2
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DHMI_SANITIZE="$san" >/dev/null
cmake --build "$dir" -j"$jobs" >&2
echo "$dir"
