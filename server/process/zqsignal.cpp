#include "server/process/zqsignal.h"

sigset_t UnBlockSig;
sigset_t BlockSig;
sigset_t AuthBlockSig;

void wzinitmask()
{
    sigemptyset(&UnBlockSig);
    sigfillset(&BlockSig);
    sigfillset(&AuthBlockSig);

    /* Synchronous fault signals must never be blocked: blocking them while the
     * fault recurs would hang or kill the process without a core.  SIGCONT is
     * left alone so that a stopped process can always be resumed. */
    static const int never_blocked[] = {SIGTRAP, SIGABRT, SIGILL, SIGFPE,
                                        SIGSEGV, SIGBUS,  SIGSYS, SIGCONT};
    for (int sig : never_blocked) {
        sigdelset(&BlockSig, sig);
        sigdelset(&AuthBlockSig, sig);
    }

    /* During authentication a shutdown request or the timeout must end it. */
    sigdelset(&AuthBlockSig, SIGQUIT);
    sigdelset(&AuthBlockSig, SIGTERM);
    sigdelset(&AuthBlockSig, SIGALRM);
}

wzsigfunc wzsignal(int signo, wzsigfunc func)
{
    struct sigaction act, oact;
    act.sa_handler = func;
    sigemptyset(&act.sa_mask);
    act.sa_flags = 0;
    if (signo != SIGALRM)
        act.sa_flags |= SA_RESTART;
    if (signo == SIGCHLD)
        act.sa_flags |= SA_NOCLDSTOP;
    if (sigaction(signo, &act, &oact) < 0)
        return SIG_ERR;
    return oact.sa_handler;
}
