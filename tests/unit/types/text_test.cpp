/*
 * The text type: input and output, byte equality, collation order in the C
 * locale and in a real locale (in a fresh process, since the "is it C"
 * answer is computed once), byte-wise pattern order, concatenation and
 * lengths, and the binary forms.
 */
#include <clocale>
#include <cstdlib>
#include <unistd.h>

#include "server/foundation/errcodes.h"
#include "server/foundation/stringinfo.h"
#include "server/types/varlena.h"
#include "server/types/zq_locale.h"
#include "server/types/zq_lzcompress.h"
#include "tests/support/zq_test.h"
#include "tests/unit/types/text_test_util.h"

namespace
{

int sign(int v)
{
    return (v > 0) - (v < 0);
}

} // namespace

TEST(Text, InputOutputAndEmptyValue)
{
    Datum t = call(F_TEXTIN, cstr(""));
    EXPECT_EQ(VARSIZE(DatumGetPointer(t)), 4u);
    EXPECT_STREQ(DatumGetCString(call(F_TEXTOUT, t)), "");
    t = call(F_TEXTIN, cstr("h\xc3\xa9llo"));
    EXPECT_EQ(vl_bytes(t), "h\xc3\xa9llo");
    EXPECT_STREQ(DatumGetCString(call(F_TEXTOUT, t)), "h\xc3\xa9llo");
}

TEST(Text, InputIsCheckedForTheDatabaseEncoding)
{
    DatabaseEncoding utf8(ZQ_UTF8);
    EXPECT_ZQ_ERROR(call(F_TEXTIN, cstr("ab\xc3")), ERRCODE_CHARACTER_NOT_IN_REPERTOIRE,
                    "invalid byte sequence for encoding \"UTF8\": 0xc3");
}

/* Equality is byte equality over the full length, in every locale. */
TEST(Text, EqualityComparesAllBytes)
{
    struct {
        std::string a, b;
        bool eq;
    } cases[] = {
        {"abc", "abd", false},
        {"abc", "abc", true},
        {"ab", "abc", false},
        {"", "", true},
        {std::string("a\0b", 3), std::string("a\0c", 3), false},
        {std::string("a\0b", 3), std::string("a\0b", 3), true},
    };
    for (auto &c : cases) {
        EXPECT_EQ(DatumGetBool(call(F_TEXTEQ, vl(c.a), vl(c.b))), c.eq) << c.a << "|" << c.b;
        EXPECT_EQ(DatumGetBool(call(F_TEXTNE, vl(c.a), vl(c.b))), !c.eq);
        EXPECT_EQ(DatumGetBool(call(F_TEXT_PATTERN_EQ, vl(c.a), vl(c.b))), c.eq);
        EXPECT_EQ(DatumGetBool(call(F_TEXT_PATTERN_NE, vl(c.a), vl(c.b))), !c.eq);
        /* Ordering agrees with equality. */
        EXPECT_EQ(DatumGetInt32(call(F_BTTEXTCMP, vl(c.a), vl(c.b))) == 0, c.eq);
    }
}

/* The tests run with LC_ALL=C: collation order is byte order. */
TEST(Text, CollationOrderInTheCLocale)
{
    ASSERT_TRUE(lc_collate_is_c());
    struct {
        std::string a, b;
        int order;
    } cases[] = {
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        {"B", "a", -1},
        {"abc", "abc", 0},
        {"", "a", -1},
        {"\xc3\xa9", "z", 1}, /* high bytes after ASCII */
        {std::string("a\0b", 3), std::string("a\0c", 3), -1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        Datum a = vl(c.a), b = vl(c.b);
        EXPECT_EQ(sign(DatumGetInt32(call(F_BTTEXTCMP, a, b))), c.order);
        EXPECT_EQ(DatumGetBool(call(F_TEXT_LT, a, b)), c.order < 0);
        EXPECT_EQ(DatumGetBool(call(F_TEXT_LE, a, b)), c.order <= 0);
        EXPECT_EQ(DatumGetBool(call(F_TEXT_GT, a, b)), c.order > 0);
        EXPECT_EQ(DatumGetBool(call(F_TEXT_GE, a, b)), c.order >= 0);
        EXPECT_EQ(sign(DatumGetInt32(call(F_BTTEXT_PATTERN_CMP, a, b))), c.order);
        EXPECT_EQ(DatumGetBool(call(F_TEXT_PATTERN_LT, a, b)), c.order < 0);
        EXPECT_EQ(DatumGetBool(call(F_TEXT_PATTERN_GE, a, b)), c.order >= 0);
    }
}

TEST(Text, LargerAndSmallerReturnTheSecondOnATie)
{
    Datum x1 = vl("x"), x2 = vl("x");
    EXPECT_EQ(call(F_TEXT_LARGER, x1, x2), x2);
    EXPECT_EQ(call(F_TEXT_SMALLER, x1, x2), x2);
    Datum a = vl("a"), b = vl("b");
    EXPECT_EQ(call(F_TEXT_LARGER, a, b), b);
    EXPECT_EQ(call(F_TEXT_LARGER, b, a), b);
    EXPECT_EQ(call(F_TEXT_SMALLER, b, a), a);
}

/* Compiles (or finds) a UTF-8 locale whose order differs from byte order. */
static bool set_real_collation()
{
    const char *names[] = {"en_US.UTF-8", "en_US.utf8", "de_DE.UTF-8"};
    for (const char *n : names)
        if (setlocale(LC_COLLATE, n) != nullptr)
            return true;
    char tmpl[] = "/tmp/zq_collate_XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        return false;
    std::string dir = tmpl;
    std::string cmd = "localedef -i en_US -f UTF-8 " + dir + "/zq_en >/dev/null 2>&1";
    int rc = system(cmd.c_str());
    setenv("LOCPATH", dir.c_str(), 1);
    bool ok = rc == 0 && setlocale(LC_COLLATE, "zq_en") != nullptr;
    cmd = "rm -rf '" + dir + "'";
    (void)system(cmd.c_str());
    return ok;
}

/* In a real locale text orders by strcoll; strings of 1024 bytes or more go
 * through allocated buffers and must order the same; only identical values
 * compare equal; the pattern operators still order by bytes.  Runs in a
 * re-executed child so the collation flag is computed there afresh. */
TEST(TextDeathTest, CollationOrderInARealLocale)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (access("/usr/share/i18n/locales/en_US", R_OK) != 0)
        GTEST_SKIP() << "no locale sources to build a collation from";
    auto body = [] {
        if (!set_real_collation())
            exit(3);
        if (lc_collate_is_c())
            exit(4);
        if (!(DatumGetInt32(call(F_BTTEXTCMP, vl("a"), vl("B"))) < 0))
            exit(5);
        if (!(DatumGetInt32(call(F_BTTEXT_PATTERN_CMP, vl("B"), vl("a"))) < 0))
            exit(6);
        for (int len : {1023, 1024, 3000}) {
            std::string a(len, 'k'), b(len, 'k');
            a[len - 1] = 'a';
            b[len - 1] = 'B';
            if (!(DatumGetInt32(call(F_BTTEXTCMP, vl(a), vl(b))) < 0))
                exit(7);
            if (DatumGetInt32(call(F_BTTEXTCMP, vl(a), vl(a))) != 0)
                exit(8);
        }
        /* Zero bytes: the collation stops at them, the tie is broken by
         * the remaining bytes. */
        std::string z1("a\0b", 3), z2("a\0c", 3);
        if (!(DatumGetInt32(call(F_BTTEXTCMP, vl(z1), vl(z2))) < 0))
            exit(9);
        exit(0);
    };
    EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
}

TEST(Text, ConcatenationAndLengths)
{
    EXPECT_EQ(vl_bytes(call(F_TEXTCAT, vl(""), vl(""))), "");
    EXPECT_EQ(vl_bytes(call(F_TEXTCAT, vl("ab"), vl("cd"))), "abcd");

    /* Characters in a multibyte encoding, bytes in a single-byte one. */
    {
        DatabaseEncoding utf8(ZQ_UTF8);
        EXPECT_EQ(DatumGetInt32(call(F_TEXTLEN, vl("h\xc3\xa9llo"))), 5);
        EXPECT_EQ(DatumGetInt32(call(F_TEXTOCTETLEN, vl("h\xc3\xa9llo"))), 6);
    }
    EXPECT_EQ(DatumGetInt32(call(F_TEXTLEN, vl("h\xc3\xa9llo"))), 6);

    /* A compressed value: the octet length comes from its header, without
     * expanding it (expansion is not available here at all). */
    std::string long_text(4000, 'w');
    std::vector<char> buf(ZQLZ_MAX_OUTPUT(long_text.size()));
    ZQLZ_Header *h = (ZQLZ_Header *)buf.data();
    zqlz_compress(long_text.data(), (int32)long_text.size(), h, nullptr);
    ASSERT_TRUE(ZQLZ_IS_COMPRESSED(h));
    h->varsize |= 0x40000000;
    EXPECT_EQ(DatumGetInt32(call(F_TEXTOCTETLEN, PointerGetDatum(h))), 4000);
    EXPECT_EQ(DatumGetInt32(call(F_TEXTLEN, PointerGetDatum(h))), 4000);
}

TEST(Text, BinaryFormsConvertBetweenEncodings)
{
    /* Send: the bytes without terminator or count. */
    Datum sent = call(F_TEXTSEND, vl("abc"));
    EXPECT_EQ(vl_bytes(sent), "abc");

    /* Receive: everything from the cursor to the end. */
    StringInfoData msg;
    initStringInfo(&msg);
    appendBinaryStringInfo(&msg, "xxhello", 7);
    msg.cursor = 2;
    EXPECT_EQ(vl_bytes(call(F_TEXTRECV, PointerGetDatum(&msg))), "hello");
    EXPECT_EQ(msg.cursor, msg.len);

    /* unknown: C strings. */
    EXPECT_STREQ(DatumGetCString(call(F_UNKNOWNOUT, call(F_UNKNOWNIN, cstr("lit")))), "lit");
    EXPECT_EQ(vl_bytes(call(F_UNKNOWNSEND, cstr("lit"))), "lit");
    msg.cursor = 0;
    EXPECT_STREQ(DatumGetCString(call(F_UNKNOWNRECV, PointerGetDatum(&msg))), "xxhello");
}
