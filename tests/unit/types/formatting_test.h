// Helpers of the template formatting tests: to_char and the readers are
// called through the function manager by the OID of their catalog row (so
// every call also checks that the row reaches the function), a null result
// reading as "NULL".
#ifndef ZQ_TESTS_UNIT_TYPES_FORMATTING_TEST_H
#define ZQ_TESTS_UNIT_TYPES_FORMATTING_TEST_H

#include <string>

#include "server/catalog/catalog_oids.h"
#include "tests/unit/types/text_call.h"

// The catalog row of a formatting function.
inline Oid formatting_oid(ZQFunction fn)
{
    const struct {
        ZQFunction fn;
        Oid oid;
    } rows[] = {
        {timestamp_to_char, F_TIMESTAMP_TO_CHAR},
        {timestamptz_to_char, F_TIMESTAMPTZ_TO_CHAR},
        {interval_to_char, F_INTERVAL_TO_CHAR},
        {numeric_to_char, F_NUMERIC_TO_CHAR},
        {int4_to_char, F_INT4_TO_CHAR},
        {int8_to_char, F_INT8_TO_CHAR},
        {float4_to_char, F_FLOAT4_TO_CHAR},
        {float8_to_char, F_FLOAT8_TO_CHAR},
        {to_date, F_TO_DATE},
        {to_timestamp, F_TO_TIMESTAMP},
        {numeric_to_number, F_NUMERIC_TO_NUMBER},
    };
    for (const auto &r : rows)
        if (r.fn == fn)
            return r.oid;
    ADD_FAILURE() << "not a formatting function";
    return InvalidOid;
}

// fn(a, b) looked up by its OID; the result's null flag in *isnull.
inline Datum call_formatting(ZQFunction fn, Datum a, Datum b, bool *isnull)
{
    FmgrInfo flinfo;
    fmgr_info(formatting_oid(fn), &flinfo);
    EXPECT_EQ(flinfo.fn_addr, fn);
    EXPECT_EQ(flinfo.fn_nargs, 2);
    EXPECT_TRUE(flinfo.fn_strict);
    FunctionCallInfoData fcinfo;
    InitFunctionCallInfoData(fcinfo, &flinfo, 2, nullptr, nullptr);
    fcinfo.arg[0] = a;
    fcinfo.arg[1] = b;
    fcinfo.argnull[0] = fcinfo.argnull[1] = false;
    Datum result = FunctionCallInvoke(&fcinfo);
    *isnull = fcinfo.isnull;
    return result;
}

// fn(value, template) as text, or "NULL".
inline std::string format_with(ZQFunction fn, Datum value, const std::string &fmt)
{
    bool isnull;
    Datum result = call_formatting(fn, value, make_text(fmt), &isnull);
    return isnull ? "NULL" : string_of_text(result);
}

// fn(input, template) read back through the result type's output function.
inline std::string read_with(ZQFunction fn, ZQFunction outfn, const std::string &input,
                             const std::string &fmt)
{
    bool isnull;
    Datum result = call_formatting(fn, make_text(input), make_text(fmt), &isnull);
    return isnull ? "NULL" : text_of(outfn, result);
}

#endif
