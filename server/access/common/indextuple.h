/*
 * Index entries: what the B-tree, hash, GiST and R-tree methods store in
 * their pages, and the test of an entry against scan keys.
 *
 * Layout (machine byte order):
 *    0  heap tid (6 bytes), set by the caller
 *    6  info word: bits 0..12 the entry's total size (at most 8191),
 *       0x4000 a variable-width column, 0x8000 a null (bitmap present);
 *       0x2000 belongs to the index methods
 *    8  null bitmap of 4 bytes, only with 0x8000 (set bit = present)
 *    8 or 12: the column data, laid out like a heap row's data area
 * The total size is rounded up to 4.  An entry has at most 32 columns and
 * never holds an out-of-line value; long values may be compressed.
 */
#ifndef ZQ_ACCESS_COMMON_INDEXTUPLE_H
#define ZQ_ACCESS_COMMON_INDEXTUPLE_H

#include "server/access/common/scankey.h"
#include "server/access/common/tupdesc.h"
#include "server/access/common/tupmacs.h"
#include "server/storage/itemptr.h"

typedef struct IndexTupleData {
    ItemPointerData t_tid; /* the heap row it points to */
    uint16 t_info;         /* size and flags */
} IndexTupleData;

static_assert(sizeof(IndexTupleData) == 8);

typedef IndexTupleData *IndexTuple;

/* The null bitmap behind the fixed part: one bit per column. */
typedef struct IndexAttributeBitMapData {
    bits8 bits[4];
} IndexAttributeBitMapData;

#define INDEX_SIZE_MASK 0x1FFF
#define INDEX_VAR_MASK 0x4000
#define INDEX_NULL_MASK 0x8000

/* The most columns of an index entry. */
#define INDEX_MAX_KEYS 32

static inline Size IndexTupleSize(const IndexTupleData *itup)
{
    return itup->t_info & INDEX_SIZE_MASK;
}

static inline bool IndexTupleHasNulls(const IndexTupleData *itup)
{
    return (itup->t_info & INDEX_NULL_MASK) != 0;
}

static inline bool IndexTupleHasVarwidths(const IndexTupleData *itup)
{
    return (itup->t_info & INDEX_VAR_MASK) != 0;
}

/* Where the column data starts. */
static inline Size IndexInfoFindDataOffset(uint16 t_info)
{
    if (t_info & INDEX_NULL_MASK)
        return sizeof(IndexTupleData) + sizeof(IndexAttributeBitMapData);
    return sizeof(IndexTupleData);
}

static inline const bits8 *IndexTupleBitmap(const IndexTupleData *itup)
{
    return (const bits8 *)itup + sizeof(IndexTupleData);
}

/* A new entry of the values; ERROR 54011 above 32 columns, 54000 above
 * 8191 bytes. */
IndexTuple index_form_tuple(TupleDesc tupleDescriptor, Datum *values, bool *isnull);
/* The size index_form_tuple would give the values (after compression), for
 * methods that check their own limit before the generic one. */
Size index_form_tuple_size(TupleDesc tupleDescriptor, Datum *values, bool *isnull);
/* Column attnum (>= 1, not null) when no cached offset serves.  *isnull
 * is left untouched. */
Datum nocache_index_getattr(IndexTuple tup, int attnum, TupleDesc tupleDesc, bool *isnull);
IndexTuple CopyIndexTuple(IndexTuple source);
/* Whether the entry satisfies every key: a null column or a null key fails,
 * a negated key fails on a true result, any other on a false one. */
bool index_keytest(IndexTuple tuple, TupleDesc tupdesc, int scanKeySize, ScanKey key);

/* Column attnum of an entry, through the offset cache when it serves. */
static inline Datum index_getattr(IndexTuple tup, int attnum, TupleDesc tupleDesc, bool *isnull)
{
    Assert(attnum >= 1);
    Form_zq_attribute att = tupleDesc->attrs[attnum - 1];
    *isnull = false;
    if (!IndexTupleHasNulls(tup)) {
        if (att->attcacheoff >= 0)
            return fetch_att((const char *)tup + IndexInfoFindDataOffset(tup->t_info) +
                                 att->attcacheoff,
                             att->attbyval, att->attlen);
        return nocache_index_getattr(tup, attnum, tupleDesc, isnull);
    }
    if (att_isnull(attnum - 1, IndexTupleBitmap(tup))) {
        *isnull = true;
        return (Datum)0;
    }
    return nocache_index_getattr(tup, attnum, tupleDesc, isnull);
}

#endif
