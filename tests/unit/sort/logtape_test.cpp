// Logical tapes: interleaved tapes in one file, block reuse, the indirect
// hierarchy beyond one level, and positioning of frozen tapes.
#include <random>
#include <string>
#include <vector>

#include "server/executor/sort/logtape.h"
#include "tests/unit/sort/sort_test_util.h"

namespace
{

using LogicalTapeTest = SortFilesTest;

/* Bytes whose value depends on their offset in the tape, so any misplaced
 * block or byte shows. */
std::string tape_bytes(size_t from, size_t n, int seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) {
        size_t at = from + i;
        s[i] = char((at * 131 + at / BLCKSZ * 7 + size_t(seed)) % 251);
    }
    return s;
}

std::string read_all(LogicalTapeSet *lts, int tape, size_t chunk)
{
    std::string out, buf(chunk, '\0');
    size_t n;
    while ((n = LogicalTapeRead(lts, tape, buf.data(), chunk)) > 0)
        out.append(buf, 0, n);
    return out;
}

TEST_F(LogicalTapeTest, InterleavedTapesReadBackTheirOwnBytes)
{
    struct Case {
        const char *what;
        std::vector<size_t> lengths; // per tape
        size_t writeChunk;
        bool freeze;
    };
    const Case cases[] = {
        {"empty tapes read nothing at once", {0, 0, 5}, 7, false},
        {"odd chunks cross block boundaries", {3 * BLCKSZ + 17, 100, BLCKSZ}, 1000, false},
        {"exact block multiples", {2 * BLCKSZ, BLCKSZ, 4 * BLCKSZ}, BLCKSZ, true},
        {"frozen tapes of many blocks", {40 * BLCKSZ + 1, 13 * BLCKSZ - 1, 0}, 3333, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int ntapes = int(c.lengths.size());
        LogicalTapeSet *lts = LogicalTapeSetCreate(ntapes);
        // Round-robin writes so the tapes' blocks interleave in the file.
        std::vector<size_t> written(ntapes, 0);
        for (bool more = true; more;) {
            more = false;
            for (int t = 0; t < ntapes; t++) {
                size_t n = std::min(c.writeChunk, c.lengths[t] - written[t]);
                if (n == 0)
                    continue;
                std::string b = tape_bytes(written[t], n, t);
                LogicalTapeWrite(lts, t, b.data(), n);
                written[t] += n;
                more = true;
            }
        }
        for (int t = 0; t < ntapes; t++) {
            if (c.freeze)
                LogicalTapeFreeze(lts, t);
            else
                LogicalTapeRewind(lts, t, false);
            EXPECT_EQ(read_all(lts, t, 777), tape_bytes(0, c.lengths[t], t)) << "tape " << t;
            if (c.freeze) {
                // A frozen tape reads the same bytes again.
                LogicalTapeRewind(lts, t, false);
                EXPECT_EQ(read_all(lts, t, BLCKSZ + 5), tape_bytes(0, c.lengths[t], t));
            }
        }
        LogicalTapeSetClose(lts);
    }
}

TEST_F(LogicalTapeTest, BlocksReadDestructivelyAreReused)
{
    LogicalTapeSet *lts = LogicalTapeSetCreate(2);
    std::string data = tape_bytes(0, 20 * BLCKSZ, 1);
    LogicalTapeWrite(lts, 0, data.data(), data.size());
    LogicalTapeRewind(lts, 0, false);
    EXPECT_EQ(LogicalTapeSetBlocks(lts), 20);

    // Copy tape 0 to tape 1 block by block, as a merge pass does: the
    // output lands in the blocks the input gives back.
    std::string buf(BLCKSZ, '\0');
    size_t n;
    while ((n = LogicalTapeRead(lts, 0, buf.data(), buf.size())) > 0)
        LogicalTapeWrite(lts, 1, buf.data(), n);
    LogicalTapeRewind(lts, 1, false);
    EXPECT_EQ(LogicalTapeSetBlocks(lts), 20) << "the file did not grow";
    EXPECT_EQ(read_all(lts, 1, 4096), data);

    // Emptied and written again, a tape works like a new one.
    LogicalTapeRewind(lts, 0, true);
    std::string again = tape_bytes(0, 3 * BLCKSZ + 9, 5);
    LogicalTapeWrite(lts, 0, again.data(), again.size());
    LogicalTapeRewind(lts, 0, false);
    EXPECT_EQ(read_all(lts, 0, 100), again);
    EXPECT_EQ(LogicalTapeSetBlocks(lts), 20);
    LogicalTapeSetClose(lts);
}

// More than 2048 data blocks need a second level of indirect blocks.
TEST_F(LogicalTapeTest, TapePastOneIndirectLevelReadsBothWays)
{
    const size_t len = size_t(2048 + 70) * BLCKSZ + 123;
    const std::string data = tape_bytes(0, len, 9);
    for (bool freeze : {false, true}) {
        SCOPED_TRACE(freeze ? "frozen" : "destructive");
        LogicalTapeSet *lts = LogicalTapeSetCreate(1);
        for (size_t at = 0; at < len; at += 50000)
            LogicalTapeWrite(lts, 0, data.data() + at, std::min<size_t>(50000, len - at));
        if (!freeze) {
            LogicalTapeRewind(lts, 0, false);
            EXPECT_TRUE(read_all(lts, 0, 65536) == data);
            LogicalTapeSetClose(lts);
            continue;
        }
        LogicalTapeFreeze(lts, 0);
        EXPECT_TRUE(read_all(lts, 0, 65536) == data);

        // Backward from the end in steps that straddle blocks and the
        // boundary between the first and second indirect block.
        const size_t step = 3 * BLCKSZ + 333;
        std::string buf(step, '\0');
        size_t at = len;
        bool same = true;
        while (at > 0) {
            size_t n = std::min(step, at);
            ASSERT_TRUE(LogicalTapeBackspace(lts, 0, n)) << "at " << at;
            ASSERT_EQ(LogicalTapeRead(lts, 0, buf.data(), n), n);
            same = same && buf.compare(0, n, data, at - n, n) == 0;
            ASSERT_TRUE(LogicalTapeBackspace(lts, 0, n));
            at -= n;
        }
        EXPECT_TRUE(same);
        EXPECT_FALSE(LogicalTapeBackspace(lts, 0, 1)) << "nothing before the start";

        // Positions told while reading forward are found again, in any order.
        LogicalTapeRewind(lts, 0, false);
        std::vector<std::pair<long, int>> marks;
        std::vector<size_t> offsets;
        std::mt19937 rng(42);
        for (size_t pos = 0; pos < len; pos += rng() % (200 * BLCKSZ)) {
            std::string skip(pos - (offsets.empty() ? 0 : offsets.back()), '\0');
            ASSERT_EQ(LogicalTapeRead(lts, 0, skip.data(), skip.size()), skip.size());
            long blk;
            int off;
            LogicalTapeTell(lts, 0, &blk, &off);
            marks.push_back({blk, off});
            offsets.push_back(pos);
        }
        for (size_t i = marks.size(); i-- > 0;) {
            size_t k = (i * 7) % marks.size();
            ASSERT_TRUE(LogicalTapeSeek(lts, 0, marks[k].first, marks[k].second));
            char got[16];
            size_t n = LogicalTapeRead(lts, 0, got, sizeof(got));
            EXPECT_EQ(std::string(got, n), data.substr(offsets[k], n)) << "mark " << k;
        }
        LogicalTapeSetClose(lts);
    }
}

TEST_F(LogicalTapeTest, PositioningAtTheEdgesOfAFrozenTape)
{
    LogicalTapeSet *lts = LogicalTapeSetCreate(1);
    const size_t len = 2 * BLCKSZ + 100; // blocks 0 and 1 full, block 2 holds 100
    std::string data = tape_bytes(0, len, 3);
    LogicalTapeWrite(lts, 0, data.data(), len);
    LogicalTapeFreeze(lts, 0);
    EXPECT_EQ(read_all(lts, 0, 1000), data);
    long blk;
    int off;
    LogicalTapeTell(lts, 0, &blk, &off);
    EXPECT_EQ(blk, 2);
    EXPECT_EQ(off, 100);

    // Backspacing exactly to the start succeeds; one byte more does not
    // move.
    EXPECT_FALSE(LogicalTapeBackspace(lts, 0, len + 1));
    EXPECT_TRUE(LogicalTapeBackspace(lts, 0, len));
    LogicalTapeTell(lts, 0, &blk, &off);
    EXPECT_EQ(blk, 0);
    EXPECT_EQ(off, 0);

    struct Case {
        long block;
        int offset;
        bool ok;
        size_t at; // tape offset expected after a successful seek
    };
    const Case cases[] = {
        {2, 100, true, len},           // the end position
        {2, 101, false, 0},            // one byte beyond
        {3, 0, false, 0},              // a block beyond
        {-1, 0, false, 0},             // negative
        {1, BLCKSZ, true, 2 * BLCKSZ}, // end of a full block = start of the next
        {1, BLCKSZ + 1, false, 0},     // beyond a full block
        {0, 5, true, 5},
        {1, 17, true, BLCKSZ + 17},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "seek " << c.block << "/" << c.offset);
        ASSERT_EQ(LogicalTapeSeek(lts, 0, c.block, c.offset), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(read_all(lts, 0, 999), data.substr(c.at));
    }
    LogicalTapeSetClose(lts);
}

TEST_F(LogicalTapeTest, MisusedTapesRaiseErrors)
{
    LogicalTapeSet *lts = LogicalTapeSetCreate(2);
    std::string data = tape_bytes(0, BLCKSZ, 0);
    LogicalTapeWrite(lts, 0, data.data(), data.size());
    LogicalTapeRewind(lts, 0, false);
    char buf[BLCKSZ];
    ASSERT_EQ(LogicalTapeRead(lts, 0, buf, sizeof(buf)), size_t(BLCKSZ));
    // The buffer is full and was never written to: writing now would mix
    // new bytes into a block being read.
    EXPECT_ZQ_ERROR(LogicalTapeWrite(lts, 0, "x", 1), ERRCODE_INTERNAL_ERROR,
                    "invalid logtape state: tape 0 is not being written");
    EXPECT_ZQ_ERROR(LogicalTapeRewind(lts, 0, false), ERRCODE_INTERNAL_ERROR,
                    "invalid logtape state: tape 0 cannot be read again");
    EXPECT_ZQ_ERROR(LogicalTapeRead(lts, 1, buf, 1), ERRCODE_INTERNAL_ERROR,
                    "invalid logtape state: tape 1 is being written");
    EXPECT_ZQ_ERROR(LogicalTapeBackspace(lts, 0, 1), ERRCODE_INTERNAL_ERROR,
                    "invalid logtape state: tape 0 is not frozen");
    LogicalTapeSetClose(lts);
}

} // namespace
