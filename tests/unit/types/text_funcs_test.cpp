/*
 * Functions over text: substring (bytes and multibyte characters),
 * position, replace, split_part and string_to_array (non-overlapping
 * delimiters), array_to_string, to_hex, md5, the column size and the
 * version text.
 */
#include "server/foundation/errcodes.h"
#include "server/types/varlena.h"
#include "tests/support/zq_test.h"
#include "tests/unit/types/array_test_util.h"
#include "tests/unit/types/text_test_util.h"

namespace
{

// Marks a table row that has no count. INT32_MIN therefore cannot be tested as a real count
// through substr(), while -1 and INT32_MAX can.
constexpr int32 NO_COUNT = INT32_MIN;

std::string substr(const std::string &s, int32 start, int32 count)
{
    // The form without a length is a separate built-in with its own OID, so the marker selects the
    // function and is never passed on as an argument.
    Datum d = count == NO_COUNT ? call(F_TEXT_SUBSTR_NO_LEN, vl(s), Int32GetDatum(start))
                                : call(F_TEXT_SUBSTR, vl(s), Int32GetDatum(start),
                                       Int32GetDatum(count));
    return vl_bytes(d);
}

} // namespace

TEST(TextFuncs, Substring)
{
    // The count is measured from start even when start lies before the string. Start 0 with count
    // 3 covers positions 0, 1 and 2, of which two exist, giving "he"; start -3 with count 6 covers
    // -3 to 2 and gives the same. Start 2 with INT32_MAX has an end beyond int32, which must mean
    // the rest of the string and not wrap to a negative end.
    struct {
        std::string s;
        int32 start, count;
        std::string want;
    } cases[] = {
        {"hello", 0, 3, "he"},         {"hello", -3, 6, "he"},
        {"hello", 2, NO_COUNT, "ello"}, {"hello", 9, 2, ""},
        {"hello", 2, INT32_MAX, "ello"}, {"hello", 1, 0, ""},
        {"", 1, 3, ""},                 {"hello", -5, 3, ""},
    };
    for (auto &c : cases)
        EXPECT_EQ(substr(c.s, c.start, c.count), c.want) << c.s << " " << c.start << " " << c.count;
    EXPECT_ZQ_ERROR(substr("hello", 1, -1), ERRCODE_SUBSTRING_ERROR,
                    "negative substring length not allowed");
}

/* In a multibyte database positions and lengths count characters. */
TEST(TextFuncs, SubstringCountsCharacters)
{
    DatabaseEncoding utf8(ZQ_UTF8);
    const std::string s = "\xc3\xa9\xc3\xa8\xc3\xaa\xc3\xab"; /* four 2-byte characters */
    // The same clipping, now in characters: start 0 with count 2 reaches only the first character,
    // which is 2 bytes. Start 4 with INT32_MAX repeats the overflowing end on the multibyte path.
    struct {
        int32 start, count;
        std::string want;
    } cases[] = {
        {2, 2, "\xc3\xa8\xc3\xaa"},
        {3, NO_COUNT, "\xc3\xaa\xc3\xab"},
        {0, 2, "\xc3\xa9"},
        {4, INT32_MAX, "\xc3\xab"},
        {5, 1, ""},
    };
    for (auto &c : cases)
        EXPECT_EQ(substr(s, c.start, c.count), c.want) << c.start << " " << c.count;
    // Characters of different widths: the second one starts at byte 2 and is three bytes long. The
    // literal is split because a b directly after \xac would be read as another hex digit.
    EXPECT_EQ(substr("a\xe2\x82\xac" "b", 2, 1), "\xe2\x82\xac");
}

TEST(TextFuncs, Position)
{
    // n selects the n-th occurrence and the result is its position counted from 1, or 0 if there
    // is none. In "aaaa" the pair "aa" occurs at 1, 2 and 3, so n = 3 gives 3 and n = 4 gives 0.
    // An n of 0 also gives 0.
    struct {
        std::string s, search;
        int n;
        int want;
    } cases[] = {
        {"abc", "", 1, 1},   {"abcabc", "ca", 1, 3}, {"abc", "x", 1, 0},
        {"aaaa", "aa", 2, 2}, /* overlapping occurrences count */
        {"aaaa", "aa", 3, 3}, {"aaaa", "aa", 4, 0},  {"abc", "abcd", 1, 0},
        {"", "a", 1, 0},     {"abc", "c", 0, 0},
    };
    for (auto &c : cases) {
        text *s = (text *)DatumGetPointer(vl(c.s));
        text *search = (text *)DatumGetPointer(vl(c.search));
        // Called directly as a C++ function with text pointers, since the built-in used below
        // takes no occurrence number.
        EXPECT_EQ(text_position(s, search, c.n), c.want) << c.s << " " << c.search << " " << c.n;
    }
    EXPECT_EQ(DatumGetInt32(call(F_TEXTPOS, vl("abcabc"), vl("ca"))), 3);

    DatabaseEncoding utf8(ZQ_UTF8);
    /* Character positions; a match must start at a character boundary. */
    EXPECT_EQ(DatumGetInt32(call(F_TEXTPOS, vl("\xc3\xa9x\xc3\xa9y"), vl("\xc3\xa9y"))), 3);
    // The string is one character, e3 81 82, and the search value is its last two bytes. A plain
    // byte search would find them at byte 2; the expected answer is no match.
    EXPECT_EQ(DatumGetInt32(call(F_TEXTPOS, vl("\xe3\x81\x82"), vl("\x81\x82"))), 0);
}

TEST(TextFuncs, Replace)
{
    // Matches are consumed as they are found: in "aaaa" the pairs at 1 and 3 are replaced, giving
    // "bb", although text_position also counts the one at 2.
    struct {
        std::string s, from, to, want;
    } cases[] = {
        {"aaa", "a", "aa", "aaaaaa"}, /* what is put in is not searched again */
        {"abc", "", "x", "abc"},
        {"", "a", "x", ""},
        {"abcabc", "bc", "", "aa"},
        {"aaaa", "aa", "b", "bb"},
        {"xyz", "q", "r", "xyz"},
        {"abc", "abc", "de", "de"},
    };
    for (auto &c : cases)
        EXPECT_EQ(vl_bytes(call(F_REPLACE_TEXT, vl(c.s), vl(c.from), vl(c.to))), c.want)
            << c.s << " " << c.from << " " << c.to;
}

TEST(TextFuncs, SplitPart)
{
    // Fields count from 1. In "aaa" the delimiter "aa" takes the first two characters and leaves
    // "a" as field 2; letting matches overlap would find another delimiter at position 2 and lose
    // that field.
    struct {
        std::string s, delim;
        int32 field;
        std::string want;
    } cases[] = {
        {"a,b,c", ",", 1, "a"}, {"a,b,c", ",", 2, "b"},   {"a,b,c", ",", 3, "c"},
        {"a,b,c", ",", 4, ""},  {"abc", ",", 1, "abc"},    {"abc", ",", 2, ""},
        {"", ",", 1, ""},       {"abc", "", 1, "abc"},     {"abc", "", 2, ""},
        {"a<>b<>", "<>", 2, "b"}, {"a<>b<>", "<>", 3, ""},
        /* occurrences are taken left to right without overlapping */
        {"aaaa", "aa", 1, ""},  {"aaaa", "aa", 2, ""},    {"aaaa", "aa", 3, ""},
        {"aaaa", "aa", 4, ""},  {"aaa", "aa", 2, "a"},
    };
    for (auto &c : cases)
        EXPECT_EQ(vl_bytes(call(F_SPLIT_TEXT, vl(c.s), vl(c.delim), Int32GetDatum(c.field))),
                  c.want)
            << c.s << " " << c.delim << " " << c.field;
    // A field number past the last field is no error, but one below 1 is.
    EXPECT_ZQ_ERROR(call(F_SPLIT_TEXT, vl("a,b,c"), vl(","), Int32GetDatum(0)),
                    ERRCODE_INVALID_PARAMETER_VALUE, "field position must be greater than zero");
}

TEST(TextFuncs, StringToArrayAndBack)
{
    struct {
        std::string s, delim;
        const char *want; /* array text, or NULL */
    } cases[] = {
        {"a,b", ",", "{a,b}"}, {"abc", ",", "{abc}"}, {"abc", "", "{abc}"},
        {"", ",", "NULL"},     {"a,", ",", "{a,\"\"}"}, {"aaaa", "aa", "{\"\",\"\",\"\"}"},
        {"x", "x", "{\"\",\"\"}"},
    };
    for (auto &c : cases) {
        // call_oid is used here because its result carries the null flag, which has to be looked
        // at before the value is read.
        CallResult r = call_oid(F_TEXT_TO_ARRAY, {vl(c.s), vl(c.delim)});
        EXPECT_EQ(r.isnull ? std::string("NULL") : array_text(r.value), c.want) << c.s;
    }

    // Elements are joined in storage order, so nested dimensions flatten to "1-2-3-4" and a lower
    // bound of 0 makes no difference. The quotes around "b c" belong to the array's text form, not
    // to the element, and do not appear in the output.
    struct {
        const char *array;
        Oid elemtype;
        std::string delim, want;
    } joins[] = {
        {"{}", INT4OID, ",", ""},
        {"{{1,2},{3,4}}", INT4OID, "-", "1-2-3-4"},
        {"{a,\"b c\"}", TEXTOID, ", ", "a, b c"},
        {"[0:1]={x,y}", TEXTOID, "", "xy"},
    };
    for (auto &j : joins) {
        Datum a = PointerGetDatum(array_of(j.array, j.elemtype));
        EXPECT_EQ(vl_bytes(call_oid(F_ARRAY_TO_TEXT, {a, vl(j.delim)}).value), j.want)
            << j.array;
    }
    /* The element type is cached in the call's slot and refreshed when the
     * next array has another. */
    FmgrInfo finfo;
    // Looked up once and used for both calls below, so the second call finds whatever the first
    // one cached. A fresh lookup for each call would never exercise the refresh.
    fmgr_info(F_ARRAY_TO_TEXT, &finfo);
    EXPECT_EQ(vl_bytes(call_info(&finfo, {PointerGetDatum(array_of("{1,2}", INT4OID)), vl("+")})
                           .value),
              "1+2");
    // Output settings left over from the integer array would not print these elements as t and f.
    EXPECT_EQ(vl_bytes(call_info(&finfo, {PointerGetDatum(array_of("{t,f}", BOOLOID)), vl("+")})
                           .value),
              "t+f");
}

TEST(TextFuncs, HexAndDigests)
{
    // One 64-bit value feeds both widths. Negative numbers print as their two's complement bits,
    // so -1 has 8 digits in one and 16 in the other, and INT32_MIN is sign-extended to
    // ffffffff80000000. Leading zeros are not printed: 255 is "ff".
    struct {
        int64 v;
        std::string hex32, hex64;
    } cases[] = {
        {255, "ff", "ff"},
        {0, "0", "0"},
        {-1, "ffffffff", "ffffffffffffffff"},
        {INT32_MIN, "80000000", "ffffffff80000000"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(vl_bytes(call(F_TO_HEX32, Int32GetDatum((int32)c.v))), c.hex32);
        EXPECT_EQ(vl_bytes(call(F_TO_HEX64, Int64GetDatum(c.v))), c.hex64);
    }
    // Fills all sixteen digits with a recognizable sequence, so a lost upper half or digits in the
    // wrong order would show.
    EXPECT_EQ(vl_bytes(call(F_TO_HEX64, Int64GetDatum(INT64_C(0x123456789abcdef0)))),
              "123456789abcdef0");

    EXPECT_EQ(vl_bytes(call(F_MD5_TEXT, vl(""))), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(vl_bytes(call(F_MD5_BYTEA, vl(""))), "d41d8cd98f00b204e9800998ecf8427e");
    // The digest is returned as 32 lower-case hex digits; this is the well-known MD5 value for
    // "abc".
    EXPECT_EQ(vl_bytes(call(F_MD5_TEXT, vl("abc"))), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(TextFuncs, ColumnSizeAndVersion)
{
    /* Until call expressions carry argument types, the type cannot be told. */
    EXPECT_ZQ_ERROR(call(F_ZQ_COLUMN_SIZE, Int32GetDatum(1)), ERRCODE_INTERNAL_ERROR,
                    "cache lookup failed for type 0");

    /* With the argument's length in the call's cache slot: */
    struct {
        // A positive length is the size itself. -1 means a varlena, whose size includes the 4-byte
        // header: 4 + 3 = 7 for "abc". -2 means a C string, counted with its terminator: 4 + 1 = 5
        // for "abcd".
        int typlen;
        Datum value;
        int32 want;
    } cases[] = {
        {4, Int32GetDatum(7), 4},
        {-1, vl("abc"), 7},
        {-2, cstr("abcd"), 5},
    };
    for (auto &c : cases) {
        // A new FmgrInfo for each case keeps one case's cached length from being used for the
        // next.
        FmgrInfo finfo;
        fmgr_info(F_ZQ_COLUMN_SIZE, &finfo);
        // The function reads its slot as an int holding the type length, and a filled slot spares
        // it the type lookup that failed above. The slot is set after fmgr_info, which initializes
        // the structure.
        finfo.fn_extra = palloc(sizeof(int));
        *(int *)finfo.fn_extra = c.typlen;
        EXPECT_EQ(DatumGetInt32(call_info(&finfo, {c.value}).value), c.want);
    }

    std::string v = vl_bytes(call_oid(F_ZQSQL_VERSION, {}).value);
    // rfind with a start position of 0 can match only at the beginning, so this is a prefix test.
    // What follows the prefix depends on the compiler and is left unchecked.
    EXPECT_EQ(v.rfind("ZequantoDB 8.1.3 on x86_64-pc-linux-gnu, compiled by ", 0), 0u) << v;
}
