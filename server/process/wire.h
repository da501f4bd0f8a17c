/*
 * The wire layer: the supervisor's listen sockets, and the byte stream
 * between a backend and its client.
 *
 * Supervisor side (wire_listen.cpp): StreamServerPort opens the TCP and
 * Unix-domain listen sockets (with the socket's lock file, group and
 * permissions), StreamConnection accepts one connection into a Port.
 *
 * Backend side (wire.cpp): one 8192-byte receive buffer and one 8192-byte
 * send buffer over the connection, read and written through secure_read and
 * secure_write (be_secure.h), so the same code serves plain and SSL
 * connections.  Protocol 3 messages are framed as type byte, length word
 * (counting itself), body; older protocols send the type byte and the body.
 * Nothing is flushed until a caller asks with wz_flush.
 *
 * A message is assembled in a StringInfo: wz_beginmessage records the type
 * letter (in buf->cursor) and wz_endmessage sends the buffer as one framed
 * message and frees it (the contents are built with wzformat.h, which
 * knows nothing of the connection).
 */
#ifndef ZQ_PROCESS_WIRE_H
#define ZQ_PROCESS_WIRE_H

#include "server/foundation/stringinfo.h"

struct Port;

/* ---- Supervisor side ---- */

/* Most listen sockets of one supervisor. */
#define MAXLISTEN 64

/* Opens listen sockets for every address of hostName (every address when
 * null) for family AF_INET, or the Unix-domain socket for AF_UNIX, into the
 * free (-1) entries of ListenSocket; 0 if at least one was opened. */
int StreamServerPort(int family, const char *hostName, unsigned short portNumber,
                     const char *unixSocketDir, int ListenSocket[], int MaxListen);
/* Accepts one connection on server_fd into port; 0 or -1 (logged). */
int StreamConnection(int server_fd, struct Port *port);
void StreamClose(int sock);
/* Gives the socket file a new modification time (so that tidy-up jobs of
 * /tmp do not remove it). */
void TouchSocketFile(void);

/* ---- Backend side ---- */

void wz_init(void);
/* After an error: the output guard is cleared and a COPY OUT ended. */
void wz_comm_reset(void);

/* Each returns EOF (-1) when the connection fails or closes; otherwise the
 * byte, or 0. */
int wz_getbyte(void);
int wz_peekbyte(void);
int wz_getbytes(char *s, size_t len);
/* Old protocol: the bytes up to and including the next NUL (the buffer's
 * length counts the NUL). */
int wz_getstring(StringInfo s);
/* Protocol 3: one length-framed body; maxlen 0 means no limit. */
int wz_getmessage(StringInfo s, int maxlen);

int wz_putbytes(const char *s, size_t len);
int wz_flush(void);
/* Sends one message (type letter, or none when 0; body of len bytes);
 * 0 on success, EOF on failure.  Nothing is flushed. */
int wz_putmessage(char msgtype, const char *s, size_t len);

void wz_startcopyout(void);
/* Ends an old-protocol COPY OUT in progress (errorAbort: after an error,
 * first sends the end-of-data marker). */
void wz_endcopyout(bool errorAbort);

/* Message building: see the top of this file. */
void wz_beginmessage(StringInfo buf, char msgtype);
void wz_endmessage(StringInfo buf);
/* Whole messages with a text body or none. */
void wz_puttextmessage(char msgtype, const char *str);
void wz_putemptymessage(char msgtype);

/* Settings tcp_keepalives_idle, _interval, _count (0: system default). */
extern int tcp_keepalives_idle, tcp_keepalives_interval, tcp_keepalives_count;

/* TCP keepalive parameters of a client socket: setting returns 0 on
 * success; reading gives the value in effect (0: the system default). */
int wz_setkeepalivesidle(int idle, struct Port *port);
int wz_setkeepalivesinterval(int interval, struct Port *port);
int wz_setkeepalivescount(int count, struct Port *port);
int wz_getkeepalivesidle(struct Port *port);
int wz_getkeepalivesinterval(struct Port *port);
int wz_getkeepalivescount(struct Port *port);

#endif
