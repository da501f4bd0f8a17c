// Helpers of the geometric type tests: arguments by text, and lines (which
// have no text form) written as two points they pass through.
#ifndef ZQ_TESTS_UNIT_TYPES_GEO_TEST_H
#define ZQ_TESTS_UNIT_TYPES_GEO_TEST_H

#include "server/types/float.h"
#include "server/types/geo_decls.h"
#include "tests/unit/types/text_call.h"

// The line through the two points of a segment text "(x1,y1),(x2,y2)".
inline Datum test_line_in(FunctionCallInfo fcinfo)
{
    Lseg s = geo_load<Lseg>(DatumGetPointer(DirectFunctionCall1(lseg_in, ZQ_GETARG_DATUM(0))));
    return DirectFunctionCall2(line_construct_pp, geo_datum(s.p[0]), geo_datum(s.p[1]));
}

inline TextArg PT(const char *s)
{
    return {point_in, s};
}
inline TextArg LSEG(const char *s)
{
    return {lseg_in, s};
}
inline TextArg LINE(const char *s)
{
    return {test_line_in, s};
}
inline TextArg BOX(const char *s)
{
    return {box_in, s};
}
inline TextArg PATH(const char *s)
{
    return {path_in, s};
}
inline TextArg POLY(const char *s)
{
    return {poly_in, s};
}
inline TextArg CIRCLE(const char *s)
{
    return {circle_in, s};
}
inline TextArg F8(const char *s)
{
    return {float8in, s};
}
inline TextArg I4(const char *s)
{
    return {int4in, s};
}

// Restores extra_float_digits after each test.
class GeoTest : public testing::Test
{
  protected:
    void TearDown() override { extra_float_digits = 0; }
};

#endif
