/*
 * The built-in zq_type rows compiled into the server (generated from
 * server/catalog/data/ into catalog_typetab.cpp, sorted by OID), with each
 * type's equality and three-way comparison functions.
 *
 * Type lookups answer from this table in a process without catalog caches
 * (lsyscache.cpp, typcache.cpp).  The equality
 * function is the code of the type's "=" operator over two values of the
 * type; the comparison function is the int4-returning function named
 * bt<type>cmp, <type>cmp or <type>_cmp over two of them (array types fall
 * back to the anyarray ones).  Either is 0 when the type has none.
 */
#ifndef ZQ_CATALOG_CATALOG_TYPETAB_H
#define ZQ_CATALOG_CATALOG_TYPETAB_H

#include "server/foundation/c.h"

typedef struct BuiltinTypeRow {
    Oid oid;
    const char *typname;
    int16 typlen;
    bool typbyval;
    char typtype;
    bool typisdefined;
    char typdelim;
    Oid typrelid;
    Oid typelem;
    Oid typinput;
    Oid typoutput;
    Oid typreceive;
    Oid typsend;
    char typalign;
    char typstorage;
    Oid typbasetype;
    Oid eqproc;  /* function of the type's "=" operator, or 0 */
    Oid cmpproc; /* three-way comparison function, or 0 */
} BuiltinTypeRow;

extern const BuiltinTypeRow builtin_type_rows[];
extern const int builtin_type_count;

/* The row of a built-in type, or null when there is none. */
const BuiltinTypeRow *builtin_type_row(Oid typid);

#endif
