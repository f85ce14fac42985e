#!/usr/bin/env python3
"""Summarises the per-seed lines of a chaos campaign run with --verbose (bench/chaos.sh), also of a
campaign stopped part-way: seeds run, outcomes by kind, faults, the run closest to its bound, and
the seeds that broke a promise or met a protocol limit.

Usage: bench/chaos_summary.py LOG"""
import re
import sys
from collections import Counter

LINE = re.compile(r"^seed (\d+): (.+) in (\d+) ms \(bound (\d+) ms\), (\d+) faults$")


def main(path):
    outcomes = Counter()
    seeds = faults = 0
    closest = longest = None
    broken, notes = [], []
    with open(path, encoding="utf-8", errors="replace") as log:
        for line in log:
            line = line.rstrip("\n")
            m = LINE.match(line)
            if m:
                seed, kind, ms, bound, nfaults = m.group(1), m.group(2), int(m.group(3)), int(m.group(4)), int(m.group(5))
                seeds += 1
                faults += nfaults
                outcomes[kind] += 1
                if closest is None or ms / bound > closest[1] / closest[2]:
                    closest = (seed, ms, bound, kind)
                if longest is None or ms > longest[1]:
                    longest = (seed, ms, bound, kind)
            elif " BROKE A PROMISE" in line:
                broken.append(line.split()[1])
            elif ": note: " in line:
                notes.append(line)
    print(f"seeds run: {seeds}, faults: {faults}")
    for kind, n in sorted(outcomes.items(), key=lambda kv: -kv[1]):
        print(f"  {kind:40} {n}")
    if closest:
        print(f"longest run: seed {longest[0]}, {longest[1]} ms (bound {longest[2]} ms, {longest[3]})")
        print(f"closest to its bound: seed {closest[0]}, {closest[1]} ms of {closest[2]} ms ({closest[3]})")
    print(f"broke a promise: {len(broken)} {' '.join(broken)}")
    print(f"protocol limits met: {len(notes)}")
    for note in notes:
        print("  " + note)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
