/*
 * The archive formats: the bytes of the header and table of contents,
 * every format reading back what was written, wider integers, long
 * dependency lists, the data chunks of an uncompressed custom archive and
 * the tar layout.
 */
#include <cstring>
#include <gtest/gtest.h>

#include "tests/dump/archive_test_support.h"

namespace
{

/* What a reader must give back of an entry. */
std::string describe(const TocEntry *te)
{
    // Texts are quoted and a null pointer is not, so null gives <null> and an empty string gives
    // ''. A format that mixed up the two would change the description.
    auto text = [](const char *s) { return s == nullptr ? std::string("<null>") : "'" + std::string(s) + "'"; };
    std::string d = std::to_string(te->dumpId) + (te->hasData ? " data " : " - ") +
                    std::to_string(te->catalogId.tableoid) + "/" +
                    std::to_string(te->catalogId.oid) + " " + text(te->tag) + " " +
                    text(te->schema) + " " + text(te->tablespace) + " " + text(te->owner) + " " +
                    (te->withOids ? "oids " : "") + text(te->kind) + " " + text(te->createText) +
                    " " + text(te->dropText) + " " + text(te->copyText) + " deps";
    // Dependencies are added in stored order, so a reordered list also counts as a difference.
    for (int i = 0; i < te->depCount; i++)
        d += " " + std::to_string(te->deps[i]);
    return d;
}

std::vector<std::string> describeAll(Archive *archive)
{
    ArchiveHandle *AH = static_cast<ArchiveHandle *>(archive);
    std::vector<std::string> all;
    // The entries form a ring whose head, toc, is not an entry itself. The walk starts after it
    // and ends on coming back to it, so an empty archive gives an empty list.
    for (TocEntry *te = AH->toc->next; te != AH->toc; te = te->next)
        all.push_back(describe(te));
    return all;
}

std::vector<std::string> syntheticEntries()
{
    // These entries are built in memory and never pass through a file, which makes them a
    // reference for what the readers return.
    Archive *a = CreateArchive(nullptr, archNull, 0);
    addSyntheticEntries(a);
    return describeAll(a);
}

class ArchiveFormatTest : public ArchiveTest
{
};

TEST_F(ArchiveFormatTest, CustomHeaderAndEmptyTableOfContents)
{
    ChildResult r = runInChild([&] {
        CloseArchive(CreateArchive("empty.dump", archCustom, -1));
        return 0;
    });
    ASSERT_EQ(r.status, 0) << r.err;
    std::string bytes = readBinary(path("empty.dump"));
    // The length 11 is given because the literal holds a zero byte, which would otherwise end the
    // string. After the five magic letters, byte 6 is the minor version (10), byte 8 the integer
    // size (4) and byte 10 the format code (1).
    EXPECT_EQ(bytes.substr(0, 11), std::string("DOVUZ\x01\x0a\x00\x04\x08\x01", 11));
    /* Compression -1 as sign byte and magnitude. */
    EXPECT_EQ(bytes.substr(11, 5), archiveInt(-1));
    /* Nothing follows the table of contents, whose count is 0. */
    EXPECT_EQ(bytes.substr(bytes.size() - 5), std::string(5, '\0'));

    Archive *back = OpenArchive(path("empty.dump").c_str(), archUnknown);
    ArchiveHandle *AH = static_cast<ArchiveHandle *>(back);
    // An empty ring: the head is its own successor.
    EXPECT_EQ(AH->toc->next, AH->toc);
    EXPECT_EQ(AH->entryCount, 0);
    EXPECT_EQ(AH->compression, -1);
    EXPECT_STREQ(AH->archiveDumperVersion, "8.1.3");
    // No server version was set before closing, and it comes back as null, not as an empty string.
    EXPECT_EQ(AH->archiveServerVersion, nullptr);
    CloseArchive(back);
}

TEST_F(ArchiveFormatTest, EveryFormatReadsBackWhatWasWritten)
{
    std::vector<std::string> expected = syntheticEntries();
    /* Null and empty texts stay apart. */
    EXPECT_NE(expected[1].find("'s' <null> <null> 'bob'"), std::string::npos) << expected[1];
    // describe prints tag, schema and tablespace in that order, so this entry has an empty schema
    // beside a null tablespace. Both checks make sure that the comparisons below really cover null
    // and empty texts.
    EXPECT_NE(expected[7].find("'sq' '' <null>"), std::string::npos) << expected[7];
    std::string plain = syntheticPlainScript();

    struct Case {
        const char *name;
        ArchiveFormat format;
        int compression;
    } cases[] = {
        {"custom.dump", archCustom, -1},
        {"custom0.dump", archCustom, 0},
        {"files.dump", archFiles, -1},
        {"files0.dump", archFiles, 0},
        {"tar.dump", archTar, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeSyntheticArchive(path(c.name), c.format, c.compression);
        // With archUnknown the reader has to find the format from the file itself, and the next
        // line checks what it found.
        Archive *back = OpenArchive(path(c.name).c_str(), archUnknown);
        EXPECT_EQ(static_cast<ArchiveHandle *>(back)->format, c.format);
        EXPECT_EQ(describeAll(back), expected);
        CloseArchive(back);

        // describeAll sees only the table of contents; the restored script also covers the table
        // data and large objects.
        ChildResult r = restoreToScript(path(c.name));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, plain);
    }

    /* Custom and tar written to a pipe, read back from a pipe and (the
     * custom one, whose data positions are unknown) from a file. */
    for (ArchiveFormat format : {archCustom, archTar}) {
        SCOPED_TRACE(format);
        std::string bytes = writeSyntheticArchiveToPipe(format, format == archTar ? 0 : -1);
        // A pipe cannot be repositioned, so the reader has to take the members or blocks in the
        // order they come.
        ChildResult r = restoreFromPipe(bytes);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, plain);
        writeBinary(path("piped.dump"), bytes);
        r = restoreToScript(path("piped.dump"));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, plain);
    }
}

TEST_F(ArchiveFormatTest, WiderIntegersReadWithAWarning)
{
    writeSyntheticArchive(path("wide.dump"), archCustom, -1,
                          [](ArchiveHandle *AH) { AH->integerSize = 8; });
    std::string bytes = readBinary(path("wide.dump"));
    // Byte 8 is the integer size. Each integer in this archive is a sign byte and 8 bytes of
    // magnitude instead of 4.
    EXPECT_EQ(bytes[8], 8);
    ChildResult r = restoreToScript(path("wide.dump"));
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole of standard error is compared, so the warning has to appear once and alone, and
    // the status of 0 shows that it does not stop the restore.
    EXPECT_EQ(r.err, "zq_import: [archiver] WARNING: archive was made on a machine with larger "
                     "integers, some operations may fail\n");
    EXPECT_EQ(r.out, syntheticPlainScript());
}

/* A dependency list longer than the reader's first allocations (it grows
 * by doubling) comes back whole and in order. */
TEST_F(ArchiveFormatTest, LongDependencyListsReadBack)
{
    std::vector<DumpId> deps;
    // The values run from 1000 to 4143 in steps of 7. All differ, so a lost, repeated or swapped
    // one shows in the comparison.
    for (int i = 0; i < 450; i++)
        deps.push_back(1000 + i * 7);
    ChildResult r = runInChild([&] {
        Archive *a = CreateArchive("deps.dump", archCustom, 0);
        ArchiveEntry(a, CatalogId{0, 0}, 1, "t", nullptr, nullptr, "", false, "TABLE", "", "",
                     nullptr, deps.data(), (int)deps.size(), nullptr, nullptr);
        CloseArchive(a);
        return 0;
    });
    ASSERT_EQ(r.status, 0) << r.err;
    Archive *back = OpenArchive(path("deps.dump").c_str(), archUnknown);
    TocEntry *te = static_cast<ArchiveHandle *>(back)->toc->next;
    // Building a vector from depCount elements checks the length and the order in one comparison.
    EXPECT_EQ(std::vector<DumpId>(te->deps, te->deps + te->depCount), deps);
    CloseArchive(back);
}

TEST_F(ArchiveFormatTest, UncompressedCustomDataIsOneChunkPerWriteData)
{
    writeSyntheticArchive(path("z0.dump"), archCustom, 0);
    std::string bytes = readBinary(path("z0.dump"));
    // Opened only to learn where the table of contents ends: opening reads up to that point, and
    // the file position must be taken before the archive is closed.
    Archive *back = OpenArchive(path("z0.dump").c_str(), archUnknown);
    /* The table data's block comes right after the table of contents. */
    off_t dataStart = ftello(static_cast<ArchiveHandle *>(back)->archiveFile);
    CloseArchive(back);

    // A block starts with its type byte, 1 for table data, and the dump ID 7. Each chunk is then a
    // length followed by that many bytes.
    std::string block = "\x01" + archiveInt(7);
    // Empty pieces are left out because a chunk length of 0 is what ends the block, as added after
    // the loop.
    for (const std::string &piece : syntheticDataPieces())
        if (!piece.empty())
            block += archiveInt((int)piece.size()) + piece;
    block += archiveInt(0);
    EXPECT_EQ(bytes.substr((size_t)dataStart, block.size()), block);
    /* Then the large objects: each OID and its chunks, an OID 0 last. */
    std::string blobs = "\x03" + archiveInt(9) + archiveInt(16400) + archiveInt(10) +
                        std::string("blob\0data\n", 10) + archiveInt(0) + archiveInt(16401) +
                        archiveInt(0) + archiveInt(0);
    // Taken up to the end of the file, so nothing may follow the large objects. OID 16400 has one
    // chunk of 10 bytes with a zero byte inside, and 16401 is empty, its chunk list being just the
    // closing 0.
    EXPECT_EQ(bytes.substr((size_t)dataStart + block.size()), blobs);
}

/* The tar layout, checked independently of the code that writes it. */
TEST_F(ArchiveFormatTest, TarMembersHaveValidHeadersAndTwoZeroBlocksEnd)
{
    writeSyntheticArchive(path("a.tar"), archTar, 0);
    std::string bytes = readBinary(path("a.tar"));
    ASSERT_EQ(bytes.size() % 512, 0u);
    std::vector<std::string> names;
    size_t pos = 0;
    // Walks from header to header and stops at the first block of zeros, leaving pos on it for the
    // check of the archive's end.
    while (pos + 512 <= bytes.size()) {
        const unsigned char *h = (const unsigned char *)bytes.data() + pos;
        bool zero = true;
        for (int i = 0; i < 512; i++)
            zero = zero && h[i] == 0;
        if (zero)
            break;
        unsigned sum = 0;
        // The checksum field itself, bytes 148 to 155, counts as eight blanks, since its value is
        // not known while the sum is being made.
        for (int i = 0; i < 512; i++)
            sum += (i >= 148 && i < 156) ? ' ' : h[i];
        EXPECT_EQ(strtoul(std::string((const char *)h + 148, 8).c_str(), nullptr, 8), sum);
        EXPECT_EQ(std::string((const char *)h + 257, 8), std::string("ustar00\0", 8));
        names.push_back(std::string((const char *)h));
        // The size is octal text at offset 124, 12 bytes wide.
        size_t size = strtoul(std::string((const char *)h + 124, 12).c_str(), nullptr, 8);
        // Data is padded to whole blocks: a member of 600 bytes takes 512 + 1024 = 1536 bytes, and
        // an empty one only its header.
        pos += 512 + (size + 511) / 512 * 512;
    }
    // The order matters as well as the names: the table of contents comes first, and blobs.toc
    // follows the large objects it ends.
    EXPECT_EQ(names, (std::vector<std::string>{"toc.dat", "7.dat", "blob_16400.dat",
                                               "blob_16401.dat", "blobs.toc", "restore.sql"}));
    EXPECT_EQ(bytes.substr(pos), std::string(1024, '\0')) << "two zero blocks end the archive";
}

TEST_F(ArchiveFormatTest, TarRestoreScriptLoadsTheDataFilesByPath)
{
    writeSyntheticArchive(path("a.tar"), archTar, 0);
    // The system's own tar unpacks the archive, so its layout is also tested by a program other
    // than the reader here.
    ASSERT_EQ(system("tar xf a.tar 2>/dev/null"), 0);
    std::string script = readBinary(path("restore.sql"));
    // rfind with position 0 matches only at the start, so this statement must be the very first in
    // the script.
    EXPECT_EQ(script.rfind("create temporary table zqexport_restore_path(p text);\n", 0), 0u);
    /* The table's name keeps its case; the drops come first. */
    EXPECT_NE(script.find("COPY \"MyTab\" (a, b) FROM stdin;\n\\.\n"
                          "COPY \"MyTab\" (a, b)  from '$$PATH$$/7.dat' ;\n"),
              std::string::npos)
        << script;
    // If the DROP were absent, find would return npos, the largest value, and the comparison would
    // fail.
    EXPECT_LT(script.find("DROP TABLE s.\"MyTab\";"), script.find("CREATE TABLE"));
    // The member holds the pieces joined together, without the chunk lengths of the custom format,
    // so COPY can read the file directly.
    EXPECT_EQ(readBinary(path("7.dat")), [] {
        std::string all;
        for (const std::string &p : syntheticDataPieces())
            all += p;
        return all;
    }());
}

} // namespace
