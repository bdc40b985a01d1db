#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the main job: the trace
# agent (qtxagent) and the example host (hmihost) with the sample plugins, the
# host reading the vehicle coding from a settings page that sysetpage creates
# from the sample coding first (and removes afterwards). The
# live decoded trace is shown for RUN_SECONDS seconds (default 20; 0 runs until
# Ctrl-C), then the host and the agent are stopped cleanly and the registry the
# host kept is shown. While it runs, the agent's trace console (a page that
# shows the trace live and steers the levels) is served on loopback; the
# banner names its address.
#
# Environment: RUN_SECONDS, RUN_DIR (registry, scope levels and the agent's
# command pipe; default <build>/run-main, kept between runs), HTTP_PORT (the
# trace console's port, default 8765; when it is taken, one the system picks;
# its token is kept in RUN_DIR/console.token),
# those of
# scripts/build.sh (HMI_SANITIZE, BUILD_DIR, BUILD_TYPE, JOBS), and
# HMI_NO_BUILD=1 to run what BUILD_DIR (default build/) already holds, with
# neither the install step nor a build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${HMI_NO_BUILD:-}" = 1 ]; then
  dir="$(cd "${BUILD_DIR:-$root/build}" && pwd)"
else
  "$root/scripts/install-deps.sh"
  dir="$("$root/scripts/build.sh" | tail -n 1)"
fi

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
# sysetpage's lines are shown only when it fails.
page_tool() {
  "$dir/bin/sysetpage" --page "$page" --lock "$page_lock" "$@" > "$run_dir/sysetpage.out" 2>&1 ||
    { cat "$run_dir/sysetpage.out"; echo "run-main: sysetpage $1 failed" >&2; exit 1; }
}
page_tool create --blocks "$root/tools/codingtool/samples/valid"
# Test commands need a coding that enables them (internal feature 20824): the
# sample's HMI block (settings item 7) with parameter HMI_WARNUNG_64 (byte 27,
# bits 1-2) coded to 2, as a workshop would code it.
hmi_block="$run_dir/HMI.testcmd"
python3 -c 'import sys; b = bytearray(open(sys.argv[1], "rb").read()); b[27] = (b[27] & ~6) | 4; open(sys.argv[2], "wb").write(b)' \
  "$root/tools/codingtool/samples/valid/HMI" "$hmi_block"
page_tool set-block 7 "$hmi_block"
host_out="$run_dir/host.out" # the host's lines, also shown; the test commands wait for its address
agent_out="$run_dir/agent.out" # the agent's lines, also shown; counted for the summary
sender_out="$run_dir/testcmd.out" # the test commands' answers, also shown
rm -f "$host_out" "$agent_out" "$sender_out"
# The levels the job starts with: the sample system's scopes at their own
# levels, the framework's internals at errors and warnings only. A file the
# agent's 'persist' wrote is kept.
levels="$run_dir/registry.levels"
[ -f "$levels" ] || cp "$root/scripts/main-job.levels" "$levels"
rm -f "$cmd"
mkfifo "$cmd"
exec 3<>"$cmd" # held open here: the agent reads commands from it until it quits

# The trace console's port: HTTP_PORT when it is free, otherwise any.
http_port="${HTTP_PORT:-8765}"
if ! python3 -c 'import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))' "$http_port" 2>/dev/null; then
  http_port=0
fi

# Both run in sessions of their own: Ctrl-C reaches only this script, which
# then stops the host first and the agent after it.
# The console's token stays in the run folder (for this user only), so the
# page's address holds across runs and an open page reconnects to the next one.
token_file="$run_dir/console.token"
if [ ! -s "$token_file" ]; then
  (umask 077 && od -An -N16 -tx1 /dev/urandom | tr -d ' \n' > "$token_file" && echo >> "$token_file")
fi
setsid "$dir/bin/qtxagent" --socket "$sock" --http "127.0.0.1:$http_port" --http-token-file "$token_file" <&3 \
  > >(trap "" INT; exec tee "$agent_out") &
agent=$!
for _ in $(seq 1 200); do
  [ -S "$sock" ] && break
  sleep 0.05
done
# The agent's "http" line names the page (and the port the system picked).
console=""
for _ in $(seq 1 40); do
  console="$(sed -n 's/^http  *//p' "$agent_out" 2>/dev/null | head -n 1)"
  [ -n "$console" ] && break
  sleep 0.05
done

if [ "$run_seconds" -gt 0 ]; then
  how_long="Runs for $run_seconds s (RUN_SECONDS); Ctrl-C stops earlier."
else
  how_long="Runs until Ctrl-C."
fi
cat <<BANNER

== Main job: qtxagent + hmihost with the sample plugins of $dir/plugins
   Coding: settings page $page from tools/codingtool/samples/valid,
   test commands enabled. $how_long

   The lines that show each part working:
     coding read         hmihost: variant server on ... produced 06/15, VA checksum 0x...
                         hmihost: coding changed|unchanged since the last start
     variants answered   Sample_CSampleVariants ... variant 1 SL01 (coding): set
     registry resumed    Sample_CSampleCounter ... counter on unit 101 starts at N
                         (N: where the last run stopped)
     test commands       event CHmiTestCmdEvent ... command="coding: ..."
     speech turn         Sample_CSampleSpeechTurn ... turn: Navigation says: ...
     orderly stop        hmihost: stopping ... hmihost: stopped
   The framework's own scopes show errors and warnings only (levels: $levels).
   From another terminal, turn one on, or list them all:
     echo 'level EvLoop_CHmiExecutorTaskEvent_run 0x3f' > $cmd
     echo scopes > $cmd
   Trace console (the live trace, filters and level toggles in a browser):
     ${console:-not served: see the agent lines above}

BANNER

setsid "$dir/bin/hmihost" --plugins "$dir/plugins" --store "$run_dir/registry" \
  --agent "$sock" --run-time "$run_seconds" --page "$page" --lock "$page_lock" --listen 0 \
  </dev/null > >(trap "" INT; exec tee "$host_out") &
host=$!

# Test commands from another process, as a test console sends them: hmievent
# sends a CHmiTestCmdEvent over the host's event stream; the answer comes back
# as a frame (hmievent prints its fields by name) and as a trace line of the host.
send_test_commands() {
  local addr=""
  for _ in $(seq 1 200); do
    addr="$(sed -n 's/^hmihost: listening for event streams on //p' "$host_out" 2>/dev/null | head -n 1)"
    [ -n "$addr" ] && grep -q '^hmihost: started' "$host_out" 2>/dev/null && break
    sleep 0.1
  done
  [ -n "$addr" ] || return 0
  for c in coding languages; do
    echo "== test command '$c': hmievent send $addr CHmiTestCmdEvent str:$c --load libdiagaid.so --replies 1"
    "$dir/bin/hmievent" send "$addr" CHmiTestCmdEvent "str:$c" --load "$dir/lib/libdiagaid.so" --replies 1 \
      --timeout 10 || true
  done
}
send_test_commands > >(trap "" INT; exec tee "$sender_out") &
sender=$!

trap 'kill -TERM "$host" 2>/dev/null || true' INT TERM
set +e
while kill -0 "$host" 2>/dev/null; do
  wait "$host"
done
wait "$host"
host_rc=$?
trap - INT TERM
wait "$sender" 2>/dev/null || true
echo quit >&3
wait "$agent"
agent_rc=$?
exec 3>&-
rm -f "$cmd"
remove_page
set -e

echo
echo "== Registry kept by the host ($dir/bin/cfgvault dump $run_dir/registry):"
"$dir/bin/cfgvault" dump "$run_dir/registry" > "$run_dir/registry.dump" 2>&1 || true
cat "$run_dir/registry.dump"

# The summary: what ran, from the lines above.
started="$(sed -n 's/^hmihost: started: //p' "$host_out" | head -n 1)"
traced="$(grep -c '^trace ' "$agent_out" || true)"
answered="$(grep -c '^event CHmiTestCmdEvent ' "$sender_out" 2>/dev/null || true)"
counter="$(awk '/^application 42:/ { app = 1; next } /^application / { app = 0 }
  app && $1 == "carkey" && $3 == "subkey" && $4 == 1 { print $6; exit }' "$run_dir/registry.dump" 2>/dev/null || true)"
echo
echo "== Summary"
echo "   plugins:        ${started:-none started}"
echo "   events traced:  ${traced:-0} trace lines from the host"
echo "   test commands:  ${answered:-0} of 2 answered"
echo "   counter kept:   ${counter:-none} (registry application 42, sub key 1; the next run goes on from there)"
echo "   exit codes:     hmihost $host_rc, qtxagent $agent_rc"
[ "$host_rc" -eq 0 ] && [ "$agent_rc" -eq 0 ]
