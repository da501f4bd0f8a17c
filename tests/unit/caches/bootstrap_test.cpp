/*
 * Bootstrap mode as a program: "zequanto -boot" loading scripts of the
 * catalog-loading language into new data directories, its command line,
 * and the script faults that end it.
 */
#include <filesystem>
#include <string>

#include "tests/support/backend_fixture.h"
#include "tests/support/zq_test.h"

namespace
{

/* Runs the script in a new data directory; the exit status, the output in
 * *output. */
int Boot(const std::string &script, const std::string &args, std::string *output)
{
    std::string dir = ZqMakeDataDir();
    int rc = ZqBootstrapRun(dir, script, args, output);
    std::filesystem::remove_all(dir);
    return rc;
}

/* A relation of n int4 columns named c1, c2 ... */
std::string CreateWithColumns(int n)
{
    std::string s = "create bootstrap t 5000 (";
    for (int i = 1; i <= n; i++)
        s += (i > 1 ? ", c" : "c") + std::to_string(i) + " = int4";
    return s + ")\n";
}

TEST(Bootstrap, TheCatalogScriptLoads)
{
    std::string output;
    EXPECT_EQ(Boot(ZqBackendTest::LoadingScript(), "-x1 -F template1", &output), 0) << output;
    EXPECT_EQ(Boot("", "-x1 -F template1", &output), 0) << "an empty script: " << output;
}

TEST(Bootstrap, CommandLine)
{
    std::string output;
    EXPECT_EQ(Boot("", "-x1 template1 extra", &output), 1);
    EXPECT_NE(output.find("Usage:\n  zequanto -boot [OPTION]... DBNAME\n"), std::string::npos)
        << output;
    EXPECT_EQ(Boot("", "-x1", &output), 1) << "no database name";
    EXPECT_EQ(Boot("", "-c fsync template1", &output), 1);
    EXPECT_NE(output.find("-c fsync requires a value"), std::string::npos) << output;

    /* -d 3: debug3 messages (process exit) but no debug4 ones (statements). */
    std::string script = CreateWithColumns(1);
    EXPECT_EQ(Boot(script, "-x1 -d 3 template1", &output), 0) << output;
    EXPECT_NE(output.find("DEBUG:  proc_exit(0)"), std::string::npos) << output;
    EXPECT_EQ(output.find("creating bootstrap relation t 5000"), std::string::npos) << output;
    EXPECT_EQ(Boot(script, "-x1 -d 4 template1", &output), 0);
    EXPECT_NE(output.find("creating bootstrap relation t 5000"), std::string::npos) << output;
}

TEST(Bootstrap, ScriptFaultsEndTheLoad)
{
    std::string manyStrings = "create bootstrap t 5000 (a = text)\ninsert (";
    for (int i = 0; i < 10000; i++)
        manyStrings += " v" + std::to_string(i);
    manyStrings += " )\n";
    std::string manyNulls = CreateWithColumns(2) + "insert (";
    for (int i = 0; i < 45; i++)
        manyNulls += " _null_";
    manyNulls += " )\n";

    const struct {
        std::string script;
        const char *message;
    } cases[] = {
        {"open\n(\n", "syntax error at line 2"},
        {"insert OID = 5 # not a comment\n", "syntax error at line 1: unexpected character \"#\""},
        {CreateWithColumns(41), "too many columns"},
        {CreateWithColumns(2) + "insert ( 1 2 3 )\n",
         "incorrect number of columns in row (expected 2, got 3)"},
        {manyNulls, "incorrect number of columns in row (expected 2, got 45)"},
        {manyStrings, "bootstrap string table overflow"},
        {"close\n", "no open relation to close"},
        {CreateWithColumns(1) + "close u\n", "close of u when t was expected"},
        {"create bootstrap t 5000 (a = nosuchtype)\n", "unrecognized type \"nosuchtype\""},
    };
    for (const auto &c : cases) {
        std::string output;
        EXPECT_NE(Boot(c.script, "-x1 template1", &output), 0) << c.message;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
    }
}

TEST(Bootstrap, TokensOfTheLanguage)
{
    /* Commas, blanks or both between values; a quoted string with a blank
     * and a newline (which the line counter does not see); int4[] names
     * _int4; 1.5 is a constant, 1259 an identifier; "#" starts a comment
     * at the beginning of a line.  (Array values need zq_type's rows: the
     * array column stays null.) */
    std::string script = "# a comment\n"
                         "create bootstrap t 5000 (a = text, b = int4[], c = text, d = oid)\n"
                         "insert ( \"two words\nand a line\" , _null_ 1.5,1259 )\n"
                         "open\n(\n";
    std::string output;
    EXPECT_NE(Boot(script, "-x1 -d 4 template1", &output), 0);
    /* Continuation lines of a message are indented with a tab. */
    EXPECT_NE(output.find("inserted -> two words\n\tand a line"), std::string::npos) << output;
    EXPECT_NE(output.find("column b _int4"), std::string::npos) << output;
    EXPECT_NE(output.find("inserted -> 1.5"), std::string::npos) << output;
    EXPECT_NE(output.find("inserted -> 1259"), std::string::npos) << output;
    EXPECT_NE(output.find("syntax error at line 5"), std::string::npos) << output;
}

} // namespace
