/*
 * Process exit callbacks and supervisor signals.
 *
 * proc_exit runs the shared-memory callbacks, then the process callbacks,
 * each list last registered first.  The count is lowered before each call,
 * so a callback that fails and re-enters proc_exit (an error during exit
 * becomes FATAL, which calls proc_exit again) is not run twice, nor are the
 * ones that ran before it.
 */
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/storage/ipc.h"
#include "server/storage/shmem.h"

bool proc_exit_inprogress = false;

typedef struct ExitCallback {
    zq_on_exit_callback function;
    Datum arg;
} ExitCallback;

static ExitCallback on_proc_exit_list[MAX_ON_EXITS];
static ExitCallback on_shmem_exit_list[MAX_ON_EXITS];
static int on_proc_exit_index = 0;
static int on_shmem_exit_index = 0;

namespace
{
/* Builds whose checks run at exit (the address sanitizer's leak check)
 * keep the full exit() everywhere. */
#if defined(__SANITIZE_ADDRESS__)
constexpr bool exit_runs_checks = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool exit_runs_checks = true;
#else
constexpr bool exit_runs_checks = false;
#endif
#else
constexpr bool exit_runs_checks = false;
#endif
} // namespace

void proc_exit(int code)
{
    proc_exit_inprogress = true;

    /* No interrupt may start new work while we exit. */
    InterruptPending = false;
    ProcDiePending = false;
    QueryCancelPending = false;
    ImmediateInterruptOK = false;
    InterruptHoldoffCount = 1;
    CritSectionCount = 0;

    elog(DEBUG3, "proc_exit(%d)", code);

    shmem_exit(code);

    while (--on_proc_exit_index >= 0)
        (*on_proc_exit_list[on_proc_exit_index].function)(
            code, on_proc_exit_list[on_proc_exit_index].arg);
    on_proc_exit_index = 0;

    elog(DEBUG3, "exit(%d)", code);
    if (IsUnderZequhub && !exit_runs_checks) {
        /* A child of the supervisor has run its own exit callbacks above;
         * what exit() would add is the static destructors and library
         * finalizers of a process image that ends here, and running them
         * faults in (and lazily binds) code the child never used, which
         * was a tenth of a short session's cost.  Only buffered output
         * must not be lost. */
        fflush(nullptr);
        _exit(code);
    }
    exit(code);
}

void shmem_exit(int code)
{
    elog(DEBUG3, "shmem_exit(%d)", code);

    while (--on_shmem_exit_index >= 0)
        (*on_shmem_exit_list[on_shmem_exit_index].function)(
            code, on_shmem_exit_list[on_shmem_exit_index].arg);
    on_shmem_exit_index = 0;
}

void on_proc_exit(zq_on_exit_callback function, Datum arg)
{
    if (on_proc_exit_index >= MAX_ON_EXITS)
        ereport(FATAL, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg_internal("out of on_proc_exit slots")));
    on_proc_exit_list[on_proc_exit_index].function = function;
    on_proc_exit_list[on_proc_exit_index].arg = arg;
    ++on_proc_exit_index;
}

void on_shmem_exit(zq_on_exit_callback function, Datum arg)
{
    if (on_shmem_exit_index >= MAX_ON_EXITS)
        ereport(FATAL, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg_internal("out of on_shmem_exit slots")));
    on_shmem_exit_list[on_shmem_exit_index].function = function;
    on_shmem_exit_list[on_shmem_exit_index].arg = arg;
    ++on_shmem_exit_index;
}

void on_exit_reset(void)
{
    on_shmem_exit_index = 0;
    on_proc_exit_index = 0;
}

/* The supervisor-signal flags "ZHSignalFlags" in shared memory; null in a
 * process without shared memory. */
static uint32 *ZHSignalFlags = nullptr;

void ZHSignalInit(void)
{
    bool found;
    ZHSignalFlags = static_cast<uint32 *>(
        ShmemInitStruct("ZHSignalFlags", NUM_ZHSIGNALREASONS * sizeof(uint32), &found));
    if (ZHSignalFlags == nullptr)
        ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of shared memory")));
    if (!found) {
        for (int i = 0; i < NUM_ZHSIGNALREASONS; i++)
            __atomic_store_n(&ZHSignalFlags[i], 0, __ATOMIC_RELAXED);
    }
}

void SendZequhubSignal(ZHSignalReason reason)
{
    /* A stand-alone process has no supervisor to ask. */
    if (!IsUnderZequhub || ZHSignalFlags == nullptr)
        return;
    __atomic_store_n(&ZHSignalFlags[reason], 1, __ATOMIC_RELAXED);
    kill(ZequhubPid, SIGUSR1);
}

bool CheckZequhubSignal(ZHSignalReason reason)
{
    if (ZHSignalFlags == nullptr)
        return false;
    /* Requests of one reason that arrived before this check merge into one. */
    if (__atomic_load_n(&ZHSignalFlags[reason], __ATOMIC_RELAXED) != 0) {
        __atomic_store_n(&ZHSignalFlags[reason], 0, __ATOMIC_RELAXED);
        return true;
    }
    return false;
}

bool ZequhubIsAlive(bool amDirectChild)
{
    if (amDirectChild)
        return getppid() == ZequhubPid;
    return kill(ZequhubPid, 0) == 0;
}
