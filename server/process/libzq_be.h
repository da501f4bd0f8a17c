/*
 * The backend's view of its client connection.
 */
#ifndef ZQ_PROCESS_LIBZQ_BE_H
#define ZQ_PROCESS_LIBZQ_BE_H

#include <sys/time.h>

#include "server/foundation/c.h"

/* Protocol version: major in the high 16 bits, minor in the low 16. */
typedef uint32 ProtocolVersion;
#define ZQ_PROTOCOL(m, n) (((m) << 16) | (n))
#define ZQ_PROTOCOL_MAJOR(v) ((v) >> 16)
#define ZQ_PROTOCOL_MINOR(v) ((v)&0x0000ffff)
#define ZQ_PROTOCOL_LATEST ZQ_PROTOCOL(3, 0)

/* Protocol of the connected client (latest until the startup packet says). */
extern ProtocolVersion FrontendProtocol;

typedef struct Port {
    int sock;                     /* the client socket */
    ProtocolVersion proto;        /* protocol of the startup packet */
    char *database_name;          /* from the startup packet */
    char *user_name;              /* from the startup packet */
    char *remote_host;            /* host name or address; null when unknown */
    char *remote_port;            /* port as text; null or "" when unknown */
    struct timeval session_start; /* when the connection was accepted */
} Port;

/* The client connection of this backend; null in other processes. */
extern Port *MyProcPort;

#endif
