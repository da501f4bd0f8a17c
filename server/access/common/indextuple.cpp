/*
 * Index entries: forming them from column values, reading a column without
 * a usable cached offset, copying, and testing an entry against scan keys.
 *
 * Forming fetches out-of-line values into memory (an entry never points
 * into a TOAST table) and compresses long values whose storage allows it,
 * then lays the columns out with the heap row routines; values that all
 * have a fixed width and none null (the usual key of an index build) are
 * laid out the same way directly, with no pass to fetch, compress or size
 * them first.  Reading shares the offset cache rule of heap rows
 * (heapattr.cpp), with one difference: the fast path learns offsets only
 * up to the column asked for.
 */
#include "server/access/common/indextuple.h"

#include "server/access/common/heaptuple.h"
#include "server/access/heap/tuptoaster.h"
#include "server/foundation/elog.h"

namespace
{

/* The values to store: out-of-line ones fetched, long ones compressed when
 * their storage allows and it pays.  *temps marks the entries that are
 * copies to free afterwards; returns values itself when nothing changed. */
Datum *prepare_values(TupleDesc desc, Datum *values, const bool *isnull, bool *temps)
{
    Datum *result = values;
    for (int i = 0; i < desc->natts; i++) {
        Form_zq_attribute att = desc->attrs[i];
        temps[i] = false;
        if (isnull[i] || att->attlen != -1)
            continue;
        struct varlena *orig = (struct varlena *)DatumGetPointer(values[i]);
        struct varlena *value = orig;
        if (VARATT_IS_EXTERNAL(value))
            value = heap_tuple_fetch_attr(value);
        if (VARSIZE(value) > TOAST_INDEX_TARGET && !VARATT_IS_EXTENDED(value) &&
            (att->attstorage == 'x' || att->attstorage == 'm')) {
            Datum cvalue = toast_compress_datum(PointerGetDatum(value));
            if (cvalue != (Datum)0) {
                if (value != orig)
                    pfree(value);
                value = (struct varlena *)DatumGetPointer(cvalue);
            }
        }
        if (value == orig)
            continue;
        if (result == values) {
            result = palloc_array(Datum, desc->natts);
            memcpy(result, values, desc->natts * sizeof(Datum));
        }
        result[i] = PointerGetDatum(value);
        temps[i] = true;
    }
    return result;
}

bool any_null(int natts, const bool *isnull)
{
    for (int i = 0; i < natts; i++)
        if (isnull[i])
            return true;
    return false;
}

/* Whether every column has a value of fixed width: nothing to fetch or
 * compress, no null bitmap, no variable-width flag (the common key of a
 * build, formed once per row). */
bool all_fixed_and_present(TupleDesc desc, const bool *isnull)
{
    for (int i = 0; i < desc->natts; i++)
        if (isnull[i] || desc->attrs[i]->attlen <= 0)
            return false;
    return true;
}

void check_entry_size(Size size)
{
    if ((size & INDEX_SIZE_MASK) != size)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("index row requires %lu bytes, maximum size is %lu",
                               (unsigned long)size, (unsigned long)INDEX_SIZE_MASK)));
}

/* The entry of such values, laid out as heap_fill_tuple lays them out. */
IndexTuple form_fixed(TupleDesc desc, const Datum *values)
{
    uint32 len = 0;
    for (int i = 0; i < desc->natts; i++)
        len = att_align(len, desc->attrs[i]->attalign) + (uint32)desc->attrs[i]->attlen;
    Size size = MAXALIGN(sizeof(IndexTupleData) + len);
    check_entry_size(size);
    char *tp = (char *)palloc0(size);
    char *data = tp + sizeof(IndexTupleData);
    uint32 off = 0;
    for (int i = 0; i < desc->natts; i++) {
        Form_zq_attribute att = desc->attrs[i];
        off = att_align(off, att->attalign);
        if (att->attbyval)
            store_att_byval(data + off, values[i], att->attlen);
        else
            memcpy(data + off, DatumGetPointer(values[i]), (size_t)att->attlen);
        off += (uint32)att->attlen;
    }
    ((IndexTuple)tp)->t_info = (uint16)size;
    return (IndexTuple)tp;
}

} // namespace

Size index_form_tuple_size(TupleDesc tupleDescriptor, Datum *values, bool *isnull)
{
    bool temps[INDEX_MAX_KEYS];
    Datum *formvalues = prepare_values(tupleDescriptor, values, isnull, temps);
    uint16 infomask = any_null(tupleDescriptor->natts, isnull) ? INDEX_NULL_MASK : 0;
    Size size = MAXALIGN(IndexInfoFindDataOffset(infomask) +
                         heap_compute_data_size(tupleDescriptor, formvalues, isnull));
    if (formvalues != values) {
        for (int i = 0; i < tupleDescriptor->natts; i++)
            if (temps[i])
                pfree(DatumGetPointer(formvalues[i]));
        pfree(formvalues);
    }
    return size;
}

IndexTuple index_form_tuple(TupleDesc tupleDescriptor, Datum *values, bool *isnull)
{
    int numberOfAttributes = tupleDescriptor->natts;
    if (numberOfAttributes > INDEX_MAX_KEYS)
        ereport(ERROR, (errcode(ERRCODE_TOO_MANY_COLUMNS),
                        errmsg("number of index columns (%d) exceeds limit (%d)",
                               numberOfAttributes, INDEX_MAX_KEYS)));

    if (all_fixed_and_present(tupleDescriptor, isnull))
        return form_fixed(tupleDescriptor, values);

    bool temps[INDEX_MAX_KEYS];
    Datum *formvalues = prepare_values(tupleDescriptor, values, isnull, temps);

    uint16 infomask = 0;
    bool hasnull = any_null(numberOfAttributes, isnull);
    if (hasnull)
        infomask |= INDEX_NULL_MASK;
    Size hoff = IndexInfoFindDataOffset(infomask);
    Size size = MAXALIGN(hoff + heap_compute_data_size(tupleDescriptor, formvalues, isnull));
    char *tp = (char *)palloc0(size);
    IndexTuple tuple = (IndexTuple)tp;

    uint16 tupmask = 0;
    heap_fill_tuple(tupleDescriptor, formvalues, isnull, tp + hoff, &tupmask,
                    hasnull ? (bits8 *)tp + sizeof(IndexTupleData) : nullptr);
    if (formvalues != values) {
        for (int i = 0; i < numberOfAttributes; i++)
            if (temps[i])
                pfree(DatumGetPointer(formvalues[i]));
        pfree(formvalues);
    }
    if (tupmask & HEAP_HASVARWIDTH)
        infomask |= INDEX_VAR_MASK;

    check_entry_size(size);
    tuple->t_info = (uint16)(infomask | size);
    return tuple;
}

Datum nocache_index_getattr(IndexTuple tup, int attnum, TupleDesc tupleDesc, bool *isnull)
{
    (void)isnull;
    Form_zq_attribute *att = tupleDesc->attrs;
    const char *tp = (const char *)tup + IndexInfoFindDataOffset(tup->t_info);
    const bits8 *nullbits = IndexTupleHasNulls(tup) ? IndexTupleBitmap(tup) : nullptr;
    int k = attnum - 1;
    Assert(attnum >= 1 && attnum <= tupleDesc->natts);

    bool slow = nullbits != nullptr && zq_tuple::null_before(nullbits, k);
    if (!slow && att[k]->attcacheoff >= 0)
        return fetch_att(tp + att[k]->attcacheoff, att[k]->attbyval, att[k]->attlen);
    if (!slow && IndexTupleHasVarwidths(tup)) {
        for (int j = 0; j < k && !slow; j++)
            slow = att[j]->attlen <= 0;
    }
    if (!slow) {
        /* Offsets are learnt up to the target only. */
        zq_tuple::learn_offsets(att, k, k + 1, nullbits, IndexTupleHasVarwidths(tup));
        return fetch_att(tp + att[k]->attcacheoff, att[k]->attbyval, att[k]->attlen);
    }
    uint32 off = zq_tuple::walk_to_column(tp, nullbits, att, k);
    return fetch_att(tp + off, att[k]->attbyval, att[k]->attlen);
}

IndexTuple CopyIndexTuple(IndexTuple source)
{
    Size size = IndexTupleSize(source);
    IndexTuple result = (IndexTuple)palloc(size);
    memcpy(result, source, size);
    return result;
}

bool index_keytest(IndexTuple tuple, TupleDesc tupdesc, int scanKeySize, ScanKey key)
{
    for (int i = 0; i < scanKeySize; i++, key++) {
        bool isNull;
        Datum datum = index_getattr(tuple, key->sk_attno, tupdesc, &isNull);
        if (isNull)
            return false;
        if (key->sk_flags & SK_ISNULL)
            return false;
        bool test = DatumGetBool(FunctionCall2(&key->sk_func, datum, key->sk_argument));
        if ((key->sk_flags & SK_NEGATE) ? test : !test)
            return false;
    }
    return true;
}
