/*
 * Helpers shared by the string types' modules (text, bytea, name, the
 * character types): reading a received value from a message buffer,
 * building a send result, and the uncompressed size of a stored value.
 *
 * The message routines follow the wire layer's documented behaviour; they
 * live here, under their own namespace, until that layer provides them.
 */
#ifndef ZQ_TYPES_VARLENA_SUPPORT_H
#define ZQ_TYPES_VARLENA_SUPPORT_H

#include "server/foundation/c.h"
#include "server/foundation/stringinfo.h"

namespace typwire
{

/* Starts buf as the result of a send function (length word reserved). */
void begintypsend(StringInfo buf);
/* Finishes it: stores the length word and returns the bytea. */
bytea *endtypsend(StringInfo buf);
void sendbyte(StringInfo buf, int byt);
/* Appends text converted from the database to the client encoding. */
void sendtext(StringInfo buf, const char *str, int slen);
/* Next byte of the message; "no data left in message" (08P01) at the end. */
int getmsgbyte(StringInfo msg);
/* Copies the next datalen bytes; "insufficient data left in message". */
void copymsgbytes(StringInfo msg, char *buf, int datalen);
/* Next rawbytes bytes converted from the client encoding, NUL-terminated and
 * newly allocated; *nbytes receives the converted length. */
char *getmsgtext(StringInfo msg, int rawbytes, int *nbytes);

} // namespace typwire

/* Size of the uncompressed value, length word included, read from the
 * stored header where possible (a compressed value is not expanded). */
int32 varlena_raw_size(const struct varlena *value);

#endif
