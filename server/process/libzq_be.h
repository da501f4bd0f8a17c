/*
 * The backend's view of its client connection: the Port record.
 *
 * The supervisor makes a zeroed Port for every accepted connection
 * (ConnCreate), fills the socket and addresses and decides whether the
 * connection can be admitted; the backend it forks inherits the record,
 * fills in what the startup packet and authentication say, and keeps it for
 * the session in MyProcPort.
 */
#ifndef ZQ_PROCESS_LIBZQ_BE_H
#define ZQ_PROCESS_LIBZQ_BE_H

#include <sys/socket.h>
#include <sys/time.h>

#include "server/foundation/c.h"

/* Protocol version: major in the high 16 bits, minor in the low 16. */
typedef uint32 ProtocolVersion;
#define ZQ_PROTOCOL(m, n) (((m) << 16) | (n))
#define ZQ_PROTOCOL_MAJOR(v) ((v) >> 16)
#define ZQ_PROTOCOL_MINOR(v) ((v)&0x0000ffff)
#define ZQ_PROTOCOL_EARLIEST ZQ_PROTOCOL(1, 0)
#define ZQ_PROTOCOL_LATEST ZQ_PROTOCOL(3, 0)

/* Protocol of the connected client (latest until the startup packet says). */
extern ProtocolVersion FrontendProtocol;

/* A socket address with its length. */
typedef struct SockAddr {
    struct sockaddr_storage addr;
    socklen_t salen;
} SockAddr;

/* Whether the supervisor admits a new connection (decided before the fork,
 * reported by the backend once it has read the startup packet). */
typedef enum AdmissionState {
    ADMIT_OK = 0,
    ADMIT_STARTING = 1,
    ADMIT_SHUTTING_DOWN = 2,
    ADMIT_RECOVERY = 3,
    ADMIT_TOO_MANY = 4
} AdmissionState;

/* The method of the access file line that matched the connection. */
typedef enum AuthMethod {
    uaReject = 0,
    uaKrb5 = 1,
    uaTrust = 2,
    uaIdent = 3,
    uaPassword = 4,
    uaCrypt = 5,
    uaMD5 = 6
} AuthMethod;

struct List;
struct ssl_st;
struct x509_st;

typedef struct Port {
    int sock;                 /* the client socket; -1 once shut down */
    ProtocolVersion protocol; /* from the startup packet */
    SockAddr local_addr;      /* own end */
    SockAddr remote_addr;     /* client end */
    char *remote_host;        /* name or address; "[local]" for a Unix socket */
    char *remote_port;        /* port as text; "" for a Unix socket */
    AdmissionState admission_state;

    char *database_name; /* from the startup packet */
    char *user_name;
    char *command_options;      /* backend switches ("options") */
    struct List *setting_pairs; /* other name/value pairs, alternating */

    AuthMethod auth_method; /* chosen by the access file */
    char *auth_argument;    /* the method's option (the ident map name) */
    char md5_salt[4];       /* random, no zero byte */
    char crypt_salt[2];     /* random, from [A-Za-z0-9] */

    struct timeval session_start; /* when the backend started on it */

    /* TCP keepalive: the socket's own values (0 unknown, -1 unreadable)
     * and the session's (0: the socket default). */
    int default_keepalives_idle;
    int default_keepalives_interval;
    int default_keepalives_count;
    int keepalives_idle;
    int keepalives_interval;
    int keepalives_count;

    /* SSL state (be_secure.cpp). */
    struct ssl_st *ssl_connection;
    struct x509_st *peer_certificate;
    char peer_dn[129];
    char peer_cn[33];
    unsigned long bytes_since_renegotiation;
} Port;

/* The client connection of this backend; null in other processes. */
extern Port *MyProcPort;

#endif
