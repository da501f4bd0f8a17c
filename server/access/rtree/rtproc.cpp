/*
 * R-tree support functions (see rtproc.h).
 */
#include "server/access/rtree/rtproc.h"

#include <cmath>

#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc_typed.h"

namespace
{

/* A polygon key without points whose bounding box is b. */
Polygon *poly_key(const Box &b)
{
    auto *poly = palloc0_sized<Polygon>(RT_POLY_KEY_SIZE);
    poly->size = RT_POLY_KEY_SIZE;
    poly->point_count = 0;
    geo_store((char *)poly + POLYGON_BOUND_BOX, b);
    return poly;
}

/* The bounding boxes of the two polygon arguments (detoasted copies are
 * freed at once: the procedures run in long-lived contexts). */
void poly_arg_boxes(FunctionCallInfo fcinfo, Box *a, Box *b)
{
    Polygon *pa = ZQ_GETARG_POLYGON_P(0);
    Polygon *pb = ZQ_GETARG_POLYGON_P(1);
    *a = poly_bound_box(pa);
    *b = poly_bound_box(pb);
    ZQ_FREE_IF_COPY(pa, 0);
    ZQ_FREE_IF_COPY(pb, 1);
}

} // namespace

/* ---- Boxes ---- */

namespace
{

/* The larger and the smaller of two coordinates, a NaN giving way to the
 * other. */
double cover_max(double a, double b)
{
    return std::isnan(a) || b > a ? b : a;
}

double cover_min(double a, double b)
{
    return std::isnan(a) || b < a ? b : a;
}

} // namespace

Box rt_box_union_of(const Box &a, const Box &b)
{
    Box n;
    n.high.x = cover_max(cover_max(a.high.x, a.low.x), cover_max(b.high.x, b.low.x));
    n.high.y = cover_max(cover_max(a.high.y, a.low.y), cover_max(b.high.y, b.low.y));
    n.low.x = cover_min(cover_min(a.low.x, a.high.x), cover_min(b.low.x, b.high.x));
    n.low.y = cover_min(cover_min(a.low.y, a.high.y), cover_min(b.low.y, b.high.y));
    Assert(!(n.low.x > n.high.x) && !(n.low.y > n.high.y));
    return n;
}

bool rt_key_may_overlap(const Box &key, const Box &q)
{
    /* box_overlap's test of each axis with the key's low end where the
     * operator bounds a box's edge from above, its high end where from
     * below. */
    Box k = rt_box_union_of(key, key);
    return fuzzy_le(k.low.x, q.high.x) &&
           (fuzzy_ge(k.high.x, q.high.x) || fuzzy_le(q.low.x, k.high.x)) &&
           fuzzy_le(k.low.y, q.high.y) &&
           (fuzzy_ge(k.high.y, q.high.y) || fuzzy_le(q.low.y, k.high.y));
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

double rt_box_area(const Box &b)
{
    if (!(b.high.x > b.low.x && b.high.y > b.low.y))
        return 0.0;
    return (b.high.x - b.low.x) * (b.high.y - b.low.y);
}

Datum rt_box_key_overlap(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(rt_key_may_overlap(ZQ_GETARG_BOX(0), ZQ_GETARG_BOX(1)));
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

Datum rt_box_size(ZQ_FUNCTION_ARGS)
{
    auto *size = (float *)ZQ_GETARG_POINTER(1);
    const void *box = ZQ_GETARG_POINTER(0);
    *size = box == nullptr ? 0.0f : float(rt_box_area(geo_load<Box>(box)));
    ZQ_RETURN_VOID();
}

/* ---- Polygons, by their bounding boxes ---- */

Datum rt_poly_union(ZQ_FUNCTION_ARGS)
{
    Box a, b;
    poly_arg_boxes(fcinfo, &a, &b);
    ZQ_RETURN_POINTER(poly_key(rt_box_union_of(a, b)));
}

Datum rt_poly_inter(ZQ_FUNCTION_ARGS)
{
    Box a, b, n;
    poly_arg_boxes(fcinfo, &a, &b);
    if (!rt_box_inter_of(a, b, &n)) {
        fcinfo->isnull = true;
        return PointerGetDatum(nullptr);
    }
    ZQ_RETURN_POINTER(poly_key(n));
}

Datum rt_poly_key_overlap(ZQ_FUNCTION_ARGS)
{
    Box a, b;
    poly_arg_boxes(fcinfo, &a, &b);
    ZQ_RETURN_BOOL(rt_key_may_overlap(a, b));
}

Datum rt_poly_size(ZQ_FUNCTION_ARGS)
{
    auto *size = (float *)ZQ_GETARG_POINTER(1);
    if (ZQ_GETARG_POINTER(0) == nullptr) {
        *size = 0.0f;
        ZQ_RETURN_VOID();
    }
    Polygon *poly = ZQ_GETARG_POLYGON_P(0);
    *size = float(rt_box_area(poly_bound_box(poly)));
    ZQ_FREE_IF_COPY(poly, 0);
    ZQ_RETURN_VOID();
}
