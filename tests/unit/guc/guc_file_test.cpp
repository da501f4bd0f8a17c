// The configuration file reader: tokens, quoted values, syntax errors with
// file name, line and token, and the all-or-nothing application.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "server/foundation/guc.h"
#include "server/foundation/guc_tables.h"
#include "server/foundation/miscadmin.h"
#include "tests/support/zq_test.h"
#include "tests/unit/guc/guc_test_util.h"

namespace
{

// Each test writes a temporary configuration file, runs ProcessConfigFile on it and reads the
// resulting settings back with GetConfigOption. SetUp restores the variable tables and points
// config_file at the temporary file, so every test starts from the built-in defaults. The context
// passed to ProcessConfigFile decides how errors surface: with GUC_ZEQUHUB they are raised, with
// GUC_SIGHUP they are logged and the old settings stay. The last two tests stand apart from the
// fixture and cover unquoting and finding the files in a data directory.
class ConfigFileTest : public testing::Test
{
  protected:
    std::string path;

    void SetUp() override
    {
        // mkstemp overwrites the X characters in place, so the template must be a writable array.
        // Only the name is needed afterwards, and the descriptor is closed at once.
        char tmpl[] = "/tmp/zq_conf_XXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        close(fd);
        path = tmpl;
        restore_builtin_tables();
        InitializeGUCOptions();
        // This comes after InitializeGUCOptions because initialization puts the variables back to
        // their defaults, which would lose the path.
        SetConfigOption("config_file", path.c_str(), GUC_ZEQUHUB, GUC_S_OVERRIDE);
    }
    void TearDown() override { unlink(path.c_str()); }

    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the next ProcessConfigFile reads it.
    void write(const std::string &text) { std::ofstream(path, std::ios::trunc) << text; }
    static std::string get(const char *name)
    {
        const char *v = GetConfigOption(name);
        return v ? v : "(null)";
    }
};

TEST_F(ConfigFileTest, AcceptedLines)
{
    // Numbers are shown in normal form, so 0x1F41 reads back as 8001 and 2.5e1 as 25. In quoted
    // values \101 and \60 are octal for "A" and "0", and a backslash before a letter without
    // special meaning, as in \q, simply disappears. The socket directory loses its trailing slash.
    struct {
        const char *text;
        const char *name;
        const char *expected;
    } cases[] = {
        {"port 5433\n", "port", "5433"}, // no equals sign
        {"port=0x1F41", "port", "8001"}, // hex, no final newline
        {"work_mem = 2048 # a comment\n", "work_mem", "2048"},
        {"WORK_MEM = 4096\n", "work_mem", "4096"}, // names ignore case
        {"search_path = 'a.b'\n", "search_path", "a.b"},
        {"search_path = a.b.c\n", "search_path", "a.b.c"}, // unquoted string
        {"search_path = '$user, x'\n", "search_path", "$user, x"},
        {"dynamic_library_path = '/a/b:$libdir'\n", "dynamic_library_path", "/a/b:$libdir"},
        {"unix_socket_directory = tmp/sock-dir/\n", "unix_socket_directory", "tmp/sock-dir"},
        {"random_page_cost = .5\n", "random_page_cost", "0.5"},
        {"random_page_cost = 2.5e1\n", "random_page_cost", "25"},
        {"random_page_cost = +3\n", "random_page_cost", "3"},
        {"archive_command = 'it''s'\n", "archive_command", "it's"},
        {"archive_command = 'a\\tb'\n", "archive_command", "a\tb"},
        {"archive_command = 'x\\101\\60y'\n", "archive_command", "xA0y"},
        {"archive_command = 'back\\\\slash \\q'\n", "archive_command", "back\\slash q"},
        {"\n\n  # only comments\r\n\t\nfsync = off\r\n", "fsync", "off"},
        {"fsync = on\nfsync = off\n", "fsync", "off"}, // the later line wins
    };
    for (const auto &c : cases) {
        // Everything is reset for each row, so a value left by an earlier row cannot make a later
        // one pass.
        restore_builtin_tables();
        InitializeGUCOptions();
        SetConfigOption("config_file", path.c_str(), GUC_ZEQUHUB, GUC_S_OVERRIDE);
        write(c.text);
        // Catching the error instead of letting it escape lets the loop name the failing row and
        // go on with the rest.
        ErrorData *e = zq_catch_error([&] { ProcessConfigFile(GUC_ZEQUHUB); });
        EXPECT_EQ(e, nullptr) << c.text << (e ? e->message : "");
        SetUserId(BOOTSTRAP_SUPERUSERID);
        EXPECT_EQ(get(c.name), c.expected) << c.text;
        SetUserId(InvalidOid);
    }
}

TEST_F(ConfigFileTest, SyntaxErrors)
{
    // Some errors depend on where a token ends. An exponent is read only after a decimal point, so
    // "1e5" splits into 1 and the surplus "e5"; likewise a capital X ends the number in "0X1F". An
    // unquoted value with a single dot is refused, though "a.b.c" is accepted above. When a line
    // breaks off, the error names that line and not the one after it.
    struct {
        const char *text;
        const char *error; // %s is the file name
    } cases[] = {
        {"search_path = a.b\n", "syntax error in file \"%s\" line 1, near token \"a.b\""},
        {"work_mem = 100 200\n", "syntax error in file \"%s\" line 1, near token \"200\""},
        {"port = 1\nwork_mem =\n", "syntax error in file \"%s\" line 2, near end of line"},
        {"\n\nport\n", "syntax error in file \"%s\" line 3, near end of line"},
        // the end of a file without a final newline is the end of its last line
        {"port = 1\nwork_mem =", "syntax error in file \"%s\" line 2, near end of line"},
        {"\n\nport", "syntax error in file \"%s\" line 3, near end of line"},
        {"port = 5\n= 3\n", "syntax error in file \"%s\" line 2, near token \"=\""},
        {"work_mem = 1e5\n", "syntax error in file \"%s\" line 1, near token \"e5\""},
        {"work_mem = 0X1F\n", "syntax error in file \"%s\" line 1, near token \"X1F\""},
        {"work_mem = 'open\n", "syntax error in file \"%s\" line 1, near token \"'\""},
        {"a-b = 1\n", "syntax error in file \"%s\" line 1, near token \"a-b\""},
        {"unix_socket_directory = /tmp\n", "syntax error in file \"%s\" line 1, near token \"/\""},
        {"port = = 5\n", "syntax error in file \"%s\" line 1, near token \"=\""},
    };
    for (const auto &c : cases) {
        write(c.text);
        char expected[512];
        // The message in the table is itself the format string, with the temporary path as its one
        // argument.
        snprintf(expected, sizeof(expected), c.error, path.c_str());
        EXPECT_ZQ_ERROR(ProcessConfigFile(GUC_ZEQUHUB), ERRCODE_SYNTAX_ERROR, expected);
    }
    // Several of these files hold a valid port line before the faulty one, so the default shows
    // that earlier good lines were dropped too.
    EXPECT_EQ(get("port"), "5432"); // nothing was applied
}

// A NUL byte anywhere is a syntax error at its line, at start and at reload
// (where it is only logged and every setting stays).
TEST_F(ConfigFileTest, NulBytesAreSyntaxErrors)
{
    using namespace std::string_literals;
    // The text is a std::string built with the s suffix because a plain C string would end at the
    // first NUL. Within quotes the error names the opening quote; elsewhere the token prints as
    // empty, since the NUL itself ends it.
    struct {
        std::string text;
        const char *error; // %s is the file name
    } cases[] = {
        {"a='\0'\n"s, "syntax error in file \"%s\" line 1, near token \"'\""},
        {"port = 1\nsearch_path = 'x\0y'\n"s,
         "syntax error in file \"%s\" line 2, near token \"'\""},
        {"port = 1 # note\0more\n"s, "syntax error in file \"%s\" line 1, near token \"\""},
        {"port = 1\n\0\n"s, "syntax error in file \"%s\" line 2, near token \"\""},
        {"search_path = '\\\0'\n"s, "syntax error in file \"%s\" line 1, near token \"'\""},
        {"port\0 = 1\n"s, "syntax error in file \"%s\" line 1, near token \"\""},
    };
    for (const auto &c : cases) {
        write(c.text);
        char expected[512];
        snprintf(expected, sizeof(expected), c.error, path.c_str());
        EXPECT_ZQ_ERROR(ProcessConfigFile(GUC_ZEQUHUB), ERRCODE_SYNTAX_ERROR, expected);
    }
    // This sets a known value that differs from both the default and the 4000 tried below, so a
    // change in either direction would show.
    write("work_mem = 3000\n");
    ProcessConfigFile(GUC_ZEQUHUB);
    for (const auto &c : cases) {
        // The added first line shifts the error down by one and is valid in itself; work_mem
        // staying at 3000 shows that it was not applied alone.
        write("work_mem = 4000\n" + c.text);
        ProcessConfigFile(GUC_SIGHUP);
        EXPECT_EQ(get("work_mem"), "3000");
    }
}

TEST_F(ConfigFileTest, AFileWithAnErrorChangesNothing)
{
    // The bad port is well-formed and fails only on its range. Good lines stand on both sides of
    // it, to show that neither the earlier nor the later one takes effect.
    write("work_mem = 2048\nport = 0\nfsync = off\n");
    EXPECT_ZQ_ERROR(ProcessConfigFile(GUC_ZEQUHUB), ERRCODE_INVALID_PARAMETER_VALUE,
                    "0 is outside the valid range for parameter \"port\" (1 .. 65535)");
    EXPECT_EQ(get("work_mem"), "1024");
    EXPECT_EQ(get("fsync"), "on");

    // On reload the error is only logged, and still nothing changes.
    std::string text;
    // The faulty line is at index 13, with 13 good lines before it and 6 after. Had the good ones
    // been applied, work_mem would end at 119.
    for (int i = 0; i < 20; i++)
        text +=
            i == 13 ? "statement_timeout = -5\n" : "work_mem = " + std::to_string(100 + i) + "\n";
    write(text);
    ProcessConfigFile(GUC_SIGHUP);
    EXPECT_EQ(get("work_mem"), "1024");

    // At start a value for an internal variable stops everything.
    write("block_size = 4096\n");
    EXPECT_ZQ_ERROR(ProcessConfigFile(GUC_ZEQUHUB), ERRCODE_CANT_CHANGE_RUNTIME_PARAM,
                    "parameter \"block_size\" cannot be changed");
}

TEST_F(ConfigFileTest, ReloadRules)
{
    write("port = 6000\nwork_mem = 3000\n");
    ProcessConfigFile(GUC_ZEQUHUB);
    EXPECT_EQ(get("port"), "6000");

    // A variable fixed at start changed in the file is silently kept.
    write("port = 7000\nwork_mem = 4000\n");
    ProcessConfigFile(GUC_SIGHUP);
    EXPECT_EQ(get("port"), "6000");
    EXPECT_EQ(get("work_mem"), "4000");

    // The command line outranks the file.
    SetConfigOption("work_mem", "5000", GUC_ZEQUHUB, GUC_S_ARGV);
    // The file still says work_mem = 4000, so this reload really does try to replace the 5000.
    ProcessConfigFile(GUC_SIGHUP);
    EXPECT_EQ(get("work_mem"), "5000");

    // Lines removed from the file leave the last value.
    write("# empty\n");
    ProcessConfigFile(GUC_SIGHUP);
    EXPECT_EQ(get("port"), "6000");
}

TEST_F(ConfigFileTest, CustomClassesTakeEffectWhileReading)
{
    // The order of the lines matters: the class has to be declared before the first setting that
    // uses it, because it takes effect during the same read.
    write("custom_variable_classes = 'myclass'\nmyclass.opt = 3\n");
    ProcessConfigFile(GUC_ZEQUHUB);
    EXPECT_EQ(get("myclass.opt"), "3");

    write("otherclass.opt = 3\n");
    EXPECT_ZQ_ERROR(ProcessConfigFile(GUC_ZEQUHUB), ERRCODE_UNDEFINED_OBJECT,
                    "unrecognized configuration parameter \"otherclass.opt\"");
}

TEST_F(ConfigFileTest, MissingFile)
{
    // TearDown unlinks the path again; that call just fails, and its result is ignored.
    unlink(path.c_str());
    std::string expected =
        "could not open configuration file \"" + path + "\": No such file or directory";
    EXPECT_ZQ_ERROR(ProcessConfigFile(GUC_ZEQUHUB), ERRCODE_UNDEFINED_FILE, expected.c_str());
}

TEST_F(ConfigFileTest, LongLinesAreRead)
{
    // The single token of 40000 characters would come back shortened if the reader cut lines to a
    // small fixed buffer.
    std::string value(40000, 'v');
    write("archive_command = '" + value + "'\n");
    ProcessConfigFile(GUC_ZEQUHUB);
    EXPECT_EQ(get("archive_command"), value);
}

TEST_F(ConfigFileTest, SampleFileIsAcceptedUncommented)
{
    std::ifstream in(ZQ_CONF_SAMPLE);
    ASSERT_TRUE(in.good());
    std::string text, line;
    int settings = 0;
    while (std::getline(in, line)) {
        // "#name = value" lines become settings; the rest stay comments.
        if (line.size() > 1 && line[0] == '#' && isalpha((unsigned char)line[1])) {
            line.erase(0, 1);
            settings++;
        }
        text += line + "\n";
    }
    // The exact count guards against the test passing on a file where few lines were uncommented.
    // It has to be changed whenever a setting is added to the sample or removed from it.
    EXPECT_EQ(settings, 145);
    write(text);
    ErrorData *e = zq_catch_error([&] { ProcessConfigFile(GUC_ZEQUHUB); });
    EXPECT_EQ(e, nullptr) << (e ? e->message : "");
    EXPECT_EQ(get("max_connections"), "100");
    EXPECT_EQ(get("log_filename"), "zequantodb-%Y-%m-%d_%H%M%S.log");
}

TEST(GucScanstr, Unquoting)
{
    // In '\1234' the escape takes 123, octal for 83 or "S", and leaves the 4 as an ordinary
    // character.
    struct {
        const char *token, *expected;
    } cases[] = {
        {"''", ""},         {"'it''s'", "it's"}, {"'\\b\\f\\n\\r\\t'", "\b\f\n\r\t"},
        {"'\\1234'", "S4"}, // at most three octal digits
        {"'\\7x'", "\7x"},  {"'\\''", "'"},      {"'\\z'", "z"},
    };
    for (const auto &c : cases) {
        char *s = GUC_scanstr(c.token);
        EXPECT_STREQ(s, c.expected) << c.token;
        // The result is a malloc'ed string that belongs to the caller.
        free(s);
    }
}

TEST(SelectConfigFiles, LocatesTheFilesInTheDataDirectory)
{
    char tmpl[] = "/tmp/zq_data_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    restore_builtin_tables();
    InitializeGUCOptions();

    EXPECT_FALSE(SelectConfigFiles(dir.c_str(), "zequhub")); // no file yet
    std::ofstream(dir + "/zequantodb.conf") << "work_mem = 2222\n";
    // The directory is passed with a trailing "/./", and the checks below expect it without, so
    // the path must be cleaned up before it is stored or joined with file names.
    ASSERT_TRUE(SelectConfigFiles((dir + "/./").c_str(), "zequhub"));
    EXPECT_EQ(std::string(GetConfigOption("config_file")), dir + "/zequantodb.conf");
    EXPECT_EQ(std::string(GetConfigOption("data_directory")), dir);
    EXPECT_EQ(std::string(GetConfigOption("hba_file")), dir + "/zq_hba.conf");
    EXPECT_EQ(std::string(GetConfigOption("ident_file")), dir + "/zq_ident.conf");
    // No test code calls ProcessConfigFile here: SelectConfigFiles reads the file it has found and
    // applies it.
    EXPECT_EQ(std::string(GetConfigOption("work_mem")), "2222");
    EXPECT_EQ(std::string(DataDir), dir);

    // rmdir removes only an empty directory, so the file has to go first.
    unlink((dir + "/zequantodb.conf").c_str());
    rmdir(dir.c_str());
}

} // namespace
