/*
 * The supervisor's own state, shared between its start-up (zequhub.cpp)
 * and its loop (zequhub_loop.cpp).  No other process reads it.
 */
#ifndef ZQ_PROCESS_ZEQUHUB_INTERNAL_H
#define ZQ_PROCESS_ZEQUHUB_INTERNAL_H

#include "server/process/modes.h"
#include "server/process/wire.h"

/* Listen sockets, filled from index 0; the first -1 ends the list. */
extern int ListenSocket[MAXLISTEN];

/* Process ids of the auxiliary processes, 0 when none runs. */
extern int StartupPID, BgWriterPID, AutoVacPID, ZqArchPID, ZqStatPID, SysLoggerPID;

/* The shutdown asked for. */
enum ShutdownMode { NoShutdown = 0, SmartShutdown = 1, FastShutdown = 2 };
extern int Shutdown;
/* A child crashed: the others have been told to quit, and shared memory
 * will be made anew once they are gone. */
extern bool FatalError;
/* -s: after a crash the other children get SIGSTOP instead of SIGQUIT. */
extern bool SendStop;

/* Creates shared memory and semaphores (at start and after a crash). */
void reset_shared(int port);

/* Creates the signal pipe, fills the signal masks, blocks every signal
 * and installs the supervisor's handlers. */
void InitZequhubSignals(void);
/* Waits for connections and signals; returns -1 only when poll fails. */
int ServerLoop(void);
/* Forks an auxiliary process running the bootstrap entry with -x<kind>;
 * its process id, or 0 after a failure (logged). */
int StartChildProcess(AuxProcessKind kind);

#endif
