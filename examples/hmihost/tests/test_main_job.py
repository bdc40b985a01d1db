#!/usr/bin/env python3
"""The main job as a newcomer runs it: scripts/run-main.sh on this build folder
(no install step, no build), twice in one run folder. Checks the summary it
ends with, that the counter resumes where the first run stopped, that answers
are printed by field name, and that the live view holds no empty trace lines,
no framework internals and each host step once.

Usage: test_main_job.py SOURCE_DIR BUILD_DIR
"""
import os
import re
import subprocess
import sys
import tempfile

failures = []


def check(cond, what, out=""):
    if not cond:
        failures.append(what)
        print("FAILED: " + what)
        if out:
            print(out[-4000:])


def run_main(src, build, run_dir):
    # The host serves 8 s after its start: the two test commands come from a
    # process of their own (hmievent), which a loaded or sanitizer build starts slowly.
    env = dict(os.environ, HMI_NO_BUILD="1", BUILD_DIR=build, RUN_DIR=run_dir, RUN_SECONDS="8")
    p = subprocess.run([os.path.join(src, "scripts", "run-main.sh")], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240)
    return p.returncode, p.stdout.decode("utf-8", "replace")


def summary(out, key):
    m = re.search(r"^   %s: +(.*)$" % re.escape(key), out, re.M)
    return m.group(1) if m else None


def main():
    src, build = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="mainjob.", dir="/tmp") as run_dir:
        kept = []
        for round_no in (1, 2):
            rc, out = run_main(src, build, run_dir)
            check(rc == 0, "round %d: run-main.sh exits 0 (got %d)" % (round_no, rc), out)
            check("== Summary" in out, "round %d: a summary" % round_no, out)
            plugins = summary(out, "plugins") or ""
            check(re.match(r"\d+ of \d+ plugins running", plugins) is not None,
                  "round %d: the summary counts the plugins (%r)" % (round_no, plugins), out)
            traced = summary(out, "events traced") or ""
            check(re.match(r"[1-9]\d* trace lines", traced) is not None,
                  "round %d: the summary counts traced events (%r)" % (round_no, traced), out)
            check(summary(out, "test commands") == "2 of 2 answered",
                  "round %d: both test commands answered" % round_no, out)
            check(summary(out, "exit codes") == "hmihost 0, qtxagent 0", "round %d: exit codes" % round_no, out)
            counter = re.match(r"(\d+) ", summary(out, "counter kept") or "")
            check(counter is not None, "round %d: the counter kept" % round_no, out)
            kept.append(int(counter.group(1)) if counter else -1)
            if round_no == 2:
                check("counter on unit 101 starts at %d" % kept[0] in out,
                      "round 2: the counter resumes at %d" % kept[0], out)
            # Answers by field name; no raw hex of the fields.
            check(re.search(r'^event CHmiTestCmdEvent .* command="coding: ', out, re.M) is not None,
                  "round %d: the coding answer by name" % round_no, out)
            check("fields=" not in out, "round %d: no hex field dump" % round_no, out)
            # The live view: no empty line after a trace line, no internals at
            # their default levels, each host step once.
            agent = open(os.path.join(run_dir, "agent.out"), encoding="utf-8", errors="replace").read()
            check("\n\n" not in agent and not agent.startswith("\n"), "round %d: no empty trace line" % round_no,
                  agent)
            check("EvLoop_CHmiExecutorTaskEvent_run" not in agent, "round %d: executor internals quiet" % round_no,
                  agent)
            check(out.count("started: ") == 1, "round %d: the host's start step once" % round_no, out)
            check(agent.count("counter on unit 101 starts at") == 1, "round %d: one counter start line" % round_no,
                  agent)
    print("%d passed, %d failed" % (1 if not failures else 0, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
