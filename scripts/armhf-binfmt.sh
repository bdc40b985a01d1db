#!/usr/bin/env bash
# Makes the kernel run 32-bit ARM programs through qemu-user: mounts
# binfmt_misc where it is not mounted and registers qemu-user-binfmt's ARM
# handler where it is not registered (a machine without systemd-binfmt, such
# as a container, does neither by itself). Needs root; says what is missing.
set -euo pipefail
misc=/proc/sys/fs/binfmt_misc
conf=/usr/lib/binfmt.d/qemu-arm.conf
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
if [ ! -e "$misc/register" ]; then
  "${sudo_cmd[@]}" mount -t binfmt_misc binfmt_misc "$misc" ||
    { echo "armhf-binfmt: cannot mount $misc: ARM programs the tests start will not run" >&2; exit 1; }
fi
if [ ! -e "$misc/qemu-arm" ]; then
  [ -r "$conf" ] || { echo "armhf-binfmt: $conf missing (package qemu-user-binfmt)" >&2; exit 1; }
  "${sudo_cmd[@]}" sh -c "cat '$conf' > '$misc/register'" ||
    { echo "armhf-binfmt: cannot register the ARM handler from $conf" >&2; exit 1; }
fi
grep -qx enabled "$misc/qemu-arm" || { echo "armhf-binfmt: the ARM handler is registered but disabled" >&2; exit 1; }
