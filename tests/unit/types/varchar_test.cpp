/*
 * character(n), character varying(n) and "char": length enforcement on
 * input and in the length coercions (explicit ones cut silently), padding,
 * comparisons that ignore trailing blanks, and the conversions.
 */
#include "server/foundation/errcodes.h"
#include "server/foundation/stringinfo.h"
#include "tests/support/zq_test.h"
#include "tests/unit/types/text_test_util.h"

namespace
{

// The type modifier passed to the functions is the declared length plus 4, so character(3) travels
// as 7. A negative n becomes -1, which the tables use for a type without a declared length.
Datum typmod(int n)
{
    return Int32GetDatum(n < 0 ? -1 : n + 4);
}

// Takes the plain declared length and encodes it through typmod(), so callers write 3 and not 7.
// The middle argument is an OID of zero.
Datum bpchar_in(const char *s, int n)
{
    return call(F_BPCHARIN, cstr(s), ObjectIdGetDatum(0), typmod(n));
}

Datum varchar_in(const char *s, int n)
{
    return call(F_VARCHARIN, cstr(s), ObjectIdGetDatum(0), typmod(n));
}

} // namespace

TEST(CharacterTypes, InputEnforcesTheDeclaredLength)
{
    // Lengths count characters, not bytes, which only a multibyte encoding can show: "\xc3\xa9" is
    // one character in two bytes, so two of them fill n = 2 although they take four bytes.
    DatabaseEncoding utf8(ZQ_UTF8);
    // Each row is run through both types. Excess characters are an error unless they are all
    // blanks: "abc   " with n = 3 loses its three extra blanks, while "abcd" is refused. Only
    // character(n) pads short input, and it pads to n characters, so one two-byte character with n
    // = 2 gets one blank.
    struct {
        const char *in;
        int n;
        const char *bp; /* stored character(n), or null for the error */
        const char *vc; /* stored varchar(n), or null for the error */
    } cases[] = {
        {"ab", 3, "ab ", "ab"},
        {"abcd", 3, nullptr, nullptr},
        {"abc  ", 3, "abc", "abc"},
        {"abc   ", 3, "abc", "abc"},
        {"\xc3\xa9\xc3\xa9", 2, "\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9"},
        {"\xc3\xa9", 2, "\xc3\xa9 ", "\xc3\xa9"},
        {"\xc3\xa9\xc3\xa9x", 2, nullptr, nullptr},
        {"any length at all ", -1, "any length at all ", "any length at all "},
        {"", 2, "  ", ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.in) + " n=" + std::to_string(c.n));
        // A null expectation selects the error branch. The message must name the declared length,
        // 3, and not the encoded modifier, 7.
        if (c.bp != nullptr)
            EXPECT_EQ(vl_bytes(bpchar_in(c.in, c.n)), c.bp);
        else
            EXPECT_ZQ_ERROR(
                bpchar_in(c.in, c.n), ERRCODE_STRING_DATA_RIGHT_TRUNCATION,
                ("value too long for type character(" + std::to_string(c.n) + ")").c_str());
        if (c.vc != nullptr)
            EXPECT_EQ(vl_bytes(varchar_in(c.in, c.n)), c.vc);
        else
            EXPECT_ZQ_ERROR(
                varchar_in(c.in, c.n), ERRCODE_STRING_DATA_RIGHT_TRUNCATION,
                ("value too long for type character varying(" + std::to_string(c.n) + ")").c_str());
    }
    // Output returns the stored value as it is, so the padding added on input is still visible.
    EXPECT_STREQ(DatumGetCString(call(F_BPCHAROUT, bpchar_in("a", 3))), "a  ");
    EXPECT_STREQ(DatumGetCString(call(F_VARCHAROUT, varchar_in("a", 3))), "a");
}

TEST(CharacterTypes, LengthCoercion)
{
    DatabaseEncoding utf8(ZQ_UTF8);
    struct {
        const char *in;
        int n;
        // Passed as the third argument of the coercion. An explicit cast cuts "abcd" to "abc"
        // without an error; an implicit one refuses it, yet still drops excess characters that are
        // blanks, as in "abc ".
        bool isExplicit;
        const char *bp, *vc; /* null: the error */
    } cases[] = {
        {"abcd", 3, true, "abc", "abc"},
        {"abcd", 3, false, nullptr, nullptr},
        {"abc ", 3, false, "abc", "abc"},
        {"a", 3, false, "a  ", "a"},
        {"abc", 3, false, "abc", "abc"},
        {"\xc3\xa9\xc3\xa9\xc3\xa9", 2, true, "\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9"},
        {"\xc3\xa9\xc3\xa9", 3, false, "\xc3\xa9\xc3\xa9 ", "\xc3\xa9\xc3\xa9"},
        {"abcd", -1, false, "abcd", "abcd"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.in) + " n=" + std::to_string(c.n) +
                     (c.isExplicit ? " explicit" : ""));
        // The calls are wrapped in lambdas so that each one runs inside the expectation that
        // judges it; an error raised earlier would escape EXPECT_ZQ_ERROR.
        auto bp = [&] { return call(F_BPCHAR, vl(c.in), typmod(c.n), BoolGetDatum(c.isExplicit)); };
        auto vc = [&] {
            return call(F_VARCHAR, vl(c.in), typmod(c.n), BoolGetDatum(c.isExplicit));
        };
        // The expected messages have 3 written in, which fits because the one row that fails uses
        // n = 3. A failing row with another length needs the message built from c.n, as in the
        // input test.
        if (c.bp != nullptr)
            EXPECT_EQ(vl_bytes(bp()), c.bp);
        else
            EXPECT_ZQ_ERROR(bp(), ERRCODE_STRING_DATA_RIGHT_TRUNCATION,
                            "value too long for type character(3)");
        if (c.vc != nullptr)
            EXPECT_EQ(vl_bytes(vc()), c.vc);
        else
            EXPECT_ZQ_ERROR(vc(), ERRCODE_STRING_DATA_RIGHT_TRUNCATION,
                            "value too long for type character varying(3)");
    }
}

TEST(CharacterTypes, BpcharIgnoresTrailingBlanks)
{
    // vl() builds both values directly, without the input function, so a2 really carries two
    // trailing blanks that the functions under test must ignore.
    Datum a = vl("a"), a2 = vl("a  ");
    EXPECT_TRUE(DatumGetBool(call(F_BPCHAREQ, a, a2)));
    EXPECT_FALSE(DatumGetBool(call(F_BPCHARNE, a, a2)));
    EXPECT_EQ(DatumGetInt32(call(F_BPCHARCMP, a, a2)), 0);
    // Values that compare equal must hash alike, or hashed lookups would miss matches that differ
    // only in padding.
    EXPECT_EQ(DatumGetUInt32(call(F_HASHBPCHAR, a)), DatumGetUInt32(call(F_HASHBPCHAR, a2)));
    // The character length leaves out trailing blanks, while the octet length below counts the
    // stored padding: 1 against 3 for the same contents.
    EXPECT_EQ(DatumGetInt32(call(F_BPCHARLEN, a2)), 1);
    EXPECT_EQ(DatumGetInt32(call(F_BPCHAROCTETLEN, bpchar_in("a", 3))), 3);
    /* Ties return the first argument. */
    EXPECT_EQ(call(F_BPCHAR_LARGER, a, a2), a);
    // This compares the Datum itself, not the bytes it refers to, so it tells a from a2 even
    // though the two are equal as character values.
    EXPECT_EQ(call(F_BPCHAR_SMALLER, a, a2), a);
    EXPECT_EQ(vl_bytes(call(F_BPCHAR_LARGER, vl("a"), vl("b"))), "b");
    EXPECT_EQ(vl_bytes(call(F_BPCHAR_SMALLER, vl("a"), vl("b"))), "a");

    // order is the expected sign of the comparison. "B" sorts before "a" by byte value (0x42
    // against 0x61). A tab is not a blank, so "a\t" keeps it and is longer than "a"; padding "a"
    // with blanks instead would reverse the result, since 0x09 is below 0x20.
    struct {
        // std::string keeps an explicit length, so the last row can hold a NUL in the middle and
        // show that the comparison goes on past it to 'b' and 'c'.
        std::string a, b;
        int order;
    } cases[] = {
        {"ab ", "ab", 0},
        {"ab", "abc", -1},
        {"B", "a", -1},
        {"a\t", "a", 1},
        {std::string("a\0b", 3), std::string("a\0c", 3), -1},
    };
    for (auto &c : cases) {
        Datum x = vl(c.a), y = vl(c.b);
        EXPECT_EQ(DatumGetBool(call(F_BPCHAREQ, x, y)), c.order == 0);
        EXPECT_EQ(DatumGetBool(call(F_BPCHARLT, x, y)), c.order < 0);
        EXPECT_EQ(DatumGetBool(call(F_BPCHARLE, x, y)), c.order <= 0);
        EXPECT_EQ(DatumGetBool(call(F_BPCHARGT, x, y)), c.order > 0);
        EXPECT_EQ(DatumGetBool(call(F_BPCHARGE, x, y)), c.order >= 0);
    }

    // Switched on only here, for the character count: the value has five bytes, of which the two
    // blanks are ignored and the first two form one character, leaving 2.
    DatabaseEncoding utf8(ZQ_UTF8);
    EXPECT_EQ(DatumGetInt32(call(F_BPCHARLEN, vl("\xc3\xa9x  "))), 2);
}

TEST(CharacterTypes, Conversions)
{
    /* bpchar_name drops trailing blanks (cutting: see the name tests). */
    Name n = DatumGetName(call(F_BPCHAR_NAME, vl("abc   ")));
    EXPECT_STREQ(NameStr(*n), "abc");
    // Position 4 held a blank in the input. Finding a NUL there shows that the blanks were cleared
    // and not merely hidden behind the terminator at position 3.
    EXPECT_EQ(NameStr(*n)[4], '\0');
    EXPECT_EQ(vl_bytes(call(F_NAME_BPCHAR, call(F_NAMEIN, cstr("rel")))), "rel");

    EXPECT_EQ(vl_bytes(call(F_CHAR_BPCHAR, CharGetDatum('q'))), "q");
    // A zero "char" turns into a one-byte character value holding NUL, but into an empty text in
    // the next check; the two conversions differ on purpose in these expectations.
    EXPECT_EQ(vl_bytes(call(F_CHAR_BPCHAR, CharGetDatum('\0'))), std::string(1, '\0'));
    EXPECT_EQ(vl_bytes(call(F_CHAR_TEXT, CharGetDatum('\0'))), "");
    EXPECT_EQ(vl_bytes(call(F_CHAR_TEXT, CharGetDatum('r'))), "r");
    // Only the first byte is taken, and an empty text gives the zero byte.
    EXPECT_EQ(DatumGetChar(call(F_TEXT_CHAR, vl("xyz"))), 'x');
    EXPECT_EQ(DatumGetChar(call(F_TEXT_CHAR, vl(""))), '\0');
}

TEST(CharacterTypes, SingleByteChar)
{
    // The empty string and the zero byte stand for each other in both directions; longer input
    // keeps its first byte only.
    EXPECT_EQ(DatumGetChar(call(F_CHARIN, cstr(""))), '\0');
    EXPECT_STREQ(DatumGetCString(call(F_CHAROUT, CharGetDatum('\0'))), "");
    EXPECT_STREQ(DatumGetCString(call(F_CHAROUT, call(F_CHARIN, cstr("rx")))), "r");

    // Conversion to integer treats the byte as signed, so 0xff is -1. The comparisons below treat
    // it as unsigned: 0x7f sorts before 0xff, where a signed comparison would put 127 after -1.
    EXPECT_EQ(DatumGetInt32(call(F_CHARTOI4, CharGetDatum('\xff'))), -1);
    EXPECT_EQ(DatumGetInt32(call(F_CHARTOI4, CharGetDatum('A'))), 65);
    EXPECT_TRUE(DatumGetBool(call(F_CHARLT, CharGetDatum('\x7f'), CharGetDatum('\xff'))));
    EXPECT_TRUE(DatumGetBool(call(F_CHARGE, CharGetDatum('\xff'), CharGetDatum('\xff'))));
    EXPECT_TRUE(DatumGetBool(call(F_CHAREQ, CharGetDatum('a'), CharGetDatum('a'))));
    EXPECT_TRUE(DatumGetBool(call(F_CHARNE, CharGetDatum('a'), CharGetDatum('b'))));
    EXPECT_FALSE(DatumGetBool(call(F_CHARGT, CharGetDatum('a'), CharGetDatum('b'))));
    EXPECT_TRUE(DatumGetBool(call(F_CHARLE, CharGetDatum('a'), CharGetDatum('b'))));

    // The cast to uint8 makes the check independent of whether plain char is signed on the
    // platform.
    EXPECT_EQ((uint8)DatumGetChar(call(F_I4TOCHAR, Int32GetDatum(-1))), 0xff);
    EXPECT_EQ(DatumGetChar(call(F_I4TOCHAR, Int32GetDatum(127))), 127);
    // The accepted range is that of a signed byte, -128 to 127, so 128 and -129 are the nearest
    // values outside it.
    for (int32 v : {128, -129, 100000}) {
        SCOPED_TRACE(v);
        EXPECT_ZQ_ERROR(call(F_I4TOCHAR, Int32GetDatum(v)), ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE,
                        "\"char\" out of range");
    }

    StringInfoData msg;
    initStringInfo(&msg);
    // The message is still empty here, so there is no byte to read. The same buffer then gets one
    // byte and the next receive must succeed.
    EXPECT_ZQ_ERROR(call(F_CHARRECV, PointerGetDatum(&msg)), ERRCODE_PROTOCOL_VIOLATION,
                    "no data left in message");
    appendStringInfoChar(&msg, 'k');
    EXPECT_EQ(DatumGetChar(call(F_CHARRECV, PointerGetDatum(&msg))), 'k');
    EXPECT_EQ(vl_bytes(call(F_CHARSEND, CharGetDatum('k'))), "k");
}

TEST(CharacterTypes, BinaryReceiveAppliesTheTypmod)
{
    StringInfoData msg;
    initStringInfo(&msg);
    appendStringInfoString(&msg, "ab");
    EXPECT_EQ(vl_bytes(call(F_BPCHARRECV, PointerGetDatum(&msg), ObjectIdGetDatum(0), typmod(4))),
              "ab  ");
    // The first receive has read the two bytes; rewinding the cursor offers them again, now
    // against a limit of one character.
    msg.cursor = 0;
    EXPECT_ZQ_ERROR(call(F_VARCHARRECV, PointerGetDatum(&msg), ObjectIdGetDatum(0), typmod(1)),
                    ERRCODE_STRING_DATA_RIGHT_TRUNCATION,
                    "value too long for type character varying(1)");
    EXPECT_EQ(vl_bytes(call(F_BPCHARSEND, vl("a  "))), "a  ");
    EXPECT_EQ(vl_bytes(call(F_VARCHARSEND, vl("a"))), "a");

    // A NUL byte is not text: received, it would be padded past again on
    // every round trip.
    StringInfoData nul;
    initStringInfo(&nul);
    // The length is given explicitly because the data begins with a NUL, where a string-based
    // append would stop.
    appendBinaryStringInfo(&nul, "\0o", 2);
    // No DatabaseEncoding is declared in this test, and the message names SQL_ASCII: the zero byte
    // is refused even in that encoding.
    EXPECT_ZQ_ERROR(call(F_BPCHARRECV, PointerGetDatum(&nul), ObjectIdGetDatum(0), typmod(4)),
                    ERRCODE_CHARACTER_NOT_IN_REPERTOIRE,
                    "invalid byte sequence for encoding \"SQL_ASCII\": 0x00");
}
