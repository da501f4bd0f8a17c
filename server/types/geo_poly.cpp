/*
 * Polygons: the positional relations by bounding box, overlap, containment
 * of polygons and of points, sameness of two vertex cycles, the point
 * count, the bounding box, and the conversion of a box into a polygon.
 *
 * The vertex list is a closed cycle in the order given; the stored bounding
 * box is always up to date, so the position operators and poly_overlap
 * look only at it, and poly_contain walks the vertices only when the boxes
 * nest.  The position operators compare the boxes exactly; overlap and
 * containment of the boxes are fuzzy.
 *
 * point_inside counts how the edges cross the ray from the test point
 * towards positive x, and answers "on the boundary" as soon as an edge
 * passes through the point; paths and circles use it too.
 *
 * Functions that index code may call in long-lived memory contexts (the
 * position operators, poly_same, poly_overlap, poly_contain) free the
 * detoasted copies of their arguments.
 */
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/types/geo_decls.h"

/* lseg_crossing's answer for an edge through the test point. */
static constexpr int POINT_ON_POLYGON = INT32_MAX;

/* ---- Point in polygon ---- */

/* How an edge, relative to the test point, crosses the positive x axis. */
static int lseg_crossing(double x, double y, double prev_x, double prev_y)
{
    if (fuzzy_zero(y)) {
        /* The current vertex lies on the x axis. */
        if (fuzzy_zero(x))
            return POINT_ON_POLYGON;
        if (fuzzy_gt(x, 0)) {
            if (fuzzy_zero(prev_y))
                return fuzzy_gt(prev_x, 0) ? 0 : POINT_ON_POLYGON;
            return fuzzy_lt(prev_y, 0) ? 1 : -1;
        }
        if (fuzzy_zero(prev_y))
            return fuzzy_lt(prev_x, 0) ? 0 : POINT_ON_POLYGON;
        return 0;
    }

    int y_sign = fuzzy_gt(y, 0) ? 1 : -1;
    if (fuzzy_zero(prev_y))
        return fuzzy_lt(prev_x, 0) ? 0 : y_sign;
    if (fuzzy_gt(y_sign * prev_y, 0)) /* both ends on the same side */
        return 0;
    if (fuzzy_ge(x, 0) && fuzzy_gt(prev_x, 0))
        return 2 * y_sign;
    if (fuzzy_lt(x, 0) && fuzzy_le(prev_x, 0))
        return 0;

    /* The edge crosses the axis near the point: where, relative to it? */
    double z = (x - prev_x) * y - (y - prev_y) * x;
    if (fuzzy_zero(z))
        return POINT_ON_POLYGON;
    return fuzzy_gt(y_sign * z, 0) ? 0 : 2 * y_sign;
}

int point_inside(const Point &pt, PointArray plist)
{
    int npts = plist.count;
    if (npts <= 0)
        return 0;

    Point first = plist[0];
    double x0 = first.x - pt.x;
    double y0 = first.y - pt.y;
    double prev_x = x0, prev_y = y0;
    int total = 0;

    for (int i = 1; i < npts; i++) {
        Point v = plist[i];
        double x = v.x - pt.x;
        double y = v.y - pt.y;
        int cross = lseg_crossing(x, y, prev_x, prev_y);
        if (cross == POINT_ON_POLYGON)
            return 2;
        total += cross;
        prev_x = x;
        prev_y = y;
    }
    /* The closing edge. */
    int cross = lseg_crossing(x0, y0, prev_x, prev_y);
    if (cross == POINT_ON_POLYGON)
        return 2;
    total += cross;
    return total != 0 ? 1 : 0;
}

static bool plist_same(int npts, PointArray p1, PointArray p2)
{
    for (int i = 0; i < npts; i++) {
        if (!point_eq_internal(p2[i], p1[0]))
            continue;

        /* The same cycle, starting at i, forwards... */
        int k = 1;
        while (k < npts && point_eq_internal(p1[k], p2[(i + k) % npts]))
            k++;
        if (k == npts)
            return true;

        /* ... or backwards. */
        k = 1;
        while (k < npts && point_eq_internal(p1[k], p2[((i - k) % npts + npts) % npts]))
            k++;
        if (k == npts)
            return true;
    }
    return false;
}

/* ---- Position relations by bounding box, exact ---- */

/* A relation box1.<field1> op box2.<field2> of the bounding boxes. */
#define POLY_RELATION(name, op, field1, field2)                                                    \
    Datum name(ZQ_FUNCTION_ARGS)                                                                   \
    {                                                                                              \
        Polygon *polya = ZQ_GETARG_POLYGON_P(0);                                                   \
        Polygon *polyb = ZQ_GETARG_POLYGON_P(1);                                                   \
        bool result = poly_bound_box(polya).field1 op poly_bound_box(polyb).field2;                \
        ZQ_FREE_IF_COPY(polya, 0);                                                                 \
        ZQ_FREE_IF_COPY(polyb, 1);                                                                 \
        ZQ_RETURN_BOOL(result);                                                                    \
    }

POLY_RELATION(poly_left, <, high.x, low.x)
POLY_RELATION(poly_overleft, <=, high.x, high.x)
POLY_RELATION(poly_right, >, low.x, high.x)
POLY_RELATION(poly_overright, >=, low.x, low.x)
POLY_RELATION(poly_below, <, high.y, low.y)
POLY_RELATION(poly_overbelow, <=, high.y, high.y)
POLY_RELATION(poly_above, >, low.y, high.y)
POLY_RELATION(poly_overabove, >=, low.y, low.y)

/* ---- Overlap, sameness, containment ---- */

Datum poly_overlap(ZQ_FUNCTION_ARGS)
{
    Polygon *polya = ZQ_GETARG_POLYGON_P(0);
    Polygon *polyb = ZQ_GETARG_POLYGON_P(1);
    bool result = box_ov(poly_bound_box(polya), poly_bound_box(polyb));
    ZQ_FREE_IF_COPY(polya, 0);
    ZQ_FREE_IF_COPY(polyb, 1);
    ZQ_RETURN_BOOL(result);
}

Datum poly_same(ZQ_FUNCTION_ARGS)
{
    Polygon *polya = ZQ_GETARG_POLYGON_P(0);
    Polygon *polyb = ZQ_GETARG_POLYGON_P(1);
    bool result = polya->point_count == polyb->point_count &&
                  plist_same(polya->point_count, poly_points(polya), poly_points(polyb));
    ZQ_FREE_IF_COPY(polya, 0);
    ZQ_FREE_IF_COPY(polyb, 1);
    ZQ_RETURN_BOOL(result);
}

/* Whether polya contains polyb: every vertex of polyb inside or on polya,
 * and no vertex of polya strictly inside polyb.  Edges that cross without
 * a vertex inside the other polygon are not detected.  A polya without
 * points (the keys of R-tree inner pages are such polygons around their
 * subtree) stands for its bounding box: only the boxes are compared. */
static bool poly_contain_internal(const Polygon *polya, const Polygon *polyb)
{
    if (!box_contain_internal(poly_bound_box(polya), poly_bound_box(polyb)))
        return false;
    if (polya->point_count == 0)
        return true;
    PointArray a = poly_points(polya);
    PointArray b = poly_points(polyb);
    for (int i = 0; i < b.count; i++)
        if (point_inside(b[i], a) == 0)
            return false;
    for (int i = 0; i < a.count; i++)
        if (point_inside(a[i], b) == 1)
            return false;
    return true;
}

Datum poly_contain(ZQ_FUNCTION_ARGS)
{
    Polygon *polya = ZQ_GETARG_POLYGON_P(0);
    Polygon *polyb = ZQ_GETARG_POLYGON_P(1);
    bool result = poly_contain_internal(polya, polyb);
    ZQ_FREE_IF_COPY(polya, 0);
    ZQ_FREE_IF_COPY(polyb, 1);
    ZQ_RETURN_BOOL(result);
}

Datum poly_contained(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(poly_contain_internal(ZQ_GETARG_POLYGON_P(1), ZQ_GETARG_POLYGON_P(0)));
}

Datum poly_contain_pt(ZQ_FUNCTION_ARGS)
{
    Polygon *poly = ZQ_GETARG_POLYGON_P(0);
    ZQ_RETURN_BOOL(point_inside(ZQ_GETARG_POINT(1), poly_points(poly)) != 0);
}

Datum pt_contained_poly(ZQ_FUNCTION_ARGS)
{
    Polygon *poly = ZQ_GETARG_POLYGON_P(1);
    ZQ_RETURN_BOOL(point_inside(ZQ_GETARG_POINT(0), poly_points(poly)) != 0);
}

/* ---- Measures and conversions ---- */

Datum poly_npoints(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(ZQ_GETARG_POLYGON_P(0)->point_count);
}

Datum poly_box(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_GEO(poly_bound_box(ZQ_GETARG_POLYGON_P(0)));
}

Datum box_poly(ZQ_FUNCTION_ARGS)
{
    Box box = ZQ_GETARG_BOX(0);
    Polygon *poly = poly_alloc(4);
    poly_set_point(poly, 0, point_construct(box.low.x, box.low.y));
    poly_set_point(poly, 1, point_construct(box.low.x, box.high.y));
    poly_set_point(poly, 2, point_construct(box.high.x, box.high.y));
    poly_set_point(poly, 3, point_construct(box.high.x, box.low.y));
    make_bound_box(poly);
    ZQ_RETURN_POINTER(poly);
}

Datum poly_distance(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    geo_not_implemented("poly_distance");
}
