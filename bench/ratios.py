#!/usr/bin/env python3
"""Prints each benchmark's cost as a ratio to its reference.

Reads the JSON files that `make bench` writes (bench/bench_<area>.json).  The
reference of BM_X<...>/args is BM_XRef<...>/args from the same file, so both
were measured in the same run on the same machine.  The cost is CPU time per
byte when the benchmark reports bytes per second, per item when it reports
items per second, and per iteration otherwise; "x ref" is cost over the
reference's cost (below 1: cheaper than the reference).  Benchmarks that
measure their reference inside themselves report it as a counter named
"ratio", "..._ratio" or "x_..."; those counters are printed too.  A benchmark
run with repetitions counts by the median of its repetitions (cost and
counters alike); a file holding only aggregates counts by its "median" one.

With --against DIR, each benchmark is also compared with the one of the same
name in DIR/<same file name> (an earlier run): "x before" is cost now over
cost then.

    python3 bench/ratios.py bench/*.json
    python3 bench/ratios.py --against /tmp/old-bench bench/*.json

With --keep-if-run NEW OLD (what `make bench` does after each program), the
results of NEW are folded into OLD: a benchmark measured in NEW replaces the
one of the same name (its iteration count aside), the others keep their
earlier figures, and NEW is
removed.  So a run filtered down to a few benchmarks never wipes the rest.
"""
import argparse
import json
import os
import re
import statistics
import sys

UNIT = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def cost(b):
    if "_cost" in b:
        return b["_cost"]
    if b.get("bytes_per_second"):
        return 1.0 / b["bytes_per_second"]
    if b.get("items_per_second"):
        return 1.0 / b["items_per_second"]
    return b["cpu_time"] * UNIT[b.get("time_unit", "ns")]


def reference_name(name):
    m = re.match(r"([^</]*)(.*)", name)
    return m.group(1) + "Ref" + m.group(2)


def is_counter(key, value):
    return isinstance(value, (int, float)) and (
        re.search(r"(^|_)ratio($|_)", key) or key.startswith("x_"))


def median_run(runs):
    """One record standing for repeated runs of a benchmark: its cost and
    its ratio counters are the medians over the repetitions, so one slow
    repetition (the machine busy for a moment) does not become the figure."""
    if len(runs) == 1:
        return runs[0]
    rep = dict(runs[0])
    rep["_cost"] = statistics.median(cost(b) for b in runs)
    for key, value in runs[0].items():
        if is_counter(key, value):
            rep[key] = statistics.median(b[key] for b in runs if key in b)
    return rep


def load(path):
    """Benchmark name -> the record of its median repetition.  Without
    repetitions left in the file (--benchmark_report_aggregates_only), the
    "median" aggregate stands for the benchmark."""
    with open(path) as f:
        entries = json.load(f)["benchmarks"]
    runs, medians = {}, {}
    for b in entries:
        if b.get("run_type", "iteration") == "iteration":
            runs.setdefault(b["name"], []).append(b)
        elif b.get("aggregate_name") == "median":
            medians[b.get("run_name", b["name"])] = b
    result = {name: median_run(rs) for name, rs in runs.items()}
    for name, b in medians.items():
        result.setdefault(name, b)
    return result


def same_benchmark(name):
    """A benchmark's name without the iteration count it was run with."""
    return re.sub(r"/iterations:\d+", "", name)


def keep_if_run(new_path, old_path):
    # A program whose filter matched nothing leaves an empty file.
    with open(new_path) as f:
        text = f.read()
    os.remove(new_path)
    new = json.loads(text) if text.strip() else {}
    measured = new.get("benchmarks", [])
    if not measured:
        return 0
    if os.path.exists(old_path):
        with open(old_path) as f:
            old = json.load(f)
        # The same benchmark run with another iteration count (the count is
        # part of its name) replaces the old figures too.
        names = {same_benchmark(b["name"]) for b in measured}
        new["benchmarks"] = [b for b in old.get("benchmarks", [])
                             if same_benchmark(b["name"]) not in names] + measured
    tmp = old_path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(new, f, indent=2)
    os.replace(tmp, old_path)
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--against", metavar="DIR", help="directory of an earlier run's JSON files")
    ap.add_argument("--keep-if-run", action="store_true",
                    help="fold the results of the first file into the second")
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()
    if args.keep_if_run:
        if len(args.files) != 2:
            ap.error("--keep-if-run takes NEW and OLD")
        return keep_if_run(*args.files)
    for path in args.files:
        now = load(path)
        before = {}
        if args.against:
            old = os.path.join(args.against, os.path.basename(path))
            if os.path.exists(old):
                before = load(old)
        print("== " + os.path.basename(path))
        for name, b in now.items():
            if name.split("<")[0].split("/")[0].endswith("Ref"):
                continue
            cols = ["%-44s" % name]
            ref = now.get(reference_name(name))
            cols.append("%8.2f x ref" % (cost(b) / cost(ref)) if ref else "%14s" % "")
            for counter in sorted(b):
                if is_counter(counter, b[counter]):
                    cols.append("%s=%.3g" % (counter, b[counter]))
            if name in before:
                cols.append("%8.2f x before" % (cost(b) / cost(before[name])))
            print("  ".join(cols).rstrip())
    return 0


if __name__ == "__main__":
    sys.exit(main())
