/*
 * Running statements: which ones get no implicit BEGIN when AUTOCOMMIT is
 * off, the statements of backslash commands, timing.
 */
#include <gtest/gtest.h>
#include <string>

#include "clients/zqsh/common.h"
#include "clients/zqsh/settings.h"
#include "port/zq_encnames.h"
#include "tests/zqsh/zqsh_test.h"
#include "tests/support/fake_server.h"
#include "tests/support/text_shape.h"

namespace
{

TEST(CommandNoBeginTest, StatementsThatMustNotRunInATransaction)
{
    // There is no fixture here to set the encoding, so the test sets it before any text is
    // examined.
    pset.encoding = ZQ_SQL_ASCII;
    // One word decides for vacuum, begin and the like; create, drop, reindex and prepare need the
    // second word too, so "create database" is true and "create table" false. Case is ignored, and
    // comments or newlines may stand before and between the words. Whole words are compared, so
    // "beginning" is not "begin". An unterminated comment swallows the rest and leaves no word to
    // match.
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
    // One call passes over blanks, both kinds of comment and the newline, in any mixture. A line
    // comment without a newline runs to the end, where the result is the empty string and not
    // null.
    const char *q = " /* x */ -- y\n  select";
    EXPECT_STREQ(skip_white_space(q), "select");
    EXPECT_STREQ(skip_white_space("-- only"), "");
}

} // namespace

namespace
{

/* Statements run by backslash commands, and timing, on a connection to
 * the fake server; the terminal's output is captured in a child. */
class ExecTest : public ZqshTest
{
  protected:
    void SetUp() override
    {
        // The base class goes first, because the defaults are then stored in pset.vars.
        ZqshTest::SetUp();
        SetVariableDefaults(pset.vars);
    }

    /* Connects in the child that runs the terminal code, so that no other
     * process holds the connection. */
    static bool connect(const FakeServer &fake)
    {
        // The user and database must be those of the script's handshake. pset.conn is assigned
        // even when the login fails, so success is read from its status.
        pset.conn = WZsetdbLogin(fake.host().c_str(), fake.port().c_str(), nullptr, nullptr, "shop",
                                 "alice", nullptr);
        return WZstatus(pset.conn) == CONNECTION_OK;
    }

    // The reply to a query that returns one row. The status is carried by the closing ready
    // message: 'I' outside a transaction, 'T' inside one, so a reply that follows BEGIN has to
    // pass 'T'.
    static std::string oneRow(char status = 'I')
    {
        return wire::rowDescription({{"a", 23}}) + wire::dataRow({"1"}) +
               wire::commandComplete("SELECT") + wire::ready(status);
    }
};

TEST_F(ExecTest, EchoHiddenShowsTheQueriesOfBackslashCommands)
{
    FakeServer fake;
    // The script lists what may arrive, in order. "select 0 as a" is absent, so sending it under
    // noexec would meet the expected BEGIN and fail the script.
    fake.handshake("alice", "shop")
        .expect(wire::query("BEGIN"))
        .send(wire::commandComplete("BEGIN") + wire::ready('T'))
        .expect(wire::query("select 1 as a"))
        .send(oneRow('T'))
        .expect(wire::terminate())
        .expectEof();
    fake.start();
    // Each step that can fail returns a status of its own, which tells the parent where the child
    // stopped: 3 for the connection, 1 for noexec, 2 for the query that is run.
    ChildResult r = runInChild([&fake] {
        if (!connect(fake))
            return 3;
        /* noexec shows the query and does not run it */
        SetVariable(pset.vars, "ECHO_HIDDEN", "noexec");
        if (ZQSHexec("select 0 as a", true) != nullptr)
            return 1;
        /* on shows and runs it, after a BEGIN when autocommit is off */
        SetVariable(pset.vars, "ECHO_HIDDEN", "on");
        SetVariable(pset.vars, "AUTOCOMMIT", "off");
        WZresult *res = ZQSHexec("select 1 as a", true);
        if (res == nullptr || WZntuples(res) != 1)
            return 2;
        WZclear(res);
        // Closing the connection sends the terminate message that the script waits for.
        WZfinish(pset.conn);
        return 0;
    });
    EXPECT_EQ(r.status, 0) << r.err;
    // Only the backslash command's own queries are shown; the implicit BEGIN is sent but leaves no
    // trace in the output.
    EXPECT_EQ(r.out, "********* QUERY **********\nselect 0 as a\n**************************\n\n"
                     "********* QUERY **********\nselect 1 as a\n**************************\n\n");
    EXPECT_EQ(fake.finish(), "");
}

TEST_F(ExecTest, TimingReportsSuccessfulStatementsOnly)
{
    FakeServer fake;
    // The error reply also ends with a ready message, which returns the session to idle and lets
    // the child close the connection normally.
    fake.handshake("alice", "shop")
        .expect(wire::query("select 1 as a;"))
        .send(oneRow())
        .expect(wire::query("select nosuch;"))
        .send(wire::error({{'S', "ERROR"}, {'C', "42703"}, {'M', "no"}}) + wire::ready('I'))
        .expect(wire::terminate())
        .expectEof();
    fake.start();
    ChildResult r = runInChild([&fake] {
        if (!connect(fake))
            return 3;
        pset.timing = true;
        bool ok = SendQuery("select 1 as a;");
        // SendQuery reports a server error by returning false, so failed is true when the second
        // statement went as planned.
        bool failed = !SendQuery("select nosuch;");
        WZfinish(pset.conn);
        return ok && failed ? 0 : 1;
    });
    EXPECT_EQ(r.status, 0) << r.err;
    // The duration differs from run to run, so the output is matched by shape. The pattern ends
    // after one Time line: the failed statement adds nothing to standard output.
    EXPECT_TRUE(zq_has_shape(r.out, " a \n---\n 1\n(1 row)\n\nTime: %D.%d%d%d ms\n")) << r.out;
    EXPECT_EQ(r.err, "ERROR:  no\n");
    EXPECT_EQ(fake.finish(), "");
}

TEST_F(ExecTest, WithoutAConnectionNothingIsSent)
{
    pset.conn = nullptr;
    // ZQSHexec is reached only if SendQuery returns false, and a status of 0 needs it to return
    // null. The message appearing twice confirms that both calls were made.
    ChildResult r =
        runInChild([] { return SendQuery("select 1;") || ZQSHexec("x", false) ? 1 : 0; });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "You are currently not connected to a database.\n"
                     "You are currently not connected to a database.\n");
}

} // namespace
