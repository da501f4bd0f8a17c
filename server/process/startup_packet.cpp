/*
 * The startup packet: the first thing a client sends on a new connection,
 * read by the backend forked for it before authentication.
 *
 * The packet is a length word (counting itself) and a body of 4 to 10000
 * bytes whose first word is the protocol version or a request code: a
 * cancel request (no reply), an SSL request (answered with one unframed
 * byte, 'S' or 'N', after which the real packet follows), or a startup
 * packet proper.  Protocol 1 and 2 packets have fixed-size fields; protocol
 * 3 packets are name/value pairs of NUL-terminated strings ending with one
 * NUL, which must be the last byte.
 *
 * The body is read into a zero-filled buffer one byte longer than itself
 * (292 + 1 at least), so a string that runs to its end is still
 * terminated, and fixed fields of a short old-protocol packet read as
 * zeros.
 */
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>

#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/palloc.h"
#include "server/nodes/list.h"
#include "server/process/auth.h"
#include "server/process/be_secure.h"
#include "server/process/libzq_be.h"
#include "server/process/wire.h"
#include "server/process/zequhub.h"

namespace
{

constexpr uint32 CANCEL_REQUEST_CODE = ZQ_PROTOCOL(1234, 5678);
constexpr uint32 NEGOTIATE_SSL_CODE = ZQ_PROTOCOL(1234, 5679);
constexpr int MAX_STARTUP_PACKET_LENGTH = 10000;

/* Layout of a protocol 1 or 2 packet body. */
constexpr int SM_DATABASE = 64;
constexpr int SM_USER = 32;
constexpr int SM_OPTIONS = 64;
constexpr int OLD_PACKET_SIZE = 4 + SM_DATABASE + SM_USER + SM_OPTIONS + 64 + 64;
constexpr int OFF_DATABASE = 4;
constexpr int OFF_USER = OFF_DATABASE + SM_DATABASE;
constexpr int OFF_OPTIONS = OFF_USER + SM_USER;

/* Longest database or role name kept (bytes, without the NUL). */
constexpr size_t NAMEDATALEN_MAX = 63;

uint32 get_uint32(const char *p)
{
    const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
    return ((uint32)u[0] << 24) | ((uint32)u[1] << 16) | ((uint32)u[2] << 8) | (uint32)u[3];
}

/* A copy of a fixed-size field, cut at its slot size. */
char *copy_field(const char *buf, int size)
{
    return pnstrdup(buf, (Size)size);
}

void processCancelRequest(const char *pkt)
{
    int backendPID = (int)get_uint32(pkt + 4);
    int cancelAuthCode = (int)get_uint32(pkt + 8);

    for (Dlelem *curr = DLGetHead(BackendList); curr != nullptr; curr = DLGetSucc(curr)) {
        BackendEntry *bp = static_cast<BackendEntry *>(DLE_VAL(curr));
        if (bp->pid != backendPID)
            continue;
        if (bp->cancel_key == cancelAuthCode) {
            ereport(DEBUG2, (errmsg_internal("processing cancel request: sending SIGINT to "
                                             "process %d",
                                             backendPID)));
            kill(bp->pid, SIGINT);
        } else
            ereport(DEBUG2,
                    (errmsg_internal("bad key in cancel request for process %d", backendPID)));
        return;
    }
    ereport(DEBUG2, (errmsg_internal("bad pid in cancel request for process %d", backendPID)));
}

/* The pairs of a protocol 3 body (after the version word). */
void read_setting_pairs(Port *port, const char *buf, int len)
{
    int offset = 4;
    while (offset < len) {
        const char *nameptr = buf + offset;
        if (*nameptr == '\0')
            break;
        int valoffset = offset + (int)strlen(nameptr) + 1;
        if (valoffset >= len)
            break;
        const char *valptr = buf + valoffset;
        if (strcmp(nameptr, "database") == 0)
            port->database_name = pstrdup(valptr);
        else if (strcmp(nameptr, "user") == 0)
            port->user_name = pstrdup(valptr);
        else if (strcmp(nameptr, "options") == 0)
            port->command_options = pstrdup(valptr);
        else {
            port->setting_pairs = lappend(port->setting_pairs, pstrdup(nameptr));
            port->setting_pairs = lappend(port->setting_pairs, pstrdup(valptr));
        }
        offset = valoffset + (int)strlen(valptr) + 1;
    }
    /* The terminating NUL must be the packet's last byte. */
    if (offset != len - 1)
        ereport(FATAL, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                        errmsg("invalid startup packet layout: expected terminator as last byte")));
}

void check_admission(const Port *port)
{
    switch (port->admission_state) {
    case ADMIT_STARTING:
        ereport(FATAL, (errcode(ERRCODE_CANNOT_CONNECT_NOW),
                        errmsg("the database system is starting up")));
        break;
    case ADMIT_SHUTTING_DOWN:
        ereport(FATAL, (errcode(ERRCODE_CANNOT_CONNECT_NOW),
                        errmsg("the database system is shutting down")));
        break;
    case ADMIT_RECOVERY:
        ereport(FATAL, (errcode(ERRCODE_CANNOT_CONNECT_NOW),
                        errmsg("the database system is in recovery mode")));
        break;
    case ADMIT_TOO_MANY:
        ereport(FATAL,
                (errcode(ERRCODE_TOO_MANY_CONNECTIONS), errmsg("sorry, too many clients already")));
        break;
    case ADMIT_OK:
        break;
    }
}

/* Cuts a name to the longest a catalog name holds. */
void cut_name(char *name)
{
    if (strlen(name) > NAMEDATALEN_MAX)
        name[NAMEDATALEN_MAX] = '\0';
}

} // namespace

int ProcessStartupPacket(Port *port, bool SSLdone)
{
    char lenbuf[4];
    if (wz_getbytes(lenbuf, 4) == EOF) {
        /* A client that hangs up after the SSL answer is not worth a line. */
        if (!SSLdone)
            ereport(COMMERROR,
                    (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("incomplete startup packet")));
        return -1;
    }
    int32 len = (int32)get_uint32(lenbuf) - 4;
    if (len < 4 || len > MAX_STARTUP_PACKET_LENGTH) {
        ereport(COMMERROR,
                (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("invalid length of startup packet")));
        return -1;
    }

    char *buf =
        static_cast<char *>(palloc0(len <= OLD_PACKET_SIZE ? OLD_PACKET_SIZE + 1 : len + 1));
    if (wz_getbytes(buf, (size_t)len) == EOF) {
        ereport(COMMERROR,
                (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("incomplete startup packet")));
        return -1;
    }

    port->protocol = get_uint32(buf);
    if (port->protocol == CANCEL_REQUEST_CODE) {
        processCancelRequest(buf);
        return 127;
    }
    if (port->protocol == NEGOTIATE_SSL_CODE && !SSLdone) {
        char SSLok = (EnableSSL && port->local_addr.addr.ss_family != AF_UNIX) ? 'S' : 'N';
        ssize_t sent;
        do {
            sent = send(port->sock, &SSLok, 1, MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        if (sent != 1) {
            ereport(COMMERROR, (errcode_for_socket_access(),
                                errmsg("failed to send SSL negotiation response: %m")));
            return -1;
        }
        if (SSLok == 'S' && secure_open_server(port) == -1)
            return -1;
        return ProcessStartupPacket(port, true);
    }

    FrontendProtocol = port->protocol;
    uint32 major = ZQ_PROTOCOL_MAJOR(port->protocol);
    uint32 minor = ZQ_PROTOCOL_MINOR(port->protocol);
    if (major < ZQ_PROTOCOL_MAJOR(ZQ_PROTOCOL_EARLIEST) ||
        major > ZQ_PROTOCOL_MAJOR(ZQ_PROTOCOL_LATEST) ||
        (major == ZQ_PROTOCOL_MAJOR(ZQ_PROTOCOL_LATEST) &&
         minor > ZQ_PROTOCOL_MINOR(ZQ_PROTOCOL_LATEST)))
        ereport(FATAL, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("unsupported frontend protocol %u.%u: server supports %u.0 to "
                               "%u.%u",
                               major, minor, ZQ_PROTOCOL_MAJOR(ZQ_PROTOCOL_EARLIEST),
                               ZQ_PROTOCOL_MAJOR(ZQ_PROTOCOL_LATEST),
                               ZQ_PROTOCOL_MINOR(ZQ_PROTOCOL_LATEST))));

    /* The names live as long as the session. */
    MemoryContext oldcontext = MemoryContextSwitchTo(TopMemoryContext);
    if (major >= 3)
        read_setting_pairs(port, buf, len);
    else {
        port->database_name = copy_field(buf + OFF_DATABASE, SM_DATABASE);
        port->user_name = copy_field(buf + OFF_USER, SM_USER);
        port->command_options = copy_field(buf + OFF_OPTIONS, SM_OPTIONS);
        port->setting_pairs = nullptr;
    }

    if (port->user_name == nullptr || port->user_name[0] == '\0')
        ereport(FATAL, (errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
                        errmsg("no ZequantoDB user name specified in startup packet")));
    if (port->database_name == nullptr || port->database_name[0] == '\0')
        port->database_name = pstrdup(port->user_name);

    if (Db_user_namespace) {
        /* A trailing "@" marks a global role; other names become
         * per-database ones. */
        char *at = strchr(port->user_name, '@');
        size_t ulen = strlen(port->user_name);
        if (at != nullptr && at == port->user_name + ulen - 1)
            *at = '\0';
        else {
            char *db_user = static_cast<char *>(palloc(ulen + strlen(port->database_name) + 2));
            sprintf(db_user, "%s@%s", port->user_name, port->database_name);
            port->user_name = db_user;
        }
    }
    cut_name(port->database_name);
    cut_name(port->user_name);
    MemoryContextSwitchTo(oldcontext);

    check_admission(port);
    return 0;
}
