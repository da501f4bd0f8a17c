/*
 * The background writer: the auxiliary process that writes dirty shared
 * buffers a little at a time, performs every checkpoint of a running
 * server, and collects the fsync requests of backends.
 *
 * Shared area "Background Writer Data": the writer's process id, the
 * checkpoint counters (started, done, failed) with which a requester sees a
 * checkpoint begin, end and fail, and the queue of fsync requests.  The
 * counters are single aligned words written by the writer alone (the
 * time-warning request also by requesters) and read without a lock with
 * relaxed atomics; the queue is guarded by BgWriterRequestLock, held only
 * to append or to take the whole queue.  The queue never holds the same
 * segment twice: one fsync covers every write made before it, so a request
 * for a segment already queued is already served.  Without that a scan
 * that evicts its own dirty pages would queue one request per page, fill
 * the queue between two rounds of the writer and fsync in the backend.
 *
 * Signals: SIGINT asks for a checkpoint, SIGUSR2 for the shutdown
 * checkpoint and exit, SIGHUP for a configuration reload; the handlers
 * only raise flags, which the loop's sleep tests every second.  SIGQUIT
 * ends the process at once (_exit, no clean-up).
 */
#include "server/process/bgwriter.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include "port/zq_sleep.h"
#include "server/foundation/elog.h"
#include "server/foundation/guc.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc.h"
#include "server/foundation/resowner.h"
#include "server/process/zqsignal.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/file/fd.h"
#include "server/storage/freespace/freespace.h"
#include "server/storage/ipc.h"
#include "server/storage/lwlock.h"
#include "server/storage/shmem.h"
#include "server/storage/smgr/smgr.h"
#include "server/transam/checkpoint.h"
#include "server/transam/xlog.h"

/* Settings, with their built-in defaults. */
int BgWriterDelay = 200;
int bgwriter_lru_maxpages = 5;
int bgwriter_all_maxpages = 5;
double bgwriter_lru_percent = 1;
double bgwriter_all_percent = 0.333;

namespace
{

typedef struct BgWriterRequest {
    RelFileNode rnode;
    uint32 segno;
} BgWriterRequest;
static_assert(sizeof(BgWriterRequest) == 16);

typedef struct BgWriterShmemStruct {
    int bgwriter_pid;
    int ckpt_started;
    int ckpt_done;
    int ckpt_failed;
    int ckpt_time_warn;
    int num_requests;
    int max_requests;
    BgWriterRequest requests[1]; /* max_requests entries */
} BgWriterShmemStruct;
static_assert(offsetof(BgWriterShmemStruct, requests) == 28);

BgWriterShmemStruct *BgWriterShmem = nullptr;

/* In the writer itself. */
bool am_bg_writer = false;
volatile sig_atomic_t got_SIGHUP = false;
volatile sig_atomic_t checkpoint_requested = false;
volatile sig_atomic_t shutdown_requested = false;
time_t last_checkpoint_time;
/* A checkpoint is in progress (for error recovery). */
bool ckpt_active = false;

inline int read_counter(const int *p)
{
    return __atomic_load_n(p, __ATOMIC_RELAXED);
}

inline void write_counter(int *p, int value)
{
    __atomic_store_n(p, value, __ATOMIC_RELAXED);
}

void BgSigHupHandler(int)
{
    got_SIGHUP = true;
}

void ReqCheckpointHandler(int)
{
    checkpoint_requested = true;
}

void ReqShutdownHandler(int)
{
    shutdown_requested = true;
}

/* SIGQUIT: the supervisor stops everything after a crash; nothing of
 * shared memory may be touched on the way out. */
void bg_quickdie(int)
{
    sigprocmask(SIG_SETMASK, &BlockSig, nullptr);
    _exit(1);
}

/* Exit callback: requests are no longer taken once the writer is gone. */
void bgwriter_quit(int, Datum)
{
    LWLockAcquire(BgWriterRequestLock, LW_EXCLUSIVE);
    write_counter(&BgWriterShmem->bgwriter_pid, 0);
    LWLockRelease(BgWriterRequestLock);
}

bool any_request(void)
{
    return got_SIGHUP || checkpoint_requested || shutdown_requested;
}

void install_signals(void)
{
    wzsignal(SIGHUP, BgSigHupHandler);
    wzsignal(SIGINT, ReqCheckpointHandler);
    wzsignal(SIGTERM, SIG_IGN);
    wzsignal(SIGQUIT, bg_quickdie);
    wzsignal(SIGALRM, SIG_IGN);
    wzsignal(SIGPIPE, SIG_IGN);
    wzsignal(SIGUSR1, SIG_IGN);
    wzsignal(SIGUSR2, ReqShutdownHandler);
    wzsignal(SIGCHLD, SIG_DFL);
    wzsignal(SIGTTIN, SIG_DFL);
    wzsignal(SIGTTOU, SIG_DFL);
    wzsignal(SIGCONT, SIG_DFL);
    wzsignal(SIGWINCH, SIG_DFL);
    /* A crash of another process must reach us whatever we are doing. */
    sigdelset(&BlockSig, SIGQUIT);
}

/* After an ERROR: the least clean-up that lets the writer go on. */
void recover_from_error(MemoryContext bgwriter_context)
{
    error_context_stack = nullptr;
    HOLD_INTERRUPTS();
    EmitErrorReport();
    LWLockReleaseAll();
    AbortBufferIO();
    UnlockBuffers();
    ResourceOwnerRelease(CurrentResourceOwner, ReleasePhaseBeforeLocks, false, true);
    AtEOXact_Buffers(false);
    AtEOXact_Files();
    /* A checkpoint that failed is over: requesters see it failed. */
    if (ckpt_active) {
        write_counter(&BgWriterShmem->ckpt_failed, read_counter(&BgWriterShmem->ckpt_failed) + 1);
        write_counter(&BgWriterShmem->ckpt_done, read_counter(&BgWriterShmem->ckpt_started));
        ckpt_active = false;
    }
    MemoryContextSwitchTo(bgwriter_context);
    FlushErrorState();
    MemoryContextResetAndDeleteChildren(bgwriter_context);
    RESUME_INTERRUPTS();
    /* Do not flood the log with a failure that repeats at once. */
    zq_usleep(1000000L);
}

/* The pause between rounds: short while buffer writing is on, else ten
 * seconds, cut short in one-second steps by any request. */
void bgwriter_sleep(void)
{
    long udelay;
    if ((bgwriter_all_percent > 0.0 && bgwriter_all_maxpages > 0) ||
        (bgwriter_lru_percent > 0.0 && bgwriter_lru_maxpages > 0))
        udelay = BgWriterDelay * 1000L;
    else
        udelay = 10000000L;
    while (udelay > 1000000L) {
        if (any_request())
            break;
        zq_usleep(1000000L);
        AbsorbFsyncRequests();
        udelay -= 1000000L;
    }
    if (!any_request())
        zq_usleep(udelay);
}

/* One round: a checkpoint when one is due or asked for, else a round of
 * buffer writing. */
void bgwriter_round(void)
{
    bool do_checkpoint = false;
    bool force_checkpoint = false;
    if (checkpoint_requested) {
        checkpoint_requested = false;
        do_checkpoint = true;
        force_checkpoint = true;
    }
    time_t now = time(nullptr);
    int elapsed_secs = (int)(now - last_checkpoint_time);
    if (elapsed_secs >= CheckPointTimeout)
        do_checkpoint = true;

    if (!do_checkpoint) {
        BgBufferSync();
        return;
    }
    if (read_counter(&BgWriterShmem->ckpt_time_warn) && elapsed_secs < CheckPointWarning)
        ereport(LOG, (errmsg("checkpoints are occurring too frequently (%d seconds apart)",
                             elapsed_secs),
                      errhint("Consider increasing the configuration parameter "
                              "\"checkpoint_segments\".")));
    write_counter(&BgWriterShmem->ckpt_time_warn, 0);
    ckpt_active = true;
    write_counter(&BgWriterShmem->ckpt_started, read_counter(&BgWriterShmem->ckpt_started) + 1);

    CreateCheckPoint(false, force_checkpoint);
    /* Files of relations dropped meanwhile must not stay open. */
    smgrcloseall();

    write_counter(&BgWriterShmem->ckpt_done, read_counter(&BgWriterShmem->ckpt_started));
    /* The start, not the end: time-driven checkpoints keep their spacing. */
    last_checkpoint_time = now;
    ckpt_active = false;
}

/* The writer's pid, waiting for it to take its place: the supervisor
 * starts it when recovery ends, at the moment it starts accepting
 * sessions, so a session's first statement may come before the writer has
 * installed its handlers.  It always comes, unless a crash reset (which
 * ends this session too) or a shutdown intervenes; the wait is bounded all
 * the same.  0 if it never came. */
int wait_for_writer(void)
{
    constexpr int kWriterStartWaitMillis = 60 * 1000;
    constexpr int kPollMillis = 10;
    for (int waited = 0;; waited += kPollMillis) {
        int pid = read_counter(&BgWriterShmem->bgwriter_pid);
        if (pid != 0 || waited >= kWriterStartWaitMillis)
            return pid;
        CHECK_FOR_INTERRUPTS();
        zq_usleep(kPollMillis * 1000L);
    }
}

} // namespace

Size BgWriterShmemSize(void)
{
    return add_size(offsetof(BgWriterShmemStruct, requests),
                    mul_size((Size)NBuffers, sizeof(BgWriterRequest)));
}

void BgWriterShmemInit(void)
{
    bool found;
    BgWriterShmem = static_cast<BgWriterShmemStruct *>(
        ShmemInitStruct("Background Writer Data", BgWriterShmemSize(), &found));
    if (BgWriterShmem == nullptr)
        ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY),
                        errmsg("not enough shared memory for background writer")));
    if (found)
        return;
    memset(BgWriterShmem, 0, sizeof(BgWriterShmemStruct));
    BgWriterShmem->max_requests = NBuffers;
}

void BackgroundWriterMain(void)
{
    Assert(BgWriterShmem != nullptr);
    /* Handlers first: whoever sees the pid may signal it. */
    install_signals();
    write_counter(&BgWriterShmem->bgwriter_pid, MyProcPid);
    on_shmem_exit(bgwriter_quit, 0);
    am_bg_writer = true;

    last_checkpoint_time = time(nullptr);
    /* Pins taken while writing are recorded, so that an error lets go of
     * them. */
    CurrentResourceOwner = ResourceOwnerCreate(nullptr, "Background Writer");

    MemoryContext bgwriter_context =
        AllocSetContextCreate(TopMemoryContext, "Background Writer", ALLOCSET_DEFAULT_MINSIZE,
                              ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    MemoryContextSwitchTo(bgwriter_context);

    for (;;) {
        ZQ_TRY();
        {
            sigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);
            for (;;) {
                /* The supervisor is gone: nothing to write for. */
                if (!ZequhubIsAlive(true))
                    exit(1);
                AbsorbFsyncRequests();
                if (got_SIGHUP) {
                    got_SIGHUP = false;
                    ProcessConfigFile(GUC_SIGHUP);
                }
                if (shutdown_requested) {
                    ShutdownXLOG(0, 0);
                    DumpFreeSpaceMap();
                    proc_exit(0);
                }
                bgwriter_round();
                bgwriter_sleep();
            }
        }
        ZQ_CATCH();
        {
            recover_from_error(bgwriter_context);
        }
        ZQ_END_TRY();
    }
}

void RequestCheckpoint(bool waitforit, bool warnontime)
{
    /* A stand-alone process has no writer: it checkpoints itself. */
    if (!IsZequhubEnvironment || BgWriterShmem == nullptr) {
        CreateCheckPoint(false, true);
        smgrcloseall();
        return;
    }
    int old_failed = read_counter(&BgWriterShmem->ckpt_failed);
    int old_started = read_counter(&BgWriterShmem->ckpt_started);
    if (warnontime)
        write_counter(&BgWriterShmem->ckpt_time_warn, 1);

    int elevel = waitforit ? ERROR : LOG;
    int pid = waitforit ? wait_for_writer() : read_counter(&BgWriterShmem->bgwriter_pid);
    /* Without a writer there is nobody to signal (and kill(0) would signal
     * our whole process group). */
    if (pid == 0) {
        elog(elevel, "could not request checkpoint because bgwriter not running");
        return;
    }
    if (kill(pid, SIGINT) != 0) {
        elog(elevel, "could not signal for checkpoint: %m");
        return;
    }
    if (!waitforit)
        return;

    /* First the start of a checkpoint after our request, then its end; the
     * difference is taken in 8 bits, so the counters may wrap. */
    while (read_counter(&BgWriterShmem->ckpt_started) == old_started) {
        CHECK_FOR_INTERRUPTS();
        zq_usleep(100000L);
    }
    int new_started = read_counter(&BgWriterShmem->ckpt_started);
    while ((int8)(read_counter(&BgWriterShmem->ckpt_done) - new_started) < 0) {
        CHECK_FOR_INTERRUPTS();
        zq_usleep(100000L);
    }
    if (read_counter(&BgWriterShmem->ckpt_failed) != old_failed)
        ereport(ERROR, (errmsg("checkpoint request failed"),
                        errhint("Consult the server log for details.")));
}

bool ForwardFsyncRequest(RelFileNode rnode, uint32 segno)
{
    if (!IsUnderZequhub || BgWriterShmem == nullptr)
        return false;
    Assert(!am_bg_writer);
    LWLockAcquire(BgWriterRequestLock, LW_EXCLUSIVE);
    if (BgWriterShmem->bgwriter_pid == 0) {
        LWLockRelease(BgWriterRequestLock);
        return false;
    }
    /* The newest requests are the likeliest to match. */
    for (int i = BgWriterShmem->num_requests - 1; i >= 0; i--) {
        const BgWriterRequest &queued = BgWriterShmem->requests[i];
        if (queued.segno == segno && RelFileNodeEquals(queued.rnode, rnode)) {
            LWLockRelease(BgWriterRequestLock);
            return true;
        }
    }
    if (BgWriterShmem->num_requests >= BgWriterShmem->max_requests) {
        LWLockRelease(BgWriterRequestLock);
        return false;
    }
    BgWriterRequest *request = &BgWriterShmem->requests[BgWriterShmem->num_requests++];
    request->rnode = rnode;
    request->segno = segno;
    LWLockRelease(BgWriterRequestLock);
    return true;
}

void AbsorbFsyncRequests(void)
{
    if (!am_bg_writer)
        return;

    /* The hand-over happens outside the lock, so backends do not wait on
     * the storage manager's table; an error in it would lose requests, so
     * it is made a PANIC. */
    START_CRIT_SECTION();
    LWLockAcquire(BgWriterRequestLock, LW_EXCLUSIVE);
    int n = BgWriterShmem->num_requests;
    BgWriterRequest *requests = nullptr;
    if (n > 0) {
        requests = palloc_array(BgWriterRequest, n);
        memcpy(requests, BgWriterShmem->requests, n * sizeof(BgWriterRequest));
    }
    BgWriterShmem->num_requests = 0;
    LWLockRelease(BgWriterRequestLock);

    for (int i = 0; i < n; i++)
        RememberFsyncRequest(requests[i].rnode, requests[i].segno);
    if (requests != nullptr)
        pfree(requests);
    END_CRIT_SECTION();
}
