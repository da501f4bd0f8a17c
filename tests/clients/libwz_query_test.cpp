/*
 * Running commands with the client library against the scripted fake
 * server: simple queries, errors and notices with every field, the
 * transaction status, notifications, COPY in both directions, the
 * extended-query calls, cancel requests, non-blocking use, a connection
 * lost in the middle of a result, and large objects.
 */
#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/time.h>
#include <vector>

#include "clients/libwz/libwz.h"
#include "tests/clients/client_test_support.h"
#include "tests/support/fake_server.h"

namespace
{

using Fields = std::vector<std::pair<char, std::string>>;

// Twelve field codes in one message. P and p carry different numbers on purpose: 15 is the
// position in the client's statement and 3 the one in the internal query q, so a mix-up shows in
// the text.
const Fields allErrorFields = {
    {'S', "ERROR"},       {'C', "42P01"},     {'M', "relation \"nosuch\" does not exist"},
    {'D', "some detail"}, {'H', "some hint"}, {'W', "SQL function \"f\" statement 1"},
    {'P', "15"},          {'p', "3"},         {'q', "SELECT 1"},
    {'F', "namespace.c"}, {'L', "201"},       {'R', "RangeVarGetRelid"}};

// Builds a row description, one data row per entry and the command tag. ReadyForQuery is left to
// the caller, since its transaction status differs between tests. An absent optional stands for a
// null, which is not the same as an empty string.
std::string rows(const std::vector<wire::Column> &cols,
                 const std::vector<std::vector<std::optional<std::string>>> &data,
                 const std::string &tag)
{
    std::string s = wire::rowDescription(cols);
    for (const auto &r : data)
        s += wire::dataRow(r);
    return s + wire::commandComplete(tag);
}

/* The extended-query messages the library sends for one statement. */
std::string parseMsg(const std::string &name, const std::string &sql, std::vector<int> types)
{
    // The layout is the statement name, the SQL text, a 16-bit count and one 32-bit type number
    // per parameter. An empty name means the unnamed statement.
    std::string body = wire::str(name) + wire::str(sql) + wire::i16((int16_t)types.size());
    for (int t : types)
        body += wire::i32(t);
    return wire::msg('P', body);
}

// Bind ties values to a prepared statement. An empty formats list sends a count of 0, which means
// text for all parameters, and the single result format applies to all result columns.
std::string bindMsg(const std::string &stmt, const std::vector<int> &formats,
                    const std::vector<std::optional<std::string>> &values, int resultFormat)
{
    // The first, empty string is the portal name: the unnamed portal, which describeExecuteSync()
    // then refers to.
    std::string body = wire::str("") + wire::str(stmt) + wire::i16((int16_t)formats.size());
    for (int f : formats)
        body += wire::i16((int16_t)f);
    body += wire::i16((int16_t)values.size());
    // Every value is preceded by its length: "42" becomes the number 2 and two bytes. A null is
    // the length -1 with nothing behind it, while an empty string is the length 0.
    for (const auto &v : values)
        body += v ? wire::i32((int32_t)v->size()) + *v : wire::i32(-1);
    body += wire::i16(1) + wire::i16((int16_t)resultFormat);
    return wire::msg('B', body);
}

// The letter P inside Describe asks about the portal and not the statement. The 0 in Execute means
// no limit on rows, and Sync makes the server finish the round with ReadyForQuery.
std::string describeExecuteSync()
{
    return wire::msg('D', "P" + wire::str("")) + wire::msg('E', wire::str("") + wire::i32(0)) +
           wire::msg('S', "");
}

// Adds the login that these tests share. A test first writes down the whole conversation on the
// fake server, then calls connect(), and at the end closes the connection before asking finish()
// how the script went.
class QueryTest : public ClientTest
{
  protected:
    WZconn *connect(FakeServer &fake)
    {
        fake.start();
        WZconn *conn = WZsetdbLogin(fake.host().c_str(), fake.port().c_str(), nullptr, nullptr,
                                    "db", "bob", nullptr);
        // This has to be EXPECT, because the ASSERT macros return without a value and can't be
        // used in a function that returns one.
        EXPECT_EQ(WZstatus(conn), CONNECTION_OK) << WZerrorMessage(conn);
        return conn;
    }
};

// One result is used to look at names, types, values, nulls and lengths, including the places
// where the index is out of range. The second column has a capital letter in its name so that
// folding and quoting can be told apart.
TEST_F(QueryTest, SimpleQueryWithRows)
{
    FakeServer fake;
    fake.handshake("bob", "db")
        .expect(wire::query("SELECT id, name FROM t"))
        .send(rows({{"id", 23}, {"Name", 25}}, {{"1", "one"}, {"2", std::nullopt}, {"3", ""}},
                   "SELECT") +
              wire::ready('I'))
        .expect(wire::terminate())
        .expectEof();
    WZconn *conn = connect(fake);
    WZresult *res = WZexec(conn, "SELECT id, name FROM t");
    ASSERT_EQ(WZresultStatus(res), WZRES_TUPLES_OK) << WZresultErrorMessage(res);
    EXPECT_EQ(WZntuples(res), 3);
    EXPECT_EQ(WZnfields(res), 2);
    EXPECT_STREQ(WZfname(res, 0), "id");
    EXPECT_STREQ(WZfname(res, 1), "Name");
    // Columns are numbered from 0, so with two columns index 2 is the first that doesn't exist.
    EXPECT_EQ(WZfname(res, 2), nullptr);
    EXPECT_EQ(WZfnumber(res, "ID"), 0);       /* unquoted names fold */
    EXPECT_EQ(WZfnumber(res, "name"), -1);    /* the column is "Name" */
    EXPECT_EQ(WZfnumber(res, "\"Name\""), 1); /* quoted: exact */
    EXPECT_EQ(WZfnumber(res, "missing"), -1);
    EXPECT_EQ(WZftype(res, 0), 23u);
    EXPECT_EQ(WZftype(res, 1), 25u);
    EXPECT_STREQ(WZgetvalue(res, 0, 1), "one");
    // A null reads as an empty string here; WZgetisnull in the next line is what tells the two
    // apart.
    EXPECT_STREQ(WZgetvalue(res, 1, 1), "");
    EXPECT_EQ(WZgetisnull(res, 1, 1), 1);
    EXPECT_EQ(WZgetisnull(res, 2, 1), 0); /* empty is not null */
    EXPECT_EQ(WZgetlength(res, 0, 1), 3);
    // The rows are 0 to 2, so row 3 gives a null pointer and not an empty string.
    EXPECT_EQ(WZgetvalue(res, 3, 0), nullptr);
    EXPECT_STREQ(WZcmdStatus(res), "SELECT");
    EXPECT_STREQ(WZresultErrorMessage(res), "");
    EXPECT_EQ(WZresultErrorField(res, 'C'), nullptr);
    WZclear(res);
    // Must come before finish(), since the script still waits for the Terminate message and the
    // closed socket.
    WZfinish(conn);
    EXPECT_EQ(fake.finish(), "");
}

TEST_F(QueryTest, CommandResultsOneByOneOrTheLast)
{
    // In an INSERT tag the first number is the object id and the second the row count, so "INSERT
    // 17 1" gives id 17 and 1 row. The two tags share one ReadyForQuery because they answer a
    // single query string.
    std::string twoInserts = wire::commandComplete("INSERT 17 1") +
                             wire::commandComplete("INSERT 0 4") + wire::ready('I');
    FakeServer fake;
    fake.handshake("bob", "db")
        .expect(wire::query("INSERT 1; INSERT 2"))
        .send(twoInserts)
        .expect(wire::query("INSERT 1; INSERT 2"))
        .send(twoInserts)
        .expect(wire::query(""))
        .send(wire::msg('I', "") + wire::ready('I'))
        .expect(wire::query("UPDATE t"))
        .send(wire::commandComplete("UPDATE 12") + wire::ready('I'));
    WZconn *conn = connect(fake);
    /* Asynchronously every result comes out, then null. */
    ASSERT_EQ(WZsendQuery(conn, "INSERT 1; INSERT 2"), 1);
    // The refused call must leave the running command alone and send nothing: the script has no
    // entry for "again".
    EXPECT_EQ(WZsendQuery(conn, "again"), 0);
    EXPECT_STREQ(WZerrorMessage(conn), "another command is already in progress\n");
    EXPECT_EQ(WZtransactionStatus(conn), WZTRANS_ACTIVE);
    WZresult *first = WZgetResult(conn);
    EXPECT_STREQ(WZcmdStatus(first), "INSERT 17 1");
    EXPECT_EQ(WZoidValue(first), 17u);
    EXPECT_STREQ(WZcmdTuples(first), "1");
    WZresult *second = WZgetResult(conn);
    EXPECT_STREQ(WZcmdStatus(second), "INSERT 0 4");
    EXPECT_EQ(WZoidValue(second), 0u);
    EXPECT_STREQ(WZcmdTuples(second), "4");
    // The null is needed to finish the command; the status is active before the results are read
    // and idle after this call.
    EXPECT_EQ(WZgetResult(conn), nullptr);
    EXPECT_EQ(WZtransactionStatus(conn), WZTRANS_IDLE);
    WZclear(first);
    WZclear(second);

    /* WZexec keeps the last. */
    WZresult *res = WZexec(conn, "INSERT 1; INSERT 2");
    EXPECT_EQ(WZresultStatus(res), WZRES_COMMAND_OK);
    EXPECT_STREQ(WZcmdStatus(res), "INSERT 0 4");
    WZclear(res);
    // An empty query string is answered by its own message, I, in place of a command tag, and gets
    // its own result status.
    res = WZexec(conn, "");
    EXPECT_EQ(WZresultStatus(res), WZRES_EMPTY_QUERY);
    WZclear(res);
    res = WZexec(conn, "UPDATE t");
    // An UPDATE tag has no object id, so the count directly follows the word.
    EXPECT_STREQ(WZcmdTuples(res), "12");
    WZclear(res);
    WZfinish(conn);
    EXPECT_EQ(fake.finish(), "");
}

// The same error is sent three times, once per verbosity, and the result's text, the connection's
// text and the single fields are compared.
TEST_F(QueryTest, ErrorWithEveryFieldAndVerbosity)
{
    FakeServer fake;
    fake.handshake("bob", "db");
    // The loop count has to match the number of cases below, as each case uses up one scripted
    // query.
    for (int i = 0; i < 3; i++)
        fake.expect(wire::query("SELECT * FROM nosuch"))
            .send(wire::error(allErrorFields) + wire::ready('I'));
    WZconn *conn = connect(fake);
    struct Case {
        WZVerbosity verbosity;
        const char *message;
    } cases[] = {
        {WZERRORS_DEFAULT, "ERROR:  relation \"nosuch\" does not exist at character 15\n"
                           "DETAIL:  some detail\n"
                           "HINT:  some hint\n"
                           "QUERY:  SELECT 1\n"
                           "CONTEXT:  SQL function \"f\" statement 1\n"},
        {WZERRORS_TERSE, "ERROR:  relation \"nosuch\" does not exist at character 15\n"},
        {WZERRORS_VERBOSE, "ERROR:  42P01: relation \"nosuch\" does not exist at character 15\n"
                           "DETAIL:  some detail\n"
                           "HINT:  some hint\n"
                           "QUERY:  SELECT 1\n"
                           "CONTEXT:  SQL function \"f\" statement 1\n"
                           "LOCATION:  RangeVarGetRelid, namespace.c:201\n"},
    };
    for (const auto &c : cases) {
        // Must be set before the query, because the text is put together with the verbosity in
        // force when the error arrives.
        WZsetErrorVerbosity(conn, c.verbosity);
        WZresult *res = WZexec(conn, "SELECT * FROM nosuch");
        EXPECT_EQ(WZresultStatus(res), WZRES_FATAL_ERROR);
        EXPECT_STREQ(WZresultErrorMessage(res), c.message);
        EXPECT_STREQ(WZerrorMessage(conn), c.message);
        // Verbosity shapes just the message text: even in the terse case every field can be read
        // by its code.
        for (const auto &f : allErrorFields)
            EXPECT_STREQ(WZresultErrorField(res, f.first), f.second.c_str()) << f.first;
        WZclear(res);
    }
    WZfinish(conn);
    EXPECT_EQ(fake.finish(), "");
}

// The library hands back the pointer given to WZsetNoticeProcessor, here a vector of the test. The
// vector must live as long as the connection may deliver notices. The text is copied into it.
void collectNotice(void *arg, const char *message)
{
    static_cast<std::vector<std::string> *>(arg)->push_back(message);
}

// Two ways for a notice to arrive: during a command, and as an error sent while no command is
// running. The script holds the second back with waitRelease() so that it can't get mixed up with
// the first reply.
TEST_F(QueryTest, NoticesReachTheNoticeProcessor)
{
    FakeServer fake;
    fake.handshake("bob", "db")
        .expect(wire::query("DROP TABLE IF EXISTS t"))
        .send(wire::notice({{'S', "NOTICE"},
                            {'C', "00000"},
                            {'M', "table \"t\" does not exist, skipping"},
                            {'p', "7"},
                            {'H', "nothing to do"}}) +
              wire::commandComplete("DROP TABLE") + wire::ready('I'))
        .waitRelease()
        .send(wire::error({{'S', "FATAL"},
                           {'C', "57P01"},
                           {'M', "terminating connection due to administrator command"}}))
        .close();
    WZconn *conn = connect(fake);
    std::vector<std::string> notices;
    WZnoticeProcessor previous = WZsetNoticeProcessor(conn, collectNotice, &notices);
    // A new connection already has a processor of its own.
    EXPECT_NE(previous, nullptr);
    // A null processor is a question and not a change: it returns the current one, and the notices
    // collected below show that it is still installed.
    EXPECT_EQ(WZsetNoticeProcessor(conn, nullptr, nullptr), collectNotice);
    WZresult *res = WZexec(conn, "DROP TABLE IF EXISTS t");
    EXPECT_EQ(WZresultStatus(res), WZRES_COMMAND_OK);
    WZclear(res);
    ASSERT_EQ(notices.size(), 1u);
    // The notice has only the internal position p, which is shown as "at character 7" just as P
    // would be. No QUERY line appears because q was not sent.
    EXPECT_EQ(
        notices[0],
        "NOTICE:  table \"t\" does not exist, skipping at character 7\nHINT:  nothing to do\n");

    /* An error while idle (the server going down) is shown as a notice;
     * the lost connection then fails the next read. */
    fake.release();
    struct pollfd pfd = {WZsocket(conn), POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, 5000), 1);
    // One read may bring the error and a later one the end of the connection, so reading goes on
    // until WZconsumeInput fails. The timeout keeps a stuck server from hanging the test.
    while (WZconsumeInput(conn))
        poll(&pfd, 1, 5000);
    EXPECT_EQ(WZstatus(conn), CONNECTION_BAD);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1], "FATAL:  terminating connection due to administrator command\n");
    WZfinish(conn);
    EXPECT_EQ(fake.finish(), "");
}

TEST_F(QueryTest, TransactionStatusFollowsReadyForQuery)
{
    FakeServer fake;
    fake.handshake("bob", "db")
        .expect(wire::query("BEGIN"))
        .send(wire::commandComplete("BEGIN") + wire::ready('T'))
        .expect(wire::query("SELECT 1/0"))
        .send(wire::error({{'S', "ERROR"}, {'C', "22012"}, {'M', "division by zero"}}) +
              wire::ready('E'))
        .expect(wire::query("ROLLBACK"))
        .send(wire::commandComplete("ROLLBACK") + wire::ready('I'));
    WZconn *conn = connect(fake);
    struct Step {
        const char *sql;
        WZTransactionStatusType after;
    } steps[] = {
        {"BEGIN", WZTRANS_INTRANS}, {"SELECT 1/0", WZTRANS_INERROR}, {"ROLLBACK", WZTRANS_IDLE}};
    EXPECT_EQ(WZtransactionStatus(conn), WZTRANS_IDLE);
    for (const auto &s : steps) {
        WZclear(WZexec(conn, s.sql));
        EXPECT_EQ(WZtransactionStatus(conn), s.after) << s.sql;
    }
    WZfinish(conn);
    EXPECT_EQ(fake.finish(), "");
}

// Covers a notification that travels along with a command's reply and one that arrives on its own
// while the connection is idle.
TEST_F(QueryTest, Notifications)
{
    FakeServer fake;
    fake.handshake("bob", "db")
        .expect(wire::query("LISTEN a"))
        .send(wire::commandComplete("LISTEN") + wire::notification(99, "a", "") + wire::ready('I'))
        .waitRelease()
        .send(wire::notification(100, "b", "payload"));
    WZconn *conn = connect(fake);
    WZclear(WZexec(conn, "LISTEN a"));
    // The caller owns the notification and releases it with one WZfreemem call.
    WZnotify *n = WZnotifies(conn);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n->relname, "a");
    EXPECT_EQ(n->be_pid, 99);
    EXPECT_STREQ(n->extra, "");
    WZfreemem(n);
    // Fetching takes the entry off the queue, so asking again gives null.
    EXPECT_EQ(WZnotifies(conn), nullptr);

    /* One arriving while idle is read by WZconsumeInput. */
    fake.release();
    struct pollfd pfd = {WZsocket(conn), POLLIN, 0};
    // Without waiting for data first, WZconsumeInput could find nothing to read yet and the next
    // WZnotifies would be null.
    ASSERT_EQ(poll(&pfd, 1, 5000), 1);
    ASSERT_EQ(WZconsumeInput(conn), 1);
    n = WZnotifies(conn);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n->relname, "b");
    EXPECT_EQ(n->be_pid, 100);
    EXPECT_STREQ(n->extra, "payload");
    WZfreemem(n);
    WZfinish(conn);
    EXPECT_EQ(fake.finish(), "");
}

// A small buffer forces lines to be returned in pieces, and a notice between two data messages
// must neither disturb the rows nor get lost.
TEST_F(QueryTest, CopyOutThroughGetline)
{
    FakeServer fake;
    fake.handshake("bob", "db")
        .expect(wire::query("COPY t TO STDOUT"))
        .send(wire::copyOutResponse(2) + wire::copyData("1\tone\n") +
              wire::notice({{'S', "NOTICE"}, {'C', "00000"}, {'M', "midway"}}) +
              wire::copyData("2\tabcdefghijkl\n") + wire::copyData("abcdefg\n") + wire::copyDone() +
              wire::commandComplete("COPY 3") + wire::ready('I'));
    WZconn *conn = connect(fake);
    std::vector<std::string> notices;
    WZsetNoticeProcessor(conn, collectNotice, &notices);
    WZresult *res = WZexec(conn, "COPY t TO STDOUT");
    ASSERT_EQ(WZresultStatus(res), WZRES_COPY_OUT);
    WZclear(res);
    struct Read {
        int rc;
        const char *text;
    } reads[] = {
        {0, "1\tone"},  {1, "2\tabcde"}, /* a buffer of 8 holds 7 bytes */
        {0, "fghijkl"}, {0, "abcdefg"},  /* exactly full, then the newline */
        {-1, "\\."},    {-1, "\\."},     /* and so on at the end */
    };
    // The return value is 0 when a line is finished, 1 when more of it follows and -1 at the end
    // of the data. The second line has 14 characters: the first call returns 2, the tab and five
    // letters, the next one the remaining seven letters and the end of the line.
    for (const auto &r : reads) {
        // Eight bytes leave room for seven characters and the terminator.
        char buf[8];
        EXPECT_EQ(WZgetline(conn, buf, sizeof buf), r.rc) << r.text;
        EXPECT_STREQ(buf, r.text);
    }
    // Still needed after the end marker: it takes in the command's completion and brings the
    // connection back to idle.
    EXPECT_EQ(WZendcopy(conn), 0) << WZerrorMessage(conn);
    EXPECT_EQ(notices, std::vector<std::string>{"NOTICE:  midway\n"});
    EXPECT_EQ(WZtransactionStatus(conn), WZTRANS_IDLE);
    WZfinish(conn);
    EXPECT_EQ(fake.finish(), "");
}

TEST_F(QueryTest, AnEmptyCopyOutArrivingAtOnceIsStillACopy)
{
    /* The start of the copy, its end and the command's end in one read. */
    FakeServer fake;
    fake.handshake("bob", "db")
        .expect(wire::query("COPY t TO STDOUT"))
        .send(wire::copyOutResponse(2) + wire::copyDone() + wire::commandComplete("COPY 0") +
              wire::ready('I'));
    WZconn *conn = connect(fake);
    // WZexec has to stop at the start of the copy even though the end of the command may already
    // be in its buffer; otherwise the caller would never see the COPY_OUT state.
    WZresult *res = WZexec(conn, "COPY t TO STDOUT");
    ASSERT_EQ(WZresultStatus(res), WZRES_COPY_OUT);
    WZclear(res);
    char buf[8];
    EXPECT_EQ(WZgetline(conn, buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "\\.");
    EXPECT_EQ(WZendcopy(conn), 0) << WZerrorMessage(conn);
    EXPECT_EQ(WZtransactionStatus(conn), WZTRANS_IDLE);
    WZfinish(conn);
    EXPECT_EQ(fake.finish(), "");
}

// Runs one copy that succeeds and one that the server rejects. Each WZputline call is expected as
// one data message, the "\." line included, and WZendcopy adds the message that ends the copy.
TEST_F(QueryTest, CopyInThroughPutline)
{
    FakeServer fake;
    fake.handshake("bob", "db")
        .expect(wire::query("COPY t FROM STDIN"))
        .send(wire::copyInResponse(2))
        .expect(wire::copyData("1\tone\n") +
                wire::copyData("2\t" + std::string(10000, 'x') + "\n") + wire::copyData("\\.\n") +
                wire::copyDone())
        .send(wire::commandComplete("COPY 2") + wire::ready('I'))
        .expect(wire::query("COPY t FROM STDIN"))
        .send(wire::copyInResponse(2))
        .expect(wire::copyData("bad\n") + wire::copyDone())
        .send(wire::error({{'S', "ERROR"},
                           {'C', "22P02"},
                           {'M', "invalid input syntax for integer: \"bad\""},
                           {'W', "COPY t, line 1"}}) +
              wire::ready('I'));
    WZconn *conn = connect(fake);
    std::vector<std::string> notices;
    WZsetNoticeProcessor(conn, collectNotice, &notices);
    WZresult *res = WZexec(conn, "COPY t FROM STDIN");
    ASSERT_EQ(WZresultStatus(res), WZRES_COPY_IN);
    WZclear(res);
    /* The long line makes the buffered data go out before the end. */
    std::string longLine = "2\t" + std::string(10000, 'x') + "\n";
    for (const char *line : {"1\tone\n", longLine.c_str(), "\\.\n"})
        EXPECT_EQ(WZputline(conn, line), 0);
    EXPECT_EQ(WZendcopy(conn), 0) << WZerrorMessage(conn);
    EXPECT_TRUE(notices.empty());

    res = WZexec(conn, "COPY t FROM STDIN");
    WZclear(res);
    EXPECT_EQ(WZputline(conn, "bad\n"), 0);
    // The server reports the bad row after the copy has ended, so this is where the caller learns
    // of it; the WZputline before it succeeded.
    EXPECT_NE(WZendcopy(conn), 0);
    const char *expected = "ERROR:  invalid input syntax for integer: \"bad\"\n"
                           "CONTEXT:  COPY t, line 1\n";
    EXPECT_STREQ(WZerrorMessage(conn), expected);
    // The error reaches the notice processor as well as WZerrorMessage, with the same text.
    EXPECT_EQ(notices, std::vector<std::string>{expected});
    // The copy is over, so a further line is refused and nothing is sent.
    EXPECT_EQ(WZputline(conn, "late\n"), -1);
    WZfinish(conn);
    EXPECT_EQ(fake.finish(), "");
}

// Shows that the encoding known to the client follows what the server reports and not what was
// asked for. The refused change to EUC_TW comes without a parameter report, so the value stays at
// 8.
TEST_F(QueryTest, SetClientEncoding)
{
    FakeServer fake;
    fake.handshake("bob", "db")
        .expect(wire::query("set client_encoding to 'LATIN1'"))
        .send(wire::parameterStatus("client_encoding", "LATIN1") + wire::commandComplete("SET") +
              wire::ready('I'))
        .expect(wire::query("set client_encoding to 'EUC_TW'"))
        .send(wire::error({{'S', "ERROR"},
                           {'C', "0A000"},
                           {'M', "conversion between EUC_TW and UTF8 is not supported"}}) +
              wire::ready('I'));
    WZconn *conn = connect(fake);
    // The value before the server has reported any change.
    EXPECT_EQ(WZclientEncoding(conn), 0);
    EXPECT_EQ(WZsetClientEncoding(conn, "LATIN1"), 0);
    EXPECT_EQ(WZclientEncoding(conn), 8);
    EXPECT_EQ(WZsetClientEncoding(conn, "EUC_TW"), -1);
    EXPECT_EQ(WZclientEncoding(conn), 8);
    /* Names that are unknown or not plain words are refused unsent. */
    for (const char *bad : std::initializer_list<const char *>{"no_such", "utf'8", "", nullptr})
        EXPECT_EQ(WZsetClientEncoding(conn, bad), -1);
    WZfinish(conn);
    EXPECT_EQ(fake.finish(), "");
}

/* The connection-aware escaping steps over whole characters of the client
 * encoding the server reported: in SJIS 0x83 0x5C is one character, not a
 * byte and a backslash; bytes that are no SJIS text are not copied. */
TEST_F(QueryTest, EscapeStringConnByCharactersOfTheClientEncoding)
{
    FakeServer fake;
    fake.handshake("bob", "db")
        .expect(wire::query("set client_encoding to 'SJIS'"))
        .send(wire::parameterStatus("client_encoding", "SJIS") + wire::commandComplete("SET") +
              wire::ready('I'));
    WZconn *conn = connect(fake);
    // The escaping below depends on this step: the encoding is taken from the server's report, so
    // a failure here would make the cases meaningless.
    ASSERT_EQ(WZsetClientEncoding(conn, "SJIS"), 0);
    struct Case {
        std::string in;
        std::string out; /* empty: refused */
        const char *message;
    } cases[] = {
        {"\x83\x5c'; --", "\x83\x5c''; --", ""},
        {"\x83\x5c\\", "\x83\x5c\\\\", ""},
        {"a\x83'; --", "", "invalid byte sequence for encoding \"SJIS\": 0x8327\n"},
    };
    // In the first case the quote is doubled but the 0x5C inside the character is not. In the
    // second the same character is followed by a real backslash, which is doubled. In the third
    // 0x83 is followed by the quote 0x27, which can't be the second half of a SJIS character, so
    // the text is refused and the message names 0x8327.
    for (const auto &c : cases) {
        // The worst case doubles each byte and adds a terminator, hence 2 * n + 1. Filling with #
        // makes a missing terminator visible.
        std::string to(2 * c.in.size() + 1, '#');
        // Starts at a value the library is not expected to store, so a flag left untouched fails
        // the comparison.
        int error = -1;
        size_t n = WZescapeStringConn(conn, to.data(), c.in.data(), c.in.size(), &error);
        EXPECT_EQ(std::string(to.c_str()), c.out) << c.in;
        // The returned length doesn't include the terminator.
        EXPECT_EQ(n, c.out.size()) << c.in;
        EXPECT_EQ(error, c.out.empty() ? 1 : 0) << c.in;
        if (c.out.empty()) {
            EXPECT_STREQ(WZerrorMessage(conn), c.message);
        }
    }
    WZfinish(conn);
    EXPECT_EQ(fake.finish(), "");

    /* Without a connection there is no encoding to read the text in. */
    char to[8] = "#";
    int error = 0;
    EXPECT_EQ(WZescapeStringConn(nullptr, to, "x", 1, &error), 0u);
    EXPECT_EQ(error, 1);
    EXPECT_STREQ(to, "");
}

// Compares the messages byte by byte for a direct call, a prepared statement and a failing
// statement, then checks two calls that are refused before sending.
TEST_F(QueryTest, ExtendedQueryMessages)
{
    const char *sql = "SELECT $1::text, $2, $3";
    FakeServer fake;
    fake.handshake("bob", "db")
        .expect(parseMsg("", sql, {25, 0, 17}) +
                bindMsg("", {0, 0, 1}, {"abc", std::nullopt, std::string("\0\x01", 2)}, 0) +
                describeExecuteSync())
        .send(wire::msg('1', "") + wire::msg('2', "") +
              rows({{"text", 25}, {"x", 25}, {"b", 17}}, {{"abc", std::nullopt, "\\000\\001"}},
                   "SELECT") +
              wire::ready('I'))
        .expect(parseMsg("ins", "INSERT INTO t VALUES ($1)", {23}) + wire::msg('S', ""))
        .send(wire::msg('1', "") + wire::ready('I'))
        .expect(bindMsg("ins", {}, {"42"}, 0) + describeExecuteSync())
        .send(wire::msg('2', "") + wire::msg('n', "") + wire::commandComplete("INSERT 0 1") +
              wire::ready('I'))
        .expect(parseMsg("", "SELECT broken", {}) + bindMsg("", {}, {}, 1) + describeExecuteSync())
        .send(wire::error({{'S', "ERROR"}, {'C', "42601"}, {'M', "syntax error"}}) +
              wire::ready('I'));
    WZconn *conn = connect(fake);
    // The 0 leaves the second parameter's type to the server, even though the value is null.
    const Oid types[] = {25, 0, 17};
    // The third value starts with a zero byte, so its size can't be found by looking for a
    // terminator.
    const char *values[] = {"abc", nullptr, "\0\x01"};
    // The length is needed just for the binary parameter. The 0 given for "abc" is ignored: the
    // script expects all three bytes of it.
    const int lengths[] = {0, 0, 2};
    const int formats[] = {0, 0, 1};
    WZresult *res = WZexecParams(conn, sql, 3, types, values, lengths, formats, 0);
    ASSERT_EQ(WZresultStatus(res), WZRES_TUPLES_OK) << WZresultErrorMessage(res);
    EXPECT_STREQ(WZgetvalue(res, 0, 0), "abc");
    EXPECT_TRUE(WZgetisnull(res, 0, 1));
    WZclear(res);

    const Oid intType[] = {23};
    // Preparing is a round of its own: Parse and Sync go out with no Bind or Execute.
    res = WZprepare(conn, "ins", "INSERT INTO t VALUES ($1)", 1, intType);
    EXPECT_EQ(WZresultStatus(res), WZRES_COMMAND_OK) << WZresultErrorMessage(res);
    WZclear(res);
    const char *answer[] = {"42"};
    // Null formats make Bind carry no format codes at all. The scripted reply has the message n,
    // which says that the statement returns no rows.
    res = WZexecPrepared(conn, "ins", 1, answer, nullptr, nullptr, 0);
    EXPECT_EQ(WZresultStatus(res), WZRES_COMMAND_OK);
    EXPECT_STREQ(WZcmdStatus(res), "INSERT 0 1");
    WZclear(res);

    // The last argument asks for binary results, which shows as the 1 in the expected Bind. After
    // the error the server skips to Sync, so a single ReadyForQuery ends the round.
    res = WZexecParams(conn, "SELECT broken", 0, nullptr, nullptr, nullptr, nullptr, 1);
    EXPECT_EQ(WZresultStatus(res), WZRES_FATAL_ERROR);
    EXPECT_STREQ(WZresultErrorField(res, 'C'), "42601");
    WZclear(res);

    /* Refused before anything is sent. */
    EXPECT_EQ(WZexecParams(conn, "SELECT 1", 70000, nullptr, nullptr, nullptr, nullptr, 0),
              nullptr);
    EXPECT_STREQ(WZerrorMessage(conn), "number of parameters must be between 0 and 65535\n");
    // A binary value has no terminator to rely on, so a missing length list is an error.
    const int binary[] = {1};
    EXPECT_EQ(WZexecParams(conn, "SELECT $1", 1, nullptr, answer, nullptr, binary, 0), nullptr);
    EXPECT_STREQ(WZerrorMessage(conn), "length must be given for binary parameter\n");
    WZfinish(conn);
    EXPECT_EQ(fake.finish(), "");
}

// Large-object calls are ordinary function calls over the extended protocol. The names carry their
// schema, so the search path can't lead them to another function.
TEST_F(QueryTest, LargeObjectCallsUseQualifiedFunctions)
{
    FakeServer fake;
    fake.handshake("bob", "db")
        .expect(parseMsg("", "SELECT zq_catalog.lo_open($1, $2)", {26, 23}) +
                bindMsg("", {}, {"16385", "262144"}, 0) + describeExecuteSync())
        .send(wire::msg('1', "") + wire::msg('2', "") + rows({{"lo_open", 23}}, {{"0"}}, "SELECT") +
              wire::ready('T'))
        .expect(parseMsg("", "SELECT zq_catalog.loread($1, $2)", {23, 23}) +
                bindMsg("", {}, {"0", "10"}, 1) + describeExecuteSync())
        .send(wire::msg('1', "") + wire::msg('2', "") +
              rows({{"loread", 17}}, {{std::string("ab\0c", 4)}}, "SELECT") + wire::ready('T'))
        .expect(parseMsg("", "SELECT zq_catalog.lowrite($1, $2)", {23, 17}) +
                bindMsg("", {0, 1}, {"0", std::string("x\0y", 3)}, 0) + describeExecuteSync())
        .send(wire::msg('1', "") + wire::msg('2', "") + rows({{"lowrite", 23}}, {{"3"}}, "SELECT") +
              wire::ready('T'));
    WZconn *conn = connect(fake);
    // The numbers are sent as text: the object's id is 16385, and INV_READ appears in the script
    // as 262144, which is 0x40000.
    EXPECT_EQ(lo_open(conn, 16385, INV_READ), 0);
    char buf[10];
    // Ten bytes are requested and four arrive. The result is requested in binary format, so the
    // zero byte in the middle comes through as it is.
    EXPECT_EQ(lo_read(conn, 0, buf, sizeof buf), 4);
    EXPECT_EQ(std::string(buf, 4), std::string("ab\0c", 4));
    // The descriptor goes out as text and the data as a binary parameter, which keeps the zero
    // byte; the count of 3 is what the server's function returned.
    EXPECT_EQ(lo_write(conn, 0, "x\0y", 3), 3);
    WZfinish(conn);
    EXPECT_EQ(fake.finish(), "");
}

// Globals, because the handler gets nothing but the signal number.
WZcancelHandle *alarmCancel;
char alarmErrbuf[256];
// Written in the handler and read by the test, hence the type. The value -1 means that the handler
// has not run, 0 that the cancel failed and 1 that it was sent.
volatile sig_atomic_t alarmResult = -1;

void cancelOnAlarm(int)
{
    alarmResult = WZcancel(alarmCancel, alarmErrbuf, sizeof alarmErrbuf);
}

// WZcancel is called from the handler while WZexec waits on the same thread. The script accepts a
// second connection for the cancel request, checks it, closes it and then goes back to the first
// connection to send the error.
TEST_F(QueryTest, CancelFromASignalHandler)
{
    for (auto transport : {FakeServer::UNIX_SOCKET, FakeServer::TCP}) {
        // Set on both rounds so that neither transport tries to encrypt.
        setenv("ZQSSLMODE", "disable", 1);
        FakeServer fake(transport);
        fake.handshake("bob", "db")
            .expect(wire::query("SELECT count(*) FROM generate_series(1,100000000)"))
            .accept()
            .expect(wire::cancelRequest(4242, 777))
            .close()
            .use(0)
            .send(wire::error({{'S', "ERROR"},
                               {'C', "57014"},
                               {'M', "canceling statement due to user request"}}) +
                  wire::ready('I'));
        WZconn *conn = connect(fake);
        // The handle has to exist before the timer is armed, as the handler uses it. It carries
        // the process number and key, 4242 and 777, that the script expects in the request.
        alarmCancel = WZgetCancel(conn);
        ASSERT_NE(alarmCancel, nullptr);
        // Reset for each transport, or the second round could pass on the result of the first.
        alarmResult = -1;
        struct sigaction act, old;
        memset(&act, 0, sizeof act);
        act.sa_handler = cancelOnAlarm;
        sigaction(SIGALRM, &act, &old);
        // A single shot after 100000 microseconds, a tenth of a second. The fake answers the query
        // only after the cancel request, so WZexec can't return before the alarm.
        struct itimerval timer = {{0, 0}, {0, 100000}};
        setitimer(ITIMER_REAL, &timer, nullptr);
        WZresult *res = WZexec(conn, "SELECT count(*) FROM generate_series(1,100000000)");
        // Puts back the earlier handler, so a later alarm doesn't reach a handle that has been
        // freed.
        sigaction(SIGALRM, &old, nullptr);
        EXPECT_EQ(alarmResult, 1) << alarmErrbuf;
        EXPECT_STREQ(WZresultErrorField(res, 'C'), "57014");
        WZclear(res);
        WZfreeCancel(alarmCancel);
        WZfinish(conn);
        EXPECT_EQ(fake.finish(), "");
    }
}

// The handle stays usable after its connection is finished: the inner block ends the connection
// and the server, and the cancel attempts come afterwards.
TEST_F(QueryTest, CancelToAServerThatIsGone)
{
    WZcancelHandle *cancel;
    std::string dir;
    {
        FakeServer fake;
        fake.handshake("bob", "db");
        WZconn *conn = connect(fake);
        cancel = WZgetCancel(conn);
        dir = fake.host();
        WZfinish(conn);
        EXPECT_EQ(fake.finish(), "");
    }
    char errbuf[256];
    // An arbitrary marker. A function meant for signal handlers must leave errno as it was, or the
    // interrupted code could misread its own failure.
    errno = 1234;
    // The Unix socket's file is gone together with the server, so connecting fails with "No such
    // file or directory".
    EXPECT_EQ(WZcancel(cancel, errbuf, sizeof errbuf), 0);
    EXPECT_EQ(errno, 1234);
    EXPECT_STREQ(errbuf, "WZcancel() -- connect() failed: No such file or directory\n");
    /* A small buffer is cut and still terminated. */
    char small[16];
    // Sixteen bytes hold 15 characters and the terminator, which cuts the message after the "c" of
    // "connect".
    EXPECT_EQ(WZcancel(cancel, small, sizeof small), 0);
    EXPECT_STREQ(small, "WZcancel() -- c");
    WZfreeCancel(cancel);
    // A null handle is answered with a message of its own, which has no newline at the end.
    EXPECT_EQ(WZcancel(nullptr, errbuf, sizeof errbuf), 0);
    EXPECT_STREQ(errbuf, "WZcancel() -- no cancel object supplied");
}

/* Waits until the socket allows the events. */
void waitFor(WZconn *conn, short events)
{
    // The limit of ten seconds turns a hang into a failure. A failed ASSERT leaves just this
    // function, so the calling test goes on after it.
    struct pollfd pfd = {WZsocket(conn), events, 0};
    ASSERT_EQ(poll(&pfd, 1, 10000), 1);
}

TEST_F(QueryTest, NonBlockingQueryGivesTheSameResult)
{
    // 4 << 20 is 4194304 bytes, meant to be more than the socket buffers take while the server
    // isn't reading, so that part of the query stays unsent.
    std::string big = "SELECT '" + std::string(4 << 20, 'x') + "'";
    std::string reply =
        rows({{"a", 23}, {"b", 25}}, {{"1", "one"}, {"2", std::nullopt}}, "SELECT") +
        wire::ready('I');
    FakeServer fake;
    fake.handshake("bob", "db")
        .expect(wire::query("SELECT a, b FROM t"))
        .send(reply)
        .waitRelease()
        .expect(wire::query(big))
        .send(reply);
    WZconn *conn = connect(fake);
    WZresult *blocking = WZexec(conn, "SELECT a, b FROM t");

    ASSERT_EQ(WZsetnonblocking(conn, 1), 0);
    EXPECT_EQ(WZisnonblocking(conn), 1);
    /* The fake does not read yet: the query cannot all be sent. */
    ASSERT_EQ(WZsendQuery(conn, big.c_str()), 1);
    // A result of 1 means that data is still waiting; the release has to come after this check, or
    // the fake might already have read everything.
    EXPECT_EQ(WZflush(conn), 1);
    fake.release();
    int rc;
    // Ends with 0 when the whole query is out and with a negative value on error, so rc is checked
    // after the loop.
    while ((rc = WZflush(conn)) == 1)
        waitFor(conn, POLLOUT);
    ASSERT_EQ(rc, 0) << WZerrorMessage(conn);
    // Reads what has arrived until a full result is there, so the WZgetResult below doesn't block.
    while (WZisBusy(conn)) {
        waitFor(conn, POLLIN);
        ASSERT_EQ(WZconsumeInput(conn), 1) << WZerrorMessage(conn);
    }
    WZresult *nonblocking = WZgetResult(conn);
    ASSERT_NE(nonblocking, nullptr);
    EXPECT_EQ(WZresultStatus(nonblocking), WZresultStatus(blocking));
    ASSERT_EQ(WZntuples(nonblocking), WZntuples(blocking));
    ASSERT_EQ(WZnfields(nonblocking), WZnfields(blocking));
    for (int r = 0; r < WZntuples(blocking); r++)
        for (int c = 0; c < WZnfields(blocking); c++) {
            EXPECT_STREQ(WZgetvalue(nonblocking, r, c), WZgetvalue(blocking, r, c));
            // The second row has a null, which the value comparison alone would not tell from an
            // empty string.
            EXPECT_EQ(WZgetisnull(nonblocking, r, c), WZgetisnull(blocking, r, c));
        }
    EXPECT_EQ(WZgetResult(conn), nullptr);
    WZclear(blocking);
    WZclear(nonblocking);
    WZfinish(conn);
    EXPECT_EQ(fake.finish(), "");
}

// The server sends two rows and closes without completing the command, so the client can't know
// whether more were to come.
TEST_F(QueryTest, ConnectionLostMidResult)
{
    FakeServer fake;
    fake.handshake("bob", "db")
        .expect(wire::query("SELECT a FROM t"))
        .send(wire::rowDescription({{"a", 23}}) + wire::dataRow({"1"}) + wire::dataRow({"2"}))
        .close();
    WZconn *conn = connect(fake);
    WZresult *res = WZexec(conn, "SELECT a FROM t");
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(WZresultStatus(res), WZRES_FATAL_ERROR);
    EXPECT_STREQ(WZresultErrorMessage(res),
                 "server closed the connection unexpectedly\n"
                 "\tThis probably means the server terminated abnormally\n"
                 "\tbefore or while processing the request.\n");
    // The two rows that did arrive are discarded with the error, so a caller can't mistake them
    // for a full result.
    EXPECT_EQ(WZntuples(res), 0);
    WZclear(res);
    EXPECT_EQ(WZstatus(conn), CONNECTION_BAD);
    EXPECT_EQ(WZtransactionStatus(conn), WZTRANS_UNKNOWN);
    // With the connection lost, WZexec returns a null pointer and not a failed result; callers
    // have to look at WZerrorMessage.
    EXPECT_EQ(WZexec(conn, "SELECT 1"), nullptr);
    EXPECT_STREQ(WZerrorMessage(conn), "no connection to the server\n");
    WZfinish(conn);
    EXPECT_EQ(fake.finish(), "");
}

// Four malformed replies: a row without a description, a row of two values for one column, a
// description that announces a column and then ends, and a value that claims 1000000000 bytes but
// has three.
TEST_F(QueryTest, ProtocolViolationsBecomeErrors)
{
    FakeServer fake;
    fake.handshake("bob", "db")
        .expect(wire::query("SELECT 1"))
        .send(wire::dataRow({"1"}) + wire::commandComplete("SELECT") + wire::ready('I'))
        .expect(wire::query("SELECT 2"))
        .send(wire::rowDescription({{"a", 23}}) + wire::dataRow({"1", "2"}) +
              wire::commandComplete("SELECT") + wire::ready('I'))
        .expect(wire::query("SELECT 3"))
        .send(wire::msg('T', wire::i16(1)) + wire::ready('I'))
        .expect(wire::query("SELECT 4"))
        .send(wire::rowDescription({{"a", 25}}) +
              wire::msg('D', wire::i16(1) + wire::i32(1000000000) + "abc") +
              wire::commandComplete("SELECT") + wire::ready('I'));
    WZconn *conn = connect(fake);
    struct Case {
        const char *sql;
        const char *message;
    } cases[] = {
        {"SELECT 1", "server sent data (\"D\" message) without prior row description (\"T\" "
                     "message)\n"},
        {"SELECT 2", "unexpected field count in \"D\" message\n"},
        {"SELECT 3", "message contents do not agree with length in message type \"T\"\n"},
        {"SELECT 4", "message contents do not agree with length in message type \"D\"\n"},
    };
    // The cases share one connection, so each also shows that the client found its way to the next
    // ReadyForQuery after the one before it.
    for (const auto &c : cases) {
        WZresult *res = WZexec(conn, c.sql);
        EXPECT_EQ(WZresultStatus(res), WZRES_FATAL_ERROR) << c.sql;
        EXPECT_STREQ(WZresultErrorMessage(res), c.message) << c.sql;
        WZclear(res);
        // A reply with bad contents costs the query and not the connection, as the message
        // boundaries themselves were intact.
        EXPECT_EQ(WZstatus(conn), CONNECTION_OK);
    }
    WZfinish(conn);
    EXPECT_EQ(fake.finish(), "");
}

} // namespace
