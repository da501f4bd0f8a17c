/*
 * Expressions through the whole path: the cases in cases/<name>.test (SQL
 * block format, tests/README.md) are parsed, analysed, rewritten, planned
 * and executed in one backend, each block in a transaction that is rolled
 * back.  Every statement of a block runs; the result is the last one's
 * rows, one a line as "a|b|..." (nulls as NULL), or the ERROR.
 */
#include "server/transam/xact.h"
#include "tests/support/sql_blocks.h"
#include "tests/unit/executor/exec_test_util.h"

namespace
{

class ExprCases : public ZqBackendTest, public testing::WithParamInterface<std::string>
{
};

TEST_P(ExprCases, File)
{
    std::string path = GetParam();
    EXPECT_EQ(RunBackend([&] {
                  check_sql_blocks(path, [](const char *sql) {
                      std::string result = run_reporting([&] {
                          StartTransactionCommand();
                          std::string rows;
                          for (const std::string &row : exec_test::RunSql(sql))
                              rows += (rows.empty() ? "" : "\n") + row;
                          return rows;
                      });
                      AbortCurrentTransaction();
                      return result;
                  });
              }),
              0);
}

INSTANTIATE_TEST_SUITE_P(Executor, ExprCases,
                         testing::ValuesIn(sql_block_files(ZQ_EXPR_CASES, ".test")),
                         sql_block_test_name);

} // namespace
