// Helpers of the template formatting tests: calling to_char and the
// readers with a template, reading a null result as "NULL".
#ifndef ZQ_TESTS_UNIT_TYPES_FORMATTING_TEST_H
#define ZQ_TESTS_UNIT_TYPES_FORMATTING_TEST_H

#include <string>

#include "tests/unit/types/text_call.h"

// fn(value, template) as text, or "NULL".
inline std::string format_with(ZQFunction fn, Datum value, const std::string &fmt)
{
    bool isnull;
    Datum result = call_args(fn, {value, make_text(fmt)}, &isnull);
    return isnull ? "NULL" : string_of_text(result);
}

// fn(input, template) read back through the result type's output function.
inline std::string read_with(ZQFunction fn, ZQFunction outfn, const std::string &input,
                             const std::string &fmt)
{
    bool isnull;
    Datum result = call_args(fn, {make_text(input), make_text(fmt)}, &isnull);
    return isnull ? "NULL" : text_of(outfn, result);
}

#endif
