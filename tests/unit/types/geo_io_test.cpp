// Geometric types: text input and output of all seven, the output precision,
// binary forms and their checks, and values read at 4-aligned addresses.
#include <cstring>

#include "server/catalog/catalog_oids.h"
#include "tests/unit/types/array_test_util.h"
#include "tests/unit/types/geo_test.h"

namespace
{

const int BINARY = ERRCODE_INVALID_BINARY_REPRESENTATION;

// Parses with one function and prints with the other in a single step, so a mismatch may come from
// either side. A Datum does not carry its type, so both functions must belong to the same one.
std::string round_text(ZQFunction in, ZQFunction out, const char *text)
{
    return text_of(out, value_of(in, text));
}

// A box is printed from its upper right corner, whichever two opposite corners came in:
// (1,0),(0,1) spans 0 to 1 in both x and y, hence (1,1),(0,0). A segment keeps its end points in
// the given order. Square brackets make a path open; with parentheses or bare numbers it is
// closed.
TEST_F(GeoTest, TextInputAcceptsEachSpellingAndPrintsOneForm)
{
    const struct {
        ZQFunction in, out;
        const char *text, *printed;
    } cases[] = {
        {point_in, point_out, "(1,2)", "(1,2)"},
        {point_in, point_out, "1,2", "(1,2)"},
        {point_in, point_out, " ( 1 , 2 ) ", "(1,2)"},
        {point_in, point_out, "(1e2,-.5)", "(100,-0.5)"},
        {box_in, box_out, "(0,0),(1,1)", "(1,1),(0,0)"},
        {box_in, box_out, "(1,1),(0,0)", "(1,1),(0,0)"},
        {box_in, box_out, "(1,0),(0,1)", "(1,1),(0,0)"},
        {box_in, box_out, "((0,1),(1,0))", "(1,1),(0,0)"},
        {lseg_in, lseg_out, "[(0,0),(1,1)]", "[(0,0),(1,1)]"},
        {lseg_in, lseg_out, "(1,1),(0,0)", "[(1,1),(0,0)]"},
        {path_in, path_out, "[(1,2),(3,4)]", "[(1,2),(3,4)]"},
        {path_in, path_out, "((1,2),(3,4))", "((1,2),(3,4))"},
        {path_in, path_out, "(1,2),(3,4)", "((1,2),(3,4))"},
        {path_in, path_out, "1,2,3,4", "((1,2),(3,4))"},
        {path_in, path_out, "(1,2,3,4)", "((1,2),(3,4))"},
        {path_in, path_out, " ( 1,2 , 3,4 ) ", "((1,2),(3,4))"},
        {path_in, path_out, "(1,2)", "((1,2))"},
        {poly_in, poly_out, "(0,0),(1,0),(0,1)", "((0,0),(1,0),(0,1))"},
        {poly_in, poly_out, "((0,0),(1,0),(0,1))", "((0,0),(1,0),(0,1))"},
        {circle_in, circle_out, "<(1,2),3>", "<(1,2),3>"},
        {circle_in, circle_out, "((1,2),3)", "<(1,2),3>"},
        {circle_in, circle_out, "1,2,3", "<(1,2),3>"},
        {circle_in, circle_out, " < ( 1 , 2 ) , 3 > ", "<(1,2),3>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(round_text(c.in, c.out, c.text), c.printed) << c.text;
}

// The rows cover text left over after a valid value, missing brackets, the wrong kind of bracket
// and too few numbers. A negative radius is reported as a syntax error too.
TEST_F(GeoTest, TextInputErrors)
{
    const struct {
        ZQFunction in;
        const char *type, *text;
    } cases[] = {
        {point_in, "point", "(1,2"},
        {point_in, "point", "1,2 x"},
        {point_in, "point", "1,2,3"},
        {point_in, "point", ""},
        {point_in, "point", "(a,1)"},
        {lseg_in, "lseg", "[(0,0),(1,1)] x"},
        {lseg_in, "lseg", "(0,0)"},
        {box_in, "box", "[(0,0),(1,1)]"},
        {box_in, "box", "(0,0),(1,1) x"},
        {path_in, "path", "(1,2),(3"},
        {path_in, "path", "(1,2),(3,4) x"},
        {path_in, "path", "(1,2,3,4) x"},
        {path_in, "path", "((1,2),(3,4)) x"},
        {path_in, "path", ""},
        {path_in, "path", "[(1,2),(3,4)"},
        {poly_in, "polygon", "[(0,0),(1,1)]"},
        {poly_in, "polygon", "(0,0),(1,1) x"},
        {poly_in, "polygon", "(0,0),(1"},
        {circle_in, "circle", "(1,2),3"},
        {circle_in, "circle", "<1,2,3>"},
        {circle_in, "circle", "<(1,2),-1>"},
        {circle_in, "circle", "<(1,2),3> x"},
        {circle_in, "circle", "<(1,2),3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::string msg =
            std::string("invalid input syntax for type ") + c.type + ": \"" + c.text + "\"";
        EXPECT_ZQ_ERROR(value_of(c.in, c.text), SYNTAX, msg.c_str());
    }
}

// (1,1) is no vertex of this triangle: the box has to take the extremes of x and of y separately.
TEST_F(GeoTest, PolygonInputComputesTheBoundingBox)
{
    Datum poly = value_of(poly_in, "(0,0),(1,0),(0,1)");
    EXPECT_EQ(text_of(box_out, DirectFunctionCall1(poly_box, poly)), "(1,1),(0,0)");
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(poly_npoints, poly)), 3);
}

TEST_F(GeoTest, OutputPrecisionFollowsExtraFloatDigits)
{
    const struct {
        int extra;
        const char *text, *printed;
    } cases[] = {
        {0, "(0.1,0.1)", "(0.1,0.1)"},
        {2, "(0.1,0.1)", "(0.10000000000000001,0.10000000000000001)"},
        {-15, "(12.5,12.5)", "(1e+01,1e+01)"},
        {2, "(-1.2345678901234568e-300,1)", "(-1.2345678901234568e-300,1)"},
    };
    for (const auto &c : cases) {
        // A global, so it must be set before round_text prints, and it keeps its value after the
        // loop. The circle check sets it again and so does not lean on the last row.
        extra_float_digits = c.extra;
        EXPECT_EQ(round_text(point_in, point_out, c.text), c.printed) << c.extra;
    }
    extra_float_digits = 2;
    EXPECT_EQ(round_text(circle_in, circle_out, "<(0.1,-0.1),0.1>"),
              "<(0.10000000000000001,-0.10000000000000001),0.10000000000000001>");
}

TEST_F(GeoTest, LineHasNoTextOrBinaryForm)
{
    const char *msg = "type \"line\" not yet implemented";
    const int code = ERRCODE_FEATURE_NOT_SUPPORTED;
    EXPECT_ZQ_ERROR(value_of(line_in, "(0,0),(1,1)"), code, msg);
    Datum line = datum_of(LINE("(0,0),(1,1)"));
    EXPECT_ZQ_ERROR(text_of(line_out, line), code, msg);
    EXPECT_ZQ_ERROR(sent_bytes(line_send, line), code, msg);
    EXPECT_ZQ_ERROR(received(line_recv, std::string(32, '\0')), code, msg);
}

// A point takes 16 bytes, two doubles. A path adds a flag byte and a four-byte count, so three
// points give 1 + 4 + 48 = 53. A polygon has the count but no flag, and its bounding box is not
// sent: 4 + 48 = 52.
TEST_F(GeoTest, BinaryFormsRoundTrip)
{
    const struct {
        ZQFunction in, out, send, recv;
        const char *text;
        size_t bytes;
    } cases[] = {
        {point_in, point_out, point_send, point_recv, "(1.5,-2)", 16},
        {lseg_in, lseg_out, lseg_send, lseg_recv, "[(1,2),(3,4)]", 32},
        {box_in, box_out, box_send, box_recv, "(3,4),(1,2)", 32},
        {path_in, path_out, path_send, path_recv, "[(1,2),(3,4),(5,6)]", 1 + 4 + 48},
        {path_in, path_out, path_send, path_recv, "((1,2),(3,4))", 1 + 4 + 32},
        {poly_in, poly_out, poly_send, poly_recv, "((0,0),(1,0),(0,1))", 4 + 48},
        {circle_in, circle_out, circle_send, circle_recv, "<(1,2),0.25>", 24},
    };
    // With 17 digits, a double changed on the way could not print as the same text.
    extra_float_digits = 2;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::string bytes = sent_bytes(c.send, value_of(c.in, c.text));
        EXPECT_EQ(bytes.size(), c.bytes);
        EXPECT_EQ(text_of(c.out, received(c.recv, bytes)), c.text);
    }
    // Network byte order: 1.5 is 0x3FF8000000000000.
    std::string point = sent_bytes(point_send, value_of(point_in, "(1.5,0)"));
    // The round trips would also pass if sending and receiving both used host order, so the bytes
    // are checked as well. The length 8 is needed because the literal holds zero bytes and would
    // otherwise end at the first.
    EXPECT_EQ(point.substr(0, 8), std::string("\x3F\xF8\0\0\0\0\0\0", 8));
}

// The body of a binary path or polygon: closed flag (paths only), count, and
// the points as big-endian doubles.
std::string be32(int32 v)
{
    // The shifts 24, 16, 8 and 0 put the high byte first on any host. The count 134217725, or
    // 0x07FFFFFD, becomes 07 FF FF FD, and -1 becomes four FF bytes.
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++)
        s[i] = (char)((uint32)v >> (24 - 8 * i));
    return s;
}

std::string be_double(double d)
{
    uint64 bits;
    // Shifts need an integer, and a pointer cast to get one would break the aliasing rules.
    memcpy(&bits, &d, 8);
    std::string s(8, '\0');
    for (int i = 0; i < 8; i++)
        s[i] = (char)(bits >> (56 - 8 * i));
    return s;
}

TEST_F(GeoTest, BinaryInputChecks)
{
    // A box with its corners the other way round is stored normalised.
    std::string box = be_double(0) + be_double(0) + be_double(1) + be_double(1);
    EXPECT_EQ(text_of(box_out, received(box_recv, box)), "(1,1),(0,0)");

    // Paths without points exist only in binary form; they print as brackets.
    Datum closed = received(path_recv, std::string("\x01", 1) + be32(0));
    // Without the explicit length 1 the zero flag would end the literal at once, and the message
    // would lack its first byte.
    Datum open = received(path_recv, std::string("\x00", 1) + be32(0));
    EXPECT_EQ(text_of(path_out, closed), "()");
    EXPECT_EQ(text_of(path_out, open), "[]");
    EXPECT_EQ(sent_bytes(path_send, open), std::string("\x00", 1) + be32(0));
    // Any nonzero byte reads as closed.
    EXPECT_EQ(text_of(path_out, received(path_recv, std::string("\x07", 1) + be32(1) +
                                                        be_double(1) + be_double(2))),
              "((1,2))");

    // A path of n points takes 16 + 16n bytes: 134217725 gives 2147483616, which fits an int32 and
    // passes the count check, so the missing points are reported instead. One more is refused. A
    // polygon has a larger header, so its limit is lower and 134217725 is already too many. The
    // count errors appear although no points follow, so the count is checked before any are read.
    const struct {
        ZQFunction recv;
        std::string bytes;
        int sqlstate;
        const char *message;
    } cases[] = {
        {path_recv, std::string("\x01", 1) + be32(-1), BINARY,
         "invalid number of points in external \"path\" value"},
        {path_recv, std::string("\x01", 1) + be32(134217726), BINARY,
         "invalid number of points in external \"path\" value"},
        {path_recv, std::string("\x01", 1) + be32(134217725), ERRCODE_PROTOCOL_VIOLATION,
         "insufficient data left in message"},
        {poly_recv, be32(134217725), BINARY,
         "invalid number of points in external \"polygon\" value"},
        {poly_recv, be32(0), ERRCODE_INVALID_PARAMETER_VALUE,
         "cannot create bounding box for empty polygon"},
        {poly_recv, be32(2) + be_double(0), ERRCODE_PROTOCOL_VIOLATION,
         "insufficient data left in message"},
        {circle_recv, be_double(0) + be_double(0) + be_double(-1), BINARY,
         "invalid radius in external \"circle\" value"},
    };
    for (const auto &c : cases)
        EXPECT_ZQ_ERROR(received(c.recv, c.bytes), c.sqlstate, c.message);
}

// Stored rows align doubles to 4 bytes only: values there read correctly.
TEST_F(GeoTest, ValuesAtFourAlignedAddresses)
{
    char *buf = (char *)palloc(64);
    // Picks an address off the 8-byte boundary: a buffer that starts on one is entered 4 bytes in,
    // another is used as it is. The 64 bytes leave room for this shift.
    char *at4 = ((uintptr_t)buf % 8 == 0) ? buf + 4 : buf;
    memcpy(at4, DatumGetPointer(value_of(box_in, "(2,3),(0,1)")), sizeof(Box));
    EXPECT_EQ(text_of(box_out, PointerGetDatum(at4)), "(2,3),(0,1)");
    EXPECT_EQ(DatumGetFloat8(DirectFunctionCall1(box_area, PointerGetDatum(at4))), 4.0);

    memcpy(at4, DatumGetPointer(value_of(circle_in, "<(1,2),3>")), sizeof(Circle));
    EXPECT_EQ(DatumGetFloat8(DirectFunctionCall1(circle_radius, PointerGetDatum(at4))), 3.0);
}

TEST_F(GeoTest, LayoutsOfBuiltValues)
{
    // The slope words and the reserved word are zero.
    Lseg lseg = geo_load<Lseg>(DatumGetPointer(value_of(lseg_in, "[(1,2),(3,4)]")));
    EXPECT_EQ(lseg.slope, 0.0);
    Line line = geo_load<Line>(DatumGetPointer(datum_of(LINE("(0,0),(1,1)"))));
    EXPECT_EQ(line.slope, 0.0);
    const GeoPath *path = (const GeoPath *)DatumGetPointer(value_of(path_in, "[(1,2),(3,4)]"));
    // 16 bytes come before the points and each point takes 16, so two points make 48. The polygon
    // below has 40 bytes before its points and makes 72.
    EXPECT_EQ(path->size, 16 + 2 * 16);
    EXPECT_EQ(path->reserved, 0);
    EXPECT_EQ(path->closed, 0);
    const Polygon *poly = (const Polygon *)DatumGetPointer(value_of(poly_in, "(1,2),(3,4)"));
    EXPECT_EQ(poly->size, 40 + 2 * 16);
}

// Arrays of the geometric and network types, through the element types'
// catalog rows (a box array separates its elements with ";").
TEST_F(GeoTest, ArraysOfGeometricAndNetworkValues)
{
    const struct {
        Oid elemtype;
        const char *in, *out;
    } cases[] = {
        {POINTOID, "{\"(1,2)\",\"(3,4)\"}", "{\"(1,2)\",\"(3,4)\"}"},
        {BOXOID, "{(1,1),(0,0);(2,3),(4,5)}", "{(1,1),(0,0);(4,5),(2,3)}"},
        {CIRCLEOID, "{\"<(1,2),3>\"}", "{\"<(1,2),3>\"}"},
        {PATHOID, "{\"[(1,2),(3,4)]\"}", "{\"[(1,2),(3,4)]\"}"},
        {INETOID, "{10.0.0.1,::1/64}", "{10.0.0.1,::1/64}"},
        {CIDROID, "{10.1}", "{10.1.0.0/16}"},
        {MACADDROID, "{08002b010203}", "{08:00:2b:01:02:03}"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(array_text(array_of(c.in, c.elemtype)), c.out) << c.in;
}

} // namespace
