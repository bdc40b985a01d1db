#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the main job: the trace
# agent (qtxagent) and the example host (hmihost) with the sample plugins, the
# host reading the vehicle coding from a settings page that sysetpage creates
# from the sample coding first (and removes afterwards). The
# live decoded trace is shown for RUN_SECONDS seconds (default 20; 0 runs until
# Ctrl-C), then the host and the agent are stopped cleanly and the registry the
# host kept is shown.
#
# Environment: RUN_SECONDS, RUN_DIR (registry, scope levels and the agent's
# command pipe; default <build>/run-main, kept between runs), and those of
# scripts/build.sh (HMI_SANITIZE, BUILD_DIR, BUILD_TYPE, JOBS).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
dir="$("$root/scripts/build.sh" | tail -n 1)"

run_seconds="${RUN_SECONDS:-20}"
run_dir="${RUN_DIR:-$dir/run-main}"
mkdir -p "$run_dir"
sock="$run_dir/agent.sock"
if [ ${#sock} -gt 100 ]; then # Unix socket paths are short
  sock="$(mktemp -d /tmp/hmi-main.XXXXXX)/agent.sock"
fi
cmd="$run_dir/agent.cmd"
# The settings page under names of this run, so that a page of the platform or
# of another run is never touched.
page="/hmi-main-$$-page"
page_lock="/hmi-main-$$-lock"
export SYSETPAGE_CREATE_LOCK="/hmi-main-$$-create"
remove_page() {
  "$dir/bin/sysetpage" --page "$page" --lock "$page_lock" remove >/dev/null 2>&1 || true
}
trap remove_page EXIT
"$dir/bin/sysetpage" --page "$page" --lock "$page_lock" create --blocks "$root/tools/codingtool/samples/valid"
rm -f "$cmd"
mkfifo "$cmd"
exec 3<>"$cmd" # held open here: the agent reads commands from it until it quits

echo
echo "== Main job: qtxagent + hmihost with the sample plugins of $dir/plugins"
echo "   coding: settings page $page from tools/codingtool/samples/valid"
if [ "$run_seconds" -gt 0 ]; then
  echo "   running for $run_seconds s (RUN_SECONDS), Ctrl-C stops earlier"
else
  echo "   running until Ctrl-C"
fi
echo "   trace tool commands from another terminal, e.g.:"
echo "     echo 'level Sample_CSampleWorker 0x34' > $cmd"
echo

# Both run in sessions of their own: Ctrl-C reaches only this script, which
# then stops the host first and the agent after it.
setsid "$dir/bin/qtxagent" --socket "$sock" <&3 &
agent=$!
for _ in $(seq 1 200); do
  [ -S "$sock" ] && break
  sleep 0.05
done
setsid "$dir/bin/hmihost" --plugins "$dir/plugins" --store "$run_dir/registry" \
  --agent "$sock" --run-time "$run_seconds" --page "$page" --lock "$page_lock" </dev/null &
host=$!

trap 'kill -TERM "$host" 2>/dev/null || true' INT TERM
set +e
while kill -0 "$host" 2>/dev/null; do
  wait "$host"
done
wait "$host"
host_rc=$?
trap - INT TERM
echo quit >&3
wait "$agent"
agent_rc=$?
exec 3>&-
rm -f "$cmd"
remove_page
set -e

echo
echo "== Registry kept by the host ($dir/bin/cfgvault dump $run_dir/registry):"
"$dir/bin/cfgvault" dump "$run_dir/registry" || true
echo
echo "hmihost exited with $host_rc, qtxagent with $agent_rc"
[ "$host_rc" -eq 0 ] && [ "$agent_rc" -eq 0 ]
