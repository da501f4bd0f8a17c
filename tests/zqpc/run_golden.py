#!/usr/bin/env python3
"""Golden-output tests of zqpc: an input file, and the exact exit status,
standard error, standard output and files the preprocessor gives for it.

    run_golden.py --zqpc PATH --include DIR [--cc CC] CASE.zqc|FOLDER...

Each case runs in a directory of its own holding a copy of CASE.zqc and,
when there is one, the contents of the folder CASE.files/.  The case file's
first lines may be directives (C comments, so they are part of the input):

    //! args: -D X -t          options before the input file name
    //! cmd: -o out.c a.zqc     the whole command line after "zqpc"
    //! stdin: NAME             a file of the case directory as standard input
    //! limit: BYTES            the file-size limit (RLIMIT_FSIZE) of the run

The expected results are in CASE.expected, in sections:

    @@ status
    0
    @@ stderr
    ...
    @@ stdout
    ...
    @@ file NAME                 (every file the run made or changed)
    ...

The installed headers must compile on their own, as C99 and as C++.
Every C file a run with status 0 writes must compile with
"cc -std=c99 -Wall -Werror -c" against the installed headers (DIR).
Texts may use @INCLUDE@ for DIR and @INSTALL@ for the installation
directory above it.  ZQ_UPDATE_GOLDEN=1 rewrites the .expected files with
what the program did, for review.
"""
import argparse
import os
import resource
import shlex
import shutil
import subprocess
import sys
import tempfile

TIMEOUT = 60


def directives(path):
    found = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not line.startswith("//! "):
                break
            key, _, value = line[4:].partition(":")
            found[key.strip()] = value.strip()
    return found


def snapshot(directory):
    files = {}
    for root, _dirs, names in os.walk(directory):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, directory)] = f.read()
    return files


def render(status, stdout, stderr, files):
    out = ["@@ status", str(status)]
    for title, data in (("stderr", stderr), ("stdout", stdout)):
        out.append("@@ " + title)
        if data:
            out.append(data.rstrip("\n"))
    for name in sorted(files):
        out.append("@@ file " + name)
        if files[name]:
            out.append(files[name].rstrip("\n"))
    return "\n".join(out) + "\n"


def run_case(case, args):
    name = os.path.splitext(os.path.basename(case))[0]
    found = directives(case)
    include = os.path.abspath(args.include)
    install = os.path.dirname(include)
    problems = []
    with tempfile.TemporaryDirectory(prefix="zqpc-golden-") as work:
        shutil.copy(case, os.path.join(work, name + ".zqc"))
        extra = os.path.splitext(case)[0] + ".files"
        if os.path.isdir(extra):
            shutil.copytree(extra, work, dirs_exist_ok=True)
        before = snapshot(work)
        if "cmd" in found:
            argv = shlex.split(found["cmd"])
        else:
            argv = shlex.split(found.get("args", "")) + [name + ".zqc"]
        stdin = subprocess.DEVNULL
        if "stdin" in found:
            stdin = open(os.path.join(work, found["stdin"]), "rb")
        # run as "zqpc", found on the path, as a user would
        env = dict(os.environ)
        env["PATH"] = os.path.dirname(os.path.abspath(args.zqpc)) + os.pathsep + env.get("PATH", "")
        limit = None
        if "limit" in found:
            size = int(found["limit"])

            def limit():
                resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
        try:
            proc = subprocess.run(["zqpc"] + argv, cwd=work, stdin=stdin, env=env,
                                  capture_output=True, timeout=TIMEOUT, preexec_fn=limit)
        finally:
            if stdin is not subprocess.DEVNULL:
                stdin.close()
        after = snapshot(work)
        made = {n: d for n, d in after.items() if before.get(n) != d}

        def text(data):
            return data.decode("utf-8", "replace").replace(include, "@INCLUDE@").replace(install, "@INSTALL@")

        result = render(proc.returncode, text(proc.stdout), text(proc.stderr),
                        {n: text(d) for n, d in made.items()})
        if proc.returncode == 0:
            for n in sorted(made):
                if not n.endswith(".c"):
                    continue
                cc = subprocess.run([args.cc, "-std=c99", "-Wall", "-Werror", "-c", "-I", include,
                                     "-I", work, "-o", os.devnull, n],
                                    cwd=work, capture_output=True, timeout=TIMEOUT)
                if cc.returncode != 0:
                    problems.append("%s does not compile:\n%s" % (n, cc.stderr.decode("utf-8", "replace")))
    expected_path = os.path.splitext(case)[0] + ".expected"
    if os.environ.get("ZQ_UPDATE_GOLDEN") == "1":
        with open(expected_path, "w", encoding="utf-8") as f:
            f.write(result)
        return problems
    try:
        with open(expected_path, encoding="utf-8") as f:
            expected = f.read()
    except FileNotFoundError:
        expected = ""
    if expected != result:
        import difflib
        diff = "".join(difflib.unified_diff(expected.splitlines(True), result.splitlines(True),
                                            "expected", "actual"))
        problems.append("output differs:\n" + diff)
    return problems


HEADERS = ["zqpc_typecodes.h", "zqpctype.h", "zqpclib.h", "zqpcerrno.h", "sqlca.h", "zqpc_informix.h"]


def check_headers(args):
    """Each installed header alone, then all, as C99 and as C++."""
    problems = []
    with tempfile.TemporaryDirectory(prefix="zqpc-headers-") as work:
        for lang, compiler, std, suffix in (("C", args.cc, "-std=c99", ".c"),
                                            ("C++", args.cxx, "-std=c++11", ".cpp")):
            for name in HEADERS + ["all"]:
                src = os.path.join(work, "h" + suffix)
                with open(src, "w", encoding="utf-8") as f:
                    for h in (HEADERS if name == "all" else [name]):
                        f.write("#include <%s>\n" % h)
                    f.write("int zqpc_header_check(void) { return 0; }\n")
                proc = subprocess.run([compiler, std, "-Wall", "-Werror", "-pedantic", "-fsyntax-only",
                                       "-I", args.include, src], capture_output=True, text=True,
                                      timeout=TIMEOUT)
                if proc.returncode != 0:
                    problems.append("%s does not compile as %s:\n%s" % (name, lang, proc.stderr))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zqpc", required=True)
    parser.add_argument("--include", required=True)
    parser.add_argument("--cc", default="cc")
    parser.add_argument("--cxx", default="c++")
    parser.add_argument("cases", nargs="+")
    args = parser.parse_args()
    cases = []
    for c in args.cases:
        if os.path.isdir(c):
            cases += [os.path.join(c, n) for n in os.listdir(c) if n.endswith(".zqc")]
        else:
            cases.append(c)
    args.cases = cases
    failed = 0
    header_problems = check_headers(args)
    if header_problems:
        failed += 1
        print("FAIL installed headers")
        for p in header_problems:
            print(p)
    for case in sorted(args.cases):
        problems = run_case(case, args)
        name = os.path.basename(case)
        if problems:
            failed += 1
            print("FAIL %s" % name)
            for p in problems:
                print(p)
        else:
            print("ok   %s" % name)
    print("%d of %d cases failed" % (failed, len(args.cases)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
