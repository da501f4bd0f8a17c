/*
 * Reading columns of stored rows: taking a row apart, reading one column
 * when no cached offset serves (learning offsets on the way), system
 * columns, null tests, and the lazy, resumable extraction of the row held
 * in a TupleTableSlot.
 *
 * Invariant of the offset cache (heaptuple.h): attcacheoff is stored only
 * while every earlier column of the row being read is present and
 * fixed-width, so the stored offset holds for every row of the descriptor
 * in which no earlier column is null or variable-width.  The walks below
 * keep a "slow" flag that turns true at the first null or variable-width
 * column; from then on offsets are computed, never cached.
 */
#include "server/access/common/heaptuple.h"

#include "server/foundation/elog.h"
#include "server/nodes/execnodes.h"

namespace
{

/* Where a walk over a row's columns stands: the next column's index, the
 * running offset in the data area and whether the cache may be used. */
struct DeformCursor {
    int attnum;
    uint32 off;
    bool slow;
};

void set_null(bool *isnull, int i, bool null)
{
    isnull[i] = null;
}

void set_null(char *nulls, int i, bool null)
{
    nulls[i] = null ? 'n' : ' ';
}

/* Extracts the row's columns from cur.attnum up to (not including) stop. */
template <typename NullFlags>
void deform_columns(HeapTupleHeader tup, TupleDesc desc, int stop, Datum *values, NullFlags nulls,
                    DeformCursor &cur)
{
    bool hasnulls = (tup->t_infomask & HEAP_HASNULL) != 0;
    const char *tp = (const char *)tup + tup->t_hoff;
    for (; cur.attnum < stop; cur.attnum++) {
        int i = cur.attnum;
        Form_zq_attribute att = desc->attrs[i];
        if (hasnulls && att_isnull(i, tup->t_bits)) {
            values[i] = (Datum)0;
            set_null(nulls, i, true);
            cur.slow = true;
            continue;
        }
        set_null(nulls, i, false);
        if (!cur.slow && att->attcacheoff >= 0) {
            cur.off = (uint32)att->attcacheoff;
        } else {
            cur.off = att_align(cur.off, att->attalign);
            if (!cur.slow)
                att->attcacheoff = (int32)cur.off;
        }
        values[i] = fetch_att(tp + cur.off, att->attbyval, att->attlen);
        cur.off += att_value_length(att->attlen, tp + cur.off);
        if (att->attlen <= 0)
            cur.slow = true;
    }
}

template <typename NullFlags>
void deform_tuple(HeapTuple tuple, TupleDesc tupleDesc, Datum *values, NullFlags nulls)
{
    HeapTupleHeader tup = tuple->t_data;
    int natts = Min((int)tup->t_natts, tupleDesc->natts);
    DeformCursor cur = {0, 0, false};
    deform_columns(tup, tupleDesc, natts, values, nulls, cur);
    for (int i = natts; i < tupleDesc->natts; i++) {
        values[i] = (Datum)0;
        set_null(nulls, i, true);
    }
}

} // namespace

namespace zq_tuple
{

bool null_before(const bits8 *bits, int k)
{
    int byte = k >> 3;
    int finalbit = k & 0x07;
    if ((~bits[byte]) & ((1 << finalbit) - 1))
        return true;
    for (int i = 0; i < byte; i++)
        if (bits[i] != 0xFF)
            return true;
    return false;
}

void learn_offsets(Form_zq_attribute *att, int k, int natts, const bits8 *nullbits,
                   bool hasvarwidth)
{
    att[0]->attcacheoff = 0;
    int j = 1;
    while (j < k && att[j]->attcacheoff > 0)
        j++;
    uint32 off = (uint32)(att[j - 1]->attcacheoff + att[j - 1]->attlen);
    for (; j < natts; j++) {
        if (j > k && (att[j]->attcacheoff != -1 || (nullbits && att_isnull(j, nullbits)) ||
                      (hasvarwidth && att[j]->attlen <= 0)))
            break;
        off = att_align(off, att[j]->attalign);
        att[j]->attcacheoff = (int32)off;
        off += att[j]->attlen;
    }
}

uint32 walk_to_column(const char *tp, const bits8 *nullbits, Form_zq_attribute *att, int k)
{
    uint32 off = 0;
    bool usecache = true;
    for (int i = 0; i < k; i++) {
        if (nullbits && att_isnull(i, nullbits)) {
            usecache = false;
            continue;
        }
        if (usecache && att[i]->attcacheoff >= 0) {
            off = (uint32)att[i]->attcacheoff;
        } else {
            off = att_align(off, att[i]->attalign);
            if (usecache)
                att[i]->attcacheoff = (int32)off;
        }
        off += att_value_length(att[i]->attlen, tp + off);
        if (usecache && att[i]->attlen <= 0)
            usecache = false;
    }
    return att_align(off, att[k]->attalign);
}

} // namespace zq_tuple

void heap_deform_tuple(HeapTuple tuple, TupleDesc tupleDesc, Datum *values, bool *isnull)
{
    deform_tuple(tuple, tupleDesc, values, isnull);
}

void heap_deformtuple(HeapTuple tuple, TupleDesc tupleDesc, Datum *values, char *nulls)
{
    deform_tuple(tuple, tupleDesc, values, nulls);
}

Datum nocachegetattr(HeapTuple tuple, int attnum, TupleDesc tupleDesc, bool *isnull)
{
    (void)isnull;
    HeapTupleHeader tup = tuple->t_data;
    Form_zq_attribute *att = tupleDesc->attrs;
    const char *tp = (const char *)tup + tup->t_hoff;
    const bits8 *nullbits = HeapTupleHasNulls(tuple) ? tup->t_bits : nullptr;
    int k = attnum - 1;
    Assert(attnum >= 1 && attnum <= tup->t_natts);

    bool slow = nullbits != nullptr && zq_tuple::null_before(nullbits, k);
    if (!slow && att[k]->attcacheoff >= 0)
        return fetch_att(tp + att[k]->attcacheoff, att[k]->attbyval, att[k]->attlen);
    /* A variable-width column up to the target itself sends the read to
     * the walk, which caches what it safely can. */
    if (!slow && HeapTupleHasVarWidth(tuple)) {
        for (int j = 0; j <= k && !slow; j++)
            slow = att[j]->attlen <= 0;
    }
    if (!slow) {
        zq_tuple::learn_offsets(att, k, tup->t_natts, nullbits, HeapTupleHasVarWidth(tuple));
        return fetch_att(tp + att[k]->attcacheoff, att[k]->attbyval, att[k]->attlen);
    }
    uint32 off = zq_tuple::walk_to_column(tp, nullbits, att, k);
    return fetch_att(tp + off, att[k]->attbyval, att[k]->attlen);
}

Datum heap_getsysattr(HeapTuple tup, int attnum, TupleDesc tupleDesc, bool *isnull)
{
    (void)tupleDesc;
    *isnull = false;
    const HeapTupleHeaderData *td = tup->t_data;
    switch (attnum) {
    case SelfItemPointerAttributeNumber:
        return PointerGetDatum(&tup->t_self);
    case ObjectIdAttributeNumber:
        return ObjectIdGetDatum(HeapTupleHeaderGetOid(td));
    case MinTransactionIdAttributeNumber:
        return TransactionIdGetDatum(HeapTupleHeaderGetXmin(td));
    case MinCommandIdAttributeNumber:
        return CommandIdGetDatum(HeapTupleHeaderGetCmin(td));
    case MaxTransactionIdAttributeNumber:
        return TransactionIdGetDatum(HeapTupleHeaderGetXmax(td));
    case MaxCommandIdAttributeNumber:
        return CommandIdGetDatum(HeapTupleHeaderGetCmax(td));
    case TableOidAttributeNumber:
        return ObjectIdGetDatum(tup->t_tableOid);
    default:
        elog(ERROR, "invalid attnum: %d", attnum);
    }
    return (Datum)0;
}

bool heap_attisnull(HeapTuple tup, int attnum)
{
    if (attnum > (int)HeapTupleHeaderGetNatts(tup->t_data))
        return true;
    if (attnum > 0)
        return HeapTupleHasNulls(tup) && att_isnull(attnum - 1, tup->t_data->t_bits);
    if (attnum < 0 && attnum > FirstLowInvalidHeapAttributeNumber)
        return false;
    elog(ERROR, "invalid attnum: %d", attnum);
    return false;
}

/* ---- Slots ---- */

/* Extracts the slot's row up to column natts (at most the row's count),
 * resuming from the columns already valid. */
static void slot_deform_tuple(TupleTableSlot *slot, int natts)
{
    HeapTupleHeader tup = slot->tuple->t_data;
    DeformCursor cur;
    cur.attnum = slot->nvalid;
    cur.off = cur.attnum == 0 ? 0 : (uint32)slot->off;
    cur.slow = cur.attnum == 0 ? false : slot->slow;
    deform_columns(tup, slot->tupleDesc, natts, slot->values, slot->isnull, cur);
    slot->nvalid = natts;
    slot->off = (int32)cur.off;
    slot->slow = cur.slow;
}

/* The row of a slot whose user columns are wanted. */
static HeapTuple slot_row(TupleTableSlot *slot)
{
    if (slot->tuple == nullptr)
        elog(ERROR, "cannot extract attribute from empty tuple slot");
    return slot->tuple;
}

Datum slot_getattr(TupleTableSlot *slot, int attnum, bool *isnull)
{
    TupleDesc desc = slot->tupleDesc;
    if (attnum <= 0) {
        if (slot->tuple == nullptr)
            elog(ERROR, "cannot extract system attribute from virtual tuple");
        return heap_getsysattr(slot->tuple, attnum, desc, isnull);
    }
    if (attnum <= slot->nvalid) {
        *isnull = slot->isnull[attnum - 1];
        return slot->values[attnum - 1];
    }
    if (attnum > desc->natts) {
        *isnull = true;
        return (Datum)0;
    }
    HeapTupleHeader tup = slot_row(slot)->t_data;
    Form_zq_attribute att = desc->attrs[attnum - 1];
    if (attnum > tup->t_natts ||
        ((tup->t_infomask & HEAP_HASNULL) && att_isnull(attnum - 1, tup->t_bits)) ||
        att->attisdropped) {
        *isnull = true;
        return (Datum)0;
    }
    /* A row without nulls holds a column with a cached offset there: read
     * it directly, without extracting the columns before it (a filter's
     * column, read again by the aggregate, costs two loads). */
    if (!(tup->t_infomask & HEAP_HASNULL) && att->attcacheoff >= 0) {
        *isnull = false;
        return fetch_att((const char *)tup + tup->t_hoff + att->attcacheoff, att->attbyval,
                         att->attlen);
    }
    slot_deform_tuple(slot, attnum);
    *isnull = slot->isnull[attnum - 1];
    return slot->values[attnum - 1];
}

/* Extracts up to natts columns; those beyond the row's count are null. */
static void slot_extract(TupleTableSlot *slot, int natts)
{
    HeapTupleHeader tup = slot_row(slot)->t_data;
    int have = Min(natts, (int)tup->t_natts);
    if (slot->nvalid < have)
        slot_deform_tuple(slot, have);
    for (int i = Max(slot->nvalid, have); i < natts; i++) {
        slot->values[i] = (Datum)0;
        slot->isnull[i] = true;
    }
    slot->nvalid = natts;
}

void slot_getallattrs(TupleTableSlot *slot)
{
    int natts = slot->tupleDesc->natts;
    if (slot->nvalid == natts)
        return;
    slot_extract(slot, natts);
}

void slot_getsomeattrs(TupleTableSlot *slot, int attnum)
{
    if (slot->nvalid >= attnum)
        return;
    if (attnum <= 0 || attnum > slot->tupleDesc->natts)
        elog(ERROR, "invalid attribute number %d", attnum);
    slot_extract(slot, attnum);
}

bool slot_attisnull(TupleTableSlot *slot, int attnum)
{
    if (attnum > 0) {
        if (attnum <= slot->nvalid)
            return slot->isnull[attnum - 1];
        if (attnum > slot->tupleDesc->natts)
            return true;
        return heap_attisnull(slot_row(slot), attnum);
    }
    if (slot->tuple == nullptr)
        elog(ERROR, "cannot extract system attribute from virtual tuple");
    return heap_attisnull(slot->tuple, attnum);
}
