/*
 * Paths: point count and its comparisons, the open and closed flags and
 * their conversions, length, area, intersection and distance between
 * paths, concatenation, incidence and distance between a point and a path,
 * and the conversions between paths and polygons.
 *
 * The segments of a path of n points are visited in one order everywhere:
 * for i = 0 .. n-1, the segment from point i-1 to point i when i > 0, and
 * for i = 0 the closing segment from point n-1 to point 0 when the path is
 * closed.  An open path of n points has n-1 segments, a closed one n.
 *
 * Functions that return a changed path start from a private copy of the
 * argument; the others read the detoasted value.
 */
#include <cmath>

#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/types/geo_decls.h"

/* Calls visit(segment) for each segment in visiting order until it
 * returns true; whether one did. */
template <typename Visit> static bool path_visit_segments(const GeoPath *path, Visit visit)
{
    PointArray pts = path_points(path);
    for (int i = 0; i < pts.count; i++) {
        Lseg seg;
        if (i > 0)
            statlseg_construct(&seg, pts[i - 1], pts[i]);
        else if (path->closed)
            statlseg_construct(&seg, pts[pts.count - 1], pts[0]);
        else
            continue;
        if (visit(seg))
            return true;
    }
    return false;
}

/* The bounding box of a path of at least one point. */
static Box path_bound_box(const GeoPath *path)
{
    PointArray pts = path_points(path);
    Assert(pts.count > 0);
    Box box;
    box.high = box.low = pts[0];
    for (int i = 1; i < pts.count; i++) {
        Point pt = pts[i];
        box.high.x = Max(pt.x, box.high.x);
        box.high.y = Max(pt.y, box.high.y);
        box.low.x = Min(pt.x, box.low.x);
        box.low.y = Min(pt.y, box.low.y);
    }
    return box;
}

/* ---- Point count and flags ---- */

Datum path_npoints(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(ZQ_GETARG_PATH_P(0)->point_count);
}

/* Compares the point counts of two paths and nothing else. */
#define PATH_COUNT_CMP(name, op)                                                                   \
    Datum name(ZQ_FUNCTION_ARGS)                                                                   \
    {                                                                                              \
        ZQ_RETURN_BOOL(ZQ_GETARG_PATH_P(0)->point_count op ZQ_GETARG_PATH_P(1)->point_count);      \
    }

PATH_COUNT_CMP(path_n_lt, <)
PATH_COUNT_CMP(path_n_le, <=)
PATH_COUNT_CMP(path_n_eq, ==)
PATH_COUNT_CMP(path_n_ge, >=)
PATH_COUNT_CMP(path_n_gt, >)

Datum path_isclosed(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(ZQ_GETARG_PATH_P(0)->closed != 0);
}

Datum path_isopen(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(ZQ_GETARG_PATH_P(0)->closed == 0);
}

Datum path_close(ZQ_FUNCTION_ARGS)
{
    GeoPath *path = ZQ_GETARG_PATH_P_COPY(0);
    path->closed = 1;
    ZQ_RETURN_POINTER(path);
}

Datum path_open(ZQ_FUNCTION_ARGS)
{
    GeoPath *path = ZQ_GETARG_PATH_P_COPY(0);
    path->closed = 0;
    ZQ_RETURN_POINTER(path);
}

/* ---- Measures ---- */

Datum path_length(ZQ_FUNCTION_ARGS)
{
    float8 result = 0.0;
    path_visit_segments(ZQ_GETARG_PATH_P(0), [&](const Lseg &seg) {
        result += point_dt(seg.p[0], seg.p[1]);
        return false;
    });
    ZQ_RETURN_FLOAT8(result);
}

/* The shoelace formula over the closed cycle of points, without sign. */
Datum path_area(ZQ_FUNCTION_ARGS)
{
    GeoPath *path = ZQ_GETARG_PATH_P(0);
    if (!path->closed)
        ZQ_RETURN_NULL();
    PointArray pts = path_points(path);
    float8 area = 0.0;
    for (int i = 0; i < pts.count; i++) {
        Point a = pts[i];
        Point b = pts[(i + 1) % pts.count];
        area += a.x * b.y;
        area -= a.y * b.x;
    }
    area *= 0.5;
    ZQ_RETURN_FLOAT8(area < 0 ? -area : area);
}

/* ---- Two paths ---- */

Datum path_inter(ZQ_FUNCTION_ARGS)
{
    GeoPath *p1 = ZQ_GETARG_PATH_P(0);
    GeoPath *p2 = ZQ_GETARG_PATH_P(1);
    if (p1->point_count <= 0 || p2->point_count <= 0)
        ZQ_RETURN_BOOL(false);
    if (!box_ov(path_bound_box(p1), path_bound_box(p2)))
        ZQ_RETURN_BOOL(false);
    ZQ_RETURN_BOOL(path_visit_segments(p1, [&](const Lseg &seg1) {
        return path_visit_segments(
            p2, [&](const Lseg &seg2) { return lseg_intersect_internal(seg1, seg2); });
    }));
}

Datum path_distance(ZQ_FUNCTION_ARGS)
{
    GeoPath *p1 = ZQ_GETARG_PATH_P(0);
    GeoPath *p2 = ZQ_GETARG_PATH_P(1);
    bool have_min = false;
    float8 min = 0.0;
    path_visit_segments(p1, [&](const Lseg &seg1) {
        return path_visit_segments(p2, [&](const Lseg &seg2) {
            float8 d = lseg_dt(seg1, seg2);
            if (!have_min || d < min) {
                min = d;
                have_min = true;
            }
            return false;
        });
    });
    if (!have_min)
        ZQ_RETURN_NULL();
    ZQ_RETURN_FLOAT8(min);
}

/* Concatenation of two open paths; SQL null when either is closed. */
Datum path_add(ZQ_FUNCTION_ARGS)
{
    GeoPath *p1 = ZQ_GETARG_PATH_P(0);
    GeoPath *p2 = ZQ_GETARG_PATH_P(1);
    if (p1->closed || p2->closed)
        ZQ_RETURN_NULL();
    PointArray a = path_points(p1);
    PointArray b = path_points(p2);
    GeoPath *result = path_alloc((int64)a.count + b.count, false);
    for (int i = 0; i < a.count; i++)
        path_set_point(result, i, a[i]);
    for (int i = 0; i < b.count; i++)
        path_set_point(result, a.count + i, b[i]);
    ZQ_RETURN_POINTER(result);
}

/* ---- Point and path ---- */

/* On an open path: on one of its segments.  On a closed path: inside the
 * area it encloses or on its boundary. */
Datum on_ppath(ZQ_FUNCTION_ARGS)
{
    Point pt = ZQ_GETARG_POINT(0);
    GeoPath *path = ZQ_GETARG_PATH_P(1);
    PointArray pts = path_points(path);

    if (path->closed)
        ZQ_RETURN_BOOL(point_inside(pt, pts) != 0);
    if (pts.count == 0)
        ZQ_RETURN_BOOL(false);
    float8 a = point_dt(pt, pts[0]);
    for (int i = 0; i < pts.count - 1; i++) {
        float8 b = point_dt(pt, pts[i + 1]);
        if (fuzzy_eq(a + b, point_dt(pts[i], pts[i + 1])))
            ZQ_RETURN_BOOL(true);
        a = b;
    }
    ZQ_RETURN_BOOL(false);
}

Datum dist_ppath(ZQ_FUNCTION_ARGS)
{
    Point pt = ZQ_GETARG_POINT(0);
    GeoPath *path = ZQ_GETARG_PATH_P(1);
    PointArray pts = path_points(path);

    if (pts.count == 0)
        ZQ_RETURN_NULL();
    if (pts.count == 1)
        ZQ_RETURN_FLOAT8(point_dt(pt, pts[0]));
    bool have_min = false;
    float8 min = 0.0;
    path_visit_segments(path, [&](const Lseg &seg) {
        float8 d = dist_ps_internal(pt, seg);
        if (!have_min || d < min) {
            min = d;
            have_min = true;
        }
        return false;
    });
    Assert(have_min);
    ZQ_RETURN_FLOAT8(min);
}

/* ---- Conversions ---- */

Datum path_poly(ZQ_FUNCTION_ARGS)
{
    GeoPath *path = ZQ_GETARG_PATH_P(0);
    if (!path->closed)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("open path cannot be converted to polygon")));
    PointArray pts = path_points(path);
    Polygon *poly = poly_alloc(pts.count);
    for (int i = 0; i < pts.count; i++)
        poly_set_point(poly, i, pts[i]);
    make_bound_box(poly);
    ZQ_RETURN_POINTER(poly);
}

Datum poly_path(ZQ_FUNCTION_ARGS)
{
    Polygon *poly = ZQ_GETARG_POLYGON_P(0);
    PointArray pts = poly_points(poly);
    GeoPath *path = path_alloc(pts.count, true);
    for (int i = 0; i < pts.count; i++)
        path_set_point(path, i, pts[i]);
    ZQ_RETURN_POINTER(path);
}

Datum path_center(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    geo_not_implemented("path_center");
}
