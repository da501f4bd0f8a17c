#!/usr/bin/env python3
"""SQL script tests: each tests/sql/<name>.sql runs through zqsh against a
real server, and its output (statements echoed, results and errors in the
order they came) must equal tests/sql/expected/<name>.out.

One cluster and one server serve a whole run.  CTest calls this program
three ways:

    run_sql_tests.py setup STATE_DIR      set up a cluster, start its server
    run_sql_tests.py run STATE_DIR NAME   run one script in a database of its own
    run_sql_tests.py cleanup STATE_DIR    stop the server, remove the cluster

With ZQ_SQL_REWRITE=1 a run writes the output it got as the expected file
(for review with `git diff`) instead of comparing.

With ZQ_SQL_VALGRIND=DIR the server runs under valgrind's memcheck (every
backend too: they are forked, never executed anew), each process writing
its reports to DIR/valgrind.PID.log; the cleanup fails when any holds one.
"""
import difflib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.environ.get("ZQ_SUPPORT_DIR", os.path.join(HERE, "..", "support")))

import zqserver  # noqa: E402

BIN = os.path.join(zqserver.INSTALL_DIR, "bin")

# How long a program may take; under valgrind everything is some 30 times
# slower.
WAIT_SECONDS = zqserver.WAIT_SECONDS * (30 if os.environ.get("ZQ_SQL_VALGRIND") else 1)
# A whole script runs side by side with the others on a machine that other
# builds may load: it gets longer, within CTest's limit of 300 seconds.
SCRIPT_SECONDS = WAIT_SECONDS * 4
# Lines of the server log a failing script prints.
LOG_TAIL_LINES = 80

# Settings that keep outputs stable and the run fast.
SERVER_OPTIONS = ["-c", "fsync=off", "-c", "timezone=UTC", "-c", "listen_addresses=127.0.0.1"]


def as_user(argv, **kwargs):
    """Runs an installed program as the server account."""
    return subprocess.run([zqserver.RUN_AS_USER] + argv, capture_output=True, text=True,
                          timeout=WAIT_SECONDS, **kwargs)


def state_file(state_dir):
    return os.path.join(state_dir, "server.json")


def setup(state_dir):
    cleanup(state_dir, quiet=True)
    uid, gid = zqserver.server_account()
    top = tempfile.mkdtemp(prefix="zqsql.")
    os.chmod(top, 0o755)
    os.chown(top, uid, gid)
    datadir = os.path.join(top, "data")
    port = zqserver.free_port()
    res = as_user([os.path.join(BIN, "setupbase"), "-A", "trust", "--locale=C", "-D", datadir])
    if res.returncode != 0:
        sys.exit("setupbase failed:\n" + res.stdout + res.stderr)
    opts = " ".join(["-p", str(port), "-k", top] + SERVER_OPTIONS)
    res = as_user([os.path.join(BIN, "zq_service"), "start", "-w", "-D", datadir,
                   "-l", os.path.join(top, "server.log"), "-o", opts] + valgrind_wrapper(top))
    if res.returncode != 0:
        log = open(os.path.join(top, "server.log")).read() if os.path.exists(
            os.path.join(top, "server.log")) else ""
        sys.exit("the server did not start:\n" + res.stdout + res.stderr + log)
    os.makedirs(state_dir, exist_ok=True)
    with open(state_file(state_dir), "w") as f:
        json.dump({"top": top, "datadir": datadir, "port": port}, f)


def valgrind_wrapper(top):
    """zq_service's option naming a script that starts the server under
    valgrind (ZQ_SQL_VALGRIND), or none."""
    logdir = os.environ.get("ZQ_SQL_VALGRIND")
    if not logdir:
        return []
    os.makedirs(logdir, exist_ok=True)
    os.chmod(logdir, 0o777)
    wrapper = os.path.join(top, "zequhub-valgrind")
    with open(wrapper, "w") as f:
        f.write("#!/bin/sh\nexec valgrind --quiet --tool=memcheck --track-origins=yes "
                "--error-limit=no --num-callers=30 --log-file=%s/valgrind.%%p.log %s \"$@\"\n"
                % (logdir, os.path.join(BIN, "zequhub")))
    os.chmod(wrapper, 0o755)
    return ["-p", wrapper]


def valgrind_reports():
    """The valgrind logs that hold a report."""
    logdir = os.environ.get("ZQ_SQL_VALGRIND")
    if not logdir or not os.path.isdir(logdir):
        return []
    return sorted(os.path.join(logdir, name) for name in os.listdir(logdir)
                  if name.endswith(".log") and os.path.getsize(os.path.join(logdir, name)) > 0)


def zqsh(state, *args, input=None, cwd=None, timeout=WAIT_SECONDS):
    """zqsh as the server account, errors merged into the output in order."""
    argv = [zqserver.RUN_AS_USER, os.path.join(BIN, "zqsh"), "-X", "-h", state["top"],
            "-p", str(state["port"])] + list(args)
    return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          input=input, cwd=cwd, timeout=timeout)


def log_tail(log):
    """The last lines of the server log written while a script ran."""
    lines = log.splitlines(True)[-LOG_TAIL_LINES:]
    return "---- server log while the script ran (last %d lines)\n%s" % (len(lines),
                                                                        "".join(lines))


# Output that differs from run to run: measured times of EXPLAIN ANALYZE
# (scripts show such plans unaligned, so the masks do not change column
# widths), and the masks below.
TIME_MASKS = [(re.compile(r"actual time=[0-9.]+\.\.[0-9.]+ "), "actual time=N..N "),
              (re.compile(r"Total runtime: [0-9.]+ ms"), "Total runtime: N ms"),
              (re.compile(r": time=[0-9.]+ calls="), ": time=N calls="),
              # Source positions of verbose errors move with every edit.
              (re.compile(r"^LOCATION:  .*\n", re.M), ""),
              # Constraint trigger names hold their OID, which depends on
              # what other scripts created before.
              (re.compile(r"RI_ConstraintTrigger_[0-9]+"), "RI_ConstraintTrigger_N")]


def mask_times(text):
    for pattern, replacement in TIME_MASKS:
        text = pattern.sub(replacement, text)
    return text


def module_variables():
    """A zqsh variable per test module (tests/sql/modules), holding its path
    as an SQL literal: AS :name."""
    moddir = os.environ.get("ZQ_SQL_MODULE_DIR")
    if not moddir or not os.path.isdir(moddir):
        return []
    args = []
    for entry in sorted(os.listdir(moddir)):
        stem, ext = os.path.splitext(entry)
        if ext == ".so":
            args += ["-v", "%s='%s'" % (stem, os.path.join(moddir, entry))]
    return args


def run(state_dir, name):
    with open(state_file(state_dir)) as f:
        state = json.load(f)
    database = "sql_" + name
    # A database of the script's own, so scripts never see each other's objects.
    res = zqsh(state, "-q", "-d", "zequanto", "-c", 'CREATE DATABASE "%s"' % database)
    if res.returncode != 0:
        sys.exit("could not create database %s:\n%s" % (database, res.stdout))
    # zqsh reads a copy in the server account's directory, named without a
    # path, so error lines read the same from every checkout.
    script = name + ".sql"
    shutil.copyfile(os.path.join(HERE, script), os.path.join(state["top"], script))
    logfile = os.path.join(state["top"], "server.log")
    mark = os.path.getsize(logfile)
    try:
        res = zqsh(state, "-a", "-q", "-d", database, *module_variables(), "-f", script,
                   cwd=state["top"], timeout=SCRIPT_SECONDS)
    except subprocess.TimeoutExpired as e:
        res = None
        out = e.stdout.decode(errors="replace") if isinstance(e.stdout, bytes) else e.stdout
    # A sanitizer report while the script ran (scripts run side by side, so
    # it may be another's) fails the script.
    with open(logfile, errors="replace") as f:
        f.seek(mark)
        log = f.read()
    if res is None:
        print("%s.sql did not finish within %d seconds; its output so far:\n%s\n%s"
              % (name, SCRIPT_SECONDS, out or "", log_tail(log)))
        return 1
    if zqserver.sanitizer_reports(log):
        print("sanitizer report in the server log:\n" + log)
        return 1
    actual = mask_times(res.stdout)
    expected_path = os.path.join(HERE, "expected", name + ".out")
    if os.environ.get("ZQ_SQL_REWRITE"):
        with open(expected_path, "w") as f:
            f.write(actual)
        return 0
    expected = open(expected_path).read() if os.path.exists(expected_path) else ""
    if actual == expected:
        zqsh(state, "-q", "-d", "zequanto", "-c", 'DROP DATABASE "%s"' % database)
        return 0
    sys.stdout.writelines(difflib.unified_diff(expected.splitlines(True), actual.splitlines(True),
                                               "expected/" + name + ".out", "actual"))
    print(log_tail(log))
    return 1


def cleanup(state_dir, quiet=False):
    path = state_file(state_dir)
    if not os.path.exists(path):
        return 0
    with open(path) as f:
        state = json.load(f)
    as_user([os.path.join(BIN, "zq_service"), "stop", "-D", state["datadir"], "-m", "fast", "-w"])
    leftovers = zqserver.ipc_keys_of(state["port"], "m") + zqserver.ipc_keys_of(state["port"], "s")
    logfile = os.path.join(state["top"], "server.log")
    log = open(logfile, errors="replace").read() if os.path.exists(logfile) else ""
    shutil.rmtree(state["top"], ignore_errors=True)
    os.remove(path)
    if leftovers and not quiet:
        sys.exit("System V objects left behind: %r" % leftovers)
    if zqserver.sanitizer_reports(log) and not quiet:
        sys.exit("sanitizer reports in the server log:\n" + log)
    if valgrind_reports() and not quiet:
        sys.exit("valgrind reports: %s" % " ".join(valgrind_reports()))
    return 0


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    mode, state_dir = sys.argv[1], sys.argv[2]
    if mode == "setup":
        setup(state_dir)
        return 0
    if mode == "run" and len(sys.argv) == 4:
        return run(state_dir, sys.argv[3])
    if mode == "cleanup":
        return cleanup(state_dir)
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
