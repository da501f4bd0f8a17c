/*
 * The xBase table file module: headers checked before any record is read,
 * records as text values (files written byte by byte by
 * tests/utilities/make_dbf.py, with what reading them must give), cut
 * files, and the writing side read back.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "clients/utilities/dbf.h"
#include "tests/clients/client_test_support.h"

namespace
{

// Inside this unnamed namespace it hides the function of the same signature from
// client_test_support.h. Binary mode keeps the bytes as they are, which the checks of sizes and
// offsets rely on.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/* A line of a .expected file: \\, \t, \n and \r undone. */
std::string unescape(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        // A backslash that ends the text has nothing to escape and is kept.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char c = text[++i];
        // A character other than t, n or r stands for itself, so a doubled backslash gives one.
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

// Gives one part more than there are separators, keeping empty ones: "a,,b" gives "a", "" and "b",
// and an empty line gives one empty part.
std::vector<std::string> split(const std::string &line, char sep)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = line.find(sep, start);
        // Without a further separator end is npos; the count is then larger than what is left, and
        // substr stops at the end of the line.
        parts.push_back(line.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

/* The files of make_dbf.py, written once into a directory of their own;
 * each test writes its own files under its HOME. */
class DbfTest : public ClientTest
{
  protected:
    // Runs once for the suite, before any test's SetUp, so the directory is separate from home and
    // its path has to be static.
    static void SetUpTestSuite()
    {
        char dir[] = "/tmp/dbftest.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        files = dir;
        std::string command = std::string(ZQ_PYTHON) + " " + ZQ_MAKE_DBF + " " + files;
        ASSERT_EQ(system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite()
    {
        std::string command = "rm -rf " + files;
        EXPECT_EQ(system(command.c_str()), 0);
    }
    static std::string path(const char *name) { return files + "/" + name; }
    static std::string files;
};
std::string DbfTest::files;

TEST_F(DbfTest, GeneratedFilesReadBackTheirValues)
{
    for (const char *name : {"people", "alltypes"}) {
        SCOPED_TRACE(name);
        dbf_head *dbh = dbf_open(path((std::string(name) + ".dbf").c_str()).c_str(), O_RDONLY);
        ASSERT_NE(dbh, nullptr);
        dbf_field *record = dbf_build_record(dbh);
        ASSERT_NE(record, nullptr);
        std::vector<std::string> lines =
            split(readFile(path((std::string(name) + ".expected").c_str())), '\n');
        // The newline that ends the file makes split return an empty last part, which is no
        // record.
        lines.pop_back(); /* after the last newline */
        ASSERT_EQ(dbh->records, lines.size());
        for (uint32_t n = 0; n < dbh->records; n++) {
            SCOPED_TRACE(n);
            std::vector<std::string> want = split(lines[n], '\t');
            // The first column is the number dbf_get_record must return, in decimal. Lines where
            // it is not 32 are checked for that number alone.
            ASSERT_EQ(dbf_get_record(dbh, record, n), atoi(want[0].c_str()));
            if (want[0] != "32")
                continue;
            // One column for the result and one for each field. Columns are unescaped only after
            // the split, so a tab inside a value does not divide it.
            ASSERT_EQ(want.size(), (size_t)dbh->nfields + 1);
            for (int i = 0; i < dbh->nfields; i++)
                EXPECT_EQ(record[i].value, unescape(want[i + 1])) << dbh->fields[i].name;
        }
        dbf_free_record(dbh, record);
        dbf_close(dbh);
    }
}

TEST_F(DbfTest, HeaderAndFieldsAreRead)
{
    dbf_head *dbh = dbf_open(path("people.dbf").c_str(), O_RDONLY);
    ASSERT_NE(dbh, nullptr);
    // The file header, seven field descriptors of 32 bytes and one closing byte: 257.
    EXPECT_EQ(dbh->header_length, 32 + 7 * 32 + 1);
    // One byte ahead of the fields, then their lengths: 1 + 20 + 3 + 8 + 8 + 1 + 10 + 1 = 52.
    EXPECT_EQ(dbh->record_length, 52);
    EXPECT_EQ(dbh->records, 4u);
    EXPECT_EQ(dbh->year, 2026);
    EXPECT_EQ(dbh->month, 12);
    EXPECT_EQ(dbh->day, 17);
    // Stays false although NOTE is a field of type M, so the flag does not follow from the field
    // types.
    EXPECT_FALSE(dbh->memo);
    ASSERT_EQ(dbh->nfields, 7);
    struct {
        const char *name;
        char type;
        int length, decimals;
    } want[] = {{"NAME", 'C', 20, 0}, {"AGE", 'N', 3, 0}, {"PRICE", 'N', 8, 2},
                {"BORN", 'D', 8, 0},  {"OK", 'L', 1, 0},  {"NOTE", 'M', 10, 0},
                {"FLAG", 'C', 1, 0}};
    for (int i = 0; i < 7; i++) {
        EXPECT_STREQ(dbh->fields[i].name, want[i].name);
        EXPECT_EQ(dbh->fields[i].type, want[i].type);
        EXPECT_EQ(dbh->fields[i].length, want[i].length);
        EXPECT_EQ(dbh->fields[i].decimals, want[i].decimals);
    }
    dbf_close(dbh);

    /* A header of 33 bytes: no fields. */
    dbh = dbf_open(path("empty.dbf").c_str(), O_RDONLY);
    ASSERT_NE(dbh, nullptr);
    EXPECT_EQ(dbh->nfields, 0);
    EXPECT_EQ(dbh->records, 0u);
    dbf_close(dbh);
}

TEST_F(DbfTest, DamagedHeadersAreRefused)
{
    /* Type byte 0x30; header length 32; fields longer than the record;
     * 256 fields; no such file. */
    for (const char *name :
         {"type30.dbf", "shortheader.dbf", "overlong.dbf", "fields256.dbf", "nosuch.dbf"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(dbf_open(path(name).c_str(), O_RDONLY), nullptr);
    }
}

TEST_F(DbfTest, DeletedAndUnreadableRecordsLeaveTheArrayAlone)
{
    dbf_head *dbh = dbf_open(path("cut.dbf").c_str(), O_RDONLY);
    ASSERT_NE(dbh, nullptr);
    dbf_field *record = dbf_build_record(dbh);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(dbf_get_record(dbh, record, 0), DBF_VALID);
    // The blanks that fill the 20 characters of the field are part of the value.
    EXPECT_STREQ(record[0].value, "Alice               ");
    /* Record 2 is cut short, record 3 and beyond are missing: errors, and
     * the values of record 0 stay. */
    for (uint32_t n : {2u, 3u, 1000000u}) {
        EXPECT_EQ(dbf_get_record(dbh, record, n), DBF_ERROR);
        EXPECT_STREQ(record[0].value, "Alice               ");
    }
    dbf_free_record(dbh, record);
    dbf_close(dbh);

    dbh = dbf_open(path("people.dbf").c_str(), O_RDONLY);
    ASSERT_NE(dbh, nullptr);
    record = dbf_build_record(dbh);
    // Record 3 is read before record 2 on purpose: its "Bob" must still be in the array after the
    // deleted record is refused.
    ASSERT_EQ(dbf_get_record(dbh, record, 3), DBF_VALID);
    EXPECT_EQ(dbf_get_record(dbh, record, 2), DBF_DELETED);
    EXPECT_STREQ(record[0].value, "Bob");
    dbf_free_record(dbh, record);
    dbf_close(dbh);
}

TEST_F(DbfTest, ByteOrder)
{
    unsigned char b[4];
    // The lowest byte is stored first.
    put_long(b, 0x01020304u);
    EXPECT_EQ(b[0], 0x04);
    EXPECT_EQ(b[3], 0x01);
    EXPECT_EQ(get_long(b), 0x01020304u);
    // Read back as a signed 16-bit number: 65534 - 65536 = -2.
    put_short(b, 0xFFFE);
    EXPECT_EQ(b[0], 0xFE);
    EXPECT_EQ(get_short(b), -2);
}

/* Fills a record array of the handle's fields with the values. */
std::vector<dbf_field> makeRecord(dbf_head *dbh, std::vector<std::string> &values)
{
    // Copies the field descriptions, but each value points into the caller's strings. These must
    // outlive the record and stay unchanged, and there must be at least one for each field.
    std::vector<dbf_field> record(dbh->fields, dbh->fields + dbh->nfields);
    for (size_t i = 0; i < record.size(); i++)
        record[i].value = values[i].data();
    return record;
}

TEST_F(DbfTest, WrittenTablesReadBack)
{
    std::string file = home + "/new.dbf";
    dbf_head *dbh = dbf_open_new(file.c_str(), O_RDWR);
    ASSERT_NE(dbh, nullptr);
    // With no fields yet there are only the 32-byte header and its closing byte, and a record is
    // just the byte ahead of its fields. Each added field brings 32 bytes to the first and its own
    // length to the second.
    EXPECT_EQ(dbh->header_length, 33);
    EXPECT_EQ(dbh->record_length, 1);
    ASSERT_EQ(dbf_add_field(dbh, "NAME", 'C', 6, 0), 0);
    ASSERT_EQ(dbf_add_field(dbh, "QTY", 'N', 4, 0), 0);
    ASSERT_EQ(dbf_add_field(dbh, "PRICE", 'N', 8, 2), 0);
    ASSERT_EQ(dbf_add_field(dbh, "DAY_OF_PURCHASE", 'D', 8, 0), 0); /* cut to 10 */
    ASSERT_EQ(dbf_write_head(dbh), 0);
    ASSERT_EQ(dbf_put_fields(dbh), 0);

    // Values too long for their fields, a number without decimals, and empty ones. The first row
    // is overwritten further down, so only the other two appear in the final contents.
    std::vector<std::vector<std::string>> rows = {
        {"widget-long", "7", "12.5", "20240102"},
        {"a b", "12345", "3", ""},
        {"", "", "", "19991231"},
    };
    for (uint32_t n = 0; n < rows.size(); n++) {
        std::vector<dbf_field> record = makeRecord(dbh, rows[n]);
        ASSERT_EQ(dbf_put_record(dbh, record.data(), n), 0);
    }
    EXPECT_EQ(dbh->records, 3u);
    /* Overwriting keeps the count; a number past the end appends. */
    std::vector<std::string> again = {"first", "1", "2.346", "20000101"};
    // "2.346" has more decimals than PRICE holds and must come back rounded as 2.35.
    std::vector<dbf_field> record = makeRecord(dbh, again);
    ASSERT_EQ(dbf_put_record(dbh, record.data(), 0), 0);
    EXPECT_EQ(dbh->records, 3u);
    std::vector<std::string> last = {"last", "9", "99.999", "20301231"};
    record = makeRecord(dbh, last);
    // Number 10 lies past the three records, so the row is stored as record 3 and not after a gap.
    ASSERT_EQ(dbf_put_record(dbh, record.data(), 10), 0);
    EXPECT_EQ(dbh->records, 4u);
    // Written again because the record count has gone from 0 to 4 since the first time; the
    // reopened table must report 4.
    ASSERT_EQ(dbf_write_head(dbh), 0);
    dbf_close(dbh);

    std::string bytes = readFile(file);
    const int hlen = 33 + 4 * 32, rlen = 1 + 6 + 4 + 8 + 8;
    // A header of 161 bytes, four records of 27 and one end byte: 270.
    ASSERT_EQ(bytes.size(), (size_t)hlen + 4 * rlen + 1);
    EXPECT_EQ(bytes[0], 0x03);
    EXPECT_EQ(bytes.back(), 0x1A);
    EXPECT_EQ(bytes[hlen - 1], 0x0D);
    // The fourth descriptor starts at byte 128. Its name takes 11 bytes, ten characters and a
    // zero, so the expected string needs an explicit length to include the zero.
    EXPECT_EQ(bytes.substr(32 + 3 * 32, 11), std::string("DAY_OF_PUR\0", 11));
    // After the leading blank, text is aligned left and numbers right within their widths.
    EXPECT_EQ(bytes.substr(hlen, rlen), " first    1    2.3520000101");
    // "12345" is cut to the four characters of QTY, "3" gains its two decimals, and the empty date
    // becomes eight blanks.
    EXPECT_EQ(bytes.substr(hlen + rlen, rlen), " a b   1234    3.00        ");

    dbh = dbf_open(file.c_str(), O_RDONLY);
    ASSERT_NE(dbh, nullptr);
    EXPECT_EQ(dbh->records, 4u);
    ASSERT_EQ(dbh->nfields, 4);
    EXPECT_STREQ(dbh->fields[3].name, "DAY_OF_PUR");
    EXPECT_EQ(dbh->fields[2].decimals, 2);
    dbf_field *read = dbf_build_record(dbh);
    // Values come back at full field width, blanks included. In the last row 99.999 has been
    // rounded up to 100.00.
    const char *want[4][4] = {{"first ", "   1", "    2.35", "20000101"},
                              {"a b   ", "1234", "    3.00", "        "},
                              {"      ", "    ", "        ", "19991231"},
                              {"last  ", "   9", "  100.00", "20301231"}};
    for (uint32_t n = 0; n < 4; n++) {
        SCOPED_TRACE(n);
        ASSERT_EQ(dbf_get_record(dbh, read, n), DBF_VALID);
        for (int i = 0; i < 4; i++)
            EXPECT_STREQ(read[i].value, want[n][i]);
    }
    dbf_free_record(dbh, read);
    dbf_close(dbh);
}

} // namespace
