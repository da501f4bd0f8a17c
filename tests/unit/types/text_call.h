// Calling a built-in function with arguments written as text and reading its
// result as text, so that cases of functions over composite values (points,
// boxes, addresses) fit in tables:
//
//     {box_intersect, {BOX("(2,2),(0,0)"), BOX("(3,3),(1,1)")}, box_out, "(2,2),(1,1)"}
//
// A result of SQL null reads as "NULL".
#ifndef ZQ_TESTS_UNIT_TYPES_TEXT_CALL_H
#define ZQ_TESTS_UNIT_TYPES_TEXT_CALL_H

#include <string>
#include <vector>

#include "tests/unit/types/types_test.h"

// An argument: the text an input function reads.
struct TextArg {
    ZQFunction in;
    const char *text;
};

struct TextCall {
    ZQFunction fn;
    std::vector<TextArg> args;
    ZQFunction out; // the result's output function
    const char *expected;
};

// Input functions are called as the executor calls them: with the element
// type (none) and the type modifier (-1) that some of them read.
inline Datum datum_of(const TextArg &arg)
{
    return DirectFunctionCall3(arg.in, CStringGetDatum(arg.text), ObjectIdGetDatum(InvalidOid),
                               Int32GetDatum(-1));
}

// Calls fn with the given arguments (none null); the result's null flag in
// *isnull.
inline Datum call_args(ZQFunction fn, const std::vector<Datum> &args, bool *isnull)
{
    FunctionCallInfoData fcinfo;
    InitFunctionCallInfoData(fcinfo, nullptr, (int16)args.size(), nullptr, nullptr);
    for (size_t i = 0; i < args.size(); i++) {
        fcinfo.arg[i] = args[i];
        fcinfo.argnull[i] = false;
    }
    Datum result = fn(&fcinfo);
    *isnull = fcinfo.isnull;
    return result;
}

inline std::string call_text(ZQFunction fn, const std::vector<TextArg> &args, ZQFunction out)
{
    std::vector<Datum> values;
    for (const TextArg &a : args)
        values.push_back(datum_of(a));
    bool isnull;
    Datum result = call_args(fn, values, &isnull);
    return isnull ? "NULL" : text_of(out, result);
}

// Runs a table of calls, naming the failing case by its index.
inline void expect_calls(const std::vector<TextCall> &cases)
{
    for (size_t i = 0; i < cases.size(); i++) {
        const TextCall &c = cases[i];
        EXPECT_EQ(call_text(c.fn, c.args, c.out), c.expected) << "case " << i;
    }
}

#endif
