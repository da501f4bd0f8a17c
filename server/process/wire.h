/*
 * Building and sending protocol messages.
 *
 * A message is assembled in a StringInfo: wz_beginmessage records the type
 * letter (in buf->cursor) and wz_endmessage sends the buffer as one framed
 * message and frees it.  wz_flush pushes buffered output to the client.
 */
#ifndef ZQ_PROCESS_WIRE_H
#define ZQ_PROCESS_WIRE_H

#include "server/foundation/stringinfo.h"

void wz_beginmessage(StringInfo buf, char msgtype);
void wz_sendbyte(StringInfo buf, int byt);
/* The text converted to the client encoding, with its terminating NUL. */
void wz_sendstring(StringInfo buf, const char *str);
void wz_endmessage(StringInfo buf);
/* Sends one message (type letter, body of len bytes); 0 on success, EOF on failure. */
int wz_putmessage(char msgtype, const char *s, size_t len);
int wz_flush(void);
/* Ends an old-protocol COPY OUT in progress (errorAbort: after an error). */
void wz_endcopyout(bool errorAbort);

/* TCP keepalive parameters of a client socket: setting returns 0 on
 * success; reading gives the value in effect (0: the system default). */
struct Port;
int wz_setkeepalivesidle(int idle, struct Port *port);
int wz_setkeepalivesinterval(int interval, struct Port *port);
int wz_setkeepalivescount(int count, struct Port *port);
int wz_getkeepalivesidle(struct Port *port);
int wz_getkeepalivesinterval(struct Port *port);
int wz_getkeepalivescount(struct Port *port);

#endif
