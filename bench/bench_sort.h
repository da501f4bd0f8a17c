/* What the sort benchmarks share: a directory for temporary files and the
 * int4 ordering operator. */
#ifndef ZQ_BENCH_BENCH_SORT_H
#define ZQ_BENCH_BENCH_SORT_H

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_optab.h"
#include "server/foundation/copydir.h"
#include "server/foundation/datadir.h"
#include "server/storage/file/fd.h"

/* A temporary data directory with database directory base/1, the working
 * directory while it exists, so sorts can make temporary files. */
class BenchTempFiles
{
  public:
    BenchTempFiles()
    {
        char tmpl[] = "/tmp/zqbench.XXXXXX";
        dir_ = mkdtemp(tmpl);
        if (chdir(dir_.c_str()) != 0)
            abort();
        mkdir("base", 0700);
        mkdir("base/1", 0700);
        SetDatabasePath("base/1");
        static bool initialized = false;
        if (!initialized) {
            InitFileAccess();
            initialized = true;
        }
    }
    ~BenchTempFiles()
    {
        AtEOXact_Files();
        if (chdir("/") != 0)
            abort();
        rmtree(dir_.c_str(), true);
    }

  private:
    std::string dir_;
};

/* The OID of int4's "<", from the built-in operator rows. */
inline Oid int4_less_operator()
{
    for (int i = 0; i < builtin_operator_count; i++) {
        const BuiltinOperatorRow &r = builtin_operator_rows[i];
        if (r.oprname[0] == '<' && r.oprname[1] == '\0' && r.oprleft == INT4OID &&
            r.oprright == INT4OID)
            return r.oid;
    }
    abort();
}

#endif
