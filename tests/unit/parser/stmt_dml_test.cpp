// INSERT, UPDATE, DELETE, COPY, TRUNCATE and LOCK: SQL text against the raw
// statement nodes.
#include <gtest/gtest.h>

#include "stmt_test_util.h"

namespace
{

using stmt_test::defs;
using stmt_test::names;
using stmt_test::show;

// A row names the text expected from three places in the node: the column list, the value list and
// the query. A row with VALUES expects "<>" for the query, and a row with a query expects no
// values. DEFAULT VALUES leaves all three without content. Parentheses around the query leave no
// trace in the tree.
TEST(StmtInsert, Forms)
{
    static const struct {
        const char *sql;
        const char *columns;
        const char *values;
        const char *select;
    } cases[] = {
        {"INSERT INTO t VALUES (1, 'x')", "", "1,'x'", "<>"},
        {"INSERT INTO t DEFAULT VALUES", "", "", "<>"},
        {"INSERT INTO t SELECT a FROM u", "", "", "{SELECT a FROM u}"},
        {"INSERT INTO t (SELECT 1)", "", "", "{SELECT 1}"},
        {"INSERT INTO t (a, b) VALUES (1, DEFAULT)", "a,b", "1,<default>", "<>"},
        {"INSERT INTO t (a) SELECT 2", "a", "", "{SELECT 2}"},
        {"INSERT INTO t (a) (SELECT 2)", "a", "", "{SELECT 2}"},
    };
    for (const auto &c : cases) {
        InsertStmt *n = PARSE_AS(InsertStmt, c.sql);
        // ASSERT_NE returns from the test function, so a null node is never dereferenced, but the
        // rows after it are not run either.
        ASSERT_NE(n, nullptr);
        EXPECT_STREQ(n->relation->relname, "t") << c.sql;
        std::string cols, vals;
        const ListCell *l;
        // Both lists hold ResTarget nodes, each filled in on one side: a column has a name and no
        // val, a value has a val and no name. The two loops check the unused side as well as the
        // used one.
        foreach (l, n->columns) {
            const ResTarget *r = (const ResTarget *)lfirst(l);
            EXPECT_EQ(r->val, nullptr) << c.sql;
            cols += (cols.empty() ? "" : ",") + std::string(r->name);
        }
        foreach (l, n->targetList) {
            const ResTarget *r = (const ResTarget *)lfirst(l);
            EXPECT_EQ(r->name, nullptr) << c.sql;
            // DEFAULT is a node of its own rather than an expression, so it is picked out before
            // show() is called. VALUES (1, DEFAULT) therefore gives "1,<default>".
            vals += (vals.empty() ? "" : ",") +
                    (IsA(r->val, SetToDefault) ? std::string("<default>") : show(r->val));
        }
        EXPECT_EQ(cols, c.columns) << c.sql;
        EXPECT_EQ(vals, c.values) << c.sql;
        EXPECT_EQ(show(n->selectStmt), c.select) << c.sql;
    }
}

// A column target may carry a subscript or a field after its name. The first identifier stays in
// name and the rest goes to indirection, so a[1] splits into "a" and "[1]", and b.c into "b" and
// "c". In this position b is the column and not a table.
TEST(StmtInsert, ColumnIndirection)
{
    InsertStmt *n = PARSE_AS(InsertStmt, "INSERT INTO s.t (a[1], b.c) VALUES (1, DEFAULT)");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(show(n->relation), "s.t");
    ASSERT_EQ(list_length(n->columns), 2);
    const ResTarget *a = (const ResTarget *)linitial(n->columns);
    const ResTarget *b = (const ResTarget *)lsecond(n->columns);
    EXPECT_STREQ(a->name, "a");
    EXPECT_EQ(names(a->indirection), "[1]");
    EXPECT_STREQ(b->name, "b");
    EXPECT_EQ(names(b->indirection), "c");
    EXPECT_TRUE(IsA(((const ResTarget *)lsecond(n->targetList))->val, SetToDefault));
}

// The three spellings of a target give three inhOpt values: ONLY t gives INH_NO, t* gives INH_YES
// and a bare t gives INH_DEFAULT. The bare form must stay distinct from the starred one, so that
// the choice is still open after parsing.
TEST(StmtUpdateDelete, Forms)
{
    UpdateStmt *u = PARSE_AS(UpdateStmt, "UPDATE ONLY t SET a = DEFAULT, b[2] = b[1] + 1 "
                                         "FROM u WHERE t.x = u.x");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->relation->inhOpt, INH_NO);
    EXPECT_EQ(u->relation->alias, nullptr);
    ASSERT_EQ(list_length(u->targetList), 2);
    const ResTarget *a = (const ResTarget *)linitial(u->targetList);
    const ResTarget *b = (const ResTarget *)lsecond(u->targetList);
    EXPECT_STREQ(a->name, "a");
    EXPECT_TRUE(IsA(a->val, SetToDefault));
    EXPECT_STREQ(b->name, "b");
    // A subscript is stored differently on the two sides of the assignment. On the left, [2] is
    // the indirection of the ResTarget; on the right, b[1] is an expression that wraps the column,
    // shown in prefix form as (IND b [1]) inside the addition.
    EXPECT_EQ(names(b->indirection), "[2]");
    EXPECT_EQ(show(b->val), "(+ (IND b [1]) 1)");
    EXPECT_EQ(names(u->fromClause), "u");
    EXPECT_EQ(show(u->whereClause), "(= t.x u.x)");

    UpdateStmt *star = PARSE_AS(UpdateStmt, "UPDATE t* SET a = 1");
    ASSERT_NE(star, nullptr);
    EXPECT_EQ(star->relation->inhOpt, INH_YES);
    EXPECT_EQ(star->whereClause, nullptr);

    DeleteStmt *d = PARSE_AS(DeleteStmt, "DELETE FROM t USING u, v WHERE t.a = u.a");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(show(d->relation), "t");
    EXPECT_EQ(d->relation->inhOpt, INH_DEFAULT);
    EXPECT_EQ(names(d->usingClause), "u,v");
    EXPECT_EQ(show(d->whereClause), "(= t.a u.a)");

    // With no USING and no WHERE, both fields are null rather than an empty list or a constant
    // true condition.
    DeleteStmt *all = PARSE_AS(DeleteStmt, "DELETE FROM t");
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->usingClause, nullptr);
    EXPECT_EQ(all->whereClause, nullptr);
}

// An expected string is the SQLSTATE, then the message, which quotes the first token that does not
// fit. In the first row the parser has taken t as the target and stops at x. Where the text runs
// out, as after SET a, the message says "at end of input" instead of quoting a token.
TEST(StmtUpdateDelete, Errors)
{
    static const stmt_test::ErrorCase cases[] = {
        // the target of UPDATE and DELETE takes no alias
        {"UPDATE t x SET a = 1", "42601 syntax error at or near \"x\""},
        {"DELETE FROM t AS x", "42601 syntax error at or near \"AS\""},
        {"INSERT INTO t VALUES ()", "42601 syntax error at or near \")\""},
        {"UPDATE t SET a", "42601 syntax error at end of input"},
    };
    stmt_test::expect_failures(cases, std::size(cases));
}

// The options keep their documented order: the BINARY prefix, WITH OIDS,
// DELIMITERS, then the trailing ones as written.
TEST(StmtCopy, Options)
{
    // A null file stands for both STDIN and STDOUT, so the direction has to be read from is_from.
    // BINARY and OIDS give the same entries as a prefix or WITH OIDS as they do among the trailing
    // options; just their place in the list differs.
    static const struct {
        const char *sql;
        bool is_from;
        const char *file;
        const char *columns;
        const char *options;
    } cases[] = {
        {"COPY t FROM STDIN", true, nullptr, "", ""},
        {"COPY t TO STDOUT", false, nullptr, "", ""},
        {"COPY BINARY t TO 'f' WITH OIDS USING DELIMITERS '|' CSV", false, "f", "",
         "binary=1 oids=1 delimiter='|' csv=1"},
        {"COPY t (a, b) FROM '/x' DELIMITERS ','", true, "/x", "a,b", "delimiter=','"},
        {"COPY t FROM STDIN WITH NULL AS 'n' DELIMITER ';' HEADER QUOTE '\"' ESCAPE AS '\\\\' "
         "BINARY OIDS",
         true, nullptr, "",
         "null='n' delimiter=';' header=1 quote='\"' escape='\\' binary=1 oids=1"},
        {"COPY t TO STDOUT CSV FORCE QUOTE a, b", false, nullptr, "", "csv=1 force_quote=(a,b)"},
        {"COPY t FROM STDIN CSV FORCE NOT NULL c", true, nullptr, "", "csv=1 force_notnull=(c)"},
    };
    for (const auto &c : cases) {
        CopyStmt *n = PARSE_AS(CopyStmt, c.sql);
        ASSERT_NE(n, nullptr);
        EXPECT_STREQ(n->relation->relname, "t") << c.sql;
        EXPECT_EQ(n->isFrom, c.is_from) << c.sql;
        if (c.file == nullptr)
            EXPECT_EQ(n->fileName, nullptr) << c.sql;
        else
            EXPECT_STREQ(n->fileName, c.file) << c.sql;
        EXPECT_EQ(names(n->columns), c.columns) << c.sql;
        // Backslashes are reduced twice in the ESCAPE row. The four in the C++ source are two in
        // the SQL text, and the SQL string literal turns those into one, which is what the
        // expected '\\' holds once compiled.
        EXPECT_EQ(defs(n->options), c.options) << c.sql;
    }
}

TEST(StmtTruncateLock, Forms)
{
    TruncateStmt *t = PARSE_AS(TruncateStmt, "TRUNCATE TABLE a, s.b");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(names(t->relationList), "a,s.b");
    t = PARSE_AS(TruncateStmt, "TRUNCATE a");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(names(t->relationList), "a");

    // The modes are written as plain numbers, so a renumbering of the lock modes shows up here. A
    // LOCK without an IN clause gets 8, the same as ACCESS EXCLUSIVE. Several names begin alike
    // and differ in a later word: SHARE is 5, SHARE UPDATE EXCLUSIVE 4 and SHARE ROW EXCLUSIVE 6.
    static const struct {
        const char *sql;
        int mode;
        bool nowait;
    } locks[] = {
        {"LOCK t", 8, false},
        {"LOCK TABLE t IN ACCESS SHARE MODE", 1, false},
        {"LOCK t IN ROW SHARE MODE", 2, false},
        {"LOCK t IN ROW EXCLUSIVE MODE", 3, false},
        {"LOCK t IN SHARE UPDATE EXCLUSIVE MODE", 4, false},
        {"LOCK TABLE t IN SHARE MODE NOWAIT", 5, true},
        {"LOCK t IN SHARE ROW EXCLUSIVE MODE", 6, false},
        {"LOCK t IN EXCLUSIVE MODE", 7, false},
        {"LOCK t, u IN ACCESS EXCLUSIVE MODE", 8, false},
        {"LOCK t NOWAIT", 8, true},
    };
    for (const auto &c : locks) {
        LockStmt *n = PARSE_AS(LockStmt, c.sql);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->lockMode, c.mode) << c.sql;
        EXPECT_EQ(n->nowait, c.nowait) << c.sql;
    }
    // ROW alone is not a mode. The parser has accepted ROW as the start of a longer name, so the
    // error falls on MODE and not on ROW.
    EXPECT_EQ(stmt_test::parse_failure("LOCK t IN ROW MODE"),
              "42601 syntax error at or near \"MODE\"");
}

} // namespace
