/*
 * \copy: the command line read into options and the COPY statement made
 * from them, the errors of bad lines, and COPY IN data sent in pieces.
 */
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "clients/zqsh/copy.h"
#include "clients/zqsh/settings.h"
#include "port/zq_encnames.h"
#include "tests/support/fake_server.h"
#include "tests/zqsh/zqsh_test.h"

namespace
{

// Checks how a \copy line is parsed into options, how those options are turned back into SQL, and
// how a stream is sent to the server as COPY data. The parser tests pass strings to
// parse_slash_copy and compare either the statement copy_statement builds or the message printed
// on refusal. The streaming tests write the whole expected conversation into a FakeServer, start
// it, and then let a child process connect and call handleCopyIn. The child reports through its
// exit status, and what the server saw is checked afterwards with finish().
class CopyTest : public ZqshTest
{
  protected:
    void SetUp() override
    {
        // The base set-up goes first, so the encoding assigned here is the one in force when a
        // test body starts.
        ZqshTest::SetUp();
        pset.encoding = ZQ_UTF8;
    }
};

TEST_F(CopyTest, LinesBecomeStatements)
{
    // The statement names only STDIN or STDOUT, because the file is opened on the client side and
    // its name stays in the options. Clauses come out in a fixed order whatever order they were
    // typed in: "escape as" before "null" still gives NULL first and ESCAPE after it. When an
    // option is repeated the last one wins, so delimiter ';' followed by delimiter '|' yields '|'.
    const struct {
        const char *line;
        // Bare values gain quotes, so x becomes 'x', while values already quoted are kept as
        // typed.
        const char *statement;
        const char *file; /* null: a standard stream */
        // True for pstdin and pstdout. They give the same STDIN or STDOUT and the same null file
        // as plain stdin and stdout, so only this flag tells the two apart.
        bool zqsh_inout;
    } cases[] = {
        {"s.t (a, b) from '/tmp/my file.csv' csv header", "COPY s.t (a,b) FROM STDIN CSV HEADER",
         "/tmp/my file.csv", false},
        {"t with oids from f using delimiters '|'",
         "COPY t WITH OIDS FROM STDIN USING DELIMITERS '|'", "f", false},
        {"t FROM f DELIMITERS ','", "COPY t FROM STDIN USING DELIMITERS ','", "f", false},
        {"t to stdout with null as '' csv force quote a,b",
         "COPY t TO STDOUT WITH NULL AS '' CSV FORCE QUOTE a,b", nullptr, false},
        {"t from stdin csv force not null a, \"B\" quote '\"'",
         "COPY t FROM STDIN CSV QUOTE AS '\"' FORCE NOT NULL a,\"B\"", nullptr, false},
        {"\"My Table\" from pstdin delimiter x escape as \\\\ null \\N",
         "COPY \"My Table\" FROM STDIN USING DELIMITERS 'x' WITH NULL AS '\\N' ESCAPE AS '\\\\'",
         nullptr, true},
        {"t to pstdout with header oids", "COPY t WITH OIDS TO STDOUT HEADER", nullptr, true},
        {"t from 'it\\'s here.txt' with delimiter ';' delimiter '|'",
         "COPY t FROM STDIN USING DELIMITERS '|'", "it's here.txt", false},
        {"\"s\".\"T\" from STDIN", "COPY \"s\".\"T\" FROM STDIN", nullptr, false},
    };
    for (const auto &c : cases) {
        SlashCopyOptions *options = parse_slash_copy(c.line);
        // A fatal check, because the lines below dereference options.
        ASSERT_NE(options, nullptr) << c.line;
        WZExpBuffer query = createWZExpBuffer();
        copy_statement(options, query);
        EXPECT_STREQ(query->data, c.statement) << c.line;
        // EXPECT_STREQ accepts null pointers and treats null as equal only to null, so the rows
        // for standard streams need no separate branch.
        EXPECT_STREQ(options->file, c.file) << c.line;
        EXPECT_EQ(options->zqsh_inout, c.zqsh_inout) << c.line;
        destroyWZExpBuffer(query);
        free_copy_options(options);
    }
}

// The message quotes the token at which parsing stopped, or says end of line when the tokens ran
// out. "t (a,) from f" stops at ")" because a column must follow the comma, while "t (a" has no
// further token to quote.
TEST_F(CopyTest, BadLinesNameWhereTheyGoWrong)
{
    const struct {
        const char *line;
        // Compared with the whole error output, so an additional message fails the case as well.
        const char *message;
    } cases[] = {
        {nullptr, "\\copy: arguments required\n"},
        {"t", "\\copy: parse error at end of line\n"},
        {"(", "\\copy: parse error at \"(\"\n"},
        {"t.", "\\copy: parse error at end of line\n"},
        {"t (a", "\\copy: parse error at end of line\n"},
        {"t (a,) from f", "\\copy: parse error at \")\"\n"},
        {"t (a b) from f", "\\copy: parse error at \"b\"\n"},
        {"t with x from f", "\\copy: parse error at \"x\"\n"},
        {"t into f", "\\copy: parse error at \"into\"\n"},
        {"t from", "\\copy: parse error at end of line\n"},
        {"t from f using x", "\\copy: parse error at \"x\"\n"},
        {"t from f nosuch", "\\copy: parse error at \"nosuch\"\n"},
        {"t from f header with csv", "\\copy: parse error at \"with\"\n"},
        {"t from f force", "\\copy: parse error at end of line\n"},
        {"t from f force quote", "\\copy: parse error at end of line\n"},
        {"t from f force not x", "\\copy: parse error at \"x\"\n"},
        {"t from f force quote a,", "\\copy: parse error at end of line\n"},
        {"t from f delimiter", "\\copy: parse error at end of line\n"},
        /* values that would leave their literal open */
        {"t from f delimiter 'open", "\\copy: parse error at \"'open\"\n"},
        {"t from f null a\\", "\\copy: parse error at \"a\\\"\n"},
        {"t from f quote '\\'", "\\copy: parse error at \"'\\'\"\n"},
    };
    for (const auto &c : cases) {
        const char *line = c.line;
        // Status 0 means the line was refused with a null result; a line that is accepted gives 1.
        ChildResult r = runInChild([line] { return parse_slash_copy(line) == nullptr ? 0 : 1; });
        EXPECT_EQ(r.status, 0) << (line ? line : "(null)");
        EXPECT_EQ(r.err, c.message) << (line ? line : "(null)");
    }
}

/* COPY IN from a stream over a connection to the fake server. */
class CopyInTest : public CopyTest
{
  protected:
    // Leaves the connection in pset.conn whether or not it succeeded. It is called inside the
    // child, which returns 3 on failure so that this differs from a failed copy, status 1.
    static bool connect(const FakeServer &fake)
    {
        // The database is passed before the user here, the reverse of the handshake() calls in the
        // tests; both must name the same pair.
        pset.conn = WZsetdbLogin(fake.host().c_str(), fake.port().c_str(), nullptr, nullptr, "shop",
                                 "alice", nullptr);
        return WZstatus(pset.conn) == CONNECTION_OK;
    }
};

TEST_F(CopyInTest, LongLinesGoInPiecesAndOnlyAFirstPieceEnds)
{
    /* The first line is 8191 bytes and then "\.": its second piece looks
     * like the end marker but is not one. */
    std::string longPiece(8191, 'x');
    FakeServer fake;
    // The end marker line is itself sent as data before the copy-done message, and the line after
    // it must not appear at all.
    fake.handshake("alice", "shop")
        .expect(wire::query("COPY t FROM STDIN"))
        .send(wire::copyInResponse(0))
        .expect(wire::copyData(longPiece) + wire::copyData("\\.\n") + wire::copyData("2\r\n") +
                wire::copyData("\\.\r\n") + wire::copyDone())
        .send(wire::commandComplete("COPY 2") + wire::ready('I'))
        .expect(wire::terminate())
        .expectEof();
    // The server has to be running before the child starts, since connecting is the first thing
    // the child does.
    fake.start();
    ChildResult r = runInChild([&fake, &longPiece] {
        if (!connect(fake))
            return 3;
        FILE *data = tmpfile();
        fprintf(data, "%s\\.\n2\r\n\\.\r\nnot sent\n", longPiece.c_str());
        // Moves back to the start; without it handleCopyIn would begin reading at the end of the
        // data just written.
        rewind(data);
        // A start other than zero shows that lines are added to the count. The long line counts
        // once although it goes in two pieces, so three lines take 10 to 13.
        pset.line_no = 10;
        // Puts the connection into copy-in state, which handleCopyIn relies on; clearing the
        // result does not end that state.
        WZresult *res = WZexec(pset.conn, "COPY t FROM STDIN");
        WZclear(res);
        bool ok = handleCopyIn(pset.conn, data);
        fclose(data);
        // Closing sends the terminate message that the server script waits for before end of file.
        WZfinish(pset.conn);
        /* the end marker line is one of the lines read */
        return ok && pset.line_no == 13 ? 0 : 1;
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fake.finish(), "");
}

// None of these inputs contains the marker, so handleCopyIn has to supply it when the stream runs
// out.
TEST_F(CopyInTest, TheEndMarkerAtTheEndOfInputTakesTheDataFirstLineEnd)
{
    /* A carriage return inside a quoted CSV field is no line end; a data
     * line ending in CR LF makes the server expect that style throughout. */
    struct {
        const char *data;
        // Each string is one copy-data message, so the boundaries between pieces are checked too.
        // Input "3" has no line end: it goes out as "3", then a separate "\n", then the marker.
        std::vector<std::string> sent;
    } cases[] = {
        {"1,\"a\rb\"\n2,c\n", {"1,\"a\rb\"\n", "2,c\n", "\\.\n"}},
        {"1,a\r\n2,\"b\rc\"\r\n", {"1,a\r\n", "2,\"b\rc\"\r\n", "\\.\r\n"}},
        {"3", {"3", "\n", "\\.\n"}},
    };
    for (const auto &c : cases) {
        std::string expected;
        for (const std::string &piece : c.sent)
            expected += wire::copyData(piece);
        FakeServer fake;
        fake.handshake("alice", "shop")
            .expect(wire::query("COPY t FROM STDIN CSV"))
            .send(wire::copyInResponse(0))
            .expect(expected + wire::copyDone())
            .send(wire::commandComplete("COPY 2") + wire::ready('I'))
            .expect(wire::terminate())
            .expectEof();
        fake.start();
        const char *data = c.data;
        ChildResult r = runInChild([&fake, data] {
            if (!connect(fake))
                return 3;
            FILE *stream = tmpfile();
            // fputs adds no newline, which the case "3" depends on.
            fputs(data, stream);
            rewind(stream);
            WZresult *res = WZexec(pset.conn, "COPY t FROM STDIN CSV");
            WZclear(res);
            bool ok = handleCopyIn(pset.conn, stream);
            fclose(stream);
            WZfinish(pset.conn);
            return ok ? 0 : 1;
        });
        EXPECT_EQ(r.status, 0) << c.data << r.err;
        EXPECT_EQ(fake.finish(), "") << c.data;
    }
}

} // namespace
