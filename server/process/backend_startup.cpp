/*
 * The start of a backend: the supervisor's side of the fork (cancel key,
 * child list entry, fork failure) and the child's way from the fork to the
 * backend main loop: detach from the supervisor, resolve the client's
 * address, arm the authentication timeout, read the startup packet,
 * authenticate, build the backend's argument vector and run it.
 *
 * While it authenticates, the new backend lets only SIGTERM, SIGQUIT and
 * SIGALRM (the timeout) in, and each ends it at once through authdie,
 * which sends the client an error message prepared in advance (a handler
 * can build nothing) with one non-blocking write and calls _exit.  The
 * messages are prepared again once the startup packet has named the
 * session's protocol.
 */
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "port/zq_noblock.h"
#include "port/zq_random.h"
#include "port/zq_sleep.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/ps_status.h"
#include "server/process/auth.h"
#include "server/process/emergency_exit.h"
#include "server/process/fork_process.h"
#include "server/process/ip.h"
#include "server/process/libzq_be.h"
#include "server/process/modes.h"
#include "server/process/wire.h"
#include "server/process/zequhub.h"
#include "server/process/zqsignal.h"
#include "server/storage/ipc.h"
#include "server/storage/proc.h"

namespace
{
void authdie(int signo);
} // namespace

int MyCancelKey = 0;

namespace
{

/* What authdie sends, by signal. */
PreparedMessage exit_on_timeout;  /* SIGALRM */
PreparedMessage exit_on_shutdown; /* SIGTERM */
PreparedMessage exit_on_crash;    /* SIGQUIT */
/* The protocol major version whose layout they have (0: none yet). */
int exit_messages_protocol = 0;

/* Lays the messages out for the session's protocol, unless they already
 * have its layout: the supervisor lays them out once for the usual
 * protocol, so a backend neither builds them again nor writes into the
 * pages it inherited them in. */
void prepare_exit_messages(void)
{
    int protocol = ZQ_PROTOCOL_MAJOR(FrontendProtocol) >= 3 ? 3 : 2;
    if (protocol == exit_messages_protocol)
        return;
    exit_messages_protocol = protocol;
    PrepareEmergencyMessage(&exit_on_timeout, FATAL, ERRCODE_QUERY_CANCELED,
                            "canceling authentication due to timeout", nullptr, nullptr);
    PrepareEmergencyMessage(&exit_on_shutdown, FATAL, ERRCODE_ADMIN_SHUTDOWN,
                            "terminating connection due to administrator command", nullptr,
                            nullptr);
    PrepareEmergencyMessage(&exit_on_crash, FATAL, ERRCODE_CRASH_SHUTDOWN,
                            "terminating connection because of crash of another server process",
                            nullptr, nullptr);
}

/* Splits text in place at white space and appends the words to argv. */
void split_opts(char **argv, int *argcp, char *s)
{
    if (s == nullptr)
        return;
    while (*s) {
        while (isspace((unsigned char)*s))
            ++s;
        if (*s == '\0')
            break;
        argv[(*argcp)++] = s;
        while (*s && !isspace((unsigned char)*s))
            ++s;
        if (*s)
            *s++ = '\0';
    }
}

/* Last-ditch report when no backend could be forked: the old protocol's
 * error layout, which clients of every version read before the startup
 * exchange. */
void report_fork_failure_to_client(Port *port, int errnum)
{
    char buffer[1000];
    snprintf(buffer, sizeof(buffer), "E%s%s\n",
             "could not fork new process for connection: ", strerror(errnum));
    if (!zq_set_noblock(port->sock))
        return;
    ssize_t rc;
    do {
        rc = send(port->sock, buffer, strlen(buffer) + 1, MSG_NOSIGNAL);
    } while (rc < 0 && errno == EINTR);
}

/* The remote end, resolved into the port (and the process title text). */
void resolve_remote_host(Port *port, char *remote_ps_data, size_t ps_size)
{
    char remote_host[NI_MAXHOST];
    char remote_port[NI_MAXSERV];
    remote_host[0] = remote_port[0] = '\0';
    int ret = zq_getnameinfo_all(&port->remote_addr.addr, (int)port->remote_addr.salen, remote_host,
                                 sizeof(remote_host), remote_port, sizeof(remote_port),
                                 (log_hostname ? 0 : NI_NUMERICHOST) | NI_NUMERICSERV);
    if (ret != 0) {
        ret = zq_getnameinfo_all(&port->remote_addr.addr, (int)port->remote_addr.salen, remote_host,
                                 sizeof(remote_host), remote_port, sizeof(remote_port),
                                 NI_NUMERICHOST | NI_NUMERICSERV);
        if (ret != 0)
            ereport(WARNING,
                    (errmsg_internal("zq_getnameinfo_all() failed: %s", gai_strerror(ret))));
    }
    if (remote_port[0] == '\0')
        snprintf(remote_ps_data, ps_size, "%s", remote_host);
    else
        snprintf(remote_ps_data, ps_size, "%s(%s)", remote_host, remote_port);

    if (Log_connections)
        ereport(LOG, (errmsg("connection received: host=%s%s%s", remote_host,
                             remote_port[0] ? " port=" : "", remote_port)));

    port->remote_host = strdup(remote_host);
    port->remote_port = strdup(remote_port);
    if (port->remote_host == nullptr || port->remote_port == nullptr)
        ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
}

/* The argument vector of the backend (allocated in TopMemoryContext). */
char **backend_arguments(Port *port, int *ac)
{
    size_t maxac = 10 + (strlen(ExtraOptions) + 1) / 2 +
                   (port->command_options ? strlen(port->command_options) + 1 : 0) / 2;
    char **av = MemoryContextAlloc_array<char *>(TopMemoryContext, maxac);
    *ac = 0;
    av[(*ac)++] = const_cast<char *>("zequanto");
    split_opts(av, ac, MemoryContextStrdup(TopMemoryContext, ExtraOptions));

    char protobuf[32];
    snprintf(protobuf, sizeof(protobuf), "-v%u", (unsigned)port->protocol);
    av[(*ac)++] = MemoryContextStrdup(TopMemoryContext, protobuf);
    av[(*ac)++] = const_cast<char *>("-p");
    av[(*ac)++] = port->database_name;
    if (port->command_options != nullptr)
        split_opts(av, ac, MemoryContextStrdup(TopMemoryContext, port->command_options));
    av[*ac] = nullptr;
    Assert((size_t)*ac < maxac);
    return av;
}

/* The child's side: from the fork to the backend main loop. */
int BackendRun(Port *port)
{
    IsUnderZequhub = true;
    CloseZequhubPorts(false);
    on_exit_reset();
    MyProcPort = port;
    MyProcPid = getpid();

    if (PreAuthDelay > 0)
        zq_usleep(PreAuthDelay * 1000000L);

    ClientAuthInProgress = true;
    gettimeofday(&port->session_start, nullptr);
    port->remote_host = const_cast<char *>("");
    port->remote_port = const_cast<char *>("");

    /* The socket is non-blocking: every wait for the client happens in
     * wz_wait_socket, where signals can reach us. */
    if (!zq_set_noblock(port->sock))
        ereport(FATAL, (errcode_for_socket_access(),
                        errmsg("could not set socket to non-blocking mode: %m")));
    wz_init();
    whereToSendOutput = DestRemote;

    prepare_exit_messages();
    wzsignal(SIGTERM, authdie);
    wzsignal(SIGQUIT, authdie);
    wzsignal(SIGALRM, authdie);
    sigprocmask(SIG_SETMASK, &AuthBlockSig, nullptr);

    char remote_ps_data[NI_MAXHOST + NI_MAXSERV + 2];
    resolve_remote_host(port, remote_ps_data, sizeof(remote_ps_data));

    if (!enable_sig_alarm(AuthenticationTimeout * 1000, false))
        elog(FATAL, "could not set timer for authorization timeout");

    if (ProcessStartupPacket(port, false) != 0)
        proc_exit(0);
    /* The session's protocol is known now. */
    prepare_exit_messages();

    init_ps_display(port->user_name, port->database_name, remote_ps_data);
    set_ps_display("authentication");

    ClientAuthentication(port);

    if (!disable_sig_alarm(false))
        elog(FATAL, "could not disable timer for authorization timeout");
    sigprocmask(SIG_SETMASK, &BlockSig, nullptr);

    if (Log_connections)
        ereport(LOG, (errmsg("connection authorized: user=%s database=%s", port->user_name,
                             port->database_name)));

    /* This process's random numbers must not repeat another's. */
    srandom((unsigned int)(port->session_start.tv_usec ^ MyProcPid));

    int ac;
    char **av = backend_arguments(port, &ac);

    MemoryContextSwitchTo(TopMemoryContext);
    MemoryContextDelete(ZequhubContext);
    ZequhubContext = nullptr;

    ereport(DEBUG3, (errmsg_internal("%s child[%d]: starting with (", progname, getpid())));
    for (int i = 0; i < ac; ++i)
        ereport(DEBUG3, (errmsg_internal("\t%s", av[i])));
    ereport(DEBUG3, (errmsg_internal(")")));

    ClientAuthInProgress = false;
    return ZequantoMain(ac, av, port->user_name);
}

} // namespace

namespace
{

/* Handler of SIGTERM, SIGQUIT and SIGALRM while a new backend
 * authenticates: sends the prepared error message and ends the process. */
void authdie(int signo)
{
    SendEmergencyMessage(signo == SIGALRM   ? &exit_on_timeout
                         : signo == SIGQUIT ? &exit_on_crash
                                            : &exit_on_shutdown);
    _exit(0);
}

/* A random 31-bit number from the kernel's generator (cancel keys). */
int ZequhubRandom(void)
{
    uint32 value;
    if (!zq_strong_random(&value, sizeof(value)))
        ereport(FATAL, (errmsg("could not generate random number: %m")));
    return (int)(value & 0x7fffffff);
}

} // namespace

void PrepareBackendExitMessages(void)
{
    prepare_exit_messages();
}

int BackendStartup(Port *port)
{
    MyCancelKey = ZequhubRandom();

    BackendEntry *bn = static_cast<BackendEntry *>(malloc(sizeof(BackendEntry)));
    if (bn == nullptr) {
        ereport(LOG, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
        return -1;
    }
    port->admission_state = canAcceptConnections();

    pid_t pid = fork_process();
    if (pid == 0) {
        free(bn);
        proc_exit(BackendRun(port));
    }
    if (pid < 0) {
        int save_errno = errno;
        free(bn);
        errno = save_errno;
        ereport(LOG, (errmsg("could not fork new process for connection: %m")));
        report_fork_failure_to_client(port, save_errno);
        return -1;
    }

    ereport(DEBUG2,
            (errmsg_internal("forked new backend, pid=%d socket=%d", (int)pid, port->sock)));
    bn->pid = (int)pid;
    bn->cancel_key = MyCancelKey;
    DLInitElem(&bn->elem, bn);
    DLAddHead(BackendList, &bn->elem);
    return 0;
}
