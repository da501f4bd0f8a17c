/*
 * Row descriptors: one attribute record (the fixed part of a zq_attribute
 * row) per column, the row type and its typmod, and whether rows carry an
 * oid.  Every row operation takes its column layout from one.
 *
 * So far only what composite values need exists (tupdesc_stub.cpp): making,
 * copying and freeing descriptors without constraints.
 */
#ifndef ZQ_ACCESS_TUPDESC_H
#define ZQ_ACCESS_TUPDESC_H

#include "server/catalog/catalog_structs.h"

/* Column defaults and check constraints (not kept yet). */
typedef struct TupleConstr TupleConstr;

typedef struct tupleDesc {
    int natts;                /* number of attribute records */
    Form_zq_attribute *attrs; /* one per column, in column order */
    TupleConstr *constr;      /* defaults and checks, or null */
    Oid tdtypeid;             /* composite type of the rows */
    int32 tdtypmod;           /* its typmod, -1 by default */
    bool tdhasoid;            /* rows carry an oid */
} * TupleDesc;

/* A new descriptor of natts uninitialised columns in one allocation, type
 * record (2249), typmod -1, no constraints. */
TupleDesc CreateTemplateTupleDesc(int natts, bool hasoid);
/* A copy of the columns (not-null and has-default cleared), type and
 * typmod; no constraints. */
TupleDesc CreateTupleDescCopy(TupleDesc tupdesc);
void FreeTupleDesc(TupleDesc tupdesc);

#endif
