/*
 * The SQL help table generated from clients/zqsh/sql_help.txt: every
 * command \h knows is there, in order, and each synopsis starts with a
 * word of the keyword list; \h * shows every entry.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "clients/zqsh/help.h"
#include "clients/zqsh/sql_help.h"
#include "port/keywords.h"
#include "tests/zqsh/zqsh_test.h"

namespace
{

// Checks the generated QL_HELP table and the output of showSqlHelp against one list of command
// names. The first test walks the table itself up to its null entry; the second runs the star form
// in a child process and picks the names out of the printed text. Both compare complete sequences
// with this list, so a command added to the help must be added here at the same position. The
// order is not strictly alphabetical: ALTER OPERATOR CLASS stands before ALTER OPERATOR, and the
// CREATE and DROP forms do likewise.
const char *const COMMAND_NAMES[] = {"ABORT",
                                     "ALTER AGGREGATE",
                                     "ALTER CONVERSION",
                                     "ALTER DATABASE",
                                     "ALTER DOMAIN",
                                     "ALTER FUNCTION",
                                     "ALTER GROUP",
                                     "ALTER INDEX",
                                     "ALTER LANGUAGE",
                                     "ALTER OPERATOR CLASS",
                                     "ALTER OPERATOR",
                                     "ALTER ROLE",
                                     "ALTER SCHEMA",
                                     "ALTER SEQUENCE",
                                     "ALTER TABLE",
                                     "ALTER TABLESPACE",
                                     "ALTER TRIGGER",
                                     "ALTER TYPE",
                                     "ALTER USER",
                                     "ANALYZE",
                                     "BEGIN",
                                     "CHECKPOINT",
                                     "CLOSE",
                                     "CLUSTER",
                                     "COMMENT",
                                     "COMMIT",
                                     "COMMIT PREPARED",
                                     "COPY",
                                     "CREATE AGGREGATE",
                                     "CREATE CAST",
                                     "CREATE CONSTRAINT TRIGGER",
                                     "CREATE CONVERSION",
                                     "CREATE DATABASE",
                                     "CREATE DOMAIN",
                                     "CREATE FUNCTION",
                                     "CREATE GROUP",
                                     "CREATE INDEX",
                                     "CREATE LANGUAGE",
                                     "CREATE OPERATOR CLASS",
                                     "CREATE OPERATOR",
                                     "CREATE ROLE",
                                     "CREATE RULE",
                                     "CREATE SCHEMA",
                                     "CREATE SEQUENCE",
                                     "CREATE TABLE",
                                     "CREATE TABLE AS",
                                     "CREATE TABLESPACE",
                                     "CREATE TRIGGER",
                                     "CREATE TYPE",
                                     "CREATE USER",
                                     "CREATE VIEW",
                                     "DEALLOCATE",
                                     "DECLARE",
                                     "DELETE",
                                     "DROP AGGREGATE",
                                     "DROP CAST",
                                     "DROP CONVERSION",
                                     "DROP DATABASE",
                                     "DROP DOMAIN",
                                     "DROP FUNCTION",
                                     "DROP GROUP",
                                     "DROP INDEX",
                                     "DROP LANGUAGE",
                                     "DROP OPERATOR CLASS",
                                     "DROP OPERATOR",
                                     "DROP ROLE",
                                     "DROP RULE",
                                     "DROP SCHEMA",
                                     "DROP SEQUENCE",
                                     "DROP TABLE",
                                     "DROP TABLESPACE",
                                     "DROP TRIGGER",
                                     "DROP TYPE",
                                     "DROP USER",
                                     "DROP VIEW",
                                     "END",
                                     "EXECUTE",
                                     "EXPLAIN",
                                     "FETCH",
                                     "GRANT",
                                     "INSERT",
                                     "LISTEN",
                                     "LOAD",
                                     "LOCK",
                                     "MOVE",
                                     "NOTIFY",
                                     "PREPARE",
                                     "PREPARE TRANSACTION",
                                     "REINDEX",
                                     "RELEASE SAVEPOINT",
                                     "RESET",
                                     "REVOKE",
                                     "ROLLBACK",
                                     "ROLLBACK PREPARED",
                                     "ROLLBACK TO SAVEPOINT",
                                     "SAVEPOINT",
                                     "SELECT",
                                     "SELECT INTO",
                                     "SET",
                                     "SET CONSTRAINTS",
                                     "SET ROLE",
                                     "SET SESSION AUTHORIZATION",
                                     "SET TRANSACTION",
                                     "SHOW",
                                     "START TRANSACTION",
                                     "TRUNCATE",
                                     "UNLISTEN",
                                     "UPDATE",
                                     "VACUUM"};

// Gathers the names while checking each entry by itself, then compares the whole sequence once.
// The entry checks do not stop the test, so one run reports every bad entry, labelled with its
// command.
TEST(SqlHelpTable, EveryCommandInOrderWithAKeywordFirst)
{
    std::vector<std::string> names;
    // The loop ends at the entry whose cmd is null and does not use QL_HELP_COUNT, which leaves
    // the count to be checked independently below.
    for (int i = 0; QL_HELP[i].cmd != nullptr; i++) {
        const SqlHelpEntry &e = QL_HELP[i];
        names.push_back(e.cmd);
        EXPECT_NE(e.help[0], '\0') << e.cmd;
        // Takes the characters before the first space, newline or opening parenthesis, so a
        // synopsis beginning "ABORT [" gives "ABORT". If none of the three occurs, the whole
        // synopsis is the word.
        std::string first_word(e.syntax, strcspn(e.syntax, " \n("));
        // The lookup returns null for a word that is not in the keyword list.
        EXPECT_NE(ScanKeywordLookup(first_word.c_str()), nullptr) << e.cmd << ": " << first_word;
        // Only the last character matters here; newlines within a synopsis of several lines are
        // allowed.
        EXPECT_NE(e.syntax[strlen(e.syntax) - 1], '\n') << e.cmd;
    }
    // Vector equality covers length, content and order together, so a missing, extra, repeated or
    // misplaced command fails here.
    EXPECT_EQ(names, std::vector<std::string>(std::begin(COMMAND_NAMES), std::end(COMMAND_NAMES)));
    // The null entry at the end is not part of the count, since the loop stops before adding it to
    // names.
    EXPECT_EQ(QL_HELP_COUNT, (int)names.size());

    // The name comparison would still pass if descriptions were attached to the wrong commands.
    // These samples tie text to name at the first entry and at the last two, where a shift by one
    // row would show.
    const struct {
        const char *cmd;
        const char *help;
    } quoted[] = {{"ABORT", "abort the current transaction"},
                  {"UPDATE", "update rows of a table"},
                  {"VACUUM", "garbage-collect and optionally analyze a database"}};
    // Entries are found by name, so the samples do not depend on positions in the table. A name
    // that is not found checks nothing here, but the sequence comparison above has already failed
    // in that case.
    for (const auto &q : quoted) {
        for (int i = 0; QL_HELP[i].cmd != nullptr; i++) {
            if (strcmp(QL_HELP[i].cmd, q.cmd) == 0) {
                EXPECT_STREQ(QL_HELP[i].help, q.help);
            }
        }
    }
}

// Adds nothing to the base fixture; it gives the test below the ZqshTest set-up under a suite name
// of its own. The table test above only reads constant data and needs no fixture.
class SqlHelpTest : public ZqshTest
{
};

// Covers the path from table to printed text: an entry that is present in the table but skipped or
// reordered when shown fails here and not in the table test.
TEST_F(SqlHelpTest, StarShowsEveryEntry)
{
    // The help goes to standard output, which runInChild captures and hands back in r.out.
    ChildResult r = runInChild([] {
        showSqlHelp("*", 0);
        return 0;
    });
    std::vector<std::string> shown;
    std::istringstream lines(r.out);
    std::string line;
    // Keeps only lines that begin with the label; rfind with position 0 matches nowhere else. The
    // label is 13 characters, "Command:" and five spaces, so substr(13) turns "Command:     ABORT"
    // into "ABORT". getline has already removed the newline, and description and synopsis lines
    // are passed over.
    while (std::getline(lines, line))
        if (line.rfind("Command:     ", 0) == 0)
            shown.push_back(line.substr(13));
    // Names must match to the last character, so trailing blanks after a printed command would
    // fail as well.
    EXPECT_EQ(shown, std::vector<std::string>(std::begin(COMMAND_NAMES), std::end(COMMAND_NAMES)));
}

} // namespace
