// oid, oidvector and int2vector: text and binary forms, comparisons, the
// casts between oid and text, and the C-level builders.
#include <string>

#include "server/types/oid.h"
#include "tests/unit/types/array_test_util.h"

namespace
{


// Builds a blank-separated list such as "1 2 3 " for the limit tests. Every number is followed by
// a blank, the last one too, so the vector parsers must also accept trailing blanks for these
// inputs to work.
std::string numbers(int from, int count)
{
    std::string s;
    for (int i = 0; i < count; i++)
        s += std::to_string(from + i) + " ";
    return s;
}

// Signed spellings are accepted and wrap modulo 2^32, so the accepted range runs from -4294967295
// to 4294967295.
TEST(Oid, InputReadsUnsigned32Bits)
{
    // "-1" becomes 4294967296 - 1 = 4294967295, and "-4294967295" becomes 4294967296 - 4294967295
    // = 1. Whitespace of any kind around the number, tab and newline included, is skipped.
    const struct {
        const char *text;
        Oid value;
    } cases[] = {
        {"123", 123},        {" 123 ", 123},     {"+123", 123}, {"4294967295", 4294967295u},
        {"-1", 4294967295u}, {"-4294967295", 1}, {"0", 0},      {"\t7\n", 7},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DatumGetObjectId(value_of(oidin, c.text)), c.value) << c.text;

    // The first two cases lie one step past each end of the range. Input with no digits, trailing
    // letters, a hex prefix or a blank after the sign is a syntax error instead, and both kinds of
    // message quote the input unchanged, blanks included.
    const struct {
        const char *text;
        int sqlstate;
        const char *message;
    } bad[] = {
        {"4294967296", RANGE, "value \"4294967296\" is out of range for type oid"},
        {"-4294967296", RANGE, "value \"-4294967296\" is out of range for type oid"},
        {"99999999999999999999999", RANGE,
         "value \"99999999999999999999999\" is out of range for type oid"},
        {"", SYNTAX, "invalid input syntax for type oid: \"\""},
        {" ", SYNTAX, "invalid input syntax for type oid: \" \""},
        {"abc", SYNTAX, "invalid input syntax for type oid: \"abc\""},
        {"12abc", SYNTAX, "invalid input syntax for type oid: \"12abc\""},
        {"0x10", SYNTAX, "invalid input syntax for type oid: \"0x10\""},
        {"- 1", SYNTAX, "invalid input syntax for type oid: \"- 1\""},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(c.text);
        EXPECT_ZQ_ERROR(value_of(oidin, c.text), c.sqlstate, c.message);
    }
}

TEST(Oid, OutputComparisonsAndCasts)
{
    EXPECT_EQ(text_of(oidout, ObjectIdGetDatum(4294967295u)), "4294967295");
    // The largest oid has the bit pattern of -1 in a signed 32-bit integer. A comparison done with
    // signed values would put it below 1 and fail the checks that follow.
    Datum big = ObjectIdGetDatum(4294967295u), one = ObjectIdGetDatum(1);
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(oidgt, big, one)));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(oidlt, big, one)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(oidne, big, one)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(oidle, one, one)));
    EXPECT_EQ(DatumGetObjectId(DirectFunctionCall2(oidlarger, big, one)), 4294967295u);
    EXPECT_EQ(DatumGetObjectId(DirectFunctionCall2(oidsmaller, big, one)), 1u);

    EXPECT_EQ(string_of_text(call_oid(F_OID_TEXT, {big}).value), "4294967295");
    // The cast from text follows the same rules as oidin: surrounding blanks are skipped, and a
    // bad value raises the message that direct input gives.
    EXPECT_EQ(DatumGetObjectId(call_oid(F_TEXT_OID, {make_text(" 42 ")}).value), 42u);
    EXPECT_ZQ_ERROR(call_oid(F_TEXT_OID, {make_text("4x")}), SYNTAX,
                    "invalid input syntax for type oid: \"4x\"");

    EXPECT_EQ(sent_bytes(oidsend, big), std::string("\xff\xff\xff\xff"));
    // The length is passed explicitly because the bytes start with a zero, which would otherwise
    // end the string at once. Most significant byte first, 00 00 01 00 is 256.
    EXPECT_EQ(DatumGetObjectId(received(oidrecv, std::string("\x00\x00\x01\x00", 4))), 256u);
}

TEST(OidVector, TextForm)
{
    EXPECT_EQ(text_of(oidvectorout, value_of(oidvectorin, "  1   2 3 ")), "1 2 3");
    oidvector *empty = (oidvector *)DatumGetPointer(value_of(oidvectorin, ""));
    // 24 bytes is the fixed header alone. An empty vector is a real value with no elements, not a
    // null pointer.
    EXPECT_EQ(empty->size, 24);
    EXPECT_EQ(empty->dim1, 0);
    EXPECT_EQ(text_of(oidvectorout, PointerGetDatum(empty)), "");
    oidvector *v = (oidvector *)DatumGetPointer(value_of(oidvectorin, "4294967295 -1 7"));
    // Three elements of four bytes each follow the 24-byte header, giving 36.
    EXPECT_EQ(v->size, 24 + 12);
    EXPECT_EQ(v->lbound1, 0);
    EXPECT_EQ(v->elemtype, 26u);
    // Elements wrap as in oidin, so -1 is stored as the largest oid.
    EXPECT_EQ(v->values[1], 4294967295u);

    // Exactly 100 elements are accepted; the next check shows that one more is refused.
    EXPECT_EQ(((oidvector *)DatumGetPointer(value_of(oidvectorin, numbers(1, 100).c_str())))->dim1,
              100);
    EXPECT_ZQ_ERROR(value_of(oidvectorin, numbers(1, 101).c_str()), ERRCODE_INVALID_PARAMETER_VALUE,
                    "oidvector has too many elements");
    // Only blanks separate elements. Parsing stops after the 1 and resumes at the comma, so the
    // error quotes the rest of the input, ",2".
    EXPECT_ZQ_ERROR(value_of(oidvectorin, "1,2"), SYNTAX,
                    "invalid input syntax for type oid: \",2\"");
    // A range error quotes just the offending number, not the whole list.
    EXPECT_ZQ_ERROR(value_of(oidvectorin, "1 4294967296"), RANGE,
                    "value \"4294967296\" is out of range for type oid");

    // Generic array code reads it as an oid array with lower bound 0.
    EXPECT_EQ(array_text((ArrayValue *)v), "[0:2]={4294967295,4294967295,7}");
}

// Length decides first: "5" sorts before "1 2" although 5 is greater than 1. Elements are
// compared, as unsigned values, only between vectors of equal length.
TEST(OidVector, ComparisonsOrderByLengthThenElements)
{
    const struct {
        const char *a, *b;
        int cmp;
    } cases[] = {
        {"1 2", "1 2 3", -1},   {"5", "1 2", -1},  {"1 3", "1 2", 1},
        {"4294967295", "1", 1}, {"1 2", "1 2", 0}, {"", "", 0},
    };
    for (const auto &c : cases) {
        Datum a = value_of(oidvectorin, c.a), b = value_of(oidvectorin, c.b);
        int cmp = DatumGetInt32(call_oid(F_BTOIDVECTORCMP, {a, b}).value);
        // Only the sign of the comparison result matters, so it is reduced to -1, 0 or 1 before
        // the check.
        EXPECT_EQ(cmp < 0 ? -1 : cmp > 0 ? 1 : 0, c.cmp) << c.a << " vs " << c.b;
        // The six operators are checked against the same expected sign, so none of them can
        // disagree with the ordering function.
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(oidvectoreq, a, b)), c.cmp == 0);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(oidvectorne, a, b)), c.cmp != 0);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(oidvectorlt, a, b)), c.cmp < 0);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(oidvectorle, a, b)), c.cmp <= 0);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(oidvectorgt, a, b)), c.cmp > 0);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(oidvectorge, a, b)), c.cmp >= 0);
    }
}

TEST(OidVector, BinaryFormAndBuilder)
{
    Datum v = value_of(oidvectorin, "7 8");
    std::string bytes = sent_bytes(oidvectorsend, v);
    EXPECT_EQ(text_of(oidvectorout, received(oidvectorrecv, bytes)), "7 8");
    // Flags are refused by the array code, a two-dimensional array here.
    std::string two_dims = std::string("\0\0\0\2\0\0\0\0\0\0\0\x1a", 12) +
                           std::string("\0\0\0\1\0\0\0\0\0\0\0\1\0\0\0\0", 16) +
                           std::string("\0\0\0\4\0\0\0\7", 8);
    // The message describes two dimensions, no flags and element type 0x1a = 26, then length 1 and
    // lower bound 0 twice, and one four-byte element, 7. It is a complete oid array, so the
    // refusal comes from its shape.
    EXPECT_ZQ_ERROR(received(oidvectorrecv, two_dims), ERRCODE_INVALID_BINARY_REPRESENTATION,
                    "invalid oidvector data");

    oidvector *none = buildoidvector(nullptr, 0);
    EXPECT_EQ(none->size, 24);
    // A null source with a positive count gives a vector of that many zeros.
    oidvector *zeros = buildoidvector(nullptr, 2);
    EXPECT_EQ(text_of(oidvectorout, PointerGetDatum(zeros)), "0 0");
    Oid oids[] = {23, 25};
    EXPECT_EQ(text_of(oidvectorout, PointerGetDatum(buildoidvector(oids, 2))), "23 25");
}

// Elements are two bytes wide, so three of them after the 24-byte header make 30 bytes.
TEST(Int2Vector, TextForm)
{
    int2vector *v = (int2vector *)DatumGetPointer(value_of(int2vectorin, "1 2 3"));
    EXPECT_EQ(v->size, 30);
    EXPECT_EQ(v->lbound1, 0);
    EXPECT_EQ(text_of(int2vectorout, PointerGetDatum(v)), "1 2 3");

    // Input of blanks alone gives an empty vector. Letters directly after the digits are dropped,
    // so "12abc 5" reads as 12 and 5, whereas oidin rejects "12abc".
    const struct {
        const char *in, *out;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {" 7   8 ", "7 8"},
        {"12abc 5", "12 5"},
        {"-32768 32767", "-32768 32767"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(text_of(int2vectorout, value_of(int2vectorin, c.in)), c.out) << c.in;
    EXPECT_EQ(((int2vector *)DatumGetPointer(value_of(int2vectorin, "")))->size, 24);

    EXPECT_EQ(
        ((int2vector *)DatumGetPointer(value_of(int2vectorin, numbers(1, 100).c_str())))->dim1,
        100);
    const struct {
        const char *in;
        int sqlstate;
        const char *message;
    } bad[] = {
        {"1 x 3", ERRCODE_INVALID_PARAMETER_VALUE, "int2vector has too many elements"},
        {"1 40000 3", RANGE, "value \"40000\" is out of range for type smallint"},
        {"-32769", RANGE, "value \"-32769\" is out of range for type smallint"},
        {"99999999999999999999", RANGE,
         "value \"99999999999999999999\" is out of range for type smallint"},
    };
    for (const auto &c : bad)
        EXPECT_ZQ_ERROR(value_of(int2vectorin, c.in), c.sqlstate, c.message);
    EXPECT_ZQ_ERROR(value_of(int2vectorin, numbers(1, 101).c_str()),
                    ERRCODE_INVALID_PARAMETER_VALUE, "int2vector has too many elements");
}

TEST(Int2Vector, EqualityBinaryFormAndBuilder)
{
    auto eq = [](const char *a, const char *b) {
        return DatumGetBool(DirectFunctionCall2(int2vectoreq, value_of(int2vectorin, a),
                                                value_of(int2vectorin, b)));
    };
    // Lengths must match too: a trailing zero is an element, not padding.
    EXPECT_FALSE(eq("1 2", "1 2 0"));
    EXPECT_TRUE(eq("", ""));
    EXPECT_TRUE(eq("-1 5", "-1 5"));

    Datum v = value_of(int2vectorin, "-1 5");
    EXPECT_EQ(text_of(int2vectorout, received(int2vectorrecv, sent_bytes(int2vectorsend, v))),
              "-1 5");
    // This header alone declares zero dimensions, no flags and element type 0x15 = 21. It is a
    // complete empty array, but a vector is not accepted in that form.
    EXPECT_ZQ_ERROR(received(int2vectorrecv, std::string("\0\0\0\0\0\0\0\0\0\0\0\x15", 12)),
                    ERRCODE_INVALID_BINARY_REPRESENTATION, "invalid int2vector data");
    EXPECT_EQ(text_of(int2vectorout, PointerGetDatum(buildint2vector(nullptr, 3))), "0 0 0");
    int16 cols[] = {3, -1};
    EXPECT_EQ(text_of(int2vectorout, PointerGetDatum(buildint2vector(cols, 2))), "3 -1");
}

} // namespace
