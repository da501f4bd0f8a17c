// to_char of numeric, int4, int8, float4 and float8, and to_number, called
// through the function manager by their catalog rows in the "C" locale; the
// layout of numbers is also compared with Python's decimal module on
// generated values and templates.
#include <string>
#include <vector>

#include "server/types/formatting_internal.h"
#include "server/types/numeric.h"
#include "tests/unit/types/formatting_test.h"

namespace
{

// Parses with numeric_in by direct call, not by catalog row. The typmod of -1 sets no precision or
// scale, so the value keeps the digits it was written with and is not rounded before to_char sees
// it.
Datum numeric_value(const char *s)
{
    return DirectFunctionCall3(numeric_in, CStringGetDatum(s), ObjectIdGetDatum(InvalidOid),
                               Int32GetDatum(-1));
}

// The value written as text, in the type of the to_char function.
Datum value_for(ZQFunction fn, const char *s)
{
    // The address of fn picks the input function, so that the Datum has the representation that
    // to_char function reads. A float4 argument built by float8in would hand over bits of the
    // wrong type.
    if (fn == int4_to_char)
        return DirectFunctionCall1(int4in, CStringGetDatum(s));
    if (fn == int8_to_char)
        return DirectFunctionCall1(int8in, CStringGetDatum(s));
    if (fn == float4_to_char)
        return DirectFunctionCall1(float4in, CStringGetDatum(s));
    if (fn == float8_to_char)
        return DirectFunctionCall1(float8in, CStringGetDatum(s));
    // Functions not named above get a numeric as well, so another argument type needs its own
    // branch before this line.
    return numeric_value(s);
}

// The same fn chooses the parser of the value and the function called, so a row cannot pair a
// value with the wrong to_char.
std::string to_char_of(ZQFunction fn, const char *value, const std::string &fmt)
{
    return format_with(fn, value_for(fn, value), fmt);
}

std::string to_number_of(const std::string &text, const std::string &fmt)
{
    return read_with(numeric_to_number, numeric_out, text, fmt);
}

// The value stays text so that one table can mix argument types; value_for makes the Datum at the
// call.
struct NumberCase {
    ZQFunction fn;
    const char *value;
    const char *fmt;
    const char *expected;
};

// EXPECT lets the rows after a mismatch run. The value and template are printed because a failure
// in this loop names the same source line for each row.
void expect_cases(const std::vector<NumberCase> &cases)
{
    for (const NumberCase &c : cases)
        EXPECT_EQ(to_char_of(c.fn, c.value, c.fmt), c.expected) << c.value << " / " << c.fmt;
}

// Without a sign keyword a column is kept for the sign, blank when positive, so 485 under 999 is
// four characters; FM removes the blank. SG and S write the sign at their own position, while PL
// adds a column and leaves the ordinary one: 485 under PL999 is a plus, a blank and 485.
TEST(FormattingNumber, SignsAndSeparators)
{
    const ZQFunction I4 = int4_to_char, NUM = numeric_to_char;
    // A separator with no digit before it turns blank: 85 under 9,999 is the sign column, a blank
    // digit, a blank separator, another blank digit, then 85. A template without digit positions
    // writes its literals and not the number.
    expect_cases({
        {I4, "485", "999", " 485"},
        {I4, "-485", "999", "-485"},
        {I4, "485", "FM999", "485"},
        {I4, "-485", "FM999", "-485"},
        {I4, "485", "9 9 9", " 4 8 5"},
        {I4, "1485", "9,999", " 1,485"},
        {I4, "1485", "9G999", " 1,485"},
        {I4, "85", "9,999", "    85"},
        {I4, "85", "FM9,999", "85"},
        {I4, "-485", "999S", "485-"},
        {I4, "485", "999S", "485+"},
        {I4, "485", "S999", "+485"},
        {I4, "-485", "S999", "-485"},
        {I4, "-485", "999PR", "<485>"},
        {I4, "485", "999PR", " 485 "},
        {I4, "-5", "FM999PR", "<5>"},
        {I4, "5", "FM999PR", "5"},
        {I4, "485", "MI999", " 485"},
        {I4, "-485", "MI999", "-485"},
        {I4, "485", "999MI", "485 "},
        {I4, "-485", "999MI", "485-"},
        {I4, "485", "PL999", "+ 485"},
        {I4, "-485", "PL999", " -485"},
        {I4, "485", "SG999", "+485"},
        {I4, "-485", "SG999", "-485"},
        {I4, "485", "L999", "  485"}, // the "C" locale has no currency symbol
        {I4, "485", "\"Total: \"999", "Total:  485"},
        {I4, "485", "xyz", "xyz"},
        {I4, "485", "", ""},
        {NUM, "1485.5", "9G999D9S", "1,485.5+"},
        {NUM, "-1485.5", "9G999D9S", "1,485.5-"},
        {NUM, "-12.5", "99.99PR", "<12.50>"},
        {NUM, "-12.5", "FM99.99PR", "<12.5>"},
    });
}

// A 9 blanks a leading zero where a 0 prints it. FM also drops trailing fraction zeros that stand
// under a 9 but keeps those under a 0: 12.5 is 12.5 under FM99.99 and 12.50 under FM99.00.
TEST(FormattingNumber, DigitsZerosAndFractions)
{
    const ZQFunction I4 = int4_to_char, NUM = numeric_to_char;
    // V multiplies by ten for each position behind it and then rounds: 12.45 under 99V9 becomes
    // 124.5, then 125. The ordinal suffix looks at the last two digits (21st but 11th) and is left
    // off for negative values, fractional templates and numbers that do not fit.
    expect_cases({
        {NUM, "0.1", "0.9", " 0.1"},
        {NUM, "0.1", "9.9", "  .1"},
        {NUM, "-0.1", "9.9", " -.1"},
        {NUM, "0.1", "FM9.9", ".1"},
        {NUM, "0.1", "FM0.9", "0.1"},
        {NUM, "12.5", "FM99.99", "12.5"},
        {NUM, "12.5", "FM99.00", "12.50"},
        {NUM, "12.5", "FM0000.00", "0012.50"},
        {NUM, "12.5", "0000.00", " 0012.50"},
        {NUM, "-12.5", "0000.00", "-0012.50"},
        {NUM, "0", "FM9.99", "0."},
        {NUM, "0", "9.99", "  .00"},
        {NUM, "12.345", "99.99", " 12.35"}, // half away from zero
        {NUM, "-12.345", "99.99", "-12.35"},
        {NUM, "0.5", ".99", " .50"},
        {NUM, "12345", "999", " ###"},
        {NUM, "123.456", "99.9", " ##.#"},
        {NUM, "999.96", "999.9", " ###.#"}, // rounding makes it wider
        {NUM, "12", "99V9", " 120"},
        {NUM, "12.4", "99V9", " 124"},
        {NUM, "12.45", "99V9", " 125"},
        {NUM, "NaN", "9999", "  NaN"},
        {I4, "12", "99V9", " 120"},
        {I4, "12", "99V99", " 1200"},
        {I4, "350", "FM999.", "350."},
        {I4, "350", "999.", " 350."},
        {I4, "350", "FM999.99", "350."},
        {I4, "350", "999.99", " 350.00"},
        {I4, "0", "999", "   0"},
        {I4, "0", "FM999", "0"},
        {I4, "0", "0999", " 0000"},
        {I4, "21", "99th", " 21st"},
        {I4, "11", "99th", " 11th"},
        {I4, "3", "FM99th", "3rd"},
        {I4, "-21", "99th", "-21"},
        {I4, "12", "99TH", " 12TH"},
        {I4, "112", "999TH", " 112TH"},
        {I4, "12345", "99th", " ##"},
        {NUM, "21", "99.9th", " 21.0"},
    });
}

// RN pads on the left to 15 characters, the length of 3888, the longest numeral: 1999 is 7 letters
// behind 8 blanks.
TEST(FormattingNumber, RomanNumerals)
{
    const ZQFunction I4 = int4_to_char, I8 = int8_to_char, NUM = numeric_to_char,
                     F4 = float4_to_char, F8 = float8_to_char;
    // Fractions are rounded to an integer first, so 13.5 reads XIV and 13.4 reads XIII. Values
    // outside the Roman range fill the 15 places with #, and so do 1e300 and NaN, which have no
    // int value to convert.
    expect_cases({
        {I4, "1999", "RN", "        MCMXCIX"},
        {I4, "1999", "FMRN", "MCMXCIX"},
        {I4, "1999", "rn", "        mcmxcix"},
        {I4, "3888", "RN", "MMMDCCCLXXXVIII"},
        {I4, "4", "FMRN", "IV"},
        {I4, "40", "FMRN", "XL"},
        {I4, "900", "FMRN", "CM"},
        {I4, "2024", "FMrn", "mmxxiv"},
        {I4, "4000", "RN", "###############"},
        {I4, "0", "RN", "###############"},
        {I4, "-5", "RN", "###############"},
        {I8, "14", "FMRN", "XIV"},
        {NUM, "13.5", "FMRN", "XIV"},
        {F4, "13.4", "FMRN", "XIII"},
        {F8, "1e300", "RN", "###############"},
        {F8, "NaN", "RN", "###############"},
        {I4, "7", "FMRN\"!\"99", "VII!"}, // digit positions write nothing
    });
}

TEST(FormattingNumber, IntegerAndFloatTypes)
{
    const ZQFunction I8 = int8_to_char, F4 = float4_to_char, F8 = float8_to_char;
    // The lowest int8 has no positive counterpart in its type, so its digits cannot come from
    // negating it. float4 gives six significant digits and then zeros, 1234.57 and 00. The float8
    // 0.1 must not show its binary tail, and the 18-digit integer shows the nearest double, which
    // ends in 680.
    expect_cases({
        {I8, "-9223372036854775808", "9999999999999999999", "-9223372036854775808"},
        {I8, "1234567", "9G999G999", " 1,234,567"},
        {I8, "12", "99V99", " 1200"},
        {I8, "12", "99.9", " 12.0"},
        {F4, "1.5", "9.9", " 1.5"},
        {F4, "-1.26", "9.9", "-1.3"},
        {F4, "1234.5678", "9999.9999", " 1234.5700"},
        {F8, "1234.5678", "9999.9999", " 1234.5678"},
        {F8, "0.1", "9.999999999999999999", "  .100000000000000000"},
        {F8, "123456789012345678", "999999999999999999", " 123456789012345680"},
        {F4, "12", "99V9", " 120"},
        {F8, "12.26", "99V9", " 123"},
    });
}

TEST(FormattingNumber, WideNumbersNeverOverrun)
{
    Datum big = DirectFunctionCall1(float8in, CStringGetDatum("1e300"));
    // The # marks follow the digit positions of the template, not the 301 digits of the value.
    EXPECT_EQ(format_with(float8_to_char, big, "9"), " #");
    EXPECT_EQ(format_with(float8_to_char, big, "9.99"), " #.##");

    // 400 positions hold all 301 digits of 1e300 behind 99 blanks.
    std::string wide = format_with(float8_to_char, big, std::string(400, '9'));
    // The 401st character is the sign column. ASSERT stops here on a wrong size, since the offsets
    // below rely on it and substr throws when its start lies past the end.
    ASSERT_EQ(wide.size(), 401u);
    EXPECT_EQ(wide.substr(0, 100), std::string(100, ' '));
    EXPECT_EQ(wide.substr(100, 4), "1000");
    // The later digits of 1e300 are not pinned, as the double is not exactly that power of ten;
    // they must only be digits, with no blank or # among them.
    EXPECT_EQ(wide.find_first_not_of("0123456789", 100), std::string::npos);

    // A long template of literals and a long fraction.
    EXPECT_EQ(format_with(int4_to_char, Int32GetDatum(7), std::string(300, 'x') + "9"),
              std::string(300, 'x') + " 7");
    // The 5 takes the first of the 200 fraction positions and zeros fill the other 199.
    std::string fraction =
        format_with(numeric_to_char, numeric_value("1.5"), "9." + std::string(200, '0'));
    EXPECT_EQ(fraction, " 1.5" + std::string(199, '0'));
}

TEST(FormattingNumber, OutputErrors)
{
    // V multiplies in the argument's own type, so the overflow is an error even though the
    // template is too narrow and would otherwise give # marks.
    EXPECT_ZQ_ERROR(to_char_of(int4_to_char, "2147483647", "9V9"),
                    ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE, "integer out of range");
    EXPECT_ZQ_ERROR(to_char_of(int4_to_char, "-214748365", "9V9"),
                    ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE, "integer out of range");
    // The last value that still fits: times ten it is -2147483640, inside the int4 limit of
    // -2147483648, while -214748365 gives -2147483650.
    EXPECT_EQ(to_char_of(int4_to_char, "-214748364", "9999999999V9"), " -2147483640");
    // Times ten this is 9223372036854775810, three above the int8 maximum.
    EXPECT_ZQ_ERROR(to_char_of(int8_to_char, "922337203685477581", "9V9"),
                    ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE, "bigint out of range");
    // NaN prints under a plain 9999, but an ordinal suffix needs a last digit to choose from.
    EXPECT_ZQ_ERROR(to_char_of(numeric_to_char, "NaN", "9999th"),
                    ERRCODE_INVALID_TEXT_REPRESENTATION, "\"NaN\" is not a number");
    // The error comes from the template, every time it is used.
    for (int i = 0; i < 2; i++)
        EXPECT_ZQ_ERROR(to_char_of(numeric_to_char, "1.0", "9.9.9"), ERRCODE_SYNTAX_ERROR,
                        "multiple decimal points");
}

TEST(FormattingNumber, ToNumber)
{
    // Reading stops when the template ends, and extra digits are cut, not rounded: 12.345 under
    // 99.99 is 12.34. V does not divide, so 123 under 99V9 stays 123. A separator in the template
    // may be absent from the text, and an empty template gives null.
    const struct {
        const char *text;
        const char *fmt;
        const char *expected;
    } cases[] = {
        {"12,454.8-", "99G999D9S", "-12454.8"},
        {"-12,454.8", "S99G999D9", "-12454.8"},
        {"+12,454.8", "S99G999D9", "12454.8"},
        {"12345", "999", "123"},
        {"12.345", "99.99", "12.34"},
        {"<123>", "999PR", "-123"},
        {"12-", "99MI", "-12"},
        {"-12", "MI99", "-12"},
        {"12+", "99PL", "12"},
        {"-12", "SG99", "-12"},
        {"5+", "9S", "5"},
        {"  12.3", "999.9", "12.3"},
        {"1,234", "9,999", "1234"},
        {"1,234", "FM9,999", "1234"},
        {"1234", "FM9,999", "1234"},
        {"1,234", "FM9G999", "1234"},
        {"$1,234.56", "L9G999D99", "1234.56"},
        {"1.5", "9", "1"},
        {"1.5", "9.9", "1.5"},
        {"12.", "99.99", "12"},
        {"12th", "99th", "12"},
        {"0012", "0000", "12"},
        {"123", "99V9", "123"},
        {"1", "999", "1"},
        {"12", "", "NULL"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(to_number_of(c.text, c.fmt), c.expected) << c.text << " / " << c.fmt;
}

TEST(FormattingNumber, ToNumberErrors)
{
    EXPECT_ZQ_ERROR(to_number_of("12", "RN"), ERRCODE_FEATURE_NOT_SUPPORTED,
                    "\"RN\" not supported");
    // Text without digits fails in the numeric parser. The message quotes one blank for "abc" and
    // for empty input alike, so it shows what was collected and not the caller's text.
    EXPECT_ZQ_ERROR(to_number_of("abc", "999"), ERRCODE_INVALID_TEXT_REPRESENTATION,
                    "invalid input syntax for type numeric: \" \"");
    EXPECT_ZQ_ERROR(to_number_of("", "999"), ERRCODE_INVALID_TEXT_REPRESENTATION,
                    "invalid input syntax for type numeric: \" \"");
    EXPECT_ZQ_ERROR(to_number_of("1.2", "9.9.9"), ERRCODE_SYNTAX_ERROR, "multiple decimal points");
}

// Python's decimal module rounds half away from zero and groups the digits;
// formatting_oracle.py lays the result out as the template asks.
TEST(FormattingNumber, AgreesWithPythonDecimal)
{
    for (const std::vector<std::string> &f : oracle_lines(ZQ_FORMATTING_ORACLE_DATA)) {
        // The fields are the type, the value, the template and the expected text. ASSERT guards
        // the indexing below against a short line.
        ASSERT_EQ(f.size(), 4u);
        // A type other than int8 is run as numeric, so a new type in the data needs a case here.
        ZQFunction fn = f[0] == "int8" ? int8_to_char : numeric_to_char;
        EXPECT_EQ(to_char_of(fn, f[1].c_str(), f[2]), f[3]) << f[0] << " " << f[1] << " / " << f[2];
    }
}

} // namespace
