/*
 * A loadable module for the SQL tests of user-defined base types: the text
 * input and output functions of "complex", a fixed-length 16-byte value of
 * two doubles written "(re,im)".  The input function refuses anything else
 * with 22P02, as a built-in type's input does.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/palloc.h"

namespace
{

struct Complex {
    double re;
    double im;
};
static_assert(sizeof(Complex) == 16, "the type is declared with internallength = 16");

bool parse_complex(const char *str, Complex *c)
{
    int consumed = 0;
    return sscanf(str, " ( %lf , %lf ) %n", &c->re, &c->im, &consumed) == 2 &&
           str[consumed] == '\0';
}

} // namespace

ZQ_FUNCTION_INFO_V1(complex_in)
extern "C" Datum complex_in(ZQ_FUNCTION_ARGS)
{
    const char *str = ZQ_GETARG_CSTRING(0);
    Complex value;
    if (!parse_complex(str, &value))
        ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                        errmsg("invalid input syntax for complex: \"%s\"", str)));
    /* Values travel by reference and may sit 4-aligned inside rows. */
    char *result = (char *)palloc(sizeof(Complex));
    memcpy(result, &value, sizeof(Complex));
    ZQ_RETURN_POINTER(result);
}

ZQ_FUNCTION_INFO_V1(complex_out)
extern "C" Datum complex_out(ZQ_FUNCTION_ARGS)
{
    Complex value;
    memcpy(&value, ZQ_GETARG_POINTER(0), sizeof(Complex));
    char *result = (char *)palloc(64);
    snprintf(result, 64, "(%g,%g)", value.re, value.im);
    ZQ_RETURN_CSTRING(result);
}
