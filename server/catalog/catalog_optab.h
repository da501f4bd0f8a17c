/*
 * The built-in zq_operator, zq_opclass, zq_amop, zq_amproc and zq_am rows
 * compiled into the server (generated from server/catalog/data/ into
 * catalog_optab.cpp).  Operators, operator classes and access methods are
 * sorted by OID,
 * zq_amop rows by (operator, class), zq_amproc rows by (class, subtype,
 * procedure number).
 *
 * The operator and operator class lookups answer from these tables in a
 * process without catalog caches (lsyscache.cpp, relcache_index.cpp).
 */
#ifndef ZQ_CATALOG_CATALOG_OPTAB_H
#define ZQ_CATALOG_CATALOG_OPTAB_H

#include "server/catalog/catalog_structs.h"
#include "server/foundation/c.h"

typedef struct BuiltinOperatorRow {
    Oid oid;
    const char *oprname;
    char oprkind;
    Oid oprleft;
    Oid oprright;
    Oid oprresult;
    Oid oprcode;
} BuiltinOperatorRow;

typedef struct BuiltinOpclassRow {
    Oid oid;
    Oid opcamid;
    const char *opcname;
    Oid opcintype;
    bool opcdefault;
    Oid opckeytype;
} BuiltinOpclassRow;

typedef struct BuiltinAmopRow {
    Oid amopclaid;
    Oid amopsubtype;
    int16 amopstrategy;
    bool amopreqcheck;
    Oid amopopr;
} BuiltinAmopRow;

typedef struct BuiltinAmprocRow {
    Oid amopclaid;
    Oid amprocsubtype;
    int16 amprocnum;
    Oid amproc;
} BuiltinAmprocRow;

typedef struct BuiltinAmRow {
    Oid oid;
    FormData_zq_am row;
} BuiltinAmRow;

extern const BuiltinOperatorRow builtin_operator_rows[];
extern const int builtin_operator_count;
extern const BuiltinOpclassRow builtin_opclass_rows[];
extern const int builtin_opclass_count;
extern const BuiltinAmopRow builtin_amop_rows[];
extern const int builtin_amop_count;
extern const BuiltinAmprocRow builtin_amproc_rows[];
extern const int builtin_amproc_count;
extern const BuiltinAmRow builtin_am_rows[];
extern const int builtin_am_count;

#endif
