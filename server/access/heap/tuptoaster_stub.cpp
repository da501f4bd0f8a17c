/*
 * Least version of long-value handling until TOAST tables exist: rows are
 * stored as they are and hold no out-of-line values, so there is nothing to
 * move, flatten or delete; compressed inline values (made by index entries,
 * or by a later version) are compressed and expanded with the value
 * compressor; an out-of-line value is refused.
 */
#include "server/access/heap/tuptoaster.h"

#include <cstring>

#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/palloc.h"
#include "server/types/zq_lzcompress.h"

[[noreturn]] static void out_of_line_unsupported(void)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("out-of-line values are not supported yet")));
}

struct HeapTupleData *toast_insert_or_update(struct RelationData *, struct HeapTupleData *newtup,
                                             struct HeapTupleData *)
{
    return newtup;
}

void toast_delete(struct RelationData *, struct HeapTupleData *) {}

Datum toast_flatten_tuple_attribute(Datum value, Oid, int32)
{
    return value;
}

Datum toast_compress_datum(Datum value)
{
    const struct varlena *attr = (const struct varlena *)DatumGetPointer(value);
    int32 valsize = (int32)VARSIZE(attr) - VARHDRSZ;
    auto *tmp = (ZQLZ_Header *)palloc(ZQLZ_MAX_OUTPUT(valsize));
    zqlz_compress(VARDATA(const_cast<struct varlena *>(attr)), valsize, tmp, nullptr);
    if ((uint32)ZQLZ_SIZE(tmp) < VARSIZE(attr)) {
        tmp->varsize |= 0x40000000;
        return PointerGetDatum(tmp);
    }
    pfree(tmp);
    return (Datum)0;
}

struct varlena *heap_tuple_fetch_attr(struct varlena *attr)
{
    if (VARATT_IS_EXTERNAL(attr))
        out_of_line_unsupported();
    return attr;
}

struct varlena *heap_tuple_untoast_attr(struct varlena *attr)
{
    if (VARATT_IS_EXTERNAL(attr))
        out_of_line_unsupported();
    if (!VARATT_IS_COMPRESSED(attr))
        return attr;
    const ZQLZ_Header *lz = (const ZQLZ_Header *)attr;
    struct varlena *result = (struct varlena *)palloc(ZQLZ_RAW_SIZE(lz) + VARHDRSZ);
    result->vl_len = ZQLZ_RAW_SIZE(lz) + VARHDRSZ;
    zqlz_decompress(lz, VARDATA(result));
    return result;
}

struct varlena *heap_tuple_untoast_attr_slice(struct varlena *attr, int32 sliceoffset,
                                              int32 slicelength)
{
    struct varlena *plain = heap_tuple_untoast_attr(attr);
    int32 datalen = (int32)VARSIZE(plain) - VARHDRSZ;
    if (sliceoffset < 0)
        sliceoffset = 0;
    if (sliceoffset > datalen)
        sliceoffset = datalen;
    if (slicelength < 0 || slicelength > datalen - sliceoffset)
        slicelength = datalen - sliceoffset;
    struct varlena *result = (struct varlena *)palloc(slicelength + VARHDRSZ);
    result->vl_len = slicelength + VARHDRSZ;
    memcpy(VARDATA(result), VARDATA(plain) + sliceoffset, slicelength);
    if (plain != attr)
        pfree(plain);
    return result;
}
