#!/usr/bin/env python3
"""Checks the direction of #include between the layers of the tree.

Rules (quoted includes of repository headers; system headers and headers
generated into the build directory without a folder are not checked):
  - port/ is shared with the client programs: it includes nothing from
    server/, clients/ or tests/.
  - server/foundation/ is the bottom of the server: it includes only port/
    and server/foundation/, apart from the exceptions listed below by file
    and header.

Run by `make test` (CTest test include_directions):
    python3 scripts/check_includes.py SOURCE_DIR
    python3 scripts/check_includes.py --self-test
Exits with status 1 and one line per offending include when a rule is broken.
"""
import os
import re
import sys
import tempfile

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
    # Resource owners record buffer pins by buffer number.
    "server/foundation/resowner.h": ["server/storage/buffer/buf.h"],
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
    "server/foundation/guc_set.cpp": [
        "server/nodes/list.h",
        "server/nodes/parsenodes.h",
        "server/nodes/value.h",
        "server/types/ruleutils.h",
        "server/types/varlena.h",
    ],
    "server/foundation/guc_describe.cpp": ["server/process/modes.h"],
    # The session's role is read from zq_authid at start.
    "server/foundation/miscinit_stub.cpp": [
        "server/catalog/catalog_structs.h",
        "server/catalog/syscache.h",
    ],
    # SHOW sends its rows through a result destination.
    "server/foundation/guc_show.cpp": [
        "server/access/common/tupdesc.h",
        "server/catalog/catalog_oids.h",
        "server/executor/executor.h",
    ],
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
    # The multi-call protocol registers its shut-down callback in the
    # executor's expression context; result types are classified from the
    # catalogs.
    "server/foundation/funcapi.cpp": ["*"],
    # Process start-up attaches the process to shared memory, storage, the
    # log, the invalidation queue and the catalog caches in a fixed order;
    # it reads the flat database file with the supervisor's reader.
    "server/foundation/postinit.cpp": [
        "server/access/common/scankey.h",
        "server/access/heap/heapam.h",
        "server/access/index/genam.h",
        "server/catalog/catalog.h",
        "server/catalog/namespace.h",
        "server/catalog/catalog_oids.h",
        "server/catalog/catalog_structs.h",
        "server/storage/procarray.h",
        "server/transam/snapshot.h",
        "server/types/name.h",
        "server/catalog/relcache.h",
        "server/catalog/syscache.h",
        "server/process/hba.h",
        "server/storage/buffer/bufmgr.h",
        "server/storage/file/fd.h",
        "server/storage/ipc.h",
        "server/storage/ipci.h",
        "server/storage/lmgr/lock.h",
        "server/storage/proc.h",
        "server/storage/sinval.h",
        "server/storage/smgr/smgr.h",
        "server/transam/xact.h",
        "server/transam/xlog.h",
        "server/types/acl.h",
        "server/types/array.h",
        # Autovacuum starts like a backend with its own rules, and a
        # backend announces itself to the statistics collector.
        "server/process/autovacuum.h",
        "server/process/zqstat.h",
    ],
    # Session identity reads roles from the role cache, records the role in
    # the process record, counts its backends and applies its settings.
    "server/foundation/miscinit.cpp": [
        "server/catalog/catalog_oids.h",
        "server/catalog/catalog_structs.h",
        "server/catalog/syscache.h",
        "server/storage/proc.h",
        "server/storage/procarray.h",
        "server/types/array.h",
    ],
    # The flat files are written from the shared catalogs' heaps, also
    # through the redo-time relations after recovery, under the catalogs'
    # locks, at transaction end; the flat-file trigger reads its call data;
    # after recovery the database list also tells which database directories
    # a crash left behind.
    "server/foundation/flatfiles.cpp": [
        "server/access/heap/heapam.h",
        "server/catalog/catalog_oids.h",
        "server/catalog/catalog_structs.h",
        "server/catalog/syscache.h",
        "server/commands/dbcommands.h",
        "server/commands/trigger.h",
        "server/storage/file/fd.h",
        "server/storage/ipc.h",
        "server/transam/snapshot.h",
        "server/transam/transam.h",
        "server/transam/twophase.h",
        "server/transam/varsup.h",
        "server/transam/xact.h",
        "server/transam/xlogutils.h",
        "server/types/timestamp.h",
    ],
    "server/foundation/funcapi.h": ["server/nodes/execnodes.h"],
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
    # A portal holds query trees, parameters and a row descriptor; dropping
    # one runs the cursor commands' hooks and ends its tuple store, and a
    # portal belongs to the subtransaction that made it.
    "server/foundation/portal.h": [
        "server/access/common/tupdesc.h",
        "server/nodes/list.h",
        "server/nodes/params.h",
        "server/nodes/parsenodes.h",
    ],
    "server/foundation/portalmem.cpp": [
        "server/commands/portalcmds.h",
        "server/executor/sort/tuplestore.h",
        "server/transam/xact.h",
    ],
}


def violations(root):
    found = []
    for top in ("port", "server/foundation"):
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as f:
                    for lineno, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m and not allowed(rel, m.group(1)):
                            found.append("%s:%d: includes \"%s\"" % (rel, lineno, m.group(1)))
    return found


def allowed(rel, header):
    if "/" not in header:
        return True  # generated into the build directory (zq_config.h, ...)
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
    }
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
        got = violations(root)
    expected = [
        'port/bad.h:1: includes "server/foundation/c.h"',
        'server/foundation/bad.cpp:1: includes "server/nodes/list.h"',
        'server/foundation/fmgr.cpp:2: includes "server/executor/spi.h"',
    ]
    if sorted(got) != sorted(expected):
        print("self-test failed: got %s" % got)
        return 1
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    found = violations(argv[1])
    for v in found:
        print(v)
    if found:
        print("include direction broken (see scripts/check_includes.py for the rules)")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
