/*
 * SQL spellings of type names, for messages and for deparsed SQL, and the
 * largest stored size of a type under a type modifier.
 */
#ifndef ZQ_TYPES_FORMAT_TYPE_H
#define ZQ_TYPES_FORMAT_TYPE_H

#include "server/foundation/c.h"

/* A new string naming the type as SQL writes it, without modifier;
 * ERROR for a type that does not exist. */
char *format_type_be(Oid type_oid);
/* The same with the type modifier shown. */
char *format_type_with_typemod(Oid type_oid, int32 typemod);

/* The largest stored size of a value of the type under the typmod, or -1
 * when it is unbounded (or unknown). */
int32 type_maximum_size(Oid type_oid, int32 typemod);

/* Formats into a new buffer of the given size. */
char *psnprintf(size_t len, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

#endif
