#!/usr/bin/env bash
# Configures and builds the tree. Environment:
#   HMI_SANITIZE  empty (default), "address" (ASan+UBSan) or "thread" (TSan)
#   BUILD_DIR     build folder (default build, build-asan or build-tsan)
#   BUILD_TYPE    CMake build type (default Release; RelWithDebInfo under a sanitizer)
#   HMI_ARCH      empty (this machine, default) or "armhf": a cross build for
#                 32-bit ARM in build-armhf with cmake/toolchain-armhf.cmake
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
arch_args=()
case "${HMI_ARCH:-}" in
  "") ;;
  armhf)
    [ -z "$san" ] || { echo "build: HMI_ARCH=armhf goes without HMI_SANITIZE" >&2; exit 2; }
    dir="${BUILD_DIR:-$root/build-armhf}"
    arch_args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-armhf.cmake") ;;
  *) echo "build: HMI_ARCH must be empty or armhf" >&2; exit 2 ;;
esac
jobs="${JOBS:-$(nproc)}"
# The build's progress goes to standard error: callers take the build folder
# from the last line of standard output, and a long build stays visible.
echo "== Building $type in $dir with $jobs jobs" >&2
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DHMI_SANITIZE="$san" "${arch_args[@]}" >/dev/null
cmake --build "$dir" -j"$jobs" >&2
echo "$dir"
