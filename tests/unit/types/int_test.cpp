// int2 and int4: text and binary forms, casts and operators, called through
// the function manager.
#include <climits>

#include "server/types/numutils.h"
#include "tests/unit/types/types_test.h"

namespace
{

// Checks the 16-bit and 32-bit integer types by calling their functions with Datums, as the
// function manager does. Input, output, binary and cast tests convert single values and compare
// the result or the exact error. Operator tests list their cases in tables, and a shared runner
// packs the operands at the widths the function expects, calls it and checks the result or error.
// The packing depends on a lookup by function address, so a function added to a table may need an
// entry there too. A last group calls functions by numeric OID to check the catalog.
struct InputCase {
    const char *text;
    int32 value;
};

// Tabs and newlines count as blanks on either side of the number. Leading zeros stay decimal, so
// "007" is 7. The limits of both types are included because the negative one is one larger in
// magnitude.
TEST(Int2Int4Input, AcceptsDecimalWithBlanksAndSign)
{
    const InputCase int2_cases[] = {
        {"0", 0},           {" 12 ", 12},     {"  12  ", 12}, {"+5", 5},
        {"-32768", -32768}, {"32767", 32767}, {"\t-7\n", -7},
    };
    for (const auto &c : int2_cases)
        EXPECT_EQ(DatumGetInt16(value_of(int2in, c.text)), c.value) << c.text;

    const InputCase int4_cases[] = {
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"  12  ", 12},
        {"007", 7},
    };
    for (const auto &c : int4_cases)
        EXPECT_EQ(DatumGetInt32(value_of(int4in, c.text)), c.value) << c.text;
}

// The function is part of the row because int2in and int4in share the table while their range
// messages name different types.
struct ErrorCase {
    ZQFunction fn;
    const char *text;
    int sqlstate;
    const char *message;
};

// Blank input is a syntax error, not zero. Hexadecimal and exponent forms are refused too: "0x10"
// and "1e2" each start with a valid digit but have characters left over. A sign must touch its
// digits, so "- 5" fails.
TEST(Int2Int4Input, RefusesBadSyntaxAndOutOfRange)
{
    const ErrorCase cases[] = {
        {int2in, "", ERRCODE_INVALID_TEXT_REPRESENTATION, "invalid input syntax for integer: \"\""},
        {int2in, "   ", ERRCODE_INVALID_TEXT_REPRESENTATION,
         "invalid input syntax for integer: \"   \""},
        {int2in, "32768", ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE,
         "value \"32768\" is out of range for type smallint"},
        {int2in, "-32769", ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE,
         "value \"-32769\" is out of range for type smallint"},
        // The range is judged before the trailing characters.
        {int2in, "99999 x", ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE,
         "value \"99999 x\" is out of range for type smallint"},
        {int4in, "2147483648", ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE,
         "value \"2147483648\" is out of range for type integer"},
        {int4in, "-2147483649", ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE,
         "value \"-2147483649\" is out of range for type integer"},
        {int4in, "99999999999999999999", ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE,
         "value \"99999999999999999999\" is out of range for type integer"},
        {int4in, "12abc", ERRCODE_INVALID_TEXT_REPRESENTATION,
         "invalid input syntax for integer: \"12abc\""},
        {int4in, "1 2", ERRCODE_INVALID_TEXT_REPRESENTATION,
         "invalid input syntax for integer: \"1 2\""},
        {int4in, "0x10", ERRCODE_INVALID_TEXT_REPRESENTATION,
         "invalid input syntax for integer: \"0x10\""},
        {int4in, "1e2", ERRCODE_INVALID_TEXT_REPRESENTATION,
         "invalid input syntax for integer: \"1e2\""},
        {int4in, "- 5", ERRCODE_INVALID_TEXT_REPRESENTATION,
         "invalid input syntax for integer: \"- 5\""},
    };
    for (const auto &c : cases) {
        // Names the failing input, since the rows are checked by one shared line.
        SCOPED_TRACE(c.text);
        EXPECT_ZQ_ERROR(value_of(c.fn, c.text), c.sqlstate, c.message);
    }
}

// The second argument is the result width in bytes and the third the character at which the number
// may end, besides the end of the string.
TEST(ZqAtoi, WidthsTerminatorAndInternalErrors)
{
    // One byte allows up to 127; 128 needs a ninth bit when signed.
    EXPECT_EQ(zq_atoi("127", 1, '\0'), 127);
    EXPECT_ZQ_ERROR(zq_atoi("128", 1, '\0'), ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE,
                    "value \"128\" is out of range for 8-bit integer");
    // A caller may stop at a delimiter; blanks before it are skipped.
    EXPECT_EQ(zq_atoi("42 ,7", 4, ','), 42);
    // The same text with a semicolon fails, because only the given delimiter may follow the number
    // and its blanks.
    EXPECT_ZQ_ERROR(zq_atoi("42 ;7", 4, ','), ERRCODE_INVALID_TEXT_REPRESENTATION,
                    "invalid input syntax for integer: \"42 ;7\"");
    // A null pointer or an unknown width is a mistake of the calling code, not of the user's
    // input, so both are reported as internal errors.
    EXPECT_ZQ_ERROR(zq_atoi(nullptr, 4, '\0'), ERRCODE_INTERNAL_ERROR, "NULL pointer");
    EXPECT_ZQ_ERROR(zq_atoi("1", 8, '\0'), ERRCODE_INTERNAL_ERROR, "unsupported result size: 8");
}

TEST(Int2Int4Output, PrintsShortestDecimal)
{
    // The minimum of each type is the hard case for output: negating it before printing the digits
    // would overflow at its own width.
    EXPECT_EQ(text_of(int2out, Int16GetDatum(-32768)), "-32768");
    EXPECT_EQ(text_of(int2out, Int16GetDatum(32767)), "32767");
    EXPECT_EQ(text_of(int4out, Int32GetDatum(0)), "0");
    EXPECT_EQ(text_of(int4out, Int32GetDatum(INT_MIN)), "-2147483648");
    EXPECT_EQ(text_of(int4out, Int32GetDatum(INT_MAX)), "2147483647");
}

TEST(Int2Int4Binary, NetworkOrderBothWays)
{
    // -2 is FFFE in 16 bits and 258 is 0102 in hexadecimal, so the expected bytes show the high
    // byte first. The string lengths are explicit because some of the literals contain zero bytes.
    EXPECT_EQ(sent_bytes(int2send, Int16GetDatum(-2)), std::string("\xFF\xFE", 2));
    EXPECT_EQ(sent_bytes(int4send, Int32GetDatum(258)), std::string("\x00\x00\x01\x02", 4));
    EXPECT_EQ(DatumGetInt32(received(int4recv, std::string("\x00\x00\x01\x00", 4))), 256);
    EXPECT_EQ(DatumGetInt16(received(int2recv, std::string("\xFF\xFE", 2))), -2);
    // Only the top bit is set, which must be read as the sign and give INT_MIN.
    EXPECT_EQ(DatumGetInt32(received(int4recv, std::string("\x80\x00\x00\x00", 4))), INT_MIN);
    // Two bytes cannot fill an int4, nor one byte an int2; the reader must stop with an error
    // instead of using bytes beyond the message.
    EXPECT_ZQ_ERROR(received(int4recv, std::string("\x00\x01", 2)), ERRCODE_PROTOCOL_VIOLATION,
                    "insufficient data left in message");
    EXPECT_ZQ_ERROR(received(int2recv, std::string("\x01", 1)), ERRCODE_PROTOCOL_VIOLATION,
                    "insufficient data left in message");
}

TEST(Int2Int4Casts, WideningNarrowingTextAndBool)
{
    // Widening has to copy the sign: the 16 bits of -5 taken as unsigned would read 65531.
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(i2toi4, Int16GetDatum(-5))), -5);
    EXPECT_EQ(DatumGetInt16(DirectFunctionCall1(i4toi2, Int32GetDatum(-32768))), -32768);
    // 32768 and -32769 are the nearest values outside int2. Cutting them to 16 bits would silently
    // give -32768 and 32767.
    EXPECT_ZQ_ERROR(DirectFunctionCall1(i4toi2, Int32GetDatum(32768)),
                    ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE, "smallint out of range");
    EXPECT_ZQ_ERROR(DirectFunctionCall1(i4toi2, Int32GetDatum(-32769)),
                    ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE, "smallint out of range");

    EXPECT_EQ(string_of_text(DirectFunctionCall1(int2_text, Int16GetDatum(-32768))), "-32768");
    EXPECT_EQ(string_of_text(DirectFunctionCall1(int4_text, Int32GetDatum(INT_MIN))),
              "-2147483648");
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(text_int4, make_text(" 42 "))), 42);
    EXPECT_EQ(DatumGetInt16(DirectFunctionCall1(text_int2, make_text("-7"))), -7);
    // The message is that of text input, quoting the value, and not the "smallint out of range" of
    // the integer cast.
    EXPECT_ZQ_ERROR(DirectFunctionCall1(text_int2, make_text("40000")),
                    ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE,
                    "value \"40000\" is out of range for type smallint");

    // Any non-zero integer counts as true, negative ones included; the way back gives exactly 1.
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall1(int4_bool, Int32GetDatum(-7))));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall1(int4_bool, Int32GetDatum(0))));
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(bool_int4, BoolGetDatum(true))), 1);
    // Any non-zero Datum reads as true.
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(bool_int4, (Datum)5)), 1);
}

// Which operands of the functions under test are int2.
bool is_int2_arg(ZQFunction fn, int argno)
{
    // In the int24 functions the left operand is int2 and the right one int4.
    if (fn == int24pl || fn == int24mi || fn == int24mul || fn == int24div || fn == int24mod ||
        fn == int24lt || fn == int24eq)
        return argno == 0;
    // The int42 functions are the mirror image, with int2 on the right.
    if (fn == int42pl || fn == int42mi || fn == int42mul || fn == int42div || fn == int42mod ||
        fn == int42eq || fn == int42lt)
        return argno == 1;
    // The value shifted is int2, but the shift count is a full int4.
    if (fn == int2shl || fn == int2shr)
        return argno == 0;
    // These take int2 on both sides. A function found in none of the lists has its operands packed
    // as int4, so a new int2 operator must be added here before it is used in a table.
    return fn == int2pl || fn == int2mi || fn == int2mul || fn == int2div || fn == int2mod ||
           fn == int2and || fn == int2or || fn == int2xor || fn == int2lt || fn == int2eq;
}

// A binary operator case: operands, expected result or error message.
struct OpCase {
    const char *name;
    ZQFunction fn;
    int32 a, b;
    int32 result;
    const char *error; // null: expect result
};

// Runs each row of a table. The caller states the result width, because the returned Datum does
// not say whether it holds an int2 or an int4; a table must therefore not mix the two.
void run_int_cases(const OpCase *cases, size_t n, bool int2_result)
{
    for (size_t i = 0; i < n; i++) {
        const OpCase &c = cases[i];
        // Prints the call, for example int4pl(2147483647, 1), so that a failure points to its row.
        SCOPED_TRACE(testing::Message() << c.name << "(" << c.a << ", " << c.b << ")");
        // int2 operands travel zero-extended in the low 16 bits.
        auto arg = [](int32 v) { return Int32GetDatum(v); };
        // The operand must be packed as the function will unpack it. The cast to int16 expects the
        // table value to fit, as it would otherwise be cut without notice.
        Datum a = (is_int2_arg(c.fn, 0) ? Int16GetDatum((int16)c.a) : arg(c.a));
        Datum b = (is_int2_arg(c.fn, 1) ? Int16GetDatum((int16)c.b) : arg(c.b));
        if (c.error == nullptr) {
            Datum r = DirectFunctionCall2(c.fn, a, b);
            // Reading an int2 result through DatumGetInt16 restores its sign, so -32768 compares
            // equal to the int32 in the table.
            EXPECT_EQ(int2_result ? (int32)DatumGetInt16(r) : DatumGetInt32(r), c.result);
        } else {
            // The SQLSTATE follows from the message text, so a table may hold only these two kinds
            // of error.
            int code = strcmp(c.error, "division by zero") == 0
                           ? ERRCODE_DIVISION_BY_ZERO
                           : ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE;
            EXPECT_ZQ_ERROR(DirectFunctionCall2(c.fn, a, b), code, c.error);
        }
    }
}

const char *const I4 = "integer out of range";
const char *const I2 = "smallint out of range";

// Rows come in pairs around the limits. 46340 squared is 2147395600 and fits, while 46341 squared
// is 2147488281 and does not. -1 - INT_MIN is exactly INT_MAX, but 0 - INT_MIN is one too large.
// Division truncates toward zero and the remainder takes the sign of the dividend: 7 / -2 is -3,
// -7 % 3 is -1 and 7 % -3 is 1. In int24div, 100 / 65537 must be 0; a divisor cut to 16 bits would
// be 1 and give 100.
TEST(Int4Operators, ArithmeticNeverWraps)
{
    const OpCase cases[] = {
        {"int4pl", int4pl, INT_MAX, 1, 0, I4},
        {"int4pl", int4pl, INT_MAX, -1, INT_MAX - 1, nullptr},
        {"int4pl", int4pl, INT_MIN, -1, 0, I4},
        {"int4mi", int4mi, INT_MIN, 1, 0, I4},
        {"int4mi", int4mi, 0, INT_MIN, 0, I4},
        {"int4mi", int4mi, -1, INT_MIN, INT_MAX, nullptr},
        {"int4mul", int4mul, 65536, 32768, 0, I4},
        {"int4mul", int4mul, INT_MIN, -1, 0, I4},
        {"int4mul", int4mul, -1, INT_MIN, 0, I4},
        {"int4mul", int4mul, INT_MIN, 1, INT_MIN, nullptr},
        {"int4mul", int4mul, 46341, 46341, 0, I4},
        {"int4mul", int4mul, 46340, 46340, 2147395600, nullptr},
        {"int4mul", int4mul, 100000, 0, 0, nullptr},
        {"int4mul", int4mul, -100000, 21474, -2147400000, nullptr},
        {"int4div", int4div, INT_MIN, -1, 0, I4},
        {"int4div", int4div, 7, -2, -3, nullptr},
        {"int4div", int4div, 7, 0, 0, DZ},
        {"int4div", int4div, INT_MAX, -1, -INT_MAX, nullptr},
        {"int4mod", int4mod, INT_MIN, -1, 0, nullptr},
        {"int4mod", int4mod, -7, 3, -1, nullptr},
        {"int4mod", int4mod, 7, -3, 1, nullptr},
        {"int4mod", int4mod, 7, 0, 0, DZ},
        {"int24pl", int24pl, 1, INT_MAX, 0, I4},
        {"int24mi", int24mi, -2, INT_MAX, 0, I4},
        {"int24mul", int24mul, 2, 1073741824, 0, I4},
        {"int24mul", int24mul, -2, 1073741824, INT_MIN, nullptr},
        {"int24div", int24div, 100, 65537, 0, nullptr},
        {"int24div", int24div, -32768, -1, 32768, nullptr},
        {"int24div", int24div, 5, 0, 0, DZ},
        {"int24mod", int24mod, -32768, -1, 0, nullptr},
        {"int42pl", int42pl, INT_MAX, 1, 0, I4},
        {"int42mul", int42mul, 1073741824, 2, 0, I4},
        {"int42mul", int42mul, 65536, -2, -131072, nullptr},
        {"int42div", int42div, INT_MIN, -1, 0, I4},
        {"int42div", int42div, 5, 0, 0, DZ},
        {"int42mod", int42mod, INT_MIN, -1, 0, nullptr},
    };
    // The mixed functions belong in this table as well, because they return int4: -32768 / -1
    // through int24div is a valid 32768, while int2div must refuse it.
    run_int_cases(cases, lengthof(cases), false);
}

// The result has to fit 16 bits even though C computes it as int, so 200 * 200 = 40000 is an error
// although no int overflow occurs. -181 * 181 = -32761 is just inside. -32768 % -1 is 0 and must
// not be refused along with the quotient, which would be 32768.
TEST(Int2Operators, ArithmeticNeverWraps)
{
    const OpCase cases[] = {
        {"int2pl", int2pl, 32767, 1, 0, I2},
        {"int2pl", int2pl, -32768, -1, 0, I2},
        {"int2pl", int2pl, 32767, -1, 32766, nullptr},
        {"int2mi", int2mi, -32768, 1, 0, I2},
        {"int2mi", int2mi, 0, -32768, 0, I2},
        {"int2mul", int2mul, 200, 200, 0, I2},
        {"int2mul", int2mul, -181, 181, -32761, nullptr},
        {"int2mul", int2mul, -32768, -1, 0, I2},
        {"int2div", int2div, -32768, -1, 0, I2},
        {"int2div", int2div, -7, 2, -3, nullptr},
        {"int2div", int2div, 1, 0, 0, DZ},
        {"int2mod", int2mod, -32768, -1, 0, nullptr},
        {"int2mod", int2mod, 1, 0, 0, DZ},
    };
    // True makes the runner read the results as int2.
    run_int_cases(cases, lengthof(cases), true);
}

TEST(IntOperators, UnaryOperators)
{
    // The minimum of either type has no positive counterpart, so negation and absolute value must
    // raise an error rather than return the minimum unchanged.
    EXPECT_ZQ_ERROR(DirectFunctionCall1(int4um, Int32GetDatum(INT_MIN)),
                    ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE, I4);
    EXPECT_ZQ_ERROR(DirectFunctionCall1(int4abs, Int32GetDatum(INT_MIN)),
                    ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE, I4);
    EXPECT_ZQ_ERROR(DirectFunctionCall1(int2abs, Int16GetDatum(-32768)),
                    ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE, I2);
    EXPECT_ZQ_ERROR(DirectFunctionCall1(int2um, Int16GetDatum(-32768)),
                    ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE, I2);
    EXPECT_ZQ_ERROR(DirectFunctionCall1(int4inc, Int32GetDatum(INT_MAX)),
                    ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE, I4);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(int4inc, Int32GetDatum(-1))), 0);
    // The opposite direction is harmless: -INT_MAX is one above INT_MIN.
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(int4um, Int32GetDatum(INT_MAX))), -INT_MAX);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(int4abs, Int32GetDatum(-5))), 5);
    EXPECT_EQ(DatumGetInt16(DirectFunctionCall1(int2um, Int16GetDatum(32767))), -32767);
    // Inverting the 16 zero bits sets them all, which is -1 in two's complement.
    EXPECT_EQ(DatumGetInt16(DirectFunctionCall1(int2not, Int16GetDatum(0))), -1);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(int4larger, Int32GetDatum(-3), Int32GetDatum(2))),
              2);
    EXPECT_EQ(DatumGetInt16(DirectFunctionCall2(int2smaller, Int16GetDatum(-3), Int16GetDatum(2))),
              -3);
}

// For int4 a count of 33 acts as 1 and -1 acts as 31, so the latter moves the 1 into the sign bit
// and gives INT_MIN. Right shifts copy the sign, which is why INT_MIN shifted by 31 is -1.
TEST(IntOperators, ShiftsTakeTheCountModulo32)
{
    const OpCase cases[] = {
        {"int4shl", int4shl, 1, 33, 2, nullptr},  {"int4shl", int4shl, 1, -1, INT_MIN, nullptr},
        {"int4shr", int4shr, -8, 1, -4, nullptr}, {"int4shr", int4shr, INT_MIN, 31, -1, nullptr},
        {"int4and", int4and, 12, 10, 8, nullptr}, {"int4or", int4or, 12, 10, 14, nullptr},
        {"int4xor", int4xor, 12, 10, 6, nullptr},
    };
    run_int_cases(cases, lengthof(cases), false);
    // int2 counts are not reduced modulo 16. Shifting 1 by 16 gives 65536, whose low 16 bits are
    // 0, where a count modulo 16 would leave 1. Shifting by 15 gives 32768, which reads as -32768
    // in int2; shifts let bits fall away instead of raising an error.
    const OpCase int2_cases[] = {
        {"int2shl", int2shl, 1, 15, -32768, nullptr}, {"int2shl", int2shl, 1, 16, 0, nullptr},
        {"int2shr", int2shr, -1, 20, -1, nullptr},    {"int2shr", int2shr, -32768, 15, -1, nullptr},
        {"int2and", int2and, -1, 255, 255, nullptr},  {"int2xor", int2xor, -1, 1, -2, nullptr},
    };
    run_int_cases(int2_cases, lengthof(int2_cases), true);
}

// 65535 must not equal the int2 value -1, though their low 16 bits agree. In the same way -65536
// is less than -1 only if the int4 side keeps its full width, as its low 16 bits are 0.
TEST(IntOperators, ComparisonsWidenInt2BySignExtension)
{
    const OpCase cases[] = {
        {"int24lt", int24lt, -1, 0, 1, nullptr},      {"int42eq", int42eq, 65535, -1, 0, nullptr},
        {"int42lt", int42lt, -65536, -1, 1, nullptr}, {"int2lt", int2lt, -32768, 32767, 1, nullptr},
        {"int2eq", int2eq, -1, -1, 1, nullptr},       {"int24eq", int24eq, -1, -1, 1, nullptr},
    };
    // Has its own loop because these functions return a bool, while run_int_cases decodes an
    // integer.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Datum a = is_int2_arg(c.fn, 0) ? Int16GetDatum((int16)c.a) : Int32GetDatum(c.a);
        Datum b = is_int2_arg(c.fn, 1) ? Int16GetDatum((int16)c.b) : Int32GetDatum(c.b);
        // Here result stands for a truth value: 1 in the table means true and 0 means false.
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(c.fn, a, b)), c.result != 0);
    }
    // The distance between INT_MAX and INT_MIN exceeds int4, so orderings must come from a real
    // comparison; these rows check the sign at the minimum.
    EXPECT_TRUE(
        DatumGetBool(DirectFunctionCall2(int4le, Int32GetDatum(INT_MIN), Int32GetDatum(0))));
    EXPECT_FALSE(
        DatumGetBool(DirectFunctionCall2(int4gt, Int32GetDatum(INT_MIN), Int32GetDatum(0))));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(int4ne, Int32GetDatum(1), Int32GetDatum(0))));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(int4ge, Int32GetDatum(0), Int32GetDatum(0))));
}

} // namespace

namespace
{

// The fixed OIDs reach the right built-ins through a catalog lookup.
TEST(NumberCatalog, FixedOidsReachTheirFunctions)
{
    // The literal numbers pin the catalog: if an OID were given to another function, the call
    // would fail or return something else. The input and output functions are checked in pairs,
    // with text going in and the same text coming out.
    EXPECT_EQ(DatumGetInt16(OidFunctionCall1(38, CStringGetDatum("-12"))), -12);
    EXPECT_STREQ(DatumGetCString(OidFunctionCall1(39, Int16GetDatum(-12))), "-12");
    // 70000 does not fit int2, so reaching the 16-bit input function here would raise an error.
    EXPECT_EQ(DatumGetInt32(OidFunctionCall1(42, CStringGetDatum("70000"))), 70000);
    EXPECT_STREQ(DatumGetCString(OidFunctionCall1(43, Int32GetDatum(70000))), "70000");
    EXPECT_TRUE(DatumGetBool(OidFunctionCall2(65, Int32GetDatum(3), Int32GetDatum(3))));
    // The same operands give true for 149 and false for 150, so exchanging the two entries would
    // be noticed.
    EXPECT_TRUE(DatumGetBool(OidFunctionCall2(149, Int32GetDatum(2), Int32GetDatum(3))));
    EXPECT_FALSE(DatumGetBool(OidFunctionCall2(150, Int32GetDatum(2), Int32GetDatum(3))));
    EXPECT_TRUE(DatumGetBool(OidFunctionCall2(63, Int16GetDatum(-1), Int16GetDatum(-1))));
    // Two false values must compare as equal, which tells an equality test from a logical and.
    EXPECT_TRUE(DatumGetBool(OidFunctionCall2(60, BoolGetDatum(false), BoolGetDatum(false))));
    // Input accepts the word "yes" for true, whereas output uses a single letter, "f" for false.
    EXPECT_TRUE(DatumGetBool(OidFunctionCall1(1242, CStringGetDatum("yes"))));
    EXPECT_STREQ(DatumGetCString(OidFunctionCall1(1243, BoolGetDatum(false))), "f");
}

} // namespace
