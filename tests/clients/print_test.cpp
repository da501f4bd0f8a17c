/*
 * The table printer and display widths.  Each output format has a golden
 * file in golden/ holding every layout variant of one small table; run with
 * ZQ_UPDATE_GOLDEN=1 to rewrite them after a deliberate change (and review
 * the difference).  The behaviours that matter most are also spelled out
 * below as exact strings.
 */
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "clients/common/mbprint.h"
#include "clients/common/print.h"
#include "tests/clients/client_test_support.h"
#include "tests/support/fake_server.h"

namespace
{

// Input for one printTable call. Cells run row by row, so their number must be a multiple of the
// header count, and align holds one letter per column. The lists carry no terminating null, which
// render adds. The strings are only pointed to and must outlive the table.
struct Table {
    const char *title;
    std::vector<const char *> headers;
    std::vector<const char *> cells;
    std::vector<const char *> footers;
    const char *align;
};

/* Prints through printTable into a string. */
std::string render(const Table &t, PrintTableOptions opt)
{
    // open_memstream allocates the buffer and updates buf and len on a flush or close. They are
    // therefore read only after fclose, and the buffer must be released with free.
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    // The table is const, so the terminating nulls go onto copies of the pointer lists; the
    // strings themselves are not copied.
    std::vector<const char *> headers = t.headers, cells = t.cells, footers = t.footers;
    headers.push_back(nullptr);
    cells.push_back(nullptr);
    footers.push_back(nullptr);
    // A table without footers passes a null pointer, not a list holding only the terminator. The
    // final null means no log stream.
    printTable(t.title, headers.data(), cells.data(), t.footers.empty() ? nullptr : footers.data(),
               t.align, &opt, f, nullptr);
    fclose(f);
    std::string out(buf, len);
    free(buf);
    return out;
}

PrintTableOptions options(PrintFormat format, bool expanded, unsigned short border,
                          bool tuples_only = false)
{
    // Value initialisation clears the fields not set below, such as pager, numeric_locale and
    // table_attr, so a test turns on only what it needs.
    PrintTableOptions opt{};
    opt.format = format;
    opt.expanded = expanded;
    opt.border = border;
    opt.tuples_only = tuples_only;
    // The separator fields are non-const pointers, hence the casts; the literals behind them must
    // not be written to.
    opt.field_sep = const_cast<char *>("|");
    opt.record_sep = const_cast<char *>("\n");
    opt.encoding = ZQ_CLIENT_UTF8;
    return opt;
}

// The texts hold characters that are special in HTML, LaTeX or troff, plus a leading blank and an
// empty cell, so each format's escaping shows in its golden file. Changing a value here changes
// the golden files of all formats.
const Table fruit = {"Fruit & <Prices>",
                     {"id", "name", "price"},
                     {"1", "apple", "-1234567.5", "22", " b_c\\d {x}$%", ""},
                     {"(2 rows)"},
                     "rlr"};
// The cell list is empty, so render passes a list that starts with the terminating null.
const Table noRows = {nullptr, {"a", "b"}, {}, {"(0 rows)"}, "ll"};

std::string goldenPath(const std::string &name)
{
    return std::string(ZQ_CLIENT_GOLDEN_DIR) + "/" + name;
}

/* Compares with the golden file, or rewrites it when asked. */
void checkGolden(const std::string &name, const std::string &actual)
{
    std::string path = goldenPath(name);
    // Only the presence of the variable counts, so an empty value also triggers the rewrite.
    // Nothing is compared in that mode, and the test passes whatever was printed.
    if (getenv("ZQ_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    EXPECT_EQ(readFile(path), actual) << "golden file " << path;
}

// Builds the text of one golden file as labelled sections: six for borders 0 to 2, plain and
// expanded, then four for tuples only and no rows. Labels and order are part of the file, so
// changing either means rewriting it.
std::string variants(PrintFormat format)
{
    std::string out;
    // Captures out by reference, so each call adds its section to the string that variants
    // returns.
    auto section = [&](const std::string &label, const Table &t, PrintTableOptions opt) {
        out += "### " + label + "\n" + render(t, opt);
    };
    for (unsigned short border = 0; border <= 2; border++) {
        section("border " + std::to_string(border), fruit, options(format, false, border));
        section("expanded, border " + std::to_string(border), fruit, options(format, true, border));
    }
    section("tuples only", fruit, options(format, false, 1, true));
    section("expanded, tuples only", fruit, options(format, true, 1, true));
    section("no rows", noRows, options(format, false, 1));
    section("expanded, no rows", noRows, options(format, true, 1));
    return out;
}

TEST(PrintTable, GoldenOutputsOfEveryFormat)
{
    struct Case {
        PrintFormat format;
        const char *file;
    } cases[] = {{PRINT_UNALIGNED, "unaligned.out"},
                 {PRINT_ALIGNED, "aligned.out"},
                 {PRINT_HTML, "html.out"},
                 {PRINT_LATEX, "latex.out"},
                 {PRINT_TROFF_MS, "troff-ms.out"}};
    for (const auto &c : cases)
        checkGolden(c.file, variants(c.format));
}

TEST(PrintTable, GoldenUtf8Widths)
{
    /* CJK characters are 2 columns wide, combining marks 0. */
    const Table t = {"\xe6\x97\xa5\xe6\x9c\xac",
                     {"word", "\xe6\x84\x8f\xe5\x91\xb3"},
                     {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "Japanese", "cafe\xcc\x81", "coffee",
                      "plain", "x"},
                     {"(3 rows)"},
                     "ll"};
    std::string out;
    // Both layouts are needed because expanded output pads the header names while the normal one
    // pads the cells, and each has to use columns instead of bytes. "cafe" with its combining
    // accent is 6 bytes but 4 columns.
    for (unsigned short border = 0; border <= 2; border++) {
        out += "### border " + std::to_string(border) + "\n" +
               render(t, options(PRINT_ALIGNED, false, border));
        out += "### expanded, border " + std::to_string(border) + "\n" +
               render(t, options(PRINT_ALIGNED, true, border));
    }
    checkGolden("utf8_widths.out", out);
}

TEST(PrintTable, AlignedSingleCell)
{
    const Table t = {nullptr, {"a"}, {"1"}, {"(1 row)"}, "r"};
    // Width 1 plus a blank on either side gives the three dashes. The header keeps its trailing
    // blank but the cell line does not, and an empty line follows the footer.
    EXPECT_EQ(render(t, options(PRINT_ALIGNED, false, 1)), " a \n---\n 1\n(1 row)\n\n");
}

TEST(PrintTable, AlignedBordersAndLastColumn)
{
    const Table t = {nullptr, {"name", "n"}, {"ab", "1", "abcdef", "22"}, {}, "lr"};
    // Headers are centred whatever the column's alignment. "name" in 6 columns gets one extra
    // blank on each side; "n" in 2 columns has one to spare, which goes to the right. The rule is
    // the width plus 2, so 8 and 4 dashes.
    EXPECT_EQ(render(t, options(PRINT_ALIGNED, false, 1)), "  name  | n  \n"
                                                           "--------+----\n"
                                                           " ab     |  1\n"
                                                           " abcdef | 22\n\n");
    const Table l = {nullptr, {"n", "name"}, {"1", "ab", "22", "abcdef"}, {}, "rl"};
    /* No trailing blanks in the last column without a frame. */
    EXPECT_EQ(render(l, options(PRINT_ALIGNED, false, 1)), " n  |  name  \n"
                                                           "----+--------\n"
                                                           "  1 | ab\n"
                                                           " 22 | abcdef\n\n");
    // With a frame the last column is padded after all, so that the closing bars line up: "ab"
    // gets 4 blanks to reach the width of "abcdef".
    EXPECT_EQ(render(l, options(PRINT_ALIGNED, false, 2)), "+----+--------+\n"
                                                           "| n  |  name  |\n"
                                                           "+----+--------+\n"
                                                           "|  1 | ab     |\n"
                                                           "| 22 | abcdef |\n"
                                                           "+----+--------+\n\n");
}

TEST(PrintTable, ExpandedRecordLabels)
{
    const Table t = {nullptr, {"a", "bb"}, {"1", "x", "2", "y"}, {}, "rl"};
    // Each group of two cells forms a record, numbered from 1. The names are padded to the
    // longest, so "a" gets one blank to match "bb", and values are not padded even though the
    // first column is right aligned.
    EXPECT_EQ(render(t, options(PRINT_ALIGNED, true, 1)), "-[ RECORD 1 ]\n"
                                                          "a  | 1\n"
                                                          "bb | x\n"
                                                          "-[ RECORD 2 ]\n"
                                                          "a  | 2\n"
                                                          "bb | y\n\n");
    // An expanded table without rows prints this text in place of its own "(0 rows)" footer.
    EXPECT_EQ(render(noRows, options(PRINT_ALIGNED, true, 1)), "(No rows)\n");
}

TEST(PrintTable, HtmlDetails)
{
    const Table t = {nullptr, {"a"}, {""}, {}, "l"};
    PrintTableOptions opt = options(PRINT_HTML, false, 5);
    opt.table_attr = const_cast<char *>("class=\"x\"");
    // HTML passes the border number through unchanged and puts table_attr after it. The empty cell
    // becomes a non-breaking space so that it is still drawn.
    EXPECT_EQ(render(t, opt), "<table border=\"5\" class=\"x\">\n"
                              "  <tr>\n"
                              "    <th align=\"center\">a</th>\n"
                              "  </tr>\n"
                              "  <tr valign=\"top\">\n"
                              "    <td align=\"left\">&nbsp; </td>\n"
                              "  </tr>\n"
                              "</table>\n\n");
    /* Other formats clamp the border to 2. */
    EXPECT_EQ(render(t, options(PRINT_ALIGNED, false, 5)),
              render(t, options(PRINT_ALIGNED, false, 2)));

    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    html_escaped_print("  a  b\n <&>\"'", f);
    fclose(f);
    // Only the blanks that open the text become non-breaking. The double blank between a and b and
    // the single one after the line break are kept as they are.
    EXPECT_EQ(std::string(buf, len), "&nbsp;&nbsp;a  b<br />\n &lt;&amp;&gt;&quot;&apos;");
    free(buf);
}

TEST(PrintTable, NumericLocaleFormatsRightAlignedCells)
{
    const Table t = {nullptr, {"n", "s"}, {"-1234567.5", "1234567", "12", "abc"}, {}, "rl"};
    PrintTableOptions opt = options(PRINT_UNALIGNED, false, 1, true);
    opt.numeric_locale = true;
    // setDecimalLocale takes its separators from the locale, so this comes first and keeps the
    // expected strings independent of earlier tests in the process.
    setlocale(LC_NUMERIC, "C");
    setDecimalLocale(); /* C locale: ".", groups of 3, "," */
    // Grouping applies to right-aligned columns only: 1234567 in the left-aligned second column
    // stays as it is. The sign and the fraction are left outside the groups.
    EXPECT_EQ(render(t, opt), "-1,234,567.5|1234567\n12|abc\n");
    opt.format = PRINT_ALIGNED;
    opt.tuples_only = false;
    // Widths are measured after grouping: "-1,234,567.5" has 12 characters, so the rule has 14
    // dashes and "12" is pushed right by 10 blanks.
    EXPECT_EQ(render(t, opt), "      n       |    s    \n"
                              "--------------+---------\n"
                              " -1,234,567.5 | 1234567\n"
                              "           12 | abc\n\n");
}

TEST(PrintTable, NothingFormatPrintsNothing)
{
    EXPECT_EQ(render(fruit, options(PRINT_NOTHING, false, 1)), "");
}

TEST(PrintTable, OutputToAFileNeverStartsThePager)
{
    // The command "false" reads nothing and fails at once, so output sent to it by mistake would
    // be missing from the result.
    setenv("PAGER", "false", 1);
    PrintTableOptions opt = options(PRINT_ALIGNED, false, 1);
    opt.pager = 2; /* always, but only for a terminal on standard output */
    // The pager setting must not change a single byte of what goes to a stream other than standard
    // output.
    EXPECT_EQ(render(fruit, opt), render(fruit, options(PRINT_ALIGNED, false, 1)));
    EXPECT_EQ(PageOutput(1000, 2), stdout); /* tests do not run on a terminal */
    unsetenv("PAGER");
}

TEST(PrintTable, LogStreamGetsTheAlignedLayout)
{
    char *buf = nullptr, *logbuf = nullptr;
    size_t len = 0, loglen = 0;
    FILE *out = open_memstream(&buf, &len);
    FILE *log = open_memstream(&logbuf, &loglen);
    const char *headers[] = {"a", nullptr};
    const char *cells[] = {"1", nullptr};
    // The format chosen here governs out only; the log gets the aligned layout of the same table,
    // as the two expected strings show.
    PrintTableOptions opt = options(PRINT_UNALIGNED, false, 1);
    printTable(nullptr, headers, cells, nullptr, "r", &opt, out, log);
    // Both streams are closed before their buffers are read, since only then are the pointers and
    // lengths certain to be current.
    fclose(out);
    fclose(log);
    EXPECT_EQ(std::string(buf, len), "a\n1\n");
    EXPECT_EQ(std::string(logbuf, loglen), " a \n---\n 1\n\n");
    free(buf);
    free(logbuf);
}

class PrintQueryTest : public ClientTest
{
};

TEST_F(PrintQueryTest, NullDisplayAlignmentByTypeAndDefaultFooter)
{
    FakeServer fake;
    // Scripts the server's side: after the handshake it waits for the query "q" and then sends the
    // whole reply. The number beside each column name is its type id, from which printQuery
    // chooses the alignment. std::nullopt sends a null, and the byte 0xff can never occur in valid
    // UTF-8.
    fake.handshake("bob", "db")
        .expect(wire::query("q"))
        .send(wire::rowDescription({{"id", 23}, {"label", 25}, {"price", 1700}}) +
              wire::dataRow({"1", std::nullopt, "9.5"}) +
              wire::dataRow({"100", "bad \xff utf8", std::nullopt}) +
              wire::commandComplete("SELECT") + wire::ready('I'))
        .start();
    // The fake server must be started before this, because its host and port are used to connect.
    WZconn *conn = WZsetdbLogin(fake.host().c_str(), fake.port().c_str(), nullptr, nullptr, "db",
                                "bob", nullptr);
    WZresult *res = WZexec(conn, "q");
    ASSERT_EQ(WZresultStatus(res), WZRES_TUPLES_OK);

    PrintQueryOptions opt{};
    opt.table_opts = options(PRINT_ALIGNED, false, 1);
    // Shown in place of a null value, which keeps it distinct from an empty string.
    opt.null_print = const_cast<char *>("(null)");
    opt.default_footer = true;
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    // Both calls write to the same stream, so the golden file holds the normal table followed
    // directly by the expanded one.
    printQuery(res, &opt, f, nullptr);
    // Without a null text the second print covers the default display of nulls.
    opt.null_print = nullptr;
    opt.table_opts.expanded = true; /* no default footer when expanded */
    printQuery(res, &opt, f, nullptr);
    fclose(f);
    checkGolden("null_display.out", std::string(buf, len));
    free(buf);
    // The result is released only after the last printQuery, which reads its values.
    WZclear(res);
    WZfinish(conn);
    fake.finish();
}

TEST(DisplayWidth, Utf8AndSingleByte)
{
    struct Case {
        const char *text;
        int encoding;
        // Total columns for the text. A control character ends the count and keeps what came
        // before, so "ab", 0x01, "x" gives 2 and not an error.
        unsigned width;
    } cases[] = {
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", ZQ_CLIENT_UTF8, 6}, /* three CJK ideographs */
        {"e\xcc\x81", ZQ_CLIENT_UTF8, 1},                            /* e + combining acute */
        {"ab\x01x", ZQ_CLIENT_UTF8, 2},                              /* stops at a control */
        {"\xea\xb0\x80", ZQ_CLIENT_UTF8, 2},                         /* Hangul syllable */
        {"\xe3\x80\x8a", ZQ_CLIENT_UTF8, 1},                         /* U+300A is narrow */
        {"\xf0\xa0\x80\x80", ZQ_CLIENT_UTF8, 2},                     /* U+20000 */
        {"\xe2\x80\x8b", ZQ_CLIENT_UTF8, 0},                         /* zero-width space */
        {"caf\xc3\xa9", 8, 5},                                       /* LATIN1: bytes */
        {"\xe6\x97\xa5", 0, 3},                                      /* SQL_ASCII: bytes */
    };
    for (const auto &c : cases)
        EXPECT_EQ(zq_wcswidth(c.text, strlen(c.text), c.encoding), c.width) << c.text;
    /* A character cut off by the length is not counted. */
    EXPECT_EQ(zq_wcswidth("a\xe6\x97\xa5", 3, ZQ_CLIENT_UTF8), 1u);

    // Single code points, many of them in pairs on either side of a range limit: 0x34e is 0 but
    // 0x34f is 1, 0x301b is 1 but 0x301c is 2, 0x2ffff is 2 but 0x30000 is 1. Controls and values
    // above 0x10ffff give -1, while 0 itself gives 0.
    struct Char {
        unsigned ucs;
        int width;
    } chars[] = {{0, 0},      {0x1f, -1},  {0x7f, -1},     {0xa0, 1},    {0x300, 0},
                 {0x34e, 0},  {0x34f, 1},  {0xfffb, 0},    {0x1100, 2},  {0x303f, 1},
                 {0x301b, 1}, {0x301c, 2}, {0x110000, -1}, {0x2ffff, 2}, {0x30000, 1}};
    for (const auto &c : chars)
        EXPECT_EQ(ucs_wcwidth(c.ucs), c.width) << std::hex << c.ucs;
}

TEST(Mbvalidate, DropsBytesThatStartNoValidSequence)
{
    // Some literals below are split because a hex escape takes in every hex digit that follows:
    // written in one piece, 0x80 followed by b would be read as the single number 0x80b.
    struct Case {
        std::string in;
        int encoding;
        std::string out;
    } cases[] = {
        {"ok \xc3\xa9", ZQ_CLIENT_UTF8, "ok \xc3\xa9"},
        {"a\x80"
         "b",
         ZQ_CLIENT_UTF8, "ab"}, /* lone continuation byte */
        {"a\xc0\xaf"
         "b",
         ZQ_CLIENT_UTF8, "ab"}, /* overlong lead C0 */
        {"a\xc1\xbf"
         "b",
         ZQ_CLIENT_UTF8, "ab"},                     /* overlong lead C1 */
        {"\xe0\x80\x80x", ZQ_CLIENT_UTF8, "x"},     /* overlong three bytes */
        {"\xed\xa0\x80x", ZQ_CLIENT_UTF8, "x"},     /* surrogate */
        {"\xef\xbf\xbfx", ZQ_CLIENT_UTF8, "x"},     /* U+FFFF */
        {"\xf4\x90\x80\x80x", ZQ_CLIENT_UTF8, "x"}, /* beyond U+10FFFF */
        {"\xf0\x9f\x98\x80", ZQ_CLIENT_UTF8, "\xf0\x9f\x98\x80"},
        {"\xe6\x97"
         "a\xe6\x97\xa5",
         ZQ_CLIENT_UTF8, "a\xe6\x97\xa5"},
        {"a\x80"
         "b",
         8,
         "a\x80"
         "b"}, /* not UTF-8: untouched */
    };
    for (const auto &c : cases) {
        // mbvalidate gets a writable copy, so c.in stays intact for the failure message. For the
        // cut-off sequence e6 97 before "a", both bytes are dropped and the "a" is kept, so damage
        // does not swallow the character after it.
        std::string s = c.in;
        EXPECT_EQ(std::string(mbvalidate(s.data(), c.encoding)), c.out) << wire::escape(c.in);
    }
}

} // namespace
