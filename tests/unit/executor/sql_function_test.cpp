/*
 * SQL text run end to end in-process (raw parse, analysis, rewrite, plan,
 * execution): LIMIT and counting edge cases, a tid past the table's end,
 * and SQL-language functions: results, sets, rows, the result check of
 * the function's validator and the rules on what a body may contain.
 */
#include "server/catalog/catalog_oids.h"
#include "server/executor/functions.h"
#include "server/foundation/fmgrprotos.h"
#include "server/nodes/list.h"
#include "server/process/pquery.h"
#include "server/process/simple_query.h"
#include "server/process/utility.h"
#include "server/transam/snapshot.h"
#include "server/transam/xact.h"
#include "tests/support/zq_test.h"
#include "tests/unit/executor/exec_test_util.h"

using namespace exec_test;

namespace
{

// Runs SQL text inside a test backend through RunSql and compares the rows it returns with literal
// strings, where columns are joined by "|" and a null prints as NULL. Functions under test are
// written straight into the catalog as rows, so a body that breaks the rules can be stored too;
// the check at definition time is then run by hand, and the checks at run time are met by calling
// the function. Cases within a test share one table and run in order.
typedef std::vector<std::string> Rows;

/* A SQL function of int4 arguments in zq_catalog. */
Oid SqlFunction(const char *name, const char *rettype, const char *volatility, const char *nargs,
                const char *argtypes, const char *body, const char *retset = "f")
{
    Oid oid = ZqBackendTest::InsertCatalogRow(
        ZQ_PROC_RELATION_ID, 0,
        {name, "11", "10", "14", "f", "f", "f", retset, volatility, nargs, rettype, argtypes,
         nullptr, nullptr, nullptr, body, "-", nullptr});
    // Makes the new row visible to later commands of the same transaction, which look the function
    // up by name or OID.
    CommandCounterIncrement();
    return oid;
}

void Validate(Oid funcoid)
{
    DirectFunctionCall1(fmgr_sql_validator, ObjectIdGetDatum(funcoid));
}

} // namespace

TEST_F(ExecutorTest, SqlEndToEndEdgeCases)
{
    InBackend([] {
        Oid relid = CreateTable("t");
        (void)relid;
        // Leaves b = 0 for 3, 6, 9; b = 1 for 1, 4, 7, 10; and b = 2 for 2, 5, 8, which gives the
        // counts, minima and maxima expected below.
        RunSql("INSERT INTO t SELECT g, g % 3 FROM generate_series(1, 10) g");
        // A count without GROUP BY gives one row even over no input, while with GROUP BY there is
        // no group and so no row. A null limit means no limit: descending order with OFFSET 8
        // skips 10 down to 3 and leaves 2 and 1.
        struct {
            const char *sql;
            Rows want;
        } cases[] = {
            {"SELECT count(*) FROM t WHERE false", {"0"}},
            {"SELECT b, count(*) FROM t WHERE false GROUP BY b", {}},
            {"SELECT a FROM t ORDER BY a LIMIT -1", {}},
            {"SELECT a FROM t ORDER BY a DESC LIMIT NULL OFFSET 8", {"2", "1"}},
            {"SELECT a FROM t ORDER BY a OFFSET 2 LIMIT 3", {"3", "4", "5"}},
            {"SELECT b, count(*), min(a), max(a) FROM t GROUP BY b ORDER BY b",
             {"0|3|3|9", "1|4|1|10", "2|3|2|8"}},
            {"SELECT a FROM t WHERE ctid = '(200000,1)'", {}},
            {"SELECT a FROM t WHERE ctid = '(0,4)'", {"4"}},
        };
        for (auto &c : cases)
            EXPECT_EQ(RunSql(c.sql), c.want) << c.sql;
    });
}

TEST_F(ExecutorTest, SqlFunctions)
{
    InBackend([] {
        CreateTable("t");
        RunSql("INSERT INTO t VALUES (1, 10)");
        RunSql("INSERT INTO t VALUES (2, 20)");
        SqlFunction("add_b", "23", "v", "1", "23", "SELECT b + $1 FROM t WHERE a = 1");
        // No matching row makes the scalar result null; the caller still gets one row.
        SqlFunction("no_row", "23", "s", "0", "", "SELECT a FROM t WHERE a > 100");
        SqlFunction("all_b", "23", "s", "0", "", "SELECT b FROM t ORDER BY b", "t");
        // Only the last statement supplies the result: b goes from 20 to 21 and 21 is returned.
        SqlFunction("bump", "23", "v", "0", "",
                    "UPDATE t SET b = b + 1 WHERE a = 2; SELECT b FROM t WHERE a = 2");
        // Order matters: all_b expects 20 for the second row, so it must run before bump changes
        // it. In the last case add_b(-9) is 10 - 9 = 1, which selects the row with a = 1.
        struct {
            const char *sql;
            Rows want;
        } cases[] = {
            {"SELECT add_b(5)", {"15"}},
            {"SELECT no_row()", {"NULL"}},
            {"SELECT all_b()", {"10", "20"}},
            {"SELECT bump()", {"21"}}, /* the SELECT sees the UPDATE before it */
            {"SELECT a FROM t WHERE a = add_b(-9)", {"1"}},
        };
        for (auto &c : cases)
            EXPECT_EQ(RunSql(c.sql), c.want) << c.sql;

        Oid two = SqlFunction("two_cols", "23", "v", "0", "", "SELECT 1, 2");
        EXPECT_ZQ_ERROR(Validate(two), ERRCODE_INVALID_FUNCTION_DEFINITION,
                        "return type mismatch in function declared to return integer");
        // The macro above compares only code and message, so the error is raised again to read its
        // detail.
        ErrorData *err = zq_catch_error([two] { Validate(two); });
        ASSERT_NE(err, nullptr);
        EXPECT_STREQ(err->detail, "Final SELECT must return exactly one column.");
        Oid upd = SqlFunction("not_select", "23", "v", "0", "", "UPDATE t SET b = 0");
        EXPECT_ZQ_ERROR(Validate(upd), ERRCODE_INVALID_FUNCTION_DEFINITION,
                        "return type mismatch in function declared to return integer");
        // Storing this body raises nothing; the declared volatility "s" is held against the INSERT
        // when the function is called.
        SqlFunction("stable_insert", "23", "s", "0", "",
                    "INSERT INTO t VALUES (3, 30); SELECT 1");
        EXPECT_ZQ_ERROR(RunSql("SELECT stable_insert()"), ERRCODE_FEATURE_NOT_SUPPORTED,
                        "INSERT is not allowed in a non-volatile function");
        // Declared volatile, so the refusal comes from the COMMIT itself and not from the
        // volatility rule.
        SqlFunction("commits", "23", "v", "0", "", "COMMIT; SELECT 1");
        EXPECT_ZQ_ERROR(RunSql("SELECT commits()"), ERRCODE_FEATURE_NOT_SUPPORTED,
                        "COMMIT is not allowed in a SQL function");
    });
}
