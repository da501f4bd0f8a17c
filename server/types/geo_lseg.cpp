/*
 * Line segments: construction, length, centre, the parallel, perpendicular,
 * vertical and horizontal tests, equality and ordering by length, the
 * intersection of two segments, and the distance, incidence and closest
 * point between a segment and a point, a line or another segment.
 *
 * A segment keeps its end points in the order given (equality depends on
 * it).  Intersections go through the lines that carry the segments, so
 * collinear segments never intersect, though their distance is 0 when they
 * overlap.  Comparisons are fuzzy except where noted.
 */
#include <cmath>

#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/types/geo_decls.h"

/* ---- Internal routines ---- */

void statlseg_construct(Lseg *lseg, const Point &pt1, const Point &pt2)
{
    lseg->p[0] = pt1;
    lseg->p[1] = pt2;
    lseg->slope = 0;
}

static Lseg lseg_make(const Point &pt1, const Point &pt2)
{
    Lseg lseg;
    statlseg_construct(&lseg, pt1, pt2);
    return lseg;
}

static bool on_ps_internal(const Point &pt, const Lseg &lseg)
{
    return fuzzy_eq(point_dt(pt, lseg.p[0]) + point_dt(pt, lseg.p[1]),
                    point_dt(lseg.p[0], lseg.p[1]));
}

static bool interpt_sl(const Lseg &lseg, const Line &line, Point *result)
{
    Line tmp;
    line_construct_pts(&tmp, lseg.p[0], lseg.p[1]);
    Point pt;
    if (!line_interpt_internal(tmp, line, &pt) || !on_ps_internal(pt, lseg))
        return false;
    *result = pt;
    return true;
}

bool has_interpt_sl(const Lseg &lseg, const Line &line)
{
    Point ignored;
    return interpt_sl(lseg, line, &ignored);
}

bool lseg_intersect_internal(const Lseg &l1, const Lseg &l2)
{
    Line ln;
    line_construct_pts(&ln, l2.p[0], l2.p[1]);
    Point pt;
    return interpt_sl(l1, ln, &pt) && on_ps_internal(pt, l2);
}

float8 dist_ps_internal(const Point &pt, const Lseg &lseg)
{
    /* The slope of the perpendiculars to the segment. */
    float8 m;
    if (lseg.p[1].x == lseg.p[0].x)
        m = 0;
    else if (lseg.p[1].y == lseg.p[0].y)
        m = GEO_INFINITE_SLOPE;
    else
        m = (lseg.p[0].x - lseg.p[1].x) / (lseg.p[1].y - lseg.p[0].y);

    Point foot;
    if (interpt_sl(lseg, line_construct_pm(pt, m), &foot))
        return point_dt(pt, foot);

    /* The foot is off the segment: the nearer end point. */
    float8 result = point_dt(pt, lseg.p[0]);
    float8 tmpdist = point_dt(pt, lseg.p[1]);
    if (tmpdist < result)
        result = tmpdist;
    return result;
}

float8 lseg_dt(const Lseg &l1, const Lseg &l2)
{
    if (lseg_intersect_internal(l1, l2))
        return 0.0;
    float8 result = dist_ps_internal(l1.p[0], l2);
    float8 d = dist_ps_internal(l1.p[1], l2);
    if (d < result)
        result = d;
    d = dist_ps_internal(l2.p[0], l1);
    if (d < result)
        result = d;
    d = dist_ps_internal(l2.p[1], l1);
    if (d < result)
        result = d;
    return result;
}

/* The point of the segment nearest to pt by projection, clamped to the
 * ends: the answer when rounding hides the foot of the perpendicular. */
static Point project_onto_lseg(const Point &pt, const Lseg &lseg)
{
    float8 dx = lseg.p[1].x - lseg.p[0].x;
    float8 dy = lseg.p[1].y - lseg.p[0].y;
    float8 len2 = dx * dx + dy * dy;
    float8 t = len2 > 0 ? ((pt.x - lseg.p[0].x) * dx + (pt.y - lseg.p[0].y) * dy) / len2 : 0.0;
    if (!(t > 0.0))
        return lseg.p[0];
    if (t >= 1.0)
        return lseg.p[1];
    return point_construct(lseg.p[0].x + t * dx, lseg.p[0].y + t * dy);
}

Point close_ps_internal(const Point &pt, const Lseg &lseg)
{
    /* The end points with the larger and the smaller x, and y. */
    int xh = (lseg.p[0].x < lseg.p[1].x) ? 1 : 0;
    int yh = (lseg.p[0].y < lseg.p[1].y) ? 1 : 0;
    const Point &hi_x = lseg.p[xh], &lo_x = lseg.p[1 - xh];
    const Point &hi_y = lseg.p[yh], &lo_y = lseg.p[1 - yh];

    if (fuzzy_eq(lseg.p[0].x, lseg.p[1].x)) { /* vertical */
        if (pt.y < lo_y.y)
            return lo_y;
        if (pt.y > hi_y.y)
            return hi_y;
        return point_construct(lseg.p[0].x, pt.y);
    }
    if (fuzzy_eq(lseg.p[0].y, lseg.p[1].y)) { /* horizontal */
        if (pt.x < lo_x.x)
            return lo_x;
        if (pt.x > hi_x.x)
            return hi_x;
        return point_construct(pt.x, lseg.p[0].y);
    }

    /* Beyond the perpendicular through an end point, that end is nearest. */
    float8 invm = -1.0 / point_sl(lseg.p[0], lseg.p[1]);
    Line tmp = line_construct_pm(lo_y, invm);
    if (pt.y < tmp.A * pt.x + tmp.C)
        return lo_y;
    tmp = line_construct_pm(hi_y, invm);
    if (pt.y > tmp.A * pt.x + tmp.C)
        return hi_y;

    /* Between them: the foot of the perpendicular from pt. */
    Point foot;
    if (interpt_sl(lseg, line_construct_pm(pt, invm), &foot))
        return foot;
    return project_onto_lseg(pt, lseg);
}

Point close_lseg_internal(const Lseg &l1, const Lseg &l2)
{
    float8 dist = dist_ps_internal(l1.p[0], l2);
    Point point = l1.p[0];
    Point result;
    bool have_result = false;
    float8 d;

    if ((d = dist_ps_internal(l1.p[1], l2)) < dist) {
        dist = d;
        point = l1.p[1];
    }
    if ((d = dist_ps_internal(l2.p[0], l1)) < dist) {
        dist = d;
        point = close_ps_internal(l2.p[0], l1);
        result = close_ps_internal(point, l2);
        have_result = true;
    }
    if ((d = dist_ps_internal(l2.p[1], l1)) < dist) {
        dist = d;
        point = close_ps_internal(l2.p[1], l1);
        result = close_ps_internal(point, l2);
        have_result = true;
    }
    return have_result ? result : point;
}

/* ---- Segments ---- */

Datum lseg_construct(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_GEO(lseg_make(ZQ_GETARG_POINT(0), ZQ_GETARG_POINT(1)));
}

static float8 lseg_len(const Lseg &lseg)
{
    return point_dt(lseg.p[0], lseg.p[1]);
}

Datum lseg_length(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8(lseg_len(ZQ_GETARG_LSEG(0)));
}

Datum lseg_center(ZQ_FUNCTION_ARGS)
{
    Lseg lseg = ZQ_GETARG_LSEG(0);
    ZQ_RETURN_GEO(
        point_construct((lseg.p[0].x + lseg.p[1].x) * 0.5, (lseg.p[0].y + lseg.p[1].y) * 0.5));
}

Datum lseg_parallel(ZQ_FUNCTION_ARGS)
{
    Lseg l1 = ZQ_GETARG_LSEG(0);
    Lseg l2 = ZQ_GETARG_LSEG(1);
    ZQ_RETURN_BOOL(fuzzy_eq(point_sl(l1.p[0], l1.p[1]), point_sl(l2.p[0], l2.p[1])));
}

Datum lseg_perp(ZQ_FUNCTION_ARGS)
{
    Lseg l1 = ZQ_GETARG_LSEG(0);
    Lseg l2 = ZQ_GETARG_LSEG(1);
    float8 m1 = point_sl(l1.p[0], l1.p[1]);
    float8 m2 = point_sl(l2.p[0], l2.p[1]);
    if (fuzzy_zero(m1))
        ZQ_RETURN_BOOL(fuzzy_eq(m2, GEO_INFINITE_SLOPE));
    if (fuzzy_zero(m2))
        ZQ_RETURN_BOOL(fuzzy_eq(m1, GEO_INFINITE_SLOPE));
    ZQ_RETURN_BOOL(fuzzy_eq(m1 / m2, -1.0));
}

Datum lseg_vertical(ZQ_FUNCTION_ARGS)
{
    Lseg lseg = ZQ_GETARG_LSEG(0);
    ZQ_RETURN_BOOL(fuzzy_eq(lseg.p[0].x, lseg.p[1].x));
}

Datum lseg_horizontal(ZQ_FUNCTION_ARGS)
{
    Lseg lseg = ZQ_GETARG_LSEG(0);
    ZQ_RETURN_BOOL(fuzzy_eq(lseg.p[0].y, lseg.p[1].y));
}

static bool lseg_eq_internal(const Lseg &l1, const Lseg &l2)
{
    return point_eq_internal(l1.p[0], l2.p[0]) && point_eq_internal(l1.p[1], l2.p[1]);
}

Datum lseg_eq(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(lseg_eq_internal(ZQ_GETARG_LSEG(0), ZQ_GETARG_LSEG(1)));
}

Datum lseg_ne(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(!lseg_eq_internal(ZQ_GETARG_LSEG(0), ZQ_GETARG_LSEG(1)));
}

/* Ordering by length. */
#define LSEG_LENGTH_CMP(name, fuzzy)                                                               \
    Datum name(ZQ_FUNCTION_ARGS)                                                                   \
    {                                                                                              \
        ZQ_RETURN_BOOL(fuzzy(lseg_len(ZQ_GETARG_LSEG(0)), lseg_len(ZQ_GETARG_LSEG(1))));           \
    }

LSEG_LENGTH_CMP(lseg_lt, fuzzy_lt)
LSEG_LENGTH_CMP(lseg_le, fuzzy_le)
LSEG_LENGTH_CMP(lseg_gt, fuzzy_gt)
LSEG_LENGTH_CMP(lseg_ge, fuzzy_ge)

Datum lseg_intersect(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(lseg_intersect_internal(ZQ_GETARG_LSEG(0), ZQ_GETARG_LSEG(1)));
}

Datum lseg_interpt(ZQ_FUNCTION_ARGS)
{
    Lseg l1 = ZQ_GETARG_LSEG(0);
    Lseg l2 = ZQ_GETARG_LSEG(1);
    Line tmp1, tmp2;
    line_construct_pts(&tmp1, l1.p[0], l1.p[1]);
    line_construct_pts(&tmp2, l2.p[0], l2.p[1]);
    Point result;
    if (!line_interpt_internal(tmp1, tmp2, &result))
        ZQ_RETURN_NULL();
    if (!on_ps_internal(result, l1) || !on_ps_internal(result, l2))
        ZQ_RETURN_NULL();

    /* A shared end point is returned exactly, not as computed. */
    if (point_eq_internal(l1.p[0], l2.p[0]) || point_eq_internal(l1.p[0], l2.p[1]))
        result = l1.p[0];
    else if (point_eq_internal(l1.p[1], l2.p[0]) || point_eq_internal(l1.p[1], l2.p[1]))
        result = l1.p[1];
    ZQ_RETURN_GEO(result);
}

Datum lseg_distance(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8(lseg_dt(ZQ_GETARG_LSEG(0), ZQ_GETARG_LSEG(1)));
}

Datum close_lseg(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_GEO(close_lseg_internal(ZQ_GETARG_LSEG(0), ZQ_GETARG_LSEG(1)));
}

/* ---- Point and segment ---- */

Datum on_ps(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(on_ps_internal(ZQ_GETARG_POINT(0), ZQ_GETARG_LSEG(1)));
}

Datum dist_ps(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8(dist_ps_internal(ZQ_GETARG_POINT(0), ZQ_GETARG_LSEG(1)));
}

Datum close_ps(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_GEO(close_ps_internal(ZQ_GETARG_POINT(0), ZQ_GETARG_LSEG(1)));
}

/* ---- Segment and line ---- */

Datum inter_sl(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(has_interpt_sl(ZQ_GETARG_LSEG(0), ZQ_GETARG_LINE(1)));
}

Datum on_sl(ZQ_FUNCTION_ARGS)
{
    Lseg lseg = ZQ_GETARG_LSEG(0);
    Line line = ZQ_GETARG_LINE(1);
    ZQ_RETURN_BOOL(on_pl_internal(lseg.p[0], line) && on_pl_internal(lseg.p[1], line));
}

Datum dist_sl(ZQ_FUNCTION_ARGS)
{
    Lseg lseg = ZQ_GETARG_LSEG(0);
    Line line = ZQ_GETARG_LINE(1);
    if (has_interpt_sl(lseg, line))
        ZQ_RETURN_FLOAT8(0.0);
    float8 result = dist_pl_internal(lseg.p[0], line);
    float8 d2 = dist_pl_internal(lseg.p[1], line);
    if (d2 < result)
        result = d2;
    ZQ_RETURN_FLOAT8(result);
}

/* The crossing point, or the end point nearer to the line. */
static Point close_sl_internal(const Lseg &lseg, const Line &line)
{
    Point result;
    if (interpt_sl(lseg, line, &result))
        return result;
    if (dist_pl_internal(lseg.p[0], line) < dist_pl_internal(lseg.p[1], line))
        return lseg.p[0];
    return lseg.p[1];
}

Datum close_sl(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_GEO(close_sl_internal(ZQ_GETARG_LSEG(0), ZQ_GETARG_LINE(1)));
}

Datum close_ls(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_GEO(close_sl_internal(ZQ_GETARG_LSEG(1), ZQ_GETARG_LINE(0)));
}
