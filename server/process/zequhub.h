/*
 * The supervisor: its settings, and what its parts share (start-up in
 * zequhub.cpp, the loop and child bookkeeping in zequhub_loop.cpp, the
 * start of a backend in backend_startup.cpp, the startup packet in
 * startup_packet.cpp).  Its entry point is in modes.h.
 */
#ifndef ZQ_PROCESS_ZEQUHUB_H
#define ZQ_PROCESS_ZEQUHUB_H

#include "server/foundation/dllist.h"
#include "server/foundation/palloc.h"
#include "server/process/libzq_be.h"

/* ---- Settings ---- */

extern bool EnableSSL, SilentMode, Log_connections, Log_disconnections, log_hostname;
extern int ReservedBackends, PostPortNumber, Unix_socket_permissions, AuthenticationTimeout,
    PreAuthDelay;
extern char *Unix_socket_group, *UnixSocketDir, *ListenAddresses, *preload_libraries_string,
    *bonjour_name;

/* ---- Shared by the supervisor's parts ---- */

/* One live backend in the supervisor's child list (C allocator). */
typedef struct BackendEntry {
    int pid;
    int cancel_key;
    Dlelem elem;
} BackendEntry;

/* Every live backend, newest first; a backend inherits the list as it was
 * when it was forked (a cancel request is checked against that copy). */
extern Dllist *BackendList;

/* Text of every -o switch, each preceded by a blank; passed to backends. */
#define MAXEXTRAOPTIONS 1024
extern char ExtraOptions[MAXEXTRAOPTIONS];

/* The cancel key of this backend (chosen by the supervisor before the fork). */
extern int MyCancelKey;

/* Whether a new connection can be admitted now. */
AdmissionState canAcceptConnections(void);

/* In a new child: closes the supervisor's listen sockets and its signal
 * pipe, and the read end of the log pipe unless the child is the logger. */
void CloseZequhubPorts(bool am_syslogger);
/* In a new child running a process of its own: the supervisor's exit
 * callbacks are forgotten and its memory context given back. */
void ForgetZequhubState(void);

/* Forks a backend for the connection; 0, or -1 (the caller closes its copy
 * of the socket either way). */
int BackendStartup(struct Port *port);
/* Supervisor, before the first backend: lays out the messages a backend
 * sends if it is told to end during authentication, for backends to
 * inherit. */
void PrepareBackendExitMessages(void);

/* Reads the startup packet: 0 to go on with authentication, -1 to close
 * the connection, 127 after a cancel request.  FATAL for a bad protocol
 * version or packet layout, a missing user name, or a refused admission. */
int ProcessStartupPacket(struct Port *port, bool SSLdone);

/* Ends the supervisor through the exit callbacks. */
[[noreturn]] void ExitZequhub(int status);

#endif
