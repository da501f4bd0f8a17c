/*
 * The backend's signal handlers and the servicing of the requests they
 * record.
 *
 * Handlers only set flags (InterruptPending with QueryCancelPending or
 * ProcDiePending); ProcessInterrupts, called at CHECK_FOR_INTERRUPTS
 * points, raises the cancel (ERROR 57014) or the termination (FATAL
 * 57P01), unless interrupts are held or a critical section is open.  The
 * two waits are where a request is serviced at once: the client read
 * (prepare_for_client_read, inside a ppoll that lets signals in) and the
 * semaphore sleep of a lock wait (which re-checks the flags on EINTR).
 *
 * quickdie is the one handler that acts: another process crashed, so it
 * touches nothing shared, sends the crash report prepared at backend start
 * with one non-blocking send and calls _exit(1) (no exit callbacks).
 */
#include <cerrno>
#include <csignal>
#include <unistd.h>

#include "server/commands/async.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/process/emergency_exit.h"
#include "server/process/zequanto.h"
#include "server/process/zqsignal.h"
#include "server/storage/ipc.h"
#include "server/storage/proc.h"
#include "server/storage/sinval.h"

namespace
{
void StatementCancelHandler(int signo);
void die(int signo);
void quickdie(int signo);
} // namespace

volatile sig_atomic_t got_SIGHUP = false;
volatile bool DoingCommandRead = false;

namespace
{

PreparedMessage crash_message;

void disable_async_interrupts(void)
{
    (void)DisableNotifyInterrupt();
    (void)DisableCatchupInterrupt();
}

} // namespace

void PrepareCrashMessage(void)
{
    PrepareEmergencyMessage(
        &crash_message, WARNING, ERRCODE_CRASH_SHUTDOWN,
        "terminating connection because of crash of another server process",
        "The zequhub has commanded this server process to roll back the current transaction and "
        "exit, because another server process exited abnormally and possibly corrupted shared "
        "memory.",
        "In a moment you should be able to reconnect to the database and repeat your command.");
}

void InstallBackendSignals(void (*hup)(int), void (*usr2)(int))
{
    wzsignal(SIGHUP, hup);
    wzsignal(SIGINT, StatementCancelHandler);
    wzsignal(SIGTERM, die);
    wzsignal(SIGQUIT, quickdie);
    wzsignal(SIGALRM, handle_sig_alarm);
    wzsignal(SIGPIPE, SIG_IGN);
    wzsignal(SIGUSR1, CatchupInterruptHandler);
    wzsignal(SIGUSR2, usr2);
    /* SIGFPE keeps its default action: it counts as a crash. */
    wzsignal(SIGFPE, SIG_DFL);
    wzsignal(SIGCHLD, SIG_DFL);
}

void SigHupHandler(int)
{
    got_SIGHUP = true;
}

namespace
{

void StatementCancelHandler(int)
{
    int save_errno = errno;
    if (!proc_exit_inprogress) {
        InterruptPending = true;
        QueryCancelPending = true;
    }
    errno = save_errno;
}

void die(int)
{
    int save_errno = errno;
    if (!proc_exit_inprogress) {
        InterruptPending = true;
        ProcDiePending = true;
    }
    errno = save_errno;
}

void quickdie(int)
{
    sigprocmask(SIG_SETMASK, &BlockSig, nullptr);
    SendEmergencyMessage(&crash_message);
    _exit(1);
}

} // namespace

void ProcessInterrupts(void)
{
    if (InterruptHoldoffCount != 0 || CritSectionCount != 0)
        return;
    InterruptPending = false;
    /* The timer's handler only raised a flag: a due statement timeout
     * becomes a cancel here, a due deadlock check runs. */
    ProcessSigAlarm();
    /* A request that ends the statement first takes a lock wait in
     * progress out of its queue, so that waiters behind it are granted. */
    if (ProcDiePending || QueryCancelPending)
        (void)LockWaitCancel();
    if (ProcDiePending) {
        ProcDiePending = false;
        QueryCancelPending = false;
        ImmediateInterruptOK = false;
        disable_async_interrupts();
        ereport(FATAL, (errcode(ERRCODE_ADMIN_SHUTDOWN),
                        errmsg("terminating connection due to administrator command")));
    }
    if (QueryCancelPending) {
        QueryCancelPending = false;
        ImmediateInterruptOK = false;
        disable_async_interrupts();
        if (cancel_from_timeout)
            ereport(ERROR, (errcode(ERRCODE_QUERY_CANCELED),
                            errmsg("canceling statement due to statement timeout")));
        ereport(ERROR, (errcode(ERRCODE_QUERY_CANCELED),
                        errmsg("canceling statement due to user request")));
    }
}

void prepare_for_client_read(void)
{
    if (!DoingCommandRead)
        return;
    EnableNotifyInterrupt();
    EnableCatchupInterrupt();
    ImmediateInterruptOK = true;
    /* A cancel that arrives while idle is forgotten; a termination request
     * ends the session at once. */
    QueryCancelPending = false;
    if (InterruptPending)
        ProcessInterrupts();
}

void client_read_ended(void)
{
    if (!DoingCommandRead)
        return;
    ImmediateInterruptOK = false;
    QueryCancelPending = false;
    disable_async_interrupts();
}
