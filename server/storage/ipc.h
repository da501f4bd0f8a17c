/*
 * Process exit callbacks and supervisor signals.
 *
 * Every server process ends through proc_exit, which first runs the
 * callbacks that need shared memory (on_shmem_exit) and then those for
 * process-local resources (on_proc_exit), each list last registered first,
 * at most 20 per list.  A forked child calls on_exit_reset before registering
 * its own callbacks.
 *
 * A child asks the supervisor for something by setting a flag of the
 * "ZHSignalFlags" array and sending it SIGUSR1 (SendZequhubSignal).
 */
#ifndef ZQ_STORAGE_IPC_H
#define ZQ_STORAGE_IPC_H

#include "server/foundation/c.h"

typedef void (*zq_on_exit_callback)(int code, Datum arg);

#define MAX_ON_EXITS 20

extern bool proc_exit_inprogress;

[[noreturn]] void proc_exit(int code);
void shmem_exit(int code);
void on_proc_exit(zq_on_exit_callback function, Datum arg);
void on_shmem_exit(zq_on_exit_callback function, Datum arg);
void on_exit_reset(void);

/* Reasons a child signals the supervisor; indexes of ZHSignalFlags. */
typedef enum ZHSignalReason {
    ZHSIGNAL_FLATFILES_CHANGED = 0, /* reload the role and database flat files */
    ZHSIGNAL_WAKEN_CHILDREN = 1,    /* invalidation queue nearly full */
    ZHSIGNAL_WAKEN_ARCHIVER = 2,    /* a WAL segment is ready to archive */
    ZHSIGNAL_ROTATE_LOGFILE = 3,    /* the system logger should rotate */
    NUM_ZHSIGNALREASONS
} ZHSignalReason;

void ZHSignalInit(void);
void SendZequhubSignal(ZHSignalReason reason);
bool CheckZequhubSignal(ZHSignalReason reason);
bool ZequhubIsAlive(bool amDirectChild);

#endif
