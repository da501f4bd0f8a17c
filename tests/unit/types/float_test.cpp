// float4 and float8: input, output under extra_float_digits, range checks,
// operators, comparisons, casts and mathematical functions.
#include <cfloat>
#include <climits>
#include <cmath>

#include "server/types/float.h"
#include "tests/unit/types/types_test.h"

namespace
{

const char *const F8_OVER = "type \"double precision\" value out of range: overflow";
const char *const F8_UNDER = "type \"double precision\" value out of range: underflow";
const char *const F4_OVER = "type \"real\" value out of range: overflow";
const char *const F4_UNDER = "type \"real\" value out of range: underflow";

double f8(Datum d)
{
    return DatumGetFloat8(d);
}

float f4(Datum d)
{
    return DatumGetFloat4(d);
}

// Restores extra_float_digits after each test.
class FloatTest : public testing::Test
{
  protected:
    // Runs after a failed test too, so a nonzero setting cannot reach the text comparisons of
    // later tests.
    void TearDown() override { extra_float_digits = 0; }
};

TEST_F(FloatTest, Float8InputAcceptsNumbersAndSpecialWords)
{
    EXPECT_EQ(f8(value_of(float8in, " 1.5 ")), 1.5);
    EXPECT_EQ(f8(value_of(float8in, "1e308")), 1e308);
    double negzero = f8(value_of(float8in, "-0"));
    // -0 compares equal to 0, so only signbit shows that the sign was kept.
    EXPECT_TRUE(negzero == 0.0 && std::signbit(negzero));
    for (const char *s : {"nan", "NAN", "NaN", " NaN "})
        EXPECT_TRUE(std::isnan(f8(value_of(float8in, s)))) << s;
    for (const char *s : {"infinity", "Infinity  ", "INFINITY"})
        EXPECT_EQ(f8(value_of(float8in, s)), INFINITY) << s;
    EXPECT_EQ(f8(value_of(float8in, "-INFINITY")), -INFINITY);
}

TEST_F(FloatTest, Float8InputErrors)
{
    // The message quotes the input as it was given, blanks included, and trailing characters are
    // refused after a special word just as after a number.
    const struct {
        const char *text;
        int sqlstate;
        const char *message;
    } cases[] = {
        {"", ERRCODE_INVALID_TEXT_REPRESENTATION,
         "invalid input syntax for type double precision: \"\""},
        {"   ", ERRCODE_INVALID_TEXT_REPRESENTATION,
         "invalid input syntax for type double precision: \"   \""},
        {"1.5x", ERRCODE_INVALID_TEXT_REPRESENTATION,
         "invalid input syntax for type double precision: \"1.5x\""},
        {"Infinityx", ERRCODE_INVALID_TEXT_REPRESENTATION,
         "invalid input syntax for type double precision: \"Infinityx\""},
        {"nanx", ERRCODE_INVALID_TEXT_REPRESENTATION,
         "invalid input syntax for type double precision: \"nanx\""},
        {"1,5", ERRCODE_INVALID_TEXT_REPRESENTATION,
         "invalid input syntax for type double precision: \"1,5\""},
        {" 1e309", RANGE, "\" 1e309\" is out of range for type double precision"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_ZQ_ERROR(value_of(float8in, c.text), c.sqlstate, c.message);
    }
    // A subnormal result is refused, whether the C library reports the range
    // error itself or delivers the value for the underflow check.
    ErrorData *e = zq_catch_error([] { value_of(float8in, "1e-310"); });
    // A fatal check, because e is dereferenced next and is null when no error was raised.
    ASSERT_NE(e, nullptr);
    // Only the SQLSTATE is compared: the input error quotes the text and the underflow check does
    // not, so the message depends on which of them refuses the value.
    EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), "22003");
    FreeErrorData(e);
}

TEST_F(FloatTest, Float4InputChecksTheFloat4Range)
{
    EXPECT_EQ(f4(value_of(float4in, "3.4e38")), 3.4e38f);
    EXPECT_EQ(f4(value_of(float4in, "Infinity")), INFINITY);
    EXPECT_EQ(f4(value_of(float4in, "-Infinity")), -INFINITY);
    EXPECT_TRUE(std::isnan(f4(value_of(float4in, "NaN"))));
    // 1e39 and 1e-40 are ordinary doubles, so it is the float4 check that refuses them. 1e400
    // below is already too large for a double, and that error quotes the text instead of using
    // F4_OVER.
    EXPECT_ZQ_ERROR(value_of(float4in, "1e39"), RANGE, F4_OVER);
    EXPECT_ZQ_ERROR(value_of(float4in, "1e-40"), RANGE, F4_UNDER);
    EXPECT_ZQ_ERROR(value_of(float4in, "abc"), ERRCODE_INVALID_TEXT_REPRESENTATION,
                    "invalid input syntax for type real: \"abc\"");
    EXPECT_ZQ_ERROR(value_of(float4in, "1e400"), RANGE, "\"1e400\" is out of range for type real");
}

TEST_F(FloatTest, OutputFollowsExtraFloatDigits)
{
    const struct {
        int extra;
        double value;
        const char *text;
    } f8cases[] = {
        {0, 0.1, "0.1"},
        {0, 1e20, "1e+20"},
        {0, 123456789012345678.0, "1.23456789012346e+17"},
        {0, -0.0, "-0"},
        {0, NAN, "NaN"},
        {0, INFINITY, "Infinity"},
        {0, -INFINITY, "-Infinity"},
        {2, 0.1, "0.10000000000000001"},
        {-15, 1234.5, "1e+03"},
        {-14, 1234.5, "1e+03"},
        {-13, 1234.5, "1.2e+03"},
    };
    for (const auto &c : f8cases) {
        extra_float_digits = c.extra;
        EXPECT_EQ(text_of(float8out, Float8GetDatum(c.value)), c.text)
            << c.value << " at " << c.extra;
    }
    const struct {
        int extra;
        float value;
        // For float4 the base is 6 digits, so 3.14159 at 0 and the eight digits 3.1415927 at 2.
        // One million has seven digits, one more than the base, and therefore switches to exponent
        // form.
        const char *text;
    } f4cases[] = {
        {0, 1000000.0f, "1e+06"}, {0, 3.14159265f, "3.14159"}, {2, 3.14159265f, "3.1415927"},
        {0, NAN, "NaN"},          {0, -INFINITY, "-Infinity"},
    };
    for (const auto &c : f4cases) {
        extra_float_digits = c.extra;
        EXPECT_EQ(text_of(float4out, Float4GetDatum(c.value)), c.text)
            << c.value << " at " << c.extra;
    }
}

TEST_F(FloatTest, BinaryFormIsTheBigEndianBitPattern)
{
    // The explicit length keeps the zero bytes, at which a string built from the bare literal
    // would end. 1.0 has the biased exponent 1023, 0x3FF, and an empty fraction, hence 3F F0 and
    // six zero bytes.
    EXPECT_EQ(sent_bytes(float8send, Float8GetDatum(1.0)),
              std::string("\x3F\xF0\x00\x00\x00\x00\x00\x00", 8));
    EXPECT_EQ(sent_bytes(float4send, Float4GetDatum(1.0f)), std::string("\x3F\x80\x00\x00", 4));
    EXPECT_EQ(f8(received(float8recv, std::string("\xC0\x00\x00\x00\x00\x00\x00\x00", 8))), -2.0);
    EXPECT_EQ(f4(received(float4recv, std::string("\x3F\x80\x00\x00", 4))), 1.0f);
    // Any bit pattern is taken as it is, infinities included.
    EXPECT_EQ(f8(received(float8recv, std::string("\x7F\xF0\x00\x00\x00\x00\x00\x00", 8))),
              INFINITY);
    // Two bytes are offered where a float4 needs four.
    EXPECT_ZQ_ERROR(received(float4recv, std::string("\x3F\x80", 2)), ERRCODE_PROTOCOL_VIOLATION,
                    "insufficient data left in message");
}

TEST_F(FloatTest, TextCasts)
{
    EXPECT_EQ(string_of_text(DirectFunctionCall1(float8_text, Float8GetDatum(0.5))), "0.5");
    EXPECT_EQ(string_of_text(DirectFunctionCall1(float4_text, Float4GetDatum(-INFINITY))),
              "-Infinity");
    // The cast from text takes surrounding blanks like the input function, and the float4 cast
    // below applies the float4 range with the same message.
    EXPECT_EQ(f8(DirectFunctionCall1(text_float8, make_text(" 2.25 "))), 2.25);
    EXPECT_ZQ_ERROR(DirectFunctionCall1(text_float4, make_text("1e39")), RANGE, F4_OVER);
}

TEST_F(FloatTest, RangeChecks)
{
    // These calls pass by returning without an error. NaN and both zeros are accepted, and the
    // limits are inclusive: DBL_MAX is the largest finite value and DBL_MIN the smallest normal
    // one.
    CheckFloat8Val(NAN);
    CheckFloat8Val(0.0);
    CheckFloat8Val(-0.0);
    CheckFloat8Val(DBL_MAX);
    CheckFloat8Val(DBL_MIN);
    EXPECT_ZQ_ERROR(CheckFloat8Val(INFINITY), RANGE, F8_OVER);
    EXPECT_ZQ_ERROR(CheckFloat8Val(-INFINITY), RANGE, F8_OVER);
    // The smallest subnormal double is nonzero but below DBL_MIN, which counts as underflow.
    EXPECT_ZQ_ERROR(CheckFloat8Val(4.9e-324), RANGE, F8_UNDER);
    CheckFloat4Val(FLT_MAX);
    // The lower limit applies to the magnitude, so a negative value at the limit passes too.
    CheckFloat4Val(-FLT_MIN);
    // FLT_MAX is about 3.4028e38 and FLT_MIN about 1.1755e-38, so both values lie just outside the
    // normal float4 range though a double holds them easily.
    EXPECT_ZQ_ERROR(CheckFloat4Val(3.5e38), RANGE, F4_OVER);
    EXPECT_ZQ_ERROR(CheckFloat4Val(1e-39), RANGE, F4_UNDER);
    // The result carries the sign of the infinity, so callers can tell the two apart; 0 covers NaN
    // and large finite values alike.
    EXPECT_EQ(is_infinite(INFINITY), 1);
    EXPECT_EQ(is_infinite(-INFINITY), -1);
    EXPECT_EQ(is_infinite(NAN), 0);
    EXPECT_EQ(is_infinite(1e308), 0);
}

struct F8Case {
    const char *name;
    ZQFunction fn;
    double a, b;
    // Ignored when error is set; NaN here means that the call must return NaN.
    double result;
    const char *error; // null: expect result
};

void run_f8_cases(const F8Case *cases, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        const F8Case &c = cases[i];
        SCOPED_TRACE(testing::Message() << c.name << "(" << c.a << ", " << c.b << ")");
        if (c.error) {
            // The expected SQLSTATE follows from the message: the division text has its own code,
            // and any other message is taken as a range error. A case with a third kind of error
            // would need a change here.
            int code = strcmp(c.error, "division by zero") == 0 ? ERRCODE_DIVISION_BY_ZERO : RANGE;
            EXPECT_ZQ_ERROR(DirectFunctionCall2(c.fn, Float8GetDatum(c.a), Float8GetDatum(c.b)),
                            code, c.error);
            continue;
        }
        double r = f8(DirectFunctionCall2(c.fn, Float8GetDatum(c.a), Float8GetDatum(c.b)));
        // NaN is unequal to itself under EXPECT_EQ, so it needs its own check.
        if (std::isnan(c.result))
            EXPECT_TRUE(std::isnan(r));
        else
            EXPECT_EQ(r, c.result);
    }
}

TEST_F(FloatTest, Float8ArithmeticChecksEveryResult)
{
    const char *DZ = "division by zero";
    // An infinite result is refused even when an operand was infinite already, while NaN passes
    // through. Underflow is seen only in a nonzero result: 1e-200 squared becomes exactly 0 and is
    // returned, but 1e-160 squared is 1e-320, a subnormal, and is refused. A divisor of -0.0
    // counts as zero, and 0/0 is an error instead of NaN.
    const F8Case cases[] = {
        {"float8pl", float8pl, 1e308, 1e308, 0, F8_OVER},
        {"float8pl", float8pl, INFINITY, 1, 0, F8_OVER},
        {"float8pl", float8pl, NAN, 1, NAN, nullptr},
        {"float8mi", float8mi, -1e308, 1e308, 0, F8_OVER},
        {"float8mul", float8mul, 1e-200, 1e-200, 0, nullptr},
        {"float8mul", float8mul, 1e-160, 1e-160, 0, F8_UNDER},
        {"float8mul", float8mul, 1.5, -2, -3, nullptr},
        {"float8div", float8div, 1, 0, 0, DZ},
        {"float8div", float8div, 0, 0, 0, DZ},
        {"float8div", float8div, 1, -0.0, 0, DZ},
        {"float8div", float8div, 1, NAN, NAN, nullptr},
        {"float8div", float8div, 7, 2, 3.5, nullptr},
    };
    run_f8_cases(cases, lengthof(cases));
}

TEST_F(FloatTest, Float4ArithmeticChecksBeforeRounding)
{
    auto f4op = [](ZQFunction fn, float a, float b) {
        return DirectFunctionCall2(fn, Float4GetDatum(a), Float4GetDatum(b));
    };
    // The sum 6e38 fits a double but not a float4.
    EXPECT_ZQ_ERROR(f4op(float4pl, 3e38f, 3e38f), RANGE, F4_OVER);
    // The product 1e-60 would round to 0 as a float4, and zero passes the range check; testing the
    // double before rounding is what exposes the underflow.
    EXPECT_ZQ_ERROR(f4op(float4mul, 1e-30f, 1e-30f), RANGE, F4_UNDER);
    EXPECT_ZQ_ERROR(f4op(float4div, 1.0f, -0.0f), ERRCODE_DIVISION_BY_ZERO, "division by zero");
    EXPECT_EQ(f4(f4op(float4mi, 1.5f, 0.25f)), 1.25f);
    EXPECT_EQ(f4(f4op(float4div, 1.0f, 4.0f)), 0.25f);

    // Negation and absolute value of float4 take infinities; float8's do not.
    EXPECT_EQ(text_of(float4out, DirectFunctionCall1(float4um, Float4GetDatum(0.0f))), "-0");
    EXPECT_EQ(text_of(float8out, DirectFunctionCall1(float8um, Float8GetDatum(0.0))), "0");
    EXPECT_EQ(f4(DirectFunctionCall1(float4abs, Float4GetDatum(-INFINITY))), INFINITY);
    EXPECT_ZQ_ERROR(DirectFunctionCall1(float8um, Float8GetDatum(INFINITY)), RANGE, F8_OVER);
    EXPECT_ZQ_ERROR(DirectFunctionCall1(float8abs, Float8GetDatum(-INFINITY)), RANGE, F8_OVER);
    EXPECT_EQ(f8(DirectFunctionCall1(float8um, Float8GetDatum(2.5))), -2.5);
}

TEST_F(FloatTest, MixedOperatorsWorkInFloat8)
{
    Datum tenth4 = Float4GetDatum(0.1f);
    // The float4 operand is widened first, so the expected value uses (double)0.1f and not 0.1.
    EXPECT_EQ(f8(DirectFunctionCall2(float48mul, tenth4, Float8GetDatum(10.0))),
              (double)0.1f * 10.0);
    // The float4 range does not apply to a float8 result.
    EXPECT_EQ(f8(DirectFunctionCall2(float48mul, Float4GetDatum(3e38f), Float8GetDatum(10.0))),
              (double)3e38f * 10.0);
    // A zero divisor is caught whichever operand type it has.
    EXPECT_ZQ_ERROR(DirectFunctionCall2(float84div, Float8GetDatum(1.0), Float4GetDatum(0.0f)),
                    ERRCODE_DIVISION_BY_ZERO, "division by zero");
    EXPECT_ZQ_ERROR(DirectFunctionCall2(float48pl, Float4GetDatum(1.0f), Float8GetDatum(INFINITY)),
                    RANGE, F8_OVER);
    // 0.1f widened is about 0.10000000149, slightly more than the double 0.1, so "less than" is
    // false here and true with the operands swapped.
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(float48lt, tenth4, Float8GetDatum(0.1))));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(float84lt, Float8GetDatum(0.1), tenth4)));
}

TEST_F(FloatTest, ComparisonsPutNaNAboveEverything)
{
    const struct {
        ZQFunction fn;
        double a, b;
        bool result;
    } cases[] = {
        {float8eq, NAN, NAN, true},      {float8lt, 1, NAN, true},
        {float8gt, NAN, INFINITY, true}, {float8eq, 0.0, -0.0, true},
        {float8ne, NAN, 1, true},        {float8le, -INFINITY, -1e308, true},
        {float8ge, NAN, NAN, true},      {float8lt, NAN, NAN, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(c.fn, Float8GetDatum(c.a), Float8GetDatum(c.b))),
                  c.result)
            << c.a << " " << c.b;
    // The three-way functions must agree with the operators above: NaN after a number gives 1, a
    // number before NaN gives -1, and two NaNs give 0, even when one is float4 and the other
    // float8.
    EXPECT_EQ(
        DatumGetInt32(DirectFunctionCall2(btfloat8cmp, Float8GetDatum(NAN), Float8GetDatum(1.0))),
        1);
    EXPECT_EQ(
        DatumGetInt32(DirectFunctionCall2(btfloat4cmp, Float4GetDatum(1.0f), Float4GetDatum(NAN))),
        -1);
    EXPECT_EQ(
        DatumGetInt32(DirectFunctionCall2(btfloat48cmp, Float4GetDatum(NAN), Float8GetDatum(NAN))),
        0);
    EXPECT_TRUE(
        DatumGetBool(DirectFunctionCall2(float4eq, Float4GetDatum(NAN), Float4GetDatum(NAN))));
    // NaN is the larger operand because it sorts last, so it wins over 1.0.
    EXPECT_TRUE(std::isnan(
        f4(DirectFunctionCall2(float4larger, Float4GetDatum(NAN), Float4GetDatum(1.0f)))));
    // Equal operands: the second one is returned.
    double smaller =
        f8(DirectFunctionCall2(float8smaller, Float8GetDatum(0.0), Float8GetDatum(-0.0)));
    EXPECT_TRUE(smaller == 0.0 && std::signbit(smaller));
}

TEST_F(FloatTest, CastsToIntegersRoundAndCheckTheRange)
{
    const struct {
        double in;
        int32 out;
    } ok4[] = {{2147483646.6, INT_MAX}, {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-2147483648.0, INT_MIN}};
    for (const auto &c : ok4)
        EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(dtoi4, Float8GetDatum(c.in))), c.out) << c.in;
    // The limits apply before rounding: 2147483647.4 would round to INT_MAX but already lies above
    // it, so it is refused. The list names its type because NAN and INFINITY are float constants,
    // and a bare list mixing them with doubles has no single element type.
    for (double v : std::initializer_list<double>{2147483647.4, -2147483648.5, NAN, INFINITY}) {
        SCOPED_TRACE(v);
        EXPECT_ZQ_ERROR(DirectFunctionCall1(dtoi4, Float8GetDatum(v)), RANGE,
                        "integer out of range");
    }
    // The 16-bit cast follows the same rule: -32767.6 is inside the limits and rounds down to
    // -32768, while -32768.4 below is refused although it would round to the same number.
    EXPECT_EQ(DatumGetInt16(DirectFunctionCall1(dtoi2, Float8GetDatum(-32767.6))), -32768);
    for (double v : std::initializer_list<double>{32767.4, -32768.4, NAN}) {
        SCOPED_TRACE(v);
        EXPECT_ZQ_ERROR(DirectFunctionCall1(dtoi2, Float8GetDatum(v)), RANGE,
                        "smallint out of range");
    }
    // INT_MAX has no exact float4 form, and 2147483648.0f is the nearest one. It must be refused,
    // while -2147483648.0f equals INT_MIN exactly and converts.
    EXPECT_ZQ_ERROR(DirectFunctionCall1(ftoi4, Float4GetDatum(2147483648.0f)), RANGE,
                    "integer out of range");
    EXPECT_ZQ_ERROR(DirectFunctionCall1(ftoi4, Float4GetDatum(NAN)), RANGE, "integer out of range");
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(ftoi4, Float4GetDatum(-2147483648.0f))), INT_MIN);
    EXPECT_ZQ_ERROR(DirectFunctionCall1(ftoi2, Float4GetDatum(32767.4f)), RANGE,
                    "smallint out of range");
    EXPECT_ZQ_ERROR(DirectFunctionCall1(ftoi2, Float4GetDatum(NAN)), RANGE,
                    "smallint out of range");
    EXPECT_EQ(DatumGetInt16(DirectFunctionCall1(ftoi2, Float4GetDatum(-32768.0f))), -32768);
}

TEST_F(FloatTest, CastsBetweenFloatsAndFromIntegers)
{
    EXPECT_EQ(f8(DirectFunctionCall1(ftod, Float4GetDatum(0.1f))), (double)0.1f);
    // 1e39 and 1e-39 are valid doubles that leave the float4 range. Infinity is refused here as
    // well, although float4in accepts the word.
    EXPECT_ZQ_ERROR(DirectFunctionCall1(dtof, Float8GetDatum(1e39)), RANGE, F4_OVER);
    EXPECT_ZQ_ERROR(DirectFunctionCall1(dtof, Float8GetDatum(INFINITY)), RANGE, F4_OVER);
    EXPECT_ZQ_ERROR(DirectFunctionCall1(dtof, Float8GetDatum(1e-39)), RANGE, F4_UNDER);
    EXPECT_TRUE(std::isnan(f4(DirectFunctionCall1(dtof, Float8GetDatum(NAN)))));
    // 16777217 is 2^24 + 1, one bit more than the 24-bit significand of a float4 holds; the tie
    // goes to the even neighbour 16777216.
    EXPECT_EQ(f4(DirectFunctionCall1(i4tof, Int32GetDatum(16777217))), 16777216.0f);
    // A double has 53 significant bits, so every int32 converts exactly, INT_MIN included.
    EXPECT_EQ(f8(DirectFunctionCall1(i4tod, Int32GetDatum(INT_MIN))), -2147483648.0);
    EXPECT_EQ(f8(DirectFunctionCall1(i2tod, Int16GetDatum(-32768))), -32768.0);
    EXPECT_EQ(f4(DirectFunctionCall1(i2tof, Int16GetDatum(32767))), 32767.0f);
}

struct MathCase {
    const char *name;
    ZQFunction fn;
    double x;
    double result; // checked when error is null
    int sqlstate;  // with error
    const char *error;
};

TEST_F(FloatTest, MathFunctionsOfOneArgument)
{
    const int POW = ERRCODE_INVALID_ARGUMENT_FOR_POWER_FUNCTION;
    const int BADLOG = ERRCODE_INVALID_ARGUMENT_FOR_LOG;
    // Ties in dround go to the even neighbour, as in the integer casts. NaN is treated unevenly:
    // dsign gives 0 and dexp a range error, while dsqrt and dlog1 return it, as checked below. An
    // infinite argument is fine where the result is finite, so datan gives pi/2, but dlog1 fails
    // on its infinite result.
    const MathCase cases[] = {
        {"dround", dround, 2.5, 2, 0, nullptr},
        {"dround", dround, 3.5, 4, 0, nullptr},
        {"dround", dround, -2.5, -2, 0, nullptr},
        {"dtrunc", dtrunc, -2.7, -2, 0, nullptr},
        {"dtrunc", dtrunc, 2.7, 2, 0, nullptr},
        {"dceil", dceil, 1.2, 2, 0, nullptr},
        {"dfloor", dfloor, -1.2, -2, 0, nullptr},
        {"dsign", dsign, -0.0, 0, 0, nullptr},
        {"dsign", dsign, -3, -1, 0, nullptr},
        {"dsign", dsign, NAN, 0, 0, nullptr},
        {"dsqrt", dsqrt, 16, 4, 0, nullptr},
        {"dsqrt", dsqrt, -1, 0, POW, "cannot take square root of a negative number"},
        {"dcbrt", dcbrt, -8, -2, 0, nullptr},
        {"dexp", dexp, 0, 1, 0, nullptr},
        {"dexp", dexp, 1000, 0, RANGE, "result is out of range"},
        {"dexp", dexp, -1000, 0, RANGE, "result is out of range"},
        {"dexp", dexp, NAN, 0, RANGE, "result is out of range"},
        {"dlog1", dlog1, 0, 0, BADLOG, "cannot take logarithm of zero"},
        {"dlog10", dlog10, 0, 0, BADLOG, "cannot take logarithm of zero"},
        {"dlog1", dlog1, -1, 0, BADLOG, "cannot take logarithm of a negative number"},
        {"dlog10", dlog10, 1000, 3, 0, nullptr},
        {"dlog1", dlog1, INFINITY, 0, RANGE, F8_OVER},
        {"dacos", dacos, 2, 0, RANGE, "input is out of range"},
        {"dsin", dsin, INFINITY, 0, RANGE, "input is out of range"},
        {"datan", datan, INFINITY, M_PI / 2, 0, nullptr},
        {"dcot", dcot, 0, 0, RANGE, "input is out of range"},
        {"dcos", dcos, 0, 1, 0, nullptr},
        {"degrees", degrees, M_PI, 180, 0, nullptr},
        {"radians", radians, 180, 3.141592653589793, 0, nullptr},
        {"degrees", degrees, 1e308, 0, RANGE, F8_OVER},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << "(" << c.x << ")");
        // Results are compared for exact equality, so a new row needs a value that the function
        // reproduces to the last bit.
        if (c.error)
            EXPECT_ZQ_ERROR(DirectFunctionCall1(c.fn, Float8GetDatum(c.x)), c.sqlstate, c.error);
        else
            EXPECT_EQ(f8(DirectFunctionCall1(c.fn, Float8GetDatum(c.x))), c.result);
    }
    // The table cannot show the sign of a zero, nor a NaN result, since EXPECT_EQ treats 0 and -0
    // as equal and NaN as unequal to itself. These four cases are therefore checked apart.
    EXPECT_EQ(text_of(float8out, DirectFunctionCall1(dceil, Float8GetDatum(-0.5))), "-0");
    EXPECT_EQ(text_of(float8out, DirectFunctionCall1(dsqrt, Float8GetDatum(-0.0))), "-0");
    EXPECT_TRUE(std::isnan(f8(DirectFunctionCall1(dsqrt, Float8GetDatum(NAN)))));
    EXPECT_TRUE(std::isnan(f8(DirectFunctionCall1(dlog1, Float8GetDatum(NAN)))));
}

TEST_F(FloatTest, PowerAndTwoArgumentFunctions)
{
    const char *BADPOW = "invalid argument for power function";
    const char *OUT = "result is out of range";
    const struct {
        double x, y, result;
        int sqlstate;
        const char *error;
    } cases[] = {
        {0, -1, 0, ERRCODE_INVALID_ARGUMENT_FOR_POWER_FUNCTION, BADPOW},
        {-8, 1.0 / 3, 0, ERRCODE_INVALID_ARGUMENT_FOR_POWER_FUNCTION, BADPOW},
        {-8, NAN, 0, ERRCODE_INVALID_ARGUMENT_FOR_POWER_FUNCTION, BADPOW},
        {-8, 3, -512, 0, nullptr},
        {0, 0, 1, 0, nullptr},
        {2, 0.5, M_SQRT2, 0, nullptr},
        {10, 400, 0, RANGE, OUT},
        {NAN, 2, 0, RANGE, OUT},
        {10, -400, 0, RANGE, OUT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "dpow(" << c.x << ", " << c.y << ")");
        Datum x = Float8GetDatum(c.x), y = Float8GetDatum(c.y);
        if (c.error) {
            ErrorData *e = zq_catch_error([&] { DirectFunctionCall2(dpow, x, y); });
            // A fatal check, since both branches below read fields of e.
            ASSERT_NE(e, nullptr);
            // 10^-400 underflows: reported by the library or by the range check.
            if (c.y == -400)
                EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), "22003");
            else {
                EXPECT_STREQ(e->message, c.error);
                EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), zq_sqlstate_text(c.sqlstate));
            }
            FreeErrorData(e);
        } else {
            EXPECT_EQ(f8(DirectFunctionCall2(dpow, x, y)), c.result);
        }
    }
    EXPECT_EQ(f8(DirectFunctionCall2(datan2, Float8GetDatum(1.0), Float8GetDatum(1.0))), M_PI / 4);
    // The 0 only fills the argument slot of the call; dpi's result goes straight into degrees, and
    // pi must come back as exactly 180.
    EXPECT_EQ(f8(DirectFunctionCall1(degrees, DirectFunctionCall1(dpi, 0))), 180.0);
}

TEST_F(FloatTest, RandomNumbersRepeatAfterTheSameSeed)
{
    // setseed returns the seed as an integer: 0.5 * 2147483647 = 1073741823.5, cut to 1073741823.
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(setseed, Float8GetDatum(0.5))), 1073741823);
    double first = f8(DirectFunctionCall1(drandom, 0));
    double second = f8(DirectFunctionCall1(drandom, 0));
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(setseed, Float8GetDatum(0.5))), 1073741823);
    // Seeding again must restart the sequence, so both values recur in the same order.
    EXPECT_EQ(f8(DirectFunctionCall1(drandom, 0)), first);
    EXPECT_EQ(f8(DirectFunctionCall1(drandom, 0)), second);
    EXPECT_GE(first, 0.0);
    EXPECT_LE(first, 1.0);

    // The scale is symmetric: -1.0 gives -INT_MAX and not INT_MIN.
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(setseed, Float8GetDatum(1.0))), INT_MAX);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(setseed, Float8GetDatum(-1.0))), -INT_MAX);
    // The allowed range is -1 to 1 with both ends included; -1.0000001 lies just outside, and NaN
    // is refused along with infinity.
    for (double v : std::initializer_list<double>{1.5, -1.0000001, NAN, INFINITY}) {
        SCOPED_TRACE(v);
        ErrorData *e = zq_catch_error([&] { DirectFunctionCall1(setseed, Float8GetDatum(v)); });
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), "22023");
        FreeErrorData(e);
    }
}

} // namespace
