#!/usr/bin/env python3
"""Summarise what a clean build cost, step by step.

Reads the per-step CPU times that scripts/tu_time.sh records (tu_times.tsv in the build
directory), or, failing that, the wall times in Ninja's .ninja_log. Prints the total CPU time,
its split between the library, the tests, the benchmarks and the Python module, the median
translation unit, the slowest translation units and the load the machine carried meanwhile.

    python3 scripts/tu_times.py build/tu_times.tsv [--top 5] [--by-component]
"""
import argparse
import os
import re
import statistics
import sys


def category(output):
    """Which part of the project a build step belongs to, from its output path."""
    m = re.search(r"CMakeFiles/([^/]+)\.dir/", output)
    target = m.group(1) if m else os.path.basename(output)
    if target.endswith("_tests"):
        return "tests", target[: -len("_tests")]
    if target.endswith("_bench") or output.startswith("bench/"):
        return "bench", target
    if target == "corvane" or "python" in output.split("/")[:2]:
        return "python", "python"
    if target.startswith("corvane_"):
        return "library", target[len("corvane_"):]
    return "other", target


def read_tsv(path):
    steps = []
    with open(path) as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) < 7:
                continue
            out, user, sys_, wall, rss, load, status = parts[:7]
            steps.append({
                "output": out, "cpu": float(user) + float(sys_), "wall": float(wall),
                "rss": int(rss), "load": float(load), "status": int(status),
            })
    return steps


def read_ninja_log(path):
    latest = {}
    with open(path) as f:
        for line in f:
            if line.startswith("#"):
                continue
            start, end, _, out, _ = line.rstrip("\n").split("\t")
            latest[out] = (int(end) - int(start)) / 1000.0
    return [{"output": o, "cpu": w, "wall": w, "rss": 0, "load": float("nan"), "status": 0}
            for o, w in latest.items()]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("log", help="tu_times.tsv (CPU times) or .ninja_log (wall times only)")
    ap.add_argument("--top", type=int, default=5)
    ap.add_argument("--by-component", action="store_true")
    args = ap.parse_args()

    steps = read_ninja_log(args.log) if args.log.endswith(".ninja_log") else read_tsv(args.log)
    if not steps:
        sys.exit(f"{args.log}: no build steps")
    kind = "wall" if args.log.endswith(".ninja_log") else "CPU"
    failed = [s for s in steps if s["status"] != 0]
    tus = [s for s in steps if s["output"].endswith(".o")]
    links = [s for s in steps if not s["output"].endswith(".o")]
    total = sum(s["cpu"] for s in steps)

    print(f"{len(tus)} translation units, {len(links)} links, {len(failed)} failed steps")
    print(f"total {kind}: {total / 60:.1f} min (compile {sum(s['cpu'] for s in tus) / 60:.1f},"
          f" link {sum(s['cpu'] for s in links) / 60:.1f})")
    by_cat = {}
    for s in steps:
        by_cat.setdefault(category(s["output"])[0], []).append(s["cpu"])
    for cat, xs in sorted(by_cat.items(), key=lambda kv: -sum(kv[1])):
        print(f"  {cat:8s} {sum(xs) / 60:6.1f} min  {100 * sum(xs) / total:4.0f} %  ({len(xs)} steps)")
    if tus:
        cpu = sorted(s["cpu"] for s in tus)
        print(f"translation unit {kind}: median {statistics.median(cpu):.1f} s,"
              f" max {cpu[-1]:.1f} s, over 30 s: {sum(1 for c in cpu if c > 30)}")
    loads = [s["load"] for s in steps if s["load"] == s["load"]]
    if loads:
        print(f"load average (1 min) at step start: min {min(loads):.1f}, median"
              f" {statistics.median(loads):.1f}, max {max(loads):.1f} on {os.cpu_count()} cores")
    print(f"slowest {args.top} translation units:")
    for s in sorted(tus, key=lambda s: -s["cpu"])[: args.top]:
        name = re.sub(r"CMakeFiles/[^/]+\.dir/", "", s["output"])
        print(f"  {s['cpu']:6.1f} s  {name}")
    if args.by_component:
        comp = {}
        for s in steps:
            cat, c = category(s["output"])
            comp.setdefault((c, cat), []).append(s["cpu"])
        print("by component (CPU s, steps):")
        for (c, cat), xs in sorted(comp.items(), key=lambda kv: -sum(kv[1])):
            print(f"  {sum(xs):7.1f}  {len(xs):3d}  {cat:8s} {c}")
    for s in failed:
        print(f"FAILED: {s['output']}", file=sys.stderr)


if __name__ == "__main__":
    main()
