/*
 * Geometric types: text and binary input and output, and the shared
 * readers and writers of numbers, coordinate pairs and point lists.
 *
 * Readers work on the input text in place and return the position they
 * reached (null when the text does not parse); the input functions then
 * decide whether anything may follow.  Numbers are read by strtod, so every
 * form it accepts is a number, and written with "%.*g" at 15 +
 * extra_float_digits significant digits, so a value read back from its text
 * is the same double when extra_float_digits is 2.
 *
 * A path or polygon text is sized once from its comma count (pair_count),
 * and its points are decoded straight into the new value.
 */
#include <cctype>
#include <cfloat>
#include <cstdio>
#include <cstdlib>

#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/wzformat.h"
#include "server/types/float.h"
#include "server/types/geo_decls.h"

/* Characters of one number at the largest precision (17): sign, digit,
 * point, 16 digits and a 5-character exponent. */
static constexpr int P_MAXLEN = 24;
/* One point of a list: "(", two numbers, ",", ")" and ",". */
static constexpr int POINT_TEXT_LEN = 2 * P_MAXLEN + 4;
static_assert(POINT_TEXT_LEN == 52);

static const char *skip_space(const char *s)
{
    while (isspace((unsigned char)*s))
        s++;
    return s;
}

[[noreturn]] static void geo_syntax_error(const char *type, const char *str)
{
    ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                    errmsg("invalid input syntax for type %s: \"%s\"", type, str)));
}

[[noreturn]] static void too_many_points(void)
{
    ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("too many points requested")));
}

GeoPath *path_alloc(int64 n, bool closed)
{
    if (n < 0 || n > GEOPATH_MAX_POINTS)
        too_many_points();
    int32 size = GEOPATH_POINTS + (int32)n * (int32)sizeof(Point);
    GeoPath *path = palloc0_sized<GeoPath>(size);
    path->size = size;
    path->point_count = (int32)n;
    path->closed = closed ? 1 : 0;
    return path;
}

Polygon *poly_alloc(int64 n)
{
    if (n < 0 || n > POLYGON_MAX_POINTS)
        too_many_points();
    int32 size = POLYGON_POINTS + (int32)n * (int32)sizeof(Point);
    Polygon *poly = palloc0_sized<Polygon>(size);
    poly->size = size;
    poly->point_count = (int32)n;
    return poly;
}

void geo_not_implemented(const char *name)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("function \"%s\" not implemented", name)));
}

/* ---- Reading ---- */

/* Each reader skips white space, reads, skips the white space after, and
 * returns the position reached, or null when the text does not parse. */
static const char *single_decode(const char *str, float8 *x)
{
    str = skip_space(str);
    char *end;
    *x = strtod(str, &end);
    if (end == str)
        return nullptr;
    return skip_space(end);
}

static const char *pair_decode(const char *str, float8 *x, float8 *y)
{
    const char *s = skip_space(str);
    bool has_delim = (*s == '(');
    if (has_delim)
        s++;
    s = single_decode(s, x);
    if (s == nullptr || *s != ',')
        return nullptr;
    s = single_decode(s + 1, y);
    if (s == nullptr)
        return nullptr;
    if (has_delim) {
        if (*s != ')')
            return nullptr;
        s = skip_space(s + 1);
    }
    return s;
}

/* Pairs in a comma-separated list: (commas + 1) / 2, or -1 for an even
 * number of commas. */
static int pair_count(const char *s, char delim)
{
    int ndelim = 0;
    for (; *s; s++)
        if (*s == delim)
            ndelim++;
    return (ndelim % 2) ? (ndelim + 1) / 2 : -1;
}

/* Reads npts points into the packed array at points (4-aligned will do);
 * *isopen tells whether the list was written in brackets (allowed only with
 * opentype). */
static const char *path_decode(bool opentype, int npts, const char *str, bool *isopen, void *points)
{
    int depth = 0;
    const char *s = skip_space(str);
    *isopen = false;

    if (*s == '[') {
        /* An open list in brackets. */
        if (!opentype)
            return nullptr;
        depth = 1;
        *isopen = true;
        s = skip_space(s + 1);
    } else if (*s == '(') {
        /* "((" opens a list of parenthesised pairs; a "(" that is the last
         * one of the text encloses bare pairs; any other belongs to the
         * first pair. */
        const char *cp = skip_space(s + 1);
        if (*cp == '(') {
            depth = 1;
            s = cp;
        } else if (strrchr(s, '(') == s) {
            depth = 1;
            s = cp;
        }
    }

    for (int i = 0; i < npts; i++) {
        Point pt;
        s = pair_decode(s, &pt.x, &pt.y);
        if (s == nullptr)
            return nullptr;
        geo_store((char *)points + (size_t)i * sizeof(Point), pt);
        if (*s == ',')
            s++;
    }

    while (depth > 0) {
        if (*s == ')' || (*s == ']' && *isopen && depth == 1)) {
            depth--;
            s = skip_space(s + 1);
        } else {
            return nullptr;
        }
    }
    return s;
}

/* ---- Writing ---- */

static int geo_precision(void)
{
    int ndig = DBL_DIG + extra_float_digits;
    return ndig < 1 ? 1 : ndig;
}

static void single_encode(float8 x, char *str)
{
    snprintf(str, P_MAXLEN + 1, "%.*g", geo_precision(), x);
}

static void pair_encode(float8 x, float8 y, char *str)
{
    int ndig = geo_precision();
    snprintf(str, 2 * P_MAXLEN + 2, "%.*g,%.*g", ndig, x, ndig, y);
}

static char *path_encode(PathEncodeMode mode, int npts, PointArray points)
{
    Assert(npts >= 0 && npts == points.count);
    int64 size = (int64)npts * POINT_TEXT_LEN + 2;
    if (size > INT32_MAX)
        too_many_points();
    char *result = (char *)palloc(size + 1);
    char *cp = result;

    if (mode == PathEncodeMode::closed)
        *cp++ = '(';
    else if (mode == PathEncodeMode::open)
        *cp++ = '[';
    if (npts == 0) {
        /* Only binary input makes a path without points: the brackets alone. */
        if (mode != PathEncodeMode::none)
            *cp++ = (mode == PathEncodeMode::closed) ? ')' : ']';
        *cp = '\0';
        return result;
    }

    for (int i = 0; i < npts; i++) {
        Point pt = points[i];
        *cp++ = '(';
        pair_encode(pt.x, pt.y, cp);
        cp += strlen(cp);
        *cp++ = ')';
        *cp++ = ',';
    }
    /* The last "," closes the list, or goes. */
    cp--;
    if (mode == PathEncodeMode::closed)
        *cp++ = ')';
    else if (mode == PathEncodeMode::open)
        *cp++ = ']';
    *cp = '\0';
    return result;
}

/* ---- Boxes and bounding boxes ---- */

Box box_fill(float8 x1, float8 x2, float8 y1, float8 y2)
{
    Box box;
    if (x1 > x2) {
        box.high.x = x1;
        box.low.x = x2;
    } else {
        box.high.x = x2;
        box.low.x = x1;
    }
    if (y1 > y2) {
        box.high.y = y1;
        box.low.y = y2;
    } else {
        box.high.y = y2;
        box.low.y = y1;
    }
    return box;
}

void make_bound_box(Polygon *poly)
{
    PointArray pts = poly_points(poly);
    if (pts.count <= 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("cannot create bounding box for empty polygon")));
    Point first = pts[0];
    float8 x1 = first.x, x2 = first.x, y1 = first.y, y2 = first.y;
    for (int i = 1; i < pts.count; i++) {
        Point pt = pts[i];
        if (pt.x < x1)
            x1 = pt.x;
        if (pt.x > x2)
            x2 = pt.x;
        if (pt.y < y1)
            y1 = pt.y;
        if (pt.y > y2)
            y2 = pt.y;
    }
    geo_store((char *)poly + POLYGON_BOUND_BOX, box_fill(x1, x2, y1, y2));
}

/* Swaps the corners' coordinates where needed, so that high is above and
 * to the right of low. */
static void box_normalize(Box *box)
{
    if (box->high.x < box->low.x) {
        float8 x = box->high.x;
        box->high.x = box->low.x;
        box->low.x = x;
    }
    if (box->high.y < box->low.y) {
        float8 y = box->high.y;
        box->high.y = box->low.y;
        box->low.y = y;
    }
}

/* ---- Binary forms ---- */

static Point recv_point(StringInfo buf)
{
    Point pt;
    pt.x = wz_getmsgfloat8(buf);
    pt.y = wz_getmsgfloat8(buf);
    return pt;
}

static void send_point(StringInfo buf, const Point &pt)
{
    wz_sendfloat8(buf, pt.x);
    wz_sendfloat8(buf, pt.y);
}

/* The binary form of the fixed-size types: their first n doubles in order
 * (a segment's slope word is not sent). */
static bytea *send_doubles(const void *value, int n)
{
    StringInfoData buf;
    wz_begintypsend(&buf);
    for (int i = 0; i < n; i++)
        wz_sendfloat8(&buf, geo_load<float8>((const char *)value + i * sizeof(float8)));
    return wz_endtypsend(&buf);
}

static void recv_doubles(StringInfo buf, void *value, int n)
{
    for (int i = 0; i < n; i++)
        geo_store((char *)value + i * sizeof(float8), wz_getmsgfloat8(buf));
}

/* A point count from a message, checked against the type's limit, and
 * against the bytes left, so that a short message is refused before its
 * claimed size is allocated. */
static int32 recv_point_count(StringInfo buf, int32 max_points, const char *type)
{
    int32 npts = (int32)wz_getmsgint(buf, sizeof(int32));
    if (npts < 0 || npts > max_points)
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                        errmsg("invalid number of points in external \"%s\" value", type)));
    if ((int64)npts * (int64)(2 * sizeof(float8)) > (int64)(buf->len - buf->cursor))
        ereport(ERROR,
                (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("insufficient data left in message")));
    return npts;
}

/* ---- point ---- */

Datum point_in(ZQ_FUNCTION_ARGS)
{
    const char *str = ZQ_GETARG_CSTRING(0);
    Point pt;
    const char *s = pair_decode(str, &pt.x, &pt.y);
    if (s == nullptr || *s != '\0')
        geo_syntax_error("point", str);
    ZQ_RETURN_GEO(pt);
}

Datum point_out(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_CSTRING(
        path_encode(PathEncodeMode::none, 1, PointArray{(const char *)ZQ_GETARG_POINTER(0), 1}));
}

Datum point_recv(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_GEO(recv_point((StringInfo)ZQ_GETARG_POINTER(0)));
}

Datum point_send(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BYTEA_P(send_doubles(ZQ_GETARG_POINTER(0), 2));
}

/* ---- lseg ---- */

Datum lseg_in(ZQ_FUNCTION_ARGS)
{
    const char *str = ZQ_GETARG_CSTRING(0);
    Lseg lseg = {};
    bool isopen;
    const char *s = path_decode(true, 2, str, &isopen, lseg.p);
    if (s == nullptr || *s != '\0')
        geo_syntax_error("lseg", str);
    ZQ_RETURN_GEO(lseg);
}

Datum lseg_out(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_CSTRING(
        path_encode(PathEncodeMode::open, 2, PointArray{(const char *)ZQ_GETARG_POINTER(0), 2}));
}

Datum lseg_recv(ZQ_FUNCTION_ARGS)
{
    Lseg lseg = {};
    recv_doubles((StringInfo)ZQ_GETARG_POINTER(0), lseg.p, 4);
    ZQ_RETURN_GEO(lseg);
}

Datum lseg_send(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BYTEA_P(send_doubles(ZQ_GETARG_POINTER(0), 4));
}

/* ---- line: no text or binary form ---- */

[[noreturn]] static void line_not_implemented(void)
{
    ereport(ERROR,
            (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("type \"line\" not yet implemented")));
}

Datum line_in(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    line_not_implemented();
}

Datum line_out(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    line_not_implemented();
}

Datum line_recv(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    line_not_implemented();
}

Datum line_send(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    line_not_implemented();
}

/* ---- box ---- */

Datum box_in(ZQ_FUNCTION_ARGS)
{
    const char *str = ZQ_GETARG_CSTRING(0);
    Box box;
    bool isopen;
    const char *s = path_decode(false, 2, str, &isopen, &box);
    if (s == nullptr || *s != '\0')
        geo_syntax_error("box", str);
    box_normalize(&box);
    ZQ_RETURN_GEO(box);
}

Datum box_out(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_CSTRING(
        path_encode(PathEncodeMode::none, 2, PointArray{(const char *)ZQ_GETARG_POINTER(0), 2}));
}

Datum box_recv(ZQ_FUNCTION_ARGS)
{
    Box box;
    recv_doubles((StringInfo)ZQ_GETARG_POINTER(0), &box, 4);
    box_normalize(&box);
    ZQ_RETURN_GEO(box);
}

Datum box_send(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BYTEA_P(send_doubles(ZQ_GETARG_POINTER(0), 4));
}

/* ---- path ---- */

Datum path_in(ZQ_FUNCTION_ARGS)
{
    const char *str = ZQ_GETARG_CSTRING(0);
    int npts = pair_count(str, ',');
    if (npts < 1)
        geo_syntax_error("path", str);

    /* A "(" that is the last one of the text encloses bare pairs. */
    const char *s = skip_space(str);
    int depth = 0;
    if (*s == '(' && strrchr(s, '(') == s) {
        s++;
        depth = 1;
    }

    GeoPath *path = path_alloc(npts, true);
    bool isopen;
    s = path_decode(true, npts, s, &isopen, (char *)path + GEOPATH_POINTS);
    if (s == nullptr)
        geo_syntax_error("path", str);
    if (depth == 1) {
        if (*s != ')')
            geo_syntax_error("path", str);
        s = skip_space(s + 1);
    }
    /* Nothing may follow the list, enclosed or not. */
    if (*s != '\0')
        geo_syntax_error("path", str);
    path->closed = isopen ? 0 : 1;
    ZQ_RETURN_POINTER(path);
}

Datum path_out(ZQ_FUNCTION_ARGS)
{
    GeoPath *path = ZQ_GETARG_PATH_P(0);
    PathEncodeMode mode = path->closed ? PathEncodeMode::closed : PathEncodeMode::open;
    ZQ_RETURN_CSTRING(path_encode(mode, path->point_count, path_points(path)));
}

Datum path_recv(ZQ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo)ZQ_GETARG_POINTER(0);
    bool closed = wz_getmsgbyte(buf) != 0;
    int32 npts = recv_point_count(buf, GEOPATH_MAX_POINTS, "path");
    GeoPath *path = path_alloc(npts, closed);
    for (int i = 0; i < npts; i++)
        path_set_point(path, i, recv_point(buf));
    ZQ_RETURN_POINTER(path);
}

Datum path_send(ZQ_FUNCTION_ARGS)
{
    GeoPath *path = ZQ_GETARG_PATH_P(0);
    PointArray pts = path_points(path);
    StringInfoData buf;
    wz_begintypsend(&buf);
    wz_sendint(&buf, path->closed ? 1 : 0, 1);
    wz_sendint(&buf, pts.count, sizeof(int32));
    for (int i = 0; i < pts.count; i++)
        send_point(&buf, pts[i]);
    ZQ_RETURN_BYTEA_P(wz_endtypsend(&buf));
}

/* ---- polygon ---- */

Datum poly_in(ZQ_FUNCTION_ARGS)
{
    const char *str = ZQ_GETARG_CSTRING(0);
    int npts = pair_count(str, ',');
    if (npts < 1)
        geo_syntax_error("polygon", str);
    Polygon *poly = poly_alloc(npts);
    bool isopen;
    const char *s = path_decode(false, npts, str, &isopen, (char *)poly + POLYGON_POINTS);
    if (s == nullptr || *s != '\0')
        geo_syntax_error("polygon", str);
    make_bound_box(poly);
    ZQ_RETURN_POINTER(poly);
}

Datum poly_out(ZQ_FUNCTION_ARGS)
{
    Polygon *poly = ZQ_GETARG_POLYGON_P(0);
    ZQ_RETURN_CSTRING(path_encode(PathEncodeMode::closed, poly->point_count, poly_points(poly)));
}

Datum poly_recv(ZQ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo)ZQ_GETARG_POINTER(0);
    int32 npts = recv_point_count(buf, POLYGON_MAX_POINTS, "polygon");
    Polygon *poly = poly_alloc(npts);
    for (int i = 0; i < npts; i++)
        poly_set_point(poly, i, recv_point(buf));
    make_bound_box(poly);
    ZQ_RETURN_POINTER(poly);
}

Datum poly_send(ZQ_FUNCTION_ARGS)
{
    Polygon *poly = ZQ_GETARG_POLYGON_P(0);
    PointArray pts = poly_points(poly);
    StringInfoData buf;
    wz_begintypsend(&buf);
    wz_sendint(&buf, pts.count, sizeof(int32));
    for (int i = 0; i < pts.count; i++)
        send_point(&buf, pts[i]);
    ZQ_RETURN_BYTEA_P(wz_endtypsend(&buf));
}

/* ---- circle ---- */

Datum circle_in(ZQ_FUNCTION_ARGS)
{
    const char *str = ZQ_GETARG_CSTRING(0);
    Circle circle;
    int depth = 0;
    const char *s = skip_space(str);

    if (*s == '<' || *s == '(') {
        /* An outer delimiter, consumed only when a "(" of the centre
         * follows; otherwise the centre's own parenthesis. */
        depth = 1;
        const char *cp = skip_space(s + 1);
        if (*cp == '(')
            s = cp;
    }
    s = pair_decode(s, &circle.center.x, &circle.center.y);
    if (s == nullptr)
        geo_syntax_error("circle", str);
    if (*s == ',')
        s++;
    s = single_decode(s, &circle.radius);
    if (s == nullptr || circle.radius < 0)
        geo_syntax_error("circle", str);
    while (depth > 0) {
        if (*s == ')' || (depth == 1 && *s == '>')) {
            depth--;
            s = skip_space(s + 1);
        } else {
            geo_syntax_error("circle", str);
        }
    }
    if (*s != '\0')
        geo_syntax_error("circle", str);
    ZQ_RETURN_GEO(circle);
}

Datum circle_out(ZQ_FUNCTION_ARGS)
{
    Circle circle = ZQ_GETARG_CIRCLE(0);
    /* "<(", a pair, "),", a number, ">" and the NUL. */
    constexpr int CIRCLE_TEXT_LEN = 104;
    static_assert(CIRCLE_TEXT_LEN > 3 * P_MAXLEN + 6);
    char *result = (char *)palloc(CIRCLE_TEXT_LEN);
    char *cp = result;
    *cp++ = '<';
    *cp++ = '(';
    pair_encode(circle.center.x, circle.center.y, cp);
    cp += strlen(cp);
    *cp++ = ')';
    *cp++ = ',';
    single_encode(circle.radius, cp);
    cp += strlen(cp);
    *cp++ = '>';
    *cp = '\0';
    ZQ_RETURN_CSTRING(result);
}

Datum circle_recv(ZQ_FUNCTION_ARGS)
{
    Circle circle;
    recv_doubles((StringInfo)ZQ_GETARG_POINTER(0), &circle, 3);
    if (circle.radius < 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                        errmsg("invalid radius in external \"circle\" value")));
    ZQ_RETURN_GEO(circle);
}

Datum circle_send(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BYTEA_P(send_doubles(ZQ_GETARG_POINTER(0), 3));
}
