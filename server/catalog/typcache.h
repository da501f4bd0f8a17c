/*
 * The type cache: per type and per process, what code that only knows a
 * type by OID needs to compare, sort or take apart its values (length,
 * by-value flag, alignment, the default equality and ordering operators,
 * the comparison function ready to call, the row descriptor of a composite
 * type).  Entries are filled on first demand and live for the whole
 * process; they never move.
 *
 * Anonymous record types: a row descriptor built at run time is registered
 * under a typmod of type record (2249), local to the process, given out
 * from 0 in registration order and never reused.
 */
#ifndef ZQ_CATALOG_TYPCACHE_H
#define ZQ_CATALOG_TYPCACHE_H

#include "server/access/common/tupdesc.h"
#include "server/foundation/fmgr.h"

typedef struct TypeCacheEntry {
    Oid typeId; /* key */
    int16 typlen;
    bool typbyval;
    char typalign;
    char typtype;
    Oid typrelid;
    Oid btreeOpclass;
    Oid hashOpclass;
    Oid eqOperator;
    Oid ltOperator;
    Oid gtOperator;
    Oid cmpProc;
    FmgrInfo eqOperatorInfo; /* function of the equality operator */
    FmgrInfo cmpProcInfo;    /* three-way comparison function */
    TupleDesc tupleDesc;     /* columns of a composite type, or null */
} TypeCacheEntry;

/* Request flags of lookup_type_cache. */
#define TYPECACHE_WANT_EQ 0x01
#define TYPECACHE_WANT_LT 0x02
#define TYPECACHE_WANT_GT 0x04
#define TYPECACHE_WANT_CMP 0x08
#define TYPECACHE_WANT_EQ_INFO 0x10
#define TYPECACHE_WANT_CMP_INFO 0x20
#define TYPECACHE_WANT_ROWDESC 0x40

/* The type's entry with at least the requested items filled when the type
 * has them (an item it lacks stays 0). */
TypeCacheEntry *lookup_type_cache(Oid type_id, int flags);

/* The row descriptor of a composite type, or of the anonymous record type
 * registered under typmod.  It belongs to the cache: copy it to keep it.
 * 42809 for other types and unregistered typmods. */
TupleDesc lookup_rowtype_tupdesc(Oid type_id, int32 typmod);
/* The same; with noError null instead of those two errors. */
TupleDesc lookup_rowtype_tupdesc_noerror(Oid type_id, int32 typmod, bool noError);

/* Registers a descriptor of type record (or finds an equal one registered
 * before) and stores its typmod in the descriptor. */
void assign_record_type_typmod(TupleDesc tupDesc);

/* Forgets the cached row descriptor of the type. */
void flush_rowtype_cache(Oid type_id);

#endif
