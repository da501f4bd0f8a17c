// money: locale-aware text forms (the "C" locale, and conventions of other
// layouts given directly), binary forms, comparisons, arithmetic with its
// range checks, and the amount in words.
#include <climits>
#include <cmath>

#include "server/types/cash.h"
#include "tests/unit/types/types_test.h"

namespace
{

const char *const OUT_OF_RANGE = "money out of range";

// Cash values travel as pointers in a Datum, so the tests compare the values read here and not the
// Datums themselves.
Cash cash(Datum d)
{
    return DatumGetCash(d);
}

Cash money_in(const char *s)
{
    return cash(value_of(cash_in, s));
}

std::string money_out(Cash c)
{
    return text_of(cash_out, CashGetDatum(c));
}

std::string invalid_money(const char *s)
{
    return std::string("invalid input syntax for type money: \"") + s + "\"";
}

// The "C" locale's conventions, with changes for other layouts.
MoneyFormat c_format()
{
    // The values are given by position and must follow the order of the fields in MoneyFormat.
    // CHAR_MAX is what the C library reports for a layout number the locale leaves undefined. Each
    // caller gets its own copy and may change it freely.
    return MoneyFormat{2, '.', ',', 3, "$", '+', "-", CHAR_MAX};
}

TEST(MoneyText, InputInTheCLocale)
{
    // Values are in cents. Group separators are skipped wherever they stand, so "1,2,3" is 123.00,
    // and a short fraction is padded: "1234.5" gives 123450. An opening parenthesis alone makes
    // the amount negative, a closing one alone does not. INT_MIN must be accepted although its
    // magnitude, 2147483648, does not fit an int32.
    const struct {
        const char *text;
        Cash value;
    } cases[] = {
        {"$1,234.56", 123456},
        {"1234.56", 123456},
        {"1,2,3", 12300},
        {"1234.5", 123450},
        {"1.230", 123},
        {"1.5 0", 150},
        {"-$1.50", -150},
        {"($1.50)", -150},
        {"(1.50", -150},
        {"1.50)", 150},
        {"+5", 500},
        {"", 0},
        {"$", 0},
        {"  $ 12", 1200},
        {"$-0.01", -1},
        {"21474836.47", INT_MAX},
        {"-21474836.48", INT_MIN},
    };
    for (const auto &c : cases)
        EXPECT_EQ(money_in(c.text), c.value) << c.text;
}

TEST(MoneyText, InputErrors)
{
    // A non-zero digit after the cents is refused and not rounded, whether 4 or 5, while "1.230"
    // above is accepted because its extra digit is zero.
    for (const char *s : {"1.234", "1.235", "abc", "12a", "1.5.0", "$1-", "1 2"}) {
        SCOPED_TRACE(s);
        EXPECT_ZQ_ERROR(money_in(s), SYNTAX, invalid_money(s).c_str());
    }
    // Amounts beyond the int32 range are refused rather than wrapped.
    for (const char *s : {"$30000000", "21474836.48", "-21474836.49", "99999999999999999999999"}) {
        // Two of these amounts miss the limits by a single cent: 21474836.48 is 2147483648 cents,
        // one more than INT_MAX, and -21474836.49 is one less than INT_MIN.
        SCOPED_TRACE(s);
        EXPECT_ZQ_ERROR(money_in(s), RANGE, OUT_OF_RANGE);
    }
    // Bad syntax is reported before the size of the amount.
    EXPECT_ZQ_ERROR(money_in("99999999999x"), SYNTAX, invalid_money("99999999999x").c_str());
}

TEST(MoneyText, OutputInTheCLocale)
{
    // Amounts below a dollar are padded with zeros, so 5 becomes "$0.05", and the sign goes before
    // the currency symbol. INT_MIN is included because it cannot be negated within an int32.
    const struct {
        Cash value;
        const char *text;
    } cases[] = {
        {0, "$0.00"},
        {5, "$0.05"},
        {-5, "-$0.05"},
        {123456, "$1,234.56"},
        {-123456, "-$1,234.56"},
        {INT_MIN, "-$21,474,836.48"},
        {INT_MAX, "$21,474,836.47"},
        {100000, "$1,000.00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(money_out(c.value), c.text) << c.value;
}

TEST(MoneyText, OtherLayouts)
{
    MoneyFormat f = c_format();
    // Layout 0 puts a negative amount in parentheses in place of the sign; layout 2, below, puts
    // the sign at the end.
    f.negative_layout = 0;
    EXPECT_STREQ(money_format(-123456, &f), "($1,234.56)");
    f.negative_layout = 2;
    EXPECT_STREQ(money_format(-123456, &f), "$1,234.56-");

    // No fraction digits: nothing of the point's position shows, whatever
    // the separator.
    MoneyFormat d0 = c_format();
    // Without fraction digits the stored number counts whole units, so 123456 is $123,456 and not
    // $1,234.56.
    d0.frac_digits = 0;
    EXPECT_STREQ(money_format(123456, &d0), "$123,456");
    EXPECT_STREQ(money_format(0, &d0), "$0");
    // The separator is now the same character as the decimal point, and must still appear between
    // the groups.
    d0.group_separator = '.';
    EXPECT_STREQ(money_format(123456, &d0), "$123.456");
    // Restored before parsing, so that '.' can only mean the decimal point in the inputs below.
    // There, a fraction of zeros is dropped, but "123.4" has a digit that cannot be stored.
    d0.group_separator = ',';
    EXPECT_EQ(money_parse("123", &d0), 123);
    EXPECT_EQ(money_parse("$123,456", &d0), 123456);
    EXPECT_EQ(money_parse("123.00", &d0), 123);
    EXPECT_ZQ_ERROR(money_parse("123.4", &d0), SYNTAX, invalid_money("123.4").c_str());

    // Four fraction digits: separators fall among them too.
    MoneyFormat d4 = c_format();
    // 123456789 now means 12345.6789. Groups are counted outward from the point in both
    // directions, which gives "12,345" on the left and "678,9" on the right.
    d4.frac_digits = 4;
    EXPECT_STREQ(money_format(123456789, &d4), "$12,345.678,9");

    // The longest layouts fit: ten fraction digits in groups of one, long
    // symbols and signs.
    MoneyFormat wide = c_format();
    // The magnitude of INT_MIN has ten digits, so with ten fraction digits it lies wholly after
    // the point, and groups of one put a separator between each two digits. The value 1 is padded
    // with nine zeros to the same width.
    wide.frac_digits = 10;
    wide.group_size = 1;
    wide.currency = "EUR-EUR-EUR-EUR-EUR-EUR-EUR-EUR ";
    wide.negative_sign = "minus ";
    EXPECT_STREQ(money_format(INT_MIN, &wide),
                 "minus EUR-EUR-EUR-EUR-EUR-EUR-EUR-EUR 0.2,1,4,7,4,8,3,6,4,8");
    EXPECT_STREQ(money_format(1, &wide), "EUR-EUR-EUR-EUR-EUR-EUR-EUR-EUR 0.0,0,0,0,0,0,0,0,0,1");
    // The currency symbol contains '-' characters of its own, and the sign is a word. Parsing must
    // match both as whole strings to arrive at INT_MIN.
    EXPECT_EQ(money_parse("minus EUR-EUR-EUR-EUR-EUR-EUR-EUR-EUR 0.2147483648", &wide), INT_MIN);

    // A locale's own decimal point and separator.
    MoneyFormat eu = c_format();
    // Point and separator swap their usual roles, so "1.234,56" is 123456 cents, and the symbol
    // ends in a blank that is part of it.
    eu.decimal_point = ',';
    eu.group_separator = '.';
    eu.currency = "EUR ";
    EXPECT_STREQ(money_format(123456, &eu), "EUR 1.234,56");
    EXPECT_EQ(money_parse("EUR 1.234,56", &eu), 123456);
}

TEST(MoneyBinary, SendAndReceive)
{
    // Four bytes, highest first: -2 is FF FF FF FE, and 00 01 E2 40 is 123456. The received string
    // needs its explicit length because it starts with a zero byte.
    EXPECT_EQ(sent_bytes(cash_send, CashGetDatum(-2)), std::string("\xFF\xFF\xFF\xFE", 4));
    EXPECT_EQ(cash(received(cash_recv, std::string("\x00\x01\xE2\x40", 4))), 123456);
}

TEST(MoneyOperators, ComparisonsAndExtremes)
{
    // The values must stay in ascending order without duplicates, because the expected results
    // below come from comparing the indexes i and j and not the values.
    const Cash values[] = {INT_MIN, -1, 0, 1, INT_MAX};
    const ZQFunction ops[] = {cash_eq, cash_ne, cash_lt, cash_le, cash_gt, cash_ge};
    for (size_t i = 0; i < lengthof(values); i++) {
        for (size_t j = 0; j < lengthof(values); j++) {
            Datum a = CashGetDatum(values[i]);
            Datum b = CashGetDatum(values[j]);
            // Listed in the same order as ops; the two arrays are matched by index k.
            const bool expect[] = {i == j, i != j, i<j, i <= j, i> j, i >= j};
            for (size_t k = 0; k < lengthof(ops); k++)
                EXPECT_EQ(DatumGetBool(DirectFunctionCall2(ops[k], a, b)), expect[k]);
            int cmp = DatumGetInt32(DirectFunctionCall2(cash_cmp, a, b));
            // Here the exact values -1, 0 and 1 are required, not just the sign.
            EXPECT_EQ(cmp, i < j ? -1 : (i > j ? 1 : 0));
        }
    }
    Datum five = CashGetDatum(5);
    Datum r = DirectFunctionCall2(cashlarger, five, five);
    // Even when both arguments are the same Datum, the result must be a new value and not a
    // pointer to an argument.
    EXPECT_NE(DatumGetPointer(r), DatumGetPointer(five));
    EXPECT_EQ(cash(r), 5);
    EXPECT_EQ(cash(DirectFunctionCall2(cashsmaller, CashGetDatum(-3), five)), -3);
}

TEST(MoneyOperators, Arithmetic)
{
    auto m = [](Cash c) { return CashGetDatum(c); };
    // The calls run while the table is built, and their results are read in the loop below.
    // Multiplying by a float drops the fraction: 101 * 1.5 is 151.5 and gives 151, and the
    // negative case gives -151. Dividing by a float rounds to nearest, with halves going to the
    // even number: 50.5 gives 50 but 51.5 gives 52. Integer division cuts toward zero, so -7 / 2
    // is -3.
    const struct {
        Datum result;
        Cash expected;
    } cases[] = {
        {DirectFunctionCall2(cash_pl, m(150), m(-200)), -50},
        {DirectFunctionCall2(cash_mi, m(INT_MIN + 1), m(1)), INT_MIN},
        {DirectFunctionCall2(cash_mul_flt8, m(101), Float8GetDatum(1.5)), 151},
        {DirectFunctionCall2(flt8_mul_cash, Float8GetDatum(-1.5), m(101)), -151},
        {DirectFunctionCall2(cash_div_flt8, m(101), Float8GetDatum(2.0)), 50},
        {DirectFunctionCall2(cash_div_flt8, m(103), Float8GetDatum(2.0)), 52},
        {DirectFunctionCall2(cash_mul_flt4, m(101), Float4GetDatum(1.5f)), 151},
        {DirectFunctionCall2(flt4_mul_cash, Float4GetDatum(2.0f), m(7)), 14},
        {DirectFunctionCall2(cash_div_flt4, m(101), Float4GetDatum(2.0f)), 50},
        {DirectFunctionCall2(cash_div_int4, m(101), Int32GetDatum(2)), 50},
        {DirectFunctionCall2(cash_div_int4, m(101), Int32GetDatum(-2)), -50},
        {DirectFunctionCall2(cash_mul_int4, m(-7), Int32GetDatum(3)), -21},
        {DirectFunctionCall2(int4_mul_cash, Int32GetDatum(3), m(7)), 21},
        {DirectFunctionCall2(cash_mul_int2, m(7), Int16GetDatum(-3)), -21},
        {DirectFunctionCall2(int2_mul_cash, Int16GetDatum(2), m(7)), 14},
        {DirectFunctionCall2(cash_div_int2, m(-7), Int16GetDatum(2)), -3},
        {DirectFunctionCall2(cash_mul_flt8, m(INT_MAX), Float8GetDatum(1.0)), INT_MAX},
    };
    for (size_t i = 0; i < lengthof(cases); i++)
        EXPECT_EQ(cash(cases[i].result), cases[i].expected) << "case " << i;
}

TEST(MoneyOperators, NeverWrapsAndRefusesDivisionByZero)
{
    auto m = [](Cash c) { return CashGetDatum(c); };
    const Cash big = 2147483647; // 21474836.47
    EXPECT_ZQ_ERROR(DirectFunctionCall2(cash_mul_int4, m(big), Int32GetDatum(2)), RANGE,
                    OUT_OF_RANGE);
    EXPECT_ZQ_ERROR(DirectFunctionCall2(int2_mul_cash, Int16GetDatum(-2), m(big)), RANGE,
                    OUT_OF_RANGE);
    EXPECT_ZQ_ERROR(DirectFunctionCall2(cash_pl, m(big), m(1)), RANGE, OUT_OF_RANGE);
    EXPECT_ZQ_ERROR(DirectFunctionCall2(cash_mi, m(INT_MIN), m(1)), RANGE, OUT_OF_RANGE);
    // INT_MIN / -1 is 2147483648, one above INT_MAX. C++ leaves that int32 division undefined, so
    // it has to be caught before dividing; the int2 divisor below has the same case.
    EXPECT_ZQ_ERROR(DirectFunctionCall2(cash_div_int4, m(INT_MIN), Int32GetDatum(-1)), RANGE,
                    OUT_OF_RANGE);
    EXPECT_ZQ_ERROR(DirectFunctionCall2(cash_div_int2, m(INT_MIN), Int16GetDatum(-1)), RANGE,
                    OUT_OF_RANGE);
    // Float results are checked before they are converted.
    for (double f : {2.0, 1e300, (double)INFINITY, -(double)INFINITY, (double)NAN}) {
        SCOPED_TRACE(f);
        EXPECT_ZQ_ERROR(DirectFunctionCall2(cash_mul_flt8, m(big), Float8GetDatum(f)), RANGE,
                        OUT_OF_RANGE);
    }
    EXPECT_ZQ_ERROR(DirectFunctionCall2(cash_div_flt8, m(big), Float8GetDatum(0.5)), RANGE,
                    OUT_OF_RANGE);
    // Division by a tiny number can overflow too: 1 / 1e-30 is about 1e30.
    EXPECT_ZQ_ERROR(DirectFunctionCall2(cash_div_flt4, m(1), Float4GetDatum(1e-30f)), RANGE,
                    OUT_OF_RANGE);
    // NaN compares false with both limits, so a check that only asks whether the result lies
    // outside them would let it through.
    EXPECT_ZQ_ERROR(DirectFunctionCall2(cash_mul_flt4, m(big), Float4GetDatum(NAN)), RANGE,
                    OUT_OF_RANGE);

    // Divisors are paired with zeros by index, and each zero must be a Datum of the type its
    // function expects. The float4 zero is negative: it equals 0 and must be refused like the
    // others.
    const ZQFunction dividers[] = {cash_div_flt8, cash_div_flt4, cash_div_int4, cash_div_int2};
    const Datum zeros[] = {Float8GetDatum(0.0), Float4GetDatum(-0.0f), Int32GetDatum(0),
                           Int16GetDatum(0)};
    for (size_t i = 0; i < lengthof(dividers); i++)
        EXPECT_ZQ_ERROR(DirectFunctionCall2(dividers[i], m(100), zeros[i]),
                        ERRCODE_DIVISION_BY_ZERO, "division by zero");
}

TEST(MoneyWords, EnglishDollarsAndCents)
{
    // "dollar" and "cent" are singular for exactly one, while zero takes the plural. A remainder
    // of 5 or 10 after the hundreds is joined with "and", but 30, 34 and 99 are not. An amount
    // between zero and minus one dollar still says "Minus zero dollars", so the sign is not lost.
    const struct {
        Cash value;
        const char *words;
    } cases[] = {
        {123456, "One thousand two hundred thirty four dollars and fifty six cents"},
        {2147483647, "Twenty one million four hundred seventy four thousand eight hundred "
                     "thirty six dollars and forty seven cents"},
        {INT_MIN, "Minus twenty one million four hundred seventy four thousand eight hundred "
                  "thirty six dollars and forty eight cents"},
        {100, "One dollar and zero cents"},
        {101, "One dollar and one cent"},
        {0, "Zero dollars and zero cents"},
        {-50, "Minus zero dollars and fifty cents"},
        {11000, "One hundred and ten dollars and zero cents"},
        {10500, "One hundred and five dollars and zero cents"},
        {23000, "Two hundred thirty dollars and zero cents"},
        {99900, "Nine hundred ninety nine dollars and zero cents"},
        {2000, "Twenty dollars and zero cents"},
        {100000000, "One million  dollars and zero cents"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(string_of_text(DirectFunctionCall1(cash_words, CashGetDatum(c.value))), c.words)
            << c.value;
}

} // namespace
