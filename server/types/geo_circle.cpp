/*
 * Circles: the positional relations, ordering by area, the measures, the
 * distances between circles and from a point or a polygon, point
 * containment, and the conversions between circles, boxes and polygons
 * (a circle approximated by a regular polygon, a polygon by the mean
 * circle of its vertices).
 *
 * Relations are fuzzy; point containment compares exactly.  A circle read
 * from text or binary form has a radius of at least 0; the constructor
 * cr_circle does not check.
 */
#include <cmath>

#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/types/geo_decls.h"

static constexpr double GEO_PI = 3.141592653589793;

static float8 circle_ar(const Circle &circle)
{
    return circle.radius * circle.radius * GEO_PI;
}

/* ---- Positional relations ---- */

Datum circle_same(ZQ_FUNCTION_ARGS)
{
    Circle c1 = ZQ_GETARG_CIRCLE(0);
    Circle c2 = ZQ_GETARG_CIRCLE(1);
    ZQ_RETURN_BOOL(fuzzy_eq(c1.radius, c2.radius) && point_eq_internal(c1.center, c2.center));
}

Datum circle_overlap(ZQ_FUNCTION_ARGS)
{
    Circle c1 = ZQ_GETARG_CIRCLE(0);
    Circle c2 = ZQ_GETARG_CIRCLE(1);
    ZQ_RETURN_BOOL(fuzzy_le(point_dt(c1.center, c2.center), c1.radius + c2.radius));
}

/* A relation fuzzy(c1.center.<coord> <sign1> r1, c2.center.<coord> <sign2> r2). */
#define CIRCLE_RELATION(name, fuzzy, coord, sign1, sign2)                                          \
    Datum name(ZQ_FUNCTION_ARGS)                                                                   \
    {                                                                                              \
        Circle c1 = ZQ_GETARG_CIRCLE(0);                                                           \
        Circle c2 = ZQ_GETARG_CIRCLE(1);                                                           \
        ZQ_RETURN_BOOL(fuzzy(c1.center.coord sign1 c1.radius, c2.center.coord sign2 c2.radius));   \
    }

CIRCLE_RELATION(circle_left, fuzzy_lt, x, +, -)
CIRCLE_RELATION(circle_overleft, fuzzy_le, x, +, +)
CIRCLE_RELATION(circle_right, fuzzy_gt, x, -, +)
CIRCLE_RELATION(circle_overright, fuzzy_ge, x, -, -)
CIRCLE_RELATION(circle_below, fuzzy_lt, y, +, -)
CIRCLE_RELATION(circle_overbelow, fuzzy_le, y, +, +)
CIRCLE_RELATION(circle_above, fuzzy_gt, y, -, +)
CIRCLE_RELATION(circle_overabove, fuzzy_ge, y, -, -)

Datum circle_contained(ZQ_FUNCTION_ARGS)
{
    Circle c1 = ZQ_GETARG_CIRCLE(0);
    Circle c2 = ZQ_GETARG_CIRCLE(1);
    ZQ_RETURN_BOOL(fuzzy_le(point_dt(c1.center, c2.center) + c1.radius, c2.radius));
}

Datum circle_contain(ZQ_FUNCTION_ARGS)
{
    Circle c1 = ZQ_GETARG_CIRCLE(0);
    Circle c2 = ZQ_GETARG_CIRCLE(1);
    ZQ_RETURN_BOOL(fuzzy_le(point_dt(c1.center, c2.center) + c2.radius, c1.radius));
}

/* ---- Ordering by area ---- */

#define CIRCLE_AREA_CMP(name, fuzzy)                                                               \
    Datum name(ZQ_FUNCTION_ARGS)                                                                   \
    {                                                                                              \
        ZQ_RETURN_BOOL(fuzzy(circle_ar(ZQ_GETARG_CIRCLE(0)), circle_ar(ZQ_GETARG_CIRCLE(1))));     \
    }

CIRCLE_AREA_CMP(circle_eq, fuzzy_eq)
CIRCLE_AREA_CMP(circle_ne, fuzzy_ne)
CIRCLE_AREA_CMP(circle_lt, fuzzy_lt)
CIRCLE_AREA_CMP(circle_le, fuzzy_le)
CIRCLE_AREA_CMP(circle_gt, fuzzy_gt)
CIRCLE_AREA_CMP(circle_ge, fuzzy_ge)

/* ---- Measures, distances and containment ---- */

Datum circle_area(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8(circle_ar(ZQ_GETARG_CIRCLE(0)));
}

Datum circle_diameter(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8(2 * ZQ_GETARG_CIRCLE(0).radius);
}

Datum circle_radius(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8(ZQ_GETARG_CIRCLE(0).radius);
}

Datum circle_center(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_GEO(ZQ_GETARG_CIRCLE(0).center);
}

/* A distance less a radius, never below 0. */
static float8 gap(float8 distance, float8 radius)
{
    float8 result = distance - radius;
    return result < 0 ? 0 : result;
}

Datum circle_distance(ZQ_FUNCTION_ARGS)
{
    Circle c1 = ZQ_GETARG_CIRCLE(0);
    Circle c2 = ZQ_GETARG_CIRCLE(1);
    ZQ_RETURN_FLOAT8(gap(point_dt(c1.center, c2.center), c1.radius + c2.radius));
}

Datum dist_pc(ZQ_FUNCTION_ARGS)
{
    Point pt = ZQ_GETARG_POINT(0);
    Circle circle = ZQ_GETARG_CIRCLE(1);
    ZQ_RETURN_FLOAT8(gap(point_dt(pt, circle.center), circle.radius));
}

Datum circle_contain_pt(ZQ_FUNCTION_ARGS)
{
    Circle circle = ZQ_GETARG_CIRCLE(0);
    ZQ_RETURN_BOOL(point_dt(circle.center, ZQ_GETARG_POINT(1)) <= circle.radius);
}

Datum pt_contained_circle(ZQ_FUNCTION_ARGS)
{
    Circle circle = ZQ_GETARG_CIRCLE(1);
    ZQ_RETURN_BOOL(point_dt(circle.center, ZQ_GETARG_POINT(0)) <= circle.radius);
}

Datum dist_cpoly(ZQ_FUNCTION_ARGS)
{
    Circle circle = ZQ_GETARG_CIRCLE(0);
    PointArray pts = poly_points(ZQ_GETARG_POLYGON_P(1));

    if (point_inside(circle.center, pts) != 0)
        ZQ_RETURN_FLOAT8(0.0);

    /* The nearest edge, starting with the closing one. */
    Lseg seg;
    statlseg_construct(&seg, pts[0], pts[pts.count - 1]);
    float8 result = dist_ps_internal(circle.center, seg);
    for (int i = 0; i < pts.count - 1; i++) {
        statlseg_construct(&seg, pts[i], pts[i + 1]);
        float8 d = dist_ps_internal(circle.center, seg);
        if (d < result)
            result = d;
    }
    ZQ_RETURN_FLOAT8(gap(result, circle.radius));
}

/* ---- Constructions and conversions ---- */

Datum cr_circle(ZQ_FUNCTION_ARGS)
{
    Circle circle;
    circle.center = ZQ_GETARG_POINT(0);
    circle.radius = ZQ_GETARG_FLOAT8(1);
    ZQ_RETURN_GEO(circle);
}

/* The square inscribed in the circle. */
Datum circle_box(ZQ_FUNCTION_ARGS)
{
    Circle circle = ZQ_GETARG_CIRCLE(0);
    float8 delta = circle.radius / sqrt(2.0);
    Box box;
    box.high = point_construct(circle.center.x + delta, circle.center.y + delta);
    box.low = point_construct(circle.center.x - delta, circle.center.y - delta);
    ZQ_RETURN_GEO(box);
}

/* The circle circumscribed about the box. */
Datum box_circle(ZQ_FUNCTION_ARGS)
{
    Box box = ZQ_GETARG_BOX(0);
    Circle circle;
    circle.center = point_construct((box.high.x + box.low.x) * 0.5, (box.high.y + box.low.y) * 0.5);
    circle.radius = point_dt(circle.center, box.high);
    ZQ_RETURN_GEO(circle);
}

/* The regular n-gon on the circle, from its leftmost point clockwise. */
Datum circle_poly(ZQ_FUNCTION_ARGS)
{
    int32 npts = ZQ_GETARG_INT32(0);
    Circle circle = ZQ_GETARG_CIRCLE(1);

    if (fuzzy_zero(circle.radius))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot convert circle with radius zero to polygon")));
    if (npts < 2)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("must request at least 2 points")));

    Polygon *poly = poly_alloc(npts);
    float8 anglestep = (2.0 * GEO_PI) / npts;
    for (int i = 0; i < npts; i++) {
        float8 angle = i * anglestep;
        poly_set_point(poly, i,
                       point_construct(circle.center.x - circle.radius * cos(angle),
                                       circle.center.y + circle.radius * sin(angle)));
    }
    make_bound_box(poly);
    ZQ_RETURN_POINTER(poly);
}

/* The mean circle of the vertices: centred on their mean, with their mean
 * distance from it as radius. */
static Circle poly_to_circle(const Polygon *poly)
{
    PointArray pts = poly_points(poly);
    if (pts.count < 2)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("cannot convert empty polygon to circle")));
    Circle circle = {};
    for (int i = 0; i < pts.count; i++) {
        Point pt = pts[i];
        circle.center.x += pt.x;
        circle.center.y += pt.y;
    }
    circle.center.x /= pts.count;
    circle.center.y /= pts.count;
    for (int i = 0; i < pts.count; i++)
        circle.radius += point_dt(pts[i], circle.center);
    circle.radius /= pts.count;
    if (fuzzy_zero(circle.radius))
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("cannot convert empty polygon to circle")));
    return circle;
}

Datum poly_circle(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_GEO(poly_to_circle(ZQ_GETARG_POLYGON_P(0)));
}

Datum poly_center(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_GEO(poly_to_circle(ZQ_GETARG_POLYGON_P(0)).center);
}
