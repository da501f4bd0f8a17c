// String buffers: growth, the formatting attempt rule, binary data and limits.
#include <string>

#include "server/foundation/memutils.h"
#include "server/foundation/stringinfo.h"
#include "tests/support/zq_test.h"

namespace
{

// These tests watch a StringInfo through its len, maxlen, cursor and data fields while text and
// binary data are appended to it. The formatting cases rest on the difference between two calls:
// appendStringInfoVA makes one attempt and returns false when it wants more room, while
// appendStringInfo enlarges the buffer and tries again. try_append exposes that single attempt, so
// a refusal can be seen before any growth hides it. The format attribute makes the compiler check
// the arguments against the format string.
bool try_append(StringInfo str, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
bool try_append(StringInfo str, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    bool ok = appendStringInfoVA(str, fmt, args);
    va_end(args);
    return ok;
}

TEST(StringInfo, FreshBufferAndReset)
{
    StringInfo s = makeStringInfo();
    EXPECT_EQ(s->len, 0);
    EXPECT_EQ(s->maxlen, 256);
    EXPECT_EQ(s->cursor, 0);
    EXPECT_EQ(s->data[0], '\0');
    appendStringInfoString(s, "abc");
    s->cursor = 2;
    resetStringInfo(s);
    EXPECT_EQ(s->len, 0);
    EXPECT_EQ(s->cursor, 0);
    EXPECT_STREQ(s->data, "");
}

TEST(StringInfo, FormattingAttemptNeedsRoomToSpare)
{
    // A fresh buffer (255 available) takes results of up to 253 bytes.
    const struct {
        int result_len;
        bool fits;
    } cases[] = {{0, true}, {253, true}, {254, false}, {255, false}, {300, false}};
    for (const auto &c : cases) {
        StringInfoData s;
        initStringInfo(&s);
        std::string text(c.result_len, 'z');
        EXPECT_EQ(try_append(&s, "%s", text.c_str()), c.fits) << c.result_len;
        EXPECT_EQ(s.len, c.fits ? c.result_len : 0);
        EXPECT_EQ(s.data[s.len], '\0');
        // appendStringInfo retries after doubling.
        resetStringInfo(&s);
        // The same text now goes through the retrying call. One doubling, 256 to 512, is enough
        // for each refused length, the largest being 300.
        appendStringInfo(&s, "%s", text.c_str());
        EXPECT_EQ(std::string(s.data), text);
        EXPECT_EQ(s.maxlen, c.fits ? 256 : 512) << c.result_len;
        pfree(s.data);
    }

    // Below 16 free bytes nothing is attempted, even for one character.
    StringInfoData s;
    initStringInfo(&s);
    // After 250 bytes, 256 - 250 - 1 leaves only 5 free, so the attempt is refused although one
    // character would fit.
    appendStringInfoString(&s, std::string(250, 'a').c_str());
    EXPECT_FALSE(try_append(&s, "%c", 'b'));
    EXPECT_EQ(s.len, 250);
    appendStringInfo(&s, "%c", 'b');
    EXPECT_EQ(s.maxlen, 512);
    EXPECT_EQ(s.len, 251);
    EXPECT_EQ(s.data[250], 'b');
    pfree(s.data);
}

TEST(StringInfo, BinaryDataKeepsNulsAndIsTerminated)
{
    StringInfoData s;
    initStringInfo(&s);
    appendBinaryStringInfo(&s, "a\0b\0c", 5);
    EXPECT_EQ(s.len, 5);
    // Reading six bytes, one more than len, also checks the terminator stored after the data.
    EXPECT_EQ(std::string(s.data, 6), std::string("a\0b\0c\0", 6));

    // Single characters across the growth boundary.
    for (int i = 0; i < 600; i++)
        appendStringInfoChar(&s, 'x');
    EXPECT_EQ(s.len, 605);
    // 605 bytes and a terminator need 606, so the buffer doubled twice, 256 to 512 to 1024.
    EXPECT_EQ(s.maxlen, 1024);
    EXPECT_EQ(s.data[605], '\0');
    pfree(s.data);
}

TEST(StringInfo, GrowthDoublesUntilTheRequestFitsAndKeepsTheContext)
{
    MemoryContext own = AllocSetContextCreate(TopMemoryContext, "own", 0, 1024, 8192);
    MemoryContext old = MemoryContextSwitchTo(own);
    StringInfoData s;
    initStringInfo(&s);
    MemoryContextSwitchTo(old);

    enlargeStringInfo(&s, 255); // 0 + 255 + 1 fits
    EXPECT_EQ(s.maxlen, 256);
    enlargeStringInfo(&s, 2000); // doubles 256 -> 512 -> 1024 -> 2048, which holds 2001
    EXPECT_EQ(s.maxlen, 2048);
    // Growth ran while another context was current, yet the data still belongs to the context it
    // was created in. Deleting that context therefore frees the data, and no pfree is needed.
    EXPECT_EQ(GetMemoryChunkContext(s.data), own);
    MemoryContextDelete(own);
}

TEST(StringInfo, InvalidEnlargementRequests)
{
    StringInfoData s;
    initStringInfo(&s);
    EXPECT_ZQ_ERROR(enlargeStringInfo(&s, -1), ERRCODE_INTERNAL_ERROR,
                    "invalid string enlargement request size -1");
    EXPECT_ZQ_ERROR(enlargeStringInfo(&s, 0x3FFFFFFF), ERRCODE_INTERNAL_ERROR,
                    "invalid string enlargement request size 1073741823");
    appendStringInfoString(&s, "abc");
    // The limit applies to the sum: the 3 bytes present plus this request make 0x3FFFFFFF again,
    // the size refused above for an empty buffer.
    EXPECT_ZQ_ERROR(enlargeStringInfo(&s, 0x3FFFFFFF - 3), ERRCODE_INTERNAL_ERROR,
                    "invalid string enlargement request size 1073741820");
    EXPECT_STREQ(s.data, "abc"); // unchanged
    pfree(s.data);
}

} // namespace
