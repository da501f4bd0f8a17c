// Geometric operators: points and lines, segments, boxes, polygons, paths,
// circles, arithmetic and the constant selectivity estimators.  Results are
// compared as text (floats at 15 significant digits).
#include <cfloat>
#include <cmath>

#include "server/catalog/catalog_oids.h"
#include "tests/unit/types/geo_test.h"

namespace
{

// sqrt(0.5) and sqrt(2) as computed (0.7071067811865475, 1.4142135623730951) and
// as a distance to a line (1.414213562373095), at 15 digits.
const char *const SQRT_HALF = "0.707106781186547";
// Trailing zeros are dropped in the output: 1.4142135623730951 rounds to 1.41421356237310 at 15
// digits and prints one digit shorter.
const char *const SQRT_2 = "1.4142135623731";
// One step lower as a double, 1.414213562373095 rounds down instead. The two constants stand for
// the same length but cannot be swapped, because results are compared as text.
const char *const DIST_SQRT_2 = "1.41421356237309";

// The tolerance lies between the two offsets used here: points 0.0000005 apart are equal, points
// 0.000002 apart are not. The strict relations follow it, so point_left is false for the smaller
// offset even though the first x is less.
TEST_F(GeoTest, PointRelationsDistanceAndSlope)
{
    // Each row gives a function, its arguments as text, the output function for its result and the
    // text expected from that. In the slope row with x of 1 and 1.0000005 the two count as the
    // same x, so the line is vertical and the slope is the largest double, printed as
    // 1.79769313486232e+308, instead of 3 / 0.0000005.
    expect_calls({
        {point_eq, {PT("(0,0)"), PT("(0.0000005,0)")}, boolout, "t"},
        {point_ne, {PT("(0,0)"), PT("(0.0000005,0)")}, boolout, "f"},
        {point_left, {PT("(0,0)"), PT("(0.0000005,0)")}, boolout, "f"},
        {point_left, {PT("(0,0)"), PT("(0.000002,0)")}, boolout, "t"},
        {point_right, {PT("(0.000002,0)"), PT("(0,0)")}, boolout, "t"},
        {point_above, {PT("(0,1)"), PT("(5,0)")}, boolout, "t"},
        {point_below, {PT("(0,1)"), PT("(5,0)")}, boolout, "f"},
        {point_vert, {PT("(1,0)"), PT("(1.0000005,5)")}, boolout, "t"},
        {point_horiz, {PT("(0,1)"), PT("(5,1.5)")}, boolout, "f"},
        {point_ne, {PT("(0,0)"), PT("(0,0.000002)")}, boolout, "t"},
        {point_distance, {PT("(0,0)"), PT("(3,4)")}, float8out, "5"},
        {point_slope, {PT("(0,0)"), PT("(2,1)")}, float8out, "0.5"},
        {point_slope, {PT("(1,0)"), PT("(1.0000005,3)")}, float8out, "1.79769313486232e+308"},
        {construct_point, {F8("1"), F8("-2")}, point_out, "(1,-2)"},
    });
}

// The coefficients satisfy Ax + By + C = 0. A line that is not vertical has its slope in A, -1 in
// B and the intercept in C: (1,3),(3,7) has slope 4 / 2 = 2 and intercept 3 - 2 * 1 = 1. A
// vertical line has no slope, so it uses A = -1, B = 0 and its x in C.
TEST_F(GeoTest, LinesThroughTwoPoints)
{
    const struct {
        const char *points;
        double A, B, C;
    } cases[] = {
        {"(0,0),(1,1)", 1, -1, 0},
        {"(1,0),(1,5)", -1, 0, 1},
        {"(0,2),(5,2)", 0, -1, 2},
        {"(1,3),(3,7)", 2, -1, 1},
    };
    for (const auto &c : cases) {
        Line line = geo_load<Line>(DatumGetPointer(datum_of(LINE(c.points))));
        // Exact comparison is possible because the inputs give whole numbers. A negative zero
        // would still pass, since it compares equal to 0.
        EXPECT_EQ(line.A, c.A) << c.points;
        EXPECT_EQ(line.B, c.B) << c.points;
        EXPECT_EQ(line.C, c.C) << c.points;
    }
}

// Parallel lines have no single common point, so line_interpt is NULL even for a line with itself.
// Their distance is the gap between them: y = x and y = x + 1 differ by 1 in the intercept, which
// gives 1 / sqrt(1 + 1), and the reversed row must give the same. Lines that cross have distance
// 0.
TEST_F(GeoTest, LineRelationsIntersectionAndDistances)
{
    // Vertical lines are mixed with others because they have no slope to calculate with: the
    // crossing of x = 3 with y = x, a horizontal line perpendicular to a vertical one, and the
    // nearest point (3,7) on x = 3, which keeps the y of the given point. For a sloping line the
    // nearest point is the foot of the perpendicular, so (0,1) goes to (0.5,0.5) on y = x.
    expect_calls({
        {line_interpt, {LINE("(0,0),(1,1)"), LINE("(0,0),(1,1)")}, point_out, "NULL"},
        {line_interpt, {LINE("(0,0),(1,1)"), LINE("(0,1),(1,2)")}, point_out, "NULL"},
        {line_interpt, {LINE("(0,0),(1,1)"), LINE("(0,1),(1,0)")}, point_out, "(0.5,0.5)"},
        {line_interpt, {LINE("(3,0),(3,1)"), LINE("(0,0),(1,1)")}, point_out, "(3,3)"},
        {line_parallel, {LINE("(0,0),(1,1)"), LINE("(0,1),(1,2)")}, boolout, "t"},
        {line_intersect, {LINE("(0,0),(1,1)"), LINE("(0,1),(1,2)")}, boolout, "f"},
        {line_perp, {LINE("(0,0),(1,1)"), LINE("(0,1),(1,0)")}, boolout, "t"},
        {line_perp, {LINE("(0,2),(5,2)"), LINE("(1,0),(1,5)")}, boolout, "t"},
        {line_perp, {LINE("(0,0),(1,1)"), LINE("(0,0),(1,2)")}, boolout, "f"},
        {line_vertical, {LINE("(1,0),(1,5)")}, boolout, "t"},
        {line_horizontal, {LINE("(0,2),(5,2)")}, boolout, "t"},
        {line_eq, {LINE("(0,0),(1,1)"), LINE("(2,2),(5,5)")}, boolout, "t"},
        {line_eq, {LINE("(0,0),(1,1)"), LINE("(0,1),(1,2)")}, boolout, "f"},
        {line_distance, {LINE("(0,0),(1,1)"), LINE("(0,1),(1,2)")}, float8out, SQRT_HALF},
        {line_distance, {LINE("(0,1),(1,2)"), LINE("(0,0),(1,1)")}, float8out, SQRT_HALF},
        {line_distance, {LINE("(0,0),(1,1)"), LINE("(0,1),(1,0)")}, float8out, "0"},
        {line_distance, {LINE("(1,0),(1,5)"), LINE("(4,0),(4,5)")}, float8out, "3"},
        {dist_pl, {PT("(0,1)"), LINE("(0,0),(1,1)")}, float8out, SQRT_HALF},
        {dist_pl, {PT("(1,0)"), LINE("(0,0),(1,1)")}, float8out, SQRT_HALF},
        {on_pl, {PT("(2,2.0000005)"), LINE("(0,0),(1,1)")}, boolout, "t"},
        {on_pl, {PT("(2,2.1)"), LINE("(0,0),(1,1)")}, boolout, "f"},
        {close_pl, {PT("(0,1)"), LINE("(0,0),(1,1)")}, point_out, "(0.5,0.5)"},
        {close_pl, {PT("(0,7)"), LINE("(3,0),(3,1)")}, point_out, "(3,7)"},
        {close_pl, {PT("(5,9)"), LINE("(0,2),(5,2)")}, point_out, "(5,2)"},
    });
}

TEST_F(GeoTest, SegmentRelationsAndIntersections)
{
    // The crossing of the two lines counts only if it lies on both segments. (0,0),(1,1) and
    // (2,2),(3,0) would meet at (2,2), beyond the end of the first, so the result is NULL. A
    // shared end point such as (1,1) does count.
    expect_calls({
        {lseg_intersect, {LSEG("(0,0),(2,2)"), LSEG("(0,2),(2,0)")}, boolout, "t"},
        {lseg_interpt, {LSEG("(0,0),(2,2)"), LSEG("(0,2),(2,0)")}, point_out, "(1,1)"},
        {lseg_interpt, {LSEG("(0,0),(1,1)"), LSEG("(1,1),(2,0)")}, point_out, "(1,1)"},
        {lseg_interpt, {LSEG("(0,0),(1,1)"), LSEG("(2,2),(3,0)")}, point_out, "NULL"},
        // Collinear overlapping segments: no intersection, distance 0.
        {lseg_intersect, {LSEG("(0,0),(2,0)"), LSEG("(1,0),(3,0)")}, boolout, "f"},
        {lseg_interpt, {LSEG("(0,0),(2,0)"), LSEG("(1,0),(3,0)")}, point_out, "NULL"},
        {lseg_distance, {LSEG("(0,0),(2,0)"), LSEG("(1,0),(3,0)")}, float8out, "0"},
        {lseg_distance, {LSEG("(0,0),(1,0)"), LSEG("(0,2),(1,3)")}, float8out, "2"},
        {lseg_eq, {LSEG("(0,0),(1,1)"), LSEG("(1,1),(0,0)")}, boolout, "f"},
        {lseg_ne, {LSEG("(0,0),(1,1)"), LSEG("(1,1),(0,0)")}, boolout, "t"},
        {lseg_eq, {LSEG("(0,0),(1,1)"), LSEG("(0,0.0000005),(1,1)")}, boolout, "t"},
        {lseg_perp, {LSEG("(0,0),(1,0)"), LSEG("(0,0),(0,1)")}, boolout, "t"},
        {lseg_perp, {LSEG("(0,0),(1,1)"), LSEG("(0,1),(1,0)")}, boolout, "t"},
        {lseg_parallel, {LSEG("(0,0),(1,1)"), LSEG("(0,1),(1,2)")}, boolout, "t"},
        {lseg_vertical, {LSEG("(1,0),(1,5)")}, boolout, "t"},
        {lseg_horizontal, {LSEG("(1,0),(1,5)")}, boolout, "f"},
        {lseg_lt, {LSEG("(0,0),(1,0)"), LSEG("(5,5),(5,7)")}, boolout, "t"},
        {lseg_ge, {LSEG("(0,0),(1,0)"), LSEG("(5,5),(5,7)")}, boolout, "f"},
        {lseg_le, {LSEG("(0,0),(1,0)"), LSEG("(5,5),(5,6.0000005)")}, boolout, "t"},
        {lseg_gt, {LSEG("(0,0),(1,0)"), LSEG("(5,5),(5,6.0000005)")}, boolout, "f"},
        {lseg_center, {LSEG("(0,0),(2,4)")}, point_out, "(1,2)"},
        {lseg_length, {LSEG("(0,0),(3,4)")}, float8out, "5"},
        {lseg_construct, {PT("(1,2)"), PT("(3,4)")}, lseg_out, "[(1,2),(3,4)]"},
    });
}

// The nearest point is the foot of the perpendicular if it falls on the segment, otherwise the
// nearer end. From (0,5) to (0,0),(4,2) the foot lies at (0 * 4 + 5 * 2) / 20 = 0.5 of the way,
// which is (2,1), at distance sqrt(4 + 16) = 4.47213595499958. For (9,9) the fraction is 54 / 20 =
// 2.7, past the end, so the answer is (4,2).
TEST_F(GeoTest, SegmentDistancesAndClosestPoints)
{
    // Vertical, horizontal and right-to-left segments have their own rows. For a segment and a
    // line, close_sl and close_ls take the arguments in opposite order and agree on (2,0), a point
    // of the segment. close_lseg may answer with a point of either segment: (1,0) belongs to its
    // first argument in one row, (2,1) to its second in the other.
    expect_calls({
        {on_ps, {PT("(0.5,0.5)"), LSEG("(0,0),(1,1)")}, boolout, "t"},
        {on_ps, {PT("(2,2)"), LSEG("(0,0),(1,1)")}, boolout, "f"},
        {dist_ps, {PT("(0.5,1)"), LSEG("(-1,0),(1,0)")}, float8out, "1"},
        {dist_ps, {PT("(0,5)"), LSEG("(0,0),(4,2)")}, float8out, "4.47213595499958"},
        {dist_ps, {PT("(3,0)"), LSEG("(0,0),(2,0)")}, float8out, "1"},
        {dist_ps, {PT("(5,2)"), LSEG("(0,0),(0,4)")}, float8out, "5"},
        {close_ps, {PT("(0,5)"), LSEG("(0,0),(4,2)")}, point_out, "(2,1)"},
        {close_ps, {PT("(-1,-1)"), LSEG("(0,0),(4,2)")}, point_out, "(0,0)"},
        {close_ps, {PT("(5,-5)"), LSEG("(0,0),(4,2)")}, point_out, "(2,1)"},
        {close_ps, {PT("(9,9)"), LSEG("(0,0),(4,2)")}, point_out, "(4,2)"},
        {close_ps, {PT("(3,7)"), LSEG("(1,0),(1,5)")}, point_out, "(1,5)"},
        {close_ps, {PT("(3,2)"), LSEG("(1,0),(1,5)")}, point_out, "(1,2)"},
        {close_ps, {PT("(-3,2)"), LSEG("(4,1),(0,1)")}, point_out, "(0,1)"},
        {close_ps, {PT("(3,2)"), LSEG("(4,1),(0,1)")}, point_out, "(3,1)"},
        {inter_sl, {LSEG("(0,1),(1,0)"), LINE("(0,0),(1,1)")}, boolout, "t"},
        {inter_sl, {LSEG("(2,0),(3,0)"), LINE("(0,0),(1,1)")}, boolout, "f"},
        {on_sl, {LSEG("(1,1),(2,2)"), LINE("(0,0),(1,1)")}, boolout, "t"},
        {on_sl, {LSEG("(1,1),(2,3)"), LINE("(0,0),(1,1)")}, boolout, "f"},
        {dist_sl, {LSEG("(2,0),(3,0)"), LINE("(0,0),(1,1)")}, float8out, DIST_SQRT_2},
        {close_sl, {LSEG("(2,0),(3,0)"), LINE("(0,0),(1,1)")}, point_out, "(2,0)"},
        {close_ls, {LINE("(0,0),(1,1)"), LSEG("(3,0),(2,0)")}, point_out, "(2,0)"},
        {dist_sl, {LSEG("(0,1),(1,0)"), LINE("(0,0),(1,1)")}, float8out, "0"},
        {close_sl, {LSEG("(0,1),(1,0)"), LINE("(0,0),(1,1)")}, point_out, "(0.5,0.5)"},
        {close_lseg, {LSEG("(0,0),(1,0)"), LSEG("(2,1),(3,1)")}, point_out, "(1,0)"},
        {close_lseg, {LSEG("(0,0),(4,0)"), LSEG("(2,1),(2,3)")}, point_out, "(2,1)"},
    });
}

// When rounding hides the foot of the perpendicular (cases found by search),
// close_ps projects the point onto the segment: the answer is the nearest
// point of the segment, computed here in long double.
TEST_F(GeoTest, ClosestPointOnSegmentWhenRoundingHidesTheFoot)
{
    // The literals carry enough digits to give back the exact doubles, which matters because the
    // effect depends on the last bits; rounding them could make a row test nothing. The 0 that
    // closes each segment fills its slope word.
    const struct {
        Point pt;
        Lseg seg;
    } cases[] = {
        {{-0.00025070920631764472, -11302.495769716747},
         {{{-93557542326.479187, -0.0057937889961357696}, {5710431169.1267061, 15.702330605680249}},
          0}},
        {{39826796.591119826, 0.4509423588614454},
         {{{311866825074.47961, -25449611.917562675},
           {-707.28348534712995, -0.0053350155115147587}},
          0}},
        {{-0.84777547483796956, 0.061272400155380762},
         {{{-33640.618116090838, -8773.9684988496119}, {61408064550.39782, 8915410.8887416702}},
          0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pt.x);
        bool isnull;
        // Called through call_args because that reports a NULL result. The assertion must come
        // before the load, which would otherwise read from a result that is not there.
        Datum d = call_args(close_ps, {geo_datum(c.pt), geo_datum(c.seg)}, &isnull);
        ASSERT_FALSE(isnull);
        Point near = geo_load<Point>(DatumGetPointer(d));

        long double dx = c.seg.p[1].x - c.seg.p[0].x, dy = c.seg.p[1].y - c.seg.p[0].y;
        // The position of the projection along the segment, 0 at the first end and 1 at the
        // second: the dot product with the segment's direction over its squared length. The
        // segment must not have length zero, as the division would have no result.
        long double t =
            ((c.pt.x - c.seg.p[0].x) * dx + (c.pt.y - c.seg.p[0].y) * dy) / (dx * dx + dy * dy);
        // A projection past either end is moved to that end, since the answer must lie on the
        // segment itself.
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        long double ex = c.seg.p[0].x + t * dx, ey = c.seg.p[0].y + t * dy;
        // The allowed error grows with the length of the segment, because the rounding error of
        // the coordinates does too. The first segment is about 9.9e10 long, so 1e-12 of it allows
        // roughly 0.1; a fixed small bound would be finer than doubles of that size can hold.
        long double scale = std::sqrt(dx * dx + dy * dy);
        EXPECT_NEAR((double)(near.x - ex), 0.0, (double)(1e-12L * scale));
        EXPECT_NEAR((double)(near.y - ey), 0.0, (double)(1e-12L * scale));
    }
}

// For boxes side by side the tolerance decides between touching and apart. With the second box
// starting at 1.0000005 the pair still overlaps and box_left is false; at 1.000002 both answers
// turn round. box_below is strict and fails for boxes that share the edge y = 1, where
// box_below_eq holds.
TEST_F(GeoTest, BoxRelations)
{
    // box_same and box_eq must not be confused. The first compares corners within the tolerance;
    // the second compares areas, so a 2 by 1 box equals a 1 by 2 box. The over relations compare
    // one side of each box: box_overabove is false for a lower edge at 0 against one at 0.5,
    // although the first box reaches higher.
    expect_calls({
        // Sharing an edge.
        {box_overlap, {BOX("(1,1),(0,0)"), BOX("(2,1),(1,0)")}, boolout, "t"},
        {box_left, {BOX("(1,1),(0,0)"), BOX("(2,1),(1,0)")}, boolout, "f"},
        {box_overleft, {BOX("(1,1),(0,0)"), BOX("(2,1),(1,0)")}, boolout, "t"},
        // Apart by less, and by more, than the tolerance.
        {box_overlap, {BOX("(1,1),(0,0)"), BOX("(2,1),(1.0000005,0)")}, boolout, "t"},
        {box_left, {BOX("(1,1),(0,0)"), BOX("(2,1),(1.0000005,0)")}, boolout, "f"},
        {box_overlap, {BOX("(1,1),(0,0)"), BOX("(2,1),(1.000002,0)")}, boolout, "f"},
        {box_left, {BOX("(1,1),(0,0)"), BOX("(2,1),(1.000002,0)")}, boolout, "t"},
        {box_right, {BOX("(2,1),(1.000002,0)"), BOX("(1,1),(0,0)")}, boolout, "t"},
        {box_overright, {BOX("(2,1),(0,0)"), BOX("(1,1),(0,0)")}, boolout, "t"},
        {box_above, {BOX("(1,3),(0,2)"), BOX("(1,1),(0,0)")}, boolout, "t"},
        {box_overabove, {BOX("(1,3),(0,0)"), BOX("(1,1),(0,0.5)")}, boolout, "f"},
        {box_below, {BOX("(1,1),(0,0)"), BOX("(1,2),(0,1)")}, boolout, "f"},
        {box_below_eq, {BOX("(1,1),(0,0)"), BOX("(1,2),(0,1)")}, boolout, "t"},
        {box_above_eq, {BOX("(1,2),(0,1)"), BOX("(1,1),(0,0)")}, boolout, "t"},
        {box_overbelow, {BOX("(1,1),(0,0)"), BOX("(1,2),(0,1)")}, boolout, "t"},
        {box_contain, {BOX("(2,2),(0,0)"), BOX("(2,2),(1,1)")}, boolout, "t"},
        {box_contained, {BOX("(2,2),(1,1)"), BOX("(2,2),(0,0)")}, boolout, "t"},
        {box_contain, {BOX("(2,2),(1,1)"), BOX("(2,2),(0,0)")}, boolout, "f"},
        {box_same, {BOX("(1,1),(0,0)"), BOX("(1.0000001,1),(0,0.0000001)")}, boolout, "t"},
        {box_same, {BOX("(1,1),(0,0)"), BOX("(1.00001,1),(0,0)")}, boolout, "f"},
        // Ordering is by area.
        {box_eq, {BOX("(2,1),(0,0)"), BOX("(1,2),(0,0)")}, boolout, "t"},
        {box_lt, {BOX("(2,1),(0,0)"), BOX("(1,2),(0,0)")}, boolout, "f"},
        {box_le, {BOX("(2,1),(0,0)"), BOX("(1,2),(0,0)")}, boolout, "t"},
        {box_gt, {BOX("(3,1),(0,0)"), BOX("(1,2),(0,0)")}, boolout, "t"},
        {box_ge, {BOX("(1,1),(0,0)"), BOX("(1,2),(0,0)")}, boolout, "f"},
    });
}

// box_distance runs between the centres, not the edges: the boxes share the edge x = 2, yet their
// centres (1,1) and (3,1) are 2 apart. An intersection takes the smaller of the upper corners and
// the larger of the lower ones, giving (2,2),(1,1), and is NULL for boxes that do not meet.
TEST_F(GeoTest, BoxMeasuresAndMixedOperators)
{
    // A point inside a box is its own nearest point, at distance 0. For a segment, close_sb gives
    // a point of the segment and not of the box: both ends of (3,0),(3,1) are 2 away from the box,
    // and the expected one is (3,1). Where the segment crosses the box, the expected (0.5,0.5) is
    // also the box's centre.
    expect_calls({
        {box_intersect, {BOX("(2,2),(0,0)"), BOX("(3,3),(1,1)")}, box_out, "(2,2),(1,1)"},
        {box_intersect, {BOX("(1,1),(0,0)"), BOX("(3,3),(2,2)")}, box_out, "NULL"},
        {box_area, {BOX("(2,3),(0,1)")}, float8out, "4"},
        {box_width, {BOX("(5,3),(0,1)")}, float8out, "5"},
        {box_height, {BOX("(5,3),(0,1)")}, float8out, "2"},
        {box_center, {BOX("(2,3),(0,1)")}, point_out, "(1,2)"},
        {box_distance, {BOX("(2,2),(0,0)"), BOX("(4,2),(2,0)")}, float8out, "2"},
        {box_diagonal, {BOX("(2,2),(0,0)")}, lseg_out, "[(2,2),(0,0)]"},
        {points_box, {PT("(2,0)"), PT("(0,3)")}, box_out, "(2,3),(0,0)"},
        // Point in box is exact.
        {on_pb, {PT("(1.0000001,0.5)"), BOX("(1,1),(0,0)")}, boolout, "f"},
        {on_pb, {PT("(1,0.5)"), BOX("(1,1),(0,0)")}, boolout, "t"},
        {close_pb, {PT("(3,0.5)"), BOX("(1,1),(0,0)")}, point_out, "(1,0.5)"},
        {dist_pb, {PT("(3,0.5)"), BOX("(1,1),(0,0)")}, float8out, "2"},
        {close_pb, {PT("(0.5,0.5)"), BOX("(1,1),(0,0)")}, point_out, "(0.5,0.5)"},
        {dist_pb, {PT("(0.5,0.5)"), BOX("(1,1),(0,0)")}, float8out, "0"},
        {close_pb, {PT("(4,5)"), BOX("(1,1),(0,0)")}, point_out, "(1,1)"},
        {on_sb, {LSEG("(0,0),(1,1)"), BOX("(1,1),(0,0)")}, boolout, "t"},
        {on_sb, {LSEG("(0,0),(2,1)"), BOX("(1,1),(0,0)")}, boolout, "f"},
        {inter_sb, {LSEG("(-1,0.5),(2,0.5)"), BOX("(1,1),(0,0)")}, boolout, "t"},
        {inter_sb, {LSEG("(2,0),(3,5)"), BOX("(1,1),(0,0)")}, boolout, "f"},
        {close_sb, {LSEG("(-1,0.5),(2,0.5)"), BOX("(1,1),(0,0)")}, point_out, "(0.5,0.5)"},
        {close_sb, {LSEG("(3,0),(3,1)"), BOX("(1,1),(0,0)")}, point_out, "(3,1)"},
        {dist_sb, {LSEG("(3,0),(3,1)"), BOX("(1,1),(0,0)")}, float8out, "2"},
        {inter_lb, {LINE("(0,0),(1,1)"), BOX("(3,3),(2,2)")}, boolout, "t"},
        {inter_lb, {LINE("(0,5),(1,5)"), BOX("(3,3),(2,2)")}, boolout, "f"},
    });
    // Raised errors cannot be rows of expect_calls, which compares the text of results. Both
    // functions are expected to fail for valid arguments, and the message names the function.
    EXPECT_ZQ_ERROR(call_text(dist_lb, {LINE("(0,0),(1,1)"), BOX("(1,1),(0,0)")}, float8out),
                    ERRCODE_FEATURE_NOT_SUPPORTED, "function \"dist_lb\" not implemented");
    EXPECT_ZQ_ERROR(call_text(close_lb, {LINE("(0,0),(1,1)"), BOX("(1,1),(0,0)")}, point_out),
                    ERRCODE_FEATURE_NOT_SUPPORTED, "function \"close_lb\" not implemented");
}

// Shared by the polygon and circle tests below, whose expected values depend on it: side 2, centre
// (1,1), each corner sqrt(2) from the centre, and corners listed counterclockwise. Changing it
// means working those values out again.
const char *const SQUARE = "(0,0),(2,0),(2,2),(0,2)";

// point_inside returns 0 for outside, 1 for inside and 2 for a point on the boundary. The SQL
// operators have just two answers, and both must treat the boundary as contained.
TEST_F(GeoTest, PointInPolygon)
{
    Datum square = datum_of(POLY(SQUARE));
    PointArray pts = poly_points((const Polygon *)DatumGetPointer(square));
    // (2,1) lies on an edge and (0,0) on a corner. (1,2.0000005) is outside by less than the
    // tolerance and counts as boundary, while (1.999,1.999) is 0.001 away from the nearest edges,
    // which is more than the tolerance, so it counts as inside.
    const struct {
        Point pt;
        int code;
    } cases[] = {
        {{1, 1}, 1},         {{3, 1}, 0},  {{2, 1}, 2},    {{0, 0}, 2},
        {{1, 2.0000005}, 2}, {{-1, 1}, 0}, {{1, -0.5}, 0}, {{1.999, 1.999}, 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(point_inside(c.pt, pts), c.code) << c.pt.x << "," << c.pt.y;
        bool contained =
            DatumGetBool(DirectFunctionCall2(poly_contain_pt, square, geo_datum(c.pt)));
        EXPECT_EQ(contained, c.code != 0);
        // The same question with the arguments swapped, which has to give the same answer for each
        // point.
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(pt_contained_poly, geo_datum(c.pt), square)),
                  contained);
    }
    // A polygon without points contains nothing.
    EXPECT_EQ(point_inside(Point{0, 0}, PointArray{nullptr, 0}), 0);
}

// poly_same accepts any starting corner and either direction, as long as the points follow each
// other in the same ring. The list (0,0),(2,2),(2,0),(0,2) has the same four points, but (0,0) is
// followed by the opposite corner, so it is a different polygon.
TEST_F(GeoTest, PolygonRelations)
{
    // A polygon contains itself because points on the boundary count as inside; a single vertex
    // outside, such as (3,1), is enough to fail. Polygons that share the edge x = 2 overlap but
    // are not left of each other. box_poly starts at the lower left corner and goes clockwise, so
    // its corners come in another order than those of SQUARE.
    expect_calls({
        {poly_contain, {POLY(SQUARE), POLY(SQUARE)}, boolout, "t"},
        {poly_contain, {POLY(SQUARE), POLY("(0.5,0.5),(1.5,0.5),(1,1.5)")}, boolout, "t"},
        {poly_contain, {POLY("(0.5,0.5),(1.5,0.5),(1,1.5)"), POLY(SQUARE)}, boolout, "f"},
        {poly_contained, {POLY("(0.5,0.5),(1.5,0.5),(1,1.5)"), POLY(SQUARE)}, boolout, "t"},
        {poly_contain, {POLY(SQUARE), POLY("(1,1),(3,1),(1,1.5)")}, boolout, "f"},
        {poly_same, {POLY(SQUARE), POLY("(2,2),(0,2),(0,0),(2,0)")}, boolout, "t"},
        {poly_same, {POLY(SQUARE), POLY("(0,2),(2,2),(2,0),(0,0)")}, boolout, "t"},
        {poly_same, {POLY(SQUARE), POLY("(0,0),(2.0000005,0),(2,2),(0,2)")}, boolout, "t"},
        {poly_same, {POLY(SQUARE), POLY("(0,0),(2,0),(2,2)")}, boolout, "f"},
        {poly_same, {POLY(SQUARE), POLY("(0,0),(2,2),(2,0),(0,2)")}, boolout, "f"},
        // Exact comparisons of the bounding boxes, fuzzy overlap.
        {poly_left, {POLY(SQUARE), POLY("(2,0),(4,0),(4,2),(2,2)")}, boolout, "f"},
        {poly_overlap, {POLY(SQUARE), POLY("(2,0),(4,0),(4,2),(2,2)")}, boolout, "t"},
        {poly_left, {POLY(SQUARE), POLY("(3,0),(4,0),(4,1)")}, boolout, "t"},
        {poly_overleft, {POLY(SQUARE), POLY("(1,0),(2,0),(2,1)")}, boolout, "t"},
        {poly_right, {POLY("(3,0),(4,0),(4,1)"), POLY(SQUARE)}, boolout, "t"},
        {poly_overright, {POLY(SQUARE), POLY("(1,0),(2,0),(2,1)")}, boolout, "f"},
        {poly_below, {POLY(SQUARE), POLY("(0,3),(1,4),(0,4)")}, boolout, "t"},
        {poly_overbelow, {POLY(SQUARE), POLY("(0,3),(1,4),(0,4)")}, boolout, "t"},
        {poly_above, {POLY("(0,3),(1,4),(0,4)"), POLY(SQUARE)}, boolout, "t"},
        {poly_overabove, {POLY(SQUARE), POLY("(0,3),(1,4),(0,4)")}, boolout, "f"},
        {poly_npoints, {POLY(SQUARE)}, int4out, "4"},
        {box_poly, {BOX("(2,2),(0,0)")}, poly_out, "((0,0),(0,2),(2,2),(2,0))"},
        {poly_box, {POLY("(0,0),(0,2),(2,2),(2,0)")}, box_out, "(2,2),(0,0)"},
    });
    EXPECT_ZQ_ERROR(call_text(poly_distance, {POLY(SQUARE), POLY(SQUARE)}, float8out),
                    ERRCODE_FEATURE_NOT_SUPPORTED, "function \"poly_distance\" not implemented");
}

// A closed path has one more segment, from its last point back to the first. That is why
// ((0,0),(3,4)) has length 5 + 5 = 10 and the open form 5. It also decides a crossing: the segment
// from (2,2) to (0,0) meets (0.5,1.5),(1.5,0.5) at (1,1), and without it the paths do not touch.
TEST_F(GeoTest, Paths)
{
    // The area is 4 * 3 / 2 = 6 in either direction of travel and NULL for an open path. The
    // path_n operators compare the number of points and nothing else. path_add joins two open
    // paths and gives NULL if either is closed. A path of one point has no segment, so
    // path_distance is NULL, but dist_ppath still measures to that point: 5 from (3,4). For a
    // closed path on_ppath also accepts points in the interior.
    expect_calls({
        {path_area, {PATH("((0,0),(4,0),(0,3))")}, float8out, "6"},
        {path_area, {PATH("((0,3),(4,0),(0,0))")}, float8out, "6"},
        {path_area, {PATH("[(0,0),(4,0),(0,3)]")}, float8out, "NULL"},
        {path_length, {PATH("[(0,0),(3,4)]")}, float8out, "5"},
        {path_length, {PATH("((0,0),(3,4))")}, float8out, "10"},
        {path_n_lt, {PATH("[(9,9),(8,8)]"), PATH("[(0,0),(1,1),(2,2)]")}, boolout, "t"},
        {path_n_eq, {PATH("[(9,9),(8,8)]"), PATH("((0,0),(1,1))")}, boolout, "t"},
        {path_n_ge, {PATH("[(9,9),(8,8)]"), PATH("[(0,0),(1,1),(2,2)]")}, boolout, "f"},
        {path_npoints, {PATH("[(0,0),(1,1),(2,2)]")}, int4out, "3"},
        {path_add,
         {PATH("[(0,0),(1,1)]"), PATH("[(2,2),(3,3)]")},
         path_out,
         "[(0,0),(1,1),(2,2),(3,3)]"},
        {path_add, {PATH("((0,0),(1,1))"), PATH("[(2,2),(3,3)]")}, path_out, "NULL"},
        {path_add, {PATH("[(0,0),(1,1)]"), PATH("((2,2),(3,3))")}, path_out, "NULL"},
        {path_inter, {PATH("[(0,0),(2,2)]"), PATH("[(0,2),(2,0)]")}, boolout, "t"},
        {path_inter, {PATH("[(0,0),(1,1)]"), PATH("[(5,5),(6,7)]")}, boolout, "f"},
        // The closing segment of a closed path takes part.
        {path_inter, {PATH("((0,0),(2,0),(2,2))"), PATH("[(0.5,1.5),(1.5,0.5)]")}, boolout, "t"},
        {path_inter, {PATH("[(0,0),(2,0),(2,2)]"), PATH("[(0.5,1.5),(1.5,0.5)]")}, boolout, "f"},
        {path_distance, {PATH("[(0,0),(1,0)]"), PATH("[(0,2),(1,2)]")}, float8out, "2"},
        {path_distance, {PATH("[(0,0)]"), PATH("[(0,2),(1,2)]")}, float8out, "NULL"},
        {on_ppath, {PT("(0.5,0.5)"), PATH("[(0,0),(1,1)]")}, boolout, "t"},
        {on_ppath, {PT("(0.5,0.6)"), PATH("[(0,0),(1,1)]")}, boolout, "f"},
        {on_ppath, {PT("(1,1)"), PATH("((0,0),(2,0),(2,2),(0,2))")}, boolout, "t"},
        {on_ppath, {PT("(3,3)"), PATH("((0,0),(2,0),(2,2),(0,2))")}, boolout, "f"},
        {dist_ppath, {PT("(0,1)"), PATH("[(-1,0),(1,0)]")}, float8out, "1"},
        {dist_ppath, {PT("(3,4)"), PATH("[(0,0)]")}, float8out, "5"},
        {dist_ppath, {PT("(3,3)"), PATH("((0,0),(2,0),(2,2),(0,2))")}, float8out, SQRT_2},
        {path_isclosed, {PATH("((0,0),(1,1))")}, boolout, "t"},
        {path_isopen, {PATH("((0,0),(1,1))")}, boolout, "f"},
        {path_open, {PATH("((0,0),(1,1))")}, path_out, "[(0,0),(1,1)]"},
        {path_close, {PATH("[(0,0),(1,1)]")}, path_out, "((0,0),(1,1))"},
        {path_poly, {PATH("((0,0),(1,0),(0,1))")}, poly_out, "((0,0),(1,0),(0,1))"},
        {poly_path, {POLY("(0,0),(1,0),(0,1)")}, path_out, "((0,0),(1,0),(0,1))"},
    });
    // path_poly needs a closed path, since a polygon's outline is closed by definition; path_close
    // is the way to get one from an open path.
    EXPECT_ZQ_ERROR(call_text(path_poly, {PATH("[(0,0),(1,1)]")}, poly_out),
                    ERRCODE_INVALID_PARAMETER_VALUE, "open path cannot be converted to polygon");
    EXPECT_ZQ_ERROR(call_text(path_center, {PATH("[(0,0),(1,1)]")}, point_out),
                    ERRCODE_FEATURE_NOT_SUPPORTED, "function \"path_center\" not implemented");
}

// These paths are built from bytes because the text input refuses an empty path. The functions
// must cope with a count of zero without looking for a first or last point, most of all when a
// closed path would call for a closing segment.
TEST_F(GeoTest, PathsWithoutPoints)
{
    // The five bytes are the closed flag and a count of zero. The length has to be given, as the
    // literals contain zero bytes.
    std::string empty_open("\0\0\0\0\0", 5), empty_closed("\x01\0\0\0\0", 5);
    bool isnull;
    Datum open = received(path_recv, empty_open);
    Datum closed = received(path_recv, empty_closed);
    Datum pt = datum_of(PT("(0,0)"));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(on_ppath, pt, open)));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(on_ppath, pt, closed)));
    // There is no point to measure to, so the result is NULL. DirectFunctionCall2 raises an error
    // when a function returns NULL, so this call goes through call_args.
    call_args(dist_ppath, {pt, open}, &isnull);
    EXPECT_TRUE(isnull);
    EXPECT_EQ(DatumGetFloat8(DirectFunctionCall1(path_area, closed)), 0.0);
    EXPECT_EQ(DatumGetFloat8(DirectFunctionCall1(path_length, closed)), 0.0);
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(path_inter, closed, closed)));
    // The path is closed, so it gets past the check for open paths and fails one step later, where
    // a polygon needs at least one point for its bounding box.
    EXPECT_ZQ_ERROR(DirectFunctionCall1(path_poly, closed), ERRCODE_INVALID_PARAMETER_VALUE,
                    "cannot create bounding box for empty polygon");
}

// Two circles overlap while the distance of their centres is at most the sum of the radii, within
// the tolerance: 2 against 1 + 1 overlaps, 2.000002 does not. One contains the other if the centre
// distance plus the inner radius is at most the outer radius, as in 0.5 + 1 against 2.
// circle_contain_pt is exact, so 1.000000001 is already outside a radius of 1.
TEST_F(GeoTest, Circles)
{
    // The order operators and circle_eq go by size, so circles with other centres can be equal;
    // circle_same compares the centres too. Distances run from edge to edge and stop at 0: 5 *
    // sqrt(2) - 2 = 5.07106781186548. circle_box gives the square inside the circle, with half its
    // side at sqrt(0.5) times the radius, while box_circle passes through the corners, so
    // converting to a box and back keeps the size.
    expect_calls({
        {circle_overlap, {CIRCLE("<(0,0),1>"), CIRCLE("<(2,0),1>")}, boolout, "t"},
        {circle_left, {CIRCLE("<(0,0),1>"), CIRCLE("<(2,0),1>")}, boolout, "f"},
        {circle_right, {CIRCLE("<(2,0),1>"), CIRCLE("<(0,0),1>")}, boolout, "f"},
        {circle_left, {CIRCLE("<(0,0),1>"), CIRCLE("<(2.000002,0),1>")}, boolout, "t"},
        {circle_overlap, {CIRCLE("<(0,0),1>"), CIRCLE("<(2.000002,0),1>")}, boolout, "f"},
        {circle_overleft, {CIRCLE("<(0,0),1>"), CIRCLE("<(2,0),1>")}, boolout, "t"},
        {circle_overright, {CIRCLE("<(0,0),1>"), CIRCLE("<(2,0),1>")}, boolout, "f"},
        {circle_below, {CIRCLE("<(0,0),1>"), CIRCLE("<(0,3),1>")}, boolout, "t"},
        {circle_above, {CIRCLE("<(0,3),1>"), CIRCLE("<(0,0),1>")}, boolout, "t"},
        {circle_overbelow, {CIRCLE("<(0,0),1>"), CIRCLE("<(0,3),1>")}, boolout, "t"},
        {circle_overabove, {CIRCLE("<(0,0),1>"), CIRCLE("<(0,3),1>")}, boolout, "f"},
        {circle_contain, {CIRCLE("<(0,0),2>"), CIRCLE("<(0.5,0),1>")}, boolout, "t"},
        {circle_contained, {CIRCLE("<(0.5,0),1>"), CIRCLE("<(0,0),2>")}, boolout, "t"},
        {circle_contain, {CIRCLE("<(0.5,0),1>"), CIRCLE("<(0,0),2>")}, boolout, "f"},
        {circle_eq, {CIRCLE("<(0,0),1>"), CIRCLE("<(5,5),1>")}, boolout, "t"},
        {circle_same, {CIRCLE("<(0,0),1>"), CIRCLE("<(5,5),1>")}, boolout, "f"},
        {circle_same, {CIRCLE("<(0,0),1>"), CIRCLE("<(0,0.0000005),1>")}, boolout, "t"},
        {circle_ne, {CIRCLE("<(0,0),1>"), CIRCLE("<(0,0),2>")}, boolout, "t"},
        {circle_lt, {CIRCLE("<(0,0),1>"), CIRCLE("<(0,0),2>")}, boolout, "t"},
        {circle_le, {CIRCLE("<(0,0),2>"), CIRCLE("<(0,0),1>")}, boolout, "f"},
        {circle_gt, {CIRCLE("<(0,0),2>"), CIRCLE("<(0,0),1>")}, boolout, "t"},
        {circle_ge, {CIRCLE("<(0,0),1>"), CIRCLE("<(9,9),1>")}, boolout, "t"},
        {circle_distance,
         {CIRCLE("<(0,0),1>"), CIRCLE("<(5,5),1>")},
         float8out,
         "5.07106781186548"},
        {circle_distance, {CIRCLE("<(0,0),1>"), CIRCLE("<(1,0),1>")}, float8out, "0"},
        {circle_contain_pt, {CIRCLE("<(0,0),1>"), PT("(1,0)")}, boolout, "t"},
        {circle_contain_pt, {CIRCLE("<(0,0),1>"), PT("(1.000000001,0)")}, boolout, "f"},
        {pt_contained_circle, {PT("(0,1)"), CIRCLE("<(0,0),1>")}, boolout, "t"},
        {dist_pc, {PT("(3,0)"), CIRCLE("<(0,0),1>")}, float8out, "2"},
        {dist_pc, {PT("(0.5,0)"), CIRCLE("<(0,0),1>")}, float8out, "0"},
        {dist_cpoly, {CIRCLE("<(5,1),1>"), POLY(SQUARE)}, float8out, "2"},
        {dist_cpoly, {CIRCLE("<(1,1),1>"), POLY(SQUARE)}, float8out, "0"},
        {circle_area, {CIRCLE("<(0,0),1>")}, float8out, "3.14159265358979"},
        {circle_diameter, {CIRCLE("<(0,0),1>")}, float8out, "2"},
        {circle_radius, {CIRCLE("<(0,0),1.5>")}, float8out, "1.5"},
        {circle_center, {CIRCLE("<(3,4),1>")}, point_out, "(3,4)"},
        {cr_circle, {PT("(1,2)"), F8("3")}, circle_out, "<(1,2),3>"},
        {circle_box,
         {CIRCLE("<(0,0),1>")},
         box_out,
         "(0.707106781186547,0.707106781186547),(-0.707106781186547,-0.707106781186547)"},
        {box_circle, {BOX("(2,2),(0,0)")}, circle_out, "<(1,1),1.4142135623731>"},
        {poly_circle, {POLY(SQUARE)}, circle_out, "<(1,1),1.4142135623731>"},
        {poly_center, {POLY(SQUARE)}, point_out, "(1,1)"},
    });
}

// The four points are a quarter turn apart. The tiny values in place of 0 are what sine and cosine
// return for multiples of a pi rounded to a double. They are compared exactly, so a change in how
// the angle or the coordinates are calculated shows up here.
TEST_F(GeoTest, CircleToPolygonAndBack)
{
    Datum poly = DirectFunctionCall2(circle_poly, Int32GetDatum(4), datum_of(CIRCLE("<(0,0),1>")));
    PointArray pts = poly_points((const Polygon *)DatumGetPointer(poly));
    // Stops the test on a wrong count, because the loop below reads four points.
    ASSERT_EQ(pts.count, 4);
    // From the leftmost point clockwise.
    const Point expected[] = {{-1, 0},
                              {-6.123233995736766E-17, 1},
                              {1, 1.2246467991473532E-16},
                              {1.8369701987210297E-16, -1}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(pts[i].x, expected[i].x) << i;
        EXPECT_EQ(pts[i].y, expected[i].y) << i;
    }
    EXPECT_EQ(text_of(box_out, DirectFunctionCall1(poly_box, poly)), "(1,1),(-1,-1)");

    // A radius of 0.0000001 is zero within the tolerance. Its row also asks for just 1 point and
    // still expects the radius error, which fixes the order of the two checks. A polygon needs at
    // least two points and a radius above zero to become a circle, so a repeated point fails as a
    // single one does. poly_center expects the same message as poly_circle.
    const struct {
        ZQFunction fn;
        std::vector<TextArg> args;
        int sqlstate;
        const char *message;
    } cases[] = {
        {circle_poly,
         {I4("4"), CIRCLE("<(0,0),0>")},
         ERRCODE_FEATURE_NOT_SUPPORTED,
         "cannot convert circle with radius zero to polygon"},
        {circle_poly,
         {I4("1"), CIRCLE("<(0,0),0.0000001>")},
         ERRCODE_FEATURE_NOT_SUPPORTED,
         "cannot convert circle with radius zero to polygon"},
        {circle_poly,
         {I4("1"), CIRCLE("<(0,0),1>")},
         ERRCODE_INVALID_PARAMETER_VALUE,
         "must request at least 2 points"},
        {circle_poly,
         {I4("2147483647"), CIRCLE("<(0,0),1>")},
         ERRCODE_PROGRAM_LIMIT_EXCEEDED,
         "too many points requested"},
        {poly_circle,
         {POLY("(1,1)")},
         ERRCODE_INVALID_PARAMETER_VALUE,
         "cannot convert empty polygon to circle"},
        {poly_circle,
         {POLY("(1,1),(1,1)")},
         ERRCODE_INVALID_PARAMETER_VALUE,
         "cannot convert empty polygon to circle"},
        {poly_center,
         {POLY("(1,1)")},
         ERRCODE_INVALID_PARAMETER_VALUE,
         "cannot convert empty polygon to circle"},
    };
    // circle_out is passed even for poly_center, which gives a point. That does no harm as each
    // row raises an error before there is a result to print.
    for (const auto &c : cases)
        EXPECT_ZQ_ERROR(call_text(c.fn, c.args, circle_out), c.sqlstate, c.message);
}

// Multiplication and division treat points as complex numbers, so they turn and scale about the
// origin: (1,1) times (0,1) is (1 * 0 - 1 * 1, 1 * 1 + 1 * 0) = (-1,1), and dividing by (0,1)
// turns it back. A circle's radius is scaled by the length of the factor, so (0,2) doubles it,
// while adding or subtracting a point leaves it alone.
TEST_F(GeoTest, Arithmetic)
{
    // The corners of a box are put in order again after a turn: (1,1) moves to (-1,1) and (0,0)
    // stays, which gives (0,1),(-1,0). After an eighth turn both corners have x = 0, so the box
    // has no width. The divisor 0.0000001 is below the tolerance but is still divided by, so
    // division tests for zero exactly.
    expect_calls({
        {point_mul, {PT("(1,1)"), PT("(0,1)")}, point_out, "(-1,1)"},
        {point_div, {PT("(-1,1)"), PT("(0,1)")}, point_out, "(1,1)"},
        {point_mul, {PT("(1,2)"), PT("(2,0)")}, point_out, "(2,4)"},
        {point_add, {PT("(1,2)"), PT("(3,-5)")}, point_out, "(4,-3)"},
        {point_sub, {PT("(1,2)"), PT("(3,-5)")}, point_out, "(-2,7)"},
        {point_div, {PT("(1,0)"), PT("(0.0000001,0)")}, point_out, "(10000000,0)"},
        {box_mul, {BOX("(1,1),(0,0)"), PT("(0,1)")}, box_out, "(0,1),(-1,0)"},
        {box_add, {BOX("(1,1),(0,0)"), PT("(1,1)")}, box_out, "(2,2),(1,1)"},
        {box_sub, {BOX("(1,1),(0,0)"), PT("(1,1)")}, box_out, "(0,0),(-1,-1)"},
        {box_div, {BOX("(2,2),(0,0)"), PT("(2,0)")}, box_out, "(1,1),(0,0)"},
        // An eighth turn: only the two stored corners move.
        {box_mul,
         {BOX("(1,1),(0,0)"), PT("(0.7071067811865476,0.7071067811865476)")},
         box_out,
         "(0,1.4142135623731),(0,0)"},
        {path_mul_pt, {PATH("[(1,0),(0,1)]"), PT("(0,1)")}, path_out, "[(0,1),(-1,0)]"},
        {path_add_pt, {PATH("((0,0),(1,1))"), PT("(1,0)")}, path_out, "((1,0),(2,1))"},
        {path_sub_pt, {PATH("((0,0),(1,1))"), PT("(1,0)")}, path_out, "((-1,0),(0,1))"},
        {path_div_pt, {PATH("[(0,2),(2,0)]"), PT("(2,0)")}, path_out, "[(0,1),(1,0)]"},
        {circle_mul_pt, {CIRCLE("<(1,0),1>"), PT("(0,2)")}, circle_out, "<(0,2),2>"},
        {circle_div_pt, {CIRCLE("<(0,2),2>"), PT("(0,2)")}, circle_out, "<(1,0),1>"},
        {circle_add_pt, {CIRCLE("<(0,2),2>"), PT("(1,1)")}, circle_out, "<(1,3),2>"},
        {circle_sub_pt, {CIRCLE("<(0,2),2>"), PT("(1,1)")}, circle_out, "<(-1,1),2>"},
    });
    // The four functions share one divisor, the point (0,0). Each row brings the output function
    // of its own type because call_text needs one.
    const struct {
        ZQFunction fn;
        TextArg value;
        ZQFunction out;
    } divisions[] = {
        {point_div, PT("(1,1)"), point_out},
        {box_div, BOX("(1,1),(0,0)"), box_out},
        {path_div_pt, PATH("[(1,1)]"), path_out},
        {circle_div_pt, CIRCLE("<(1,1),1>"), circle_out},
    };
    for (const auto &d : divisions)
        EXPECT_ZQ_ERROR(call_text(d.fn, {d.value, PT("(0,0)")}, d.out), ERRCODE_DIVISION_BY_ZERO,
                        "division by zero");
}

// Called by OID, so the lookup of each function is tested along with its result. The arguments are
// zero apart from the last, which shows that the estimators do not read them: a planner structure
// expected in one of the first places would be a null pointer. Of 1000 rows, the constants predict
// 5 for the area operators, 100 for the position operators and 1 for containment.
TEST_F(GeoTest, SelectivityEstimatorsAreConstants)
{
    const struct {
        Oid fn;
        double selectivity;
    } cases[] = {
        {F_AREASEL, 0.005},       {F_AREAJOINSEL, 0.005}, {F_POSITIONSEL, 0.1},
        {F_POSITIONJOINSEL, 0.1}, {F_CONTSEL, 0.001},     {F_CONTJOINSEL, 0.001},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DatumGetFloat8(OidFunctionCall4(c.fn, 0, 0, 0, Int32GetDatum(7))), c.selectivity)
            << c.fn;
}

} // namespace
