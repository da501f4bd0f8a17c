/*
 * R-tree key utilities: the procedure state of an index and the only
 * places the method calls an operator class's support procedures; page
 * formatting and inner entries.
 *
 * Keys handed to the procedures point into pages and entries, where 8-byte
 * values lie only 4-aligned; the procedures copy them out before reading.
 * An intersection reports "no common part" by its call's null flag or by a
 * null pointer; both are read here, so a class's procedure may use either.
 *
 * The built-in box class (union, intersection and size all the built-in
 * box functions) is computed here without calls and without allocations:
 * the same arithmetic, the same float areas, so the same tree.
 */
#include "server/access/rtree/rtree_internal.h"

#include "server/access/rtree/rtproc.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"

namespace
{

Box key_box(Datum key)
{
    return geo_load<Box>(DatumGetPointer(key));
}

float box_size(const Box &b)
{
    return float(rt_box_area(b));
}

/* Frees a key a procedure made, unless the procedure handed back one of
 * its arguments. */
void free_result(Datum result, Datum a, Datum b)
{
    if (DatumGetPointer(result) != nullptr && result != a && result != b)
        pfree(DatumGetPointer(result));
}

} // namespace

void initRtstate(Rtstate *rtstate, Relation index)
{
    fmgr_info_copy(&rtstate->unionFn, index_getprocinfo(index, 1, RT_UNION_PROC),
                   CurrentMemoryContext);
    fmgr_info_copy(&rtstate->sizeFn, index_getprocinfo(index, 1, RT_SIZE_PROC),
                   CurrentMemoryContext);
    fmgr_info_copy(&rtstate->interFn, index_getprocinfo(index, 1, RT_INTER_PROC),
                   CurrentMemoryContext);
    rtstate->keylen = RelationGetDescr(index)->attrs[0]->attlen;
    rtstate->boxes = rtstate->unionFn.fn_addr == rt_box_union &&
                     rtstate->interFn.fn_addr == rt_box_inter &&
                     rtstate->sizeFn.fn_addr == rt_box_size;
}

Datum rt_union(Rtstate *rtstate, Datum a, Datum b)
{
    if (rtstate->boxes)
        return geo_datum(rt_box_union_of(key_box(a), key_box(b)));
    return FunctionCall2(&rtstate->unionFn, a, b);
}

namespace
{

/* intersection(a, b): a new key, or 0 when they do not meet. */
Datum rt_inter(Rtstate *rtstate, Datum a, Datum b)
{
    if (rtstate->boxes) {
        Box n;
        return rt_box_inter_of(key_box(a), key_box(b), &n) ? geo_datum(n) : (Datum)0;
    }
    FunctionCallInfoData fcinfo;
    InitFunctionCallInfoData(fcinfo, &rtstate->interFn, 2, nullptr, nullptr);
    fcinfo.arg[0] = a;
    fcinfo.arg[1] = b;
    fcinfo.argnull[0] = fcinfo.argnull[1] = false;
    Datum result = FunctionCallInvoke(&fcinfo);
    return fcinfo.isnull ? (Datum)0 : result;
}

} // namespace

float rt_size(Rtstate *rtstate, Datum key)
{
    if (rtstate->boxes)
        return DatumGetPointer(key) == nullptr ? 0.0f : box_size(key_box(key));
    float size = 0;
    FunctionCall2(&rtstate->sizeFn, key, PointerGetDatum(&size));
    return size;
}

float rt_union_size(Rtstate *rtstate, Datum a, Datum b)
{
    if (rtstate->boxes)
        return box_size(rt_box_union_of(key_box(a), key_box(b)));
    Datum u = rt_union(rtstate, a, b);
    float size = rt_size(rtstate, u);
    free_result(u, a, b);
    return size;
}

float rt_inter_size(Rtstate *rtstate, Datum a, Datum b)
{
    if (rtstate->boxes) {
        Box n;
        return rt_box_inter_of(key_box(a), key_box(b), &n) ? box_size(n) : 0.0f;
    }
    Datum i = rt_inter(rtstate, a, b);
    float size = rt_size(rtstate, i);
    free_result(i, a, b);
    return size;
}

Size rt_key_size(Rtstate *rtstate, Datum key)
{
    if (rtstate->keylen > 0)
        return Size(rtstate->keylen);
    if (rtstate->keylen == -1)
        return VARSIZE(DatumGetPointer(key));
    return strlen(DatumGetCString(key)) + 1;
}

IndexTuple rt_inner_entry(Relation r, Datum key, BlockNumber block)
{
    bool isnull = false;
    IndexTuple itup = index_form_tuple(RelationGetDescr(r), &key, &isnull);
    ItemPointerSet(&itup->t_tid, block, FirstOffsetNumber);
    return itup;
}

void RTInitPage(Page page, uint32 flags)
{
    PageInit(page, BLCKSZ, sizeof(RTPageTrailer));
    RTPageGetTrailer(page)->flags = flags;
}

namespace zq_rtree
{

void stamp_page(Page page, XLogRecPtr recptr)
{
    PageSetLSN(page, recptr);
    PageSetTLI(page, ThisTimeLineID);
}

} // namespace zq_rtree
