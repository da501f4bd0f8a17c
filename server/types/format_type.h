/*
 * SQL spellings of type names, for messages and for deparsed SQL.
 */
#ifndef ZQ_TYPES_FORMAT_TYPE_H
#define ZQ_TYPES_FORMAT_TYPE_H

#include "server/foundation/c.h"

/* A new string naming the type as SQL writes it, without modifier;
 * ERROR for a type that does not exist. */
char *format_type_be(Oid type_oid);

#endif
