/*
 * Building and parsing the contents of protocol messages and binary values.
 *
 * Outgoing data is appended to a StringInfo; integers go most significant
 * byte first, floats as their IEEE bit patterns, text converted to the
 * client encoding.  Incoming data is read from a StringInfo holding the
 * message body, whose cursor is the read position: every reader advances it
 * and checks that the bytes it needs are there before touching them, so a
 * short or hostile message is an ERROR (08P01), never a read past its end.
 *
 * A data type's binary send function builds its bytea with
 *
 *     StringInfoData buf;
 *     wz_begintypsend(&buf);
 *     wz_sendint(&buf, value, 4);
 *     ZQ_RETURN_BYTEA_P(wz_endtypsend(&buf));
 *
 * and its receive function reads from the StringInfo it is given.
 *
 * Nothing here touches the connection: wz_beginmessage and wz_endmessage,
 * which frame and send whole messages, are declared in wire.h.
 */
#ifndef ZQ_FOUNDATION_WZFORMAT_H
#define ZQ_FOUNDATION_WZFORMAT_H

#include "server/foundation/c.h"
#include "server/foundation/stringinfo.h"

/* ---- Building ---- */

void wz_sendbyte(StringInfo buf, int byt);
/* The text converted to the client encoding, with its terminating NUL. */
void wz_sendstring(StringInfo buf, const char *str);
/* The same for text that must reach the client whatever it holds (the fields
 * of an error or notice, a reported setting): what the client encoding
 * cannot hold is escaped (zq_server_to_client_escaped), never an ERROR. */
void wz_sendstring_escaped(StringInfo buf, const char *str);
void wz_sendbytes(StringInfo buf, const char *data, int datalen);
/* The text converted to the client encoding, preceded by its converted
 * length as a 4-byte integer (length + 4 when countincludesself). */
void wz_sendcountedtext(StringInfo buf, const char *str, int slen, bool countincludesself);
/* The text converted to the client encoding, with neither count nor NUL. */
void wz_sendtext(StringInfo buf, const char *str, int slen);
/* The low 1, 2 or 4 bytes of i, most significant first. */
void wz_sendint(StringInfo buf, int i, int b);
/* The high 32 bits, then the low 32 bits. */
void wz_sendint64(StringInfo buf, int64 i);
void wz_sendfloat4(StringInfo buf, float4 f);
void wz_sendfloat8(StringInfo buf, float8 f);

/* A binary value: reserves the length word, then fills it in. */
void wz_begintypsend(StringInfo buf);
bytea *wz_endtypsend(StringInfo buf);

/* ---- Parsing ---- */

int wz_getmsgbyte(StringInfo msg);
/* An unsigned 1-, 2- or 4-byte integer; callers wanting a signed value
 * convert the result. */
unsigned int wz_getmsgint(StringInfo msg, int b);
int64 wz_getmsgint64(StringInfo msg);
float4 wz_getmsgfloat4(StringInfo msg);
float8 wz_getmsgfloat8(StringInfo msg);
/* Pointer to the next datalen bytes inside the message (no copy). */
const char *wz_getmsgbytes(StringInfo msg, int datalen);
void wz_copymsgbytes(StringInfo msg, char *buf, int datalen);
/* The next rawbytes bytes converted to the database encoding, as a new
 * NUL-terminated string; its length in *nbytes (when not null). */
char *wz_getmsgtext(StringInfo msg, int rawbytes, int *nbytes);
/* The NUL-terminated string at the cursor, in the database encoding. */
const char *wz_getmsgstring(StringInfo msg);
/* Checks that the whole message has been read. */
void wz_getmsgend(StringInfo msg);

#endif
