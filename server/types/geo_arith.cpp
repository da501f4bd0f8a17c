/*
 * Geometric arithmetic: points read as complex numbers x + i*y, added,
 * subtracted, multiplied (rotation with scaling about the origin) and
 * divided; and the same four operations applied, with a point as second
 * operand, to boxes, paths and circles.
 *
 * Only division can fail: by the point (0,0), compared exactly.  Boxes
 * transform their two stored corners only and are normalised again, so a
 * rotated box is the box spanned by its rotated high and low corners.
 */
#include <cmath>

#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/types/geo_decls.h"
#include "server/types/numutils.h"

/* ---- Points ---- */

static Point point_add_internal(const Point &p1, const Point &p2)
{
    return point_construct(p1.x + p2.x, p1.y + p2.y);
}

static Point point_sub_internal(const Point &p1, const Point &p2)
{
    return point_construct(p1.x - p2.x, p1.y - p2.y);
}

static Point point_mul_internal(const Point &p1, const Point &p2)
{
    return point_construct(p1.x * p2.x - p1.y * p2.y, p1.x * p2.y + p1.y * p2.x);
}

/* 22012 when p2 is (0,0). */
static Point point_div_internal(const Point &p1, const Point &p2)
{
    float8 div = p2.x * p2.x + p2.y * p2.y;
    if (div == 0.0)
        zq_division_by_zero();
    return point_construct((p1.x * p2.x + p1.y * p2.y) / div, (p2.x * p1.y - p2.y * p1.x) / div);
}

using PointOp = Point (*)(const Point &, const Point &);

Datum point_add(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_GEO(point_add_internal(ZQ_GETARG_POINT(0), ZQ_GETARG_POINT(1)));
}

Datum point_sub(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_GEO(point_sub_internal(ZQ_GETARG_POINT(0), ZQ_GETARG_POINT(1)));
}

Datum point_mul(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_GEO(point_mul_internal(ZQ_GETARG_POINT(0), ZQ_GETARG_POINT(1)));
}

Datum point_div(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_GEO(point_div_internal(ZQ_GETARG_POINT(0), ZQ_GETARG_POINT(1)));
}

/* ---- Boxes ---- */

/* The box spanned by the transformed high and low corners. */
static Box box_transform(const Box &box, const Point &p, PointOp op)
{
    Point high = op(box.high, p);
    Point low = op(box.low, p);
    return box_construct(high.x, low.x, high.y, low.y);
}

Datum box_add(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_GEO(box_transform(ZQ_GETARG_BOX(0), ZQ_GETARG_POINT(1), point_add_internal));
}

Datum box_sub(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_GEO(box_transform(ZQ_GETARG_BOX(0), ZQ_GETARG_POINT(1), point_sub_internal));
}

Datum box_mul(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_GEO(box_transform(ZQ_GETARG_BOX(0), ZQ_GETARG_POINT(1), point_mul_internal));
}

Datum box_div(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_GEO(box_transform(ZQ_GETARG_BOX(0), ZQ_GETARG_POINT(1), point_div_internal));
}

/* ---- Paths: every point transformed, in a private copy ---- */

static Datum path_transform(FunctionCallInfo fcinfo, PointOp op)
{
    GeoPath *path = ZQ_GETARG_PATH_P_COPY(0);
    Point p = ZQ_GETARG_POINT(1);
    PointArray pts = path_points(path);
    for (int i = 0; i < pts.count; i++)
        path_set_point(path, i, op(pts[i], p));
    ZQ_RETURN_POINTER(path);
}

Datum path_add_pt(ZQ_FUNCTION_ARGS)
{
    return path_transform(fcinfo, point_add_internal);
}

Datum path_sub_pt(ZQ_FUNCTION_ARGS)
{
    return path_transform(fcinfo, point_sub_internal);
}

Datum path_mul_pt(ZQ_FUNCTION_ARGS)
{
    return path_transform(fcinfo, point_mul_internal);
}

Datum path_div_pt(ZQ_FUNCTION_ARGS)
{
    return path_transform(fcinfo, point_div_internal);
}

/* ---- Circles: the centre moves; multiplying and dividing scale the
 * radius by the point's distance from the origin ---- */

Datum circle_add_pt(ZQ_FUNCTION_ARGS)
{
    Circle circle = ZQ_GETARG_CIRCLE(0);
    circle.center = point_add_internal(circle.center, ZQ_GETARG_POINT(1));
    ZQ_RETURN_GEO(circle);
}

Datum circle_sub_pt(ZQ_FUNCTION_ARGS)
{
    Circle circle = ZQ_GETARG_CIRCLE(0);
    circle.center = point_sub_internal(circle.center, ZQ_GETARG_POINT(1));
    ZQ_RETURN_GEO(circle);
}

static float8 point_abs(const Point &p)
{
    return sqrt(p.x * p.x + p.y * p.y);
}

Datum circle_mul_pt(ZQ_FUNCTION_ARGS)
{
    Circle circle = ZQ_GETARG_CIRCLE(0);
    Point p = ZQ_GETARG_POINT(1);
    circle.center = point_mul_internal(circle.center, p);
    circle.radius *= point_abs(p);
    ZQ_RETURN_GEO(circle);
}

Datum circle_div_pt(ZQ_FUNCTION_ARGS)
{
    Circle circle = ZQ_GETARG_CIRCLE(0);
    Point p = ZQ_GETARG_POINT(1);
    circle.center = point_div_internal(circle.center, p);
    circle.radius /= point_abs(p);
    ZQ_RETURN_GEO(circle);
}
