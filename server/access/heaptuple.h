/*
 * The heap tuple: the one byte layout of table rows, catalog rows and
 * composite values, and the in-memory handle that points at it.
 *
 * Header (machine byte order): 16 bytes of transaction fields (for a
 * composite value: its total length, typmod and row type oid), the 6-byte
 * ctid, the column count (int16), the flag word (uint16), the header length
 * (uint8, a multiple of 4), then the null bitmap when a column is null (bit
 * set = present).  The column data follows at the header length: non-null
 * columns in order, each at its alignment ('c' none, 's' 2, 'i' and 'd' 4)
 * counted from the start of the data.
 *
 * So far only what composite values and tuple stores need exists
 * (heaptuple_stub.cpp): forming a row from values and splitting it again,
 * with the 'n'/' ' null flags, and copying it.
 */
#ifndef ZQ_ACCESS_HEAPTUPLE_H
#define ZQ_ACCESS_HEAPTUPLE_H

#include <cstddef>

#include "server/access/tupdesc.h"
#include "server/foundation/palloc.h"
#include "server/storage/itemptr.h"

typedef struct HeapTupleFields {
    TransactionId t_xmin;
    CommandId t_cmin;
    TransactionId t_xmax;
    CommandId t_cmax;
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

static_assert(offsetof(HeapTupleHeaderData, t_ctid) == 16);
static_assert(offsetof(HeapTupleHeaderData, t_natts) == 22);
static_assert(offsetof(HeapTupleHeaderData, t_infomask) == 24);
static_assert(offsetof(HeapTupleHeaderData, t_hoff) == 26);
static_assert(offsetof(HeapTupleHeaderData, t_bits) == 27);

typedef HeapTupleHeaderData *HeapTupleHeader;

/* Layout flags of t_infomask. */
#define HEAP_HASNULL 0x0001
#define HEAP_HASVARWIDTH 0x0002
#define HEAP_HASEXTERNAL 0x0004
#define HEAP_HASCOMPRESSED 0x0008
#define HEAP_HASOID 0x0010

/* The most columns a formed row may have. */
#define MaxTupleAttributeNumber 1664

#define HeapTupleHeaderGetDatumLength(tup) ((tup)->t_choice.t_datum.datum_len)
#define HeapTupleHeaderGetTypeId(tup) ((tup)->t_choice.t_datum.datum_typeid)
#define HeapTupleHeaderGetTypMod(tup) ((tup)->t_choice.t_datum.datum_typmod)

/* A row in memory: its length, where it came from and its bytes. */
typedef struct HeapTupleData {
    uint32 t_len;             /* bytes of the row */
    ItemPointerData t_self;   /* its own tid; invalid when formed */
    Oid t_tableOid;           /* relation it was read from; 0 when formed */
    MemoryContext t_datamcxt; /* context of separately allocated data */
    HeapTupleHeader t_data;   /* the row */
} HeapTupleData;

typedef HeapTupleData *HeapTuple;

/* Bytes in front of the row of a formed tuple. */
constexpr Size HEAPTUPLESIZE = sizeof(HeapTupleData);

/* A new row of the values (nulls: 'n' null, ' ' present), in composite
 * form (length, typmod and type from the descriptor), one allocation. */
HeapTuple heap_formtuple(TupleDesc tupleDescriptor, Datum *values, char *nulls);
/* Every column of the descriptor into values and nulls ('n'/' '). */
void heap_deformtuple(HeapTuple tuple, TupleDesc tupleDesc, Datum *values, char *nulls);
/* A copy in one allocation; null for a null row or one without data. */
HeapTuple heap_copytuple(HeapTuple tuple);
void heap_freetuple(HeapTuple htup);

#endif
