/*
 * Reading, checking and rewriting SQL block files (see sql_blocks.h).
 *
 * A file is read as lines.  Outside a block, blank lines and lines starting
 * with '#' are kept as they are; a block's SQL runs up to the "----" line and
 * its expectation up to the next blank line.  Rewriting replaces only the
 * expectation lines, so comments and SQL stay exactly as written.
 */
#include "tests/support/sql_blocks.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "tests/support/zq_test.h"

namespace
{

// Text files become blocks of SQL and expected output, which tests either compare with what a
// caller's function returns or update in place. Lines are read once and blocks are held as index
// ranges into them, so checking can report positions and rewriting can copy the untouched lines
// through. The remaining functions supply what such tests need around that: the files to run, a
// test name for each, and errors and log output turned into comparable text.
constexpr const char *kSeparator = "----";

std::vector<std::string> read_lines(const std::string &path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return lines;
    }
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

// Joins lines [from, to) without a final newline; an empty range gives "", which is how a block
// with no expected lines reads.
std::string join(const std::vector<std::string> &lines, size_t from, size_t to)
{
    std::string out;
    for (size_t i = from; i < to; i++)
        out += (i > from ? "\n" : "") + lines[i];
    return out;
}

/* A block found in the lines: [sql_from, sep) SQL, (sep, end) expected. */
struct Span {
    size_t sql_from, sep, end;
};

// Indexes are zero-based: the lines "SELECT 1", "----", "1", "" give {0, 1, 3}, with end on the
// blank line or at lines.size().
std::vector<Span> find_blocks(const std::string &path, const std::vector<std::string> &lines)
{
    std::vector<Span> spans;
    size_t i = 0;
    while (i < lines.size()) {
        if (lines[i].empty() || lines[i][0] == '#') {
            i++;
            continue;
        }
        size_t from = i;
        // A '#' line met here belongs to the SQL, since comments are skipped only between blocks.
        while (i < lines.size() && lines[i] != kSeparator && !lines[i].empty())
            i++;
        // The scan stopped at a blank line or the end, so continuing makes progress and later
        // blocks are still found.
        if (i == lines.size() || lines[i] != kSeparator) {
            ADD_FAILURE() << path << ":" << from + 1 << ": SQL without a \"----\" line";
            continue;
        }
        size_t sep = i++;
        while (i < lines.size() && !lines[i].empty())
            i++;
        spans.push_back({from, sep, i});
    }
    return spans;
}

} // namespace

std::vector<SqlBlock> read_sql_blocks(const std::string &path)
{
    std::vector<std::string> lines = read_lines(path);
    std::vector<SqlBlock> blocks;
    for (const Span &s : find_blocks(path, lines))
        blocks.push_back(
            {join(lines, s.sql_from, s.sep), join(lines, s.sep + 1, s.end), (int)s.sql_from + 1});
    return blocks;
}

void check_sql_blocks(const std::string &path,
                      const std::function<std::string(const char *sql)> &run)
{
    std::vector<std::string> lines = read_lines(path);
    std::vector<Span> spans = find_blocks(path, lines);
    // Setting the variable to any value, even an empty one, replaces the comparison with
    // rewriting.
    bool rewrite = getenv("ZQ_TEST_REWRITE") != nullptr;
    std::vector<std::string> out;
    size_t copied = 0;
    for (const Span &s : spans) {
        std::string sql = join(lines, s.sql_from, s.sep);
        std::string expected = join(lines, s.sep + 1, s.end);
        std::string actual = run(sql.c_str());
        if (!rewrite) {
            EXPECT_EQ(actual, expected) << path << ":" << s.sql_from + 1 << ":\n" << sql;
        }
        out.insert(out.end(), lines.begin() + copied, lines.begin() + s.sep + 1);
        std::istringstream result(actual);
        for (std::string l; std::getline(result, l);)
            out.push_back(l);
        copied = s.end;
    }
    if (!rewrite)
        return;
    out.insert(out.end(), lines.begin() + copied, lines.end());
    std::ofstream f(path, std::ios::trunc);
    for (const std::string &l : out)
        f << l << "\n";
}

std::vector<std::string> sql_block_files(const std::string &dir, const std::string &suffix)
{
    std::vector<std::string> files;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                files.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    // readdir promises no order; sorting keeps the list stable between runs.
    std::sort(files.begin(), files.end());
    return files;
}

std::string describe_error(const ErrorData *e)
{
    std::string out = "ERROR " + zq_sqlstate_text(e->sqlerrcode);
    if (e->cursorpos > 0)
        out += " @" + std::to_string(e->cursorpos);
    out += std::string(": ") + (e->message ? e->message : "");
    if (e->detail != nullptr)
        out += std::string("\nDETAIL: ") + e->detail;
    if (e->hint != nullptr)
        out += std::string("\nHINT: ") + e->hint;
    return out;
}

std::string run_reporting(const std::function<std::string()> &fn)
{
    int saved = Log_error_verbosity;
    // Fixes the verbosity so that reports do not vary with the current setting; it is restored
    // below, also after a caught ERROR.
    Log_error_verbosity = ZQERROR_DEFAULT;
    testing::internal::CaptureStderr();
    std::string result;
    ErrorData *e = zq_catch_error([&] { result = fn(); });
    std::string log = testing::internal::GetCapturedStderr();
    Log_error_verbosity = saved;
    if (e != nullptr) {
        result = describe_error(e);
        FreeErrorData(e);
    }
    /* Each report is a line of its own; a result line follows them. */
    while (!log.empty() && log.back() == '\n')
        log.pop_back();
    return log.empty() ? result : log + "\n" + result;
}

// Turns "dir/join-order.sql" into "join_order", as gtest accepts only letters, digits and
// underscores. Without a slash, rfind gives npos and adding 1 wraps to 0, keeping the whole name.
std::string sql_block_test_name(const testing::TestParamInfo<std::string> &info)
{
    std::string name = info.param.substr(info.param.rfind('/') + 1);
    name = name.substr(0, name.find('.'));
    for (char &c : name)
        if (!isalnum((unsigned char)c))
            c = '_';
    return name;
}
