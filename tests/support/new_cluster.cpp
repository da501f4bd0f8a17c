/*
 * A new cluster (see new_cluster.h): the directories and ZQ_VERSION; then,
 * as a stand-alone process with private shared memory, the first WAL
 * segment and control file (BootStrapXLOG), start-up and a shutdown
 * checkpoint; an empty configuration file, an empty ident map and an
 * access file that trusts local connections.
 */
#include "tests/support/new_cluster.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "server/foundation/datadir.h"
#include "server/foundation/elog.h"
#include "server/foundation/guc.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/file/fd.h"
#include "server/storage/ipc.h"
#include "server/storage/ipci.h"
#include "server/storage/smgr/smgr.h"
#include "server/transam/checkpoint.h"
#include "server/transam/xlog.h"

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

bool make_directories(void)
{
    static const char *const dirs[] = {"global",
                                       "base",
                                       "base/1",
                                       "zq_xlog",
                                       "zq_xlog/archive_status",
                                       "zq_clog",
                                       "zq_subtrans",
                                       "zq_multixact",
                                       "zq_multixact/offsets",
                                       "zq_multixact/members",
                                       "zq_tblspc",
                                       "zq_twophase"};
    for (const char *dir : dirs) {
        if (mkdir(dir, 0700) != 0) {
            fprintf(stderr, "could not create %s: %s\n", dir, strerror(errno));
            return false;
        }
    }
    return true;
}

/* The log, the control file and the status logs of a new cluster. */
void bootstrap_log(int port)
{
    /* Reading the control file sets settings (lc_collate, lc_ctype). */
    InitializeGUCOptions();
    MaxBackends = 4;
    NBuffers = 16;
    SetProcessingMode(BootstrapProcessing);
    CreateSharedMemoryAndSemaphores(true, port);
    InitFileAccess();
    smgrinit();
    InitBufferPoolAccess();
    InitBufferPoolBackend();
    BootStrapXLOG();
    StartupXLOG();
    SetProcessingMode(NormalProcessing);
    CreateCheckPoint(true, true);
}

} // namespace

int ZqNewCluster(const char *dir, int port)
{
    MyProcPid = getpid();
    umask(077);
    SetDataDir(dir);
    ChangeToDataDir();
    if (!make_directories())
        return 1;
    if (!write_text("ZQ_VERSION", "8.1\n") || !write_text("zequantodb.conf", "") ||
        !write_text("zq_ident.conf", "") || !write_text("zq_hba.conf", "local all all trust\n")) {
        fprintf(stderr, "could not write the configuration: %s\n", strerror(errno));
        return 1;
    }
    int status = 0;
    ZQ_TRY();
    {
        bootstrap_log(port);
    }
    ZQ_CATCH();
    {
        EmitErrorReport();
        FlushErrorState();
        status = 1;
    }
    ZQ_END_TRY();
    /* Detaches and removes the shared memory and semaphores. */
    shmem_exit(status);
    on_exit_reset();
    return status;
}
