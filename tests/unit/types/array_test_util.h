// Helpers of the array, row-value and oid tests: calls through the function
// manager that may return null, and arrays read from and written as text.
#ifndef ZQ_TESTS_UNIT_TYPES_ARRAY_TEST_UTIL_H
#define ZQ_TESTS_UNIT_TYPES_ARRAY_TEST_UTIL_H

#include <initializer_list>
#include <string>

#include "server/catalog/catalog_oids.h"
#include "server/types/array.h"
#include "tests/unit/types/types_test.h"

/* Element types of the array tests. */
const Oid BOOL = 16, CHAR = 18, INT8 = 20, INT2 = 21, INT4 = 23, TEXT = 25, FLOAT8 = 701,
          VARCHAR = 1043, VOID = 2278;

// The result of one call: its value and whether it was null.
struct CallResult {
    Datum value;
    bool isnull;
};

// Calls the function through finfo with non-null arguments (and context as
// the call's context node).
inline CallResult call_info(FmgrInfo *finfo, std::initializer_list<Datum> args,
                            struct Node *context = nullptr)
{
    FunctionCallInfoData fcinfo;
    InitFunctionCallInfoData(fcinfo, finfo, (int16)args.size(), context, nullptr);
    int i = 0;
    for (Datum a : args) {
        fcinfo.arg[i] = a;
        fcinfo.argnull[i++] = false;
    }
    Datum value = FunctionCallInvoke(&fcinfo);
    return {value, fcinfo.isnull};
}

// Looks the function up by OID and calls it once.
inline CallResult call_oid(Oid fn, std::initializer_list<Datum> args)
{
    FmgrInfo finfo;
    fmgr_info(fn, &finfo);
    return call_info(&finfo, args);
}

// An array of element type elemtype read from its text form by array_in.
inline ArrayValue *array_of(const char *text, Oid elemtype, int32 typmod = -1)
{
    Datum d = call_oid(F_ARRAY_IN,
                       {CStringGetDatum(text), ObjectIdGetDatum(elemtype), Int32GetDatum(typmod)})
                  .value;
    return (ArrayValue *)DatumGetPointer(d);
}

// The text form array_out writes.
inline std::string array_text(ArrayValue *a)
{
    return DatumGetCString(call_oid(F_ARRAY_OUT, {PointerGetDatum(a)}).value);
}

inline std::string array_text(Datum a)
{
    return array_text((ArrayValue *)DatumGetPointer(a));
}

#endif
