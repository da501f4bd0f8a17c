"""A real server for whole-program tests, run as the unprivileged account.

Each TestServer has its own data directory (which holds the Unix socket
too), a port found free by a probe (the System V keys derive from it:
port * 1000 + n), and a log file that collects the server's standard
error.  `cleanup` stops whatever still runs and fails if shared memory or
semaphores of the server's keys are left behind.

    srv = TestServer()
    srv.write_file("zq_hba.conf", "local all all trust\\n")
    srv.start()
    conn = srv.unix()
    ...
    srv.stop("fast")
    srv.cleanup()

The cluster is a copy of a template bootstrapped once per test process
(and set of roles given to write_roles) from the catalog-loading script
(zequanto -boot -x1), with the flat file of databases naming template1;
its superuser is the role "u".

Environment (set by CTest): ZQ_INSTALL_DIR, ZQ_SUPPORT_DIR, ZQ_TEST_USER,
ZQ_BKI_SCRIPT (the catalog-loading script).
"""
import atexit
import os
import pwd
import re
import resource
import shutil
import signal
import socket
import subprocess
import tempfile
import time

import zqwire

INSTALL_DIR = os.environ.get("ZQ_INSTALL_DIR", "")
SUPPORT_DIR = os.environ.get("ZQ_SUPPORT_DIR", os.path.dirname(os.path.abspath(__file__)))
TEST_USER = os.environ.get("ZQ_TEST_USER", "zequanto")
BKI_SCRIPT = os.environ.get("ZQ_BKI_SCRIPT", "")
RUN_AS_USER = os.path.join(SUPPORT_DIR, "run-as-user")

# Whether the programs were built with the sanitizers (make test-sanitize):
# they run several times slower and reserve far more address space than an
# address-space limit would allow.
SANITIZED = bool(os.environ.get("ZQ_SANITIZED"))

# How long to wait for the server to get somewhere before failing a test.
WAIT_SECONDS = 60 * (4 if SANITIZED else 1)

# However many waits a test makes, they all end by the test's own deadline
# (start_test_clock), set well inside CTest's limit of 300 seconds a file:
# on a stalled machine a test fails by itself and prints its server's log,
# instead of being killed by CTest without a word.  Tidying up after the
# deadline still has WAIT_SECONDS.
TEST_SECONDS = 200 * (4 if SANITIZED else 1)
_test_deadline = None


def start_test_clock():
    """Starts the clock of a test's deadline."""
    global _test_deadline
    _test_deadline = time.monotonic() + TEST_SECONDS


def wait_deadline():
    """When a wait begun now must give up: WAIT_SECONDS from now, or at the
    test's deadline when that comes first."""
    deadline = time.monotonic() + WAIT_SECONDS
    return deadline if _test_deadline is None else min(deadline, _test_deadline)


def wait_seconds():
    """The time limit of a wait begun now (see wait_deadline)."""
    return max(0.1, wait_deadline() - time.monotonic())


_claimed_ports = []


def _process_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def _claim_port(port):
    """Claims port for this test process with a file naming its pid, so that
    two test processes running at once never share a port (and with it the
    System V keys derived from it) between the port check and the server's
    bind; the unit tests' IPC fixture claims its ports the same way.  The
    file appears with its content (a link to a file written first), so no
    one reads it empty.  A claim of a process that has ended is removed, and
    another port is tried."""
    path = "/tmp/zqtest-port.%d" % port
    tmp = "%s.new.%d" % (path, os.getpid())
    with open(tmp, "w") as f:
        f.write(str(os.getpid()))
    os.chmod(tmp, 0o644)
    try:
        os.link(tmp, path)
    except FileExistsError:
        try:
            with open(path) as f:
                owner = int(f.read().strip() or 0)
        except (OSError, ValueError):
            owner = 0
        if not (owner and _process_alive(owner)):
            try:
                os.unlink(path)
            except OSError:
                pass
        return False
    finally:
        os.unlink(tmp)
    _claimed_ports.append(path)
    return True


@atexit.register
def _release_ports():
    for path in _claimed_ports:
        try:
            os.unlink(path)
        except OSError:
            pass


def free_port():
    """A TCP port nobody listens on now (the kernel's choice), claimed by
    this test process for the rest of its run."""
    while True:
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        if _claim_port(port):
            return port


def server_account():
    """uid and gid of the account the server runs as."""
    if os.getuid() != 0:
        return os.getuid(), os.getgid()
    pw = pwd.getpwnam(TEST_USER)
    return pw.pw_uid, pw.pw_gid


def ipc_keys_of(port, kind):
    """The System V keys (shared memory "m" or semaphores "s") in use in the
    range of the port."""
    out = subprocess.run(["ipcs", "-" + kind], capture_output=True, text=True).stdout
    low, high = port * 1000, port * 1000 + 999
    found = []
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 2 and fields[0].startswith("0x"):
            key = int(fields[0], 16)
            if low <= key <= high:
                found.append((key, int(fields[1])))
    return found


def children_of(pid):
    """Process ids whose parent is pid."""
    kids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        # The command may hold blanks and parentheses: fields after the
        # last ')' are state, ppid, ...
        rest = stat[stat.rindex(")") + 2:].split()
        if int(rest[1]) == pid:
            kids.append(int(entry))
    return kids


# The bootstrap superuser of the test clusters.
SUPERUSER = "u"

# The last line of every report of the address and undefined-behaviour
# sanitizers (make test-sanitize): a process that made one has failed.
_SANITIZER_SUMMARY = re.compile(r"^SUMMARY: \w+Sanitizer.*$", re.M)


def sanitizer_reports(text):
    """The summary lines of the sanitizer reports in a log."""
    return _SANITIZER_SUMMARY.findall(text)


def loading_script():
    """The catalog-loading script with its placeholders replaced."""
    with open(BKI_SCRIPT) as f:
        return f.read().replace("ZEQUANTO", SUPERUSER).replace("ENCODING", "0")


_templates = {}


def chown_tree(top, uid, gid):
    for root, dirs, files in os.walk(top):
        for name in dirs + files:
            os.lchown(os.path.join(root, name), uid, gid)
    os.chown(top, uid, gid)


def bki_value(text):
    """A column value of the catalog-loading script: _null_ for an empty
    text, else the text quoted."""
    return '"%s"' % text.replace('"', '\\"') if text else "_null_"


def roles_script(script, roles):
    """The loading script with the roles added to zq_authid and their
    memberships to zq_auth_members; a tuple naming the superuser gives it
    the password and expiry.  OIDs from 20000 on, in the order given."""
    oids = {SUPERUSER: 10}
    for i, role in enumerate(r for r in roles if r[0] != SUPERUSER):
        oids[role[0]] = 20000 + i
    rows, members = [], []
    for name, password, expiry, *member_of in roles:
        row = "insert OID = %d ( %s t t t t t t -1 %s %s _null_ )" % (
            oids[name], bki_value(name), bki_value(password), bki_value(expiry))
        if name == SUPERUSER:
            script = script.replace(
                "insert OID = 10 ( %s t t t t t t -1 _null_ _null_ _null_ )" % SUPERUSER, row)
        else:
            rows.append(row.replace(" t t t t t t ", " f t f f f t ", 1))
        members += ["insert ( %d %d 10 f )" % (oids[group], oids[name]) for group in member_of]
    script = script.replace("close zq_authid\n", "".join(r + "\n" for r in rows) +
                            "close zq_authid\n", 1)
    return script.replace("close zq_auth_members\n", "".join(m + "\n" for m in members) +
                          "close zq_auth_members\n", 1)


def catalog_template(roles=()):
    """A bootstrapped cluster holding the roles besides the superuser,
    made once per test process and set of roles."""
    roles = tuple(sorted(tuple(r) for r in roles))
    if roles in _templates:
        return _templates[roles]
    uid, gid = server_account()
    top = tempfile.mkdtemp(prefix="zqtmpl.")
    os.chmod(top, 0o755)
    atexit.register(shutil.rmtree, top, True)
    data = os.path.join(top, "data")
    for sub in ("", "global", "base", "base/1", "zq_xlog", "zq_xlog/archive_status", "zq_clog",
                "zq_subtrans", "zq_multixact", "zq_multixact/offsets", "zq_multixact/members",
                "zq_tblspc", "zq_twophase"):
        os.mkdir(os.path.join(data, sub), 0o700)
    files = {"ZQ_VERSION": "8.1\n", "base/1/ZQ_VERSION": "8.1\n", "zequantodb.conf": "",
             "zq_ident.conf": "", "zq_hba.conf": "local all all trust\n"}
    for name, text in files.items():
        with open(os.path.join(data, name), "w") as f:
            f.write(text)
    chown_tree(data, uid, gid)
    res = subprocess.run([RUN_AS_USER, os.path.join(INSTALL_DIR, "bin", "zequanto"), "-boot",
                          "-D", data, "-x1", "-F", "template1"],
                         input=roles_script(loading_script(), roles), capture_output=True,
                         text=True)
    if res.returncode != 0:
        raise AssertionError("bootstrap failed (%d):\n%s%s" % (res.returncode, res.stdout,
                                                               res.stderr))
    with open(os.path.join(data, "global", "zq_database"), "w") as f:
        f.write('"template1" 1 1663 0 0\n')
    os.chown(os.path.join(data, "global", "zq_database"), uid, gid)
    _templates[roles] = data
    return data


def setup_template(encoding=None):
    """A cluster made by setupbase, with the system views and databases a
    user's cluster has, made once per test process (and encoding); its
    superuser is SUPERUSER and every connection is trusted.  encoding: the
    databases' encoding (None: what setupbase takes for the C locale)."""
    key = "setup" if encoding is None else "setup:" + encoding
    if key in _templates:
        return _templates[key]
    uid, gid = server_account()
    top = tempfile.mkdtemp(prefix="zqtmpl.")
    os.chmod(top, 0o755)
    os.chown(top, uid, gid)
    atexit.register(shutil.rmtree, top, True)
    data = os.path.join(top, "data")
    res = subprocess.run([RUN_AS_USER, os.path.join(INSTALL_DIR, "bin", "setupbase"),
                          "-A", "trust", "--locale=C", "-U", SUPERUSER, "-D", data] +
                         (["-E", encoding] if encoding is not None else []),
                         capture_output=True, text=True)
    if res.returncode != 0:
        raise AssertionError("setupbase failed (%d):\n%s%s" % (res.returncode, res.stdout,
                                                              res.stderr))
    _templates[key] = data
    return data


class TestServer:
    def __init__(self, set_up=False, encoding=None):
        """set_up: a cluster as setupbase makes it (its databases in
        encoding, when given), else a bootstrapped template1 only
        (quicker)."""
        self.port = free_port()
        self.uid, self.gid = server_account()
        self.topdir = tempfile.mkdtemp(prefix="zqhub.")
        os.chmod(self.topdir, 0o755)
        self.datadir = os.path.join(self.topdir, "data")
        self.logfile = os.path.join(self.topdir, "server.log")
        self.proc = None
        self.returncode = None
        self.connections = []
        # Bytes of address space every server process may use (None: no
        # limit), so that a test can show work staying within a budget.
        self.address_space = None
        try:
            shutil.copytree(setup_template(encoding) if set_up else catalog_template(),
                            self.datadir, symlinks=True)
            chown_tree(self.datadir, self.uid, self.gid)
        except BaseException:
            shutil.rmtree(self.topdir, ignore_errors=True)
            raise

    # ---- Files ----

    def run_as_user(self, argv, **kwargs):
        return subprocess.run([RUN_AS_USER] + argv, check=True, **kwargs)

    def path(self, name):
        return os.path.join(self.datadir, name)

    def write_file(self, name, text, mode=0o600):
        path = self.path(name)
        with open(path, "w") as f:
            f.write(text)
        os.chown(path, self.uid, self.gid)
        os.chmod(path, mode)

    def write_roles(self, roles):
        """Roles as (name, password or "", expiry or "", member-of...)
        tuples: the cluster is replaced by one whose catalog holds them
        (files written before are lost), and the flat role file is written
        sorted by name as the server writes it."""
        shutil.rmtree(self.datadir)
        shutil.copytree(catalog_template(roles), self.datadir, symlinks=True)
        chown_tree(self.datadir, self.uid, self.gid)
        def quote(text):
            return '"' + text.replace('"', '""') + '"'
        lines = [" ".join(quote(f) for f in role) + "\n" for role in sorted(roles)]
        self.write_file("global/zq_auth", "".join(lines))

    def make_ssl_files(self, key_mode=0o600):
        """A self-signed certificate and its key as server.crt/server.key."""
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                        "-subj", "/CN=localhost", "-days", "2",
                        "-keyout", self.path("server.key"), "-out", self.path("server.crt")],
                       check=True, capture_output=True)
        for name in ("server.key", "server.crt"):
            os.chown(self.path(name), self.uid, self.gid)
        os.chmod(self.path("server.key"), key_mode)

    # ---- Running ----

    def command(self, *args):
        return [RUN_AS_USER, os.path.join(INSTALL_DIR, "bin", "zequhub"), "-D", self.datadir,
                "-p", str(self.port), "-k", self.datadir,
                "-c", "listen_addresses=127.0.0.1", "-F"] + list(args)

    def launch(self, *args):
        """Starts the supervisor without waiting for it."""
        log = open(self.logfile, "a")
        limit = self.address_space

        def set_limit():
            if limit is not None and not SANITIZED:
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        self.proc = subprocess.Popen(self.command(*args), stdout=log, stderr=log,
                                     stdin=subprocess.DEVNULL, preexec_fn=set_limit)
        log.close()
        self.returncode = None
        return self.proc

    def start(self, *args):
        """Starts the supervisor and waits until it takes connections."""
        self.launch(*args)
        self.wait_ready()

    def run_to_exit(self, *args):
        """Runs the supervisor expecting it to stop by itself; returns its
        status and its output."""
        res = subprocess.run(self.command(*args), capture_output=True, text=True,
                             timeout=wait_seconds())
        return res.returncode, res.stdout + res.stderr

    def wait_ready(self):
        """Until a new connection is no longer refused as starting up."""
        deadline = wait_deadline()
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise AssertionError("server exited with %d:\n%s" % (self.proc.returncode,
                                                                   self.log()))
            if self.takes_connections():
                return
            time.sleep(0.05)
        raise AssertionError("server not ready:\n" + self.log())

    def takes_connections(self):
        """Whether a new connection now is answered otherwise than with the
        refusal of a server starting up (or not at all)."""
        try:
            conn = zqwire.Connection.unix(self.datadir, self.port)
        except OSError:
            return False
        try:
            conn.send(zqwire.startup_packet({"user": "nobody_probe"}))
            msg = conn.read_message()
            if msg.type == "E" and msg.fields().get("C") == "57P03":
                return False
            if msg.type != "E":
                conn.send(zqwire.terminate_message())
            return True
        except (zqwire.WireError, OSError):
            return False
        finally:
            conn.close()

    def unix(self):
        """A new Unix-domain connection (closed by cleanup)."""
        conn = zqwire.Connection.unix(self.datadir, self.port)
        self.connections.append(conn)
        return conn

    def tcp(self):
        """A new TCP connection (closed by cleanup)."""
        conn = zqwire.Connection.tcp("127.0.0.1", self.port)
        self.connections.append(conn)
        return conn

    def signal(self, signo):
        os.kill(self.proc.pid, signo)

    def wait_exit(self):
        self.returncode = self.proc.wait(timeout=wait_seconds())
        return self.returncode

    def stop(self, mode="fast"):
        """Shuts the server down; returns its exit status."""
        signo = {"smart": signal.SIGTERM, "fast": signal.SIGINT,
                 "immediate": signal.SIGQUIT}[mode]
        self.signal(signo)
        return self.wait_exit()

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    # ---- Watching ----

    def log(self):
        try:
            with open(self.logfile, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def wait_log(self, pattern, start=0):
        """Waits until the log (from offset start) holds a line matching
        pattern; returns the match."""
        deadline = wait_deadline()
        while time.monotonic() < deadline:
            m = re.search(pattern, self.log()[start:], re.M)
            if m:
                return m
            time.sleep(0.05)
        raise AssertionError("no %r in the log:\n%s" % (pattern, self.log()))

    def children(self):
        """Process ids of the supervisor's children."""
        return children_of(self.proc.pid)

    def wait_children(self, predicate):
        """Waits until predicate(children) holds; returns the children."""
        deadline = wait_deadline()
        while time.monotonic() < deadline:
            kids = self.children()
            if predicate(kids):
                return kids
            time.sleep(0.05)
        raise AssertionError("children %r never matched:\n%s" % (self.children(), self.log()))

    # ---- Tidying ----

    def ipc_leftovers(self):
        return ipc_keys_of(self.port, "m") + ipc_keys_of(self.port, "s")

    def cleanup(self):
        """Ends the server if it still runs and removes its files; returns
        the System V objects it left behind (removed as well).  Raises
        AssertionError when a server process left a sanitizer report in the
        log."""
        for conn in self.connections:
            conn.close()
        if self.running():
            self.proc.send_signal(signal.SIGQUIT)
            try:
                self.proc.wait(timeout=WAIT_SECONDS)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        # Children of an immediate stop may still be on their way out.
        deadline = time.monotonic() + WAIT_SECONDS
        leftovers = self.ipc_leftovers()
        while leftovers and time.monotonic() < deadline:
            time.sleep(0.05)
            leftovers = self.ipc_leftovers()
        for key, ident in ipc_keys_of(self.port, "m"):
            subprocess.run(["ipcrm", "-m", str(ident)], capture_output=True)
        for key, ident in ipc_keys_of(self.port, "s"):
            subprocess.run(["ipcrm", "-s", str(ident)], capture_output=True)
        reports = sanitizer_reports(self.log())
        shutil.rmtree(self.topdir, ignore_errors=True)
        if reports:
            raise AssertionError("sanitizer reports in the server log: %r" % reports)
        return leftovers
