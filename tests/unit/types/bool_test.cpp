// bool: input words, output, binary form, comparisons, null tests and the
// aggregate transition steps.
#include "tests/unit/types/types_test.h"

namespace
{

// The table mixes case and length on purpose: a word may be cut short at any point shown, so "t",
// "TR" and "True" all give true, and the single digits 1 and 0 stand beside the words.
TEST(BoolInput, PrefixesOfTheWordsInAnyCase)
{
    const struct {
        const char *text;
        bool value;
    } cases[] = {
        {"t", true},   {"TR", true},  {"True", true}, {"tRuE", true},   {"y", true},
        {"YES", true}, {"1", true},   {"f", false},   {"fAlSe", false}, {"FA", false},
        {"n", false},  {"NO", false}, {"0", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DatumGetBool(value_of(boolin, c.text)), c.value) << c.text;
}

// Near misses of the accepted words: a blank or tab at either end, one letter too many ("truex",
// "yess"), a second digit ("00", "10"), and the empty string.
TEST(BoolInput, EverythingElseIsRefused)
{
    const char *const bad[] = {"",  " t", "t ",   "tru e", "truex", "on", "off",
                               "2", "00", "nope", "yess",  "10",    "-1", "\tt"};
    for (const char *s : bad) {
        SCOPED_TRACE(s);
        // The message quotes the input unchanged, blanks and tab included, so the expected text is
        // built anew for each entry.
        std::string msg = std::string("invalid input syntax for type boolean: \"") + s + "\"";
        EXPECT_ZQ_ERROR(value_of(boolin, s), ERRCODE_INVALID_TEXT_REPRESENTATION, msg.c_str());
    }
}

TEST(BoolForms, OutputAndBinary)
{
    EXPECT_EQ(text_of(boolout, BoolGetDatum(true)), "t");
    EXPECT_EQ(text_of(boolout, BoolGetDatum(false)), "f");
    // 7 is passed as a raw Datum because a C++ bool could hold only 0 or 1. Output must still be
    // "t", and the binary form below a single byte 1.
    EXPECT_EQ(text_of(boolout, (Datum)7), "t");
    // The explicit length keeps the zero byte; built from the pointer alone, the string would be
    // empty.
    EXPECT_EQ(sent_bytes(boolsend, BoolGetDatum(false)), std::string("\0", 1));
    EXPECT_EQ(sent_bytes(boolsend, (Datum)7), std::string("\1", 1));
    // Any non-zero byte is true; the result is exactly 1.
    EXPECT_EQ(received(boolrecv, std::string("\5", 1)), (Datum)1);
    EXPECT_EQ(received(boolrecv, std::string("\0", 1)), (Datum)0);
    EXPECT_ZQ_ERROR(received(boolrecv, std::string()), ERRCODE_PROTOCOL_VIOLATION,
                    "no data left in message");
}

TEST(BoolOperators, FalseSortsBeforeTrue)
{
    const struct {
        ZQFunction fn;
        bool a, b, result;
    } cases[] = {
        {boollt, false, true, true},
        {boollt, true, false, false},
        {boolge, false, true, false},
        {boolge, true, true, true},
        {boolgt, true, false, true},
        {boolle, false, false, true},
        {booleq, true, true, true},
        {booleq, true, false, false},
        {boolne, true, false, true},
        {booland_statefunc, true, false, false},
        {booland_statefunc, true, true, true},
        {boolor_statefunc, false, true, true},
        {boolor_statefunc, false, false, false},
    };
    // Whole Datums are compared, so a result that is merely non-zero would fail where 1 is
    // expected.
    for (const auto &c : cases)
        EXPECT_EQ(DirectFunctionCall2(c.fn, BoolGetDatum(c.a), BoolGetDatum(c.b)),
                  BoolGetDatum(c.result));
    // Non-zero Datums other than 1 still read as true.
    EXPECT_EQ(DirectFunctionCall2(booleq, (Datum)2, (Datum)1), BoolGetDatum(true));
}

// Calls a one-argument function with a possibly null argument.
Datum call_nullable(ZQFunction fn, bool isnull, bool value)
{
    FunctionCallInfoData fcinfo;
    // The function is called through its pointer, without a lookup, so there is no FmgrInfo to
    // pass.
    InitFunctionCallInfoData(fcinfo, nullptr, 1, nullptr, nullptr);
    // A null argument carries the same Datum 0 as false. Only argnull tells them apart, so a
    // function that skips it would answer for false instead.
    fcinfo.arg[0] = isnull ? (Datum)0 : BoolGetDatum(value);
    fcinfo.argnull[0] = isnull;
    Datum result = fn(&fcinfo);
    // These functions take a null argument but must still return a non-null answer.
    EXPECT_FALSE(fcinfo.isnull);
    return result;
}

TEST(BoolTests, NullIsAValueForIsTrueAndFriends)
{
    // isfalse shows why the null flag matters: it gives false for null but true for false, though
    // both arrive as Datum 0.
    const struct {
        ZQFunction fn;
        bool on_null, on_true, on_false;
    } cases[] = {
        {istrue, false, true, false},
        {isfalse, false, false, true},
        {isnottrue, true, false, true},
        {isnotfalse, true, true, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(call_nullable(c.fn, true, false), BoolGetDatum(c.on_null));
        EXPECT_EQ(call_nullable(c.fn, false, true), BoolGetDatum(c.on_true));
        EXPECT_EQ(call_nullable(c.fn, false, false), BoolGetDatum(c.on_false));
    }
}

} // namespace
