/*
 * TOAST: keeping rows small by compressing their long values and moving
 * them out of line into the relation's TOAST table, and expanding them
 * again on demand (layouts in tuptoaster.h).
 *
 * Preparing a row picks, pass by pass, the biggest candidate column until
 * the row's data fits TOAST_TUPLE_TARGET: compress extended ('x') columns,
 * move extended and external ('e') columns out of line, then compress and
 * finally move main ('m') columns.  Compression comes before moving and the
 * biggest value first, so the fewest values are touched; plain ('p')
 * columns are never touched.  An update that keeps a column keeps its
 * pointer and value id; a changed or removed column's old value is deleted
 * by the updating transaction (its chunks get xmax, so older snapshots can
 * still read them).
 *
 * Values inside composite values are always expanded when the composite
 * value is stored, so a stored composite value never points into a TOAST
 * table.
 */
#include "server/access/heap/tuptoaster.h"

#include <algorithm>
#include <cstring>

#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/catalog.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/typcache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/palloc_typed.h"
#include "server/types/zq_lzcompress.h"

namespace
{

constexpr uint32 POINTER_HEADER = 0x80000000u | uint32(TOAST_POINTER_SIZE);
constexpr uint32 COMPRESSED_POINTER_HEADER = 0xC0000000u | uint32(TOAST_POINTER_SIZE);

/* The most columns a table may have. */
constexpr int MaxHeapAttributeNumber = 1600;

ToastPointer pointer_of(const struct varlena *attr)
{
    ToastPointer ptr;
    memcpy(&ptr, attr, sizeof(ptr));
    return ptr;
}

struct varlena *new_varlena(int32 datalen, bool compressed)
{
    auto *result = palloc_sized<struct varlena>(datalen + VARHDRSZ);
    varlena_set_header(result, uint32(datalen + VARHDRSZ) | (compressed ? 0x40000000u : 0));
    return result;
}

/* A compressed inline value expanded into a new plain value. */
struct varlena *decompress(const struct varlena *attr)
{
    const auto *lz = (const ZQLZ_Header *)attr;
    struct varlena *result = new_varlena(ZQLZ_RAW_SIZE(lz), false);
    zqlz_decompress(lz, VARDATA(result));
    return result;
}

/* The part [offset, offset + length) of a plain value's bytes, clamped to
 * them as slices are: an offset at or past the end gives nothing, a
 * negative length or one running past the end reads to the end. */
void clamp_slice(int32 size, int32 *offset, int32 *length)
{
    if (*offset < 0)
        *offset = 0;
    if (*offset >= size) {
        *offset = 0;
        *length = 0;
    }
    if (*length < 0 || int64(*offset) + *length > size)
        *length = size - *offset;
}

/* ---- The TOAST table ---- */

/* The TOAST table and its index, opened for a value's chunks. */
struct ToastRelations {
    Relation table;
    Relation index;
    LockMode mode;

    ToastRelations(Oid toastrelid, LockMode lockmode)
        : table(heap_open(toastrelid, lockmode)), index(index_open(table->classRow->reltoastidxid)),
          mode(lockmode)
    {
    }
    void close()
    {
        index_close(index);
        heap_close(table, mode);
    }
};

/* The chunks of a value read in chunk_seq order, checked against the
 * expected numbers and sizes: first .. last of a value of size bytes. */
class ChunkReader
{
  public:
    ChunkReader(const ToastPointer &ptr, int32 first, int32 last)
        : valueid_(ptr.va_valueid), size_(ptr.va_extsize),
          totalchunks_((ptr.va_extsize - 1) / TOAST_MAX_CHUNK_SIZE + 1), next_(first),
          first_(first), last_(last), rels_(ptr.va_toastrelid, AccessShareLock)
    {
        ScanKeyData keys[3];
        int nkeys = 1;
        ScanKeyInit(&keys[0], 1, 3 /* = */, F_OIDEQ, ObjectIdGetDatum(valueid_));
        bool whole = first == 0 && last == totalchunks_ - 1;
        if (!whole && first == last) {
            ScanKeyInit(&keys[nkeys++], 2, 3 /* = */, F_INT4EQ, Int32GetDatum(first));
        } else if (!whole) {
            ScanKeyInit(&keys[nkeys++], 2, 4 /* >= */, F_INT4GE, Int32GetDatum(first));
            ScanKeyInit(&keys[nkeys++], 2, 2 /* <= */, F_INT4LE, Int32GetDatum(last));
        }
        scan_ = index_beginscan(rels_.table, rels_.index, SnapshotToast, nkeys, keys);
    }

    /* The next chunk's number and bytes; false after the last. */
    bool next(int32 *seq, const char **data, int32 *len)
    {
        HeapTuple ttup = index_getnext(scan_, ForwardScanDirection);
        if (ttup == nullptr) {
            if (next_ != last_ + 1)
                elog(ERROR, "missing chunk number %d for toast value %u", next_, valueid_);
            return false;
        }
        TupleDesc desc = RelationGetDescr(rels_.table);
        bool isnull;
        int32 residx = DatumGetInt32(heap_getattr(ttup, 2, desc, &isnull));
        auto *chunk = (struct varlena *)DatumGetPointer(heap_getattr(ttup, 3, desc, &isnull));
        int32 chunksize = int32(VARSIZE(chunk)) - VARHDRSZ;
        if (residx != next_ || residx < first_ || residx > last_) {
            if (residx == next_ && residx >= totalchunks_)
                elog(ERROR, "unexpected chunk number %d for toast value %u", residx, valueid_);
            elog(ERROR, "unexpected chunk number %d (expected %d) for toast value %u", residx,
                 next_, valueid_);
        }
        int32 expected = residx < totalchunks_ - 1 ? TOAST_MAX_CHUNK_SIZE
                                                   : size_ - residx * TOAST_MAX_CHUNK_SIZE;
        if (chunksize != expected)
            elog(ERROR, "unexpected chunk size %d in chunk %d for toast value %u", chunksize,
                 residx, valueid_);
        next_++;
        *seq = residx;
        *data = VARDATA(chunk);
        *len = chunksize;
        return true;
    }

    void end()
    {
        index_endscan(scan_);
        rels_.close();
    }

  private:
    Oid valueid_;
    int32 size_;
    int32 totalchunks_;
    int32 next_;
    int32 first_;
    int32 last_;
    ToastRelations rels_;
    IndexScanDescriptor scan_;
};

/* Stores one value in the relation's TOAST table; its pointer. */
Datum toast_save_datum(Relation rel, Datum value)
{
    auto *attr = (struct varlena *)DatumGetPointer(value);
    ToastRelations rels(rel->classRow->reltoastrelid, RowExclusiveLock);

    auto *result = palloc_object(ToastPointer);
    if (VARATT_IS_COMPRESSED(attr)) {
        result->va_header = COMPRESSED_POINTER_HEADER;
        result->va_rawsize = ZQLZ_RAW_SIZE((const ZQLZ_Header *)attr);
    } else {
        result->va_header = POINTER_HEADER;
        result->va_rawsize = int32(VARSIZE(attr));
    }
    result->va_extsize = int32(VARSIZE(attr)) - VARHDRSZ;
    result->va_valueid = GetNewOidWithIndex(rels.table, rels.index);
    result->va_toastrelid = RelationGetRelid(rels.table);

    LockRelation(&rels.index->lockInfo, RowExclusiveLock);
    union {
        struct varlena hdr;
        char data[TOAST_MAX_CHUNK_SIZE + VARHDRSZ];
    } chunk;
    Datum t_values[3];
    bool t_isnull[3] = {false, false, false};
    t_values[0] = ObjectIdGetDatum(result->va_valueid);
    t_values[2] = PointerGetDatum(&chunk);
    const char *data_p = VARDATA(attr);
    int32 data_todo = result->va_extsize;
    for (int32 chunk_seq = 0; data_todo > 0; chunk_seq++) {
        int32 chunk_size = std::min(int32(TOAST_MAX_CHUNK_SIZE), data_todo);
        SET_VARSIZE(&chunk.hdr, chunk_size + VARHDRSZ);
        memcpy(VARDATA(&chunk.hdr), data_p, chunk_size);
        t_values[1] = Int32GetDatum(chunk_seq);
        HeapTuple toasttup = heap_form_tuple(RelationGetDescr(rels.table), t_values, t_isnull);
        if (!HeapTupleIsValid(toasttup))
            elog(ERROR, "failed to build TOAST tuple");
        simple_heap_insert(rels.table, toasttup);
        index_insert(rels.index, t_values, t_isnull, &toasttup->t_self, rels.table,
                     rels.index->indexRow->indisunique);
        heap_freetuple(toasttup);
        data_todo -= chunk_size;
        data_p += chunk_size;
    }
    UnlockRelation(&rels.index->lockInfo, RowExclusiveLock);
    rels.close();
    return PointerGetDatum(result);
}

/* Deletes the chunks of one out-of-line value. */
void toast_delete_datum(Datum value)
{
    auto *attr = (struct varlena *)DatumGetPointer(value);
    if (!VARATT_IS_EXTERNAL(attr))
        return;
    ToastPointer ptr = pointer_of(attr);
    ToastRelations rels(ptr.va_toastrelid, RowExclusiveLock);
    ScanKeyData key;
    ScanKeyInit(&key, 1, 3 /* = */, F_OIDEQ, ObjectIdGetDatum(ptr.va_valueid));
    IndexScanDescriptor scan = index_beginscan(rels.table, rels.index, SnapshotToast, 1, &key);
    for (HeapTuple ttup; (ttup = index_getnext(scan, ForwardScanDirection)) != nullptr;)
        simple_heap_delete(rels.table, &ttup->t_self);
    index_endscan(scan);
    rels.close();
}

/* A whole out-of-line value, possibly still compressed. */
struct varlena *toast_fetch_datum(struct varlena *attr)
{
    ToastPointer ptr = pointer_of(attr);
    struct varlena *result = new_varlena(ptr.va_extsize, (ptr.va_header & 0x40000000u) != 0);
    ChunkReader reader(ptr, 0, (ptr.va_extsize - 1) / TOAST_MAX_CHUNK_SIZE);
    int32 seq, len;
    const char *data;
    while (reader.next(&seq, &data, &len))
        memcpy(VARDATA(result) + seq * TOAST_MAX_CHUNK_SIZE, data, len);
    reader.end();
    return result;
}

/* Bytes [sliceoffset, sliceoffset + length) of an uncompressed
 * out-of-line value, reading only the chunks that hold them. */
struct varlena *toast_fetch_datum_slice(struct varlena *attr, int32 sliceoffset, int32 length)
{
    ToastPointer ptr = pointer_of(attr);
    clamp_slice(ptr.va_extsize, &sliceoffset, &length);
    struct varlena *result = new_varlena(length, (ptr.va_header & 0x40000000u) != 0);
    if (length == 0)
        return result;
    int32 startchunk = sliceoffset / TOAST_MAX_CHUNK_SIZE;
    int32 endchunk = (sliceoffset + length - 1) / TOAST_MAX_CHUNK_SIZE;
    int32 startoffset = sliceoffset % TOAST_MAX_CHUNK_SIZE;
    int32 endoffset = (sliceoffset + length - 1) % TOAST_MAX_CHUNK_SIZE;
    ChunkReader reader(ptr, startchunk, endchunk);
    int32 seq, len;
    const char *data;
    while (reader.next(&seq, &data, &len)) {
        int32 from = seq == startchunk ? startoffset : 0;
        int32 to = seq == endchunk ? endoffset : len - 1;
        memcpy(VARDATA(result) + (seq * TOAST_MAX_CHUNK_SIZE - sliceoffset) + from, data + from,
               to - from + 1);
    }
    reader.end();
    return result;
}

/* ---- Preparing a row ---- */

/* The per-column state of toast_insert_or_update. */
struct ToastColumns {
    int natts;
    Datum *values;
    bool *isnull;
    char *action; /* ' ' undecided, 'p' done, 'x' incompressible */
    int32 *sizes;
    bool *free; /* values[i] is a temporary of ours */
    Datum *oldvalues;
    bool *oldisnull;
    bool *delold; /* the old value goes */
};

/* The biggest candidate of a pass (bigger than a pointer, the lower
 * column winning a tie), or -1. */
int biggest(const ToastColumns &c, Form_zq_attribute *att, bool moving, char storage1,
            char storage2)
{
    int best = -1;
    int32 best_size = TOAST_POINTER_SIZE;
    for (int i = 0; i < c.natts; i++) {
        const auto *value = (const struct varlena *)DatumGetPointer(c.values[i]);
        if (moving ? c.action[i] == 'p' || VARATT_IS_EXTERNAL(value)
                   : c.action[i] != ' ' || VARATT_IS_EXTENDED(value))
            continue;
        if (att[i]->attstorage != storage1 && att[i]->attstorage != storage2)
            continue;
        if (c.sizes[i] > best_size) {
            best = i;
            best_size = c.sizes[i];
        }
    }
    return best;
}

void replace_value(ToastColumns &c, int i, Datum value)
{
    if (c.free[i])
        pfree(DatumGetPointer(c.values[i]));
    c.values[i] = value;
    c.free[i] = true;
    c.sizes[i] = int32(VARSIZE(DatumGetPointer(value)));
}

bool row_too_long(Relation rel, const ToastColumns &c)
{
    bool has_nulls = false;
    for (int i = 0; i < c.natts; i++)
        has_nulls |= c.isnull[i];
    int32 maxDataLen = TOAST_TUPLE_TARGET - int32(heap_header_length(c.natts, has_nulls, false));
    return int32(MAXALIGN(heap_compute_data_size(RelationGetDescr(rel), c.values, c.isnull))) >
           maxDataLen;
}

/* One pass: compress, or move out of line, the columns of the storage
 * kinds while the row is too long.  Returns whether anything changed. */
bool toast_pass(Relation rel, ToastColumns &c, bool moving, char storage1, char storage2)
{
    bool changed = false;
    Form_zq_attribute *att = RelationGetDescr(rel)->attrs;
    while (row_too_long(rel, c)) {
        int i = biggest(c, att, moving, storage1, storage2);
        if (i < 0)
            break;
        if (moving) {
            c.action[i] = 'p';
            replace_value(c, i, toast_save_datum(rel, c.values[i]));
            changed = true;
        } else {
            Datum compressed = toast_compress_datum(c.values[i]);
            if (DatumGetPointer(compressed) != nullptr) {
                replace_value(c, i, compressed);
                changed = true;
            } else {
                c.action[i] = 'x';
            }
        }
    }
    return changed;
}

/* Takes the row apart and decides what is left alone; returns whether the
 * row changed already (a pointer taken over from elsewhere is expanded). */
bool toast_prepare(Relation rel, HeapTuple newtup, HeapTuple oldtup, ToastColumns &c)
{
    TupleDesc desc = RelationGetDescr(rel);
    Form_zq_attribute *att = desc->attrs;
    bool changed = false;
    heap_deform_tuple(newtup, desc, c.values, c.isnull);
    if (oldtup != nullptr)
        heap_deform_tuple(oldtup, desc, c.oldvalues, c.oldisnull);
    for (int i = 0; i < c.natts; i++) {
        c.action[i] = ' ';
        c.free[i] = false;
        c.delold[i] = false;
        c.sizes[i] = 0;
        auto *new_value = (struct varlena *)DatumGetPointer(c.values[i]);
        if (oldtup != nullptr && att[i]->attlen == -1 && !c.oldisnull[i]) {
            auto *old_value = (struct varlena *)DatumGetPointer(c.oldvalues[i]);
            if (VARATT_IS_EXTERNAL(old_value)) {
                if (c.isnull[i] || !VARATT_IS_EXTERNAL(new_value) ||
                    memcmp(old_value, new_value, sizeof(ToastPointer)) != 0) {
                    c.delold[i] = true;
                } else {
                    /* The same pointer: the value stays where it is. */
                    c.action[i] = 'p';
                    c.sizes[i] = TOAST_POINTER_SIZE;
                    continue;
                }
            }
        }
        if (c.isnull[i] || att[i]->attlen != -1) {
            c.action[i] = 'p';
            continue;
        }
        if (att[i]->attstorage == 'p')
            c.action[i] = 'p';
        if (VARATT_IS_EXTERNAL(new_value)) {
            new_value = heap_tuple_untoast_attr(new_value);
            c.values[i] = PointerGetDatum(new_value);
            c.free[i] = true;
            changed = true;
        }
        c.sizes[i] = int32(VARSIZE(new_value));
    }
    return changed;
}

/* A new row of the columns' values behind a copy of tup's header. */
HeapTuple rebuild_row(Relation rel, HeapTuple tup, const ToastColumns &c)
{
    TupleDesc desc = RelationGetDescr(rel);
    HeapTupleHeader olddata = tup->t_data;
    bool has_nulls = false;
    for (int i = 0; i < c.natts; i++)
        has_nulls |= c.isnull[i];
    uint32 hoff = heap_header_length(c.natts, has_nulls, (olddata->t_infomask & HEAP_HASOID) != 0);
    Assert(hoff == olddata->t_hoff);
    uint32 new_len = hoff + uint32(heap_compute_data_size(desc, c.values, c.isnull));
    auto result = (HeapTuple)palloc0(HEAPTUPLESIZE + new_len);
    result->t_len = new_len;
    result->t_self = tup->t_self;
    result->t_tableOid = tup->t_tableOid;
    result->t_datamcxt = nullptr;
    result->t_data = (HeapTupleHeader)((char *)result + HEAPTUPLESIZE);
    memcpy(result->t_data, olddata, olddata->t_hoff);
    heap_fill_tuple(desc, c.values, c.isnull, (char *)result->t_data + olddata->t_hoff,
                    &result->t_data->t_infomask, has_nulls ? result->t_data->t_bits : nullptr);
    return result;
}

} // namespace

/* ---- Rows ---- */

HeapTuple toast_insert_or_update(Relation rel, HeapTuple newtup, HeapTuple oldtup)
{
    ToastColumns c;
    c.natts = RelationGetDescr(rel)->natts;
    Assert(c.natts <= MaxHeapAttributeNumber);
    c.values = palloc_array(Datum, c.natts);
    c.isnull = palloc_array(bool, c.natts);
    c.action = palloc_array(char, c.natts);
    c.sizes = palloc_array(int32, c.natts);
    c.free = palloc_array(bool, c.natts);
    c.oldvalues = palloc_array(Datum, c.natts);
    c.oldisnull = palloc_array(bool, c.natts);
    c.delold = palloc_array(bool, c.natts);

    bool changed = toast_prepare(rel, newtup, oldtup, c);
    bool has_toast = rel->classRow->reltoastrelid != InvalidOid;
    changed |= toast_pass(rel, c, false, 'x', 'x');
    if (has_toast)
        changed |= toast_pass(rel, c, true, 'x', 'e');
    changed |= toast_pass(rel, c, false, 'm', 'm');
    if (has_toast)
        changed |= toast_pass(rel, c, true, 'm', 'm');

    HeapTuple result = changed ? rebuild_row(rel, newtup, c) : newtup;
    for (int i = 0; i < c.natts; i++)
        if (c.free[i])
            pfree(DatumGetPointer(c.values[i]));
    for (int i = 0; i < c.natts; i++)
        if (c.delold[i])
            toast_delete_datum(c.oldvalues[i]);
    for (void *p : {(void *)c.values, (void *)c.isnull, (void *)c.action, (void *)c.sizes,
                    (void *)c.free, (void *)c.oldvalues, (void *)c.oldisnull, (void *)c.delold})
        pfree(p);
    return result;
}

void toast_delete(Relation rel, HeapTuple oldtup)
{
    TupleDesc desc = RelationGetDescr(rel);
    Datum *values = palloc_array(Datum, desc->natts);
    bool *isnull = palloc_array(bool, desc->natts);
    heap_deform_tuple(oldtup, desc, values, isnull);
    for (int i = 0; i < desc->natts; i++)
        if (desc->attrs[i]->attlen == -1 && !isnull[i] &&
            VARATT_IS_EXTERNAL(DatumGetPointer(values[i])))
            toast_delete_datum(values[i]);
    pfree(values);
    pfree(isnull);
}

Datum toast_flatten_tuple_attribute(Datum value, Oid typeId, int32 typeMod)
{
    TupleDesc rowdesc = lookup_rowtype_tupdesc_noerror(typeId, typeMod, true);
    if (rowdesc == nullptr)
        return value;
    auto *olddata =
        (HeapTupleHeader)heap_tuple_untoast_attr((struct varlena *)DatumGetPointer(value));
    TupleDesc desc = CreateTupleDescCopy(rowdesc);
    int natts = desc->natts;
    HeapTupleData tmptup;
    tmptup.t_len = HeapTupleHeaderGetDatumLength(olddata);
    ItemPointerSetInvalid(&tmptup.t_self);
    tmptup.t_tableOid = InvalidOid;
    tmptup.t_datamcxt = nullptr;
    tmptup.t_data = olddata;

    Datum *values = palloc_array(Datum, natts);
    bool *isnull = palloc_array(bool, natts);
    bool *freeit = palloc0_array(bool, natts);
    heap_deform_tuple(&tmptup, desc, values, isnull);
    bool changed = (void *)olddata != DatumGetPointer(value);
    bool has_nulls = false;
    for (int i = 0; i < natts; i++) {
        if (isnull[i]) {
            has_nulls = true;
        } else if (desc->attrs[i]->attlen == -1 && VARATT_IS_EXTENDED(DatumGetPointer(values[i]))) {
            values[i] = PointerGetDatum(
                heap_tuple_untoast_attr((struct varlena *)DatumGetPointer(values[i])));
            freeit[i] = true;
            changed = true;
        }
    }
    Datum result = value;
    if (changed) {
        uint32 hoff =
            heap_header_length(natts, has_nulls, (olddata->t_infomask & HEAP_HASOID) != 0);
        Assert(hoff == olddata->t_hoff);
        uint32 new_len = hoff + uint32(heap_compute_data_size(desc, values, isnull));
        auto new_data = (HeapTupleHeader)palloc0(new_len);
        memcpy(new_data, olddata, olddata->t_hoff);
        new_data->t_choice.t_datum.datum_len = int32(new_len);
        heap_fill_tuple(desc, values, isnull, (char *)new_data + olddata->t_hoff,
                        &new_data->t_infomask, has_nulls ? new_data->t_bits : nullptr);
        result = PointerGetDatum(new_data);
    }
    for (int i = 0; i < natts; i++)
        if (freeit[i])
            pfree(DatumGetPointer(values[i]));
    if ((void *)olddata != DatumGetPointer(value))
        pfree(olddata);
    pfree(values);
    pfree(isnull);
    pfree(freeit);
    FreeTupleDesc(desc);
    return result;
}

/* ---- Values ---- */

Datum toast_compress_datum(Datum value)
{
    const auto *attr = (const struct varlena *)DatumGetPointer(value);
    int32 valsize = int32(VARSIZE(attr)) - VARHDRSZ;
    auto *tmp = palloc_sized<ZQLZ_Header>(ZQLZ_MAX_OUTPUT(valsize));
    zqlz_compress(VARDATA(const_cast<struct varlena *>(attr)), valsize, tmp, nullptr);
    if (uint32(ZQLZ_SIZE(tmp)) < VARSIZE(attr)) {
        tmp->varsize |= 0x40000000;
        return PointerGetDatum(tmp);
    }
    pfree(tmp);
    return (Datum)0;
}

struct varlena *heap_tuple_fetch_attr(struct varlena *attr)
{
    return VARATT_IS_EXTERNAL(attr) ? toast_fetch_datum(attr) : attr;
}

struct varlena *heap_tuple_untoast_attr(struct varlena *attr)
{
    if (VARATT_IS_EXTERNAL(attr)) {
        struct varlena *fetched = toast_fetch_datum(attr);
        if (!VARATT_IS_COMPRESSED(fetched))
            return fetched;
        struct varlena *result = decompress(fetched);
        pfree(fetched);
        return result;
    }
    if (VARATT_IS_COMPRESSED(attr))
        return decompress(attr);
    return attr;
}

struct varlena *heap_tuple_untoast_attr_slice(struct varlena *attr, int32 sliceoffset,
                                              int32 slicelength)
{
    if (VARATT_IS_EXTERNAL(attr) && !VARATT_IS_COMPRESSED(attr))
        return toast_fetch_datum_slice(attr, sliceoffset, slicelength);
    struct varlena *plain = heap_tuple_untoast_attr(attr);
    clamp_slice(int32(VARSIZE(plain)) - VARHDRSZ, &sliceoffset, &slicelength);
    struct varlena *result = new_varlena(slicelength, false);
    memcpy(VARDATA(result), VARDATA(plain) + sliceoffset, slicelength);
    if (plain != attr)
        pfree(plain);
    return result;
}

Size toast_raw_datum_size(Datum value)
{
    const auto *attr = (const struct varlena *)DatumGetPointer(value);
    if (VARATT_IS_EXTERNAL(attr)) {
        ToastPointer ptr = pointer_of(attr);
        return VARATT_IS_COMPRESSED(attr) ? Size(ptr.va_rawsize) + VARHDRSZ : Size(ptr.va_rawsize);
    }
    if (VARATT_IS_COMPRESSED(attr))
        return Size(ZQLZ_RAW_SIZE((const ZQLZ_Header *)attr)) + VARHDRSZ;
    return VARSIZE(attr);
}

Size toast_datum_size(Datum value)
{
    const auto *attr = (const struct varlena *)DatumGetPointer(value);
    if (VARATT_IS_EXTERNAL(attr))
        return Size(pointer_of(attr).va_extsize);
    return VARSIZE(attr);
}
