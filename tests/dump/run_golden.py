#!/usr/bin/env python3
"""Golden plain dumps: each tests/dump/cases/<name>.test holds a script
and the plain dumps zq_export makes of it with some option sets.

    # what the case shows (comment lines before the script)
    CREATE TABLE t (...);
    ...
    ==== zq_export
    <the dump, as zq_export prints it>
    ==== zq_export -d
    <the dump with -d>

The script runs through zqsh (ON_ERROR_STOP, the test modules' paths in
:types_test_module, :trigger_test_module and :defrem_test_module) in a
database of the case's name made from template0, on one server for the
whole run (tests/dump/dumpfixture.py).  Each "==== zq_export OPTIONS" line
is run with those options and the database name; what follows it, up to
the next such line, is its expected output: standard output, then
"---- stderr" and standard error when there is any, then "---- status N"
when the status is not 0.  The test modules' directory is shown as
$MODULES.

With ZQ_UPDATE_GOLDEN=1 the outputs are written into the files for review
(`git diff tests/dump/cases`).  Names on the command line pick cases.
"""
import difflib
import glob
import os
import shlex
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import dumpfixture  # noqa: E402

CASES = os.path.join(HERE, "cases")
MARK = "==== zq_export"


def parse(path):
    """(script, [option line, ...], expected text after the script)"""
    with open(path) as f:
        text = f.read()
    lines = text.splitlines(keepends=True)
    first = next((i for i, line in enumerate(lines) if line.startswith(MARK)), len(lines))
    script = "".join(line for line in lines[:first] if not line.startswith("#"))
    options = [line[len(MARK):].strip() for line in lines[first:] if line.startswith(MARK)]
    return script, options, "".join(lines[first:])


def run_case(cluster, name, path):
    script, options, expected = parse(path)
    if not options:
        options = [""]
    # The database stays until the cluster goes.
    cluster.create_database(name, template="template0")
    cluster.run_script(name, cluster.write(name + ".sql", script),
                       *dumpfixture.module_variables())
    actual = []
    for opts in options:
        status, out, err = cluster.run("zq_export", *shlex.split(opts), name)
        block = "%s%s\n%s" % (MARK, " " + opts if opts else "", out)
        if err:
            block += "---- stderr\n" + err
        if status != 0:
            block += "---- status %d\n" % status
        actual.append(block.replace(dumpfixture.MODULE_DIR, "$MODULES"))
    return expected, "".join(actual)


def main(argv):
    update = os.environ.get("ZQ_UPDATE_GOLDEN", "") not in ("", "0")
    paths = sorted(glob.glob(os.path.join(CASES, "*.test")))
    if argv:
        paths = [p for p in paths if os.path.basename(p)[:-5] in argv]
    cluster = dumpfixture.DumpCluster()
    failed = []
    try:
        for path in paths:
            name = os.path.basename(path)[:-5]
            try:
                expected, actual = run_case(cluster, name, path)
            except dumpfixture.ProgramError as e:
                print("FAIL %s: %s" % (name, e))
                failed.append(name)
                continue
            if update:
                with open(path) as f:
                    head = f.read().split(MARK, 1)[0]
                with open(path, "w") as f:
                    f.write(head + actual)
                print("wrote %s" % name)
            elif actual != expected:
                print("FAIL %s" % name)
                sys.stdout.writelines(difflib.unified_diff(
                    expected.splitlines(keepends=True), actual.splitlines(keepends=True),
                    "expected", "actual"))
                failed.append(name)
            else:
                print("ok %s" % name)
    finally:
        if failed:
            print("---- server log (tail)\n" + cluster.log_tail())
        cluster.close()
    if failed:
        print("failed: " + " ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
