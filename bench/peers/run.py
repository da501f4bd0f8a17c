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


def scaled_label(label, scale):
    if scale == 10:
        return label
    def repl(m):
        n = float(m.group(1)) * scale / 10
        return ("%gM" % n) if n >= 1 else ("%gk" % (n * 1000))
    return re.sub(r"(\d+)M", repl, label)


def parse_args(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("--install", default=None)
    ap.add_argument("--scale", type=float, default=RECORD["scale"])
    ap.add_argument("--runs", type=int, default=RECORD["runs"],
                    help="how many times the whole matrix runs, each on freshly made "
                    "clusters and freshly loaded data")
    ap.add_argument("--rounds", type=int, default=RECORD["rounds"],
                    help="how many times each workload runs on each system within a run")
    ap.add_argument("--only", default=RECORD["only"])
    ap.add_argument("--systems", default=RECORD["systems"])
    ap.add_argument("--set", action="append", default=[], metavar="NAME=VALUE",
                    help="a setting of our servers (zequhub -c NAME=VALUE); a run with "
                    "settings is a partial run")
    ap.add_argument("--baseline", default="",
                    help="the install directory of an earlier build, measured as zequanto-base")
    ap.add_argument("--tpch-scale", type=float, default=None,
                    help="the TPC-H scale factor (default: a tenth of --scale, so 1 at full size)")
    ap.add_argument("--out", default=None,
                    help="the results file (default: the record for a full run, else "
                    "bench/peers_partial.json)")
    ap.add_argument("--readme", default=None,
                    help="the file whose peers-table and peers-goals markers get the tables "
                    "(default: bench/README.md for a full run, else bench/peers_partial.md, "
                    "written whole)")
    ap.add_argument("--summarize", default=None, metavar="RESULTS",
                    help="measure nothing: make the tables again from a results file")
    args = ap.parse_args(argv)
    if args.summarize is None and args.install is None:
        ap.error("--install is required")
    return args


def main():
    args = parse_args()
    if args.summarize is not None:
        with open(args.summarize) as f:
            doc = json.load(f)
        write_tables(doc, args.readme or os.path.join(
            BENCH, "README.md" if doc.get("record") else "peers_partial.md"))
        return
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
    settings = [s.split("=", 1) for s in args.set]

    tmp = tempfile.mkdtemp(prefix="peersdata.")
    os.chmod(tmp, 0o755)
    started = time.time()
    # What the figures depend on beside the code: the load and the disk.
    load_at_start = os.getloadavg()
    sync_at_start = w.sync_rate(tmp)
    copy_path = os.path.join(tmp, "copy.tsv")
    w.make_copy_file(copy_path, int(1000000 * args.scale // 10))
    tpch = w.Tpch(tmp, args.tpch_scale if args.tpch_scale is not None else args.scale / 10)
    only = set(k for k in args.only.split(",") if k)
    table = [t for t in workload_table(copy_path, tpch, args.scale) if not only or t[0] in only]
    results = {}
    def document(runs_done):
        return {"date": utc_stamp(), "minutes": round((time.time() - started) / 60),
                "machine": "%s, %d cores" % (platform.machine(), os.cpu_count()),
                "load_at_start": load_at_start, "load_at_end": os.getloadavg(),
                "sync_at_start": sync_at_start, "command": command_line(args),
                "record": record, "scale": args.scale, "tpch_scale": tpch.sf, "runs": runs_done,
                "rounds": args.rounds, "systems": list(wanted), "results": order_rows(results)}
    try:
        for run in range(args.runs):
            print("==== run %d of %d (%s, load average %.1f)" % (
                run + 1, args.runs, utc_stamp(), os.getloadavg()[0]), flush=True)
            w.new_run(tpch)
            measure_run(args, wanted, settings, table, run, results)
            if run + 1 < args.runs:  # what is measured so far, should a later run fail
                save(document(run + 1), args.out + ".part")
    finally:
        for f in os.listdir(tmp):
            os.unlink(os.path.join(tmp, f))
        os.rmdir(tmp)
    doc = document(args.runs)
    save(doc, args.out)
    if os.path.exists(args.out + ".part"):
        os.unlink(args.out + ".part")
    write_tables(doc, args.readme)


def save(doc, path):
    with open(path, "w") as f:
        json.dump(doc, f, indent=1)
        f.write("\n")


def make_system(name, args, settings):
    if name == "zequanto":
        return systems.Zequanto(args.install, settings=settings)
    if name == "zequanto-base":
        return systems.Zequanto(args.baseline, "zequanto-base", 1, settings=settings)
    return {"sqlite": systems.Sqlite, "mariadb": systems.Mariadb}[name]()


def measure_run(args, wanted, settings, table, run, results):
    """One run: every system started on a new cluster, every workload of
    table measured args.rounds times on each, the systems' order turning
    from one round to the next (across runs too).  Each measurement is
    stored at its round's place among all the command's rounds, with the
    load average right before it; a system that fails stores None."""
    syss = []
    failed_systems = set()
    try:
        for name in wanted:
            s = make_system(name, args, settings)
            syss.append(s)
            s.start()
        conns = {s.name: s.connect() for s in syss}
        for key, label, prepare, fn, which in table:
            label = scaled_label(label, args.scale)
            members = [s for s in syss if which is None or s.name.split("-")[0] in which]
            if not members:
                continue
            print("== %s" % label, flush=True)
            measured = list(members)
            if prepare is not None:
                for s in members:
                    try:
                        prepare(s, conns[s.name], args.scale)
                    except Exception:
                        traceback.print_exc()
                        failed_systems.add(s)
                        measured.remove(s)
            for r in range(args.rounds):
                index = run * args.rounds + r
                turn = index % len(members)
                for s in members[turn:] + members[:turn]:
                    value, extra, load = None, {}, os.getloadavg()[0]
                    if s in measured:
                        try:
                            _, value, extra = fn(s, conns[s.name], args.scale)
                        except Exception:
                            traceback.print_exc()
                            failed_systems.add(s)
                        if key == "start":
                            conns[s.name] = s.connect()
                    kind = "rate" if key in RATES else "time"
                    store(results, key, label, kind, s.name, index, value, load)
                    own = {}
                    for k, v in extra.items():
                        if k in SUB_ROWS:
                            _, subkey, sublabel = SUB_ROWS[k]
                            store(results, subkey, scaled_label(sublabel, args.scale), "time",
                                  s.name, index, v, load)
                        else:
                            own[k] = v
                    if own:
                        results[key].setdefault("extra", {}).setdefault(s.name, {})[
                            str(index)] = own
                    print("   %-13s %s %s (load %.1f)" % (
                        s.name, "failed" if value is None else "%.4g" % value, extra or "",
                        load), flush=True)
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


def store(results, key, label, kind, name, index, value, load):
    """One measurement at its round's place (index among all the rounds of
    the command; earlier rounds a system missed stay None)."""
    row = results.setdefault(key, {"label": label, "kind": kind, "runs": {}, "loads": {}})
    for field, v in (("runs", value), ("loads", load)):
        values = row[field].setdefault(name, [])
        values.extend([None] * (index + 1 - len(values)))
        values[index] = v


def order_rows(results):
    """The rows in the table's order: the first scan right after the build."""
    keys = list(results)
    if "first_scan" in keys:
        keys.remove("first_scan")
        keys.insert(keys.index("build") + 1 if "build" in keys else 0, "first_scan")
    return {k: results[k] for k in keys}


def utc_stamp():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def spread(values):
    """(median, lowest, highest, how many) of the values measured; None
    where nothing was."""
    got = [v for v in values if v is not None]
    if not got:
        return None
    return statistics.median(got), min(got), max(got), len(got)


def per_round(a, b, op):
    """op of two systems' figures round by round (None where either is
    missing), so that a ratio pairs measurements taken side by side."""
    return [None if x is None or y is None else op(x, y) for x, y in zip(a, b)]


def extras_of(row, name, field, rounds):
    extra = row.get("extra", {}).get(name, {})
    return [extra.get(str(i), {}).get(field) for i in range(rounds)]


def load_range(rows, rounds):
    loads = [v for row in rows for vs in row.get("loads", {}).values() for v in vs[:rounds]
             if v is not None]
    return (min(loads), max(loads)) if loads else None


def fmt_value(kind, v):
    if v is None:
        return "-"
    if kind == "rate":
        return "%.0f/s" % v
    if v < 1:
        return "%.3g ms" % (v * 1000)
    return "%.3g s" % v if v < 1000 else "%.0f s" % v


def fmt_ratio(sp, digits=2):
    """median (lowest-highest) of a figure over the rounds."""
    if sp is None:
        return "-"
    med, lo, hi, _ = sp
    return "%.*f (%.*f-%.*f)" % (digits, med, digits, lo, digits, hi)


def fmt_load(lr):
    return "-" if lr is None else "%.1f-%.1f" % lr


def tpch_total(results, names, rounds):
    """The 22 TPC-H queries together, per round, for the systems that
    answered all of them in that round."""
    keys = ["tpch%d" % n for n in range(1, 23)]
    if not all(k in results for k in keys):
        return None
    total = {"label": "TPC-H, the 22 queries together", "kind": "time", "runs": {}, "loads": {}}
    for n in names:
        runs = [results[k]["runs"].get(n, []) + [None] * rounds for k in keys]
        if any(results[k]["runs"].get(n) for k in keys):
            total["runs"][n] = [None if any(r[i] is None for r in runs) else sum(r[i] for r in runs)
                                for i in range(rounds)]
            total["loads"][n] = [results[k]["loads"][n][i] for k in keys
                                 for i in range(min(rounds, len(results[k]["loads"][n])))]
    return total


def peers_table(doc):
    results, names, rounds = dict(doc["results"]), doc["systems"], doc["runs"] * doc["rounds"]
    total = tpch_total(results, names, rounds)
    if total is not None:
        results["tpch_total"] = total
    ours = [n for n in names if n.startswith("zequanto")]
    lines = ["| workload | " + " | ".join(names) + " | " +
             " | ".join("ratio to best peer" + ("" if n == "zequanto" else " (" + n + ")")
                        for n in ours) + " | load |",
             "| --- | " + " | ".join("---" for _ in names + ours) + " | --- |"]
    for key, row in results.items():
        runs = {n: row["runs"].get(n, []) + [None] * (rounds - len(row["runs"].get(n, [])))
                for n in names}
        med = {n: median(runs[n]) for n in names}
        cells = [fmt_value(row["kind"], med[n]) for n in names]
        for i, n in enumerate(names):
            if med[n] is None and any((e or {}).get("over_limit")
                                      for e in row.get("extra", {}).get(n, {}).values()):
                cells[i] = "> %d s (stopped)" % w.CHAIN_LIMIT
        peers = [n for n in names if not n.startswith("zequanto") and med[n]]
        ratios = []
        for n in ours:
            if not peers or med[n] is None:
                ratios.append("-")
                continue
            pick = min if row["kind"] == "time" else max
            best = pick(peers, key=lambda p: med[p])
            if row["kind"] == "time":
                r = per_round(runs[n], runs[best], lambda a, b: a / b)
            else:
                r = per_round(runs[best], runs[n], lambda a, b: a / b)
            ratios.append(fmt_ratio(spread(r)))
        lines.append("| %s%s | %s | %s | %s |" % (
            row["label"], row_note(row, names, ours, rounds), " | ".join(cells),
            " | ".join(ratios), fmt_load(load_range([row], rounds))))
    return "\n".join(lines)


def row_note(row, names, ours, rounds):
    """The figures a row measures beside its own, medians over the rounds."""
    extra = row.get("extra", {})
    def med(n, field):
        return median(extras_of(row, n, field, rounds))
    if any(med(n, "share_of_sync") is not None for n in extra):
        def share(n):
            text = "%s %.2f of %.0f/s 8 KB syncs" % (n, med(n, "share_of_sync"),
                                                     med(n, "sync_rate"))
            if med(n, "commits_per_sync") is not None:
                text += ", %.1f commits per WAL sync" % med(n, "commits_per_sync")
            return text
        return " (%s)" % ", ".join(share(n) for n in names if med(n, "share_of_sync") is not None)
    if any(med(n, "ratio_to_fork") is not None for n in ours):
        def fork_note(n):
            if med(n, "cpu_ratio_to_fork") is None:
                return "%s %.2f" % (n, med(n, "ratio_to_fork"))
            return "%s %.2f, CPU %.2f ms = %.2f x its %.2f ms, %d page faults" % (
                n, med(n, "ratio_to_fork"), med(n, "cpu") * 1000, med(n, "cpu_ratio_to_fork"),
                med(n, "bare_fork_cpu") * 1000, med(n, "faults"))
        return (" (over a bare fork + exit + waitpid of as much memory as the supervisor's: %s)"
                % "; ".join(fork_note(n) for n in ours if med(n, "ratio_to_fork") is not None))
    if any(med(n, "ratio_to_count") is not None for n in ours):
        return " (VACUUM over a count(*) of the table: %s)" % ", ".join(
            "%s %.2f" % (n, med(n, "ratio_to_count")) for n in ours
            if med(n, "ratio_to_count") is not None)
    return ""


# ---- Goals ----
#
# Each goal of the peers' rows, stated once: its text, the figure it bounds
# as a function of one round's measurements, the bound and its sense.  The
# figure is computed for every round of the command; the table shows its
# median and range over them and the load average while the rows it reads
# ran, and a goal is met only when every round's figure is within the bound
# (the whole range, not the median alone), with no round missing.


class Round:
    """One round's measurements: value(key, system), extra(key, system,
    field); None where the round has none."""

    def __init__(self, results, index):
        self.results = results
        self.index = index
        self.read = set()

    def value(self, key, name):
        self.read.add(key)
        runs = self.results.get(key, {}).get("runs", {}).get(name, [])
        return runs[self.index] if self.index < len(runs) else None

    def extra(self, key, name, field):
        self.read.add(key)
        return self.results.get(key, {}).get("extra", {}).get(name, {}).get(
            str(self.index), {}).get(field)


def ratio(a, b):
    return None if a is None or b is None or b == 0 else a / b


def over(key, peer):
    """Ours over a peer in the same round (a time or a rate)."""
    return lambda r: ratio(r.value(key, "zequanto"), r.value(key, peer))


def ours_over(key, ref):
    return lambda r: ratio(r.value(key, "zequanto"), r.value(ref, "zequanto"))


def ours_extra(key, field):
    return lambda r: r.extra(key, "zequanto", field)


def worst_tpch_query(r):
    ratios = [ratio(r.value("tpch%d" % n, "zequanto"), r.value("tpch%d" % n, "sqlite"))
              for n in range(1, 23)]
    return None if None in ratios else max(ratios)


def tpch_total_over_sqlite(r):
    ours = [r.value("tpch%d" % n, "zequanto") for n in range(1, 23)]
    theirs = [r.value("tpch%d" % n, "sqlite") for n in range(1, 23)]
    return None if None in ours + theirs else sum(ours) / sum(theirs)


AT_MOST, AT_LEAST = "at most", "at least"

# text, figure of one round, sense, bound, what the figure is
GOALS = [
    ("8 clients of single-row autocommit INSERTs at least 3x the 8 KB sync rate probed "
     "right before", ours_extra("insert8", "share_of_sync"), AT_LEAST, 3, "x the sync rate"),
    ("TPC-B-like at scale 10: 8 clients at least 3x one client's rate",
     ours_over("tpcb8", "tpcb1"), AT_LEAST, 3, "x one client"),
    ("TPC-B-like at scale 10: 8 clients at least MariaDB's rate",
     over("tpcb8", "mariadb"), AT_LEAST, 1, "x MariaDB"),
    ("TPC-B-like at scale 10: 16 clients at least MariaDB's rate",
     over("tpcb16", "mariadb"), AT_LEAST, 1, "x MariaDB"),
    ("connect + `SELECT 1` + close: CPU at most 2x a bare fork + exit + waitpid of as much "
     "memory as the supervisor's", ours_extra("connect", "cpu_ratio_to_fork"), AT_MOST, 2,
     "x the fork's CPU"),
    ("connect + `SELECT 1` + close at most 3x MariaDB", over("connect", "mariadb"),
     AT_MOST, 3, "x MariaDB"),
    ("first filtered sum after the 10M-row load at most 1.5x the warm one",
     ours_over("first_scan", "warm_scan"), AT_MOST, 1.5, "x the warm one"),
    ("first filtered sum after the load at most 2x SQLite's", over("first_scan", "sqlite"),
     AT_MOST, 2, "x SQLite"),
    ("warm filtered sum over 10M rows at most SQLite's time", over("warm_scan", "sqlite"),
     AT_MOST, 1, "x SQLite"),
    ("count(*) over 10M rows at most 2x SQLite", over("count", "sqlite"), AT_MOST, 2,
     "x SQLite"),
    ("INSERT ... SELECT of 10M rows at most 1.2x SQLite", over("build", "sqlite"),
     AT_MOST, 1.2, "x SQLite"),
    ("1M x 1M join at most SQLite's time", over("join", "sqlite"), AT_MOST, 1, "x SQLite"),
    ("ORDER BY of 10M rows: 64 MB of sort memory never slower than 1 MB",
     ours_over("order_64mb", "order_1mb"), AT_MOST, 1, "x the 1 MB time"),
    ("ORDER BY of 10M rows in 64 MB of sort memory at most 0.5x SQLite",
     over("order_64mb", "sqlite"), AT_MOST, 0.5, "x SQLite"),
    ("join of 40 tables in a chain planned and run within 1 s",
     lambda r: r.value("chain40", "zequanto"), AT_MOST, 1, "s"),
    ("TPC-H at scale 1: no query above 2x SQLite", worst_tpch_query, AT_MOST, 2,
     "x SQLite, the round's slowest query"),
    ("TPC-H at scale 1: the 22 together at most 0.35x SQLite", tpch_total_over_sqlite, AT_MOST,
     0.35, "x SQLite"),
    ("TPC-H Q1 at most 1.2x SQLite", over("tpch1", "sqlite"), AT_MOST, 1.2, "x SQLite"),
    ("lazy VACUUM of 1M rows (10% deleted) at most 3x a `count(*)` of the table",
     ours_extra("vacuum", "ratio_to_count"), AT_MOST, 3, "x the count"),
]


def judge(figures, sense, bound):
    """Met only when every round has its figure and each is within the
    bound."""
    if not figures or None in figures:
        return "not measured" if not any(f is not None for f in figures) else "not met"
    within = [(f <= bound) if sense == AT_MOST else (f >= bound) for f in figures]
    return "met" if all(within) else "not met"


def goal_rows(doc):
    """(text, median, lowest, highest, rounds measured, of rounds, load range,
    verdict, unit) per goal."""
    results, rounds = doc["results"], doc["runs"] * doc["rounds"]
    out = []
    for text, figure, sense, bound, unit in GOALS:
        figures, read = [], set()
        for i in range(rounds):
            r = Round(results, i)
            figures.append(figure(r))
            read |= r.read
        sp = spread(figures)
        lr = load_range([results[k] for k in read if k in results], rounds)
        out.append((text, sp, rounds, lr, judge(figures, sense, bound), unit))
    return out


def goals_table(doc):
    """The goals table; a partial run leaves out the goals it measured
    nothing of."""
    lines = ["| goal | median (range) over the rounds | rounds | load average | |",
             "| --- | --- | --- | --- | --- |"]
    for text, sp, rounds, lr, verdict, unit in goal_rows(doc):
        if sp is None and not doc.get("record"):
            continue
        text = scaled_label(text, doc["scale"]).replace(
            "at scale 10", "at scale %d" % w.tpcb_branches(doc["scale"])).replace(
            "TPC-H at scale 1", "TPC-H at scale %g" % doc.get("tpch_scale", doc["scale"] / 10))
        digits = 3 if sp is not None and sp[0] < 1 and unit == "s" else 2
        lines.append("| %s | %s | %s | %s | %s |" % (
            text, "-" if sp is None else fmt_ratio(sp, digits) + " " + unit,
            "-" if sp is None else "%d of %d" % (sp[3], rounds), fmt_load(lr), verdict))
    return "\n".join(lines)


def header(doc):
    loads = lambda avg: " ".join("%.1f" % x for x in avg)  # noqa: E731
    return ("Recorded %s by `%s` (%d run%s of %d round%s each, %d minutes; every figure the "
            "median over all %d rounds, with the lowest and highest), %s, load average %s at "
            "the start and %s at the end, %.0f 8 KB syncs/s at the start.\n\n" % (
                doc["date"], doc["command"], doc["runs"], "" if doc["runs"] == 1 else "s",
                doc["rounds"], "" if doc["rounds"] == 1 else "s", doc.get("minutes", 0),
                doc["runs"] * doc["rounds"], doc["machine"], loads(doc["load_at_start"]),
                loads(doc["load_at_end"]), doc["sync_at_start"]))


def write_tables(doc, path):
    table, goals = peers_table(doc), goals_table(doc)
    print(goals)
    print(table)
    write_between(path, "peers-goals", header(doc) + goals + "\n")
    write_between(path, "peers-table", header(doc) + table + "\n")


# What a run must be to be the record: every workload at full size, the
# default systems, runs and rounds, no settings of ours changed.
RECORD = {"scale": 10, "tpch_scale": None, "only": "", "systems": "zequanto,sqlite,mariadb",
          "runs": 3, "rounds": 1, "set": []}


def is_record_run(args):
    """Whether this run measures what the recorded tables show."""
    return (args.scale == RECORD["scale"] and args.tpch_scale in (None, 1)
            and args.only == RECORD["only"] and args.systems == RECORD["systems"]
            and args.runs == RECORD["runs"] and args.rounds == RECORD["rounds"]
            and args.set == RECORD["set"])


def command_line(args):
    """The make command that repeats this run (an install given by its role)."""
    extra = []
    if args.only:
        extra.append("--only " + args.only)
    for name in ("runs", "rounds"):
        if getattr(args, name) != RECORD[name]:
            extra.append("--%s %d" % (name, getattr(args, name)))
    if args.systems != RECORD["systems"]:
        extra.append("--systems " + args.systems)
    if args.tpch_scale is not None:
        extra.append("--tpch-scale %g" % args.tpch_scale)
    extra += ["--set " + s for s in args.set]
    if args.baseline:
        extra.append("--baseline DIR")
    return "make bench-peers PEERS_SCALE=%g%s" % (
        args.scale, ' PEERS_ARGS="%s"' % " ".join(extra) if extra else "")


def write_between(path, marker, text):
    """Puts text between the marker's pair of comments in path; a file that
    does not exist yet is made with every marker pair; an existing one
    without the markers is left alone."""
    begin, end = "<!-- %s -->\n" % marker, "<!-- /%s -->" % marker
    if not os.path.exists(path):
        with open(path, "w") as f:
            f.write("".join("<!-- %s -->\n<!-- /%s -->\n\n" % (m, m)
                            for m in ("peers-goals", "peers-table")))
    with open(path) as f:
        old = f.read()
    if begin not in old or end not in old:
        print("bench-peers: %s has no %s markers: the table is not written" % (path, marker))
        return
    a = old.index(begin) + len(begin)
    with open(path, "w") as f:
        f.write(old[:a] + text + old[old.index(end):])


if __name__ == "__main__":
    main()
