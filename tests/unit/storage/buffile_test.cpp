// Buffered temporary files: segments of 1 GB, seeking, buffered writes.
#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "server/storage/file/buffile.h"
#include "server/storage/file/fd.h"
#include "tests/support/ipc_fixture.h"

namespace
{

/* Sizes (apparent and on disk, in bytes) of the temporary files. */
std::vector<std::pair<off_t, off_t>> segment_sizes()
{
    std::vector<std::pair<std::string, std::pair<off_t, off_t>>> found;
    DIR *d = opendir("base/1/" ZQ_TEMP_FILES_DIR);
    if (d == nullptr)
        return {};
    struct dirent *de;
    while ((de = readdir(d)) != nullptr) {
        // Skips "." and "..", which readdir returns along with the real files and which would
        // otherwise count as segments.
        if (de->d_name[0] == '.')
            continue;
        std::string path = std::string("base/1/" ZQ_TEMP_FILES_DIR "/") + de->d_name;
        struct stat st;
        stat(path.c_str(), &st);
        // st_blocks counts units of 512 bytes, so the second number is the space really allocated.
        // For a file with a hole it is far below st_size.
        found.push_back({de->d_name, {st.st_size, off_t(st.st_blocks) * 512}});
    }
    closedir(d);
    // readdir gives no useful order, and comparing the names as text would put counter 10 before
    // 9. Sorting by number makes index 0 the segment created first.
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) {
        // zqsql_tmp<pid>.<counter>: order by the counter
        return std::stol(a.first.substr(a.first.rfind('.') + 1)) <
               std::stol(b.first.substr(b.first.rfind('.') + 1));
    });
    std::vector<std::pair<off_t, off_t>> sizes;
    for (auto &f : found)
        sizes.push_back(f.second);
    return sizes;
}

// Repeatable letters: with seed 3 the string starts "dkr". Since 7 and 26 share no factor, the
// text repeats only after 26 bytes, so data read back from a slightly wrong offset does not match.
std::string pattern(size_t n, int seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = char('a' + (i * 7 + seed) % 26);
    return s;
}

/* The buffer sizes every case runs with: the default and a store's. */
const int kBufferSizes[] = {BLCKSZ, 8 * BLCKSZ};

class BufFileTest : public ZqIpcTest
{
  protected:
    void SetUp() override
    {
        ZqIpcTest::SetUp();
        InitFileAccessOnce();
    }
    void TearDown() override
    {
        // A failed ASSERT leaves the test before its BufFileClose. This cleans up the temporary
        // files while the base fixture is still in place.
        AtEOXact_Files();
        ZqIpcTest::TearDown();
    }
};

TEST_F(BufFileTest, WritingAcrossTheGigabyteMakesASparseSecondSegment)
{
    for (int bufsize : kBufferSizes) {
        SCOPED_TRACE(bufsize);
        BufFile *file = BufFileCreateTempBuffered(false, bufsize);
        std::string data = pattern(110, 3);
        // Starting 10 bytes short of the limit puts 10 of the 110 bytes in segment 0 and 100 in
        // segment 1. Everything before them is a hole.
        ASSERT_EQ(BufFileSeek(file, 0, MAX_PHYSICAL_FILESIZE - 10, SEEK_SET), 0);
        ASSERT_EQ(BufFileWrite(file, data.data(), data.size()), data.size());

        ASSERT_EQ(BufFileSeek(file, 0, MAX_PHYSICAL_FILESIZE - 10, SEEK_SET), 0);
        std::string back(200, '\0');
        // Asks for 200 bytes: the read has to go on into segment 1 and stop at the end of the
        // data, returning a short count.
        EXPECT_EQ(BufFileRead(file, back.data(), back.size()), 110u);
        EXPECT_EQ(back.substr(0, 110), data);

        auto sizes = segment_sizes();
        ASSERT_EQ(sizes.size(), 2u);
        EXPECT_EQ(sizes[0].first, off_t(MAX_PHYSICAL_FILESIZE));
        EXPECT_LT(sizes[0].second, off_t(1) << 20) << "segment 0 is sparse";
        EXPECT_EQ(sizes[1].first, 100);

        int fileno;
        off_t offset;
        BufFileTell(file, &fileno, &offset);
        EXPECT_EQ(fileno, 1);
        EXPECT_EQ(offset, 100);

        // Block 131072 is (1, 0); (number of segments, 0) is the end of the
        // last one; a segment beyond is EOF.
        ASSERT_EQ(BufFileSeekBlock(file, BUFFILE_SEG_SIZE), 0);
        BufFileTell(file, &fileno, &offset);
        EXPECT_EQ(fileno, 1);
        EXPECT_EQ(offset, 0);
        EXPECT_EQ(BufFileSeek(file, 2, 0, SEEK_SET), 0);
        BufFileTell(file, &fileno, &offset);
        EXPECT_EQ(fileno, 1);
        // The end is reported as segment 1 at its full size, although that segment holds only 100
        // bytes.
        EXPECT_EQ(offset, off_t(MAX_PHYSICAL_FILESIZE));
        EXPECT_EQ(BufFileSeek(file, 3, 0, SEEK_SET), EOF);
        EXPECT_EQ(BufFileSeek(file, -1, 0, SEEK_SET), EOF);

        // Backwards across the boundary with SEEK_CUR; before segment 0 is EOF.
        ASSERT_EQ(BufFileSeek(file, 1, 5, SEEK_SET), 0);
        // From (1, 5), ten bytes back is 5 - 10 = -5, which becomes segment 0 at five bytes before
        // its limit.
        ASSERT_EQ(BufFileSeek(file, 0, -10, SEEK_CUR), 0);
        BufFileTell(file, &fileno, &offset);
        EXPECT_EQ(fileno, 0);
        EXPECT_EQ(offset, off_t(MAX_PHYSICAL_FILESIZE) - 5);
        char five[5];
        EXPECT_EQ(BufFileRead(file, five, 5), 5u);
        // Segment 0 ends with bytes 0 to 9 of data, so its last five are bytes 5 to 9.
        EXPECT_EQ(std::string(five, 5), data.substr(5, 5));
        // The read left the position on the boundary, one segment size from the start. Going back
        // two sizes would end before the file.
        EXPECT_EQ(BufFileSeek(file, 0, -(off_t(MAX_PHYSICAL_FILESIZE) * 2), SEEK_CUR), EOF);
        EXPECT_ZQ_ERROR(BufFileSeek(file, 0, 0, SEEK_END), ERRCODE_INTERNAL_ERROR,
                        "invalid whence: 2");

        BufFileClose(file);
        EXPECT_TRUE(segment_sizes().empty()) << "closing deletes every segment";
    }
}

TEST_F(BufFileTest, BackwardSeekInADirtyBufferThenRead)
{
    for (int bufsize : kBufferSizes) {
        SCOPED_TRACE(bufsize);
        BufFile *file = BufFileCreateTempBuffered(false, bufsize);
        std::string data = pattern(3 * BLCKSZ + 100, 1);
        ASSERT_EQ(BufFileWrite(file, data.data(), data.size()), data.size());
        // Inside the dirty buffer: only the position moves.
        ASSERT_EQ(BufFileSeek(file, 0, -50, SEEK_CUR), 0);
        std::string tail(80, '\0');
        // Only 50 bytes follow the position, so the request for 80 comes back short.
        EXPECT_EQ(BufFileRead(file, tail.data(), tail.size()), 50u);
        EXPECT_EQ(tail.substr(0, 50), data.substr(data.size() - 50));

        // Overwrite in the middle, then read everything back.
        ASSERT_EQ(BufFileSeek(file, 0, BLCKSZ - 2, SEEK_SET), 0);
        // Two bytes fall on each side of the first block boundary. The same change is made in
        // data, which stays the expected content.
        ASSERT_EQ(BufFileWrite(file, "XYZW", 4), 4u);
        data.replace(BLCKSZ - 2, 4, "XYZW");
        ASSERT_EQ(BufFileSeek(file, 0, 0, SEEK_SET), 0);
        // The ten spare bytes show that the overwrite did not lengthen the file: the read must
        // still return exactly data.size().
        std::string all(data.size() + 10, '\0');
        EXPECT_EQ(BufFileRead(file, all.data(), all.size()), data.size());
        EXPECT_EQ(all.substr(0, data.size()), data);
        BufFileClose(file);
    }
}

// Records of uneven lengths written through, read through, then read
// backward one at a time as a store does (seek back, read, seek back).
TEST_F(BufFileTest, RecordsReadForwardThenBackward)
{
    for (int bufsize : kBufferSizes) {
        SCOPED_TRACE(bufsize);
        BufFile *file = BufFileCreateTempBuffered(false, bufsize);
        // Lengths run from 1 to 301 (1, 38, 75, ...), about 450 KB in all, so records meet the
        // buffer's edges at many different offsets.
        std::vector<std::string> records;
        for (int i = 0; i < 3000; i++)
            records.push_back(pattern(size_t(1 + (i * 37) % 301), i));
        for (const std::string &r : records)
            ASSERT_EQ(BufFileWrite(file, r.data(), r.size()), r.size());

        ASSERT_EQ(BufFileSeek(file, 0, 0, SEEK_SET), 0);
        for (size_t i = 0; i < records.size(); i++) {
            std::string got(records[i].size(), '\0');
            ASSERT_EQ(BufFileRead(file, got.data(), got.size()), got.size()) << i;
            ASSERT_EQ(got, records[i]) << i;
        }
        char past;
        // Reading at the end returns 0 and leaves the position there, where the backward pass has
        // to start.
        EXPECT_EQ(BufFileRead(file, &past, 1), 0u);

        // The test comes before the decrement, so the body sees the last index down to 0 and the
        // unsigned counter never wraps inside it.
        for (size_t i = records.size(); i-- > 0;) {
            off_t len = off_t(records[i].size());
            // On entry the position is the end of record i. This seek goes to its start, and the
            // read returns to its end.
            ASSERT_EQ(BufFileSeek(file, 0, -len, SEEK_CUR), 0) << i;
            std::string got(records[i].size(), '\0');
            ASSERT_EQ(BufFileRead(file, got.data(), got.size()), got.size()) << i;
            ASSERT_EQ(got, records[i]) << i;
            // Back to the start of record i, which is the end of record i - 1, as the next round
            // expects.
            ASSERT_EQ(BufFileSeek(file, 0, -len, SEEK_CUR), 0) << i;
        }
        int fileno;
        off_t offset;
        BufFileTell(file, &fileno, &offset);
        // All the relative seeks and reads must cancel out exactly, ending at the first byte.
        EXPECT_EQ(offset, 0);
        BufFileClose(file);
    }
}

} // namespace
