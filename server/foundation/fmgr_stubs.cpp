/*
 * Least versions of services the function manager calls whose owners are
 * not built yet (each is replaced, and removed from here, by its owner):
 *   - session identity GetUserId/SetUserId;
 *   - expansion of compressed or out-of-line values;
 *   - SQL-language functions (fmgr_sql).
 */
#include "server/foundation/c.h"
#include "server/foundation/elog.h"
#include "server/foundation/errcodes.h"
#include "server/foundation/fmgr.h"

static Oid CurrentUserId = InvalidOid;

Oid GetUserId(void)
{
    return CurrentUserId;
}

void SetUserId(Oid userid)
{
    CurrentUserId = userid;
}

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
    if (slicelength < 0 || sliceoffset + slicelength > datalen)
        slicelength = datalen - sliceoffset;
    struct varlena *result = (struct varlena *)palloc(slicelength + VARHDRSZ);
    result->vl_len = slicelength + VARHDRSZ;
    memcpy(VARDATA(result), VARDATA(attr) + sliceoffset, slicelength);
    return result;
}

Datum fmgr_sql(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("SQL-language functions are not supported yet")));
    return 0;
}
