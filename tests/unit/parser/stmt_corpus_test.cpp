// The statement corpus (statements_corpus.sql): every line parses alone into
// one statement of the kind written after it, and every statement node kind
// the grammar makes has an example.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>

#include "stmt_test_util.h"

namespace
{

// Builds one map entry from a bare node name, once as text and once as its tag: KIND(CopyStmt)
// becomes the pair "CopyStmt" and T_CopyStmt. Name and tag thus cannot drift apart.
#define KIND(name)                                                                                 \
    {                                                                                              \
#name, T_##name                                                                            \
    }

/* The statement nodes the grammar builds, by name. */
const std::map<std::string, NodeTag> statement_kinds = {
    KIND(InsertStmt),
    KIND(DeleteStmt),
    KIND(UpdateStmt),
    KIND(SelectStmt),
    KIND(AlterTableStmt),
    KIND(AlterDomainStmt),
    KIND(GrantStmt),
    KIND(GrantRoleStmt),
    KIND(ClosePortalStmt),
    KIND(ClusterStmt),
    KIND(CopyStmt),
    KIND(CreateStmt),
    KIND(DefineStmt),
    KIND(DropStmt),
    KIND(TruncateStmt),
    KIND(CommentStmt),
    KIND(FetchStmt),
    KIND(IndexStmt),
    KIND(CreateFunctionStmt),
    KIND(AlterFunctionStmt),
    KIND(RemoveAggrStmt),
    KIND(RemoveFuncStmt),
    KIND(RemoveOperStmt),
    KIND(RenameStmt),
    KIND(RuleStmt),
    KIND(NotifyStmt),
    KIND(ListenStmt),
    KIND(UnlistenStmt),
    KIND(TransactionStmt),
    KIND(ViewStmt),
    KIND(LoadStmt),
    KIND(CreateDomainStmt),
    KIND(NewbaseStmt),
    KIND(DelbaseStmt),
    KIND(VacuumStmt),
    KIND(ExplainStmt),
    KIND(CreateSeqStmt),
    KIND(AlterSeqStmt),
    KIND(VariableSetStmt),
    KIND(VariableShowStmt),
    KIND(VariableResetStmt),
    KIND(CreateTrigStmt),
    KIND(DropPropertyStmt),
    KIND(CreatePLangStmt),
    KIND(DropPLangStmt),
    KIND(CreateRoleStmt),
    KIND(AlterRoleStmt),
    KIND(DropRoleStmt),
    KIND(LockStmt),
    KIND(ConstraintsSetStmt),
    KIND(ReindexStmt),
    KIND(CheckPointStmt),
    KIND(CreateSchemaStmt),
    KIND(AlterDatabaseStmt),
    KIND(AlterDatabaseSetStmt),
    KIND(AlterRoleSetStmt),
    KIND(CreateConversionStmt),
    KIND(CreateCastStmt),
    KIND(DropCastStmt),
    KIND(CreateOpClassStmt),
    KIND(RemoveOpClassStmt),
    KIND(PrepareStmt),
    KIND(ExecuteStmt),
    KIND(DeallocateStmt),
    KIND(DeclareCursorStmt),
    KIND(CreateTableSpaceStmt),
    KIND(DropTableSpaceStmt),
    KIND(AlterObjectSchemaStmt),
    KIND(AlterOwnerStmt),
    KIND(CompositeTypeStmt),
};

// The check runs both ways. A corpus line must yield the kind it names, and a kind in
// statement_kinds must have a line. A new entry in the map therefore needs a line in the corpus as
// well.
TEST(StmtCorpus, EveryLineParsesToItsKind)
{
    const char *path = ZQ_STMT_CORPUS;
    std::ifstream in(path);
    ASSERT_TRUE(in.is_open()) << "cannot open " << path;

    std::set<std::string> seen;
    std::string line;
    int lineno = 0;
    while (std::getline(in, line)) {
        lineno++;
        // rfind with start 0 can match just at the front of the line, so this skips lines that
        // begin with a comment and keeps those with a comment further on.
        if (line.empty() || line.rfind("--", 0) == 0)
            continue;
        // The last marker on the line counts, so a comment inside the statement stays in the SQL.
        // For "CHECKPOINT; -- CheckPointStmt" the mark is 12, the SQL is what stands before it,
        // and the kind starts at 15. The kind runs to the end of the line, so a trailing blank
        // would make it unknown.
        size_t mark = line.rfind("-- ");
        ASSERT_NE(mark, std::string::npos) << "line " << lineno << " names no kind";
        std::string sql = line.substr(0, mark);
        std::string kind = line.substr(mark + 3);
        auto expected = statement_kinds.find(kind);
        ASSERT_NE(expected, statement_kinds.end())
            << "line " << lineno << ": unknown kind " << kind;

        List *stmts = nullptr;
        ErrorData *e = zq_catch_error([&] { stmts = raw_parser(sql.c_str()); });
        if (e != nullptr) {
            ADD_FAILURE() << "line " << lineno << ": " << e->message << "\n  " << sql;
            FreeErrorData(e);
            // A line that fails to parse does not stop the test, so one run reports the other bad
            // lines too. Its kind is not marked as seen and may be reported again at the end.
            continue;
        }
        // This must stop the test, because linitial below needs a list with a member.
        ASSERT_EQ(list_length(stmts), 1) << "line " << lineno;
        EXPECT_EQ(nodeTag(linitial(stmts)), expected->second) << "line " << lineno << ": " << sql;
        seen.insert(kind);
    }
    // Catches kinds whose last example was removed from the corpus.
    for (const auto &k : statement_kinds)
        EXPECT_TRUE(seen.count(k.first)) << "no example of " << k.first;
}

} // namespace
