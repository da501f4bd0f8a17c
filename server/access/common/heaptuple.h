/*
 * The heap tuple: the one byte layout of table rows, catalog rows and
 * composite values, the in-memory handle HeapTuple that points at it, the
 * system columns, and the operations that build rows from column values,
 * take them apart, read single columns and copy them.
 *
 * The stored header and its flag bits are in htup.h.  The column data
 * follows at the header length t_hoff: the non-null columns in order, each
 * at its alignment counted from the start of the data (tupmacs.h); a null
 * column takes no space, and columns numbered above the row's t_natts (the
 * row is older than the column) read as null.
 *
 * Offset cache: attcacheoff of a descriptor's column is the column's
 * offset in every row of that descriptor in which no earlier column is null
 * or variable-width; it is learnt lazily by the readers and stays -1 until
 * then.  A reader may use it only when no null precedes the column.
 *
 * Null flags come in two conventions: bool arrays (true = null, true =
 * replace) and the older char arrays ('n' null / ' ' present, 'r' replace /
 * ' ' keep).  Everything here is plain memory work: no locks, no I/O; rows
 * are allocated in the current memory context.
 */
#ifndef ZQ_ACCESS_COMMON_HEAPTUPLE_H
#define ZQ_ACCESS_COMMON_HEAPTUPLE_H

#include "server/access/common/tupdesc.h"
#include "server/access/common/tupmacs.h"
#include "server/access/htup.h"
#include "server/foundation/palloc.h"

/* A row in memory: its length, where it came from and its bytes.  A row
 * formed here is one allocation, the record immediately followed by the
 * row; a row returned by a scan points into a pinned buffer page and has no
 * data context.  Never stored. */
typedef struct HeapTupleData {
    uint32 t_len;             /* bytes of the stored row */
    ItemPointerData t_self;   /* its own tid; invalid when not read from a page */
    Oid t_tableOid;           /* relation it was read from; 0 when formed */
    MemoryContext t_datamcxt; /* context of separately allocated data, or null */
    HeapTupleHeader t_data;   /* the row, or null */
} HeapTupleData;

static_assert(sizeof(HeapTupleData) == 32);

typedef HeapTupleData *HeapTuple;

/* Bytes in front of the row of a formed tuple. */
constexpr Size HEAPTUPLESIZE = sizeof(HeapTupleData);

/* System columns. */
#define SelfItemPointerAttributeNumber (-1)
#define ObjectIdAttributeNumber (-2)
#define MinTransactionIdAttributeNumber (-3)
#define MinCommandIdAttributeNumber (-4)
#define MaxTransactionIdAttributeNumber (-5)
#define MaxCommandIdAttributeNumber (-6)
#define TableOidAttributeNumber (-7)
#define FirstLowInvalidHeapAttributeNumber (-8)

/* The largest stored row, rounded up to 4. */
#define MaxHeapTupleSize 8136

/* Header length of a row: 27 bytes, the bitmap when a column is null, the
 * oid slot, rounded up to 4. */
static inline uint32 heap_header_length(int natts, bool hasnull, bool hasoid)
{
    uint32 len = offsetof(HeapTupleHeaderData, t_bits);
    if (hasnull)
        len += (uint32)(natts + 7) / 8;
    if (hasoid)
        len += sizeof(Oid);
    return (uint32)MAXALIGN(len);
}

static inline int HeapTupleHeaderGetNatts(const HeapTupleHeaderData *tup)
{
    return tup->t_natts;
}

/* The row's oid (at t_hoff - 4), 0 when it has no oid slot. */
static inline Oid HeapTupleHeaderGetOid(const HeapTupleHeaderData *tup)
{
    if (!(tup->t_infomask & HEAP_HASOID))
        return InvalidOid;
    Oid oid;
    memcpy(&oid, (const char *)tup + tup->t_hoff - sizeof(Oid), sizeof(oid));
    return oid;
}

static inline void HeapTupleHeaderSetOid(HeapTupleHeaderData *tup, Oid oid)
{
    Assert(tup->t_infomask & HEAP_HASOID);
    memcpy((char *)tup + tup->t_hoff - sizeof(Oid), &oid, sizeof(oid));
}

static inline Oid HeapTupleGetOid(HeapTuple tuple)
{
    return HeapTupleHeaderGetOid(tuple->t_data);
}

static inline void HeapTupleSetOid(HeapTuple tuple, Oid oid)
{
    HeapTupleHeaderSetOid(tuple->t_data, oid);
}

static inline bool HeapTupleHasNulls(HeapTuple tuple)
{
    return (tuple->t_data->t_infomask & HEAP_HASNULL) != 0;
}

static inline bool HeapTupleHasVarWidth(HeapTuple tuple)
{
    return (tuple->t_data->t_infomask & HEAP_HASVARWIDTH) != 0;
}

static inline bool HeapTupleHasExternal(HeapTuple tuple)
{
    return (tuple->t_data->t_infomask & HEAP_HASEXTERNAL) != 0;
}

static inline bool HeapTupleIsValid(HeapTuple tuple)
{
    return tuple != nullptr;
}

/* ---- Forming and filling ---- */

/* Bytes of the data area for these values (alignment included). */
Size heap_compute_data_size(TupleDesc tupleDesc, Datum *values, bool *isnull);
Size ComputeDataSize(TupleDesc tupleDesc, Datum *values, char *nulls);
/* Writes the data area, the bitmap (when given) and the four layout flags
 * of *infomask (the other bits are kept). */
void heap_fill_tuple(TupleDesc tupleDesc, Datum *values, bool *isnull, char *data, uint16 *infomask,
                     bits8 *bit);
void DataFill(char *data, TupleDesc tupleDesc, Datum *values, char *nulls, uint16 *infomask,
              bits8 *bit);

/* A new row in composite form (length, the descriptor's typmod and type),
 * one allocation; ERROR 54011 above 1664 columns. */
HeapTuple heap_form_tuple(TupleDesc tupleDescriptor, Datum *values, bool *isnull);
HeapTuple heap_formtuple(TupleDesc tupleDescriptor, Datum *values, char *nulls);
/* The length of the row heap_form_tuple would form from these values, when
 * heap_form_tuple_at can form it without allocating or failing: no column
 * holds an out-of-line value or a composite value that may need
 * flattening, and no by-value column has an unsupported width; else 0. */
Size heap_form_tuple_length(TupleDesc tupleDescriptor, Datum *values, bool *isnull);
/* Forms that row, of the length heap_form_tuple_length gave, at td: the
 * bytes heap_form_tuple's row would hold but for the composite fields
 * (length, typmod, type), which stay zero.  Raises no error. */
void heap_form_tuple_at(TupleDesc tupleDescriptor, Datum *values, bool *isnull, HeapTupleHeader td,
                        Size len);
/* A new row of the old row's values with those marked for replacement
 * replaced; keeps the old ctid, own tid, table oid and oid. */
HeapTuple heap_modify_tuple(HeapTuple tuple, TupleDesc tupleDesc, Datum *replValues,
                            bool *replIsnull, bool *doReplace);
HeapTuple heap_modifytuple(HeapTuple tuple, TupleDesc tupleDesc, Datum *replValues, char *replNulls,
                           char *replActions);
/* A row around data laid out by the caller (no nulls): header 28, or 32
 * with an oid slot; no flags but HEAP_HASOID. */
HeapTuple heap_addheader(int natts, bool withoid, Size structlen, void *structure);

/* ---- Reading ---- */

/* Every column of the descriptor into the arrays (columns the row does not
 * have come out null). */
void heap_deform_tuple(HeapTuple tuple, TupleDesc tupleDesc, Datum *values, bool *isnull);
void heap_deformtuple(HeapTuple tuple, TupleDesc tupleDesc, Datum *values, char *nulls);
/* Column attnum (>= 1, not null in the row) when no cached offset can be
 * used; learns offsets on the way.  *isnull is left untouched. */
Datum nocachegetattr(HeapTuple tuple, int attnum, TupleDesc tupleDesc, bool *isnull);
/* System column attnum (-7..-1); never null. */
Datum heap_getsysattr(HeapTuple tup, int attnum, TupleDesc tupleDesc, bool *isnull);
/* Whether column attnum is null; ERROR "invalid attnum: %d" for 0 and
 * numbers below -7. */
bool heap_attisnull(HeapTuple tup, int attnum);

/* User column attnum (>= 1, within the row's column count). */
static inline Datum fastgetattr(HeapTuple tup, int attnum, TupleDesc tupleDesc, bool *isnull)
{
    Form_zq_attribute att = tupleDesc->attrs[attnum - 1];
    *isnull = false;
    if (!HeapTupleHasNulls(tup)) {
        if (att->attcacheoff >= 0)
            return fetch_att((const char *)tup->t_data + tup->t_data->t_hoff + att->attcacheoff,
                             att->attbyval, att->attlen);
        return nocachegetattr(tup, attnum, tupleDesc, isnull);
    }
    if (att_isnull(attnum - 1, tup->t_data->t_bits)) {
        *isnull = true;
        return (Datum)0;
    }
    return nocachegetattr(tup, attnum, tupleDesc, isnull);
}

/* Any column of a stored row: system columns, columns the row does not
 * have (null), user columns through the offset cache. */
static inline Datum heap_getattr(HeapTuple tup, int attnum, TupleDesc tupleDesc, bool *isnull)
{
    if (attnum <= 0)
        return heap_getsysattr(tup, attnum, tupleDesc, isnull);
    if (attnum > HeapTupleHeaderGetNatts(tup->t_data)) {
        *isnull = true;
        return (Datum)0;
    }
    return fastgetattr(tup, attnum, tupleDesc, isnull);
}

/* The column walks heap rows and index entries share (heapattr.cpp);
 * nullbits is the null bitmap, or null when the row has no nulls. */
namespace zq_tuple
{
/* Whether any of columns 0..k-1 is null. */
bool null_before(const bits8 *bits, int k);
/* Learns cached offsets from the first uncached column up to column k (all
 * present and fixed-width before it) and beyond, below natts, while columns
 * stay uncached, present and fixed-width. */
void learn_offsets(Form_zq_attribute *att, int k, int natts, const bits8 *nullbits,
                   bool hasvarwidth);
/* The offset of column k, walking the columns before it and caching
 * offsets only until the first null or variable-width one. */
uint32 walk_to_column(const char *tp, const bits8 *nullbits, Form_zq_attribute *att, int k);
} // namespace zq_tuple

/* ---- Copying and freeing ---- */

/* A copy in one allocation; null for a null row or one without data. */
HeapTuple heap_copytuple(HeapTuple tuple);
/* Fills dest with a copy whose data is a separate allocation. */
void heap_copytuple_with_tuple(HeapTuple src, HeapTuple dest);
void heap_freetuple(HeapTuple htup);

/* ---- Columns of the row held in a slot ---- */

struct TupleTableSlot;

/* One column, extracting lazily and resuming where the last extraction
 * stopped; system columns need a physical row. */
Datum slot_getattr(struct TupleTableSlot *slot, int attnum, bool *isnull);
/* Every column of the descriptor into the slot's arrays. */
void slot_getallattrs(struct TupleTableSlot *slot);
/* At least the first attnum columns. */
void slot_getsomeattrs(struct TupleTableSlot *slot, int attnum);
bool slot_attisnull(struct TupleTableSlot *slot, int attnum);

#endif
