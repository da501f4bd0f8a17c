"""Runs the examples of README.md against the installed programs.

The convention, in README.md:

    <!-- example: GROUP -->
    ```sh
    commands
    ```

marks the fenced `sh` block on the next line as an example of GROUP (a
name of letters, digits, "_" and "-").  Optionally

    <!-- output -->
    ```
    text
    ```

on the lines right after an example block gives what that block must
print on standard output, exactly (standard error is not compared).  A
fenced block without an info string stands only there: any other is
refused, so that no command hides in one.

Every other shell block (a fenced block opened with ```sh, ```bash,
```shell or ```console, or an indented code block) must say that it is
not run, with its reason, on the line right before it:

    <!-- not-run: REASON -->

A shell block with neither marker is refused, so that no command in the
document escapes the check by being forgotten.

The blocks of one group run in the order of the file, in one bash
(`set -eo pipefail`: the first command that fails fails the group), in
a scratch directory of the group's own that is the current directory, as
the unprivileged account the server runs under, with nothing of the
caller's environment but:

    PATH    install/bin first, then the system's directories
    HOME    the scratch directory (so ~/.zqpass lives there)
    PORT    a free TCP port; PORT2 another one (a second server)
    CFLAGS  empty, or the sanitizer flags in the sanitizer run (a C
            program must be built with them to load the sanitized libwz)
    LC_ALL=C, TZ=UTC

An example therefore writes what a user would type, with relative paths
or $PWD, $PORT and $PORT2.  Whatever the outcome, servers of the group
still running afterwards are stopped (immediate mode) and the group fails
if one was left running or left System V objects behind.

The walk-through is every example block of the document, of whatever
group, run in the order of the file in one bash, as a reader pastes them
from top to bottom: it holds the document to what a section that follows
another finds (the directory, the exported variables, the servers still
running), which the groups, each in a shell of its own, cannot see.

    python3 run_readme_examples.py [--readme FILE] [--list] [--walkthrough] [GROUP...]

runs the named groups (all without a name), or with --walkthrough the
walk-through, prints the failing block, its standard error and the tail
of every *.log of the scratch directory on failure; --list prints the
group names (one CTest test is made per group, and one for the
walk-through); --self-test checks the parsing of the markers; --check
only parses the document (a marker out of place, an unmarked shell block
or a bare fence without an output marker fails it).  Environment (set by
CTest): ZQ_INSTALL_DIR, ZQ_SUPPORT_DIR, ZQ_TEST_USER.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.environ.get("ZQ_SUPPORT_DIR", os.path.join(HERE, "..", "support")))

import zqserver  # noqa: E402

README = os.path.join(HERE, "..", "..", "README.md")
EXAMPLE = re.compile(r"^<!-- example: ([A-Za-z0-9_-]+) -->$")
NOT_RUN = re.compile(r"^<!-- not-run: (\S.*) -->$")
OUTPUT = "<!-- output -->"
# The info strings of a fenced block that make it a shell block.
SHELL_INFO = {"sh", "bash", "shell", "console"}
MISSING = ("line %d: a shell block without a marker (<!-- example: GROUP --> or "
           "<!-- not-run: REASON --> on the line before it)")
BARE = ("line %d: a fenced block without an info string must follow an output marker "
        "(commands go into a ```sh block with a marker, other text names its language)")
# The name the walk-through runs under (no group of the document's).
WALKTHROUGH = "walkthrough"
# How long one group may take (the sanitizer run scales it).
GROUP_SECONDS = zqserver.WAIT_SECONDS * 4
LOG_TAIL_LINES = 40


class MarkerError(Exception):
    pass


class Block:
    def __init__(self, group, line, text):
        self.group = group
        self.line = line          # the line of the opening fence
        self.text = text
        self.output = None        # the expected standard output, if given


def fenced(lines, i, info, what):
    """The text of the fenced block opening at lines[i] (whose info string
    must be `info`) and the index after its closing fence."""
    if i >= len(lines) or lines[i].rstrip() != "```" + info:
        raise MarkerError("line %d: %s must be followed by a ```%s block" % (i, what, info))
    # (i is the index of the line after the marker: the marker's number)
    end = past_fence(lines, i)
    return "".join(lines[i + 1:end - 1]), end


def indented(line):
    return line.startswith("    ") or line.startswith("\t")


def blank(line):
    return line.strip() == ""


def past_fence(lines, i):
    """The index after the fenced block opening at lines[i]."""
    for j in range(i + 1, len(lines)):
        if lines[j].rstrip() == "```":
            return j + 1
    raise MarkerError("line %d: the block is not closed" % (i + 1))


def past_indented(lines, i):
    """The index after the indented code block starting at lines[i] (blank
    lines inside it belong to it)."""
    j = i
    while j < len(lines) and (indented(lines[j]) or blank(lines[j])):
        j += 1
    while j > i and blank(lines[j - 1]):
        j -= 1
    return j


def shell_fence(line):
    return line.startswith("```") and line[3:].strip() in SHELL_INFO


def parse(text):
    """The example blocks of a document, in order; MarkerError on a marker
    that does not stand before the block it marks, and on a shell block
    without a marker."""
    lines = text.splitlines(True)
    blocks = []
    i = 0
    while i < len(lines):
        line = lines[i].rstrip()
        m = EXAMPLE.match(line)
        if m:
            opening = i + 2  # the line number of the opening fence
            body, i = fenced(lines, i + 1, "sh", "an example marker")
            blocks.append(Block(m.group(1), opening, body))
            if i < len(lines) and lines[i].rstrip() == OUTPUT:
                blocks[-1].output, i = fenced(lines, i + 1, "", "an output marker")
            continue
        if NOT_RUN.match(line):
            nxt = lines[i + 1].rstrip() if i + 1 < len(lines) else ""
            if shell_fence(nxt):
                i = past_fence(lines, i + 1)
            elif indented(nxt):
                i = past_indented(lines, i + 1)
            else:
                raise MarkerError("line %d: a not-run marker must stand right before a shell "
                                  "block" % (i + 1))
            continue
        if line == OUTPUT:
            raise MarkerError("line %d: an output marker must follow an example block" % (i + 1))
        if line.startswith("<!-- example") or line.startswith("<!-- not-run"):
            raise MarkerError("line %d: malformed marker %r" % (i + 1, line))
        if shell_fence(line):
            raise MarkerError(MISSING % (i + 1))
        if line == "```":
            raise MarkerError(BARE % (i + 1))
        if line.startswith("```"):
            i = past_fence(lines, i)  # another language: nothing to run
            continue
        if indented(line) and (i == 0 or blank(lines[i - 1])):
            raise MarkerError(MISSING % (i + 1))
        i += 1
    return blocks


def groups_of(blocks):
    names = []
    for b in blocks:
        if b.group not in names:
            names.append(b.group)
    return names


def script_of(blocks, outdir):
    """One bash script running the blocks in order, each block's standard
    output into outdir/<n>, a marker naming it on standard error first."""
    parts = ["set -eo pipefail\n"]
    for n, b in enumerate(blocks):
        parts.append("echo '### README.md line %d' >&2\n{\n%s} > %s/%d\n"
                     % (b.line, b.text, outdir, n))
    return "".join(parts)


def pid_files(top):
    for root, dirs, files in os.walk(top):
        if "zequhub.pid" in files:
            yield os.path.join(root, "zequhub.pid")


def stop_servers(top):
    """Stops (SIGQUIT) every server whose lock file is under top; returns
    the data directories that had one running."""
    running = []
    for path in pid_files(top):
        try:
            with open(path) as f:
                pid = abs(int(f.readline()))
            os.kill(pid, signal.SIGQUIT)
        except (OSError, ValueError):
            continue
        running.append(os.path.dirname(path))
        deadline = time.monotonic() + zqserver.WAIT_SECONDS
        while os.path.exists(path) and time.monotonic() < deadline:
            time.sleep(0.1)
    return running


def log_tails(top):
    out = []
    for root, dirs, files in os.walk(top):
        for name in sorted(files):
            if name.endswith(".log"):
                with open(os.path.join(root, name), errors="replace") as f:
                    tail = f.read().splitlines(True)[-LOG_TAIL_LINES:]
                out.append("---- %s (last %d lines)\n%s"
                           % (os.path.relpath(os.path.join(root, name), top), len(tail),
                              "".join(tail)))
    return "".join(out)


def run_group(name, blocks):
    """Runs one group; returns a list of failure texts (empty: passed)."""
    uid, gid = zqserver.server_account()
    top = tempfile.mkdtemp(prefix="zqreadme.%s." % name)
    os.chmod(top, 0o755)
    outdir = os.path.join(top, ".outputs")
    os.mkdir(outdir)
    for d in (top, outdir):
        os.chown(d, uid, gid)
    script = os.path.join(outdir, "script.sh")
    with open(script, "w") as f:
        f.write(script_of(blocks, outdir))
    ports = [zqserver.free_port(), zqserver.free_port()]
    env = ["PATH=%s:/usr/local/bin:/usr/bin:/bin" % os.path.join(zqserver.INSTALL_DIR, "bin"),
           "HOME=%s" % top, "PORT=%d" % ports[0], "PORT2=%d" % ports[1], "LC_ALL=C", "TZ=UTC",
           "CFLAGS=%s" % ("-fsanitize=address,undefined" if zqserver.SANITIZED else "")]
    for name_ in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
        if os.environ.get(name_):
            env.append("%s=%s" % (name_, os.environ[name_]))
    argv = [zqserver.RUN_AS_USER, "env", "-i"] + env + ["bash", script]
    failures = []
    proc = subprocess.Popen(argv, cwd=top, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, start_new_session=True)
    try:
        out, err = proc.communicate(timeout=GROUP_SECONDS)
    except subprocess.TimeoutExpired:
        stop_servers(top)
        os.killpg(proc.pid, signal.SIGKILL)
        out, err = proc.communicate()
        failures.append("group %s did not finish within %d seconds" % (name, GROUP_SECONDS))
    if proc.returncode != 0 and not failures:
        where = re.findall(r"^### (README\.md line \d+)$", err, re.M)
        failures.append("group %s failed (status %d) in the block at %s"
                        % (name, proc.returncode, where[-1] if where else "its start"))
    if not failures:
        for n, b in enumerate(blocks):
            if b.output is None:
                continue
            with open(os.path.join(outdir, str(n)), errors="replace") as f:
                got = f.read()
            if got != b.output:
                failures.append("group %s: the block at README.md line %d printed\n%s"
                                "instead of\n%s" % (name, b.line, got, b.output))
    left = stop_servers(top)
    if left:
        failures.append("group %s left servers running in %s"
                        % (name, ", ".join(os.path.relpath(d, top) for d in left)))
    logs = log_tails(top)
    reports = zqserver.sanitizer_reports(logs)
    if reports:
        failures.append("sanitizer reports in a server log: %s" % reports)
    for port in ports:
        leftovers = zqserver.ipc_keys_of(port, "m") + zqserver.ipc_keys_of(port, "s")
        if leftovers:
            failures.append("System V objects of port %d left behind: %s" % (port, leftovers))
    if failures:
        failures.append("---- standard error of the group\n%s\n%s" % (err, logs))
    shutil.rmtree(top, ignore_errors=True)
    return failures


def report(name, blocks):
    """Runs blocks as the group name and prints the outcome; 1 on failure."""
    start = time.monotonic()
    failures = run_group(name, blocks)
    print("%s %s (%.0f s)" % ("FAIL" if failures else "ok  ", name, time.monotonic() - start))
    for text in failures:
        print(text)
    return 1 if failures else 0


def self_test():
    good = ("text\n<!-- example: a -->\n```sh\necho 1\n```\n<!-- output -->\n```\n1\n```\n"
            "<!-- example: b-2 -->\n```sh\ntrue\n```\n\n<!-- example: a -->\n```sh\n"
            "echo 2\n```\n")
    blocks = parse(good)
    assert [(b.group, b.text, b.output) for b in blocks] == [
        ("a", "echo 1\n", "1\n"), ("b-2", "true\n", None), ("a", "echo 2\n", None)], blocks
    assert groups_of(blocks) == ["a", "b-2"]
    # Blocks said not to run, and blocks of other languages, are no examples.
    unrun = ("<!-- not-run: needs a terminal -->\n```sh\nzqsh\n```\n"
             "text\n\n<!-- not-run: the build itself -->\n    make run\n\n    make test\n"
             "\n```sql\nSELECT 1;\n```\n```text\nplain text\n\n    indented in a fence\n```\n"
             "- a list item\n  continued\n")
    assert parse(unrun) == []
    bad = [
        "<!-- example: a -->\n\n```sh\ntrue\n```\n",          # not right before the block
        "<!-- example: a -->\n```bash\ntrue\n```\n",          # not an sh block
        "<!-- example: a -->\n```sh\ntrue\n",                  # never closed
        "```sh\ntrue\n```\n<!-- output -->\n```\n\n```\n",    # output of no example
        "<!-- example: a b -->\n```sh\ntrue\n```\n",          # malformed name
        "<!-- example: a -->\n```sh\ntrue\n```\n<!-- output -->\ntext\n",
        "text\n\n```sh\nmake test\n```\n",                  # a shell block without a marker
        "text\n\n```console\n$ make test\n```\n",
        "text\n\n    make test\n",                           # an indented one
        "<!-- not-run: later -->\n\n```sh\ntrue\n```\n",    # not right before the block
        "<!-- not-run: sql -->\n```sql\nSELECT 1;\n```\n",  # not a shell block
        "<!-- not-run: -->\n```sh\ntrue\n```\n",            # no reason
        "text\n\n```\nmake test\n```\n",                   # a bare fence holding a command
        "<!-- example: a -->\n```sh\necho 1\n```\n\n```\n1\n```\n",  # output, no marker
    ]
    for text in bad:
        try:
            parse(text)
        except MarkerError:
            continue
        raise AssertionError("accepted: %r" % text)
    print("self-test passed")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--readme", default=README)
    ap.add_argument("--list", action="store_true")
    ap.add_argument("--self-test", action="store_true")
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--walkthrough", action="store_true")
    ap.add_argument("groups", nargs="*")
    args = ap.parse_args()
    if args.self_test:
        self_test()
        return 0
    with open(args.readme) as f:
        try:
            blocks = parse(f.read())
        except MarkerError as e:
            print("%s: %s" % (args.readme, e))
            return 1
    if args.check:
        print("%d example blocks, every shell block marked" % len(blocks))
        return 0
    names = groups_of(blocks)
    if args.list:
        print("\n".join(names))
        return 0
    if WALKTHROUGH in names:
        print("%s: no group may be named %s (the walk-through runs under that name)"
              % (args.readme, WALKTHROUGH))
        return 1
    if args.walkthrough:
        return report(WALKTHROUGH, blocks)
    unknown = [g for g in args.groups if g not in names]
    if unknown:
        print("no such example group: %s" % ", ".join(unknown))
        return 1
    status = 0
    for name in args.groups or names:
        status |= report(name, [b for b in blocks if b.group == name])
    return status


if __name__ == "__main__":
    sys.exit(main())
