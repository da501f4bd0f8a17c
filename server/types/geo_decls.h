/*
 * Geometric types: value layouts, the fuzzy comparisons that every
 * geometric operator uses, and the routines the geometric modules share.
 *
 * Seven types, all coordinates float8:
 *
 *   point    Point    16 bytes            x, y
 *   lseg     Lseg     40 bytes            two end points, slope word
 *   line     Line     32 bytes            A, B, C of A*x + B*y + C = 0, slope word
 *   box      Box      32 bytes            high (upper right), low (lower left)
 *   circle   Circle   24 bytes            center, radius
 *   path     GeoPath  16 + 16*n bytes     length word, n, closed, reserved, n points
 *   polygon  Polygon  40 + 16*n bytes     length word, n, bounding box, n points
 *
 * The layouts are also the stored forms.  A stored row aligns doubles to
 * only 4 bytes, so no code here points a Point*, Box* ... into a value's
 * bytes: fixed-size arguments are copied out with geo_load (ZQ_GETARG_POINT
 * and its siblings), results are copied into fresh memory by geo_datum, and
 * the points and bounding box of a path or polygon are read and written one
 * at a time through the accessors below.
 *
 * Invariants of the values this system builds (and relies on):
 *   - Box: high.x >= low.x and high.y >= low.y (every producer goes through
 *     box_fill, or swaps after reading a value in).
 *   - Polygon: at least one point, and the stored bounding box is the one
 *     make_bound_box computes from them.
 *   - GeoPath: point_count >= 0 (0 only from binary input), closed 0 or 1.
 *   - The slope words of Lseg and Line and the reserved word of GeoPath
 *     are 0: they are part of the stored size, never computed or read.
 *   - Every Line built here has B = -1 (y = A*x + C) or A = -1, B = 0 (the
 *     vertical line x = C); line intersection and close_pl rely on it.
 */
#ifndef ZQ_TYPES_GEO_DECLS_H
#define ZQ_TYPES_GEO_DECLS_H

#include <cstddef>

#include "server/foundation/c.h"
#include "server/foundation/fmgr.h"

/* ---- Fuzzy comparison ----
 *
 * An absolute tolerance, whatever the magnitude of the values: two numbers
 * at most GEO_EPSILON apart are equal.  Equality is therefore not transitive.
 */
constexpr double GEO_EPSILON = 1.0E-06;

constexpr bool fuzzy_zero(double a)
{
    return (a <= GEO_EPSILON && a >= -GEO_EPSILON);
}
constexpr bool fuzzy_eq(double a, double b)
{
    return fuzzy_zero(a - b);
}
constexpr bool fuzzy_ne(double a, double b)
{
    return !fuzzy_eq(a, b);
}
constexpr bool fuzzy_lt(double a, double b)
{
    return b - a > GEO_EPSILON;
}
constexpr bool fuzzy_le(double a, double b)
{
    return a - b <= GEO_EPSILON;
}
constexpr bool fuzzy_gt(double a, double b)
{
    return a - b > GEO_EPSILON;
}
constexpr bool fuzzy_ge(double a, double b)
{
    return b - a <= GEO_EPSILON;
}

/* The slope of a vertical line. */
constexpr double GEO_INFINITE_SLOPE = 1.7976931348623157E+308;

/* ---- Layouts ---- */

struct Point {
    float8 x;
    float8 y;
};

struct Lseg {
    Point p[2];
    float8 slope; /* always 0 */
};

struct Line {
    float8 A;
    float8 B;
    float8 C;
    float8 slope; /* always 0 */
};

struct Box {
    Point high;
    Point low;
};

struct Circle {
    Point center;
    float8 radius;
};

static_assert(sizeof(Point) == 16 && offsetof(Point, y) == 8);
static_assert(sizeof(Lseg) == 40 && offsetof(Lseg, slope) == 32);
static_assert(sizeof(Line) == 32 && offsetof(Line, slope) == 24);
static_assert(sizeof(Box) == 32 && offsetof(Box, low) == 16);
static_assert(sizeof(Circle) == 24 && offsetof(Circle, radius) == 16);

/* The header of a path; its points follow at GEOPATH_POINTS. */
struct GeoPath {
    int32 size; /* the length word */
    int32 point_count;
    int32 closed; /* 1 closed, 0 open */
    int32 reserved;
};

/* The header of a polygon; its bounding box sits at POLYGON_BOUND_BOX and
 * its points follow at POLYGON_POINTS (read them with the accessors). */
struct Polygon {
    int32 size; /* the length word */
    int32 point_count;
};

constexpr int32 GEOPATH_POINTS = 16;
constexpr int32 POLYGON_BOUND_BOX = 8;
constexpr int32 POLYGON_POINTS = 40;
static_assert(sizeof(GeoPath) == GEOPATH_POINTS);
static_assert(POLYGON_POINTS == POLYGON_BOUND_BOX + (int32)sizeof(Box));

/* The most points a path or polygon value can hold within the 32-bit size
 * word: one less than the quotient, as the binary forms check. */
constexpr int32 GEOPATH_MAX_POINTS = (INT32_MAX - GEOPATH_POINTS) / (int32)sizeof(Point) - 1;
constexpr int32 POLYGON_MAX_POINTS = (INT32_MAX - POLYGON_POINTS) / (int32)sizeof(Point) - 1;

/* ---- Reading and writing values at 4-aligned addresses ---- */

template <typename T> inline T geo_load(const void *p)
{
    T v;
    memcpy(&v, p, sizeof(T));
    return v;
}

template <typename T> inline void geo_store(void *p, const T &v)
{
    memcpy(p, &v, sizeof(T));
}

/* A fresh by-reference Datum holding a copy of v. */
template <typename T> inline Datum geo_datum(const T &v)
{
    void *p = palloc(sizeof(T));
    geo_store(p, v);
    return PointerGetDatum(p);
}

#define ZQ_GETARG_POINT(n) geo_load<Point>(ZQ_GETARG_POINTER(n))
#define ZQ_GETARG_LSEG(n) geo_load<Lseg>(ZQ_GETARG_POINTER(n))
#define ZQ_GETARG_LINE(n) geo_load<Line>(ZQ_GETARG_POINTER(n))
#define ZQ_GETARG_BOX(n) geo_load<Box>(ZQ_GETARG_POINTER(n))
#define ZQ_GETARG_CIRCLE(n) geo_load<Circle>(ZQ_GETARG_POINTER(n))
#define ZQ_RETURN_GEO(v) return geo_datum(v)

/* Plain (detoasted) path and polygon arguments, and private copies. */
#define ZQ_GETARG_PATH_P(n) ((GeoPath *)ZQ_GETARG_VARLENA_P(n))
#define ZQ_GETARG_PATH_P_COPY(n) ((GeoPath *)ZQ_DETOAST_DATUM_COPY(ZQ_GETARG_DATUM(n)))
#define ZQ_GETARG_POLYGON_P(n) ((Polygon *)ZQ_GETARG_VARLENA_P(n))

/* A run of points packed at a 4-aligned address: the points of a path or a
 * polygon.  Reading copies one point out. */
struct PointArray {
    const char *base;
    int count;

    Point operator[](int i) const
    {
        Assert(i >= 0 && i < count);
        return geo_load<Point>(base + (size_t)i * sizeof(Point));
    }
};

inline PointArray path_points(const GeoPath *path)
{
    return PointArray{(const char *)path + GEOPATH_POINTS, path->point_count};
}

inline void path_set_point(GeoPath *path, int i, const Point &pt)
{
    Assert(i >= 0 && i < path->point_count);
    geo_store((char *)path + GEOPATH_POINTS + (size_t)i * sizeof(Point), pt);
}

inline PointArray poly_points(const Polygon *poly)
{
    return PointArray{(const char *)poly + POLYGON_POINTS, poly->point_count};
}

inline void poly_set_point(Polygon *poly, int i, const Point &pt)
{
    Assert(i >= 0 && i < poly->point_count);
    geo_store((char *)poly + POLYGON_POINTS + (size_t)i * sizeof(Point), pt);
}

inline Box poly_bound_box(const Polygon *poly)
{
    return geo_load<Box>((const char *)poly + POLYGON_BOUND_BOX);
}

/* New zero-filled values of n points with size and count set; ERROR 54000
 * "too many points requested" beyond the limits above. */
GeoPath *path_alloc(int64 n, bool closed);
Polygon *poly_alloc(int64 n);

/* ---- Text forms (geo_io.cpp) ---- */

/* Writing: numbers with "%.*g" at 15 + extra_float_digits digits (1 at
 * least); a pair as "x,y".  The buffers need 25 and 50 bytes. */
enum class PathEncodeMode { none, open, closed };

/* ERROR 0A000 "function \"name\" not implemented". */
[[noreturn]] void geo_not_implemented(const char *name);

Box box_fill(float8 x1, float8 x2, float8 y1, float8 y2);
/* Stores the bounding box of the polygon's points (22023 for none). */
void make_bound_box(Polygon *poly);

/* ---- Points and lines (geo_point_line.cpp) ---- */

inline Point point_construct(float8 x, float8 y)
{
    return Point{x, y};
}
/* Both coordinates fuzzily equal. */
inline bool point_eq_internal(const Point &pt1, const Point &pt2)
{
    return fuzzy_eq(pt1.x, pt2.x) && fuzzy_eq(pt1.y, pt2.y);
}
float8 point_dt(const Point &pt1, const Point &pt2);
float8 point_sl(const Point &pt1, const Point &pt2);
void line_construct_pts(Line *line, const Point &pt1, const Point &pt2);
Line line_construct_pm(const Point &pt, float8 m);
/* False when the lines are parallel (identical lines included). */
bool line_interpt_internal(const Line &l1, const Line &l2, Point *result);
float8 dist_pl_internal(const Point &pt, const Line &line);
bool on_pl_internal(const Point &pt, const Line &line);

/* ---- Line segments (geo_lseg.cpp) ---- */

void statlseg_construct(Lseg *lseg, const Point &pt1, const Point &pt2);
/* False when the segment does not meet the line. */
bool has_interpt_sl(const Lseg &lseg, const Line &line);
bool lseg_intersect_internal(const Lseg &l1, const Lseg &l2);
float8 dist_ps_internal(const Point &pt, const Lseg &lseg);
float8 lseg_dt(const Lseg &l1, const Lseg &l2);
Point close_ps_internal(const Point &pt, const Lseg &lseg);
Point close_lseg_internal(const Lseg &l1, const Lseg &l2);

/* ---- Boxes (geo_box.cpp) ---- */

inline Box box_construct(float8 x1, float8 x2, float8 y1, float8 y2)
{
    return box_fill(x1, x2, y1, y2);
}
bool box_ov(const Box &box1, const Box &box2);
bool box_contain_internal(const Box &box1, const Box &box2);

/* ---- Polygons (geo_poly.cpp) ---- */

/* 0 outside, 1 inside, 2 on the boundary. */
int point_inside(const Point &pt, PointArray plist);

/* ---- Circles (geo_circle.cpp) ---- */

/* ---- Arithmetic (geo_arith.cpp) ---- */

#endif
