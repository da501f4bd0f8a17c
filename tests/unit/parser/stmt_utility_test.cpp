// Transactions, SET/SHOW/RESET, cursors, prepared statements,
// notifications, LOAD, maintenance statements and EXPLAIN.
#include <gtest/gtest.h>

#include "stmt_test_util.h"

namespace
{

using stmt_test::defs;
using stmt_test::names;
using stmt_test::show;

TEST(StmtTransaction, Kinds)
{
    // Synonyms must give the same kind: END counts as COMMIT and ABORT as ROLLBACK, whereas BEGIN
    // and START keep kinds of their own. Transaction modes stay in written order, with or without
    // a comma between them. RELEASE savepoint checks that the keyword can itself be the name.
    static const struct {
        const char *sql;
        TransactionStmtKind kind;
        const char *options;
        const char *gid;
    } cases[] = {
        {"BEGIN", TRANS_STMT_BEGIN, "", nullptr},
        {"BEGIN WORK ISOLATION LEVEL SERIALIZABLE READ ONLY", TRANS_STMT_BEGIN,
         "transaction_isolation='serializable' transaction_read_only=1::zq_catalog.int4", nullptr},
        {"BEGIN TRANSACTION READ WRITE, ISOLATION LEVEL READ COMMITTED", TRANS_STMT_BEGIN,
         "transaction_read_only=0::zq_catalog.int4 transaction_isolation='read committed'",
         nullptr},
        {"START TRANSACTION ISOLATION LEVEL READ UNCOMMITTED", TRANS_STMT_START,
         "transaction_isolation='read uncommitted'", nullptr},
        {"START TRANSACTION ISOLATION LEVEL REPEATABLE READ", TRANS_STMT_START,
         "transaction_isolation='repeatable read'", nullptr},
        {"COMMIT", TRANS_STMT_COMMIT, "", nullptr},
        {"COMMIT WORK", TRANS_STMT_COMMIT, "", nullptr},
        {"END TRANSACTION", TRANS_STMT_COMMIT, "", nullptr},
        {"ROLLBACK", TRANS_STMT_ROLLBACK, "", nullptr},
        {"ABORT WORK", TRANS_STMT_ROLLBACK, "", nullptr},
        {"SAVEPOINT sp", TRANS_STMT_SAVEPOINT, "savepoint_name='sp'", nullptr},
        {"RELEASE SAVEPOINT sp", TRANS_STMT_RELEASE, "savepoint_name='sp'", nullptr},
        {"RELEASE sp", TRANS_STMT_RELEASE, "savepoint_name='sp'", nullptr},
        {"RELEASE savepoint", TRANS_STMT_RELEASE, "savepoint_name='savepoint'", nullptr},
        {"ROLLBACK TO SAVEPOINT sp", TRANS_STMT_ROLLBACK_TO, "savepoint_name='sp'", nullptr},
        {"ROLLBACK WORK TO sp", TRANS_STMT_ROLLBACK_TO, "savepoint_name='sp'", nullptr},
        {"PREPARE TRANSACTION 'g1'", TRANS_STMT_PREPARE, "", "g1"},
        {"COMMIT PREPARED 'g1'", TRANS_STMT_COMMIT_PREPARED, "", "g1"},
        {"ROLLBACK PREPARED 'g1'", TRANS_STMT_ROLLBACK_PREPARED, "", "g1"},
    };
    for (const auto &c : cases) {
        TransactionStmt *n = PARSE_AS(TransactionStmt, c.sql);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->kind, c.kind) << c.sql;
        // Savepoint names arrive as an option called savepoint_name, not in a field of their own.
        // Read-only modes print as an integer with a cast, isolation levels as a quoted string.
        EXPECT_EQ(defs(n->options), c.options) << c.sql;
        // globalId is filled by the two-phase forms (PREPARE TRANSACTION and the PREPARED pair);
        // elsewhere it must be null, which EXPECT_STREQ tells apart from an empty string.
        EXPECT_STREQ(n->globalId, c.gid) << c.sql;
    }
    // The transaction identifier has to be a string literal, so the bare word g1 is rejected.
    static const stmt_test::ErrorCase errors[] = {
        {"BEGIN ISOLATION LEVEL READ", "42601 syntax error at end of input"},
        {"COMMIT PREPARED g1", "42601 syntax error at or near \"g1\""},
        {"SAVEPOINT", "42601 syntax error at end of input"},
    };
    stmt_test::expect_failures(errors, std::size(errors));
}

TEST(StmtVariable, Set)
{
    // The interval numbers hold a field mask times 65536 plus a precision. HOUR is 1024 * 65536 +
    // 65535 = 67174399, where 65535 means no precision given. HOUR TO MINUTE uses mask 1024 + 2048
    // = 3072, giving 201392127. INTERVAL(2) without fields is 32767 * 65536 + 2 = 2147418114, and
    // INTERVAL(7) HOUR, cut to 6, is 1024 * 65536 + 6 = 67108870.
    static const struct {
        const char *sql;
        const char *name;
        const char *args;
        bool local;
    } cases[] = {
        {"SET a.b TO 1", "a.b", "1::zq_catalog.int4", false},
        {"SET x = DEFAULT", "x", "", false},
        {"SET LOCAL x TO 'y'", "x", "'y'", true},
        {"SET SESSION x TO y, -1.5, on, OFF, true, FALSE", "x",
         "'y',-1.5f::zq_catalog.float8,'on','off','true','false'", false},
        {"SET a.b.c = 2", "a.b.c", "2::zq_catalog.int4", false},
        {"SET TIME ZONE 'Europe/Paris'", "timezone", "'Europe/Paris'", false},
        {"SET TIME ZONE utc", "timezone", "'utc'", false},
        {"SET TIME ZONE -7", "timezone", "-7::zq_catalog.int4", false},
        {"SET TIME ZONE DEFAULT", "timezone", "", false},
        {"SET LOCAL TIME ZONE LOCAL", "timezone", "", true},
        {"SET TIME ZONE INTERVAL '+02:00' HOUR TO MINUTE", "timezone",
         "'+02:00'::zq_catalog.interval(201392127)", false},
        {"SET TIME ZONE INTERVAL '-3' HOUR", "timezone", "'-3'::zq_catalog.interval(67174399)",
         false},
        {"SET TIME ZONE INTERVAL '1:00'", "timezone", "'1:00'::zq_catalog.interval", false},
        {"SET TIME ZONE INTERVAL(2) '1:00'", "timezone", "'1:00'::zq_catalog.interval(2147418114)",
         false},
        // the precision is cut to the largest allowed, with a warning
        {"SET TIME ZONE INTERVAL(7) '1:00' HOUR", "timezone",
         "'1:00'::zq_catalog.interval(67108870)", false},
        {"SET NAMES 'LATIN1'", "client_encoding", "'LATIN1'", false},
        {"SET NAMES DEFAULT", "client_encoding", "", false},
        {"SET NAMES", "client_encoding", "", false},
        {"SET ROLE admin", "role", "'admin'", false},
        {"SET ROLE 'none'", "role", "'none'", false},
        {"SET SESSION AUTHORIZATION joe", "session_authorization", "'joe'", false},
        {"SET SESSION AUTHORIZATION DEFAULT", "session_authorization", "", false},
        {"SET TRANSACTION READ ONLY", "TRANSACTION", "transaction_read_only=1::zq_catalog.int4",
         false},
        {"SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL SERIALIZABLE",
         "SESSION CHARACTERISTICS", "transaction_isolation='serializable'", false},
        // keywords that are also variable names
        {"SET time TO 1", "time", "1::zq_catalog.int4", false},
        {"SET session TO 1", "session", "1::zq_catalog.int4", false},
        {"SET local TO 1", "local", "1::zq_catalog.int4", false},
    };
    for (const auto &c : cases) {
        VariableSetStmt *n = PARSE_AS(VariableSetStmt, c.sql);
        ASSERT_NE(n, nullptr);
        EXPECT_STREQ(n->name, c.name) << c.sql;
        // SET TRANSACTION and SET SESSION CHARACTERISTICS carry DefElem options, the other forms
        // plain values, so the first element picks the printer. The null test must precede
        // linitial, because DEFAULT, TIME ZONE LOCAL and a bare SET NAMES leave the list null;
        // names() then gives "".
        std::string args =
            n->args != nullptr && IsA(linitial(n->args), DefElem) ? defs(n->args) : names(n->args);
        EXPECT_EQ(args, c.args) << c.sql;
        // An explicit SESSION is the same as no scope word: both leave isLocal false.
        EXPECT_EQ(n->isLocal, c.local) << c.sql;
    }

    // A time zone offset has no use for days or seconds, so other field ranges fail with a message
    // of their own. The third case shows that a precision does not get round that check.
    static const stmt_test::ErrorCase errors[] = {
        {"SET TIME ZONE INTERVAL '1' DAY",
         "42601 time zone interval must be HOUR or HOUR TO MINUTE"},
        {"SET TIME ZONE INTERVAL '1' HOUR TO SECOND",
         "42601 time zone interval must be HOUR or HOUR TO MINUTE"},
        {"SET TIME ZONE INTERVAL(1) '1' MINUTE TO SECOND",
         "42601 time zone interval must be HOUR or HOUR TO MINUTE"},
        {"SET x TO", "42601 syntax error at end of input"},
    };
    stmt_test::expect_failures(errors, std::size(errors));
}

TEST(StmtVariable, ShowResetConstraints)
{
    // SHOW and RESET are expected to take the same forms and give the same names, so one table
    // serves both. The multi-word forms are turned into the underlying variable name, for example
    // TIME ZONE into "timezone".
    static const struct {
        const char *form;
        const char *name;
    } cases[] = {
        {"a.b", "a.b"},
        {"TIME ZONE", "timezone"},
        {"TRANSACTION ISOLATION LEVEL", "transaction_isolation"},
        {"SESSION AUTHORIZATION", "session_authorization"},
        {"ALL", "all"},
    };
    for (const auto &c : cases) {
        std::string sql = std::string("SHOW ") + c.form;
        VariableShowStmt *s = PARSE_AS(VariableShowStmt, sql.c_str());
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->name, c.name) << c.form;
        sql = std::string("RESET ") + c.form;
        VariableResetStmt *r = PARSE_AS(VariableResetStmt, sql.c_str());
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r->name, c.name) << c.form;
    }

    ConstraintsSetStmt *n = PARSE_AS(ConstraintsSetStmt, "SET CONSTRAINTS ALL DEFERRED");
    ASSERT_NE(n, nullptr);
    // ALL is represented by a null list, so code reading this node must take null as every
    // constraint and not as none.
    EXPECT_EQ(n->constraints, nullptr);
    EXPECT_TRUE(n->setDeferred);
    n = PARSE_AS(ConstraintsSetStmt, "SET CONSTRAINTS a, b IMMEDIATE");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(names(n->constraints), "a,b");
    EXPECT_FALSE(n->setDeferred);
    // a variable named constraints is still settable
    VariableSetStmt *v = PARSE_AS(VariableSetStmt, "SET constraints TO 1");
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->name, "constraints");
}

TEST(StmtCursor, DeclareFetchClose)
{
    // The options are bits added together: BINARY 1, SCROLL 2, NO SCROLL 4, INSENSITIVE 8 and WITH
    // HOLD 16. The first case is 1 + 2 + 16 = 19, the third 4 + 8 = 12 and the last 8 + 1 = 9.
    // WITHOUT HOLD adds nothing.
    static const struct {
        const char *sql;
        int options;
    } declares[] = {
        {"DECLARE c BINARY SCROLL CURSOR WITH HOLD FOR SELECT 1", 19},
        {"DECLARE c CURSOR FOR SELECT 1", 0},
        {"DECLARE c NO SCROLL INSENSITIVE CURSOR WITHOUT HOLD FOR SELECT 1", 12},
        {"DECLARE c INSENSITIVE BINARY CURSOR FOR (SELECT 1)", 9},
    };
    for (const auto &c : declares) {
        DeclareCursorStmt *n = PARSE_AS(DeclareCursorStmt, c.sql);
        ASSERT_NE(n, nullptr);
        EXPECT_STREQ(n->portalname, "c");
        EXPECT_EQ(n->options, c.options) << c.sql;
        // The parentheses around the query in the last case leave no trace in the tree.
        EXPECT_EQ(show(n->query), "{SELECT 1}") << c.sql;
    }

    // Each form is reduced to a direction and a count. FIRST is ABSOLUTE 1 and LAST is ABSOLUTE
    // -1, counted from the end. ALL is the count 2147483647, the largest 32-bit integer. A
    // negative count is not turned round: FETCH -5 stays FORWARD with -5.
    static const struct {
        const char *sql;
        FetchDirection direction;
        long count;
        bool move;
    } fetches[] = {
        {"FETCH c", FETCH_FORWARD, 1, false},
        {"FETCH FROM c", FETCH_FORWARD, 1, false},
        {"FETCH NEXT IN c", FETCH_FORWARD, 1, false},
        {"FETCH PRIOR FROM c", FETCH_BACKWARD, 1, false},
        {"FETCH FIRST FROM c", FETCH_ABSOLUTE, 1, false},
        {"FETCH LAST FROM c", FETCH_ABSOLUTE, -1, false},
        {"FETCH ABSOLUTE -3 FROM c", FETCH_ABSOLUTE, -3, false},
        {"FETCH RELATIVE 2 IN c", FETCH_RELATIVE, 2, false},
        {"FETCH 5 FROM c", FETCH_FORWARD, 5, false},
        {"FETCH -5 FROM c", FETCH_FORWARD, -5, false},
        {"FETCH ALL IN c", FETCH_FORWARD, 2147483647, false},
        {"FETCH FORWARD FROM c", FETCH_FORWARD, 1, false},
        {"FETCH FORWARD 7 FROM c", FETCH_FORWARD, 7, false},
        {"FETCH FORWARD ALL FROM c", FETCH_FORWARD, 2147483647, false},
        {"FETCH BACKWARD FROM c", FETCH_BACKWARD, 1, false},
        {"FETCH BACKWARD 2 FROM c", FETCH_BACKWARD, 2, false},
        {"MOVE BACKWARD ALL IN c", FETCH_BACKWARD, 2147483647, true},
        {"MOVE c", FETCH_FORWARD, 1, true},
        {"MOVE LAST IN c", FETCH_ABSOLUTE, -1, true},
        // FROM / IN may be left out after a direction
        {"FETCH NEXT c", FETCH_FORWARD, 1, false},
        {"FETCH 5 c", FETCH_FORWARD, 5, false},
        {"FETCH ABSOLUTE -2 c", FETCH_ABSOLUTE, -2, false},
        {"FETCH FORWARD c", FETCH_FORWARD, 1, false},
        {"FETCH ALL c", FETCH_FORWARD, 2147483647, false},
        {"MOVE BACKWARD ALL c", FETCH_BACKWARD, 2147483647, true},
        {"MOVE LAST c", FETCH_ABSOLUTE, -1, true},
    };
    for (const auto &c : fetches) {
        FetchStmt *n = PARSE_AS(FetchStmt, c.sql);
        ASSERT_NE(n, nullptr);
        EXPECT_STREQ(n->portalname, "c") << c.sql;
        EXPECT_EQ(n->fetchDirection, c.direction) << c.sql;
        EXPECT_EQ(n->count, c.count) << c.sql;
        // MOVE shares the node and the direction rules of FETCH; this flag is the difference.
        EXPECT_EQ(n->isMove, c.move) << c.sql;
    }
    // a cursor may be named like a direction word
    FetchStmt *f = PARSE_AS(FetchStmt, "FETCH next");
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->portalname, "next");
    f = PARSE_AS(FetchStmt, "FETCH prior last");
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->portalname, "last");
    EXPECT_EQ(f->fetchDirection, FETCH_BACKWARD);

    ClosePortalStmt *cl = PARSE_AS(ClosePortalStmt, "CLOSE c");
    ASSERT_NE(cl, nullptr);
    EXPECT_STREQ(cl->portalname, "c");

    // 2147483648 is one above the largest 32-bit integer, so it is not an integer token and the
    // grammar refuses it as a count. DECLARE takes a SELECT and stops at INSERT.
    static const stmt_test::ErrorCase errors[] = {
        {"DECLARE c CURSOR FOR INSERT INTO t VALUES (1)",
         "42601 syntax error at or near \"INSERT\""},
        {"FETCH", "42601 syntax error at end of input"},
        {"FETCH ALL ALL FROM c", "42601 syntax error at or near \"ALL\""},
        {"FETCH 2147483648 FROM c", "42601 syntax error at or near \"2147483648\""},
    };
    stmt_test::expect_failures(errors, std::size(errors));
}

TEST(StmtPrepared, PrepareExecuteDeallocate)
{
    // The built-in word int is expanded to zq_catalog.int4, while text stays as written. An absent
    // type list is null and prints as "".
    static const struct {
        const char *sql;
        const char *types;
        NodeTag query;
    } prepares[] = {
        {"PREPARE p (int, text) AS SELECT $1", "zq_catalog.int4,text", T_SelectStmt},
        {"PREPARE p AS INSERT INTO t VALUES ($1)", "", T_InsertStmt},
        {"PREPARE p AS UPDATE t SET a = 1", "", T_UpdateStmt},
        {"PREPARE p AS DELETE FROM t", "", T_DeleteStmt},
    };
    for (const auto &c : prepares) {
        PrepareStmt *n = PARSE_AS(PrepareStmt, c.sql);
        ASSERT_NE(n, nullptr);
        EXPECT_STREQ(n->name, "p");
        EXPECT_EQ(names(n->argTypes), c.types) << c.sql;
        // Just the node type of the inner statement is compared; its content is not looked at
        // here.
        EXPECT_EQ(nodeTag(n->query), c.query) << c.sql;
    }
    // PREPARE takes a SELECT, INSERT, UPDATE or DELETE, as in the table above; a utility statement
    // such as COPY fails at its first word.
    EXPECT_EQ(stmt_test::parse_failure("PREPARE p AS COPY t FROM STDIN"),
              "42601 syntax error at or near \"COPY\"");

    ExecuteStmt *e = PARSE_AS(ExecuteStmt, "EXECUTE p (1, 'x' || 'y')");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "p");
    // into stays null for a plain EXECUTE; CREATE TABLE AS EXECUTE produces the same node with
    // into set.
    EXPECT_EQ(e->into, nullptr);
    // Parameters are raw expressions, so 'x' || 'y' is kept as an operator node and not folded
    // into one string.
    EXPECT_EQ(names(e->paramValues), "1,(|| 'x' 'y')");
    e = PARSE_AS(ExecuteStmt, "EXECUTE p");
    ASSERT_NE(e, nullptr);
    // Without parentheses the parameter list is null.
    EXPECT_EQ(e->paramValues, nullptr);

    DeallocateStmt *d = PARSE_AS(DeallocateStmt, "DEALLOCATE PREPARE p");
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, "p");
    // PREPARE is an optional word after DEALLOCATE, so when it stands alone it has to be taken as
    // the statement name.
    d = PARSE_AS(DeallocateStmt, "DEALLOCATE prepare");
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, "prepare");
}

TEST(StmtUtility, NotifyLoadMaintenance)
{
    NotifyStmt *no = PARSE_AS(NotifyStmt, "NOTIFY s.ev");
    ASSERT_NE(no, nullptr);
    EXPECT_EQ(show(no->relation), "s.ev");
    ListenStmt *li = PARSE_AS(ListenStmt, "LISTEN ev");
    ASSERT_NE(li, nullptr);
    EXPECT_EQ(show(li->relation), "ev");
    UnlistenStmt *un = PARSE_AS(UnlistenStmt, "UNLISTEN *");
    ASSERT_NE(un, nullptr);
    // The wildcard has no flag of its own: it is stored as a relation whose name is "*" with no
    // schema.
    EXPECT_STREQ(un->relation->relname, "*");
    EXPECT_EQ(un->relation->schemaname, nullptr);
    un = PARSE_AS(UnlistenStmt, "UNLISTEN ev");
    ASSERT_NE(un, nullptr);
    EXPECT_STREQ(un->relation->relname, "ev");

    LoadStmt *lo = PARSE_AS(LoadStmt, "LOAD '$libdir/plx'");
    ASSERT_NE(lo, nullptr);
    // The parser hands the file name on unchanged, with $libdir still unexpanded.
    EXPECT_STREQ(lo->fileName, "$libdir/plx");

    // VACUUM and ANALYZE share one node, with doVacuum and doAnalyze telling which work was asked
    // for. The five flags are filled by position, in the order of the declaration below, so
    // swapping two of them would still compile.
    static const struct {
        const char *sql;
        bool vacuum, full, analyze, freeze, verbose;
        const char *relation;
        const char *columns;
    } vacuums[] = {
        {"VACUUM", true, false, false, false, false, "<>", ""},
        {"VACUUM FULL FREEZE VERBOSE t", true, true, false, true, true, "t", ""},
        {"VACUUM FULL VERBOSE ANALYZE t", true, true, true, false, true, "t", ""},
        {"VACUUM ANALYZE VERBOSE s.t (a, b)", true, false, true, false, true, "s.t", "a,b"},
        {"VACUUM FREEZE ANALYSE", true, false, true, true, false, "<>", ""},
        {"ANALYZE", false, false, true, false, false, "<>", ""},
        {"ANALYSE VERBOSE t (a)", false, false, true, false, true, "t", "a"},
    };
    for (const auto &c : vacuums) {
        VacuumStmt *n = PARSE_AS(VacuumStmt, c.sql);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->doVacuum, c.vacuum) << c.sql;
        EXPECT_EQ(n->isFull, c.full) << c.sql;
        EXPECT_EQ(n->doAnalyze, c.analyze) << c.sql;
        EXPECT_EQ(n->isFreeze, c.freeze) << c.sql;
        EXPECT_EQ(n->isVerbose, c.verbose) << c.sql;
        // "<>" stands for a null relation, which is how a statement that names no table appears.
        EXPECT_EQ(show(n->relation), c.relation) << c.sql;
        EXPECT_EQ(names(n->columns), c.columns) << c.sql;
    }

    // In CLUSTER i ON s.t the index comes first and the table second, while a lone name is the
    // table. The index name is null in that case.
    static const struct {
        const char *sql;
        const char *relation;
        const char *index;
    } clusters[] = {
        {"CLUSTER i ON s.t", "s.t", "i"},
        {"CLUSTER t", "t", nullptr},
        {"CLUSTER", "<>", nullptr},
    };
    for (const auto &c : clusters) {
        ClusterStmt *n = PARSE_AS(ClusterStmt, c.sql);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(show(n->relation), c.relation) << c.sql;
        EXPECT_STREQ(n->indexName, c.index) << c.sql;
    }

    // SYSTEM and DATABASE share OBJECT_DATABASE and differ in the two flags: SYSTEM sets
    // includeSystem alone, DATABASE sets both. FORCE is accepted but shows up in none of the
    // fields compared here.
    static const struct {
        const char *sql;
        ObjectKind kind;
        const char *relation;
        const char *name;
        bool system, user;
    } reindexes[] = {
        {"REINDEX INDEX s.i", OBJECT_INDEX, "s.i", nullptr, false, false},
        {"REINDEX TABLE t FORCE", OBJECT_TABLE, "t", nullptr, false, false},
        {"REINDEX SYSTEM db", OBJECT_DATABASE, "<>", "db", true, false},
        {"REINDEX DATABASE db FORCE", OBJECT_DATABASE, "<>", "db", true, true},
    };
    for (const auto &c : reindexes) {
        ReindexStmt *n = PARSE_AS(ReindexStmt, c.sql);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->objectKind, c.kind) << c.sql;
        // An index or table is held in relation and a database in name; the unused one of the two
        // must be null.
        EXPECT_EQ(show(n->relation), c.relation) << c.sql;
        EXPECT_STREQ(n->name, c.name) << c.sql;
        EXPECT_EQ(n->includeSystem, c.system) << c.sql;
        EXPECT_EQ(n->includeUser, c.user) << c.sql;
    }

    // There is nothing to compare beyond the node type, which PARSE_AS already checks, so a
    // non-null result is enough.
    EXPECT_NE(PARSE_AS(CheckPointStmt, "CHECKPOINT"), nullptr);
}

TEST(StmtUtility, Explain)
{
    // Besides the four query statements, DECLARE CURSOR and EXECUTE can be explained. ANALYZE and
    // ANALYSE set the same flag.
    static const struct {
        const char *sql;
        bool analyze, verbose;
        NodeTag query;
    } cases[] = {
        {"EXPLAIN SELECT 1", false, false, T_SelectStmt},
        {"EXPLAIN ANALYZE VERBOSE INSERT INTO t VALUES (1)", true, true, T_InsertStmt},
        {"EXPLAIN ANALYSE UPDATE t SET a = 1", true, false, T_UpdateStmt},
        {"EXPLAIN VERBOSE DELETE FROM t", false, true, T_DeleteStmt},
        {"EXPLAIN DECLARE c CURSOR FOR SELECT 1", false, false, T_DeclareCursorStmt},
        {"EXPLAIN EXECUTE p (1)", false, false, T_ExecuteStmt},
    };
    for (const auto &c : cases) {
        ExplainStmt *n = PARSE_AS(ExplainStmt, c.sql);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->doAnalyze, c.analyze) << c.sql;
        EXPECT_EQ(n->isVerbose, c.verbose) << c.sql;
        // The explained statement is kept as a complete node of its own, so its tag is the same as
        // if it had been parsed alone.
        EXPECT_EQ(nodeTag(n->query), c.query) << c.sql;
    }
    // A plain EXECUTE can be explained, but not CREATE TABLE AS EXECUTE, although both produce an
    // ExecuteStmt; the grammar stops at CREATE.
    static const stmt_test::ErrorCase errors[] = {
        {"EXPLAIN CREATE TABLE t AS EXECUTE p", "42601 syntax error at or near \"CREATE\""},
        {"EXPLAIN VACUUM", "42601 syntax error at or near \"VACUUM\""},
    };
    stmt_test::expect_failures(errors, std::size(errors));
}

} // namespace
