/*
 * Least version of the heap tuple routines, until the tuple code exists:
 * forming a row from column values and splitting it again, in the stored
 * layout of heaptuple.h, as composite values need them.  No column offsets
 * are cached and no out-of-line value is flattened.
 */
#include "server/access/heaptuple.h"

#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"

/* Bytes of the in-memory record in front of a formed row's data. */

static int bitmap_len(int natts)
{
    // Rounds up to whole bytes: 8 columns need 1 byte, 9 need 2.
    return (natts + 7) / 8;
}

// Rounds an offset, counted from the start of the column data, up to the column's alignment: 5
// stays 5 for 'c', becomes 6 for 's' and 8 for everything else, 'd' included.
static Size align_column(Size off, char attalign)
{
    switch (attalign) {
    case 'c':
        return off;
    case 's':
        return SHORTALIGN(off);
    default:
        return INTALIGN(off);
    }
}

/* Stored size of a present value of the column. */
static Size column_size(const FormData_zq_attribute *att, Datum value)
{
    if (att->attlen > 0)
        return (Size)att->attlen;
    // A varlena's length word counts itself, so VARSIZE is the full stored size; any remaining
    // length is taken as a C string, stored with its terminating zero.
    if (att->attlen == -1)
        return VARSIZE(DatumGetPointer(value));
    return strlen(DatumGetCString(value)) + 1;
}

// Walks the columns with the same align-then-add steps as the store loop in heap_formtuple, which
// sizes its allocation from this result; the two must change together. An int2 followed by an int4
// gives 2, aligned to 4, then 8.
static Size compute_data_size(TupleDesc desc, const Datum *values, const char *nulls)
{
    Size off = 0;
    for (int i = 0; i < desc->natts; i++) {
        if (nulls[i] == 'n')
            continue;
        off = align_column(off, desc->attrs[i]->attalign);
        off += column_size(desc->attrs[i], values[i]);
    }
    return off;
}

/* Stores one present value at data; returns its size. */
static Size store_column(const FormData_zq_attribute *att, Datum value, char *data,
                         uint16 *infomask)
{
    if (att->attbyval) {
        switch (att->attlen) {
        case 1:
            *data = DatumGetChar(value);
            break;
        case 2: {
            int16 v = DatumGetInt16(value);
            memcpy(data, &v, sizeof(v));
            break;
        }
        case 4: {
            int32 v = DatumGetInt32(value);
            memcpy(data, &v, sizeof(v));
            break;
        }
        default:
            elog(ERROR, "unsupported byval length: %d", att->attlen);
        }
        return (Size)att->attlen;
    }
    if (att->attlen == -1) {
        const struct varlena *v = (const struct varlena *)DatumGetPointer(value);
        *infomask |= HEAP_HASVARWIDTH;
        // The top two bits of the length word mark out-of-line and compressed values; they are
        // noted in the row's flags and the value itself is copied as it is.
        if (v->vl_len & 0x80000000)
            *infomask |= HEAP_HASEXTERNAL;
        if (v->vl_len & 0x40000000)
            *infomask |= HEAP_HASCOMPRESSED;
    } else if (att->attlen == -2) {
        *infomask |= HEAP_HASVARWIDTH;
    }
    Size size = column_size(att, value);
    memcpy(data, DatumGetPointer(value), size);
    return size;
}

HeapTuple heap_formtuple(TupleDesc tupleDescriptor, Datum *values, char *nulls)
{
    int natts = tupleDescriptor->natts;
    if (natts > MaxTupleAttributeNumber)
        ereport(ERROR, (errcode(ERRCODE_TOO_MANY_COLUMNS),
                        errmsg("number of columns (%d) exceeds limit (%d)", natts,
                               MaxTupleAttributeNumber)));
    // One null is enough to require a bitmap covering all columns; without nulls the header
    // carries none, so this must be known before the header length is computed.
    bool hasnull = false;
    for (int i = 0; i < natts; i++)
        hasnull |= nulls[i] == 'n';
    Size len = offsetof(HeapTupleHeaderData, t_bits) + (hasnull ? bitmap_len(natts) : 0);
    if (tupleDescriptor->tdhasoid)
        len += sizeof(Oid);
    // Rounding comes after the oid's 4 bytes are added, so the oid at hoff - 4 can't overlap the
    // bitmap. Ten columns with a null and an oid need 27 + 2 + 4 = 33 bytes before rounding.
    Size hoff = MAXALIGN(len);
    Size data_len = compute_data_size(tupleDescriptor, values, nulls);

    // Zeroed memory matters: bitmap bits are only ever set below, so null columns rely on starting
    // clear, and alignment gaps hold zeros.
    HeapTuple tuple = (HeapTuple)palloc0(HEAPTUPLESIZE + hoff + data_len);
    HeapTupleHeader td = (HeapTupleHeader)((char *)tuple + HEAPTUPLESIZE);
    tuple->t_len = (uint32)(hoff + data_len);
    ItemPointerSetInvalid(&tuple->t_self);
    tuple->t_tableOid = InvalidOid;
    tuple->t_datamcxt = CurrentMemoryContext;
    tuple->t_data = td;

    // These three fields occupy the same bytes as xmin, cmin and xmax, so writing transaction
    // fields into the row destroys its composite form.
    td->t_choice.t_datum.datum_len = (int32)(hoff + data_len);
    td->t_choice.t_datum.datum_typmod = tupleDescriptor->tdtypmod;
    td->t_choice.t_datum.datum_typeid = tupleDescriptor->tdtypeid;
    td->t_natts = (int16)natts;
    // The column limit keeps this within a byte: 1664 columns need 27 + 208 + 4 = 239 bytes, 240
    // after rounding to a multiple of 4.
    td->t_hoff = (uint8)hoff;
    // Assigned before the loop, because the loop and store_column only add flags to it.
    td->t_infomask = tupleDescriptor->tdhasoid ? HEAP_HASOID : 0;

    char *data = (char *)td + hoff;
    Size off = 0;
    for (int i = 0; i < natts; i++) {
        if (nulls[i] == 'n') {
            td->t_infomask |= HEAP_HASNULL;
            continue;
        }
        // A set bit means present; column index 9 is bit 1 of byte 1.
        if (hasnull)
            td->t_bits[i / 8] |= (bits8)(1 << (i % 8));
        off = align_column(off, tupleDescriptor->attrs[i]->attalign);
        off += store_column(tupleDescriptor->attrs[i], values[i], data + off, &td->t_infomask);
    }
    Assert(off == data_len);
    return tuple;
}

/* The value of a column stored at p. */
static Datum fetch_column(const FormData_zq_attribute *att, const char *p)
{
    // A by-reference value points into the row itself, so it is usable only as long as the row's
    // memory is.
    if (!att->attbyval)
        return PointerGetDatum(p);
    switch (att->attlen) {
    case 1:
        return CharGetDatum(*p);
    case 2: {
        int16 v;
        memcpy(&v, p, sizeof(v));
        return Int16GetDatum(v);
    }
    default: {
        int32 v;
        memcpy(&v, p, sizeof(v));
        return Int32GetDatum(v);
    }
    }
}

void heap_deformtuple(HeapTuple tuple, TupleDesc tupleDesc, Datum *values, char *nulls)
{
    HeapTupleHeader td = tuple->t_data;
    // The row may hold fewer columns than the descriptor; the ones it lacks are reported as null
    // by the last loop.
    int natts = td->t_natts < tupleDesc->natts ? td->t_natts : tupleDesc->natts;
    bool hasnulls = (td->t_infomask & HEAP_HASNULL) != 0;
    const char *data = (const char *)td + td->t_hoff;
    Size off = 0;
    int i;
    for (i = 0; i < natts; i++) {
        const FormData_zq_attribute *att = tupleDesc->attrs[i];
        // The bitmap is consulted only when the flag is set, since otherwise those bytes are not a
        // bitmap. A null takes no space, so the offset stays put.
        if (hasnulls && !(td->t_bits[i / 8] & (1 << (i % 8)))) {
            values[i] = (Datum)0;
            nulls[i] = 'n';
            continue;
        }
        nulls[i] = ' ';
        off = align_column(off, att->attalign);
        values[i] = fetch_column(att, data + off);
        // The size of a variable-length column is read from the value just fetched, so columns
        // have to be visited in order from the first.
        off += column_size(att, values[i]);
    }
    for (; i < tupleDesc->natts; i++) {
        values[i] = (Datum)0;
        nulls[i] = 'n';
    }
}

HeapTuple heap_copytuple(HeapTuple tuple)
{
    if (tuple == nullptr || tuple->t_data == nullptr)
        return nullptr;
    HeapTuple newTuple = (HeapTuple)palloc(HEAPTUPLESIZE + tuple->t_len);
    newTuple->t_len = tuple->t_len;
    newTuple->t_self = tuple->t_self;
    newTuple->t_tableOid = tuple->t_tableOid;
    newTuple->t_datamcxt = CurrentMemoryContext;
    // Points at the copy's own bytes, not the source's, so the copy outlives the original.
    newTuple->t_data = (HeapTupleHeader)((char *)newTuple + HEAPTUPLESIZE);
    memcpy(newTuple->t_data, tuple->t_data, tuple->t_len);
    return newTuple;
}

void heap_freetuple(HeapTuple htup)
{
    // Data directly behind the handle belongs to the same allocation and goes with it; only data
    // elsewhere that has a context recorded is freed separately.
    if (htup->t_datamcxt != nullptr && (char *)htup->t_data != (char *)htup + HEAPTUPLESIZE)
        pfree(htup->t_data);
    pfree(htup);
}
