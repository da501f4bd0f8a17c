#!/usr/bin/env python3
"""Golden-output tests of zqsh: a command line and input, and the exact
standard output, standard error and exit status they must give.

    run_golden.py --zqsh PATH --fake-server PATH --run-as-user PATH
                  --mode fake|live FILE...

A file holds cases:

    === name of the case
    args: -X -c 'select 1 as a'      (shell words; the program is "zqsh")
    env: NAME=VALUE ...              (optional)
    mode: fake | live | both         (optional; default both)
    live-skip: REASON                (optional: in mode live the case is
                                      reported skipped, with the reason)
    status: 0
    copy-zqsh                        (optional: run a copy installed as
                                      bin/zqsh under the case directory)
    @@ file NAME                     (optional, repeatable: a file in the
    ...                               case directory, the working directory)
    @@ stdin
    ...
    @@ server                        (the fake server's script, see
    ...                               zqsh_fake_server.cpp; "eof" is added
                                      unless the script ends in close or eof)
    @@ stdout
    ...
    @@ stderr
    ...

Section contents are taken line by line, each line ending in a newline; a
last line "@@ no newline" drops the final one.  Lines starting with "#"
before the first section of a case are comments; blank lines there and at
the end of a server script are ignored.

Mode fake runs each case against the scripted fake server (cases without
a server section get an empty socket directory); mode live runs the cases
marked both or live against the real server given by ZQ_LIVE_PORT,
ZQ_LIVE_SOCKET_DIR, ZQ_LIVE_USER and ZQ_LIVE_DATABASE, as the
unprivileged account, and exits 77 (skipped) without one.

Expected texts may use @SOCKDIR@, @PORT@, @USER@, @DB@ and @DIR@ (the case
directory).  ZQ_UPDATE_GOLDEN=1 rewrites the files with what the program
printed, for review.
"""

import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

SECTION = "@@ "
NO_NEWLINE = "@@ no newline"
TIMEOUT = 60


class Case:
    def __init__(self, name, lineno):
        self.name = name
        self.lineno = lineno
        self.headers = []  # (key, value) or ("#", comment), in order
        self.args = ""
        self.env = ""
        self.mode = "both"
        self.live_skip = ""
        self.status = 0
        self.copy_zqsh = False
        self.files = []  # (name, text)
        self.stdin = None
        self.server = None
        self.stdout = ""
        self.stderr = ""


def section_text(lines):
    if lines and lines[-1] == NO_NEWLINE:
        return "".join(line + "\n" for line in lines[:-1])[:-1]
    return "".join(line + "\n" for line in lines)


def text_lines(text):
    """The section lines that give back text."""
    if text == "":
        return []
    if text.endswith("\n"):
        return text[:-1].split("\n")
    return text.split("\n") + [NO_NEWLINE]


def parse(path):
    prologue = []
    cases = []
    case = None
    section = None  # (kind, name, lines)

    def close_section():
        nonlocal section
        if section is None:
            return
        kind, name, lines = section
        if kind == "server":
            while lines and lines[-1].strip() == "":
                lines.pop()
        text = section_text(lines)
        if kind == "file":
            case.files.append((name, text))
        elif kind in ("stdin", "server", "stdout", "stderr"):
            setattr(case, kind, text)
        else:
            raise SystemExit(f"{path}: unknown section {kind}")
        section = None

    with open(path, encoding="utf-8", newline="\n") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    for lineno, line in enumerate(lines, 1):
        if line.startswith("=== "):
            if case is not None:
                close_section()
                cases.append(case)
            case = Case(line[4:].strip(), lineno)
            continue
        if case is None:
            prologue.append(line)
            continue
        if line.startswith(SECTION) and line != NO_NEWLINE:
            close_section()
            words = line[len(SECTION):].split(None, 1)
            section = (words[0], words[1] if len(words) > 1 else None, [])
            continue
        if section is not None:
            section[2].append(line)
            continue
        if line.strip() == "":
            continue
        if line.startswith("#"):
            case.headers.append(("#", line))
            continue
        key, _, value = line.partition(":")
        key, value = key.strip(), value.strip()
        if key == "copy-zqsh":
            case.copy_zqsh = True
        elif key in ("args", "env", "mode"):
            setattr(case, key, value)
        elif key == "live-skip":
            case.live_skip = value
        elif key == "status":
            case.status = int(value)
        else:
            raise SystemExit(f"{path}:{lineno}: unknown header {key!r}")
        case.headers.append((key, value))
    if case is not None:
        close_section()
        cases.append(case)
    return prologue, cases


def write(path, prologue, cases):
    out = list(prologue)
    for case in cases:
        out.append("=== " + case.name)
        for key, value in case.headers:
            if key == "#":
                out.append(value)
            elif key == "copy-zqsh":
                out.append("copy-zqsh")
            elif key != "status":
                out.append(f"{key}: {value}")
        out.append(f"status: {case.status}")
        for name, text in case.files:
            out.append(f"@@ file {name}")
            out.extend(text_lines(text))
        for kind in ("stdin", "server"):
            text = getattr(case, kind)
            if text is not None:
                out.append("@@ " + kind)
                out.extend(text_lines(text))
        out.append("@@ stdout")
        out.extend(text_lines(case.stdout))
        out.append("@@ stderr")
        out.extend(text_lines(case.stderr))
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(out) + "\n")


class Runner:
    def __init__(self, opts):
        self.opts = opts
        self.live = opts.mode == "live"
        self.as_root = os.geteuid() == 0

    def placeholders(self, case_dir, sockdir, port, user, db):
        # Longest first, so that a value inside another is replaced last.
        pairs = [("@DIR@", case_dir), ("@SOCKDIR@", sockdir), ("@PORT@", port),
                 ("@USER@", user), ("@DB@", db)]
        return sorted((p for p in pairs if p[1]), key=lambda p: -len(p[1]))

    def run(self, case):
        case_dir = tempfile.mkdtemp(prefix="zqsh_golden.")
        try:
            return self.run_in(case, case_dir)
        finally:
            shutil.rmtree(case_dir, ignore_errors=True)

    def run_in(self, case, case_dir):
        home = os.path.join(case_dir, "home")
        os.mkdir(home)
        for name, text in case.files:
            path = os.path.join(case_dir, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8", newline="\n") as f:
                f.write(text)
        zqsh = self.opts.zqsh
        if case.copy_zqsh:
            os.makedirs(os.path.join(case_dir, "bin"), exist_ok=True)
            zqsh = os.path.join(case_dir, "bin", "zqsh")
            shutil.copy2(self.opts.zqsh, zqsh)

        server = None
        if self.live:
            sockdir = os.environ.get("ZQ_LIVE_SOCKET_DIR", "/tmp")
            port = os.environ["ZQ_LIVE_PORT"]
            user = os.environ.get("ZQ_LIVE_USER", "zequanto")
            db = os.environ.get("ZQ_LIVE_DATABASE", user)
        elif case.server is not None:
            script = case.server
            steps = [s.split()[0] for s in script.split("\n") if s.strip() and not s.startswith("#")]
            if not steps or steps[-1] not in ("close", "eof"):
                script += "eof\n"
            script_path = os.path.join(case_dir, "server.script")
            with open(script_path, "w") as f:
                f.write(script)
            server = subprocess.Popen([self.opts.fake_server, script_path], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            sockdir, port = server.stdout.readline().decode().split()
            user, db = "alice", "shop"
        else:
            sockdir, port, user, db = case_dir, "5432", "alice", "shop"
        subs = self.placeholders(case_dir, sockdir, port, user, db)

        def fill(text):
            for key, value in subs:
                text = text.replace(key, value)
            return text

        env = {"PATH": os.path.dirname(zqsh) + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
               "LC_ALL": "C", "TZ": "UTC", "HOME": home, "TERM": "dumb",
               "ZQHOST": sockdir, "ZQPORT": port, "ZQUSER": user, "ZQDATABASE": db}
        for word in shlex.split(fill(case.env)):
            name, _, value = word.partition("=")
            env[name] = value
        argv = ["zqsh"] + shlex.split(fill(case.args))
        command = argv
        executable = zqsh
        if self.live and self.as_root:
            # The server's peer authentication wants the account's own name.
            os.chmod(case_dir, 0o777)
            os.chmod(home, 0o777)
            command = [self.opts.run_as_user, "env"] + [f"{k}={v}" for k, v in env.items()] + \
                ["bash", "-c", 'exec -a zqsh "$0" "$@"', zqsh] + argv[1:]
            executable = None
        try:
            proc = subprocess.run(command, executable=executable, cwd=case_dir, env=env,
                                  input=fill(case.stdin or "").encode(), capture_output=True,
                                  timeout=TIMEOUT, start_new_session=True)
            out, err, status = proc.stdout.decode(errors="replace"), \
                proc.stderr.decode(errors="replace"), proc.returncode
        except subprocess.TimeoutExpired:
            out, err, status = "", "(timed out)", -1

        server_report = ""
        if server is not None:
            try:
                _, report = server.communicate(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                # Killed, it cannot remove its socket directory itself.
                server.kill()
                _, report = server.communicate()
                shutil.rmtree(sockdir, ignore_errors=True)
            if server.returncode != 0:
                server_report = report.decode(errors="replace")

        def unfill(text):
            for key, value in subs:
                text = text.replace(value, key)
            return text

        actual = (unfill(out), unfill(err), status)
        expected = (case.stdout, case.stderr, case.status)
        return actual, expected, server_report


def diff(label, expected, actual):
    import difflib
    lines = difflib.unified_diff(expected.splitlines(True), actual.splitlines(True),
                                 "expected " + label, "actual " + label)
    return "".join(line if line.endswith("\n") else line + "\\ no newline\n" for line in lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zqsh", required=True)
    parser.add_argument("--fake-server", required=True)
    parser.add_argument("--run-as-user", required=True)
    parser.add_argument("--mode", choices=("fake", "live"), required=True)
    parser.add_argument("files", nargs="+")
    opts = parser.parse_args()
    opts.zqsh = os.path.abspath(opts.zqsh)
    opts.fake_server = os.path.abspath(opts.fake_server)
    opts.run_as_user = os.path.abspath(opts.run_as_user)
    if opts.mode == "live" and not os.environ.get("ZQ_LIVE_PORT"):
        print("skipped: no server given (set ZQ_LIVE_PORT and friends)")
        return 77
    update = os.environ.get("ZQ_UPDATE_GOLDEN") == "1"
    runner = Runner(opts)
    failures = 0
    ran = 0
    skipped = 0
    for path in opts.files:
        prologue, cases = parse(path)
        changed = False
        for case in cases:
            if case.mode not in ("both", opts.mode):
                continue
            where = f"{os.path.basename(path)}:{case.lineno}: {case.name}"
            if opts.mode == "live" and case.live_skip:
                skipped += 1
                print(f"skipped {where}: {case.live_skip}")
                continue
            ran += 1
            (out, err, status), (eout, eerr, estatus), report = runner.run(case)
            if report:
                failures += 1
                print(f"FAIL {where}: the server's script did not run as written:\n{report}")
            if (out, err, status) == (eout, eerr, estatus):
                continue
            if update:
                case.stdout, case.stderr, case.status = out, err, status
                changed = True
                print(f"updated {where}")
                continue
            failures += 1
            print(f"FAIL {where}")
            if status != estatus:
                print(f"  exit status {status}, expected {estatus}")
            if out != eout:
                print(diff("stdout", eout, out))
            if err != eerr:
                print(diff("stderr", eerr, err))
        if changed:
            write(path, prologue, cases)
    print(f"{ran} cases, {failures} failed, {skipped} skipped")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
