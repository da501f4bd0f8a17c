#!/usr/bin/env python3
"""Embedded-SQL programs against a real server: each PROGRAM.zqc is
preprocessed with the installed zqpc, compiled against the installed
headers, linked with libzqpc and libwz, and run as the unprivileged
account; its exit status, standard output and standard error must be
those of PROGRAM.expected.

    run_programs.py --install DIR --run-as-user PATH [--cc CC] PROGRAM.zqc|FOLDER...

The server is the one tests/support/with_live_server.py started (ZQ_LIVE_*
in the environment); the programs find it through the client library's
variables ZQHOST, ZQPORT, ZQUSER and ZQDATABASE.  Without ZQ_LIVE_PORT the
run reports itself skipped (77).  A first line "//! zqpc: OPTIONS" gives
zqpc options.  ZQ_UPDATE_GOLDEN=1 rewrites the .expected files for review.
"""
import argparse
import difflib
import os
import shlex
import subprocess
import sys
import tempfile

TIMEOUT = 60


def zqpc_options(path):
    with open(path, encoding="utf-8") as f:
        first = f.readline()
    if first.startswith("//! zqpc:"):
        return shlex.split(first[len("//! zqpc:"):])
    return []


def render(status, stdout, stderr):
    out = ["@@ status", str(status), "@@ stdout"]
    if stdout:
        out.append(stdout.rstrip("\n"))
    out.append("@@ stderr")
    if stderr:
        out.append(stderr.rstrip("\n"))
    return "\n".join(out) + "\n"


def run_program(path, args, work):
    name = os.path.splitext(os.path.basename(path))[0]
    install = os.path.abspath(args.install)
    include = os.path.join(install, "include")
    lib = os.path.join(install, "lib")
    with open(path, encoding="utf-8") as f:
        source = f.read()
    with open(os.path.join(work, name + ".zqc"), "w", encoding="utf-8") as f:
        f.write(source)
    pre = subprocess.run([os.path.join(install, "bin", "zqpc")] + zqpc_options(path) + [name + ".zqc"],
                         cwd=work, capture_output=True, text=True, timeout=TIMEOUT)
    if pre.returncode != 0:
        return "zqpc failed (%d):\n%s" % (pre.returncode, pre.stderr)
    # In the sanitizer run the libraries need the sanitizers' runtime
    # linked into the program, first.
    sanitize = ["-fsanitize=address,undefined"] if os.environ.get("ZQ_SANITIZED") else []
    cc = subprocess.run([args.cc, "-std=c99", "-Wall", "-Werror"] + sanitize +
                        ["-I", include, name + ".c",
                         "-o", name, "-L", lib, "-Wl,-rpath," + lib, "-lzqpc", "-lwz"],
                        cwd=work, capture_output=True, text=True, timeout=TIMEOUT)
    if cc.returncode != 0:
        return "the program does not compile:\n%s" % cc.stderr
    os.chmod(os.path.join(work, name), 0o755)
    env = ["ZQHOST=" + os.environ["ZQ_LIVE_SOCKET_DIR"], "ZQPORT=" + os.environ["ZQ_LIVE_PORT"],
           "ZQUSER=" + os.environ["ZQ_LIVE_USER"], "ZQDATABASE=" + os.environ["ZQ_LIVE_DATABASE"]]
    try:
        run = subprocess.run([os.path.abspath(args.run_as_user), "env"] + env + [os.path.join(work, name)], cwd=work,
                             capture_output=True, text=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return "the program did not end within %d seconds" % TIMEOUT
    result = render(run.returncode, run.stdout, run.stderr)
    expected_path = os.path.splitext(path)[0] + ".expected"
    if os.environ.get("ZQ_UPDATE_GOLDEN") == "1":
        with open(expected_path, "w", encoding="utf-8") as f:
            f.write(result)
        return None
    try:
        with open(expected_path, encoding="utf-8") as f:
            expected = f.read()
    except FileNotFoundError:
        expected = ""
    if expected == result:
        return None
    return "output differs:\n" + "".join(difflib.unified_diff(
        expected.splitlines(True), result.splitlines(True), "expected", "actual"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--install", required=True)
    parser.add_argument("--run-as-user", required=True)
    parser.add_argument("--cc", default="cc")
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    if not os.environ.get("ZQ_LIVE_PORT"):
        print("skipped: no server given (run under tests/support/with_live_server.py)")
        return 77
    programs = []
    for p in args.programs:
        if os.path.isdir(p):
            programs += sorted(os.path.join(p, n) for n in os.listdir(p) if n.endswith(".zqc"))
        else:
            programs.append(p)
    failed = 0
    with tempfile.TemporaryDirectory(prefix="zqpc-programs-") as work:
        os.chmod(work, 0o755)
        for path in programs:
            problem = run_program(path, args, work)
            if problem:
                failed += 1
                print("FAIL %s\n%s" % (os.path.basename(path), problem))
            else:
                print("ok   %s" % os.path.basename(path))
    print("%d of %d programs failed" % (failed, len(programs)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
