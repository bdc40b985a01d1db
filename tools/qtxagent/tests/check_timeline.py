#!/usr/bin/env python3
"""Checks the structure of a Chrome trace-event JSON file written by
qtxagent --chrome-json and prints what it holds.

Every thread's events keep their timestamps in order, every "E" closes the
innermost open "B" of the same name on the same thread, and no "B" stays
open. Prints one JSON object: slices, instants, processes, threads, the
names of slices that start at 0 and of those that end at the last time,
and the deepest nesting. Exit 1 with the first fault on standard error."""
import json
import sys


def main(path):
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    events = doc["traceEvents"]
    stacks = {}
    last = {}
    slices = instants = depth = 0
    processes = {}
    threads = set()
    starts_at_zero = []
    end_times = []
    max_ts = 0
    for e in events:
        if e["ph"] == "M":
            if e["name"] == "process_name":
                processes[e["pid"]] = e["args"]["name"]
            continue
        key = (e["pid"], e["tid"])
        ts = e["ts"]
        max_ts = max(max_ts, ts)
        if ts < last.get(key, 0):
            return "time goes back on %s: %s" % (key, e)
        last[key] = ts
        threads.add(key)
        stack = stacks.setdefault(key, [])
        if e["ph"] == "B":
            stack.append(e)
            depth = max(depth, len(stack))
            if ts == 0:
                starts_at_zero.append(e["name"])
        elif e["ph"] == "E":
            if not stack:
                return "E without B on %s: %s" % (key, e)
            if stack[-1]["name"] != e["name"]:
                return "E %s closes B %s on %s" % (e["name"], stack[-1]["name"], key)
            stack.pop()
            slices += 1
            end_times.append((e["name"], ts))
        elif e["ph"] == "i":
            instants += 1
            if "args" not in e:
                return "instant event without arguments: %s" % e
        else:
            return "unknown phase %s" % e
    for key, stack in stacks.items():
        if stack:
            return "B without E on %s: %s" % (key, stack[-1])
    print(json.dumps({
        "slices": slices,
        "instants": instants,
        "processes": sorted(processes.values()),
        "threads": len(threads),
        "startsAtZero": starts_at_zero,
        "endsAtLast": [n for n, t in end_times if t == max_ts],
        "depth": depth,
    }))
    return None


if __name__ == "__main__":
    fault = main(sys.argv[1])
    if fault:
        print(fault, file=sys.stderr)
        sys.exit(1)
