/*
 * Building rows: the data size of a set of values, filling the data area
 * and the null bitmap, forming a whole row, modifying one, putting a header
 * around data laid out by the caller, and copying and freeing rows.
 *
 * Both null-flag conventions share one code path: the templates below take
 * a predicate over the caller's array (bool true, or char 'n', means null).
 * Filling sets exactly the four low layout flags from the values; forming
 * adds HEAP_HASOID for descriptors with oids.  A formed row is in composite
 * form (length word, typmod, type oid) until heap_insert overwrites those
 * bytes with the transaction fields.
 */
#include "server/access/common/heaptuple.h"

#include "server/access/heap/tuptoaster.h"
#include "server/foundation/elog.h"

namespace
{

/* The varlena length word's flags. */
constexpr uint32 VARLENA_EXTERNAL = 0x80000000u;
constexpr uint32 VARLENA_COMPRESSED = 0x40000000u;

bool is_null(const bool *isnull, int i)
{
    return isnull[i];
}

bool is_null(const char *nulls, int i)
{
    return nulls[i] == 'n';
}

/* Bytes a present value takes, given as a Datum. */
uint32 datum_length(const FormData_zq_attribute *att, Datum value)
{
    if (att->attlen > 0)
        return (uint32)att->attlen;
    return att_value_length(att->attlen, DatumGetPointer(value));
}

template <typename NullFlags>
Size compute_data_size(TupleDesc tupleDesc, const Datum *values, NullFlags nulls)
{
    uint32 off = 0;
    for (int i = 0; i < tupleDesc->natts; i++) {
        if (is_null(nulls, i))
            continue;
        const FormData_zq_attribute *att = tupleDesc->attrs[i];
        off = att_align(off, att->attalign);
        off += datum_length(att, values[i]);
    }
    return off;
}

/* Writes one present value at p, noting its layout flags; returns the
 * bytes it took. */
uint32 store_value(const FormData_zq_attribute *att, Datum value, char *p, uint16 *infomask)
{
    if (att->attbyval) {
        store_att_byval(p, value, att->attlen);
        return (uint32)att->attlen;
    }
    const char *src = DatumGetPointer(value);
    if (att->attlen == -1) {
        uint32 lenword;
        memcpy(&lenword, src, sizeof(lenword));
        *infomask |= HEAP_HASVARWIDTH;
        if (lenword & VARLENA_EXTERNAL)
            *infomask |= HEAP_HASEXTERNAL;
        if (lenword & VARLENA_COMPRESSED)
            *infomask |= HEAP_HASCOMPRESSED;
    } else if (att->attlen == -2) {
        *infomask |= HEAP_HASVARWIDTH;
    }
    uint32 len = datum_length(att, value);
    memcpy(p, src, len);
    return len;
}

template <typename NullFlags>
void fill_data(TupleDesc tupleDesc, const Datum *values, NullFlags nulls, char *data,
               uint16 *infomask, bits8 *bit)
{
    *infomask &= ~(HEAP_HASNULL | HEAP_HASVARWIDTH | HEAP_HASEXTERNAL | HEAP_HASCOMPRESSED);
    bits8 *bitp = bit != nullptr ? bit - 1 : nullptr;
    int bitmask = 0x80;
    uint32 off = 0;
    for (int i = 0; i < tupleDesc->natts; i++) {
        const FormData_zq_attribute *att = tupleDesc->attrs[i];
        if (bit != nullptr) {
            if (bitmask != 0x80) {
                bitmask <<= 1;
            } else {
                bitp++;
                *bitp = 0;
                bitmask = 1;
            }
            if (is_null(nulls, i)) {
                *infomask |= HEAP_HASNULL;
                continue;
            }
            *bitp |= (bits8)bitmask;
        }
        Assert(!is_null(nulls, i));
        off = att_align(off, att->attalign);
        off += store_value(att, values[i], data + off, infomask);
    }
}

template <typename NullFlags> bool any_null(int natts, NullFlags nulls)
{
    for (int i = 0; i < natts; i++)
        if (is_null(nulls, i))
            return true;
    return false;
}

/* A stored composite value must not point at out-of-line values: such
 * columns (a varlena aligned 'd' that is no array) are flattened first.
 * Returns the array to form from: values itself when nothing was flattened
 * (the common case, which allocates nothing), else a copy holding the
 * flattened values, with *replaced set to flags telling which entries were
 * replaced. */
template <typename NullFlags>
Datum *flatten_composite_columns(TupleDesc desc, Datum *values, NullFlags nulls, bool **replaced)
{
    Datum *result = values;
    *replaced = nullptr;
    for (int i = 0; i < desc->natts; i++) {
        const FormData_zq_attribute *att = desc->attrs[i];
        if (is_null(nulls, i) || att->attlen != -1 || att->attalign != 'd' || att->attndims != 0)
            continue;
        uint32 lenword;
        memcpy(&lenword, DatumGetPointer(values[i]), sizeof(lenword));
        if (lenword & (VARLENA_EXTERNAL | VARLENA_COMPRESSED))
            continue;
        Datum flat = toast_flatten_tuple_attribute(values[i], att->atttypid, att->atttypmod);
        if (flat == values[i])
            continue;
        if (result == values) {
            result = palloc_array(Datum, desc->natts);
            memcpy(result, values, desc->natts * sizeof(Datum));
            *replaced = palloc0_array(bool, desc->natts);
        }
        result[i] = flat;
        (*replaced)[i] = true;
    }
    return result;
}

/* Frees what flatten_composite_columns allocated. */
void free_flattened(int natts, Datum *formvalues, bool *replaced)
{
    if (replaced == nullptr)
        return;
    for (int i = 0; i < natts; i++)
        if (replaced[i])
            pfree(DatumGetPointer(formvalues[i]));
    pfree(formvalues);
    pfree(replaced);
}

/* The header fields a row gets from its layout. */
void set_layout_header(HeapTupleHeader td, int natts, uint32 hoff, uint16 infomask)
{
    td->t_natts = (int16)natts;
    td->t_hoff = (uint8)hoff;
    td->t_infomask = infomask;
}

/* A zeroed row of len bytes in one allocation with its record: no tid,
 * no table, the header's column count, header length and flags set. */
HeapTuple allocate_tuple(Size len, int natts, uint32 hoff, uint16 infomask)
{
    HeapTuple tuple = (HeapTuple)palloc0(HEAPTUPLESIZE + len);
    HeapTupleHeader td = (HeapTupleHeader)((char *)tuple + HEAPTUPLESIZE);
    tuple->t_len = (uint32)len;
    ItemPointerSetInvalid(&tuple->t_self);
    tuple->t_tableOid = InvalidOid;
    tuple->t_datamcxt = CurrentMemoryContext;
    tuple->t_data = td;
    set_layout_header(td, natts, hoff, infomask);
    return tuple;
}

template <typename NullFlags>
HeapTuple form_tuple(TupleDesc tupleDescriptor, Datum *values, NullFlags nulls)
{
    int natts = tupleDescriptor->natts;
    if (natts > MaxTupleAttributeNumber)
        ereport(ERROR, (errcode(ERRCODE_TOO_MANY_COLUMNS),
                        errmsg("number of columns (%d) exceeds limit (%d)", natts,
                               MaxTupleAttributeNumber)));

    bool *replaced;
    Datum *formvalues = flatten_composite_columns(tupleDescriptor, values, nulls, &replaced);

    bool hasnull = any_null(natts, nulls);
    uint32 hoff = heap_header_length(natts, hasnull, tupleDescriptor->tdhasoid);
    Size data_len = compute_data_size(tupleDescriptor, formvalues, nulls);
    Size len = hoff + data_len;

    HeapTuple tuple = allocate_tuple(len, natts, hoff, tupleDescriptor->tdhasoid ? HEAP_HASOID : 0);
    HeapTupleHeader td = tuple->t_data;
    td->t_choice.t_datum.datum_len = (int32)len;
    td->t_choice.t_datum.datum_typmod = tupleDescriptor->tdtypmod;
    td->t_choice.t_datum.datum_typeid = tupleDescriptor->tdtypeid;

    fill_data(tupleDescriptor, formvalues, nulls, (char *)td + hoff, &td->t_infomask,
              hasnull ? td->t_bits : nullptr);

    free_flattened(natts, formvalues, replaced);
    return tuple;
}

} // namespace

Size heap_compute_data_size(TupleDesc tupleDesc, Datum *values, bool *isnull)
{
    return compute_data_size(tupleDesc, values, isnull);
}

Size ComputeDataSize(TupleDesc tupleDesc, Datum *values, char *nulls)
{
    return compute_data_size(tupleDesc, values, nulls);
}

void heap_fill_tuple(TupleDesc tupleDesc, Datum *values, bool *isnull, char *data, uint16 *infomask,
                     bits8 *bit)
{
    fill_data(tupleDesc, values, isnull, data, infomask, bit);
}

void DataFill(char *data, TupleDesc tupleDesc, Datum *values, char *nulls, uint16 *infomask,
              bits8 *bit)
{
    fill_data(tupleDesc, values, nulls, data, infomask, bit);
}

HeapTuple heap_form_tuple(TupleDesc tupleDescriptor, Datum *values, bool *isnull)
{
    return form_tuple(tupleDescriptor, values, isnull);
}

HeapTuple heap_formtuple(TupleDesc tupleDescriptor, Datum *values, char *nulls)
{
    return form_tuple(tupleDescriptor, values, nulls);
}

Size heap_form_tuple_length(TupleDesc tupleDescriptor, Datum *values, bool *isnull)
{
    int natts = tupleDescriptor->natts;
    if (natts > MaxTupleAttributeNumber)
        return 0;
    for (int i = 0; i < natts; i++) {
        const FormData_zq_attribute *att = tupleDescriptor->attrs[i];
        if (isnull[i])
            continue;
        if (att->attbyval && att->attlen != 1 && att->attlen != 2 && att->attlen != 4)
            return 0;
        if (att->attlen != -1)
            continue;
        /* Out-of-line values go through the toaster; a composite value may
         * need flattening. */
        uint32 lenword;
        memcpy(&lenword, DatumGetPointer(values[i]), sizeof(lenword));
        if ((lenword & VARLENA_EXTERNAL) || (att->attalign == 'd' && att->attndims == 0))
            return 0;
    }
    return heap_header_length(natts, any_null(natts, isnull), tupleDescriptor->tdhasoid) +
           compute_data_size(tupleDescriptor, values, isnull);
}

void heap_form_tuple_at(TupleDesc tupleDescriptor, Datum *values, bool *isnull, HeapTupleHeader td,
                        Size len)
{
    int natts = tupleDescriptor->natts;
    bool hasnull = any_null(natts, isnull);
    uint32 hoff = heap_header_length(natts, hasnull, tupleDescriptor->tdhasoid);
    memset(td, 0, len);
    set_layout_header(td, natts, hoff, tupleDescriptor->tdhasoid ? HEAP_HASOID : 0);
    fill_data(tupleDescriptor, values, isnull, (char *)td + hoff, &td->t_infomask,
              hasnull ? td->t_bits : nullptr);
}

/* ---- Modifying ---- */

HeapTuple heap_modify_tuple(HeapTuple tuple, TupleDesc tupleDesc, Datum *replValues,
                            bool *replIsnull, bool *doReplace)
{
    int natts = tupleDesc->natts;
    Datum *values = palloc_array(Datum, natts + 1);
    bool *isnull = palloc_array(bool, natts + 1);
    heap_deform_tuple(tuple, tupleDesc, values, isnull);
    for (int i = 0; i < natts; i++) {
        if (doReplace[i]) {
            values[i] = replValues[i];
            isnull[i] = replIsnull[i];
        }
    }
    HeapTuple newTuple = heap_form_tuple(tupleDesc, values, isnull);
    pfree(values);
    pfree(isnull);

    newTuple->t_data->t_ctid = tuple->t_data->t_ctid;
    newTuple->t_self = tuple->t_self;
    newTuple->t_tableOid = tuple->t_tableOid;
    if (tupleDesc->tdhasoid)
        HeapTupleSetOid(newTuple, HeapTupleGetOid(tuple));
    return newTuple;
}

HeapTuple heap_modifytuple(HeapTuple tuple, TupleDesc tupleDesc, Datum *replValues, char *replNulls,
                           char *replActions)
{
    int natts = tupleDesc->natts;
    bool *isnull = palloc_array(bool, natts + 1);
    bool *doReplace = palloc_array(bool, natts + 1);
    for (int i = 0; i < natts; i++) {
        if (replActions[i] != 'r' && replActions[i] != ' ')
            elog(ERROR, "unrecognized replace flag: %d", (int)replActions[i]);
        doReplace[i] = replActions[i] == 'r';
        isnull[i] = replNulls[i] == 'n';
    }
    HeapTuple newTuple = heap_modify_tuple(tuple, tupleDesc, replValues, isnull, doReplace);
    pfree(isnull);
    pfree(doReplace);
    return newTuple;
}

/* ---- Caller-laid-out data ---- */

HeapTuple heap_addheader(int natts, bool withoid, Size structlen, void *structure)
{
    AssertArg(natts > 0);
    uint32 hoff = heap_header_length(natts, false, withoid);
    HeapTuple tuple = allocate_tuple(hoff + structlen, natts, hoff, withoid ? HEAP_HASOID : 0);
    if (structlen > 0)
        memcpy((char *)tuple->t_data + hoff, structure, structlen);
    return tuple;
}

/* ---- Copying and freeing ---- */

HeapTuple heap_copytuple(HeapTuple tuple)
{
    if (!HeapTupleIsValid(tuple) || tuple->t_data == nullptr)
        return nullptr;
    HeapTuple newTuple = (HeapTuple)palloc(HEAPTUPLESIZE + tuple->t_len);
    newTuple->t_len = tuple->t_len;
    newTuple->t_self = tuple->t_self;
    newTuple->t_tableOid = tuple->t_tableOid;
    newTuple->t_datamcxt = CurrentMemoryContext;
    newTuple->t_data = (HeapTupleHeader)((char *)newTuple + HEAPTUPLESIZE);
    memcpy(newTuple->t_data, tuple->t_data, tuple->t_len);
    return newTuple;
}

void heap_copytuple_with_tuple(HeapTuple src, HeapTuple dest)
{
    if (!HeapTupleIsValid(src) || src->t_data == nullptr) {
        dest->t_data = nullptr;
        return;
    }
    dest->t_len = src->t_len;
    dest->t_self = src->t_self;
    dest->t_tableOid = src->t_tableOid;
    dest->t_datamcxt = CurrentMemoryContext;
    dest->t_data = (HeapTupleHeader)palloc(src->t_len);
    memcpy(dest->t_data, src->t_data, src->t_len);
}

void heap_freetuple(HeapTuple htup)
{
    if (htup->t_datamcxt != nullptr && (char *)htup->t_data != (char *)htup + HEAPTUPLESIZE)
        pfree(htup->t_data);
    pfree(htup);
}
