#!/usr/bin/env python3
"""`make bench-peers`: the same workloads on this server and on the systems
its users would pick instead (SQLite through Python's sqlite3, in WAL mode
with synchronous=FULL; MariaDB with InnoDB flushing its log at every commit,
when it is installed), in one run on one machine.

Every workload runs ROUNDS times on each system, the systems alternating
(the order turns every round, so a slow minute of a shared disk does not
fall on one system alone); the table shows each system's median and the
ratio of ours to the best peer (time: ours / best; rate: best / ours; so
below 1 is ahead).

A full run (every workload at --scale 10, the default) is the record:
its results go to bench/peers_results.json and its table into
bench/README.md between the peers-table markers.  A partial run (--only,
or another --scale or --tpch-scale) leaves the record alone and writes
bench/peers_partial.json and bench/peers_partial.md instead (neither is
kept in the repository); --out and --readme name other files.

    bench/peers/run.py --install DIR [--scale 10] [--rounds 3]
                       [--only KEY,KEY] [--systems zequanto,sqlite,mariadb]

--scale 10 is the full size (10M-row table, 1M-row COPY, join and VACUUM
tables); --scale 1 a tenth of each.
"""
import argparse
import datetime
import json
import os
import platform
import re
import statistics
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import systems  # noqa: E402
import workloads as w  # noqa: E402

BENCH = os.path.dirname(HERE)


def workload_table(copy_path, tpch, scale):
    # key, label, prepare (once per system, untimed), workload, systems (None: all)
    return [
        ("insert1", "single-row autocommit INSERT, 1 client (tx/s)", w.prepare_inserts,
         w.insert_clients(1), None),
        ("insert8", "single-row autocommit INSERT, 8 clients (tx/s)", w.prepare_inserts,
         w.insert_clients(8), None),
    ] + [
        ("tpcb%d" % n, "TPC-B-like transaction at scale %d, %d client%s (tx/s)"
         % (w.tpcb_branches(scale), n, "" if n == 1 else "s"), w.prepare_tpcb, w.tpcb_clients(n),
         None)
        for n in (1, 4, 8, 16)
    ] + [
        ("copy", "COPY of 1M rows (int, text, float8)", None, w.copy_rows(copy_path), None),
        ("build", "INSERT ... SELECT of 10M rows", None, w.build_and_first_scan, None),
        ("warm_scan", "filter+sum over 10M rows, warm", None, w.warm_scan, None),
        ("count", "count(*) over 10M rows", None, w.count_star, None),
        ("group_by", "GROUP BY 1000 groups over 10M rows", None, w.group_by, None),
        ("order_1mb", "ORDER BY 10M ints, OFFSET 5M, sort memory 1 MB", None, w.order_by(1024), None),
        ("order_64mb", "ORDER BY 10M ints, OFFSET 5M, sort memory 64 MB", None, w.order_by(65536),
         None),
        ("create_index", "CREATE INDEX over 10M int keys", None, w.create_index, None),
        ("join", "1M x 1M join on the key", w.prepare_join, w.join, None),
        ("vacuum", "lazy VACUUM of 1M rows after deleting 10% (ours only)", w.prepare_vacuum,
         w.lazy_vacuum, ("zequanto",)),
        ("chain40", "join of 40 tables in a chain (plan and run)", w.prepare_chain, w.chain_join,
         None),
        ("connect", "connect + SELECT 1 + close", None, w.connect_select_close, None),
        ("start", "server start to first query", None, w.start_to_first_query,
         ("zequanto", "mariadb")),
    ] + [("tpch%d" % n, "TPC-H Q%d (scale %g)" % (n, tpch.sf), w.prepare_tpch(tpch),
          w.tpch_query(tpch, n), None) for n in range(1, 23)]


# Figures a workload measures beside its own, shown as rows of their own.
SUB_ROWS = {"first_scan": ("build", "first_scan", "filter+sum over 10M rows, first after the load")}
RATES = {"insert1", "insert8", "tpcb1", "tpcb4", "tpcb8", "tpcb16"}


def is_record_run(args):
    """Whether this run measures what the recorded table shows: every
    workload at full size."""
    return not args.only and args.scale == 10 and args.tpch_scale in (None, 1)


def scaled_label(label, scale):
    if scale == 10:
        return label
    def repl(m):
        n = float(m.group(1)) * scale / 10
        return ("%gM" % n) if n >= 1 else ("%gk" % (n * 1000))
    return re.sub(r"(\d+)M", repl, label)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--install", required=True)
    ap.add_argument("--scale", type=float, default=10)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--only", default="")
    ap.add_argument("--systems", default="zequanto,sqlite,mariadb")
    ap.add_argument("--baseline", default="",
                    help="the install directory of an earlier build, measured as zequanto-base")
    ap.add_argument("--tpch-scale", type=float, default=None,
                    help="the TPC-H scale factor (default: a tenth of --scale, so 1 at full size)")
    ap.add_argument("--out", default=None,
                    help="the results file (default: the record for a full run, else "
                    "bench/peers_partial.json)")
    ap.add_argument("--readme", default=None,
                    help="the file whose peers-table markers get the table (default: "
                    "bench/README.md for a full run, else bench/peers_partial.md, written whole)")
    args = ap.parse_args()
    record = is_record_run(args)
    if args.out is None:
        args.out = os.path.join(BENCH, "peers_results.json" if record else "peers_partial.json")
    if args.readme is None:
        args.readme = os.path.join(BENCH, "README.md" if record else "peers_partial.md")
    if not record:
        print("bench-peers: a partial run: the figures go to %s and %s, the record stays"
              % (args.out, args.readme), flush=True)

    wanted = args.systems.split(",")
    if args.baseline:
        wanted.insert(1, "zequanto-base")
    if "mariadb" in wanted and not systems.mariadb_available():
        print("bench-peers: MariaDB is not installed (scripts/install-deps --peers): "
              "measuring without it", flush=True)
        wanted.remove("mariadb")

    tmp = tempfile.mkdtemp(prefix="peersdata.")
    os.chmod(tmp, 0o755)
    # What the figures depend on beside the code: the load and the disk.
    args.load_at_start = os.getloadavg()
    args.sync_at_start = w.sync_rate(tmp)
    copy_path = os.path.join(tmp, "copy.tsv")
    w.make_copy_file(copy_path, int(1000000 * args.scale // 10))
    tpch = w.Tpch(tmp, args.tpch_scale if args.tpch_scale is not None else args.scale / 10)

    syss = []
    failed_systems = set()
    try:
        for name in wanted:
            s = {"zequanto": lambda: systems.Zequanto(args.install),
                 "zequanto-base": lambda: systems.Zequanto(args.baseline, "zequanto-base", 1),
                 "sqlite": systems.Sqlite,
                 "mariadb": systems.Mariadb}[name]()
            syss.append(s)
            s.start()
        conns = {s.name: s.connect() for s in syss}
        results = {}
        only = set(k for k in args.only.split(",") if k)
        table = [t for t in workload_table(copy_path, tpch, args.scale) if not only or t[0] in only]
        for key, label, prepare, fn, which in table:
            label = scaled_label(label, args.scale)
            members = [s for s in syss if which is None or s.name.split("-")[0] in which]
            if not members:
                continue
            print("== %s" % label, flush=True)
            if prepare is not None:
                failed = []
                for s in members:
                    try:
                        prepare(s, conns[s.name], args.scale)
                    except Exception:
                        traceback.print_exc()
                        failed.append(s)
                members = [s for s in members if s not in failed]
            for r in range(args.rounds):
                order = members[r % len(members):] + members[:r % len(members)]
                for s in order:
                    try:
                        kind, value, extra = fn(s, conns[s.name], args.scale)
                    except Exception:
                        traceback.print_exc()
                        failed_systems.add(s)
                        kind, value, extra = ("rate" if key in RATES else "time"), None, {}
                    if key == "start":
                        conns[s.name] = s.connect()
                    row = results.setdefault(key, {"label": label, "kind": kind, "runs": {}})
                    row["runs"].setdefault(s.name, []).append(value)
                    own = {}
                    for k, v in extra.items():
                        if k in SUB_ROWS:
                            _, subkey, sublabel = SUB_ROWS[k]
                            sub = results.setdefault(subkey, {"label": scaled_label(sublabel, args.scale),
                                                              "kind": "time", "runs": {}})
                            sub["runs"].setdefault(s.name, []).append(v)
                        else:
                            own[k] = v
                    if own:
                        row.setdefault("extra", {}).setdefault(s.name, []).append(own)
                    print("   %-9s %s %s %s" % (s.name, kind, "failed" if value is None else
                                               "%.4g" % value, extra or ""), flush=True)
        for c in conns.values():
            c.close()
    finally:
        for s in syss:
            if s in failed_systems:
                s.show_log()  # the directory goes with the clean-up
            try:
                s.cleanup()
            except Exception:
                traceback.print_exc()
        for f in os.listdir(tmp):
            os.unlink(os.path.join(tmp, f))
        os.rmdir(tmp)

    summarize(results, [s.name for s in syss], args)


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def summarize(results, names, args):
    # The first scan is shown right after the build.
    keys = list(results)
    if "first_scan" in keys:
        keys.remove("first_scan")
        keys.insert(keys.index("build") + 1 if "build" in keys else 0, "first_scan")
    # The 22 TPC-H queries together, per round, for the systems that answered all.
    tpch_keys = ["tpch%d" % n for n in range(1, 23)]
    if all(k in results for k in tpch_keys):
        total = {"label": "TPC-H, the 22 queries together", "kind": "time", "runs": {}}
        for n in names:
            runs = [results[k]["runs"].get(n) for k in tpch_keys]
            if all(r and None not in r for r in runs):
                total["runs"][n] = [sum(r[i] for r in runs) for i in range(min(map(len, runs)))]
        results["tpch_total"] = total
        keys.append("tpch_total")
    for key in keys:
        row = results[key]
        row["median"] = {n: median(v) for n, v in row["runs"].items()}
        peers = [v for n, v in row["median"].items() if not n.startswith("zequanto") and v]
        for n in ("zequanto", "zequanto-base"):
            ours = row["median"].get(n)
            if ours and peers:
                best = min(peers) if row["kind"] == "time" else max(peers)
                row.setdefault("ratios", {})[n] = round(
                    ours / best if row["kind"] == "time" else best / ours, 2)
        for n, extras in row.get("extra", {}).items():
            row.setdefault("extra_median", {})[n] = {k: median([e.get(k) for e in extras])
                                                 for k in extras[0]}
    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    def loads(avg):
        return " ".join("%.1f" % x for x in avg)
    machine = ("%s, %d cores, load average %s at the start and %s at the end, "
               "%.0f 8 KB syncs/s at the start" % (
                   platform.machine(), os.cpu_count(), loads(args.load_at_start),
                   loads(os.getloadavg()), args.sync_at_start))
    doc = {"date": stamp, "machine": machine, "command": command_line(args),
           "scale": args.scale, "rounds": args.rounds, "systems": names,
           "results": {k: results[k] for k in keys}}
    with open(args.out, "w") as f:
        json.dump(doc, f, indent=1)
        f.write("\n")

    def fmt(kind, v):
        if v is None:
            return "-"
        if kind == "rate":
            return "%.0f/s" % v
        return "%.3g ms" % (v * 1000) if v < 1 else "%.3g s" % v

    ours = [n for n in names if n.startswith("zequanto")]
    lines = ["| workload | " + " | ".join(names) + " | " +
             " | ".join("ratio to best peer" + ("" if n == "zequanto" else " (" + n + ")")
                        for n in ours) + " |",
             "| --- | " + " | ".join("---" for _ in names + ours) + " |"]
    for key in keys:
        row = results[key]
        cells = [fmt(row["kind"], row["median"].get(n)) for n in names]
        for i, n in enumerate(names):
            if row["median"].get(n) is None and any(
                    e.get("over_limit") for e in row.get("extra", {}).get(n, [])):
                cells[i] = "> %d s (stopped)" % w.CHAIN_LIMIT
        note = ""
        em = row.get("extra_median", {})
        if "zequanto" in em and em["zequanto"]:
            e = em["zequanto"]
            if "share_of_sync" in e:
                def share(n):
                    text = "%s %.2f of %.0f/s 8 KB syncs" % (n, em[n]["share_of_sync"],
                                                             em[n]["sync_rate"])
                    if em[n].get("commits_per_sync") is not None:
                        text += ", %.1f commits per WAL sync" % em[n]["commits_per_sync"]
                    return text
                note = " (%s)" % ", ".join(share(n) for n in names if n in em)
            elif "ratio_to_fork" in e:
                def fork_note(n):
                    m = em[n]
                    if m.get("cpu_ratio_to_fork") is None:
                        return "%s %.2f" % (n, m["ratio_to_fork"])
                    return "%s %.2f, CPU %.2f ms = %.2f x its %.2f ms, %d page faults" % (
                        n, m["ratio_to_fork"], m["cpu"] * 1000, m["cpu_ratio_to_fork"],
                        m["bare_fork_cpu"] * 1000, m["faults"])
                note = (" (over a bare fork + exit + waitpid of as much memory as the "
                        "supervisor's: %s)" % "; ".join(fork_note(n) for n in ours if n in em))
            elif "ratio_to_count" in e:
                note = " (VACUUM over a count(*) of the table: %s)" % ", ".join(
                    "%s %.2f" % (n, em[n]["ratio_to_count"]) for n in ours if n in em)
        ratios = row.get("ratios", {})
        lines.append("| %s%s | %s | %s |" % (row["label"], note, " | ".join(cells), " | ".join(
            "%.2f" % ratios[n] if n in ratios else "-" for n in ours)))
    table = "\n".join(lines)
    print(table)
    header = ("Recorded %s by `%s` (%d rounds, medians), %s.\n\n"
              % (stamp, doc["command"], args.rounds, doc["machine"]))
    write_table(args.readme, header + table + "\n")


def command_line(args):
    """The make command that repeats this run (an install given by its role)."""
    extra = []
    if args.only:
        extra.append("--only " + args.only)
    if args.rounds != 3:
        extra.append("--rounds %d" % args.rounds)
    if args.systems != "zequanto,sqlite,mariadb":
        extra.append("--systems " + args.systems)
    if args.tpch_scale is not None:
        extra.append("--tpch-scale %g" % args.tpch_scale)
    if args.baseline:
        extra.append("--baseline DIR")
    return "make bench-peers PEERS_SCALE=%g%s" % (
        args.scale, ' PEERS_ARGS="%s"' % " ".join(extra) if extra else "")


def write_table(path, text):
    """Puts the table between the peers-table markers of path; a new file
    gets the markers and the table; an existing one without the markers is
    left alone."""
    begin, end = "<!-- peers-table -->\n", "<!-- /peers-table -->"
    if not os.path.exists(path):
        with open(path, "w") as f:
            f.write(begin + text + end + "\n")
        return
    with open(path) as f:
        old = f.read()
    if begin not in old or end not in old:
        print("bench-peers: %s has no peers-table markers: the table is not written" % path)
        return
    a = old.index(begin) + len(begin)
    with open(path, "w") as f:
        f.write(old[:a] + text + old[old.index(end):])


if __name__ == "__main__":
    main()
