/*
 * The supervisor's side of the wire layer: listen sockets and accepting
 * connections (see wire.h).
 *
 * The Unix-domain socket is "<unix_socket_directory>/.s.ZQSQL.<port>" (the
 * directory "/tmp" when the setting is empty), guarded by a lock file of the
 * same name with ".lock" added; the socket file is removed at supervisor
 * exit by a process-exit callback.  Listen sockets are non-blocking, so an
 * accept whose client has already gone away does not stall the supervisor.
 */
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>

#include "port/zq_noblock.h"
#include "server/foundation/datadir.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/pathfmt.h"
#include "server/process/ip.h"
#include "server/process/libzq_be.h"
#include "server/process/wire.h"
#include "server/process/zequhub.h"
#include "server/storage/ipc.h"

namespace
{

/* Path of this supervisor's socket file; "" when there is none. */
char sock_path[MAXZQPATH] = "";

/* Exit callback: removes the socket file. */
void StreamDoUnlink(int, Datum)
{
    if (sock_path[0] != '\0')
        unlink(sock_path);
}

/* Builds sock_path, takes the socket's lock file and removes a stale socket
 * file of that name. */
void Lock_AF_UNIX(unsigned short portNumber, const char *unixSocketDir)
{
    snprintf_path(sock_path, sizeof(sock_path), "%s/.s.ZQSQL.%d",
             (unixSocketDir != nullptr && unixSocketDir[0] != '\0') ? unixSocketDir : "/tmp",
             (int)portNumber);
    CreateSocketLockFile(sock_path, true);
    unlink(sock_path);
}

/* Group and permissions of the new socket file; false on failure (logged). */
bool Setup_AF_UNIX(void)
{
    on_proc_exit(StreamDoUnlink, 0);

    if (Unix_socket_group != nullptr && Unix_socket_group[0] != '\0') {
        char *endptr;
        unsigned long val = strtoul(Unix_socket_group, &endptr, 10);
        gid_t gid;
        if (*endptr == '\0' && isdigit((unsigned char)Unix_socket_group[0]))
            gid = (gid_t)val;
        else {
            struct group *gr = getgrnam(Unix_socket_group);
            if (gr == nullptr) {
                ereport(LOG, (errmsg("group \"%s\" does not exist", Unix_socket_group)));
                return false;
            }
            gid = gr->gr_gid;
        }
        if (chown(sock_path, (uid_t)-1, gid) == -1) {
            ereport(LOG, (errcode_for_file_access(),
                          errmsg("could not set group of file \"%s\": %m", sock_path)));
            return false;
        }
    }
    if (chmod(sock_path, (mode_t)Unix_socket_permissions) == -1) {
        ereport(LOG, (errcode_for_file_access(),
                      errmsg("could not set permissions of file \"%s\": %m", sock_path)));
        return false;
    }
    return true;
}

const char *family_name(int family, char *buf, size_t buflen)
{
    switch (family) {
    case AF_INET:
        return "IPv4";
    case AF_UNIX:
        return "Unix";
    default:
        snprintf(buf, buflen, "unrecognized address family %d", family);
        return buf;
    }
}

int first_free_slot(const int ListenSocket[], int MaxListen)
{
    for (int i = 0; i < MaxListen; i++)
        if (ListenSocket[i] == -1)
            return i;
    return -1;
}

/* One listen socket for one address; its descriptor, or -1 (logged).
 * *stop is set when no further address should be tried. */
int open_listen_socket(const struct addrinfo *addr, unsigned short portNumber, bool *stop)
{
    char familybuf[64];
    const char *familyDesc = family_name(addr->ai_family, familybuf, sizeof(familybuf));

    int fd = socket(addr->ai_family, SOCK_STREAM, 0);
    if (fd < 0) {
        ereport(LOG, (errcode_for_socket_access(),
                      errmsg("could not create %s socket: %m", familyDesc)));
        return -1;
    }
    if (addr->ai_family != AF_UNIX) {
        int one = 1;
        if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) == -1) {
            ereport(LOG,
                    (errcode_for_socket_access(), errmsg("setsockopt(SO_REUSEADDR) failed: %m")));
            close(fd);
            return -1;
        }
    }
    if (bind(fd, addr->ai_addr, addr->ai_addrlen) < 0) {
        if (addr->ai_family == AF_UNIX)
            ereport(LOG, (errcode_for_socket_access(),
                          errmsg("could not bind %s socket: %m", familyDesc),
                          errhint("Is another zequhub already running on port %d? If not, remove "
                                  "socket file \"%s\" and retry.",
                                  (int)portNumber, sock_path)));
        else
            ereport(LOG, (errcode_for_socket_access(),
                          errmsg("could not bind %s socket: %m", familyDesc),
                          errhint("Is another zequhub already running on port %d? If not, wait a "
                                  "few seconds and retry.",
                                  (int)portNumber)));
        close(fd);
        return -1;
    }
    if (addr->ai_family == AF_UNIX && !Setup_AF_UNIX()) {
        close(fd);
        *stop = true;
        return -1;
    }
    int backlog = MaxBackends * 2;
    if (backlog > 10000)
        backlog = 10000;
    if (listen(fd, backlog) < 0) {
        ereport(LOG, (errcode_for_socket_access(),
                      errmsg("could not listen on %s socket: %m", familyDesc)));
        close(fd);
        return -1;
    }
    if (!zq_set_noblock(fd)) {
        ereport(LOG, (errcode_for_socket_access(),
                      errmsg("could not set %s socket to non-blocking mode: %m", familyDesc)));
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int StreamServerPort(int family, const char *hostName, unsigned short portNumber,
                     const char *unixSocketDir, int ListenSocket[], int MaxListen)
{
    struct addrinfo hint;
    memset(&hint, 0, sizeof(hint));
    hint.ai_family = family;
    hint.ai_flags = AI_PASSIVE;
    hint.ai_socktype = SOCK_STREAM;

    char portNumberStr[32];
    const char *service;
    if (family == AF_UNIX) {
        Lock_AF_UNIX(portNumber, unixSocketDir);
        service = sock_path;
    } else {
        snprintf(portNumberStr, sizeof(portNumberStr), "%d", (int)portNumber);
        service = portNumberStr;
    }

    struct addrinfo *addrs = nullptr;
    int ret = zq_getaddrinfo_all(hostName, service, &hint, &addrs);
    if (ret != 0 || addrs == nullptr) {
        if (hostName != nullptr)
            ereport(LOG, (errmsg("could not translate host name \"%s\", service \"%s\" to "
                                 "address: %s",
                                 hostName, service, gai_strerror(ret))));
        else
            ereport(LOG, (errmsg("could not translate service \"%s\" to address: %s", service,
                                 gai_strerror(ret))));
        if (addrs != nullptr)
            zq_freeaddrinfo_all(hint.ai_family, addrs);
        return -1;
    }

    int added = 0;
    bool stop = false;
    for (struct addrinfo *addr = addrs; addr != nullptr && !stop; addr = addr->ai_next) {
        /* Only the family asked for. */
        if (addr->ai_family != family)
            continue;
        int slot = first_free_slot(ListenSocket, MaxListen);
        if (slot < 0) {
            ereport(LOG, (errmsg("could not bind to all requested addresses: MAXLISTEN (%d) "
                                 "exceeded",
                                 MaxListen)));
            break;
        }
        int fd = open_listen_socket(addr, portNumber, &stop);
        if (fd >= 0) {
            ListenSocket[slot] = fd;
            added++;
        }
    }
    zq_freeaddrinfo_all(hint.ai_family, addrs);
    return added > 0 ? 0 : -1;
}

int StreamConnection(int server_fd, Port *port)
{
    port->remote_addr.salen = sizeof(port->remote_addr.addr);
    port->sock = accept(server_fd, reinterpret_cast<struct sockaddr *>(&port->remote_addr.addr),
                        &port->remote_addr.salen);
    if (port->sock < 0) {
        /* A client that went away before we got to it is not worth a line. */
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED)
            ereport(LOG,
                    (errcode_for_socket_access(), errmsg("could not accept new connection: %m")));
        return -1;
    }
    if (port->remote_addr.addr.ss_family == 0)
        port->remote_addr.addr.ss_family = AF_UNIX;

    port->local_addr.salen = sizeof(port->local_addr.addr);
    if (getsockname(port->sock, reinterpret_cast<struct sockaddr *>(&port->local_addr.addr),
                    &port->local_addr.salen) < 0) {
        elog(LOG, "getsockname() failed: %m");
        return -1;
    }

    if (port->local_addr.addr.ss_family != AF_UNIX) {
        int on = 1;
        if (setsockopt(port->sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) < 0) {
            elog(LOG, "setsockopt(TCP_NODELAY) failed: %m");
            return -1;
        }
        on = 1;
        if (setsockopt(port->sock, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) < 0) {
            elog(LOG, "setsockopt(SO_KEEPALIVE) failed: %m");
            return -1;
        }
        /* The settings of the configuration take effect on the new socket;
         * a failure has been logged and the socket keeps its default. */
        (void)wz_setkeepalivesidle(tcp_keepalives_idle, port);
        (void)wz_setkeepalivesinterval(tcp_keepalives_interval, port);
        (void)wz_setkeepalivescount(tcp_keepalives_count, port);
    }
    return 0;
}

void StreamClose(int sock)
{
    close(sock);
}

void TouchSocketFile(void)
{
    if (sock_path[0] != '\0')
        utime(sock_path, nullptr);
}
