#!/usr/bin/env python3
"""Compiles every server source that the build compiles in a batch of the
unity build on its own, with the batch's flags and -fsyntax-only.

A file of a batch sees what the files before it included, so a missing
#include goes unnoticed until the batches change (a file added or moved,
-DZQ_SERVER_UNITY=OFF).  This check compiles each such file alone: it must
include what it uses.  Files the build already compiles alone (those of
server/unity_alone.txt, the generated ones) need no second look.

The batches and their flags come from the build's compile_commands.json:
every command that compiles a unity source of the server names its files
(#include "<path>") and gives the flags they compile with.

Run by `make test` (CTest tests compile_alone and compile_alone_self_test):
    python3 scripts/check_compile_alone.py BUILD_DIR [--jobs N]
    python3 scripts/check_compile_alone.py --self-test
Exits with status 1 and the compiler's messages for each file that does
not compile alone.
"""
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

UNITY_SOURCE = re.compile(r"/server/CMakeFiles/[^/]+\.dir/Unity/unity_\d+_cxx\.cxx$")
UNITY_MEMBER = re.compile(r'^#include "([^"]+)"', re.M)
# What to drop from a batch's command: its output, dependency file and the
# unity source itself; what remains are the compiler and its flags.
DROPPED_WITH_ARGUMENT = {"-o", "-MF", "-MT", "-MQ", "-c"}
DROPPED = {"-MD", "-MMD"}


def alone_commands(build_dir):
    """(source, argv) for each file of a server unity batch."""
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        entries = json.load(f)
    for entry in entries:
        unity = entry["file"]
        if not UNITY_SOURCE.search(unity):
            continue
        with open(unity) as f:
            members = UNITY_MEMBER.findall(f.read())
        args = entry.get("arguments") or shlex.split(entry["command"])
        flags = []
        skip = False
        for a in args:
            if skip:
                skip = False
            elif a in DROPPED_WITH_ARGUMENT:
                skip = True
            elif a in DROPPED or a == unity:
                continue
            else:
                flags.append(a)
        # A compiler launcher (ccache) caches no syntax check.
        while flags and os.path.basename(flags[0]) == "ccache":
            flags.pop(0)
        for source in members:
            yield source, entry["directory"], flags + ["-fsyntax-only", source]


def compile_one(job):
    source, directory, argv = job
    run = subprocess.run(argv, cwd=directory, capture_output=True, text=True)
    return source, run.returncode, run.stderr


def check(build_dir, jobs):
    """Messages for each file that fails alone, and the number checked."""
    work = list(alone_commands(build_dir))
    failures = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for source, rc, err in pool.map(compile_one, work):
            if rc != 0:
                failures.append("%s does not compile alone:\n%s" % (source, err.rstrip()))
    return failures, len(work)


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    args = argv[1:]
    jobs = 3
    if len(args) == 3 and args[1] == "--jobs":
        jobs = int(args[2])
        args = args[:1]
    if len(args) != 1:
        print(__doc__)
        return 2
    if not os.path.exists(os.path.join(args[0], "compile_commands.json")):
        print("check_compile_alone: no compile_commands.json in %s" % args[0])
        return 1
    failures, count = check(args[0], jobs)
    for f in failures:
        print(f)
    if failures:
        print("check_compile_alone: %d of %d files do not compile alone: include what "
              "they use" % (len(failures), count))
        return 1
    if count == 0:
        print("check_compile_alone: no server unity batches in %s (nothing to check)" % args[0])
    else:
        print("check_compile_alone: %d files, each compiles alone" % count)
    return 0


def self_test():
    """A batch whose second file relies on the first file's include: the
    batch compiles, the second file alone does not and is the one named."""
    with tempfile.TemporaryDirectory() as root:
        server = os.path.join(root, "server")
        unity_dir = os.path.join(root, "build/server/CMakeFiles/zqserver_objects.dir/Unity")
        os.makedirs(server)
        os.makedirs(unity_dir)
        files = {
            "a.cpp": "#include <string>\nstd::string a_name() { return \"a\"; }\n",
            "b.cpp": "std::string b_name() { return \"b\"; }\n",
            "c.cpp": "int c_value() { return 3; }\n",
        }
        for name, text in files.items():
            with open(os.path.join(server, name), "w") as f:
                f.write(text)
        unity = os.path.join(unity_dir, "unity_0_cxx.cxx")
        with open(unity, "w") as f:
            for name in sorted(files):
                f.write('#include "%s"\n' % os.path.join(server, name))
        command = ("ccache c++ -O2 -Wall -Werror -Wno-missing-declarations -std=gnu++20 "
                   "-MD -MT x.o -MF x.o.d -o x.o -c " + unity)
        # A unity source of another target is not the server's.
        other = os.path.join(root, "build/tests/CMakeFiles/unit.dir/Unity/unity_0_cxx.cxx")
        os.makedirs(os.path.dirname(other))
        with open(other, "w") as f:
            f.write('#include "%s"\n' % os.path.join(server, "b.cpp"))
        with open(os.path.join(root, "build/compile_commands.json"), "w") as f:
            json.dump([{"directory": os.path.join(root, "build"), "command": command, "file": unity},
                       {"directory": os.path.join(root, "build"),
                        "command": "c++ -c " + other, "file": other}], f)
        whole = subprocess.run(shlex.split(command.replace("ccache ", "").replace(
            "-o x.o", "-fsyntax-only -o x.o")), cwd=os.path.join(root, "build"))
        failures, count = check(os.path.join(root, "build"), 2)
        named = [f.split(" does not", 1)[0] for f in failures]
        ok = whole.returncode == 0 and count == 3 and named == [os.path.join(server, "b.cpp")]
        if not ok:
            print("self-test failed: batch status %d, %d checked, failures %s"
                  % (whole.returncode, count, failures))
            return 1
    print("self-test: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
