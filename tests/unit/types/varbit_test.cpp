/*
 * Bit strings: text and binary forms with their type modifiers, length
 * coercions, ordering, concatenation, substring, bitwise operators,
 * shifts, position and the casts to and from integers.
 */
#include "server/foundation/errcodes.h"
#include "server/types/varbit.h"
#include "tests/support/zq_test.h"
#include "tests/unit/types/text_test_util.h"
#include "tests/unit/types/types_test.h"

namespace
{

// Checks bit strings, which are stored as a bit count plus bytes filled from the high bit down,
// with the unused low bits of the last byte kept at zero. Values are built from text, passed by
// function Oid to one operation, and compared as text or, where padding matters, as hex of the
// stored bytes. That zero padding is the rule to preserve, because the text form cannot show a
// stray bit there. Many rows are chosen to end inside a byte, fill one exactly or cross into the
// next.
Datum bit_typed(Oid infn, const char *s, int32 typmod)
{
    return call(infn, cstr(s), ObjectIdGetDatum(InvalidOid), Int32GetDatum(typmod));
}

// Modifier -1 sets no length limit, so s may have any length, including none. The bit functions
// below take these varying values as well.
Datum B(const char *s)
{
    return bit_typed(F_VARBIT_IN, s, -1);
}

std::string out(Datum v)
{
    return DatumGetCString(call(F_VARBIT_OUT, v));
}

/* The data bytes of a value, in hex. */
std::string data_hex(Datum v)
{
    // Reads the stored bytes directly, so leftover bits beyond the length become visible: "101"
    // must give A0, that is 1010 0000.
    BitStringValue *b = (BitStringValue *)DatumGetPointer(v);
    std::string s;
    char buf[3];
    for (int i = 0; i < VARBITBYTES(b); i++) {
        snprintf(buf, sizeof(buf), "%02X", VARBITS(b)[i]);
        s += buf;
    }
    return s;
}

std::string shift(Oid fn, const char *s, int32 n)
{
    return out(call(fn, B(s), Int32GetDatum(n)));
}

} // namespace

TEST(BitString, TextInput)
{
    // A leading b or x in either case selects binary or hexadecimal digits, and binary is assumed
    // without one. Each hex digit adds four bits, so "x0a1" has 12 bits and its last byte is 10,
    // half of it padding. A lone "x" is an empty string.
    struct {
        const char *in;
        std::string bits, bytes;
    } cases[] = {
        {"b101", "101", "A0"},         {"101", "101", "A0"},       {"B101", "101", "A0"},
        {"x1F", "00011111", "1F"},     {"XfF", "11111111", "FF"},  {"xF", "1111", "F0"},
        {"", "", ""},                  {"x", "", ""},              {"x0a1", "000010100001", "0A10"},
    };
    for (auto &c : cases) {
        Datum v = bit_typed(F_BIT_IN, c.in, -1);
        EXPECT_EQ(DatumGetCString(call(F_BIT_OUT, v)), c.bits) << c.in;
        EXPECT_EQ(data_hex(v), c.bytes) << c.in;
        EXPECT_EQ(out(B(c.in)), c.bits) << c.in;
    }

    // For the varying type the modifier is a maximum, so 3 bits fit in 4. The fixed type wants the
    // exact length, which the single hex digit on the next line supplies.
    EXPECT_EQ(out(bit_typed(F_VARBIT_IN, "101", 4)), "101");
    EXPECT_EQ(out(bit_typed(F_BIT_IN, "x1", 4)), "0001");
    struct {
        Oid fn;
        const char *in;
        int32 typmod;
        int sqlstate;
        const char *message;
    } bad[] = {
        {F_BIT_IN, "101", 4, ERRCODE_STRING_DATA_LENGTH_MISMATCH,
         "bit string length 3 does not match type bit(4)"},
        {F_BIT_IN, "10g", 4, ERRCODE_STRING_DATA_LENGTH_MISMATCH,
         "bit string length 3 does not match type bit(4)"}, /* length first */
        {F_VARBIT_IN, "101", 2, ERRCODE_STRING_DATA_RIGHT_TRUNCATION,
         "bit string too long for type bit varying(2)"},
        {F_BIT_IN, "1021", -1, ERRCODE_INVALID_TEXT_REPRESENTATION,
         "\"2\" is not a valid binary digit"},
        {F_VARBIT_IN, "xG", -1, ERRCODE_INVALID_TEXT_REPRESENTATION,
         "\"G\" is not a valid hexadecimal digit"},
        {F_BIT_IN, "1 0", -1, ERRCODE_INVALID_TEXT_REPRESENTATION,
         "\" \" is not a valid binary digit"},
    };
    for (auto &c : bad) {
        SCOPED_TRACE(c.in);
        EXPECT_ZQ_ERROR(bit_typed(c.fn, c.in, c.typmod), c.sqlstate, c.message);
    }
}

TEST(BitString, BinaryForm)
{
    Datum v = B("10110");
    // A four-byte count of bits in network order, then the data: 10110 padded to 1011 0000 is B0.
    // The explicit size is needed because the literal begins with zero bytes, which would
    // otherwise end the string.
    EXPECT_EQ(sent_bytes(bit_send, v), std::string("\0\0\0\5\xb0", 5));
    EXPECT_EQ(sent_bytes(varbit_send, B("")), std::string("\0\0\0\0", 4));

    auto recv = [](Oid fn, const std::string &bytes, int32 typmod) {
        return call(fn, PointerGetDatum(message_of(bytes)), ObjectIdGetDatum(InvalidOid),
                    Int32GetDatum(typmod));
    };
    /* The padding of the last byte is cleared. */
    Datum r = recv(F_BIT_RECV, std::string("\0\0\0\3\xff", 5), -1);
    EXPECT_EQ(out(r), "111");
    EXPECT_EQ(data_hex(r), "E0");
    // Ten bits need two bytes, and the length equals the modifier, which is still allowed.
    EXPECT_EQ(out(recv(F_VARBIT_RECV, std::string("\0\0\0\x0a\xff\xff", 6), 10)), "1111111111");

    // These four bytes read as -1, a negative bit count.
    EXPECT_ZQ_ERROR(recv(F_BIT_RECV, std::string("\xff\xff\xff\xff", 4), -1),
                    ERRCODE_INVALID_BINARY_REPRESENTATION, "invalid length in external bit string");
    EXPECT_ZQ_ERROR(recv(F_BIT_RECV, std::string("\0\0\0\3\xff", 5), 4),
                    ERRCODE_STRING_DATA_LENGTH_MISMATCH,
                    "bit string length 3 does not match type bit(4)");
    EXPECT_ZQ_ERROR(recv(F_VARBIT_RECV, std::string("\0\0\0\3\xff", 5), 2),
                    ERRCODE_STRING_DATA_RIGHT_TRUNCATION,
                    "bit string too long for type bit varying(2)");
    // Nine bits need two bytes but just one follows the count.
    EXPECT_ZQ_ERROR(recv(F_VARBIT_RECV, std::string("\0\0\0\x09\xff", 5), -1),
                    ERRCODE_PROTOCOL_VIOLATION, "insufficient data left in message");
}

TEST(BitString, LengthCoercions)
{
    auto coerce = [](Oid fn, const char *s, int32 len, bool isExplicit) {
        return out(call(fn, B(s), Int32GetDatum(len), BoolGetDatum(isExplicit)));
    };
    // An explicit cast to the fixed type adapts the value at its right end, adding zeros or
    // dropping bits. Without the explicit flag a length mismatch is an error, as checked below.
    EXPECT_EQ(coerce(F_BIT, "101", 5, true), "10100");
    EXPECT_EQ(coerce(F_BIT, "101", 2, true), "10");
    EXPECT_EQ(coerce(F_BIT, "101", 3, false), "101");
    EXPECT_EQ(coerce(F_BIT, "101", -1, false), "101");
    EXPECT_EQ(coerce(F_BIT, "111111111", 12, true), "111111111000");
    EXPECT_EQ(coerce(F_VARBIT, "10111", 3, true), "101");
    // The varying type does not pad: 3 bits under a limit of 8 stay 3 bits.
    EXPECT_EQ(coerce(F_VARBIT, "101", 8, false), "101");
    EXPECT_ZQ_ERROR(coerce(F_BIT, "101", 5, false), ERRCODE_STRING_DATA_LENGTH_MISMATCH,
                    "bit string length 3 does not match type bit(5)");
    EXPECT_ZQ_ERROR(coerce(F_VARBIT, "101", 2, false), ERRCODE_STRING_DATA_RIGHT_TRUNCATION,
                    "bit string too long for type bit varying(2)");
    /* A cut value keeps zero padding. */
    EXPECT_EQ(data_hex(call(F_BIT, B("11111111"), Int32GetDatum(3), BoolGetDatum(true))), "E0");
}

TEST(BitString, Ordering)
{
    // The stored bytes are compared first and the length breaks ties. "1" and "10" both hold 80,
    // so the shorter sorts first; "1" beats "01" because 80 is greater than 40.
    struct {
        const char *a, *b;
        int cmp;
    } cases[] = {
        {"1", "10", -1}, /* equal bytes, shorter first */
        {"1", "01", 1},  {"101", "101", 0}, {"", "0", -1}, {"0", "", 1},
        {"11111111", "111111110", -1},
    };
    for (auto &c : cases) {
        Datum a = B(c.a), b = B(c.b);
        int r = DatumGetInt32(call(F_BITCMP, a, b));
        // Reduced to -1, 0 or 1, since only the sign of the comparison result matters.
        EXPECT_EQ((r > 0) - (r < 0), c.cmp) << c.a << " " << c.b;
        EXPECT_EQ(DatumGetBool(call(F_BITEQ, a, b)), c.cmp == 0);
        EXPECT_EQ(DatumGetBool(call(F_BITNE, a, b)), c.cmp != 0);
        EXPECT_EQ(DatumGetBool(call(F_BITLT, a, b)), c.cmp < 0);
        EXPECT_EQ(DatumGetBool(call(F_BITLE, a, b)), c.cmp <= 0);
        EXPECT_EQ(DatumGetBool(call(F_BITGT, a, b)), c.cmp > 0);
        EXPECT_EQ(DatumGetBool(call(F_BITGE, a, b)), c.cmp >= 0);
    }
}

TEST(BitString, ConcatenationAndSubstring)
{
    // The second operand starts in the middle of a byte and must be shifted into place: 1011 1001
    // 1 followed by seven padding zeros is B9 80.
    Datum cat = call(F_BITCAT, B("101"), B("110011"));
    EXPECT_EQ(out(cat), "101110011");
    EXPECT_EQ(data_hex(cat), "B980");
    struct {
        const char *a, *b, *want;
    } cats[] = {
        {"101", "", "101"},
        {"", "101", "101"},
        {"11110000", "1", "111100001"},
        {"1", "1111111111111111", "11111111111111111"},
        {"1010101", "1", "10101011"},
    };
    for (auto &c : cats)
        EXPECT_EQ(out(call(F_BITCAT, B(c.a), B(c.b))), c.want) << c.a << " || " << c.b;

    // Positions count from 1, and a start before the string still uses up length: start 0 with
    // length 3 covers positions 0, 1 and 2, leaving two bits. With start 2 and length INT32_MAX
    // the end exceeds an int32, and the answer is the rest of the string. The 16-bit rows start
    // inside a byte and on a byte boundary.
    struct {
        const char *s;
        int32 start, len;
        const char *want;
    } subs[] = {
        {"10110", 2, 3, "011"},   {"10110", 0, 3, "10"},   {"10110", 6, 2, ""},
        {"10110", 6, 0, ""},      {"10110", -5, 3, ""},    {"10110", 2, INT32_MAX, "0110"},
        {"1111000011110000", 5, 8, "00001111"}, {"1111000011110000", 9, 8, "11110000"},
    };
    for (auto &c : subs)
        EXPECT_EQ(out(call(F_BITSUBSTR, B(c.s), Int32GetDatum(c.start), Int32GetDatum(c.len))),
                  c.want)
            << c.s << " " << c.start << " " << c.len;
    EXPECT_EQ(out(call(F_BITSUBSTR_NO_LEN, B("10110"), Int32GetDatum(3))), "110");
    EXPECT_EQ(out(call(F_BITSUBSTR_NO_LEN, B("10110"), Int32GetDatum(-1))), "10110");
    // A negative length is an error even when adding it to the start would overflow, unlike a
    // start out of range, which merely gives fewer bits.
    for (int32 len : {-1, -2, INT32_MIN}) {
        SCOPED_TRACE(len);
        EXPECT_ZQ_ERROR(call(F_BITSUBSTR, B("10110"), Int32GetDatum(1), Int32GetDatum(len)),
                        ERRCODE_SUBSTRING_ERROR, "negative substring length not allowed");
    }
    EXPECT_EQ(DatumGetInt32(call(F_BITLENGTH, B("101010101"))), 9);
    // Nine bits occupy two bytes, as a partly used byte counts in full.
    EXPECT_EQ(DatumGetInt32(call(F_BITOCTETLENGTH, B("101010101"))), 2);
    EXPECT_EQ(DatumGetInt32(call(F_BITOCTETLENGTH, B(""))), 0);
}

TEST(BitString, BitwiseOperators)
{
    EXPECT_EQ(out(call(F_BITAND_, B("1100"), B("1010"))), "1000");
    EXPECT_EQ(out(call(F_BITOR_, B("1100"), B("1010"))), "1110");
    EXPECT_EQ(out(call(F_BITXOR, B("1100"), B("1010"))), "0110");
    // Inverting the byte A0 gives 5F, so the low four bits must be cleared again to reach 50.
    Datum n = call(F_BITNOT, B("1010"));
    EXPECT_EQ(out(n), "0101");
    EXPECT_EQ(data_hex(n), "50"); /* padding still 0 */
    EXPECT_EQ(out(call(F_BITNOT, B(""))), "");

    // Operands of unequal length are refused rather than padded to match.
    struct {
        Oid fn;
        const char *message;
    } bad[] = {
        {F_BITAND_, "cannot AND bit strings of different sizes"},
        {F_BITOR_, "cannot OR bit strings of different sizes"},
        {F_BITXOR, "cannot XOR bit strings of different sizes"},
    };
    for (auto &c : bad)
        EXPECT_ZQ_ERROR(call(c.fn, B("1100"), B("101")), ERRCODE_STRING_DATA_LENGTH_MISMATCH,
                        c.message);
}

TEST(BitString, Shifts)
{
    // The length stays fixed and zeros move in. A negative count shifts the other way, and a count
    // of at least the length clears the value. INT32_MIN needs its own row because its negation
    // does not fit in an int32. The row with 8 moves whole bytes, the one with 3 carries bits
    // between bytes.
    struct {
        const char *s;
        int32 n;
        const char *left, *right;
    } cases[] = {
        {"10110", 2, "11000", "00101"},
        {"10110", -2, "00101", "11000"},
        {"10110", 5, "00000", "00000"},
        {"10110", -5, "00000", "00000"},
        {"10110", 9, "00000", "00000"},
        {"10110", 0, "10110", "10110"},
        {"10110", INT32_MIN, "00000", "00000"},
        {"10110", INT32_MAX, "00000", "00000"},
        {"111111111111", 8, "111100000000", "000000001111"},
        {"1011001110001111", 3, "1001110001111000", "0001011001110001"},
        {"", 3, "", ""},
    };
    for (auto &c : cases) {
        EXPECT_EQ(shift(F_BITSHIFTLEFT, c.s, c.n), c.left) << c.s << " << " << c.n;
        EXPECT_EQ(shift(F_BITSHIFTRIGHT, c.s, c.n), c.right) << c.s << " >> " << c.n;
    }
    /* Bits moved past the end do not stay in the padding. */
    Datum r = call(F_BITSHIFTRIGHT, B("111111111111"), Int32GetDatum(8));
    EXPECT_TRUE(DatumGetBool(call(F_BITEQ, r, B("000000001111"))));
    // 111 is stored as E0; moved by one it would be 70, and clearing the bit that fell off the end
    // leaves 60.
    EXPECT_EQ(data_hex(call(F_BITSHIFTRIGHT, B("111"), Int32GetDatum(1))), "60");
}

TEST(BitString, Position)
{
    // The result is a position counted from 1, with 0 for no match. An empty pattern is found at 1
    // in a non-empty string but gives 0 in an empty one. The longer rows put the match across a
    // byte boundary or wholly in the second byte.
    struct {
        const char *s, *sub;
        int32 want;
    } cases[] = {
        {"0011", "11", 3},   {"0011", "111", 0}, {"0011", "", 1},        {"", "1", 0},
        {"", "", 0},         {"0011", "0011", 1}, {"000000001", "1", 9},
        {"1110000111", "000011", 4}, {"0000000000011", "011", 11}, {"10101010101", "0101010", 2},
    };
    for (auto &c : cases)
        EXPECT_EQ(DatumGetInt32(call(F_BITPOSITION, B(c.s), B(c.sub))), c.want)
            << c.s << " " << c.sub;
}

TEST(BitString, IntegerCasts)
{
    struct {
        // The modifier is the result's width. Extra width is filled with copies of the sign bit,
        // so -1 in 36 bits is 36 ones, and a smaller width keeps the low bits: 5 in two bits is
        // 01. Modifiers -1 and 0 give a single bit.
        int64 v;
        int32 typmod;
        std::string want;
    } from4[] = {
        {5, 4, "0101"},
        {-1, 36, std::string(36, '1')},
        {5, 36, std::string(32, '0') + "0101"},
        {0x0F000000, 36, std::string(8, '0') + "1111" + std::string(24, '0')},
        {5, 2, "01"},
        {5, -1, "1"},
        {-2, 0, "0"},
    };
    for (auto &c : from4)
        EXPECT_EQ(out(call(F_BITFROMINT4, Int32GetDatum((int32)c.v), Int32GetDatum(c.typmod))),
                  c.want)
            << c.v << " " << c.typmod;
    // Wider than the 64-bit source, so the six extra bits on the left repeat the sign.
    EXPECT_EQ(out(call(F_BITFROMINT8, Int64GetDatum(-2), Int32GetDatum(70))),
              std::string(69, '1') + "0");
    EXPECT_EQ(out(call(F_BITFROMINT8, Int64GetDatum(INT64_C(0x123456789)), Int32GetDatum(36))),
              "000100100011010001010110011110001001");

    // Bits are taken as they stand, without sign extension: 32 ones fill an int4 and read as -1,
    // but in an int8 they are 4294967295.
    struct {
        std::string bits;
        int64 want4, want8;
    } to[] = {
        {"1111", 15, 15},
        {std::string(32, '1'), -1, 4294967295LL},
        {"", 0, 0},
        {"1" + std::string(31, '0'), INT32_MIN, 2147483648LL},
    };
    for (auto &c : to) {
        EXPECT_EQ(DatumGetInt32(call(F_BITTOINT4, B(c.bits.c_str()))), c.want4) << c.bits;
        EXPECT_EQ(DatumGetInt64(call(F_BITTOINT8, B(c.bits.c_str()))), c.want8) << c.bits;
    }
    EXPECT_EQ(DatumGetInt64(call(F_BITTOINT8, B(std::string(64, '1').c_str()))), -1);
    // The length decides, not the value: 33 zeros are refused although the number would be 0.
    EXPECT_ZQ_ERROR(call(F_BITTOINT4, B(std::string(33, '0').c_str())),
                    ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE, "integer out of range");
    EXPECT_ZQ_ERROR(call(F_BITTOINT8, B(std::string(65, '0').c_str())),
                    ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE, "bigint out of range");
}
