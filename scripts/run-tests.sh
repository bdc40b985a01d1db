#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   HMI_SANITIZE=address scripts/run-tests.sh   runs the suite under ASan+UBSan
#   HMI_SANITIZE=thread  scripts/run-tests.sh   runs the suite under TSan
#   HMI_ARCH=armhf       scripts/run-tests.sh   cross-builds for 32-bit ARM in
#                                              build-armhf and runs the suite under qemu
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
if [ "${HMI_ARCH:-}" = armhf ]; then
  # Tests start ARM programs themselves (the host, the tools): the kernel hands
  # them to qemu through binfmt_misc, which qemu-user-binfmt describes.
  "$root/scripts/armhf-binfmt.sh"
fi
dir="$("$root/scripts/build.sh" | tail -n 1)"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
run=()
# TSan's shadow layout needs the classic address-space layout on kernels with high mmap entropy.
if [ "${HMI_SANITIZE:-}" = thread ] && command -v setarch >/dev/null; then run=(setarch "$(uname -m)" -R); fi
"${run[@]}" ctest --test-dir "$dir" --output-on-failure -j"${JOBS:-$(nproc)}" --timeout 600
