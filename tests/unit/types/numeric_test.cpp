// numeric: text and binary forms, the type modifier, arithmetic,
// comparisons, conversions, transcendental and rounding functions,
// width_bucket, the integer sums, and a comparison with Python's decimal
// module on generated cases of up to 1000 digits.
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "server/executor/agg_inplace.h"
#include "server/foundation/memutils.h"
#include "server/nodes/execnodes.h"
#include "server/nodes/nodes.h"
#include "server/types/numeric.h"
#include "server/types/numutils.h"
#include "tests/unit/types/array_test_util.h"
#include "tests/unit/types/types_test.h"

namespace
{


// Builds a numeric by calling the input function directly. A typmod of -1 means no modifier;
// another value makes the input function round to the scale and check the precision before it
// returns. The tests that name their operands as text get them here, so a parsing failure also
// shows up in the arithmetic tests.
Datum num(const char *s, int32 typmod = -1)
{
    return DirectFunctionCall3(numeric_in, CStringGetDatum(s), ObjectIdGetDatum(InvalidOid),
                               Int32GetDatum(typmod));
}

// Results are compared as printed text, which checks the display scale along with the value: "2.5"
// and "2.5000000000000000" are equal numerics but different strings.
std::string str(Datum d)
{
    return text_of(numeric_out, d);
}

// The text of fn applied to the numerics written as text.
std::string call1(ZQFunction fn, const char *a)
{
    return str(DirectFunctionCall1(fn, num(a)));
}

// The operand order is that of the SQL function, so call2(numeric_sub, "1", "1e-10") is 1 - 1e-10,
// and numeric_log takes the base first.
std::string call2(ZQFunction fn, const char *a, const char *b)
{
    return str(DirectFunctionCall2(fn, num(a), num(b)));
}

// The message quotes the input exactly as given, blanks included, so " NaN" must appear with its
// leading blank.
std::string invalid_syntax(const std::string &s)
{
    return "invalid input syntax for type numeric: \"" + s + "\"";
}

// Views the Datum's own memory as the stored struct, without a copy, so that tests can read the
// header fields and base-10000 digits that the text form hides.
Numeric stored(Datum d)
{
    return (Numeric)DatumGetPointer(d);
}

// ---- Text input and output ----

TEST(NumericText, InputAndOutput)
{
    // The exponent moves the display scale as well as the value: "1.5e-3" has one written place
    // plus three, giving 0.0015, and "1.23E1" has two minus one, giving 12.3. Leading zeros go,
    // trailing fraction zeros stay, and a zero loses its minus sign. A blank between the e and the
    // exponent digits is accepted.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"NaN", "NaN"},
        {"nan", "NaN"},
        {"NAN", "NaN"},
        {"  12.50  ", "12.50"},
        {".5", "0.5"},
        {"5.", "5"},
        {"-0", "0"},
        {"-0.000", "0.000"},
        {"+7", "7"},
        {"1e3", "1000"},
        {"1.5e-3", "0.0015"},
        {"1.23E1", "12.3"},
        {"1e 5", "100000"},
        {"1e-8", "0.00000001"},
        {"-123.4500", "-123.4500"},
        {"00012345.678", "12345.678"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(str(num(c.in)), c.out) << c.in;
    // These are the largest exponents the tests expect to be accepted; 1e1001 and 1e-1001 are in
    // the list of syntax errors below. 1e-1000 prints 1000 places: 999 zeros and the 1.
    EXPECT_EQ(str(num("1e1000")), "1" + std::string(1000, '0'));
    EXPECT_EQ(str(num("1e-1000")), "0." + std::string(999, '0') + "1");
}

TEST(NumericText, SyntaxErrorsNameTheWholeInput)
{
    // Blanks around a number are allowed, but " NaN" and "NaN " are refused. An exponent out of
    // range is reported as a syntax error too, not as an overflow.
    for (const char *s : {" NaN", "NaN ", "1e", "1e+", "e5", ".e5", "1.2.3", "1 2", "1e1001",
                          "1e-1001", "", "  ", "abc", "-", "1x", "--1", "1e5x"}) {
        SCOPED_TRACE(s);
        EXPECT_ZQ_ERROR(num(s), SYNTAX, invalid_syntax(s).c_str());
    }
}

TEST(NumericText, StoredLayout)
{
    // Digits are base 10000 and grouped outward from the decimal point: 12345.678 becomes 1, 2345
    // and 6780, the last group padded on the right. The weight is the power of 10000 of the first
    // digit, here 1. The size is an 8-byte header plus three 2-byte digits, which makes 14.
    Numeric n = stored(num("12345.678"));
    EXPECT_EQ(VARSIZE(n), 14u);
    EXPECT_EQ(n->n_weight, 1);
    EXPECT_EQ(NUMERIC_DSCALE(n), 3);
    EXPECT_EQ(NUMERIC_SIGN(n), NUMERIC_POS);
    EXPECT_EQ(n->n_data[0], 1);
    EXPECT_EQ(n->n_data[1], 2345);
    EXPECT_EQ(n->n_data[2], 6780);

    // 1e-8 is 1 * 10000^-2. The empty group between the point and the digit is not stored; the
    // weight of -2 accounts for it.
    n = stored(num("1e-8"));
    EXPECT_EQ(NUMERIC_NDIGITS(n), 1);
    EXPECT_EQ(n->n_weight, -2);
    EXPECT_EQ(n->n_data[0], 1);

    // A zero has no digits at all, so just the 8-byte header remains. Sign and display scale share
    // one field, and the minus sign of the input must not survive in it.
    n = stored(num("-0.00"));
    EXPECT_EQ(VARSIZE(n), 8u);
    EXPECT_EQ(n->n_sign_dscale, 2); // positive, display scale 2

    // NaN is marked by the sign code alone: no digits follow, and the shared field carries no
    // display scale.
    n = stored(num("NaN"));
    EXPECT_EQ(VARSIZE(n), 8u);
    EXPECT_EQ(n->n_sign_dscale, NUMERIC_NAN);
}

TEST(NumericText, WeightLimitOfTheStoredForm)
{
    // 131072 integer digits need weight 32767; one more digit does not fit.
    std::string fits = "1" + std::string(131071, '0');
    // Four decimal digits go into each stored digit, so 131072 / 4 = 32768 groups have weights
    // 32767 down to 0. The weight 32767 is the largest a signed 16-bit field can hold.
    EXPECT_EQ(stored(num(fits.c_str()))->n_weight, 32767);
    std::string too_big = fits + "0";
    EXPECT_ZQ_ERROR(num(too_big.c_str()), RANGE, "value overflows numeric format");
    // So is a display scale beyond 14 bits.
    std::string tiny = "0." + std::string(16384, '0');
    // The 16384 places need the value 2^14, one more than the 16383 that fits in 14 bits. The
    // number itself is zero, so the scale alone causes the error.
    EXPECT_ZQ_ERROR(num(tiny.c_str()), RANGE, "value overflows numeric format");
}

// ---- Type modifier ----

TEST(NumericTypmod, RoundsThenChecksThePrecision)
{
    // Precision 4 with scale 2 leaves two integer digits, so the absolute value after rounding
    // must be below 10^2.
    const int32 p4s2 = NUMERIC_TYPMOD(4, 2);
    // Rounding carries 9.995 up to 10.00, which still has two integer digits. The same carry takes
    // 99.995 to 100.00 and over the limit below, which is why the precision has to be checked
    // after rounding, not before.
    EXPECT_EQ(str(num("9.995", p4s2)), "10.00");
    EXPECT_EQ(str(num("0.001", p4s2)), "0.00");
    EXPECT_EQ(str(num("-99.994", p4s2)), "-99.99");
    EXPECT_EQ(str(num("NaN", p4s2)), "NaN");

    // The error is caught as an object here because the detail text is checked as well as the
    // message and the SQLSTATE. The pointer is asserted before it is read, and the caller frees
    // it.
    ErrorData *e = zq_catch_error([&] { num("99.995", p4s2); });
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->message, "numeric field overflow");
    EXPECT_STREQ(e->detail, "The absolute value is greater than or equal to 10^2 for field with "
                            "precision 4, scale 2.");
    EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), "22003");
    FreeErrorData(e);

    // numeric(3,0) holds 999 but not 1000; numeric(2,2) holds only fractions.
    EXPECT_EQ(str(num("999.4", NUMERIC_TYPMOD(3, 0))), "999");
    EXPECT_ZQ_ERROR(num("999.5", NUMERIC_TYPMOD(3, 0)), RANGE, "numeric field overflow");
    EXPECT_EQ(str(num("0.99", NUMERIC_TYPMOD(2, 2))), "0.99");
    EXPECT_ZQ_ERROR(num("1", NUMERIC_TYPMOD(2, 2)), RANGE, "numeric field overflow");
    // Zero passes although numeric(2,2) has no room for integer digits, and it takes the display
    // scale of the modifier.
    EXPECT_EQ(str(num("0", NUMERIC_TYPMOD(2, 2))), "0.00");
}

TEST(NumericTypmod, LengthCoercion)
{
    // Applies the modifier to a finished value through the length coercion function, where the
    // test above applies it during text input. Both paths have to round half away from zero and
    // give the same overflow error.
    auto coerce = [](const char *v, int32 typmod) {
        return str(DirectFunctionCall2(numeric, num(v), Int32GetDatum(typmod)));
    };
    EXPECT_EQ(coerce("1.5", -1), "1.5");
    EXPECT_EQ(coerce("1.5", NUMERIC_TYPMOD(3, 0)), "2");
    EXPECT_EQ(coerce("-1.5", NUMERIC_TYPMOD(3, 0)), "-2");
    // No rounding needed: the copy only shows more places.
    EXPECT_EQ(coerce("-1.5", NUMERIC_TYPMOD(10, 4)), "-1.5000");
    EXPECT_EQ(coerce("NaN", NUMERIC_TYPMOD(3, 0)), "NaN");
    // The value needs no rounding at scale 1, but 123.4 has three integer digits and numeric(3,1)
    // leaves room for two.
    EXPECT_ZQ_ERROR(coerce("123.4", NUMERIC_TYPMOD(3, 1)), RANGE, "numeric field overflow");
    // A scale the stored form cannot show is refused, not cut to 14 bits.
    EXPECT_ZQ_ERROR(coerce("1", NUMERIC_TYPMOD(30000, 20000)), RANGE,
                    "value overflows numeric format");
}

// ---- Binary form ----

std::string be16(int v)
{
    // Takes the low 16 bits, high byte first, so -2 becomes FF FE. Building the string from a
    // character list keeps zero bytes: be16(0) is two characters long, where a C string would end
    // at once.
    return std::string{(char)((v >> 8) & 0xFF), (char)(v & 0xFF)};
}

// The digit count is passed apart from the digits, so a test can announce more digits than it
// sends. The header order is count, weight, sign, display scale.
std::string numeric_message(int ndigits, int weight, int sign, int dscale,
                            const std::vector<int> &digits)
{
    std::string m = be16(ndigits) + be16(weight) + be16(sign) + be16(dscale);
    for (int d : digits)
        m += be16(d);
    return m;
}

// Feeds raw bytes to the receive function as a message. The typmod has the same meaning as in num.
Datum recv_numeric(const std::string &bytes, int32 typmod = -1)
{
    return DirectFunctionCall3(numeric_recv, PointerGetDatum(message_of(bytes)),
                               ObjectIdGetDatum(InvalidOid), Int32GetDatum(typmod));
}

TEST(NumericBinary, SendAndReceive)
{
    // The wire form carries the same base-10000 groups and weight as the stored form: 12345.678 is
    // again 1, 2345, 6780 with weight 1.
    EXPECT_EQ(sent_bytes(numeric_send, num("-12345.678")),
              numeric_message(3, 1, NUMERIC_NEG, 3, {1, 2345, 6780}));
    EXPECT_EQ(sent_bytes(numeric_send, num("NaN")), numeric_message(0, 0, NUMERIC_NAN, 0, {}));
    // Sending and receiving must give back the same text, which covers display scales that the
    // digits alone do not imply, such as the last 0 of 99999999.99990.
    for (const char *s : {"0", "0.00", "-0.00000001", "99999999.99990", "NaN"})
        EXPECT_EQ(str(recv_numeric(sent_bytes(numeric_send, num(s)))), s);

    // Leading and trailing zero digits are normalised away.
    Datum d = recv_numeric(numeric_message(4, 2, NUMERIC_POS, 0, {0, 12, 3400, 0}));
    // With weight 2 the digits stand for 0 * 10000^2 + 12 * 10000 + 3400, and the last 0 is a
    // fraction group. Dropping the leading zero lowers the weight from 2 to 1; dropping the
    // trailing one leaves it alone.
    EXPECT_EQ(str(d), "123400");
    EXPECT_EQ(stored(d)->n_weight, 1);
    EXPECT_EQ(NUMERIC_NDIGITS(stored(d)), 2);
    // The type modifier applies.
    EXPECT_EQ(
        str(recv_numeric(numeric_message(2, 0, NUMERIC_POS, 4, {1, 5555}), NUMERIC_TYPMOD(5, 2))),
        "1.56");
}

TEST(NumericBinary, MalformedInput)
{
    const int BINARY = ERRCODE_INVALID_BINARY_REPRESENTATION;
    // The 3001 digits are valid and really present, so the announced count is the one thing that
    // can be refused.
    std::vector<int> many(3001, 1);
    EXPECT_ZQ_ERROR(recv_numeric(numeric_message(3001, 0, NUMERIC_POS, 0, many)), BINARY,
                    "invalid length in external \"numeric\" value");
    for (int sign : {0x1234, 0x8000}) {
        SCOPED_TRACE(sign);
        EXPECT_ZQ_ERROR(recv_numeric(numeric_message(1, 0, sign, 0, {1})), BINARY,
                        "invalid sign in external \"numeric\" value");
    }
    // 10000 is one above the largest base-10000 digit, and 0xFFFF is -1 when read as a signed
    // 16-bit number, so the check is tried beyond both ends of 0..9999.
    for (int digit : {10000, 0xFFFF}) {
        SCOPED_TRACE(digit);
        EXPECT_ZQ_ERROR(recv_numeric(numeric_message(1, 0, NUMERIC_POS, 0, {digit})), BINARY,
                        "invalid digit in external \"numeric\" value");
    }
    // 0x4000 is 16384, the first display scale that needs more than 14 bits. It is reported as a
    // range error, unlike the malformed fields above.
    EXPECT_ZQ_ERROR(recv_numeric(numeric_message(1, 0, NUMERIC_POS, 0x4000, {1})), RANGE,
                    "value overflows numeric format");
    // Two digits are announced and one is sent, so the message runs out while the second is being
    // read.
    EXPECT_ZQ_ERROR(recv_numeric(numeric_message(2, 0, NUMERIC_POS, 0, {1})),
                    ERRCODE_PROTOCOL_VIOLATION, "insufficient data left in message");
}

// ---- Arithmetic and comparison ----

TEST(NumericArith, ResultsAndScales)
{
    // The scales are part of the expectation. Addition and subtraction keep the larger scale of
    // the operands, multiplication adds them (1.10 * 2.0 shows 2 + 1 = 3 places), and division
    // chooses its own: 20 places for 1/3 but 16 for 10/4. The remainder takes the sign of the
    // dividend, so -7 mod 3 is -1. NaN wins even over a zero divisor.
    const struct {
        ZQFunction fn;
        const char *a;
        const char *b;
        const char *result;
    } cases[] = {
        {numeric_div, "1", "3", "0.33333333333333333333"},
        {numeric_div, "2", "3", "0.66666666666666666667"},
        {numeric_div, "10", "4", "2.5000000000000000"},
        {numeric_div, "0", "5", "0.00000000000000000000"},
        {numeric_div, "-1", "3", "-0.33333333333333333333"},
        {numeric_div, "1.000", "0.3", "3.3333333333333333"},
        {numeric_mul, "1.10", "2.0", "2.200"},
        {numeric_mul, "123456789.123", "987654321.987", "121932631355968601.347401"},
        {numeric_mul, "-0.5", "0", "0.0"},
        {numeric_add, "0.5", "0.25", "0.75"},
        {numeric_add, "9999.9999", "0.0001", "10000.0000"},
        {numeric_add, "-1.5", "1.5", "0.0"},
        {numeric_sub, "1.5", "1.5", "0.0"},
        {numeric_sub, "1", "1e-10", "0.9999999999"},
        {numeric_sub, "-2", "3.25", "-5.25"},
        // Carries and borrows that run through many digits.
        {numeric_add, "99999999999999999999999999999999999999999999.9999", "0.0001",
         "100000000000000000000000000000000000000000000.0000"},
        {numeric_sub, "100000000000000000000000000000000000000000000", "0.0001",
         "99999999999999999999999999999999999999999999.9999"},
        {numeric_add, "-1", "100000000000000000000000000000000000000000000.5",
         "99999999999999999999999999999999999999999999.5"},
        {numeric_add, "99999999999999999999999999999999999999999999", "1",
         "100000000000000000000000000000000000000000000"},
        {numeric_sub, "-99999999999999999999999999999999999999999999", "1",
         "-100000000000000000000000000000000000000000000"},
        {numeric_add, "19999999999999999999999999999999999999999999999999999999.99",
         "80000000000000000000000000000000000000000000000000000000.01",
         "100000000000000000000000000000000000000000000000000000000.00"},
        {numeric_mod, "-7", "3", "-1"},
        {numeric_mod, "7", "-3", "1"},
        {numeric_mod, "5.5", "2", "1.5"},
        {numeric_mod, "21", "7", "0"},
        {numeric_mod, "12345678901234567890", "123", "78"},
        {numeric_add, "NaN", "1", "NaN"},
        {numeric_mul, "0", "NaN", "NaN"},
        {numeric_div, "NaN", "0", "NaN"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(call2(c.fn, c.a, c.b), c.result) << c.a << ", " << c.b;

    EXPECT_ZQ_ERROR(call2(numeric_div, "1", "0"), ERRCODE_DIVISION_BY_ZERO, "division by zero");
    // A zero divisor is recognised by its value, whatever its display scale.
    EXPECT_ZQ_ERROR(call2(numeric_mod, "1", "0.000"), ERRCODE_DIVISION_BY_ZERO, "division by zero");
}

// Long operands take the blocked sum; carries and borrows that run through
// whole blocks (and stop inside one) must still come out right.
TEST(NumericArith, LongCarriesAndBorrows)
{
    // The lengths give 38 and 76 base-10000 digits, and neither is a multiple of four, so the
    // first group is partly filled. A new length must keep n/2 - n/4 at 8 or more, because m - q -
    // 8 is used as a string length below.
    for (int n : {150, 301}) {
        SCOPED_TRACE(n);
        std::string nines(n, '9');
        std::string power = "1" + std::string(n, '0');                // 10^n
        std::string half = std::string(n / 2, '9');                   // 10^(n/2) - 1
        std::string mixed = "1" + std::string(n - n / 2, '0') + half; // 10^n + 10^(n/2) - 1
        // This is mixed + 1 = 10^n + 10^(n/2). Adding 1 turns the low half of nines into zeros and
        // sets a single 1 above them, so the carry has to stop in the middle of the number.
        std::string mixed_up =
            "1" + std::string(n - n / 2 - 1, '0') + "1" + std::string(n / 2, '0');
        EXPECT_EQ(call2(numeric_add, nines.c_str(), "1"), power);
        EXPECT_EQ(call2(numeric_sub, power.c_str(), "1"), nines);
        EXPECT_EQ(call2(numeric_add, mixed.c_str(), "1"), mixed_up);
        EXPECT_EQ(call2(numeric_sub, mixed_up.c_str(), "1"), mixed);
        // The signs differ, so this is a subtraction of magnitudes in which the leading digits
        // cancel: -10^n + (10^n - 1) = -1. The zero digits left in front must be stripped.
        EXPECT_EQ(call2(numeric_add, ("-" + power).c_str(), nines.c_str()), "-1");
        EXPECT_EQ(call2(numeric_sub, nines.c_str(), nines.c_str()), "0");
        // A long second operand whose lowest digit starts a ripple through
        // every block: 10^(n-1) + 1 added to 10^n - 1, and taken back.
        std::string low_one = "1" + std::string(n - 2, '0') + "1";
        // (10^n - 1) + (10^(n-1) + 1) = 10^n + 10^(n-1), which is written as 11 followed by n - 1
        // zeros.
        std::string eleven = "11" + std::string(n - 1, '0');
        EXPECT_EQ(call2(numeric_add, nines.c_str(), low_one.c_str()), eleven);
        EXPECT_EQ(call2(numeric_sub, eleven.c_str(), low_one.c_str()), nines);
        // Ripples that start in the middle of the second operand:
        // (10^n - 1) + (10^(n-1) + 10^m + 10^q), and back.
        int m = n / 2;
        // With n = 150, m is 75 and q is 37, so the second operand has ones at three well
        // separated places and zeros between them.
        int q = n / 4;
        std::string spread = "1" + std::string(n - 2 - m, '0') + "1" + std::string(m - q - 1, '0') +
                             "1" + std::string(q, '0');
        // The sum is 10^n + 10^(n-1) + 10^m + 10^q - 1. Its tail 10^q - 1 is a run of q nines, and
        // the 1 above the middle run of zeros is 10^m.
        std::string spread_sum = "11" + std::string(n - 2 - m, '0') + "1" +
                                 std::string(m - q, '0') + std::string(q, '9');
        EXPECT_EQ(call2(numeric_add, nines.c_str(), spread.c_str()), spread_sum);
        EXPECT_EQ(call2(numeric_sub, spread_sum.c_str(), spread.c_str()), nines);
        // The same ripple with nothing to carry near the low end:
        // (10^n - 10^(q+8)) + (10^(n-1) + 10^m + 10^q).
        std::string high_nines = std::string(n - q - 8, '9') + std::string(q + 8, '0');
        // Here 10^m - 10^(q+8) gives m - q - 8 nines, and 10^q stands alone below them after seven
        // zeros. For n = 150 that is 30 nines, seven zeros, a 1 and 37 zeros.
        std::string high_sum = "11" + std::string(n - 1 - m, '0') + std::string(m - q - 8, '9') +
                               std::string(7, '0') + "1" + std::string(q, '0');
        EXPECT_EQ(call2(numeric_add, high_nines.c_str(), spread.c_str()), high_sum);
        EXPECT_EQ(call2(numeric_sub, high_sum.c_str(), spread.c_str()), high_nines);
        // The operands lie wholly behind the decimal point, and the carry runs through the
        // fraction to create the integer digit 1.
        std::string frac = "0." + std::string(n, '9'); // 1 - 10^-n
        EXPECT_EQ(call2(numeric_add, frac.c_str(), ("0." + std::string(n - 1, '0') + "1").c_str()),
                  "1." + std::string(n, '0'));
    }
}

// A sum whose carry makes a new first digit, on a digit buffer that fills its
// allocation exactly (4 and 12 digits): the stored result must come out
// right and lie inside its own allocation.
TEST(NumericArith, CarryIntoANewFirstDigit)
{
    // In the first case the leading groups are 9953 and 61, whose sum 10014 needs a new first
    // digit: the four groups become 1, 0014, 9275, 3818, 3697. The second case does the same with
    // twelve groups, where 5000 + 5000 = 10000.
    const struct {
        const char *a, *b, *sum;
    } cases[] = {
        {"995344261890.5874", "6148491927.7823", "1001492753818.3697"},
        {"50000000000000000000000000000000000000000000.1235",
         "50000000000000000000000000000000000000000000.0001",
         "100000000000000000000000000000000000000000000.1236"},
    };
    // The allocator's overhead is measured, not assumed: the space of an 8-byte allocation less
    // the 8 bytes asked for. If the allocator padded the request, the padding would count as
    // overhead and make the check below stricter.
    Size chunk_header = GetMemoryChunkSpace(palloc(8)) - 8;
    for (const auto &c : cases) {
        Datum sum = DirectFunctionCall2(numeric_add, num(c.a), num(c.b));
        // The stored length plus the overhead must not exceed the space of the result's own chunk.
        // A result shifted by its new first digit could print correctly and still run past the
        // end.
        EXPECT_LE(VARSIZE(stored(sum)) + chunk_header, GetMemoryChunkSpace(stored(sum))) << c.a;
        EXPECT_EQ(str(sum), c.sum);
    }
}

TEST(NumericArith, ComparisonsOrderNaNLast)
{
    auto cmp = [](const char *a, const char *b) {
        return DatumGetInt32(DirectFunctionCall2(numeric_cmp, num(a), num(b)));
    };
    // Comparison goes by value, so differing display scales are equal. NaN equals itself and sorts
    // above the largest finite value, unlike a floating-point NaN.
    EXPECT_EQ(cmp("1.0", "1.00"), 0);
    EXPECT_EQ(cmp("NaN", "NaN"), 0);
    EXPECT_EQ(cmp("NaN", "1e1000"), 1);
    EXPECT_EQ(cmp("-1e1000", "NaN"), -1);
    EXPECT_EQ(cmp("-0.001", "0"), -1);
    EXPECT_EQ(cmp("-2", "-10"), 1);

    // In ascending order, every pair compares as its positions do.
    const char *sorted[] = {"-1e100", "-2",     "-1.5",     "-0.0001", "0",  "1e-20",
                            "1",      "1.0001", "99999999", "1e100",   "NaN"};
    // The order of the operators must match the order of the entries in expect below, since one
    // index selects from both.
    const ZQFunction ops[] = {numeric_eq, numeric_ne, numeric_lt,
                              numeric_le, numeric_gt, numeric_ge};
    for (size_t i = 0; i < lengthof(sorted); i++) {
        for (size_t j = 0; j < lengthof(sorted); j++) {
            // The expected answers come from the positions alone, so the sorted list must stay
            // strictly ascending: two equal values such as 1 and 1.0 would break the test.
            const bool expect[] = {i == j, i != j, i<j, i <= j, i> j, i >= j};
            for (size_t k = 0; k < lengthof(ops); k++)
                EXPECT_EQ(DatumGetBool(DirectFunctionCall2(ops[k], num(sorted[i]), num(sorted[j]))),
                          expect[k])
                    << sorted[i] << " op" << k << " " << sorted[j];
        }
    }
}

// ---- Conversions ----

TEST(NumericConversions, ToIntegersRoundHalfAwayFromZero)
{
    auto to4 = [](const char *s) {
        return DatumGetInt32(DirectFunctionCall1(numeric_int4, num(s)));
    };
    auto to8 = [](const char *s) {
        return DatumGetInt64(DirectFunctionCall1(numeric_int8, num(s)));
    };
    auto to2 = [](const char *s) {
        return DatumGetInt16(DirectFunctionCall1(numeric_int2, num(s)));
    };
    EXPECT_EQ(to4("2.5"), 3);
    EXPECT_EQ(to4("-2.5"), -3);
    // The fraction is rounded before the range is checked. 2147483647.4 rounds down to INT_MAX and
    // is accepted, while 2147483647.5 rounds to 2147483648 and is in the list of errors below.
    EXPECT_EQ(to4("2147483647.4"), INT_MAX);
    EXPECT_EQ(to4("-2147483648.4"), INT_MIN);
    // The magnitude 9223372036854775808 has no positive int64 form, so a conversion that built the
    // positive number first and then negated it would fail on this valid value.
    EXPECT_EQ(to8("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(to8("9223372036854775807.4"), INT64_MAX);
    EXPECT_EQ(to8("0.4"), 0);
    EXPECT_EQ(to2("32767.4"), 32767);
    EXPECT_EQ(to2("-32768"), -32768);

    // The values lie just past each limit or far beyond it; 1e10 would fit in an int8 but not in a
    // smallint. NaN gives a different SQLSTATE, as it has no integer form at all.
    const struct {
        ZQFunction fn;
        const char *value;
        int sqlstate;
        const char *message;
    } errors[] = {
        {numeric_int4, "2147483647.5", RANGE, "integer out of range"},
        {numeric_int4, "-2147483648.5", RANGE, "integer out of range"},
        {numeric_int8, "9223372036854775808", RANGE, "bigint out of range"},
        {numeric_int8, "-9223372036854775809", RANGE, "bigint out of range"},
        {numeric_int8, "1e30", RANGE, "bigint out of range"},
        {numeric_int2, "-32768.5", RANGE, "smallint out of range"},
        {numeric_int2, "1e10", RANGE, "smallint out of range"},
        {numeric_int4, "NaN", ERRCODE_FEATURE_NOT_SUPPORTED, "cannot convert NaN to integer"},
        {numeric_int8, "NaN", ERRCODE_FEATURE_NOT_SUPPORTED, "cannot convert NaN to bigint"},
        {numeric_int2, "NaN", ERRCODE_FEATURE_NOT_SUPPORTED, "cannot convert NaN to smallint"},
    };
    for (const auto &e : errors) {
        SCOPED_TRACE(e.value);
        EXPECT_ZQ_ERROR(DirectFunctionCall1(e.fn, num(e.value)), e.sqlstate, e.message);
    }
}

TEST(NumericConversions, FromIntegersExactly)
{
    // INT64_MIN cannot be negated within int64, so the conversion must reach its digits without
    // overflowing on the way.
    Datum d = DirectFunctionCall1(int8_numeric, Int64GetDatum(INT64_MIN));
    EXPECT_EQ(str(d), "-9223372036854775808");
    Numeric n = stored(d);
    EXPECT_EQ(n->n_weight, 4);
    EXPECT_EQ(NUMERIC_SIGN(n), NUMERIC_NEG);
    // The 19 decimal digits split from the right into 922, 3372, 0368, 5477 and 5808. The third
    // group is stored as the number 368, and five integer groups give the weight 4.
    const int digits[] = {922, 3372, 368, 5477, 5808};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(n->n_data[i], digits[i]);

    EXPECT_EQ(str(DirectFunctionCall1(int8_numeric, Int64GetDatum(0))), "0");
    EXPECT_EQ(str(DirectFunctionCall1(int4_numeric, Int32GetDatum(INT_MIN))), "-2147483648");
    EXPECT_EQ(str(DirectFunctionCall1(int2_numeric, Int16GetDatum(-32768))), "-32768");
    // 10000 is the first value that needs a second base-10000 place: it is 1 * 10000^1, with zero
    // in the units group.
    EXPECT_EQ(str(DirectFunctionCall1(int2_numeric, Int16GetDatum(10000))), "10000");
}

TEST(NumericConversions, FloatsGoThroughText)
{
    // The double nearest to 0.1 is not exactly 0.1; the expected result is its short decimal text,
    // not its binary value written out.
    EXPECT_EQ(str(DirectFunctionCall1(float8_numeric, Float8GetDatum(0.1))), "0.1");
    EXPECT_EQ(str(DirectFunctionCall1(float8_numeric, Float8GetDatum(1e300))),
              "1" + std::string(300, '0'));
    EXPECT_EQ(str(DirectFunctionCall1(float8_numeric, Float8GetDatum(NAN))), "NaN");
    EXPECT_EQ(str(DirectFunctionCall1(float4_numeric, Float4GetDatum(0.1f))), "0.1");
    // The text of a float4 keeps six significant digits here, so the seventh digit of 1234567 is
    // rounded away, although the float holds that number exactly.
    EXPECT_EQ(str(DirectFunctionCall1(float4_numeric, Float4GetDatum(1234567.0f))), "1234570");
    EXPECT_ZQ_ERROR(DirectFunctionCall1(float8_numeric, Float8GetDatum(INFINITY)), SYNTAX,
                    "invalid input syntax for type numeric: \"inf\"");

    EXPECT_EQ(DatumGetFloat8(DirectFunctionCall1(numeric_float8, num("-1.25"))), -1.25);
    EXPECT_EQ(DatumGetFloat4(DirectFunctionCall1(numeric_float4, num("0.5"))), 0.5f);
    // NaN is unequal to itself in floating point, so EXPECT_EQ cannot be used on these results.
    EXPECT_TRUE(std::isnan(DatumGetFloat8(DirectFunctionCall1(numeric_float8, num("NaN")))));
    EXPECT_TRUE(std::isnan(DatumGetFloat4(DirectFunctionCall1(numeric_float4, num("NaN")))));
    // The error quotes the plain decimal text of the value, 1 followed by 400 zeros, and not the
    // 1e400 that was typed.
    std::string huge = "1" + std::string(400, '0');
    EXPECT_ZQ_ERROR(DirectFunctionCall1(numeric_float8, num("1e400")), RANGE,
                    ("\"" + huge + "\" is out of range for type double precision").c_str());
    // The estimators' conversion takes infinity instead.
    EXPECT_EQ(DatumGetFloat8(DirectFunctionCall1(numeric_float8_no_overflow, num("1e400"))),
              INFINITY);
    EXPECT_EQ(DatumGetFloat8(DirectFunctionCall1(numeric_float8_no_overflow, num("-2.5"))), -2.5);
    EXPECT_TRUE(
        std::isnan(DatumGetFloat8(DirectFunctionCall1(numeric_float8_no_overflow, num("NaN")))));
}

TEST(NumericConversions, TextCasts)
{
    // The cast accepts surrounding blanks like the input function, and it keeps the trailing zero
    // of the scale.
    EXPECT_EQ(str(DirectFunctionCall1(text_numeric, make_text(" 1.50 "))), "1.50");
    EXPECT_ZQ_ERROR(DirectFunctionCall1(text_numeric, make_text("1.5x")), SYNTAX,
                    "invalid input syntax for type numeric: \"1.5x\"");
    EXPECT_EQ(string_of_text(DirectFunctionCall1(numeric_text, num("-0.010"))), "-0.010");
}

// ---- Square root, exponential, logarithms, powers ----

TEST(NumericTranscendental, Results)
{
    // Functions are given by name because some take one operand and others two; b is null for the
    // first kind. The scale depends on the function: the root of 2 has 15 places from sqrt but 16
    // from power with 0.5. A negative base is allowed when the exponent is whole by value, as 2.0
    // is, and 10 to the power -200000 vanishes to zero instead of failing.
    const struct {
        const char *fn;
        const char *a;
        const char *b;
        const char *result;
    } cases[] = {
        {"sqrt", "2", nullptr, "1.414213562373095"},
        {"sqrt", "100", nullptr, "10.000000000000000"},
        {"sqrt", "0", nullptr, "0.000000000000000"},
        {"sqrt", "0.0001", nullptr, "0.01000000000000000"},
        {"exp", "1", nullptr, "2.7182818284590452"},
        {"exp", "0", nullptr, "1.0000000000000000"},
        {"exp", "-1", nullptr, "0.3678794411714423"},
        {"exp", "10.5", nullptr, "36315.502674246638"},
        {"ln", "1", nullptr, "0.0000000000000000"},
        {"ln", "10", nullptr, "2.3025850929940457"},
        {"ln", "0.5", nullptr, "-0.6931471805599453"},
        {"log", "10", "100", "2.0000000000000000"},
        {"log", "2", "1024", "10.0000000000000000"},
        {"power", "2", "10", "1024.0000000000000000"},
        {"power", "-2", "3", "-8.0000000000000000"},
        {"power", "-2", "2.0", "4.0000000000000000"},
        {"power", "2", "0.5", "1.4142135623730950"},
        {"power", "2", "-2", "0.2500000000000000"},
        {"power", "1.5", "1", "1.5000000000000000"},
        {"power", "10", "-200000", "0.0000000000000000"},
        {"sqrt", "NaN", nullptr, "NaN"},
        {"power", "NaN", "0", "NaN"},
    };
    for (const auto &c : cases) {
        // The final branch takes whatever name was not matched before it, so a new function in the
        // table needs a branch of its own ahead of that one.
        std::string fn = c.fn;
        std::string got;
        if (fn == "sqrt")
            got = call1(numeric_sqrt, c.a);
        else if (fn == "exp")
            got = call1(numeric_exp, c.a);
        else if (fn == "ln")
            got = call1(numeric_ln, c.a);
        else if (fn == "log")
            got = call2(numeric_log, c.a, c.b);
        else
            got = call2(numeric_power, c.a, c.b);
        EXPECT_EQ(got, c.result) << fn << "(" << c.a << (c.b ? ", " : "") << (c.b ? c.b : "")
                                 << ")";
    }
}

TEST(NumericTranscendental, Errors)
{
    EXPECT_ZQ_ERROR(call1(numeric_sqrt, "-1"), ERRCODE_INVALID_ARGUMENT_FOR_POWER_FUNCTION,
                    "cannot take square root of a negative number");
    // The limit on the argument of exp holds for both signs: -6000 is an error as well, not a
    // result rounded to zero.
    EXPECT_ZQ_ERROR(call1(numeric_exp, "6000"), RANGE, "argument for function \"exp\" too big");
    EXPECT_ZQ_ERROR(call1(numeric_exp, "-6000"), RANGE, "argument for function \"exp\" too big");
    EXPECT_ZQ_ERROR(call1(numeric_ln, "0"), ERRCODE_INVALID_ARGUMENT_FOR_LOG,
                    "cannot take logarithm of zero");
    EXPECT_ZQ_ERROR(call1(numeric_ln, "-1"), ERRCODE_INVALID_ARGUMENT_FOR_LOG,
                    "cannot take logarithm of a negative number");
    // The logarithm to base 1 would divide by ln(1) = 0, which explains the division error in
    // place of a logarithm error.
    EXPECT_ZQ_ERROR(call2(numeric_log, "1", "10"), ERRCODE_DIVISION_BY_ZERO, "division by zero");
    // Zero to the power zero has its own SQLSTATE, separate from zero to a negative power and from
    // a negative base with a fractional exponent.
    EXPECT_ZQ_ERROR(call2(numeric_power, "0", "0"), ERRCODE_FLOATING_POINT_EXCEPTION,
                    "zero raised to zero is undefined");
    EXPECT_ZQ_ERROR(call2(numeric_power, "0", "-1"), ERRCODE_INVALID_ARGUMENT_FOR_POWER_FUNCTION,
                    "invalid argument for power function");
    EXPECT_ZQ_ERROR(call2(numeric_power, "-8", "0.5"), ERRCODE_INVALID_ARGUMENT_FOR_POWER_FUNCTION,
                    "invalid argument for power function");
    // Refused before the squares grow beyond what can be stored.
    EXPECT_ZQ_ERROR(call2(numeric_power, "10", "200000"), RANGE, "value overflows numeric format");
    // The result would have some 378 million integer digits, against the 131072 that can be
    // stored, so this must fail early for the test to finish in reasonable time.
    EXPECT_ZQ_ERROR(call2(numeric_power, "-1.5", "2147483647"), RANGE,
                    "value overflows numeric format");
}

// ---- Sign, rounding, smaller/larger, factorial ----

TEST(NumericFunctions, SignAndRounding)
{
    auto round_to = [](ZQFunction fn, const char *v, int places) {
        return str(DirectFunctionCall2(fn, num(v), Int32GetDatum(places)));
    };
    // Negative places round to the left of the decimal point: at -1, 5 becomes 10 and 4 becomes 0.
    // A result that rounds to zero loses its minus sign, as -0.004 at 2 places does, and 9999.9999
    // at 3 places carries into a new first digit.
    const struct {
        ZQFunction fn;
        const char *v;
        int places;
        const char *result;
    } rounding[] = {
        {numeric_round, "2.5", 0, "3"},         {numeric_round, "-2.5", 0, "-3"},
        {numeric_round, "1234.5", -2, "1200"},  {numeric_round, "0.5", 0, "1"},
        {numeric_round, "1.234", 5, "1.23400"}, {numeric_round, "99.5", 0, "100"},
        {numeric_round, "-0.004", 2, "0.00"},   {numeric_round, "9999.9999", 3, "10000.000"},
        {numeric_round, "5", -1, "10"},         {numeric_round, "4", -1, "0"},
        {numeric_trunc, "-2.7", 0, "-2"},       {numeric_trunc, "1234.5", -2, "1200"},
        {numeric_trunc, "1.239", 2, "1.23"},    {numeric_trunc, "-0.009", 2, "0.00"},
        {numeric_round, "NaN", 2, "NaN"},
    };
    for (const auto &c : rounding)
        EXPECT_EQ(round_to(c.fn, c.v, c.places), c.result) << c.v << " at " << c.places;
    // Places beyond the maximum result scale behave as that scale.
    EXPECT_EQ(round_to(numeric_round, "1.5", 1000000), round_to(numeric_round, "1.5", 2000));
    // Truncating far to the left of the first digit leaves zero, and a huge negative count must be
    // handled like any count that large.
    EXPECT_EQ(round_to(numeric_trunc, "1.5", -1000000), "0");

    // ceil, floor and sign return scale 0, while abs, the unary signs and inc keep the scale of
    // their argument, so 1.50 becomes 2.50. The ceiling of -0.5 is a plain 0, without a sign.
    const struct {
        ZQFunction fn;
        const char *v;
        const char *result;
    } unary[] = {
        {numeric_abs, "-1.50", "1.50"},   {numeric_abs, "NaN", "NaN"},
        {numeric_uminus, "0.00", "0.00"}, {numeric_uminus, "1.5", "-1.5"},
        {numeric_uminus, "-1.5", "1.5"},  {numeric_uplus, "NaN", "NaN"},
        {numeric_uplus, "-3.0", "-3.0"},  {numeric_sign, "-0.5", "-1"},
        {numeric_sign, "0.000", "0"},     {numeric_sign, "42.1", "1"},
        {numeric_ceil, "-1.5", "-1"},     {numeric_ceil, "1.2", "2"},
        {numeric_ceil, "3", "3"},         {numeric_ceil, "-0.5", "0"},
        {numeric_floor, "-1.5", "-2"},    {numeric_floor, "1.7", "1"},
        {numeric_floor, "-3.00", "-3"},   {numeric_inc, "1.50", "2.50"},
        {numeric_inc, "-1", "0"},         {numeric_inc, "NaN", "NaN"},
    };
    for (const auto &c : unary)
        EXPECT_EQ(call1(c.fn, c.v), c.result) << c.v;
    // Unary minus of zero keeps the positive sign code.
    Numeric z = stored(DirectFunctionCall1(numeric_uminus, num("0.00")));
    EXPECT_EQ(NUMERIC_SIGN(z), NUMERIC_POS);
}

TEST(NumericFunctions, SmallerAndLargerReturnAnArgument)
{
    EXPECT_EQ(call2(numeric_smaller, "1", "NaN"), "1");
    EXPECT_EQ(call2(numeric_larger, "1", "NaN"), "NaN");
    // Equal values with different scales reveal which argument comes back: on a tie, both
    // functions return the second one.
    EXPECT_EQ(call2(numeric_larger, "1.0", "1.00"), "1.00");
    EXPECT_EQ(call2(numeric_smaller, "1.0", "1.00"), "1.00");
    EXPECT_EQ(call2(numeric_smaller, "-5", "2"), "-5");
    Datum a = num("3");
    Datum b = num("4");
    // The pointers are compared, not the values: the result is the argument itself, not a copy, so
    // it shares the memory of b.
    EXPECT_EQ(DatumGetPointer(DirectFunctionCall2(numeric_larger, a, b)), DatumGetPointer(b));
}

TEST(NumericFunctions, Factorial)
{
    auto fac = [](int64 n) { return str(DirectFunctionCall1(numeric_fac, Int64GetDatum(n))); };
    EXPECT_EQ(fac(0), "1");
    // A negative argument gives 1, the same as 0 and 1.
    EXPECT_EQ(fac(-5), "1");
    EXPECT_EQ(fac(1), "1");
    EXPECT_EQ(fac(5), "120");
    EXPECT_EQ(fac(20), "2432902008176640000");
    // 20! is the last factorial that fits in an int8, so this case needs numeric multiplication.
    EXPECT_EQ(fac(30), "265252859812191058636308480000000");
    // Refused once the running product is beyond the stored form, instead
    // of multiplying on for as long as the argument says.
    EXPECT_ZQ_ERROR(fac(INT64_MAX), RANGE, "value overflows numeric format");
    // 100000! has more than 450000 digits, far over the 131072 that the stored form allows.
    EXPECT_ZQ_ERROR(fac(100000), RANGE, "value overflows numeric format");
}

TEST(NumericFunctions, WidthBucket)
{
    auto bucket = [](const char *x, const char *lo, const char *hi, int32 count) {
        return DatumGetInt32(DirectFunctionCall4(width_bucket_numeric, num(x), num(lo), num(hi),
                                                 Int32GetDatum(count)));
    };
    // Below the range gives bucket 0, and the upper bound or beyond gives count + 1. For 5.35, the
    // width is (10.06 - 0.024) / 5 = 2.0072 and (5.35 - 0.024) / 2.0072 is about 2.65, which lies
    // in the third bucket. Reversed bounds count downwards, so 10 is in bucket 1 and 11 in bucket
    // 0. NaN ranks above the numbers, giving 6 or 0 by direction.
    const struct {
        const char *x, *lo, *hi;
        int32 count;
        int32 bucket;
    } cases[] = {
        {"5.35", "0.024", "10.06", 5, 3}, {"-1", "0", "10", 5, 0},   {"10", "0", "10", 5, 6},
        {"0", "0", "10", 5, 1},           {"9.99", "0", "10", 5, 5}, {"10", "10", "0", 5, 1},
        {"0", "10", "0", 5, 6},           {"11", "10", "0", 5, 0},   {"NaN", "0", "10", 5, 6},
        {"NaN", "10", "0", 5, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(bucket(c.x, c.lo, c.hi, c.count), c.bucket)
            << c.x << " in " << c.lo << ".." << c.hi << " / " << c.count;

    const int WB = ERRCODE_INVALID_ARGUMENT_FOR_WIDTH_BUCKET_FUNCTION;
    EXPECT_ZQ_ERROR(bucket("1", "0", "10", 0), WB, "count must be greater than zero");
    // The bounds are compared by value, so 1.0 and 1.00 count as equal.
    EXPECT_ZQ_ERROR(bucket("1", "1.0", "1.00", 5), WB, "lower bound cannot equal upper bound");
    EXPECT_ZQ_ERROR(bucket("1", "0", "NaN", 5), WB, "lower bound and upper bound cannot be NaN");
    EXPECT_ZQ_ERROR(bucket("1", "NaN", "0", 5), WB, "lower bound and upper bound cannot be NaN");
    // The value lies on the upper bound, so its bucket would be count + 1, which does not fit in
    // an int4 when the count is INT_MAX.
    EXPECT_ZQ_ERROR(bucket("10", "0", "10", INT_MAX), RANGE, "integer out of range");
}

// ---- Integer sums ----

// Calls a sum transition function with possibly null arguments, as the
// aggregate executor (agg) or as a direct caller.
Datum sum_step(ZQFunction fn, Datum state, bool state_null, Datum x, bool x_null, bool *isnull,
               Node *context = nullptr)
{
    // The call frame is filled by hand so that the arguments can be marked null one by one and the
    // null flag of the result can be read back. When that flag is set, the returned Datum has no
    // meaning.
    FunctionCallInfoData fcinfo;
    InitFunctionCallInfoData(fcinfo, nullptr, 2, context, nullptr);
    fcinfo.arg[0] = state;
    fcinfo.argnull[0] = state_null;
    fcinfo.arg[1] = x;
    fcinfo.argnull[1] = x_null;
    Datum r = fn(&fcinfo);
    *isnull = fcinfo.isnull;
    return r;
}

TEST(NumericAggregates, IntegerSumsHandleNulls)
{
    bool isnull;
    // A null state with a null input stays null, which makes the sum over no non-null rows null
    // instead of 0. The first non-null input then becomes the state.
    sum_step(int4_sum, 0, true, 0, true, &isnull);
    EXPECT_TRUE(isnull);
    Datum s = sum_step(int4_sum, 0, true, Int32GetDatum(5), false, &isnull);
    EXPECT_FALSE(isnull);
    EXPECT_EQ(DatumGetInt64(s), 5);
    // A null input leaves the running sum as it was.
    s = sum_step(int4_sum, s, false, 0, true, &isnull);
    EXPECT_EQ(DatumGetInt64(s), 5);

    s = sum_step(int2_sum, 0, true, Int16GetDatum(-1), false, &isnull);
    s = sum_step(int2_sum, s, false, Int16GetDatum(-2), false, &isnull);
    EXPECT_EQ(DatumGetInt64(s), -3);

    // Under the aggregate executor the state is updated in place.
    AggState *agg = makeNode(AggState);
    // An int8 Datum is a pointer to its value here, which is what lets the function add into the
    // caller's memory. The checks below rely on it: the returned pointer is the same, and state
    // itself reads 42.
    Datum state = Int64GetDatum(40);
    Datum r = sum_step(int4_sum, state, false, Int32GetDatum(2), false, &isnull, (Node *)agg);
    EXPECT_EQ(DatumGetPointer(r), DatumGetPointer(state));
    EXPECT_EQ(DatumGetInt64(state), 42);
    // Elsewhere the argument is left alone.
    r = sum_step(int4_sum, state, false, Int32GetDatum(1), false, &isnull);
    // Without the aggregate context the function must return a new value, because the caller may
    // still use its argument; state therefore stays 42 while the result lives elsewhere.
    EXPECT_NE(DatumGetPointer(r), DatumGetPointer(state));
    EXPECT_EQ(DatumGetInt64(state), 42);

    // An int8 sum that would wrap is an error, in either kind of call.
    EXPECT_ZQ_ERROR(
        sum_step(int4_sum, Int64GetDatum(INT64_MAX), false, Int32GetDatum(1), false, &isnull),
        RANGE, "bigint out of range");
    EXPECT_ZQ_ERROR(sum_step(int2_sum, Int64GetDatum(INT64_MIN), false, Int16GetDatum(-1), false,
                             &isnull, (Node *)agg),
                    RANGE, "bigint out of range");
}

// The aggregate executor's in-place step of count and the integer sums
// (its table of in-place transitions) leaves the state as the call under
// the aggregate executor does, with the same overflow error; other
// transition functions have no entry.
TEST(NumericAggregates, InPlaceStepMatchesTheCall)
{
    // The sums are not written out, as the loop compares the two ways of computing them. The cases
    // cross zero, mix widths (5 plus INT32_MIN) and step past either end of int8.
    const struct {
        ZQFunction fn;
        int64 state;
        Datum input;
        bool overflows;
    } cases[] = {
        {int8inc, 41, Int32GetDatum(7), false},
        {int8inc, -1, Int32GetDatum(0), false},
        {int8inc, INT64_MAX, Int32GetDatum(1), true},
        {int4_sum, 40, Int32GetDatum(2), false},
        {int4_sum, 5, Int32GetDatum(INT32_MIN), false},
        {int4_sum, INT64_MAX, Int32GetDatum(1), true},
        {int2_sum, -1, Int16GetDatum(-2), false},
        {int2_sum, INT64_MIN, Int16GetDatum(-1), true},
    };
    AggState *agg = makeNode(AggState);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.state);
        const AggInPlace *entry = agg_inplace_for(c.fn);
        // A missing entry ends the test here, since the lines below read through the pointer.
        ASSERT_NE(entry, nullptr);
        EXPECT_FALSE(entry->unpacked);
        // Of the functions tested, int8inc alone is marked as counting rows: its step adds one
        // whatever the input holds, while the sums use the input.
        EXPECT_EQ(entry->countsRows, c.fn == int8inc);
        // Both steps write into the memory of their state, so they need separate copies; with a
        // shared one the input would be added twice.
        Datum called = Int64GetDatum(c.state);
        Datum in_place = Int64GetDatum(c.state);
        bool isnull;
        if (c.overflows) {
            EXPECT_ZQ_ERROR(sum_step(c.fn, called, false, c.input, false, &isnull, (Node *)agg),
                            RANGE, "bigint out of range");
            EXPECT_ZQ_ERROR(entry->step(in_place, c.input), RANGE, "bigint out of range");
        } else {
            sum_step(c.fn, called, false, c.input, false, &isnull, (Node *)agg);
            entry->step(in_place, c.input);
            EXPECT_EQ(DatumGetInt64(in_place), DatumGetInt64(called));
        }
    }
    // int8pl adds int8 values too but has no in-place entry, so the lookup must return null for
    // it.
    EXPECT_EQ(agg_inplace_for(int8pl), nullptr);
}

TEST(NumericAggregates, Int8SumIsExactNearTheLimits)
{
    bool isnull;
    sum_step(int8_sum, 0, true, 0, true, &isnull);
    EXPECT_TRUE(isnull);
    // The state of this sum is a numeric, not an int8, which is why it can go past INT64_MAX and
    // must be read with str.
    Datum s = sum_step(int8_sum, 0, true, Int64GetDatum(INT64_MAX), false, &isnull);
    EXPECT_EQ(str(s), "9223372036854775807");
    s = sum_step(int8_sum, s, false, Int64GetDatum(1), false, &isnull);
    EXPECT_EQ(str(s), "9223372036854775808");
    // 9223372036854775808 + 9223372036854775807 = 18446744073709551615, and the null input that
    // follows changes nothing.
    s = sum_step(int8_sum, s, false, Int64GetDatum(INT64_MAX), false, &isnull);
    s = sum_step(int8_sum, s, false, 0, true, &isnull);
    EXPECT_FALSE(isnull);
    EXPECT_EQ(str(s), "18446744073709551615");
    // Three times -2^63 takes 2^64 - 1 down to -2^63 - 1, one below INT64_MIN, so the sum leaves
    // the int8 range at both ends without losing a unit.
    for (int i = 0; i < 3; i++)
        s = sum_step(int8_sum, s, false, Int64GetDatum(INT64_MIN), false, &isnull);
    EXPECT_EQ(str(s), "-9223372036854775809");
}

// The numeric state after feeding values to fn (numeric_accum or an
// integer form) from {0,0,0}.
Datum numeric_state(ZQFunction fn, std::initializer_list<Datum> values)
{
    // The state array holds the count, the sum and the sum of squares. Each value goes through the
    // transition function in turn, and the array it returns is passed to the next call.
    Datum state = PointerGetDatum(array_of("{0,0,0}", NUMERICOID));
    for (Datum v : values)
        state = DirectFunctionCall2(fn, state, v);
    return state;
}

// The text of a final function's result, or "null".
std::string final_text(ZQFunction fn, Datum state)
{
    // The final functions can return null, so they too need a call frame of their own; the value
    // is turned into text only after the null flag has been checked.
    FunctionCallInfoData fcinfo;
    InitFunctionCallInfoData(fcinfo, nullptr, 1, nullptr, nullptr);
    fcinfo.arg[0] = state;
    fcinfo.argnull[0] = false;
    Datum r = fn(&fcinfo);
    return fcinfo.isnull ? "null" : str(r);
}

TEST(NumericAggregates, NumericStateAndFinals)
{
    // For 1, 2, 3 the state is count 3, sum 6 and squares 1 + 4 + 9 = 14. The sample variance is
    // (3 * 14 - 6 * 6) / (3 * 2) = 1.
    Datum s123 = numeric_state(numeric_accum, {num("1"), num("2"), num("3")});
    EXPECT_EQ(array_text(s123), "{3,6,14}");
    EXPECT_EQ(final_text(numeric_avg, s123), "2.0000000000000000");
    EXPECT_EQ(final_text(numeric_variance, s123), "1.00000000000000000000");
    EXPECT_EQ(final_text(numeric_stddev, s123), "1.00000000000000000000");

    Datum s1234 = numeric_state(
        int4_accum, {Int32GetDatum(1), Int32GetDatum(2), Int32GetDatum(3), Int32GetDatum(4)});
    EXPECT_EQ(array_text(s1234), "{4,10,30}");
    // (4 * 30 - 10 * 10) / (4 * 3) = 20 / 12, rounded at the last of 16 places; the standard
    // deviation is its square root.
    EXPECT_EQ(final_text(numeric_variance, s1234), "1.6666666666666667");
    EXPECT_EQ(final_text(numeric_stddev, s1234), "1.2909944487358056");
    EXPECT_EQ(array_text(numeric_state(int2_accum, {Int16GetDatum(-2)})), "{1,-2,4}");
    // The square of -2^63 is 2^126, which must be exact although it is far outside int8.
    EXPECT_EQ(array_text(numeric_state(int8_accum, {Int64GetDatum(INT64_MIN)})),
              "{1,-9223372036854775808,85070591730234615865843651857942052864}");

    // One value has an average but no sample variance, as the divisor N - 1 would be zero; with no
    // values the average is null as well.
    Datum one = numeric_state(numeric_accum, {num("7.5")});
    EXPECT_EQ(final_text(numeric_avg, one), "7.5000000000000000");
    EXPECT_EQ(final_text(numeric_variance, one), "null");
    EXPECT_EQ(final_text(numeric_stddev, one), "null");
    Datum none = PointerGetDatum(array_of("{0,0,0}", NUMERICOID));
    EXPECT_EQ(final_text(numeric_avg, none), "null");

    // A numerator of zero gives 0 at display scale 0.
    Datum same = numeric_state(numeric_accum, {num("1.5"), num("1.5")});
    EXPECT_EQ(final_text(numeric_variance, same), "0");
    EXPECT_EQ(final_text(numeric_stddev, same), "0");

    // A single NaN among the inputs carries through the sums, and the three final functions all
    // return NaN.
    Datum with_nan = numeric_state(numeric_accum, {num("1"), num("NaN"), num("2")});
    for (ZQFunction fn : {numeric_avg, numeric_variance, numeric_stddev})
        EXPECT_EQ(final_text(fn, with_nan), "NaN");

    // Both the transition and the final function check the array's length, so a state of the wrong
    // shape is refused wherever it enters.
    Datum two = PointerGetDatum(array_of("{0,0}", NUMERICOID));
    EXPECT_ZQ_ERROR(DirectFunctionCall2(numeric_accum, two, num("1")), ERRCODE_INTERNAL_ERROR,
                    "expected 3-element numeric array");
    EXPECT_ZQ_ERROR(final_text(numeric_variance, two), ERRCODE_INTERNAL_ERROR,
                    "expected 3-element numeric array");
}

TEST(NumericAggregates, IntegerAverageState)
{
    // This state is an int8 array of count and sum. The int4 and int2 transition functions share
    // the layout, so the test feeds one state through both and gets {2,3}.
    Datum state = PointerGetDatum(array_of("{0,0}", INT8OID));
    Datum s = DirectFunctionCall2(int4_avg_accum, state, Int32GetDatum(1));
    s = DirectFunctionCall2(int2_avg_accum, s, Int16GetDatum(2));
    EXPECT_EQ(array_text(s), "{2,3}");
    EXPECT_EQ(final_text(int8_avg, s), "1.5000000000000000");
    // Outside an aggregate the argument is left alone.
    EXPECT_EQ(array_text(state), "{0,0}");
    // A count of zero gives null. This check and the one before it need state still at {0,0}, so
    // they must come before the in-place call below changes it.
    EXPECT_EQ(final_text(int8_avg, state), "null");

    // The aggregate's own state is updated in place.
    AggState *agg = makeNode(AggState);
    FmgrInfo finfo;
    fmgr_info(F_INT4_AVG_ACCUM, &finfo);
    // With an AggState as context, the function writes into the array it was given: the same
    // pointer comes back and state itself becomes {1,5}.
    CallResult r = call_info(&finfo, {state, Int32GetDatum(5)}, (Node *)agg);
    EXPECT_EQ(DatumGetPointer(r.value), DatumGetPointer(state));
    EXPECT_EQ(array_text(state), "{1,5}");

    // Exact near the int8 limits; sums that would wrap are refused.
    EXPECT_EQ(final_text(int8_avg, PointerGetDatum(array_of("{3,9223372036854775807}", INT8OID))),
              "3074457345618258602");
    // The average of a single INT64_MIN is the value itself. With 19 integer digits the quotients
    // show no fraction, so 9223372036854775807 / 3 above also prints without its .33.
    EXPECT_EQ(final_text(int8_avg, PointerGetDatum(array_of("{1,-9223372036854775808}", INT8OID))),
              "-9223372036854775808");
    EXPECT_ZQ_ERROR(
        DirectFunctionCall2(int4_avg_accum,
                            PointerGetDatum(array_of("{1,9223372036854775807}", INT8OID)),
                            Int32GetDatum(1)),
        RANGE, "bigint out of range");

    // The shapes are too long, two-dimensional and too short. The second does hold two elements,
    // so counting elements alone would let it through.
    const char *const wrong[] = {"{0,0,0}", "{{0,0}}", "{0}"};
    for (const char *w : wrong) {
        SCOPED_TRACE(w);
        Datum bad = PointerGetDatum(array_of(w, INT8OID));
        EXPECT_ZQ_ERROR(DirectFunctionCall2(int2_avg_accum, bad, Int16GetDatum(1)),
                        ERRCODE_INTERNAL_ERROR, "expected 2-element int8 array");
        EXPECT_ZQ_ERROR(final_text(int8_avg, bad), ERRCODE_INTERNAL_ERROR,
                        "expected 2-element int8 array");
    }
    // The shape is right but the elements are int4, so the check must look at the element type as
    // well.
    EXPECT_ZQ_ERROR(final_text(int8_avg, PointerGetDatum(array_of("{0,0}", INT4OID))),
                    ERRCODE_INTERNAL_ERROR, "expected 2-element int8 array");
}

// ---- Python's decimal module as the oracle ----

TEST(NumericOracle, MatchesPythonDecimalUpTo1000Digits)
{
    for (const std::vector<std::string> &f : oracle_lines(ZQ_NUMERIC_ORACLE_DATA)) {
        // A line holds the operation, two operands and the expected text. The assertion stops the
        // test on a malformed line before the fields are read.
        ASSERT_EQ(f.size(), 4u);
        const std::string &op = f[0];
        const char *a = f[1].c_str();
        const char *b = f[2].c_str();
        std::string got;
        // The operands go in as text like in the other tests. For round, b is the number of
        // places, and sqrt ignores b. An unknown operation fails the test at once, so a new kind
        // of case in the data needs a branch here.
        if (op == "add")
            got = call2(numeric_add, a, b);
        else if (op == "sub")
            got = call2(numeric_sub, a, b);
        else if (op == "mul")
            got = call2(numeric_mul, a, b);
        else if (op == "div")
            got = call2(numeric_div, a, b);
        else if (op == "mod")
            got = call2(numeric_mod, a, b);
        else if (op == "round")
            got = str(DirectFunctionCall2(numeric_round, num(a), Int32GetDatum(atoi(b))));
        else if (op == "sqrt")
            got = call1(numeric_sqrt, a);
        else
            FAIL() << "unknown operation " << op;
        // The comparison is on text, so the data must carry the display scale this type gives, not
        // just an equal value.
        EXPECT_EQ(got, f[3]) << op << "(" << a << ", " << b << ")";
    }
}

} // namespace
