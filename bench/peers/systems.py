"""The systems `make bench-peers` compares, each behind the same small
interface, so that a workload is written once:

    s.start() / s.stop()       the server (a no-op for SQLite)
    s.connect() -> conn        conn.run(sql) -> rows; conn.close()
    s.load_file(conn, table, path)   bulk load of a tab-separated file
    s.sort_mem(conn, kb)       the memory a sort may use before spilling
    s.series(n)                a FROM item of the integers 1..n, column i
    s.datadir                  where the data lives (the sync-rate probe
                               writes its file there)
    s.syncs()                  (fdatasync, fsync) calls the server made so
                               far, or None where they are not counted

Every server runs as the unprivileged account on a data directory and
socket of its own under a temporary directory, is started and stopped by
the driver, and listens on no network port.
"""
import os
import pwd
import socket
import shutil
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
import zqwire  # noqa: E402

USER = os.environ.get("ZQ_TEST_USER", "zequanto")
RUN_AS_USER = os.path.join(REPO, "tests", "support", "run-as-user")
START_SECONDS = 60


def _account():
    pw = pwd.getpwnam(USER)
    return pw.pw_uid, pw.pw_gid


def _topdir(prefix):
    top = tempfile.mkdtemp(prefix=prefix)
    os.chmod(top, 0o755)
    uid, gid = _account()
    os.chown(top, uid, gid)
    return top


class System:
    name = "?"
    datadir = None
    log_path = None

    def start(self):
        pass

    def stop(self):
        pass

    def cleanup(self):
        pass

    def sort_mem(self, conn, kb):
        pass

    def syncs(self):
        return None

    def show_log(self, lines=60):
        """Prints the end of the server's log (after a failed run)."""
        if self.log_path is None or not os.path.exists(self.log_path):
            return
        with open(self.log_path, errors="replace") as f:
            tail = f.readlines()[-lines:]
        print("---- the end of %s (%s)" % (self.log_path, self.name), flush=True)
        print("".join(tail), end="", flush=True)


_synccount = []


def synccount_library():
    """bench/peers/synccount.c built once per run into a directory the
    server's account can read; None without a C compiler."""
    if not _synccount:
        cc = shutil.which("cc") or shutil.which("gcc")
        out = os.path.join(tempfile.mkdtemp(prefix="synccount."), "synccount.so")
        os.chmod(os.path.dirname(out), 0o755)
        ok = cc is not None and subprocess.run(
            [cc, "-O2", "-shared", "-fPIC", "-o", out, os.path.join(HERE, "synccount.c"),
             "-ldl"]).returncode == 0
        _synccount.append(out if ok else None)
    return _synccount[0]


# ---- ZequantoDB ----

def _held_port(first):
    """A port from first on (every other one, so that two of our servers
    started with neighbouring offsets never meet) and a listening loopback
    socket that holds it for the server's life.  The server listens on no
    TCP port, but its shared memory and semaphore keys derive from the port
    number: holding the port keeps test programs on the same machine from
    taking it, and from taking the server's keys for a crashed run's."""
    for port in range(first, first + 400, 2):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            sock.bind(("127.0.0.1", port))
            sock.listen(1)
            return port, sock
        except OSError:
            sock.close()
    raise RuntimeError("no free port from %d on" % first)


class ZqConn:
    def __init__(self, session):
        self.session = session

    def run(self, sql):
        return self.session.query(sql)[1]

    def copy_file(self, sql, path, chunk=65536):
        with open(path, "rb") as f:
            data = f.read()
        chunks = [data[i:i + chunk] for i in range(0, len(data), chunk)]
        zqwire.copy_in(self.session, sql, chunks)

    def close(self):
        self.session.conn.send(zqwire.terminate_message())
        self.session.conn.close()


class Zequanto(System):
    def __init__(self, install_dir, name="zequanto", port_offset=0, settings=()):
        self.name = name
        self.settings = [a for k, v in settings for a in ("-c", "%s=%s" % (k, v))]
        self.install = install_dir
        self.top = _topdir("zqpeers.")
        self.log_path = os.path.join(self.top, "server.log")
        self.datadir = os.path.join(self.top, "data")
        self.port, self.port_hold = _held_port(41000 + os.getpid() % 20000 + port_offset)
        self.proc = None
        subprocess.run([RUN_AS_USER, os.path.join(install_dir, "bin", "setupbase"), "-A", "trust",
                        "-D", self.datadir], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def start(self):
        log = open(os.path.join(self.top, "server.log"), "a")
        # The supervisor and every process it forks count their syncs into
        # a file of the run's directory.
        preload = []
        library = synccount_library()
        if library is not None:
            self.counts = os.path.join(self.top, "synccount")
            with open(self.counts, "wb") as f:
                f.write(bytes(16))
            uid, gid = _account()
            os.chown(self.counts, uid, gid)
            preload = ["env", "LD_PRELOAD=" + library, "SYNCCOUNT_FILE=" + self.counts]
        self.proc = subprocess.Popen(
            [RUN_AS_USER] + preload +
            [os.path.join(self.install, "bin", "zequhub"), "-D", self.datadir,
             "-p", str(self.port), "-k", self.top, "-c", "listen_addresses="] + self.settings,
            stdout=log, stderr=log, stdin=subprocess.DEVNULL)
        log.close()
        deadline = time.monotonic() + START_SECONDS
        while True:
            try:
                self.connect().close()
                return
            except (OSError, zqwire.WireError):
                if self.proc.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError("zequanto did not start; see %s/server.log" % self.top)
                time.sleep(0.002)

    counts = None

    def syncs(self):
        if self.counts is None:
            return None
        with open(self.counts, "rb") as f:
            data = f.read(16)
        return struct.unpack("<QQ", data)

    def stop(self):
        if self.proc is not None:
            self.proc.send_signal(2)  # fast shutdown
            self.proc.wait(timeout=300)
            self.proc = None

    def cleanup(self):
        self.stop()
        shutil.rmtree(self.top, ignore_errors=True)
        self.port_hold.close()

    def connect(self):
        conn = zqwire.Connection.unix(self.top, self.port, timeout=3600)
        try:
            return ZqConn(conn.login(USER, "zequanto"))
        except BaseException:
            conn.close()
            raise

    def load_file(self, conn, table, path):
        conn.copy_file("COPY %s FROM STDIN" % table, path)

    def sort_mem(self, conn, kb):
        conn.run("SET work_mem = %d" % kb)

    def series(self, n):
        return "generate_series(1, %d) AS s(i)" % n


# ---- SQLite through Python's sqlite3 ----

class SqliteConn:
    def __init__(self, path):
        self.db = sqlite3.connect(path, isolation_level=None, timeout=600)
        self.db.execute("PRAGMA synchronous=FULL")
        self.db.execute("PRAGMA busy_timeout=600000")

    def run(self, sql):
        return self.db.execute(sql).fetchall()

    def close(self):
        self.db.close()


class Sqlite(System):
    name = "sqlite"

    def __init__(self):
        self.top = tempfile.mkdtemp(prefix="sqpeers.")
        self.datadir = self.top
        self.path = os.path.join(self.top, "bench.db")
        db = sqlite3.connect(self.path)
        db.execute("PRAGMA journal_mode=WAL")
        db.close()

    def cleanup(self):
        shutil.rmtree(self.top, ignore_errors=True)

    def connect(self):
        return SqliteConn(self.path)

    def load_file(self, conn, table, path):
        # No bulk-load statement: one transaction of prepared INSERTs, the
        # way its users load a file.
        with open(path) as f:
            rows = [line.rstrip("\n").split("\t") for line in f]
        ncols = len(rows[0]) if rows else 1
        conn.db.execute("BEGIN")
        conn.db.executemany("INSERT INTO %s VALUES (%s)" % (table, ",".join("?" * ncols)), rows)
        conn.db.execute("COMMIT")

    def series(self, n):
        return ("(WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < %d) "
                "SELECT i FROM s) AS s" % n)


# ---- MariaDB (InnoDB, the log flushed at every commit) ----

class MariaConn:
    def __init__(self, sock):
        import MySQLdb
        self.db = MySQLdb.connect(unix_socket=sock, user="root", autocommit=True,
                                  local_infile=1)
        self.cur = self.db.cursor()

    def run(self, sql):
        self.cur.execute(sql)
        return list(self.cur.fetchall()) if self.cur.description else []

    def close(self):
        self.db.close()


def mariadb_available():
    try:
        import MySQLdb  # noqa: F401
    except ImportError:
        return False
    return shutil.which("mariadbd") is not None and shutil.which("mariadb-install-db") is not None


class Mariadb(System):
    name = "mariadb"

    def __init__(self):
        self.top = _topdir("mdpeers.")
        self.log_path = os.path.join(self.top, "error.log")
        self.datadir = os.path.join(self.top, "data")
        self.sock = os.path.join(self.top, "mysqld.sock")
        self.proc = None
        subprocess.run([RUN_AS_USER, "mariadb-install-db", "--no-defaults",
                        "--datadir=" + self.datadir, "--auth-root-authentication-method=socket",
                        "--skip-test-db"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def start(self):
        log = open(os.path.join(self.top, "server.log"), "a")
        self.proc = subprocess.Popen(
            [RUN_AS_USER, "mariadbd", "--no-defaults", "--datadir=" + self.datadir,
             "--socket=" + self.sock, "--skip-networking", "--pid-file=" + self.top + "/pid",
             "--innodb-flush-log-at-trx-commit=1", "--local-infile=1",
             "--log-error=" + self.top + "/error.log"],
            stdout=log, stderr=log, stdin=subprocess.DEVNULL)
        log.close()
        deadline = time.monotonic() + START_SECONDS
        while True:
            try:
                conn = self.connect_raw()
                conn.close()
                break
            except Exception:
                if self.proc.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError("mariadbd did not start; see %s/error.log" % self.top)
                time.sleep(0.002)
        conn = self.connect_raw()
        conn.run("CREATE DATABASE IF NOT EXISTS bench")
        conn.close()

    def connect_raw(self):
        return MariaConn(self.sock)

    def connect(self):
        conn = MariaConn(self.sock)
        conn.db.select_db("bench")
        return conn

    def stop(self):
        if self.proc is not None:
            self.proc.terminate()  # a normal shutdown
            self.proc.wait(timeout=300)
            self.proc = None

    def cleanup(self):
        self.stop()
        shutil.rmtree(self.top, ignore_errors=True)

    def load_file(self, conn, table, path):
        conn.run("LOAD DATA LOCAL INFILE '%s' INTO TABLE %s" % (path, table))

    def sort_mem(self, conn, kb):
        conn.run("SET SESSION sort_buffer_size = %d" % (kb * 1024))

    def series(self, n):
        return "(SELECT seq AS i FROM seq_1_to_%d) AS s" % n
