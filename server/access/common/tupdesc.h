/*
 * Row descriptors: one attribute record (the fixed part of a zq_attribute
 * row) per column, the row type and its typmod, whether rows carry an oid,
 * and optionally the column defaults and check constraints.  Every row
 * operation takes its column layout from one.
 *
 * Ownership: a descriptor made by CreateTemplateTupleDesc (and the copies,
 * which are made through it) is one allocation holding the descriptor, the
 * pointer array and the attribute records; its constraint part and the
 * strings in it are separate allocations.  CreateTupleDesc wraps an
 * attribute array the caller keeps.  attcacheoff in the records is the
 * column offset cache of the tuple readers (heaptuple.h): -1 until learnt.
 */
#ifndef ZQ_ACCESS_COMMON_TUPDESC_H
#define ZQ_ACCESS_COMMON_TUPDESC_H

#include "server/access/common/attnum.h"
#include "server/catalog/catalog_structs.h"

struct List;

/* A column default: the column and the expression in node text form. */
typedef struct AttrDefault {
    AttrNumber adnum;
    char *adbin;
} AttrDefault;

/* A check constraint: its name and the expression in node text form. */
typedef struct ConstrCheck {
    char *ccname;
    char *ccbin;
} ConstrCheck;

/* Defaults and check constraints of a descriptor. */
typedef struct TupleConstr {
    AttrDefault *defval; /* in the order they were collected */
    ConstrCheck *check;
    uint16 num_defval;
    uint16 num_check;
    bool has_not_null; /* some column is NOT NULL */
} TupleConstr;

typedef struct TupleDescData {
    int natts;                /* number of attribute records (may be 0) */
    Form_zq_attribute *attrs; /* one per column, in column order; null when natts is 0 */
    TupleConstr *constr;      /* defaults and checks, or null */
    Oid tdtypeid;             /* composite type of the rows; record (2249) by default */
    int32 tdtypmod;           /* its typmod, -1 by default */
    bool tdhasoid;            /* rows carry an oid */
} TupleDescData;

typedef TupleDescData *TupleDesc;

/* A new descriptor of natts uninitialised columns in one allocation, type
 * record, typmod -1, no constraints. */
TupleDesc CreateTemplateTupleDesc(int natts, bool hasoid);
/* A descriptor around the caller's attribute array (not copied). */
TupleDesc CreateTupleDesc(int natts, bool hasoid, Form_zq_attribute *attrs);
/* A copy of the columns (not-null and has-default cleared), type and
 * typmod; no constraints. */
TupleDesc CreateTupleDescCopy(TupleDesc tupdesc);
/* A full copy: columns as they are, constraints deep-copied. */
TupleDesc CreateTupleDescCopyConstr(TupleDesc tupdesc);
void FreeTupleDesc(TupleDesc tupdesc);

/* Whether two descriptors describe the same rows: column count, type and
 * oid flag, every column's definition, and the same constraints (typmod,
 * attrelid, attnum and the learnt offsets are not compared). */
bool equalTupleDescs(TupleDesc tupdesc1, TupleDesc tupdesc2);

/* Fills column attributeNumber (1-based) of a template descriptor: the name
 * (or all zero), the type's length, by-value flag, alignment and storage,
 * the typmod and array dimensions; ERROR when the type does not exist. */
void TupleDescInitEntry(TupleDesc desc, AttrNumber attributeNumber, const char *attributeName,
                        Oid oidtypeid, int32 typmod, int attdim);

/* The descriptor of a new table from its list of ColumnDef nodes: without
 * oids, with a constraint part only when a column is NOT NULL or has a
 * cooked default. */
TupleDesc BuildDescForRelation(List *schema);

#endif
