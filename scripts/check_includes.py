#!/usr/bin/env python3
"""Checks the direction of #include between the layers of the tree.

Rules (quoted includes of repository headers; system headers and headers
generated into the build directory without a folder are not checked):
  - port/ is shared with the client programs: it includes nothing from
    server/, clients/ or tests/.
  - server/foundation/ is the bottom of the server: it includes only port/
    and server/foundation/, apart from the exceptions listed below by file
    and header.
  - server/storage/, server/transam/ and server/access/ sit below the
    commands, the executor, the planner and the parser: they include
    nothing from server/commands/, server/executor/, server/optimizer/ or
    server/parser/, apart from the exceptions listed below.
  - The exception lists stay true: an entry naming a file that does not
    exist or a header the file no longer includes is an error, and so is a
    file named twice.

Run by `make test` (CTest test include_directions):
    python3 scripts/check_includes.py SOURCE_DIR
    python3 scripts/check_includes.py --self-test
Exits with status 1 and one line per offending include when a rule is broken.
"""
import ast
import os
import re
import sys

import source_check

SOURCE_SUFFIXES = (".cpp", ".h", ".l", ".y", ".hpp")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')

# server/foundation/ files that reach above the foundation, and what for.
# "*" allows every server/ header (the configuration table points at the
# settings of every module).  Add an entry only with its reason.
FOUNDATION_EXCEPTIONS = {
    "server/foundation/guc_tables.cpp": ["*"],
    # The registry's hooks apply settings to the session's socket, report
    # them to the client, read the transaction nesting level and the local
    # buffers in use; SET arguments arrive as parse nodes.
    "server/foundation/guc.cpp": [
        "server/parser/scansup.h",
        "server/process/libzq_be.h",
        "server/process/wire.h",
        "server/process/zequanto.h",
        "server/storage/buffer/bufmgr.h",
        "server/transam/xact.h",
    ],
    # Settings in arrays are text[] values (ALTER ... SET).
    "server/foundation/guc_array.cpp": ["server/types/array.h", "server/types/varlena.h"],
    # Small files are opened through the virtual file layer, so that an
    # error closes them.
    "server/foundation/guc_file.l": ["server/storage/file/fd.h"],
    "server/foundation/copydir.cpp": ["server/storage/file/fd.h"],
    # The lock file records the shared memory segment and is removed by an
    # exit callback.
    "server/foundation/datadir.cpp": [
        "server/process/zq_shmem.h",
        "server/storage/file/fd.h",
        "server/storage/ipc.h",
    ],
    # SET TIME ZONE INTERVAL '...' reads an interval value.
    "server/foundation/tz/timezone_setting.cpp": ["server/types/timestamp.h"],
    "server/foundation/guc_describe.cpp": ["server/process/modes.h"],
    # Reports go to the client connection, the system logger and the exit
    # callbacks; the log line prefix shows the current transaction.
    "server/foundation/elog.cpp": [
        "server/process/libzq_be.h",
        "server/process/syslogger.h",
        "server/process/wire.h",
        "server/storage/ipc.h",
        "server/transam/xact.h",
    ],
    "server/foundation/globals.cpp": ["server/process/libzq_be.h", "server/process/modes.h"],
    # The function manager reaches SQL functions, detoasting and the OIDs of
    # the built-in languages, and reads argument and result types from the
    # calling expression.
    "server/foundation/fmgr.cpp": [
        "server/access/heap/tuptoaster.h",
        "server/catalog/catalog_oids.h",
        "server/catalog/lsyscache.h",
        "server/executor/functions.h",
        "server/nodes/list.h",
        "server/nodes/primnodes.h",
        "server/parser/parse_expr.h",
    ],
    # Hash tables hash with hash_any, key bitmap sets and live in shared
    # memory too.
    "server/foundation/hsearch.h": ["server/access/hash/hashfunc.h"],
    "server/foundation/dynahash.cpp": ["server/nodes/bitmapset.h", "server/storage/shmem.h"],
    # Resource owners record buffer pins, and their release gives back pins,
    # relation and catalog cache references, heavyweight locks and index
    # scans through the modules that own them.
    "server/foundation/resowner.h": ["server/storage/buffer/buf.h"],
    "server/foundation/resowner.cpp": [
        "server/access/gist/gist.h",
        "server/access/hash/hash.h",
        "server/access/rtree/rtree.h",
        "server/catalog/catcache.h",
        "server/catalog/rel.h",
        "server/catalog/relcache.h",
        "server/storage/buffer/bufmgr.h",
        "server/storage/lmgr/lock.h",
        "server/storage/proc.h",
    ],
}

# Files of the storage, transaction and access layers that reach up into the
# commands, executor, planner or parser, and what for.  A key may be a
# pattern ("*" within one folder level).
LOWER_LAYERS = ("server/storage/", "server/transam/", "server/access/")
UPPER_LAYERS = ("server/commands/", "server/executor/", "server/optimizer/", "server/parser/")
LOWER_LAYER_EXCEPTIONS = {
    # End-of-transaction hooks: commit and abort run the notification queue,
    # the ON COMMIT actions of temporary tables, deferred triggers and the
    # server programming interface's clean-up.
    "server/transam/xact.cpp": [
        "server/commands/async.h",
        "server/commands/tablecmds.h",
        "server/commands/trigger.h",
        "server/executor/spi.h",
    ],
    "server/transam/xact_sub.cpp": [
        "server/commands/async.h",
        "server/commands/tablecmds.h",
        "server/commands/trigger.h",
        "server/executor/spi.h",
    ],
    # The resource-manager table names the redo routines of databases,
    # sequences and tablespaces.
    "server/transam/rmgr.cpp": [
        "server/commands/dbcommands.h",
        "server/commands/sequence.h",
        "server/commands/tablespace.h",
    ],
    # A prepared transaction's NOTIFY names are sent when it commits; the
    # listing of prepared transactions is a set-returning function.
    "server/transam/twophase_rmgr.cpp": ["server/commands/async.h"],
    "server/transam/twophase.cpp": ["server/executor/funcapi.h", "server/executor/tuptable.h"],
    # An invalidation-queue overflow tells the notification listener.
    "server/storage/sinval.cpp": ["server/commands/async.h"],
    # A relation file in a tablespace creates the tablespace's database
    # directory on first use.
    "server/storage/smgr/smgr.cpp": ["server/commands/tablespace.h"],
    # Dropping a large object drops its comment.
    "server/storage/large_object/inv_api.cpp": ["server/commands/defrem.h"],
    # A descriptor built from a column definition resolves its type name.
    "server/access/common/tupdesc.cpp": ["server/parser/parse_type.h"],
    # Index methods: VACUUM's bulk-delete callback and statistics, and the
    # sort an index build feeds.
    "server/access/*/*": ["server/commands/vacuum.h", "server/executor/sort/tuplesort.h"],
}


def granted_lower(rel):
    granted = []
    for key, headers in LOWER_LAYER_EXCEPTIONS.items():
        if re.fullmatch(re.escape(key).replace(r"\*", "[^/]*"), rel):
            granted += headers
    return granted


def included(root, rel):
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
        return [m.group(1) for m in map(INCLUDE.match, f) if m]


def duplicate_keys(source):
    """Keys written twice in the exception tables of this script's text (a
    dict literal keeps only the last, so the first entry would be dead)."""
    dups = []
    for node in ast.walk(ast.parse(source)):
        if isinstance(node, ast.Dict):
            seen = set()
            for key in node.keys:
                if isinstance(key, ast.Constant) and isinstance(key.value, str):
                    if key.value in seen:
                        dups.append(key.value)
                    seen.add(key.value)
    return dups


def stale_exceptions(root, tables):
    """Entries of the exception tables that no longer say anything true."""
    stale = []
    for table in tables:
        for key, headers in table.items():
            if "*" in key:
                continue
            if not os.path.exists(os.path.join(root, key)):
                stale.append("%s: excepted but does not exist" % key)
                continue
            have = included(root, key)
            for header in headers:
                if header != "*" and header not in have:
                    stale.append("%s: excepted for \"%s\", which it does not include" % (key, header))
    return stale


def violations(root):
    found = []
    tops = ("port", "server/foundation") + tuple(t.rstrip("/") for t in LOWER_LAYERS)
    for rel, path in source_check.source_files(root, tops, SOURCE_SUFFIXES):
        with open(path, encoding="utf-8", errors="replace") as f:
            for lineno, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if m and not allowed(rel, m.group(1)):
                    found.append("%s:%d: includes \"%s\"" % (rel, lineno, m.group(1)))
    return found


def allowed(rel, header):
    if "/" not in header:
        return True  # generated into the build directory (zq_config.h, ...)
    if rel.startswith(LOWER_LAYERS):
        return not header.startswith(UPPER_LAYERS) or header in granted_lower(rel)
    if rel.startswith("port/"):
        return not header.startswith(("server/", "clients/", "tests/"))
    if header.startswith(("port/", "server/foundation/")):
        return True
    granted = FOUNDATION_EXCEPTIONS.get(rel, [])
    return header in granted or ("*" in granted and header.startswith("server/"))


def self_test():
    """The rules catch what they should, on a small tree of their own."""
    files = {
        "port/good.cpp": '#include "port/path.h"\n#include "zq_config.h"\n',
        "port/bad.h": '#include "server/foundation/c.h"\n',
        "server/foundation/good.cpp": '#include "server/foundation/elog.h"\n#include <vector>\n',
        "server/foundation/bad.cpp": '  # include "server/nodes/list.h"\n',
        "server/foundation/guc_tables.cpp": '#include "server/optimizer/cost.h"\n',
        "server/foundation/fmgr.cpp": '#include "server/executor/functions.h"\n'
                                      '#include "server/executor/spi.h"\n',
        "server/nodes/free.cpp": '#include "server/parser/parser.h"\n',
        "server/storage/bad.cpp": '#include "server/executor/executor.h"\n',
        "server/access/gist/gistvacuum.cpp": '#include "server/commands/vacuum.h"\n',
        "server/access/gist/deeper/x.cpp": '#include "server/commands/vacuum.h"\n',
        "server/transam/rmgr.cpp": '#include "server/commands/sequence.h"\n',
    }
    got, stale = source_check.check_tree(files, lambda root: (
        violations(root),
        stale_exceptions(root, [{
            "server/transam/rmgr.cpp": ["server/commands/sequence.h", "server/commands/tablespace.h"],
            "server/foundation/gone.cpp": ["server/nodes/list.h"],
            "server/access/*/*": ["server/commands/vacuum.h"],
        }])))
    expected = [
        'port/bad.h:1: includes "server/foundation/c.h"',
        'server/foundation/bad.cpp:1: includes "server/nodes/list.h"',
        'server/foundation/fmgr.cpp:2: includes "server/executor/spi.h"',
        'server/storage/bad.cpp:1: includes "server/executor/executor.h"',
        'server/access/gist/deeper/x.cpp:1: includes "server/commands/vacuum.h"',
    ]
    expected_stale = [
        'server/transam/rmgr.cpp: excepted for "server/commands/tablespace.h", which it does not include',
        "server/foundation/gone.cpp: excepted but does not exist",
    ]
    dups = duplicate_keys('T = {"a": [1], "b": [2], "a": [3]}\nU = {"a": 1}\n')
    if sorted(got) != sorted(expected) or sorted(stale) != sorted(expected_stale) or dups != ["a"]:
        print("self-test failed: got %s, stale %s, duplicates %s" % (got, stale, dups))
        return 1
    return 0


def findings(root):
    found = violations(root)
    with open(os.path.abspath(__file__), encoding="utf-8") as f:
        found += ["exception table names \"%s\" twice" % k for k in duplicate_keys(f.read())]
    return found + stale_exceptions(root, [FOUNDATION_EXCEPTIONS, LOWER_LAYER_EXCEPTIONS])


def main(argv):
    return source_check.main(argv, __doc__, self_test, findings,
                             "include direction broken (see scripts/check_includes.py for the rules)")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
