"""The workloads of `make bench-peers`.  Each is a function
(system, state, scale) -> (seconds or rate, extra figures), run by the
driver once per system per round; the same SQL goes to every system
except where the dialects differ (the row source of a bulk build, the
sort-memory setting, the bulk-load statement).

A workload that measures a rate returns ("rate", per_second); one that
measures a duration returns ("time", seconds).  Extra figures (such as a
commit rate's share of the disk's sync rate) are returned in a dict.
"""
import os
import random
import time

import tpch


def drop(conn, kind, name, table=None):
    """DROP without IF EXISTS (not every dialect has it): a missing object
    is no failure."""
    try:
        conn.run("DROP %s %s%s" % (kind, name, " ON " + table if table else ""))
    except Exception:
        pass


def timed(conn, sql):
    t0 = time.perf_counter()
    rows = conn.run(sql)
    return time.perf_counter() - t0, rows


def sync_rate(directory, seconds=1.0):
    """8 KB pwrite + fdatasync per second of a file in directory."""
    path = os.path.join(directory, "syncprobe.tmp")
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o600)
    block = b"x" * 8192
    try:
        n = 0
        t0 = time.perf_counter()
        while time.perf_counter() - t0 < seconds:
            os.pwrite(fd, block, 0)
            os.fdatasync(fd)
            n += 1
        return n / (time.perf_counter() - t0)
    finally:
        os.close(fd)
        os.unlink(path)


# ---- Commits ----

def _insert_loop(system, client, seconds, go_r, out_w):
    conn = system.connect()
    os.read(go_r, 1)
    n = 0
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        conn.run("INSERT INTO ins VALUES (%d, 'row %d of client %d')" % (n, n, client))
        n += 1
    conn.close()
    os.write(out_w, ("%d\n" % n).encode())


def _tpcb_loop(system, client, seconds, go_r, out_w, scale):
    conn = system.connect()
    rng = random.Random(client)
    os.read(go_r, 1)
    n = 0
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        aid = rng.randint(1, 100000 * scale)
        tid = rng.randint(1, 10 * scale)
        bid = rng.randint(1, scale)
        delta = rng.randint(-5000, 5000)
        conn.run("BEGIN")
        conn.run("UPDATE accounts SET abalance = abalance + %d WHERE aid = %d" % (delta, aid))
        conn.run("SELECT abalance FROM accounts WHERE aid = %d" % aid)
        conn.run("UPDATE tellers SET tbalance = tbalance + %d WHERE tid = %d" % (delta, tid))
        conn.run("UPDATE branches SET bbalance = bbalance + %d WHERE bid = %d" % (delta, bid))
        conn.run("INSERT INTO history VALUES (%d, %d, %d, %d)" % (tid, bid, aid, delta))
        conn.run("COMMIT")
        n += 1
    conn.close()
    os.write(out_w, ("%d\n" % n).encode())


def _clients(system, nclients, seconds, loop, *args):
    """Runs loop in nclients forked processes at once; their total number
    of transactions and the seconds they took."""
    go_r, go_w = os.pipe()
    out_r, out_w = os.pipe()
    pids = []
    for c in range(nclients):
        pid = os.fork()
        if pid == 0:
            code = 0
            try:
                os.close(go_w)
                os.close(out_r)
                loop(system, c, seconds, go_r, out_w, *args)
            except BaseException as e:  # report, never return into the driver
                os.write(2, ("client %d: %r\n" % (c, e)).encode())
                code = 1
            os._exit(code)
        pids.append(pid)
    os.close(go_r)
    os.close(out_w)
    time.sleep(0.5)  # every client connected
    t0 = time.perf_counter()
    os.write(go_w, b"g" * nclients)
    total, failed = 0, 0
    for pid in pids:
        _, status = os.waitpid(pid, 0)
        failed += status != 0
    elapsed = time.perf_counter() - t0
    with os.fdopen(out_r) as f:
        total = sum(int(x) for x in f.read().split())
    os.close(go_w)
    if failed:
        raise RuntimeError("%d clients failed" % failed)
    return total, elapsed


def _commit_rate(system, nclients, loop, *args):
    """The commit rate of nclients running loop, with the disk's sync rate
    probed right before; where the system's syncs are counted, the
    commits per WAL sync (fdatasync) of the run."""
    rate_disk = sync_rate(system.datadir)
    before = system.syncs()
    total, elapsed = _clients(system, nclients, 3.0, loop, *args)
    after = system.syncs()
    rate = total / elapsed
    extra = {"sync_rate": round(rate_disk), "share_of_sync": round(rate / rate_disk, 2)}
    if before is not None and after[0] > before[0]:
        extra["commits_per_sync"] = round(total / (after[0] - before[0]), 2)
    return "rate", rate, extra


def prepare_inserts(system, conn, scale):
    drop(conn, "TABLE", "ins")
    conn.run("CREATE TABLE ins (id int, t varchar(40))")


def insert_clients(nclients):
    def workload(system, conn, scale):
        return _commit_rate(system, nclients, _insert_loop)
    return workload


def tpcb_branches(scale):
    """The TPC-B scale: one branch per unit of --scale (10 at full size),
    with ten tellers and 100,000 accounts per branch."""
    return max(1, int(scale))


_tpcb_ready = set()


def new_run(tpch_ctx):
    """Forgets which systems have their tables: every run starts on new
    clusters."""
    _tpcb_ready.clear()
    tpch_ctx.loaded.clear()


def prepare_tpcb(system, conn, scale):
    """The tables, once per system for all the client counts."""
    if system.name in _tpcb_ready:
        return
    _tpcb_ready.add(system.name)
    scale = tpcb_branches(scale)
    for t in ("accounts", "tellers", "branches", "history"):
        drop(conn, "TABLE", t)
    conn.run("CREATE TABLE branches (bid int PRIMARY KEY, bbalance int, filler char(88))")
    conn.run("CREATE TABLE tellers (tid int PRIMARY KEY, bid int, tbalance int, filler char(84))")
    conn.run("CREATE TABLE accounts (aid int PRIMARY KEY, bid int, abalance int, filler char(84))")
    conn.run("CREATE TABLE history (tid int, bid int, aid int, delta int)")
    n = 100000 * scale
    conn.run("INSERT INTO branches SELECT i, 0, '' FROM %s" % system.series(scale))
    conn.run("INSERT INTO tellers SELECT i, i %% %d + 1, 0, '' FROM %s" % (scale, system.series(10 * scale)))
    conn.run("INSERT INTO accounts SELECT i, i %% %d + 1, 0, '' FROM %s" % (scale, system.series(n)))


def tpcb_clients(nclients):
    def workload(system, conn, scale):
        return _commit_rate(system, nclients, _tpcb_loop, tpcb_branches(scale))
    return workload


# ---- Bulk loading ----

def make_copy_file(path, n):
    rng = random.Random(74)
    letters = "abcdefghijklmnopqrstuvwxyz"
    with open(path, "w") as f:
        for i in range(1, n + 1):
            text = "".join(rng.choice(letters) for _ in range(rng.randint(20, 40)))
            f.write("%d\t%s\t%.6f\n" % (i, text, rng.random() * 1e6))
    os.chmod(path, 0o644)


def copy_rows(path):
    def workload(system, conn, scale):
        drop(conn, "TABLE", "cp")
        conn.run("CREATE TABLE cp (id int, t varchar(40), f double precision)")
        t0 = time.perf_counter()
        system.load_file(conn, "cp", path)
        return "time", time.perf_counter() - t0, {}
    return workload


def big_rows(scale):
    return int(10000000 * scale // 10)


def build_and_first_scan(system, conn, scale):
    """INSERT ... SELECT of the big table, then the first filtered sum over
    it (the scan that meets every row for the first time)."""
    n = big_rows(scale)
    drop(conn, "TABLE", "big")
    conn.run("CREATE TABLE big (id int, g int, v int)")
    t_build, _ = timed(conn, "INSERT INTO big SELECT i, i %% 1000, (i * 211) %% 100003 FROM %s"
                       % system.series(n))
    t_first, _ = timed(conn, "SELECT sum(v) FROM big WHERE v > 50000")
    return "time", t_build, {"first_scan": t_first}


def warm_scan(system, conn, scale):
    conn.run("SELECT sum(v) FROM big WHERE v > 50000")
    t, _ = timed(conn, "SELECT sum(v) FROM big WHERE v > 50000")
    return "time", t, {}


def count_star(system, conn, scale):
    t, rows = timed(conn, "SELECT count(*) FROM big")
    assert int(rows[0][0]) == big_rows(scale), rows
    return "time", t, {}


def group_by(system, conn, scale):
    t, rows = timed(conn, "SELECT g, count(*), sum(v) FROM big GROUP BY g")
    assert len(rows) == 1000, len(rows)
    return "time", t, {}


def order_by(kb):
    def workload(system, conn, scale):
        system.sort_mem(conn, kb)
        half = big_rows(scale) // 2
        t, _ = timed(conn, "SELECT v FROM big ORDER BY v LIMIT 1 OFFSET %d" % half)
        system.sort_mem(conn, 1024)
        return "time", t, {}
    return workload


def prepare_join(system, conn, scale):
    n = int(1000000 * scale // 10)
    for t in ("ja", "jb"):
        drop(conn, "TABLE", t)
    conn.run("CREATE TABLE ja (id int PRIMARY KEY, x int)")
    conn.run("CREATE TABLE jb (id int PRIMARY KEY, y int)")
    conn.run("INSERT INTO ja SELECT i, i %% 97 FROM %s" % system.series(n))
    conn.run("INSERT INTO jb SELECT i, i %% 89 FROM %s" % system.series(n))
    if system.name.startswith("zequanto"):
        conn.run("VACUUM ANALYZE ja")
        conn.run("VACUUM ANALYZE jb")
    elif system.name == "sqlite":
        conn.run("ANALYZE")
    else:
        conn.run("ANALYZE TABLE ja, jb")


def join(system, conn, scale):
    t, _ = timed(conn, "SELECT count(*), sum(ja.x + jb.y) FROM ja JOIN jb ON ja.id = jb.id")
    return "time", t, {}


def _server_usage(pid):
    """CPU seconds (user and system, of the process and of its children
    it reaped) and minor page faults (the same) of a server process."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    hz = os.sysconf("SC_CLK_TCK")
    return sum(int(x) for x in fields[11:15]) / hz, int(fields[7]) + int(fields[8])


def connect_select_close(system, conn, scale, n=200):
    ours = system.name.startswith("zequanto")
    if ours:
        before = len(_children(system.proc.pid))
        usage0 = _server_usage(system.proc.pid)
    t0 = time.perf_counter()
    for _ in range(n):
        c = system.connect()
        c.run("SELECT 1")
        c.close()
    t = (time.perf_counter() - t0) / n
    extra = {}
    if ours:
        # Every backend of the loop reaped, so its CPU and faults are counted.
        sup = system.proc.pid
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and len(_children(sup)) > before:
            time.sleep(0.01)
        cpu, faults = (b - a for a, b in zip(usage0, _server_usage(sup)))
        extra = {"cpu": cpu / n, "faults": round(faults / n)}
        fork = bare_fork(sup)
        if fork:
            extra.update({"bare_fork": fork[0], "bare_fork_cpu": fork[1],
                          "ratio_to_fork": round(t / fork[0], 2),
                          "cpu_ratio_to_fork": round(cpu / n / fork[1], 2)})
    return "time", t, extra


def _children(pid):
    kids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        kids.append(entry)
            except OSError:
                pass
    return kids


_forkref = []


def bare_fork(pid, n=200):
    """A bare fork + exit + waitpid of a process with as much private
    memory as the supervisor (pid) has resident: (wall seconds, CPU seconds
    of parent and child) per fork; None when the helper cannot be built (no
    C compiler)."""
    import shutil
    import subprocess
    import tempfile
    if not _forkref:
        cc = shutil.which("cc") or shutil.which("gcc")
        exe = os.path.join(tempfile.mkdtemp(prefix="forkref."), "forkref")
        src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "forkref.c")
        ok = cc is not None and subprocess.run([cc, "-O2", "-o", exe, src]).returncode == 0
        _forkref.append(exe if ok else None)
    if _forkref[0] is None:
        return None
    kb = 1024
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("RssAnon:"):
                    kb = int(line.split()[1])
    except OSError:
        pass
    out = subprocess.run([_forkref[0], str(n), str(kb)], capture_output=True, text=True)
    if out.returncode != 0:
        return None
    wall, cpu = (float(x) for x in out.stdout.split())
    return wall, cpu


def start_to_first_query(system, conn, scale):
    system.stop()
    t0 = time.perf_counter()
    system.start()
    c = system.connect()
    c.run("SELECT 1")
    t = time.perf_counter() - t0
    c.close()
    return "time", t, {}


def create_index(system, conn, scale):
    on = "big" if system.name == "mariadb" else None
    drop(conn, "INDEX", "big_v", on)
    t, _ = timed(conn, "CREATE INDEX big_v ON big (v)")
    drop(conn, "INDEX", "big_v", on)
    return "time", t, {}


def prepare_vacuum(system, conn, scale):
    n = int(1000000 * scale // 10)
    drop(conn, "TABLE", "vac")
    conn.run("CREATE TABLE vac (id int PRIMARY KEY, t varchar(40))")
    conn.run("INSERT INTO vac SELECT i, 'some forty bytes of text for each row..' FROM %s"
             % system.series(n))
    conn.run("VACUUM vac")


_vacuum_round = [0]


def lazy_vacuum(system, conn, scale):
    """Ours only: VACUUM after deleting a random 10% (and inserting as many
    new rows), over a count(*) of the same table right after."""
    n = int(1000000 * scale // 10)
    _vacuum_round[0] += 1
    r = _vacuum_round[0]
    conn.run("DELETE FROM vac WHERE (id * 7 + %d) %% 10 = 0" % r)
    conn.run("INSERT INTO vac SELECT i + %d, 'some forty bytes of text for each row..' FROM %s "
             "WHERE (i * 7 + %d) %% 10 = 0" % (n * r, system.series(n), r))
    t_vac, _ = timed(conn, "VACUUM vac")
    t_count, _ = timed(conn, "SELECT count(*) FROM vac")
    return "time", t_vac, {"count_scan": t_count, "ratio_to_count": round(t_vac / t_count, 2)}


CHAIN = 40
CHAIN_LIMIT = 60  # seconds


def prepare_chain(system, conn, scale):
    for k in range(1, CHAIN + 1):
        drop(conn, "TABLE", "c%d" % k)
        conn.run("CREATE TABLE c%d (a int, b int, v int)" % k)
        conn.run("INSERT INTO c%d SELECT i, i, i %% 7 FROM %s" % (k, system.series(1000)))
    if system.name.startswith("zequanto"):
        for k in range(1, CHAIN + 1):
            conn.run("VACUUM ANALYZE c%d" % k)
    else:
        conn.run("ANALYZE" if system.name == "sqlite" else
                 "ANALYZE TABLE " + ", ".join("c%d" % k for k in range(1, CHAIN + 1)))


def chain_join(system, conn, scale):
    """A join of 40 tables, each with an equality to the next (on other
    columns each time, so no condition follows from two others): the
    planner's search (the genetic one on ours) must keep linked tables
    together."""
    tables = ", ".join("c%d" % k for k in range(1, CHAIN + 1))
    conds = " AND ".join("c%d.b = c%d.a" % (k, k + 1) for k in range(1, CHAIN))
    ours = system.name.startswith("zequanto")
    if ours:  # a plan that joins without conditions would run for hours
        conn.run("SET statement_timeout = %d" % (CHAIN_LIMIT * 1000))
    try:
        t, rows = timed(conn, "SELECT count(*) FROM %s WHERE %s AND c1.v = 3" % (tables, conds))
    except Exception:
        return "time", None, {"over_limit": 1}
    finally:
        if ours:
            conn.run("SET statement_timeout = 0")
    assert int(rows[0][0]) == 143, rows
    return "time", t, {}


# ---- Decision support: the TPC-H-shaped database and its 22 queries ----

class Tpch:
    """The generated files (made once per run, on first use) and each
    query's first answer, against which every other system's answer is
    checked."""

    def __init__(self, directory, sf):
        self.directory = directory
        self.sf = sf
        self.made = False
        self.answers = {}
        self.exact = {}  # query -> (system, rows as our server sent them)
        self.loaded = set()

    def files(self):
        if not self.made:
            t0 = time.perf_counter()
            tpch.generate(self.directory, self.sf)
            print("   generated the TPC-H tables at scale %g in %.1f s"
                  % (self.sf, time.perf_counter() - t0), flush=True)
            self.made = True
        return self.directory


def _year(system):
    if system.name == "sqlite":
        return lambda e: "CAST(strftime('%%Y', %s) AS integer)" % e
    return lambda e: "extract(year FROM %s)" % e


def prepare_tpch(ctx):
    def prepare(system, conn, scale):
        if system.name in ctx.loaded:
            return
        directory = ctx.files()
        drop(conn, "VIEW", "revenue0")
        for t in reversed(tpch.TABLES):
            drop(conn, "TABLE", t)
        for sql in tpch.schema("real" if system.name == "sqlite" else "decimal(15,2)"):
            conn.run(sql)
        for t in tpch.TABLES:
            system.load_file(conn, t, os.path.join(directory, t + ".tbl"))
        for sql in tpch.INDEXES:
            conn.run(sql)
        if system.name.startswith("zequanto"):
            for t in tpch.TABLES:
                conn.run("VACUUM ANALYZE %s" % t)
        elif system.name == "sqlite":
            conn.run("ANALYZE")
        else:
            conn.run("ANALYZE TABLE " + ", ".join(tpch.TABLES))
        conn.run(tpch.REVENUE_VIEW)
        ctx.loaded.add(system.name)
    return prepare


def tpch_query(ctx, n):
    def workload(system, conn, scale):
        sql = tpch.queries(ctx.sf, _year(system))[n]
        t, rows = timed(conn, sql)
        answer = tpch.normalize(rows)
        first = ctx.answers.setdefault(n, (system.name, answer))
        if not tpch.same_answer(first[1], answer):
            raise AssertionError("TPC-H Q%d: %s answers %d rows %r..., %s answered %d rows %r..."
                                 % (n, system.name, len(answer), answer[:3], first[0],
                                    len(first[1]), first[1][:3]))
        if system.name.startswith("zequanto"):
            # Two builds of ours (--baseline) answer in the same text, digit
            # for digit (the order of rows that ORDER BY leaves tied aside).
            text = sorted(tuple(repr(v) for v in row) for row in rows)
            ours = ctx.exact.setdefault(n, (system.name, text))
            if ours[1] != text:
                diff = [(a, b) for a, b in zip(ours[1], text) if a != b][:1]
                raise AssertionError("TPC-H Q%d: %s answers %d rows, %s answered %d; first "
                                     "difference %r" % (n, system.name, len(text), ours[0],
                                                        len(ours[1]), diff))
        return "time", t, {}
    return workload
