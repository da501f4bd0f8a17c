/*
 * SQL block files: test cases written as data (see tests/README.md).
 *
 *     # a comment line (between blocks)
 *     SELECT a + b * c
 *     ----
 *     {SELECT (+ a (* b c))}
 *
 * A block is one or more lines of SQL, a line "----", and the expected
 * result up to the next blank line or the end of the file.  What the result
 * is depends on the runner that reads the file (a tree, rows, or an error);
 * an ERROR is written by describe_error, reports below ERROR by
 * run_reporting.
 *
 * check_sql_blocks compares every block's result with its expectation.  With
 * ZQ_TEST_REWRITE=1 in the environment it writes the results into the file
 * as the new expectations instead, for review with git diff.
 */
#ifndef ZQ_TESTS_SUPPORT_SQL_BLOCKS_H
#define ZQ_TESTS_SUPPORT_SQL_BLOCKS_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "server/foundation/elog.h"

struct SqlBlock {
    std::string sql;      /* its lines joined by newlines */
    std::string expected; /* likewise */
    int line;             /* first line of the SQL in the file */
};

/* The blocks of the file at path; a malformed file is a test failure. */
std::vector<SqlBlock> read_sql_blocks(const std::string &path);

/* Runs each block's SQL through run and compares (or rewrites, see above). */
void check_sql_blocks(const std::string &path,
                      const std::function<std::string(const char *sql)> &run);

/* The files with the given suffix in dir, sorted by name. */
std::vector<std::string> sql_block_files(const std::string &dir, const std::string &suffix);

/* The name of a file's test: the file's name up to its first '.', other
 * characters than letters and digits as '_' (cases/select.test: select).
 * For INSTANTIATE_TEST_SUITE_P over sql_block_files. */
std::string sql_block_test_name(const testing::TestParamInfo<std::string> &info);

/* An ERROR as "ERROR <SQLSTATE> @<position>: <message>" (no "@..." without a
 * position), then "DETAIL: ..." and "HINT: ..." lines when present. */
std::string describe_error(const ErrorData *e);

/* Runs fn and returns what it reported to the server log below ERROR (in
 * the default verbosity), then its result, or describe_error of the ERROR it
 * raised. */
std::string run_reporting(const std::function<std::string()> &fn);

#endif
