/*
 * Boxes: the positional relations (left of, right of, below, above, their
 * over- variants, overlap, containment, sameness), ordering by area, the
 * measures, the intersection box, and the incidence, intersection,
 * distance and closest-point operators between a box and a point, a
 * segment or a line.
 *
 * Boxes are normalised (high is the upper right corner, low the lower
 * left).  The positional relations are fuzzy and are also the consistency
 * tests of the box index methods, which call them directly: their
 * inequalities are exact requirements.  Point in box (on_pb) compares
 * exactly.
 */
#include <cmath>

#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/types/geo_decls.h"

/* ---- Internal routines ---- */

bool box_ov(const Box &box1, const Box &box2)
{
    // On each axis the ranges meet when the upper end of one lies within the other, tried both
    // ways round. For x ranges 0..2 and 1..5 the first test fails (2 is not >= 5) and the second
    // holds (5 >= 2 and 1 <= 2). Touching edges count as overlap, and so does a gap of up to
    // GEO_EPSILON.
    return ((fuzzy_ge(box1.high.x, box2.high.x) && fuzzy_le(box1.low.x, box2.high.x)) ||
            (fuzzy_ge(box2.high.x, box1.high.x) && fuzzy_le(box2.low.x, box1.high.x))) &&
           ((fuzzy_ge(box1.high.y, box2.high.y) && fuzzy_le(box1.low.y, box2.high.y)) ||
            (fuzzy_ge(box2.high.y, box1.high.y) && fuzzy_le(box2.low.y, box1.high.y)));
}

// True when box1 contains box2, so the argument order matters. Shared edges are allowed; a box
// contains itself.
bool box_contain_internal(const Box &box1, const Box &box2)
{
    return fuzzy_ge(box1.high.x, box2.high.x) && fuzzy_le(box1.low.x, box2.low.x) &&
           fuzzy_ge(box1.high.y, box2.high.y) && fuzzy_le(box1.low.y, box2.low.y);
}

// Not negative as long as the box is normalised; the same holds for the height and so for the
// area.
static float8 box_wd(const Box &box)
{
    return box.high.x - box.low.x;
}

static float8 box_ht(const Box &box)
{
    return box.high.y - box.low.y;
}

static float8 box_ar(const Box &box)
{
    return box_wd(box) * box_ht(box);
}

static void box_cn(Point *center, const Box &box)
{
    center->x = (box.high.x + box.low.x) * 0.5;
    center->y = (box.high.y + box.low.y) * 0.5;
}

/* Exact comparisons: a point just outside is outside. */
static bool on_pb_internal(const Point &pt, const Box &box)
{
    return pt.x <= box.high.x && pt.x >= box.low.x && pt.y <= box.high.y && pt.y >= box.low.y;
}

/* The four sides, each from its first corner, in the order the nearest-side
 * searches visit them (a later side wins only when strictly nearer): left,
 * top, bottom, right. */
static void box_sides(const Box &box, Lseg sides[4])
{
    // Only two corners are stored, so the other two are made here; sides 0 and 1 meet at the upper
    // left, sides 2 and 3 at the lower right.
    Point upper_left = point_construct(box.low.x, box.high.y);
    Point lower_right = point_construct(box.high.x, box.low.y);
    statlseg_construct(&sides[0], box.low, upper_left);
    statlseg_construct(&sides[1], box.high, upper_left);
    statlseg_construct(&sides[2], box.low, lower_right);
    statlseg_construct(&sides[3], box.high, lower_right);
}

// A point in the box is its own closest point. Otherwise the nearest side is found first and the
// closest point taken on it: for (3,1) and the box (0,0)-(2,2) the distances are 3, 1.41, 1.41 and
// 1, so the right side wins and the result is (2,1).
static Point close_pb_internal(const Point &pt, const Box &box)
{
    if (on_pb_internal(pt, box))
        return pt;
    Lseg sides[4];
    box_sides(box, sides);
    int nearest = 0;
    float8 dist = dist_ps_internal(pt, sides[0]);
    for (int i = 1; i < 4; i++) {
        float8 d = dist_ps_internal(pt, sides[i]);
        if (d < dist) {
            dist = d;
            nearest = i;
        }
    }
    return close_ps_internal(pt, sides[nearest]);
}

// Tests run from cheap to costly: bounding boxes, then end points, then the four sides.
static bool inter_sb_internal(const Lseg &lseg, const Box &box)
{
    // The end points come in any order, while box_ov expects a normalised box, hence the Min and
    // Max.
    Box lbox;
    lbox.low.x = Min(lseg.p[0].x, lseg.p[1].x);
    lbox.low.y = Min(lseg.p[0].y, lseg.p[1].y);
    lbox.high.x = Max(lseg.p[0].x, lseg.p[1].x);
    lbox.high.y = Max(lseg.p[0].y, lseg.p[1].y);
    // Overlap here is necessary but not sufficient. The segment (0,3)-(3,0) has the bounding box
    // (0,0)-(3,3), which overlaps the box (0,0)-(1,1), yet the segment passes it by and only the
    // side tests settle that.
    if (!box_ov(lbox, box))
        return false;
    // Needed for a segment lying wholly inside, which crosses none of the sides.
    if (on_pb_internal(lseg.p[0], box) || on_pb_internal(lseg.p[1], box))
        return true;
    Lseg sides[4];
    box_sides(box, sides);
    for (const Lseg &side : sides)
        if (lseg_intersect_internal(side, lseg))
            return true;
    return false;
}

static Point close_sb_internal(const Lseg &lseg, const Box &box)
{
    // A segment that meets the box has no single closest point, so the box's centre picks one: the
    // point of the segment nearest to it.
    if (inter_sb_internal(lseg, box)) {
        Point center;
        box_cn(&center, box);
        return close_ps_internal(center, lseg);
    }
    Lseg sides[4];
    box_sides(box, sides);
    int nearest = 0;
    // Same search as in close_pb_internal, but with the distance between two segments; on a tie
    // the earlier side is kept.
    float8 dist = lseg_dt(lseg, sides[0]);
    for (int i = 1; i < 4; i++) {
        float8 d = lseg_dt(lseg, sides[i]);
        if (d < dist) {
            dist = d;
            nearest = i;
        }
    }
    return close_lseg_internal(lseg, sides[nearest]);
}

/* ---- Positional relations ---- */

Datum box_same(ZQ_FUNCTION_ARGS)
{
    // Compares corner with corner, each coordinate within the tolerance. This is position, unlike
    // box_eq below, which compares areas.
    Box box1 = ZQ_GETARG_BOX(0);
    Box box2 = ZQ_GETARG_BOX(1);
    ZQ_RETURN_BOOL(point_eq_internal(box1.high, box2.high) &&
                   point_eq_internal(box1.low, box2.low));
}

Datum box_overlap(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(box_ov(ZQ_GETARG_BOX(0), ZQ_GETARG_BOX(1)));
}

/* A relation fuzzy(box1.<field1>, box2.<field2>). */
#define BOX_RELATION(name, fuzzy, field1, field2)                                                  \
    Datum name(ZQ_FUNCTION_ARGS)                                                                   \
    {                                                                                              \
        ZQ_RETURN_BOOL(fuzzy(ZQ_GETARG_BOX(0).field1, ZQ_GETARG_BOX(1).field2));                   \
    }

// The strict relations need a gap larger than GEO_EPSILON, so touching boxes are not left of or
// below one another. For (0,0)-(1,1) and (1,0)-(2,1), box_left is false (1 against 1) while
// box_overleft is true (1 against 2). box_below_eq and box_above_eq compare the same edges as
// box_below and box_above but accept touching.
BOX_RELATION(box_left, fuzzy_lt, high.x, low.x)
BOX_RELATION(box_overleft, fuzzy_le, high.x, high.x)
BOX_RELATION(box_right, fuzzy_gt, low.x, high.x)
BOX_RELATION(box_overright, fuzzy_ge, low.x, low.x)
BOX_RELATION(box_below, fuzzy_lt, high.y, low.y)
BOX_RELATION(box_overbelow, fuzzy_le, high.y, high.y)
BOX_RELATION(box_above, fuzzy_gt, low.y, high.y)
BOX_RELATION(box_overabove, fuzzy_ge, low.y, low.y)
BOX_RELATION(box_below_eq, fuzzy_le, high.y, low.y)
BOX_RELATION(box_above_eq, fuzzy_ge, low.y, high.y)

Datum box_contained(ZQ_FUNCTION_ARGS)
{
    // Contained is contain with the arguments exchanged.
    ZQ_RETURN_BOOL(box_contain_internal(ZQ_GETARG_BOX(1), ZQ_GETARG_BOX(0)));
}

Datum box_contain(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(box_contain_internal(ZQ_GETARG_BOX(0), ZQ_GETARG_BOX(1)));
}

/* ---- Ordering by area ---- */

#define BOX_AREA_CMP(name, fuzzy)                                                                  \
    Datum name(ZQ_FUNCTION_ARGS)                                                                   \
    {                                                                                              \
        ZQ_RETURN_BOOL(fuzzy(box_ar(ZQ_GETARG_BOX(0)), box_ar(ZQ_GETARG_BOX(1))));                 \
    }

// These say nothing of position or shape: a 1 by 4 box and a 2 by 2 box are equal under box_eq.
// The tolerance applies to the areas, so for very small boxes quite different shapes can compare
// equal.
BOX_AREA_CMP(box_lt, fuzzy_lt)
BOX_AREA_CMP(box_le, fuzzy_le)
BOX_AREA_CMP(box_eq, fuzzy_eq)
BOX_AREA_CMP(box_ge, fuzzy_ge)
BOX_AREA_CMP(box_gt, fuzzy_gt)

/* ---- Measures and constructions ---- */

Datum box_area(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8(box_ar(ZQ_GETARG_BOX(0)));
}

Datum box_width(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8(box_wd(ZQ_GETARG_BOX(0)));
}

Datum box_height(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8(box_ht(ZQ_GETARG_BOX(0)));
}

Datum box_center(ZQ_FUNCTION_ARGS)
{
    Point center;
    box_cn(&center, ZQ_GETARG_BOX(0));
    ZQ_RETURN_GEO(center);
}

// Measured between the centres, not between the nearest edges: (0,0)-(2,2) and (4,0)-(6,2) are 4
// apart here although the gap is 2, and overlapping boxes can have a distance above 0.
Datum box_distance(ZQ_FUNCTION_ARGS)
{
    Point a, b;
    box_cn(&a, ZQ_GETARG_BOX(0));
    box_cn(&b, ZQ_GETARG_BOX(1));
    ZQ_RETURN_FLOAT8(point_dt(a, b));
}

Datum box_intersect(ZQ_FUNCTION_ARGS)
{
    Box box1 = ZQ_GETARG_BOX(0);
    Box box2 = ZQ_GETARG_BOX(1);
    // Boxes that do not overlap give SQL null, not an empty box.
    if (!box_ov(box1, box2))
        ZQ_RETURN_NULL();
    Box result;
    // The lower of the two high edges and the higher of the two low edges: (0,0)-(2,2) with
    // (1,1)-(3,3) gives (1,1)-(2,2). Boxes sharing just an edge give a box of zero width or
    // height.
    result.high.x = Min(box1.high.x, box2.high.x);
    result.low.x = Max(box1.low.x, box2.low.x);
    result.high.y = Min(box1.high.y, box2.high.y);
    result.low.y = Max(box1.low.y, box2.low.y);
    ZQ_RETURN_GEO(result);
}

Datum box_diagonal(ZQ_FUNCTION_ARGS)
{
    Box box = ZQ_GETARG_BOX(0);
    Lseg result;
    // The segment runs from the upper right corner to the lower left.
    statlseg_construct(&result, box.high, box.low);
    ZQ_RETURN_GEO(result);
}

// The points may be any two opposite corners, as box_construct sorts the coordinates: (3,0) and
// (1,5) give high (3,5) and low (1,0).
Datum points_box(ZQ_FUNCTION_ARGS)
{
    Point a = ZQ_GETARG_POINT(0);
    Point b = ZQ_GETARG_POINT(1);
    ZQ_RETURN_GEO(box_construct(a.x, b.x, a.y, b.y));
}

/* ---- Box and point, segment or line ---- */

Datum on_pb(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(on_pb_internal(ZQ_GETARG_POINT(0), ZQ_GETARG_BOX(1)));
}

Datum close_pb(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_GEO(close_pb_internal(ZQ_GETARG_POINT(0), ZQ_GETARG_BOX(1)));
}

Datum dist_pb(ZQ_FUNCTION_ARGS)
{
    Point pt = ZQ_GETARG_POINT(0);
    // A point in the box gets 0, because close_pb_internal hands the point itself back.
    ZQ_RETURN_FLOAT8(point_dt(close_pb_internal(pt, ZQ_GETARG_BOX(1)), pt));
}

Datum on_sb(ZQ_FUNCTION_ARGS)
{
    Lseg lseg = ZQ_GETARG_LSEG(0);
    Box box = ZQ_GETARG_BOX(1);
    // Testing the two ends is enough: a box is convex, so everything between them is inside too.
    ZQ_RETURN_BOOL(on_pb_internal(lseg.p[0], box) && on_pb_internal(lseg.p[1], box));
}

Datum inter_sb(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(inter_sb_internal(ZQ_GETARG_LSEG(0), ZQ_GETARG_BOX(1)));
}

Datum close_sb(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_GEO(close_sb_internal(ZQ_GETARG_LSEG(0), ZQ_GETARG_BOX(1)));
}

Datum dist_sb(ZQ_FUNCTION_ARGS)
{
    Box box = ZQ_GETARG_BOX(1);
    Point near = close_sb_internal(ZQ_GETARG_LSEG(0), box);
    ZQ_RETURN_FLOAT8(point_dt(close_pb_internal(near, box), near));
}

Datum inter_lb(ZQ_FUNCTION_ARGS)
{
    Line line = ZQ_GETARG_LINE(0);
    Lseg sides[4];
    box_sides(ZQ_GETARG_BOX(1), sides);
    // No inside test is needed, unlike for a segment: a line has no ends, so it cannot lie within
    // the box without meeting a side.
    for (const Lseg &side : sides)
        if (has_interpt_sl(side, line))
            ZQ_RETURN_BOOL(true);
    ZQ_RETURN_BOOL(false);
}

Datum dist_lb(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    // Raises an error and is declared noreturn, so no return statement follows.
    geo_not_implemented("dist_lb");
}

Datum close_lb(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    geo_not_implemented("close_lb");
}
