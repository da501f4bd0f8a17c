/*
 * Signal masks and handler installation shared by every server process.
 *
 * Processes switch between three masks filled once at start by wzinitmask():
 * UnBlockSig (nothing blocked), BlockSig (everything but the signals that
 * report a fault of the process itself, and SIGCONT) and AuthBlockSig (like
 * BlockSig, but a shutdown request or the authentication timeout still gets
 * through while a new backend authenticates).  Handlers only set flags; the
 * work happens in normal code.
 */
#ifndef ZQ_PROCESS_ZQSIGNAL_H
#define ZQ_PROCESS_ZQSIGNAL_H

#include <csignal>

extern sigset_t UnBlockSig;
extern sigset_t BlockSig;
extern sigset_t AuthBlockSig;

typedef void (*wzsigfunc)(int signo);

/* Fills the three masks.  Called once by the supervisor before it installs its
 * handlers; children inherit the masks. */
void wzinitmask();

/* Installs func (a function, SIG_IGN or SIG_DFL) for signo with an empty
 * handler mask and SA_RESTART, except for SIGALRM, whose handler interrupts
 * blocking calls so that timeouts take effect; SIGCHLD also gets SA_NOCLDSTOP.
 * Returns the previous handler, or SIG_ERR when sigaction fails. */
wzsigfunc wzsignal(int signo, wzsigfunc func);

#endif
