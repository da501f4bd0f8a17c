/*
 * Least versions of value expansion until heap access exists: compressed
 * and out-of-line values are refused; slices of plain values work.
 */
#include "server/access/heap/tuptoaster.h"

#include <cstring>

#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/palloc.h"

struct varlena *heap_tuple_untoast_attr(struct varlena *attr)
{
    (void)attr;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("compressed or out-of-line values are not supported yet")));
    return nullptr;
}

struct varlena *heap_tuple_untoast_attr_slice(struct varlena *attr, int32 sliceoffset,
                                              int32 slicelength)
{
    if (attr->vl_len & 0xC0000000)
        return heap_tuple_untoast_attr(attr);
    /* A plain value: copy the requested byte range. */
    int32 datalen = (int32)VARSIZE(attr) - VARHDRSZ;
    if (sliceoffset < 0)
        sliceoffset = 0;
    if (sliceoffset > datalen)
        sliceoffset = datalen;
    if (slicelength < 0 || slicelength > datalen - sliceoffset)
        slicelength = datalen - sliceoffset;
    struct varlena *result = (struct varlena *)palloc(slicelength + VARHDRSZ);
    result->vl_len = slicelength + VARHDRSZ;
    memcpy(VARDATA(result), VARDATA(attr) + sliceoffset, slicelength);
    return result;
}
