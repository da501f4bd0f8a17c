/*
 * Damaged archives: each ends the reader with status 1 and a message,
 * never with a signal, a loop or an allocation the file does not justify.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/dump/archive_test_support.h"

namespace
{

class ArchiveDamageTest : public ArchiveTest
{
};

size_t find(const std::string &bytes, const std::string &what)
{
    size_t at = bytes.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    return at;
}

/* Replaces the archive string `text` (its 5-byte length and bytes). */
std::string replaceString(const std::string &bytes, const std::string &text,
                          const std::string &replacement)
{
    size_t at = find(bytes, archiveInt((int)text.size()) + text);
    return bytes.substr(0, at) + replacement + bytes.substr(at + 5 + text.size());
}

/* Offset of the n-th tar header (from 0). */
size_t tarHeader(const std::string &bytes, int n)
{
    size_t pos = 0;
    for (int i = 0; i < n; i++) {
        size_t size = strtoul(bytes.substr(pos + 124, 12).c_str(), nullptr, 8);
        pos += 512 + (size + 511) / 512 * 512;
    }
    return pos;
}

TEST_F(ArchiveDamageTest, EachDamageHasItsMessage)
{
    writeSyntheticArchive(path("c.dump"), archCustom, -1);
    writeSyntheticArchive(path("z0.dump"), archCustom, 0);
    writeSyntheticArchive(path("wide.dump"), archCustom, -1,
                          [](ArchiveHandle *AH) { AH->integerSize = 8; });
    writeSyntheticArchive(path("t.dump"), archTar, 0);
    writeSyntheticArchive(path("f.dump"), archFiles, -1);
    const std::string custom = readBinary(path("c.dump"));
    const std::string z0 = readBinary(path("z0.dump"));
    const std::string wide = readBinary(path("wide.dump"));
    const std::string tar = readBinary(path("t.dump"));
    const std::string files = readBinary(path("f.dump"));

    /* The count of entries follows the dumper's version string. */
    size_t count = find(custom, archiveInt(5) + "8.1.3") + 10;
    /* The table data block of the compressed archive: its first chunk cut
     * in half, then the end of the chunks (the zlib stream stops early). */
    Archive *back = OpenArchive(path("c.dump").c_str(), archUnknown);
    size_t dataStart = (size_t)ftello(static_cast<ArchiveHandle *>(back)->archiveFile);
    CloseArchive(back);
    size_t chunk = dataStart + 6;
    int chunkLen = (unsigned char)custom[chunk + 1] | (unsigned char)custom[chunk + 2] << 8;
    std::string earlyEnd = custom.substr(0, chunk) + archiveInt(chunkLen / 2) +
                           custom.substr(chunk + 5, (size_t)chunkLen / 2) + archiveInt(0);
    size_t z0chunk = find(z0, archiveInt(6) + "1\tone\n");

    auto patched = [](std::string bytes, size_t at, char value) {
        bytes[at] = value;
        return bytes;
    };

    /* Every message names the file: as the input whose format is being
     * found, then as the archive. */
    const std::string input = "input file \"" + path("damaged") + "\"";
    const std::string archive = "archive file \"" + path("damaged") + "\"";
    struct Case {
        const char *what;
        std::string bytes;
        ArchiveFormat format;
        std::string message;
    } cases[] = {
        {"no bytes", "", archUnknown,
         "zq_import: [archiver] " + input + " is too short (read 0, expected 5)\n"},
        {"3 bytes", "DOV", archUnknown,
         "zq_import: [archiver] " + input + " is too short (read 3, expected 5)\n"},
        {"600 bytes of text", std::string(600, 'x'), archUnknown,
         "zq_import: [archiver] " + input + " does not appear to be a valid archive\n"},
        {"too short to be tar", std::string(300, 'x'), archUnknown,
         "zq_import: [archiver] " + input +
             " does not appear to be a valid archive (too short?)\n"},
        {"custom format asked of a tar", tar, archCustom,
         "zq_import: [archiver] did not find magic string in file header of " + archive + "\n"},
        {"minor version 11", patched(custom, 6, 11), archUnknown,
         "zq_import: [archiver] unsupported version (1.11) in file header of " + input + "\n"},
        {"format code 9", patched(custom, 10, 9), archUnknown,
         "zq_import: [archiver] unrecognized file format \"9\" in " + input + "\n"},
        {"integer size 33", patched(custom, 8, 33), archUnknown,
         "zq_import: [archiver] sanity check on integer size (33) of " + input + " failed\n"},
        {"header cut in the fixed fields", custom.substr(0, 9), archUnknown,
         "zq_import: [archiver] unexpected end of " + input + "\n"},
        {"header cut in the fixed fields, format given", custom.substr(0, 9), archCustom,
         "zq_import: [archiver] unexpected end of " + archive + "\n"},
        {"archive cut in its table of contents", custom.substr(0, count + 40), archUnknown,
         "zq_import: [archiver] unexpected end of " + archive + "\n"},
        {"negative entry count", patched(custom, count, 1), archUnknown,
         "zq_import: [archiver] invalid length (-9) in " + archive + "\n"},
        {"string length -2", replaceString(custom, "MyTab", archiveInt(-2)), archUnknown,
         "zq_import: [archiver] invalid length (-2) in " + archive + "\n"},
        {"integer wider than 32 bits", patched(wide, 16, 1), archUnknown,
         "zq_import: [archiver] integer in " + archive + " does not fit in 32 bits\n"},
        {"zlib stream that stops early", earlyEnd, archUnknown,
         "zq_import: [custom archiver] could not uncompress data of " + archive +
             ": buffer error\n"},
        {"chunk longer than the file", patched(z0, z0chunk + 4, '\x7f'), archUnknown,
         "zq_import: [custom archiver] could not read data block of " + archive +
             " -- expected 2130706438, got "},
        {"bad tar checksum", patched(tar, tarHeader(tar, 1), '8'), archUnknown,
         "zq_import: [tar archiver] corrupt tar header found in 8.dat of " + archive +
             " (expected "},
        {"files archive naming ../x", replaceString(files, "7.dat.gz", archiveInt(4) + "../x"),
         archUnknown, "zq_import: [file archiver] invalid file name \"../x\" in " + archive + "\n"},
        {"files archive naming ..", replaceString(files, "7.dat.gz", archiveInt(2) + ".."),
         archUnknown, "zq_import: [file archiver] invalid file name \"..\" in " + archive + "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeBinary(path("damaged"), c.bytes);
        ChildResult r = restoreToScript(path("damaged"), {}, c.format);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

/* A data file of the files format that is damaged must not pass for a
 * shorter one. */
TEST_F(ArchiveDamageTest, DamagedDataFileOfTheFilesFormat)
{
    writeSyntheticArchive(path("f.dump"), archFiles, -1);
    /* A wrong checksum at the end of the gzip stream. */
    std::string data = readBinary(path("7.dat.gz"));
    data[data.size() - 8] ^= 0x55;
    writeBinary(path("7.dat.gz"), data);
    ChildResult r = restoreToScript(path("f.dump"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("zq_import: [file archiver] could not read data file \"7.dat.gz\": ", 0),
              0u)
        << r.err;
}

/* A tar archive cut inside the last member a restore reads, or before
 * the list that ends the large objects: the data must not pass for less
 * data. */
TEST_F(ArchiveDamageTest, TarMemberCutShort)
{
    writeSyntheticArchive(path("t.dump"), archTar, 0);
    std::string bytes = readBinary(path("t.dump"));
    writeBinary(path("cut.dump"), bytes.substr(0, tarHeader(bytes, 1) + 512 + 100));
    writeBinary(path("list"), "7\n");
    ChildResult r = restoreToScript(path("cut.dump"), [&](RestoreOptions *o) {
        o->listFile = (char *)"list";
    });
    EXPECT_EQ(r.status, 1);
    const std::string archive = "archive file \"" + path("cut.dump") + "\"";
    EXPECT_EQ(r.err, "zq_import: [tar archiver] unexpected end of " + archive + "\n");

    /* Cut after the last large object: the list that ends them is missing. */
    writeBinary(path("cut.dump"), bytes.substr(0, tarHeader(bytes, 4)));
    r = restoreToScript(path("cut.dump"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zq_import: [tar archiver] could not find header for file blobs.toc in " +
                         archive + "\n");
}

struct ExitStatus {
    int status;
};

[[noreturn]] void throwExitStatus(int status)
{
    throw ExitStatus{status};
}

/* Cut anywhere, a custom archive (compressed data and large objects)
 * gives a message and status 1; so does a tar archive.  All lengths are
 * read in one child, the layer's exit turned into an exception and each
 * archive freed after it (a crash or a loop still fails the child). */
TEST_F(ArchiveDamageTest, ArchivesCutAtEveryLength)
{
    for (ArchiveFormat format : {archCustom, archTar}) {
        SCOPED_TRACE(format);
        writeSyntheticArchive(path("whole"), format, format == archTar ? 0 : -1);
        const std::string bytes = readBinary(path("whole"));
        /* A restore reads a tar archive up to the header of "blobs.toc",
         * which ends the large objects (their list itself is not read). */
        size_t stop = format == archTar ? tarHeader(bytes, 4) + 512 : bytes.size();
        ChildResult r = runInChild([&] {
            alarm(120);
            archive_exit_hook = throwExitStatus;
            for (size_t len = 0; len < stop; len += format == archTar ? 7 : 1) {
                writeBinary(path("cut"), bytes.substr(0, len));
                int fd = open(path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (fd < 0 || dup2(fd, 2) < 0)
                    return 99;
                close(fd);
                int status = 0;
                RestoreOptions *ropt = NewRestoreOptions();
                ropt->outputFile = const_cast<char *>("/dev/null");
                try {
                    Archive *a = OpenArchive(path("cut").c_str(), archUnknown);
                    RestoreArchive(a, ropt);
                    CloseArchive(a);
                } catch (const ExitStatus &e) {
                    status = e.status;
                }
                fflush(stderr);
                FreeArchive(archive_last_handle);
                free(ropt);
                std::string err = readBinary(path("err"));
                if (status != 1 || err.rfind("zq_import: ", 0) != 0)
                    printf("cut at %zu: status %d: %s\n", len, status, err.c_str());
            }
            return 0;
        });
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

} // namespace
