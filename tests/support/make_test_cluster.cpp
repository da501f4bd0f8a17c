/*
 * zq_test_cluster DIR: makes a new cluster in DIR (which must exist and be
 * empty) for tests that start the server as a real program: the
 * directories, ZQ_VERSION, the control file and the first WAL segment with
 * its shutdown checkpoint, an empty configuration file, an ident map and an
 * access file that trusts local connections.  Tests rewrite the access and
 * role files they need.  Run it as the account the server will run as.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/wal_fixture.h"

namespace
{

bool write_text(const char *name, const char *text)
{
    FILE *f = fopen(name, "w");
    if (f == nullptr)
        return false;
    fputs(text, f);
    return fclose(f) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    umask(077);
    if (chdir(argv[1]) != 0) {
        fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], strerror(errno));
        return 1;
    }
    for (const char *dir : {"global", "base", "base/1", "zq_clog", "zq_subtrans", "zq_multixact",
                            "zq_multixact/offsets", "zq_multixact/members", "zq_tblspc"}) {
        if (mkdir(dir, 0700) != 0) {
            fprintf(stderr, "%s: could not create %s: %s\n", argv[0], dir, strerror(errno));
            return 1;
        }
    }
    ZqWriteFreshCluster();
    ZqWriteFirstSegment();
    if (!write_text("ZQ_VERSION", "8.1\n") || !write_text("zequantodb.conf", "") ||
        !write_text("zq_ident.conf", "") || !write_text("zq_hba.conf", "local all all trust\n")) {
        fprintf(stderr, "%s: could not write the configuration: %s\n", argv[0], strerror(errno));
        return 1;
    }
    return 0;
}
