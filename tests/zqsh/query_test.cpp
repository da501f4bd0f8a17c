/*
 * Which statements get no implicit BEGIN when AUTOCOMMIT is off.
 */
#include <gtest/gtest.h>

#include "clients/zqsh/common.h"
#include "clients/zqsh/settings.h"
#include "port/zq_encnames.h"

namespace
{

TEST(CommandNoBeginTest, StatementsThatMustNotRunInATransaction)
{
    pset.encoding = ZQ_SQL_ASCII;
    const struct {
        const char *query;
        bool no_begin;
    } cases[] = {
        {"vacuum", true},
        {"VACUUM FULL t;", true},
        {"begin;", true},
        {"Start transaction;", true},
        {"commit", true},
        {"end;", true},
        {"abort;", true},
        {"rollback;", true},
        {"cluster t;", true},
        {"/* a /* nested */ comment */ begin;", true},
        {"-- only a comment\nbegin;", true},
        {"  \t\nbegin", true},
        {"create database d;", true},
        {"DROP TABLESPACE ts;", true},
        {"reindex system d;", true},
        {"create /* c */ database d;", true},
        {"prepare transaction 'x';", true},
        {"prepare\n-- c\ntransaction 'x';", true},
        {"prepare p as select 1;", false},
        {"create table t (a int);", false},
        {"drop table t;", false},
        {"select 1;", false},
        {"insert into t values (1);", false},
        {"beginning;", false},
        {"vacuumx;", false},
        {"begin2;", true}, /* the word is the run of letters */
        {"", false},
        {"/* unterminated begin", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(command_no_begin(c.query), c.no_begin) << c.query;
}

TEST(CommandNoBeginTest, SkipWhiteSpaceStopsAtTheFirstWord)
{
    const char *q = " /* x */ -- y\n  select";
    EXPECT_STREQ(skip_white_space(q), "select");
    EXPECT_STREQ(skip_white_space("-- only"), "");
}

} // namespace
