/*
 * The stored row header: the first bytes of every row version in a relation
 * page, in the WAL and in a composite value.
 *
 * Layout (machine byte order; offsets checked below):
 *    0  xmin   inserting transaction
 *    4  cmin   command id of the insert within it
 *    8  xmax   deleting, updating or row-locking transaction, or a
 *              MultiXactId when TUP_XMAX_IS_MULTI is set; 0 = none
 *   12  cmax   command id of the delete or update; for a row moved by
 *              VACUUM FULL (a TUP_MOVED_* bit set) the mover's xid (xvac)
 *   16  ctid   the row's own tid, or after an update the newer version's
 *   22  natts  number of user columns stored (int16)
 *   24  infomask  the flag word below (uint16)
 *   26  hoff   offset of the column data, a multiple of 4 (uint8)
 *   27  the null bitmap when HEAP_HASNULL is set; the oid at hoff - 4 when
 *       HEAP_HASOID is set
 * A composite value reuses the first 12 bytes for its length word, typmod
 * and row type oid.
 *
 * The low six flag bits describe the layout and survive every change of
 * transaction state; the bits from 0x0040 up describe the transaction state
 * (row locks, hints learnt by the visibility rules, moves).  Hint bits are
 * idempotent facts that can no longer change, so concurrent setters holding
 * only a share lock on the buffer agree.
 */
#ifndef ZQ_ACCESS_HTUP_H
#define ZQ_ACCESS_HTUP_H

#include <cstddef>

#include "server/storage/itemptr.h"

typedef struct HeapTupleFields {
    TransactionId t_xmin;
    CommandId t_cmin;
    TransactionId t_xmax;
    union {
        CommandId t_cmax;
        TransactionId t_xvac; /* when a TUP_MOVED_* bit is set */
    } t_field4;
} HeapTupleFields;

/* The first 12 bytes of a composite value. */
typedef struct DatumTupleFields {
    int32 datum_len; /* varlena length word: the whole value */
    int32 datum_typmod;
    Oid datum_typeid;
} DatumTupleFields;

typedef struct HeapTupleHeaderData {
    union {
        HeapTupleFields t_heap;
        DatumTupleFields t_datum;
    } t_choice;
    ItemPointerData t_ctid;
    int16 t_natts;
    uint16 t_infomask;
    uint8 t_hoff;
    bits8 t_bits[1]; /* null bitmap, when HEAP_HASNULL; may be longer */
} HeapTupleHeaderData;

static_assert(offsetof(HeapTupleHeaderData, t_choice.t_heap.t_xmin) == 0);
static_assert(offsetof(HeapTupleHeaderData, t_choice.t_heap.t_cmin) == 4);
static_assert(offsetof(HeapTupleHeaderData, t_choice.t_heap.t_xmax) == 8);
static_assert(offsetof(HeapTupleHeaderData, t_choice.t_heap.t_field4) == 12);
static_assert(offsetof(HeapTupleHeaderData, t_ctid) == 16);
static_assert(offsetof(HeapTupleHeaderData, t_natts) == 22);
static_assert(offsetof(HeapTupleHeaderData, t_infomask) == 24);
static_assert(offsetof(HeapTupleHeaderData, t_hoff) == 26);
static_assert(offsetof(HeapTupleHeaderData, t_bits) == 27);

typedef HeapTupleHeaderData *HeapTupleHeader;

/* Layout flags of t_infomask (maintained when a row is formed). */
#define HEAP_HASNULL 0x0001
#define HEAP_HASVARWIDTH 0x0002
#define HEAP_HASEXTERNAL 0x0004
#define HEAP_HASCOMPRESSED 0x0008
#define HEAP_HASOID 0x0010
#define HEAP_LAYOUT_MASK 0x003F

/* Transaction-state flags of t_infomask. */
#define TUP_XMAX_EXCL_LOCK 0x0040   /* xmax only row-locked it, exclusively */
#define TUP_XMAX_SHARED_LOCK 0x0080 /* xmax only row-locked it, shared */
#define TUP_IS_LOCKED (TUP_XMAX_EXCL_LOCK | TUP_XMAX_SHARED_LOCK)
#define TUP_XMIN_COMMITTED 0x0100 /* hint: xmin committed */
#define TUP_XMIN_INVALID 0x0200   /* hint: xmin aborted, or its move undone */
#define TUP_XMAX_COMMITTED 0x0400 /* hint: xmax committed */
#define TUP_XMAX_INVALID 0x0800   /* hint: no deleter (aborted, finished locker, none) */
#define TUP_XMAX_IS_MULTI 0x1000  /* xmax is a MultiXactId */
#define TUP_UPDATED 0x2000        /* the new version made by an UPDATE */
#define TUP_MOVED_OFF 0x4000      /* VACUUM FULL moved it away (xvac) */
#define TUP_MOVED_IN 0x8000       /* VACUUM FULL moved it here (xvac) */
#define TUP_MOVED (TUP_MOVED_OFF | TUP_MOVED_IN)
#define TUP_XACT_MASK 0xFFC0

/* The most columns a formed row may have. */
#define MaxTupleAttributeNumber 1664

static inline TransactionId HeapTupleHeaderGetXmin(const HeapTupleHeaderData *tup)
{
    return tup->t_choice.t_heap.t_xmin;
}
static inline void HeapTupleHeaderSetXmin(HeapTupleHeaderData *tup, TransactionId xid)
{
    tup->t_choice.t_heap.t_xmin = xid;
}
static inline CommandId HeapTupleHeaderGetCmin(const HeapTupleHeaderData *tup)
{
    return tup->t_choice.t_heap.t_cmin;
}
static inline void HeapTupleHeaderSetCmin(HeapTupleHeaderData *tup, CommandId cid)
{
    tup->t_choice.t_heap.t_cmin = cid;
}
static inline TransactionId HeapTupleHeaderGetXmax(const HeapTupleHeaderData *tup)
{
    return tup->t_choice.t_heap.t_xmax;
}
static inline void HeapTupleHeaderSetXmax(HeapTupleHeaderData *tup, TransactionId xid)
{
    tup->t_choice.t_heap.t_xmax = xid;
}
/* The fourth word read as cmax; meaningless while a TUP_MOVED_* bit is set. */
static inline CommandId HeapTupleHeaderGetCmax(const HeapTupleHeaderData *tup)
{
    return tup->t_choice.t_heap.t_field4.t_cmax;
}
static inline void HeapTupleHeaderSetCmax(HeapTupleHeaderData *tup, CommandId cid)
{
    tup->t_choice.t_heap.t_field4.t_cmax = cid;
}
/* The VACUUM FULL mover's xid, or 0 when no TUP_MOVED_* bit is set. */
static inline TransactionId HeapTupleHeaderGetXvac(const HeapTupleHeaderData *tup)
{
    return (tup->t_infomask & TUP_MOVED) ? tup->t_choice.t_heap.t_field4.t_xvac
                                         : InvalidTransactionId;
}
static inline void HeapTupleHeaderSetXvac(HeapTupleHeaderData *tup, TransactionId xid)
{
    tup->t_choice.t_heap.t_field4.t_xvac = xid;
}

#define HeapTupleHeaderGetDatumLength(tup) ((tup)->t_choice.t_datum.datum_len)
#define HeapTupleHeaderGetTypeId(tup) ((tup)->t_choice.t_datum.datum_typeid)
#define HeapTupleHeaderGetTypMod(tup) ((tup)->t_choice.t_datum.datum_typmod)

#endif
