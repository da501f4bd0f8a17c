/*
 * Points and lines: position tests, equality, distance and slope of
 * points; lines through two points or through a point with a slope; the
 * parallel, perpendicular, vertical, horizontal and equality tests of
 * lines, their intersection and distance; and the distance, incidence and
 * closest point between a point and a line.
 *
 * Every line built here is y = A*x + C (B = -1) or the vertical x = C
 * (A = -1, B = 0); line_interpt_internal and close_pl rely on that.  A
 * vertical slope is GEO_INFINITE_SLOPE.  Comparisons are fuzzy (GEO_EPSILON).
 */
#include <cmath>

#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/types/geo_decls.h"

/* ---- Internal routines ---- */

float8 point_dt(const Point &pt1, const Point &pt2)
{
    // Plain square root of squares, so differences of 3 and 4 give 5; a difference near 1e200
    // overflows when squared and the distance becomes infinity.
    float8 dx = pt1.x - pt2.x;
    float8 dy = pt1.y - pt2.y;
    return sqrt(dx * dx + dy * dy);
}

float8 point_sl(const Point &pt1, const Point &pt2)
{
    // Tested before dividing, so two points with nearly the same x, coincident points included,
    // yield the sentinel instead of a huge or undefined quotient.
    if (fuzzy_eq(pt1.x, pt2.x))
        return GEO_INFINITE_SLOPE;
    return (pt1.y - pt2.y) / (pt1.x - pt2.x);
}

void line_construct_pts(Line *line, const Point &pt1, const Point &pt2)
{
    *line = Line{};
    // The x test comes first, so two coincident points give the vertical line through pt1 and the
    // divisor below is never near zero.
    if (fuzzy_eq(pt1.x, pt2.x)) {
        line->A = -1;
        line->B = 0;
        line->C = pt1.x;
    } else if (fuzzy_eq(pt1.y, pt2.y)) {
        // Storing an exact 0 for nearly equal y values lets close_pl and line_horizontal recognise
        // the line as horizontal.
        line->A = 0;
        line->B = -1;
        line->C = pt1.y;
    } else {
        // For (1,2) and (3,6): A = 4 / 2 = 2 and C = 2 - 2 * 1 = 0, which is y = 2x.
        line->A = (pt2.y - pt1.y) / (pt2.x - pt1.x);
        line->B = -1;
        line->C = pt1.y - line->A * pt1.x;
    }
}

Line line_construct_pm(const Point &pt, float8 m)
{
    Line line = {};
    // An exact comparison, unlike the others here: only the sentinel that point_sl returns means
    // vertical, and a merely steep slope is kept as a number.
    if (m == GEO_INFINITE_SLOPE) {
        line.A = -1;
        line.B = 0;
        line.C = pt.x;
    } else {
        line.A = m;
        line.B = -1;
        line.C = pt.y - m * pt.x;
    }
    return line;
}

namespace
{

bool line_parallel_internal(const Line &l1, const Line &l2)
{
    // A vertical l1 is settled first because the ratio below divides by l1.B. Scaling by l2.B /
    // l1.B lets lines with different common factors match: A, B of 2, -2 against 1, -1 gives 2 *
    // 0.5 = 1, so they are parallel.
    if (fuzzy_zero(l1.B))
        return fuzzy_zero(l2.B);
    return fuzzy_eq(l2.A, l1.A * (l2.B / l1.B));
}

} // namespace

bool line_interpt_internal(const Line &l1, const Line &l2, Point *result)
{
    // Coincident lines count as parallel too, so they report no intersection and leave *result
    // untouched. For sloped lines with B = -1 this also keeps l2.A - l1.A below away from zero.
    if (line_parallel_internal(l1, l2))
        return false;
    float8 x, y;
    // A vertical line holds its x directly in C, so only y has to be computed, from the other
    // line.
    if (fuzzy_zero(l1.B)) {
        x = l1.C;
        y = l2.A * x + l2.C;
    } else if (fuzzy_zero(l2.B)) {
        x = l2.C;
        y = l1.A * x + l1.C;
    } else {
        // Follows from A1*x + C1 = A2*x + C2. For y = 2x + 1 and y = -x + 4: x = (1 - 4) / (-1 -
        // 2) = 1 and y = 3.
        x = (l1.C - l2.C) / (l2.A - l1.A);
        y = l1.A * x + l1.C;
    }
    *result = point_construct(x, y);
    return true;
}

float8 dist_pl_internal(const Point &pt, const Line &line)
{
    // Dividing by the length of (A, B) makes the result independent of a common factor in the
    // coefficients.
    return fabs(line.A * pt.x + line.B * pt.y + line.C) / sqrt(line.A * line.A + line.B * line.B);
}

/* ---- Points ---- */

Datum construct_point(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_GEO(point_construct(ZQ_GETARG_FLOAT8(0), ZQ_GETARG_FLOAT8(1)));
}

Datum point_left(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(fuzzy_lt(ZQ_GETARG_POINT(0).x, ZQ_GETARG_POINT(1).x));
}

Datum point_right(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(fuzzy_gt(ZQ_GETARG_POINT(0).x, ZQ_GETARG_POINT(1).x));
}

Datum point_above(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(fuzzy_gt(ZQ_GETARG_POINT(0).y, ZQ_GETARG_POINT(1).y));
}

Datum point_below(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(fuzzy_lt(ZQ_GETARG_POINT(0).y, ZQ_GETARG_POINT(1).y));
}

Datum point_vert(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(fuzzy_eq(ZQ_GETARG_POINT(0).x, ZQ_GETARG_POINT(1).x));
}

Datum point_horiz(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(fuzzy_eq(ZQ_GETARG_POINT(0).y, ZQ_GETARG_POINT(1).y));
}

Datum point_eq(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(point_eq_internal(ZQ_GETARG_POINT(0), ZQ_GETARG_POINT(1)));
}

Datum point_ne(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(!point_eq_internal(ZQ_GETARG_POINT(0), ZQ_GETARG_POINT(1)));
}

Datum point_distance(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8(point_dt(ZQ_GETARG_POINT(0), ZQ_GETARG_POINT(1)));
}

Datum point_slope(ZQ_FUNCTION_ARGS)
{
    // A vertical pair of points returns GEO_INFINITE_SLOPE to the caller as an ordinary number,
    // not null or an error.
    ZQ_RETURN_FLOAT8(point_sl(ZQ_GETARG_POINT(0), ZQ_GETARG_POINT(1)));
}

/* ---- Lines ---- */

Datum line_construct_pp(ZQ_FUNCTION_ARGS)
{
    Line line;
    line_construct_pts(&line, ZQ_GETARG_POINT(0), ZQ_GETARG_POINT(1));
    ZQ_RETURN_GEO(line);
}

Datum line_parallel(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(line_parallel_internal(ZQ_GETARG_LINE(0), ZQ_GETARG_LINE(1)));
}

Datum line_intersect(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(!line_parallel_internal(ZQ_GETARG_LINE(0), ZQ_GETARG_LINE(1)));
}

Datum line_perp(ZQ_FUNCTION_ARGS)
{
    Line l1 = ZQ_GETARG_LINE(0);
    Line l2 = ZQ_GETARG_LINE(1);
    // A horizontal l1 is perpendicular only to vertical lines, and in the next test a vertical l1
    // only to horizontal ones.
    if (fuzzy_zero(l1.A))
        ZQ_RETURN_BOOL(fuzzy_zero(l2.B));
    if (fuzzy_zero(l1.B))
        ZQ_RETURN_BOOL(fuzzy_zero(l2.A));
    ZQ_RETURN_BOOL(fuzzy_eq((l1.A * l2.B) / (l1.B * l2.A), -1.0));
}

Datum line_vertical(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(fuzzy_zero(ZQ_GETARG_LINE(0).B));
}

Datum line_horizontal(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(fuzzy_zero(ZQ_GETARG_LINE(0).A));
}

/* Equal coefficients up to a common factor, taken from the first
 * coefficient of l2 that is not (fuzzily) zero. */
Datum line_eq(ZQ_FUNCTION_ARGS)
{
    Line l1 = ZQ_GETARG_LINE(0);
    Line l2 = ZQ_GETARG_LINE(1);
    float8 k;
    // With (2, -2, 4) and (1, -1, 2), k is 2 and all three coefficients match. If every
    // coefficient of l2 is zero, k = 1 makes the test demand the same of l1.
    if (!fuzzy_zero(l2.A))
        k = l1.A / l2.A;
    else if (!fuzzy_zero(l2.B))
        k = l1.B / l2.B;
    else if (!fuzzy_zero(l2.C))
        k = l1.C / l2.C;
    else
        k = 1.0;
    ZQ_RETURN_BOOL(fuzzy_eq(l1.A, k * l2.A) && fuzzy_eq(l1.B, k * l2.B) &&
                   fuzzy_eq(l1.C, k * l2.C));
}

Datum line_interpt(ZQ_FUNCTION_ARGS)
{
    Point result;
    if (!line_interpt_internal(ZQ_GETARG_LINE(0), ZQ_GETARG_LINE(1), &result))
        ZQ_RETURN_NULL();
    ZQ_RETURN_GEO(result);
}

Datum line_distance(ZQ_FUNCTION_ARGS)
{
    Line l1 = ZQ_GETARG_LINE(0);
    Line l2 = ZQ_GETARG_LINE(1);
    // Lines that are not parallel meet somewhere, so their distance is 0. For the parallel pair y
    // = 1 and y = 4, the point (0, 1) is measured against the second line, giving 3.
    if (!line_parallel_internal(l1, l2))
        ZQ_RETURN_FLOAT8(0.0);
    if (fuzzy_zero(l1.B)) /* both vertical */
        ZQ_RETURN_FLOAT8(fabs(l1.C - l2.C));
    /* (0, C) lies on l1. */
    ZQ_RETURN_FLOAT8(dist_pl_internal(point_construct(0.0, l1.C), l2));
}

/* ---- Point and line ---- */

Datum dist_pl(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8(dist_pl_internal(ZQ_GETARG_POINT(0), ZQ_GETARG_LINE(1)));
}

bool on_pl_internal(const Point &pt, const Line &line)
{
    // The sum is not divided by the length of (A, B) as in dist_pl_internal, so with B = -1 the
    // tolerance applies to the vertical offset from the line, not to the perpendicular distance.
    return fuzzy_zero(line.A * pt.x + line.B * pt.y + line.C);
}

Datum on_pl(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(on_pl_internal(ZQ_GETARG_POINT(0), ZQ_GETARG_LINE(1)));
}

Datum close_pl(ZQ_FUNCTION_ARGS)
{
    Point pt = ZQ_GETARG_POINT(0);
    Line line = ZQ_GETARG_LINE(1);
    Point result;

    // The vertical and horizontal cases read the answer straight from C, and they must come first
    // because the general case divides by line.A.
    if (fuzzy_zero(line.B)) {
        result = point_construct(line.C, pt.y);
    } else if (fuzzy_zero(line.A)) {
        result = point_construct(pt.x, line.C);
    } else {
        /* The perpendicular through pt meets the line. */
        Line perp = line_construct_pm(pt, line.B / line.A);
        // With B = -1 the perpendicular has slope -1/A. For pt (0, 2) and y = x it is y = -x + 2,
        // and the two meet at (1, 1).
        if (!line_interpt_internal(perp, line, &result))
            ZQ_RETURN_NULL();
    }
    ZQ_RETURN_GEO(result);
}
