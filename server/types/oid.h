/*
 * The oid type and oid vectors: parsing one oid, and building the
 * oidvector values catalog rows hold.
 */
#ifndef ZQ_TYPES_OID_H
#define ZQ_TYPES_OID_H

#include "server/catalog/catalog_types.h"

/*
 * Reads one oid at s: optional white space, an optional sign (a minus
 * negates modulo 2^32, so "-1" is 4294967295), decimal digits of at most
 * 32 bits.  With endloc the position after the number is stored there and
 * the rest is the caller's; without, only white space may follow.
 * funcname names the caller (not used in messages).
 */
Oid oidin_subr(const char *funcname, const char *s, char **endloc);

/* A new oidvector of the n oids (n zero oids when oids is null). */
oidvector *buildoidvector(const Oid *oids, int n);

/* A new int2vector of the n values (n zeros when int2s is null). */
int2vector *buildint2vector(const int16 *int2s, int n);

#endif
