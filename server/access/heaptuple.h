/*
 * The heap tuple: the one byte layout of table rows, catalog rows and
 * composite values, and the in-memory handle that points at it.
 *
 * The stored header and its flag bits are in htup.h.  The column data
 * follows at the header length: non-null columns in order, each at its
 * alignment ('c' none, 's' 2, 'i' and 'd' 4) counted from the start of the
 * data; the null bitmap has a set bit for a present value.
 *
 * So far only what composite values and tuple stores need exists
 * (heaptuple_stub.cpp): forming a row from values and splitting it again,
 * with the 'n'/' ' null flags, and copying it.
 */
#ifndef ZQ_ACCESS_HEAPTUPLE_H
#define ZQ_ACCESS_HEAPTUPLE_H

#include <cstddef>

#include "server/access/htup.h"
#include "server/access/tupdesc.h"
#include "server/foundation/palloc.h"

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
