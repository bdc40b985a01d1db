#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages.txt that are missing.
# Idempotent: when everything is present it asks no registry and returns at once.
# With HMI_ARCH=armhf the packages of the list's [armhf] section are wanted too
# (the cross build); packages named PACKAGE:armhf bring the architecture in
# first (dpkg --add-architecture).
# Prints one line per step; apt's own output goes to a log file (INSTALL_LOG,
# default build/install-deps.log) whose tail is shown when a step fails.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# The lines before the first [section] are always wanted; a section's lines
# only for the architecture it names.
mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$here/packages.txt" | grep -v '^$' |
  awk -v arch="${HMI_ARCH:-}" '/^\[.*\]$/ { section = substr($0, 2, length($0) - 2); next }
                               section == "" || section == arch { print }')
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
log="${INSTALL_LOG:-$here/../build/install-deps.log}"
mkdir -p "$(dirname "$log")"
log="$(cd "$(dirname "$log")" && pwd)/$(basename "$log")"
: > "$log"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive

# step TEXT COMMAND...: one line for the step, the command's output in the log.
step() {
  local text="$1" start=$SECONDS
  shift
  printf 'install-deps: %s ... ' "$text"
  echo "== $text: $*" >> "$log"
  if "$@" >> "$log" 2>&1; then
    echo "done in $((SECONDS - start)) s"
  else
    local rc=$?
    echo "failed (exit $rc) after $((SECONDS - start)) s; the end of $log:"
    tail -n 25 "$log" | sed 's/^/  /'
    exit "$rc"
  fi
}

echo "install-deps: ${#missing[@]} package(s) missing: ${missing[*]} (apt's output: $log)"
for p in "${missing[@]}"; do
  case "$p" in
    *:*)
      a="${p##*:}"
      if ! dpkg --print-foreign-architectures | grep -qx "$a"; then
        step "adding the architecture $a" "${sudo_cmd[@]}" dpkg --add-architecture "$a"
      fi ;;
  esac
done
step "updating the package lists" "${sudo_cmd[@]}" apt-get update -q
step "installing ${#missing[@]} package(s)" "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
