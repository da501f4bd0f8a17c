// int8: scanning, text and binary forms, casts and operators.
#include <climits>
#include <cmath>

#include "server/nodes/execnodes.h"
#include "server/nodes/nodes.h"
#include "server/types/int8.h"
#include "tests/unit/types/types_test.h"

namespace
{

// Checks the 64-bit integer type through its function-manager entry points: text and binary
// conversion, casts to and from other number types, and operators on operands of equal or mixed
// width. Results come back as a Datum and are unpacked by one helper before they are compared. The
// binary operators are table-driven: a row names the function, the kinds and values of its
// operands, and either a result or an error message, and one loop builds the Datums and checks the
// outcome. The tests share no mutable state and can run in any order.
const int64 I8MIN = INT64_MIN;
const int64 I8MAX = INT64_MAX;

int64 i8(Datum d)
{
    return DatumGetInt64(d);
}

// Surrounding blanks, an explicit plus sign and leading zeros are accepted. Leading zeros do not
// switch to octal: "-00042" gives -42, where base 8 would give -34. The minimum needs its own rows
// because its magnitude, 9223372036854775808, is one more than the largest positive int64.
TEST(Int8Input, EdgeValuesAndBlanks)
{
    const struct {
        const char *text;
        int64 value;
    } cases[] = {
        {"-9223372036854775808", I8MIN},
        {" -9223372036854775808 ", I8MIN},
        {"9223372036854775807", I8MAX},
        {"+0", 0},
        {"  12  ", 12},
        {"-00042", -42},
    };
    for (const auto &c : cases)
        EXPECT_EQ(i8(value_of(int8in, c.text)), c.value) << c.text;
}

// The message must quote the input unchanged, whichever check refuses it. The last row starts with
// the digits of the minimum and then has one more 0. It is expected as a syntax error rather than
// a range error, because that extra digit counts as a trailing character once the minimum has been
// recognised.
TEST(Int8Input, ErrorsNameTheWholeInput)
{
    const struct {
        const char *text;
        int sqlstate;
        const char *message;
    } cases[] = {
        {"-9223372036854775809", ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE,
         "value \"-9223372036854775809\" is out of range for type bigint"},
        {"9223372036854775808", ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE,
         "value \"9223372036854775808\" is out of range for type bigint"},
        {"99999999999999999999", ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE,
         "value \"99999999999999999999\" is out of range for type bigint"},
        {"- 5", ERRCODE_INVALID_TEXT_REPRESENTATION, "invalid input syntax for integer: \"- 5\""},
        {"", ERRCODE_INVALID_TEXT_REPRESENTATION, "invalid input syntax for integer: \"\""},
        {"12 34", ERRCODE_INVALID_TEXT_REPRESENTATION,
         "invalid input syntax for integer: \"12 34\""},
        {"1e2", ERRCODE_INVALID_TEXT_REPRESENTATION, "invalid input syntax for integer: \"1e2\""},
        // The trailing check follows the special case of the most negative value.
        {"-9223372036854775808x", ERRCODE_INVALID_TEXT_REPRESENTATION,
         "invalid input syntax for integer: \"-9223372036854775808x\""},
        {"-92233720368547758080", ERRCODE_INVALID_TEXT_REPRESENTATION,
         "invalid input syntax for integer: \"-92233720368547758080\""},
    };
    for (const auto &c : cases) {
        // The trace prints the input on failure; without it a failing row could not be told from
        // its neighbours, since they share one source line.
        SCOPED_TRACE(c.text);
        EXPECT_ZQ_ERROR(value_of(int8in, c.text), c.sqlstate, c.message);
    }
}

// With true as the second argument, bad input is reported by a false return instead of an error.
TEST(Int8Input, ScanWithoutErrorsLeavesResultAlone)
{
    // 77 is a marker that none of the inputs denotes. It must survive three failures of different
    // kinds (overflow, trailing character, empty text), so a partial value such as the 12 of "12x"
    // must not leak out.
    int64 result = 77;
    EXPECT_FALSE(scanint8("99999999999999999999", true, &result));
    EXPECT_FALSE(scanint8("12x", true, &result));
    EXPECT_FALSE(scanint8("", true, &result));
    EXPECT_EQ(result, 77);
    EXPECT_TRUE(scanint8("-12", true, &result));
    EXPECT_EQ(result, -12);
}

TEST(Int8Output, TextAndBinary)
{
    EXPECT_EQ(text_of(int8out, Int64GetDatum(I8MIN)), "-9223372036854775808");
    EXPECT_EQ(text_of(int8out, Int64GetDatum(I8MAX)), "9223372036854775807");
    // The length is passed explicitly because the bytes contain zeros, at which a plain C string
    // would end. The most significant byte comes first, so 1 is seven zero bytes and then a 1.
    EXPECT_EQ(sent_bytes(int8send, Int64GetDatum(1)), std::string("\0\0\0\0\0\0\0\1", 8));
    // Eight different bytes expose any swap in the byte order. The escapes are octal, so \10 is
    // the byte 8.
    EXPECT_EQ(sent_bytes(int8send, Int64GetDatum(INT64CONST(0x0102030405060708))),
              std::string("\1\2\3\4\5\6\7\10", 8));
    // Seven FF bytes and FE are the two's complement form of -2, so the sign must survive the
    // trip.
    EXPECT_EQ(i8(received(int8recv, std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFE", 8))), -2);
    // Seven bytes are one short of an int8 and must raise an error rather than be padded.
    EXPECT_ZQ_ERROR(received(int8recv, std::string("\0\0\0\0\0\0\0", 7)),
                    ERRCODE_PROTOCOL_VIOLATION, "insufficient data left in message");
    EXPECT_EQ(string_of_text(DirectFunctionCall1(int8_text, Int64GetDatum(I8MIN))),
              "-9223372036854775808");
    // 4294967296 is 2^32, which a conversion passing through 32 bits would turn into 0.
    EXPECT_EQ(i8(DirectFunctionCall1(text_int8, make_text(" 4294967296 "))), 4294967296LL);
}

TEST(Int8Casts, IntegerOidAndFloat)
{
    EXPECT_EQ(i8(DirectFunctionCall1(int48, Int32GetDatum(INT_MIN))), (int64)INT_MIN);
    EXPECT_EQ(i8(DirectFunctionCall1(int28, Int16GetDatum(-32768))), -32768);
    // The narrowing casts are tested on both sides of their limits: INT_MIN still fits int4, while
    // 2147483648 is one above INT_MAX and -32769 is one below the smallest int2.
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(int84, Int64GetDatum(INT_MIN))), INT_MIN);
    EXPECT_ZQ_ERROR(DirectFunctionCall1(int84, Int64GetDatum(2147483648LL)),
                    ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE, "integer out of range");
    EXPECT_ZQ_ERROR(DirectFunctionCall1(int82, Int64GetDatum(-32769)),
                    ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE, "smallint out of range");
    // An OID is unsigned and 32 bits wide, so 4294967295 is accepted, while -1 and 4294967296 fall
    // just outside the range.
    EXPECT_EQ(DatumGetObjectId(DirectFunctionCall1(i8tooid, Int64GetDatum(4294967295LL))),
              4294967295u);
    EXPECT_ZQ_ERROR(DirectFunctionCall1(i8tooid, Int64GetDatum(-1)),
                    ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE, "OID out of range");
    EXPECT_ZQ_ERROR(DirectFunctionCall1(i8tooid, Int64GetDatum(4294967296LL)),
                    ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE, "OID out of range");
    // The way back must zero-extend; sign extension of the same 32 bits would give -1.
    EXPECT_EQ(i8(DirectFunctionCall1(oidtoi8, ObjectIdGetDatum(4294967295u))), 4294967295LL);

    // 9007199254740993 is 2^53 + 1, the first positive integer a double cannot hold. It lies
    // halfway between two doubles and rounds to the one with the even significand, 2^53. The
    // float4 row does the same at 2^24 + 1.
    EXPECT_EQ(DatumGetFloat8(DirectFunctionCall1(i8tod, Int64GetDatum(9007199254740993LL))),
              9007199254740992.0);
    EXPECT_EQ(DatumGetFloat4(DirectFunctionCall1(i8tof, Int64GetDatum(16777217))), 16777216.0f);

    // Ties go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4, and -2.5 gives -2. The value
    // -2^63 is exact as a double and must be accepted as the minimum.
    const struct {
        double in;
        int64 out;
    } ok[] = {{2.5, 2}, {3.5, 4}, {-0.4, 0}, {-9223372036854775808.0, I8MIN}, {-2.5, -2}};
    for (const auto &c : ok)
        EXPECT_EQ(i8(DirectFunctionCall1(dtoi8, Float8GetDatum(c.in))), c.out) << c.in;
    // 9223372036854775808.0 is 2^63, one past the maximum. I8MAX itself has no exact double and
    // converts to this same value, so a range check that merely compares with (double)I8MAX would
    // let it through. NaN needs care too, because ordered comparisons with it are false.
    const double bad[] = {9.3e18, 9223372036854775808.0, INFINITY, -INFINITY, NAN};
    for (double v : bad) {
        SCOPED_TRACE(v);
        EXPECT_ZQ_ERROR(DirectFunctionCall1(dtoi8, Float8GetDatum(v)),
                        ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE, "bigint out of range");
    }
    EXPECT_ZQ_ERROR(DirectFunctionCall1(ftoi8, Float4GetDatum(9.3e18f)),
                    ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE, "bigint out of range");
    // -3.5 is a tie between -3 and -4, and the even one is chosen, as for float8.
    EXPECT_EQ(i8(DirectFunctionCall1(ftoi8, Float4GetDatum(-3.5f))), -4);
}

// Argument kinds of the mixed operators.
enum Kind { K8, K4, K2 };

// Packs the value at the width the operator declares for that operand, since a Datum carries no
// type of its own. The narrowing casts expect the table to hold values that fit the chosen kind.
Datum arg_of(Kind k, int64 v)
{
    switch (k) {
    case K8:
        return Int64GetDatum(v);
    case K4:
        return Int32GetDatum((int32)v);
    default:
        return Int16GetDatum((int16)v);
    }
}

// One operator call. If error is null the call must return result; otherwise it must fail with
// that message, and the 0 in result is only a filler.
struct Op8Case {
    const char *name;
    ZQFunction fn;
    Kind ka, kb;
    int64 a, b;
    int64 result;
    const char *error;
};

const char *const B8 = "bigint out of range";

// The rows sit on both sides of the limits. For int48mi, -1 - I8MAX is exactly I8MIN and passes,
// while -2 - I8MAX fails. For int8mul, 4294967296 squared is 2^64, whose low 64 bits are 0, so a
// wrapped product would look harmless. I8MIN % -1 must give 0, although the matching quotient does
// not fit. Shift counts are taken modulo 64: 65 acts as 1, -1 as 63 and 68 as 4.
TEST(Int8Operators, ArithmeticNeverWraps)
{
    const Op8Case cases[] = {
        {"int8pl", int8pl, K8, K8, I8MAX, 1, 0, B8},
        {"int8pl", int8pl, K8, K8, I8MIN, -1, 0, B8},
        {"int8mi", int8mi, K8, K8, I8MIN, 1, 0, B8},
        {"int84pl", int84pl, K8, K4, I8MAX, 1, 0, B8},
        {"int84mi", int84mi, K8, K4, I8MIN, 1, 0, B8},
        {"int48pl", int48pl, K4, K8, -1, I8MIN, 0, B8},
        {"int48mi", int48mi, K4, K8, -1, I8MAX, I8MIN, nullptr},
        {"int48mi", int48mi, K4, K8, -2, I8MAX, 0, B8},
        {"int8mul", int8mul, K8, K8, 4294967296LL, 4294967296LL, 0, B8},
        {"int8mul", int8mul, K8, K8, I8MIN, -1, 0, B8},
        {"int8mul", int8mul, K8, K8, -1, I8MIN, 0, B8},
        {"int8mul", int8mul, K8, K8, 3037000499LL, 3037000499LL, 9223372030926249001LL, nullptr},
        {"int8mul", int8mul, K8, K8, I8MIN, 1, I8MIN, nullptr},
        {"int8mul", int8mul, K8, K8, 2147483647LL, -2147483648LL, -4611686016279904256LL, nullptr},
        {"int84mul", int84mul, K8, K4, 4611686018427387904LL, 2, 0, B8},
        {"int84mul", int84mul, K8, K4, 4611686018427387904LL, -2, I8MIN, nullptr},
        {"int48mul", int48mul, K4, K8, 3, 4611686018427387904LL, 0, B8},
        {"int8div", int8div, K8, K8, I8MIN, -1, 0, B8},
        {"int8div", int8div, K8, K8, -7, 2, -3, nullptr},
        {"int8div", int8div, K8, K8, 1, 0, 0, DZ},
        {"int84div", int84div, K8, K4, I8MIN, -1, 0, B8},
        {"int84div", int84div, K8, K4, 1, 0, 0, DZ},
        {"int48div", int48div, K4, K8, -2147483648LL, -1, 2147483648LL, nullptr},
        {"int48div", int48div, K4, K8, 1, 0, 0, DZ},
        {"int8mod", int8mod, K8, K8, I8MIN, -1, 0, nullptr},
        {"int8mod", int8mod, K8, K8, -7, 2, -1, nullptr},
        {"int8mod", int8mod, K8, K8, 7, 0, 0, DZ},
        {"int8shl", int8shl, K8, K4, 1, 63, I8MIN, nullptr},
        {"int8shl", int8shl, K8, K4, 1, 32, 4294967296LL, nullptr},
        {"int8shl", int8shl, K8, K4, 1, 65, 2, nullptr},
        {"int8shl", int8shl, K8, K4, 1, -1, I8MIN, nullptr},
        {"int8shr", int8shr, K8, K4, I8MIN, 63, -1, nullptr},
        {"int8shr", int8shr, K8, K4, 256, 68, 16, nullptr},
        {"int8and", int8and, K8, K8, 12, 10, 8, nullptr},
        {"int8or", int8or, K8, K8, 12, 10, 14, nullptr},
        {"int8xor", int8xor, K8, K8, 12, 10, 6, nullptr},
        {"int8larger", int8larger, K8, K8, -1, 1, 1, nullptr},
        {"int8smaller", int8smaller, K8, K8, -1, 1, -1, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << "(" << c.a << ", " << c.b << ")");
        Datum a = arg_of(c.ka, c.a), b = arg_of(c.kb, c.b);
        if (c.error == nullptr) {
            EXPECT_EQ(i8(DirectFunctionCall2(c.fn, a, b)), c.result);
        } else {
            // The message also selects the expected SQLSTATE, so a row needs no separate field for
            // it.
            int code =
                c.error == DZ ? ERRCODE_DIVISION_BY_ZERO : ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE;
            EXPECT_ZQ_ERROR(DirectFunctionCall2(c.fn, a, b), code, c.error);
        }
    }
}

TEST(Int8Operators, UnaryAndIncrement)
{
    // The magnitude of I8MIN is 2^63, which int64 cannot hold, so both negation and absolute value
    // must fail.
    EXPECT_ZQ_ERROR(DirectFunctionCall1(int8um, Int64GetDatum(I8MIN)),
                    ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE, B8);
    EXPECT_ZQ_ERROR(DirectFunctionCall1(int8abs, Int64GetDatum(I8MIN)),
                    ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE, B8);
    EXPECT_ZQ_ERROR(DirectFunctionCall1(int8inc, Int64GetDatum(I8MAX)),
                    ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE, B8);
    EXPECT_EQ(i8(DirectFunctionCall1(int8inc, Int64GetDatum(-1))), 0);
    EXPECT_EQ(i8(DirectFunctionCall1(int8um, Int64GetDatum(I8MAX))), -I8MAX);
    EXPECT_EQ(i8(DirectFunctionCall1(int8not, Int64GetDatum(0))), -1);
    // int8up returns a copy, not the argument.
    Datum arg = Int64GetDatum(5);
    // An int8 Datum here refers to storage, so comparing the pointers shows whether a new value
    // was made.
    Datum up = DirectFunctionCall1(int8up, arg);
    EXPECT_NE(DatumGetPointer(up), DatumGetPointer(arg));
    EXPECT_EQ(i8(up), 5);
}

// An aggregate transition may overwrite its own state and so avoid an allocation for every row.
// int8inc tells this case by the AggState node passed as the call context.
TEST(Int8Operators, IncrementUpdatesAggregateStateInPlace)
{
    AggState *agg_state = makeNode(AggState);
    Datum state = Int64GetDatum(41);

    FunctionCallInfoData fcinfo;
    InitFunctionCallInfoData(fcinfo, nullptr, 1, (Node *)agg_state, nullptr);
    fcinfo.arg[0] = state;
    fcinfo.argnull[0] = false;
    // Called directly with a hand-built fcinfo, because DirectFunctionCall1 has no way to pass a
    // context.
    Datum r = int8inc(&fcinfo);
    // The same pointer comes back, and the value behind the original Datum has moved from 41 to
    // 42.
    EXPECT_EQ(DatumGetPointer(r), DatumGetPointer(state));
    EXPECT_EQ(i8(state), 42);

    // Outside an aggregate the argument is left alone.
    Datum r2 = DirectFunctionCall1(int8inc, state);
    EXPECT_NE(DatumGetPointer(r2), DatumGetPointer(state));
    EXPECT_EQ(i8(r2), 43);
    EXPECT_EQ(i8(state), 42);
}

TEST(Int8Operators, ComparisonsAcrossWidths)
{
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(int84lt, Int64GetDatum(-1), Int32GetDatum(0))));
    // 65535 and the int2 value -1 share their low 16 bits. They must still differ, because int2 is
    // widened with its sign and int8 is not cut down.
    EXPECT_FALSE(
        DatumGetBool(DirectFunctionCall2(int82eq, Int64GetDatum(65535), Int16GetDatum(-1))));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(int82eq, Int64GetDatum(-1), Int16GetDatum(-1))));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(int28lt, Int16GetDatum(-1), Int64GetDatum(0))));
    // Computing 0 - I8MIN would overflow, so a comparison made by subtraction could get this
    // wrong.
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(int48gt, Int32GetDatum(0), Int64GetDatum(I8MIN))));
    EXPECT_TRUE(
        DatumGetBool(DirectFunctionCall2(int8ge, Int64GetDatum(I8MAX), Int64GetDatum(I8MAX))));
    EXPECT_FALSE(
        DatumGetBool(DirectFunctionCall2(int8ne, Int64GetDatum(I8MIN), Int64GetDatum(I8MIN))));
    EXPECT_TRUE(
        DatumGetBool(DirectFunctionCall2(int8le, Int64GetDatum(I8MIN), Int64GetDatum(I8MAX))));
}

} // namespace
