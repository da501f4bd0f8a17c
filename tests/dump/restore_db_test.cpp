/*
 * A restore into a database: the statement splitter and the COPY line
 * sender, checked by the exact messages a scripted fake server receives.
 * Script text is fed in the pieces given, as the formats hand it over.
 */
#include <gtest/gtest.h>

#include "port/zq_mbtext.h"
#include "tests/dump/archive_test_support.h"
#include "tests/support/fake_server.h"
#include "tests/support/mb_text_cases.h"

namespace
{

class RestoreDbTest : public ArchiveTest
{
  protected:
    /* Runs the client side in a child: connects to the fake server as a
     * restore does, feeds the pieces, disconnects.  The child's exit
     * status is the count of failed statements passed over. */
    ChildResult feed(FakeServer &fake, const std::vector<std::string> &pieces)
    {
        fake.start();
        return runInChild([&] {
            alarm(20);
            Archive *a = CreateArchive(nullptr, archNull, 0);
            ArchiveHandle *AH = static_cast<ArchiveHandle *>(a);
            a->stopOnError = false;
            AH->restoreOptions = NewRestoreOptions();
            AH->restoreOptions->toDatabase = 1;
            ConnectDatabase(a, "db", fake.host().c_str(), fake.port().c_str(), "bob", false,
                            false);
            for (const std::string &p : pieces)
                ahwrite(p.data(), 1, p.size(), AH);
            WZfinish(AH->connection);
            return a->errorCount;
        });
    }
};

std::string ok(const char *tag = "SELECT")
{
    return wire::commandComplete(tag) + wire::ready('I');
}

TEST_F(RestoreDbTest, StatementsEndAtTheirSemicolonOnly)
{
    struct Case {
        const char *what;
        std::vector<std::string> pieces;
        std::vector<std::string> statements;
    } cases[] = {
        {"dollar quote with a tag", {"SELECT $q$a;b$q$;\n"}, {"SELECT $q$a;b$q$;"}},
        {"a closing tag never overlaps the opening one",
         {"SELECT $q$q$;$q$;\n"},
         {"SELECT $q$q$;$q$;"}},
        {"parameter and identifier dollars open nothing",
         {"SELECT $1;\nSELECT x$a$;\n"},
         {"SELECT $1;", "SELECT x$a$;"}},
        {"parentheses", {"SELECT f(';', (1;2));\n"}, {"SELECT f(';', (1;2));"}},
        {"quotes, identifiers and comments",
         {"SELECT 'a;b', \"c;d\" -- e;f\n, 1 /* g;h */;\n"},
         {"SELECT 'a;b', \"c;d\" -- e;f\n, 1 /* g;h */;"}},
        {"doubled and escaped quotes",
         {"SELECT 'it''s', E'\\'', '\\'', 'x\\\\';\n"},
         {"SELECT 'it''s', E'\\'', '\\'', 'x\\\\';"}},
        {"a statement split across calls runs once",
         {"SELECT 'a", ";b' ", "AS x", ";", "\n\nSELECT 2;\n"},
         {"SELECT 'a;b' AS x;", "\n\nSELECT 2;"}},
        {"a nested block comment ends at its first closing",
         {"/* a /* b */ SELECT 1; */"},
         {"/* a /* b */ SELECT 1;"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeServer fake;
        fake.handshake("bob", "db");
        for (const std::string &s : c.statements)
            fake.expect(wire::query(s)).send(ok());
        fake.expect(wire::terminate()).expectEof();
        ChildResult r = feed(fake, c.pieces);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(fake.finish(), "");
    }
}

TEST_F(RestoreDbTest, CopyDataGoesInBlocksOfWholeLines)
{
    /* 70 lines of 1000 bytes: a block is sent once it reaches 64 kB. */
    std::string line = std::string(998, 'x') + "\n";
    std::string first, rest;
    for (int i = 0; i < 70; i++)
        (i < 66 ? first : rest) += std::to_string(i % 10) + line;
    FakeServer fake;
    fake.handshake("bob", "db")
        .expect(wire::query("COPY t (a, b) FROM stdin;"))
        .send(wire::copyInResponse(2))
        .expect(wire::copyData("1\tx\\\ny\n2\tz\n" + first) +
                wire::copyData(rest + "\\.\n") + wire::copyDone())
        .send(ok("COPY 72"))
        .expect(wire::query("SELECT 1;"))
        .send(ok())
        .expect(wire::terminate())
        .expectEof();
    /* A line ending in a backslash continues; a line split across calls
     * is sent whole; lines go out once they make 64 kB, and at the end. */
    ChildResult r = feed(fake, {"COPY t (a, b) FROM stdin;\n", "1\tx\\", "\ny\n2\t", "z",
                                "\n" + first + rest, "\\.\n", "SELECT 1;\n"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fake.finish(), "");
}

TEST_F(RestoreDbTest, AFailedStatementIsShownCutAndPassedOver)
{
    std::string longer = "SELECT '" + std::string(190, 'a') + "';";
    std::string shorter = "SELECT '" + std::string(117, 'b') + "';"; /* 127 characters */
    auto error = wire::error({{'S', "ERROR"}, {'C', "42P07"}, {'M', "relation \"t\" already exists"}}) +
                 wire::ready('I');
    FakeServer fake;
    fake.handshake("bob", "db")
        .expect(wire::query(longer))
        .send(error)
        .expect(wire::query(shorter))
        .send(error)
        .expect(wire::query("SELECT 3;"))
        .send(ok())
        .expect(wire::terminate())
        .expectEof();
    ChildResult r = feed(fake, {longer + "\n" + shorter + "\nSELECT 3;\n"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zq_import: [archiver (db)] could not execute query: ERROR:  relation \"t\" "
                     "already exists\n    Command was: " +
                         longer.substr(0, 124) + "...\n" +
                         "zq_import: [archiver (db)] could not execute query: ERROR:  relation "
                         "\"t\" already exists\n    Command was: " +
                         shorter + "\n");
    EXPECT_EQ(fake.finish(), "");
}

/* The script's SET client_encoding, answered as the server does. */
std::string setEncoding(const std::string &name)
{
    return "SET client_encoding = '" + name + "';";
}

std::string encodingSet(const std::string &name)
{
    return wire::parameterStatus("client_encoding", name) + ok("SET");
}

/* After the script's SET client_encoding the splitter steps over whole
 * characters of that encoding: a later byte that is the code of a
 * backslash neither escapes the quote after it nor opens or ends
 * anything, also when the character is cut between two pieces. */
TEST_F(RestoreDbTest, StatementsAreSplitByCharactersOfTheClientEncoding)
{
    const std::string attack = "';alter role m superuser;--';";
    struct Case {
        const char *what;
        const char *encoding;
        std::vector<std::string> pieces;
        std::vector<std::string> statements;
    } cases[] = {
        {"SJIS: a doubled quote after a character ending in 0x5C",
         "SJIS",
         {"COMMENT ON TABLE t IS '\x83\x5c'" + attack + "\n"},
         {"COMMENT ON TABLE t IS '\x83\x5c'" + attack}},
        {"BIG5: the character cut between two pieces",
         "BIG5",
         {"SELECT '\xa3", "\x5c'" + attack + "\nSELECT 2;\n"},
         {"SELECT '\xa3\x5c'" + attack, "SELECT 2;"}},
        {"GB18030: a four-byte character, then one ending in 0x5C cut after its first byte",
         "GB18030",
         {"SELECT '\x81\x30\x81\x30\xa9", "\x5c'';x';\n"},
         {"SELECT '\x81\x30\x81\x30\xa9\x5c'';x';"}},
        {"JOHAB: a dollar-quote tag of a character ending in 0x5C",
         "JOHAB",
         {"SELECT $\xdb\x5c$a';b$\xdb\x5c$;\n"},
         {"SELECT $\xdb\x5c$a';b$\xdb\x5c$;"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeServer fake;
        fake.handshake("bob", "db")
            .expect(wire::query(setEncoding(c.encoding)))
            .send(encodingSet(c.encoding));
        for (const std::string &st : c.statements)
            fake.expect(wire::query(st)).send(ok());
        fake.expect(wire::terminate()).expectEof();
        std::vector<std::string> pieces = {setEncoding(c.encoding) + "\n"};
        pieces.insert(pieces.end(), c.pieces.begin(), c.pieces.end());
        ChildResult r = feed(fake, pieces);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(fake.finish(), "");
    }
}

/* COPY data is cut into lines as the server reads it: by characters
 * where a character's later byte may be a backslash and the server reads
 * them whole (SJIS always writes 0x83 0x5C unescaped; JOHAB does so where
 * the server converts it to another database encoding), by single bytes
 * elsewhere (JOHAB on a JOHAB database doubles its 0x5C later byte).  JOHAB
 * data escaped byte by byte for a UTF8 database, as servers wrote it
 * before, still ends its lines where it did.  Either way the data end
 * where the server's do, also where a piece of script text ends just
 * after such a character. */
TEST_F(RestoreDbTest, CopyLinesEndWhereTheServerReadsThem)
{
    struct Case {
        const char *client, *server;
        std::string data;
    } cases[] = {
        {"SJIS", "UTF8", "1\tx\x83\x5c\n2\t\x83\x5c\n"},
        {"SJIS", "SQL_ASCII", "1\tx\x83\x5c\n2\t\x83\x5c\n"},
        {"JOHAB", "UTF8", "1\tx\xdb\x5c\n2\t\xdb\x5c\\\\\n"},
        {"JOHAB", "UTF8", "1\tx\xdb\x5c\x5c\n2\t\xdb\x5c\x5c\x5c\x5c\n"},
        {"JOHAB", "JOHAB", "1\tx\xdb\x5c\x5c\n2\t\xdb\x5c\x5c\x5c\x5c\n"},
        {"JOHAB", "SQL_ASCII", "1\tx\xdb\x5c\x5c\n2\t\xdb\x5c\x5c\x5c\x5c\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.client) + " on " + c.server + ": " + c.data);
        FakeServer fake;
        fake.handshake("bob", "db")
            .expect(wire::query(setEncoding(c.client)))
            .send(wire::parameterStatus("server_encoding", c.server) + encodingSet(c.client))
            .expect(wire::query("COPY t (a, b) FROM stdin;"))
            .send(wire::copyInResponse(2))
            .expect(wire::copyData(c.data + "\\.\n") + wire::copyDone())
            .send(ok("COPY 2"))
            .expect(wire::query("SELECT 1;"))
            .send(ok())
            .expect(wire::terminate())
            .expectEof();
        /* The first piece ends just after the first row's character. */
        ChildResult r = feed(fake, {setEncoding(c.client) + "\n", "COPY t (a, b) FROM stdin;\n",
                                    c.data.substr(0, 5), c.data.substr(5), "\\.\n", "SELECT 1;\n"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(fake.finish(), "");
    }
}

/* The table every reader of text answers alike
 * (tests/support/mb_text_cases.h), in the encodings whose characters may
 * hold ASCII bytes: the splitter sends a statement whose characters are
 * all valid, and the line finder a COPY line so; a character that is not
 * whole and valid ends the restore with the rule's message, before
 * anything of its statement or line is sent. */
TEST_F(RestoreDbTest, TheTableOfEveryReader)
{
    for (const MbTextCase &c : kMbTextCases) {
        if (!zq_mb_embeds_ascii(c.encoding))
            continue;
        const char *encoding = zq_encoding_to_char(c.encoding);
        SCOPED_TRACE(std::string(encoding) + " case " + std::to_string(&c - kMbTextCases));
        bool valid = c.valid == c.bytes.size();
        auto message = [&](const std::string &text) {
            char buf[ZQ_MB_MESSAGE_SIZE];
            zq_mb_invalid_message(c.encoding, text.data() + c.valid, text.size() - c.valid, buf);
            return std::string("zq_import: [archiver (db)] ") + buf + "\n";
        };

        const std::string statement = "SELECT $x$" + c.bytes + "$x$;";
        FakeServer fake;
        fake.handshake("bob", "db")
            .expect(wire::query(setEncoding(encoding)))
            .send(encodingSet(encoding));
        if (valid)
            fake.expect(wire::query(statement)).send(ok());
        fake.expect(wire::terminate()).expectEof();
        ChildResult r = feed(fake, {setEncoding(encoding) + "\n", statement + "\n"});
        EXPECT_EQ(r.status, valid ? 0 : 1);
        EXPECT_EQ(r.err, valid ? "" : message(statement.substr(10)));
        EXPECT_EQ(fake.finish(), "");

        const std::string lines = c.bytes + "\n\\.\n";
        FakeServer copy;
        copy.handshake("bob", "db")
            .expect(wire::query(setEncoding(encoding)))
            .send(wire::parameterStatus("server_encoding", "UTF8") + encodingSet(encoding))
            .expect(wire::query("COPY t (a) FROM stdin;"))
            .send(wire::copyInResponse(1));
        if (valid)
            copy.expect(wire::copyData(lines) + wire::copyDone()).send(ok("COPY 1"));
        copy.expect(wire::terminate()).expectEof();
        r = feed(copy, {setEncoding(encoding) + "\n", "COPY t (a) FROM stdin;\n", lines});
        EXPECT_EQ(r.status, valid ? 0 : 1);
        EXPECT_EQ(r.err, valid ? "" : message(lines));
        EXPECT_EQ(copy.finish(), "");
    }
}

/* A COPY the server refuses is an error like a failed statement: shown
 * once, counted, and the next statement runs on the same connection. */
TEST_F(RestoreDbTest, AFailedCopyIsPassedOver)
{
    auto refused = wire::error({{'S', "ERROR"},
                                {'C', "23505"},
                                {'M', "duplicate key violates unique constraint \"t_pkey\""},
                                {'W', "COPY t, line 1: \"1\""}}) +
                   wire::ready('I');
    FakeServer fake;
    fake.handshake("bob", "db")
        .expect(wire::query("COPY t (a) FROM stdin;"))
        .send(wire::copyInResponse(1))
        .expect(wire::copyData("1\n2\n\\.\n") + wire::copyDone())
        .send(refused)
        .expect(wire::query("SELECT 2;"))
        .send(ok())
        .expect(wire::terminate())
        .expectEof();
    ChildResult r = feed(fake, {"COPY t (a) FROM stdin;\n", "1\n2\n\\.\n", "SELECT 2;\n"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zq_import: [archiver (db)] error returned by WZendcopy: ERROR:  duplicate "
                     "key violates unique constraint \"t_pkey\"\n"
                     "CONTEXT:  COPY t, line 1: \"1\"\n");
    EXPECT_EQ(fake.finish(), "");
}

/* A reconnection the server answers with a password request asks for
 * the password; when nobody can answer (input at its end) it gives up
 * instead of asking forever. */
TEST_F(RestoreDbTest, ReconnectionGivesUpWhenNoPasswordCanBeRead)
{
    FakeServer fake;
    std::string startup = wire::startup({{"user", "bob"}, {"database", "other"}});
    fake.handshake("bob", "db")
        .accept()
        .expect(startup)
        .send(wire::authRequest(5, "salt"))
        .expectEof()
        .accept()
        .expect(startup)
        .send(wire::authRequest(5, "salt"))
        .expectEof()
        .use(0)
        .expect(wire::terminate())
        .expectEof();
    fake.start();
    ChildResult r = runInChild([&] {
        alarm(20);
        Archive *a = CreateArchive(nullptr, archNull, 0);
        ArchiveHandle *AH = static_cast<ArchiveHandle *>(a);
        ConnectDatabase(a, "db", fake.host().c_str(), fake.port().c_str(), "bob", false, false);
        ReconnectToServer(AH, "other", nullptr);
        return 0;
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Connecting to other as bob\nPassword: \n"
                     "zq_import: [archiver (db)] could not reconnect to database: fe_sendauth: "
                     "no password supplied\n");
    EXPECT_EQ(fake.finish(), "");
}

} // namespace
