/*
 * R-tree support functions (see rtproc.h).
 */
#include "server/access/rtree/rtproc.h"

#include "server/foundation/fmgrprotos.h"

/* ---- Boxes ---- */

Box rt_box_union_of(const Box &a, const Box &b)
{
    Box n;
    n.high.x = a.high.x > b.high.x ? a.high.x : b.high.x;
    n.high.y = a.high.y > b.high.y ? a.high.y : b.high.y;
    n.low.x = a.low.x < b.low.x ? a.low.x : b.low.x;
    n.low.y = a.low.y < b.low.y ? a.low.y : b.low.y;
    return n;
}

bool rt_box_inter_of(const Box &a, const Box &b, Box *result)
{
    Box n;
    n.high.x = a.high.x < b.high.x ? a.high.x : b.high.x;
    n.high.y = a.high.y < b.high.y ? a.high.y : b.high.y;
    n.low.x = a.low.x > b.low.x ? a.low.x : b.low.x;
    n.low.y = a.low.y > b.low.y ? a.low.y : b.low.y;
    if (n.high.x < n.low.x || n.high.y < n.low.y)
        return false;
    *result = n;
    return true;
}

Datum rt_box_union(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_GEO(rt_box_union_of(ZQ_GETARG_BOX(0), ZQ_GETARG_BOX(1)));
}

Datum rt_box_inter(ZQ_FUNCTION_ARGS)
{
    Box n;
    if (!rt_box_inter_of(ZQ_GETARG_BOX(0), ZQ_GETARG_BOX(1), &n)) {
        /* No box: a null pointer, which SQL sees as NULL. */
        fcinfo->isnull = true;
        return PointerGetDatum(nullptr);
    }
    ZQ_RETURN_GEO(n);
}
