// The grammar's cases, written as SQL block files in cases/ (format in
// tests/README.md): each block's SQL is parsed, and the result is one line
// per statement in the tree form of tests/support/tree_dump.h, or the ERROR
// the parse raises, after any warning it gives.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "server/nodes/list.h"
#include "server/parser/parser.h"
#include "tests/support/sql_blocks.h"
#include "tests/support/tree_dump.h"

namespace
{

std::string parse_result(const char *sql)
{
    return run_reporting([sql] {
        List *stmts = raw_parser(sql);
        if (stmts == NIL)
            return std::string("(no statements)");
        std::string out;
        ListCell *l;
        foreach (l, stmts)
            out += (out.empty() ? "" : "\n") + dump_node(lfirst(l));
        return out;
    });
}

class ParserCases : public testing::TestWithParam<std::string>
{
};

TEST_P(ParserCases, File)
{
    check_sql_blocks(GetParam(), parse_result);
}

INSTANTIATE_TEST_SUITE_P(, ParserCases,
                         testing::ValuesIn(sql_block_files(ZQ_PARSER_CASES, ".test")),
                         sql_block_test_name);

/* The statement nodes the grammar builds. */
const char *const statement_kinds[] = {
    "InsertStmt",
    "DeleteStmt",
    "UpdateStmt",
    "SelectStmt",
    "AlterTableStmt",
    "AlterDomainStmt",
    "GrantStmt",
    "GrantRoleStmt",
    "ClosePortalStmt",
    "ClusterStmt",
    "CopyStmt",
    "CreateStmt",
    "DefineStmt",
    "DropStmt",
    "TruncateStmt",
    "CommentStmt",
    "FetchStmt",
    "IndexStmt",
    "CreateFunctionStmt",
    "AlterFunctionStmt",
    "RemoveAggrStmt",
    "RemoveFuncStmt",
    "RemoveOperStmt",
    "RenameStmt",
    "RuleStmt",
    "NotifyStmt",
    "ListenStmt",
    "UnlistenStmt",
    "TransactionStmt",
    "ViewStmt",
    "LoadStmt",
    "CreateDomainStmt",
    "NewbaseStmt",
    "DelbaseStmt",
    "VacuumStmt",
    "ExplainStmt",
    "CreateSeqStmt",
    "AlterSeqStmt",
    "VariableSetStmt",
    "VariableShowStmt",
    "VariableResetStmt",
    "CreateTrigStmt",
    "DropPropertyStmt",
    "CreatePLangStmt",
    "DropPLangStmt",
    "CreateRoleStmt",
    "AlterRoleStmt",
    "DropRoleStmt",
    "LockStmt",
    "ConstraintsSetStmt",
    "ReindexStmt",
    "CheckPointStmt",
    "CreateSchemaStmt",
    "AlterDatabaseStmt",
    "AlterDatabaseSetStmt",
    "AlterRoleSetStmt",
    "CreateConversionStmt",
    "CreateCastStmt",
    "DropCastStmt",
    "CreateOpClassStmt",
    "RemoveOpClassStmt",
    "PrepareStmt",
    "ExecuteStmt",
    "DeallocateStmt",
    "DeclareCursorStmt",
    "CreateTableSpaceStmt",
    "DropTableSpaceStmt",
    "AlterObjectSchemaStmt",
    "AlterOwnerStmt",
    "CompositeTypeStmt",
};

/* The kind at the top of a tree line ("{SELECT ..." and the set operations
 * are a SelectStmt). */
std::string top_kind(const std::string &tree)
{
    std::string word = tree.substr(1, tree.find_first_of(" }") - 1);
    for (const char *setop : {"SELECT", "UNION", "INTERSECT", "EXCEPT"})
        if (word == setop)
            return "SelectStmt";
    return word;
}

// Every block of the corpus parses into one statement, and every statement
// node kind the grammar makes is at the top of one of them.
TEST(ParserCorpus, EveryStatementKindHasAnExample)
{
    std::set<std::string> seen;
    for (const SqlBlock &b : read_sql_blocks(std::string(ZQ_PARSER_CASES) + "/corpus.test")) {
        EXPECT_TRUE(b.expected.find('\n') == std::string::npos && b.expected[0] == '{')
            << "corpus.test:" << b.line << " is not one statement:\n"
            << b.expected;
        seen.insert(top_kind(b.expected));
    }
    for (const char *kind : statement_kinds)
        EXPECT_TRUE(seen.count(kind)) << "no example of " << kind;
}

} // namespace
