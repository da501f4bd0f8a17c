/*
 * The statement lexer: where statements end, what is copied into the
 * query buffer, the prompt status a line leaves, variable interpolation,
 * and the splitting of backslash command arguments.
 *
 * scanLines feeds lines the way the main loop does (a newline joins the
 * lines of one statement) and records what came out: each statement sent
 * at a semicolon, and each backslash command with its arguments.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "clients/zqsh/settings.h"
#include "clients/zqsh/zqscan.h"
#include "clients/zqsh/variables.h"
#include "port/zq_encnames.h"
#include "port/zq_mbtext.h"
#include "tests/clients/client_test_support.h"
#include "tests/support/mb_text_cases.h"

namespace
{

struct ScanOutcome {
    std::vector<std::string> events; /* statements sent, "\cmd arg|arg" */
    std::string buffer;              /* what is left in the query buffer */
    PromptStatus prompt = PROMPT_READY;
};

// One scan state and one query buffer serve all the lines, so a quote, comment or parenthesis left
// open on one line is still open on the next. Variables and the encoding come from pset, which the
// test sets beforehand.
ScanOutcome scanLines(const std::vector<std::string> &lines)
{
    ScanOutcome out;
    ZqshScanState state = zqsh_scan_create();
    WZExpBuffer buf = createWZExpBuffer();
    for (const std::string &line : lines) {
        // The newline is added only between lines of a statement already begun; after a statement
        // was sent the buffer is empty, and the next line starts without one.
        if (buf->len > 0)
            appendWZExpBufferChar(buf, '\n');
        zqsh_scan_setup(state, line.c_str(), (int)line.size());
        // A line can yield several results. After a semicolon or a backslash command the next
        // zqsh_scan goes on where the last stopped; any other result ends the line.
        for (;;) {
            ScanResult r = zqsh_scan(state, buf, &out.prompt);
            if (r == PSCAN_SEMICOLON) {
                // The text is copied into the event before the reset empties the buffer for the
                // next statement.
                out.events.push_back(buf->data);
                resetWZExpBuffer(buf);
            } else if (r == PSCAN_BACKSLASH) {
                // The order matters: first the command's name, then its arguments until null, then
                // the end of the command, and only then back to zqsh_scan for the rest of the
                // line. The name and the arguments are heap strings that the caller frees.
                char *cmd = zqsh_scan_slash_command(state);
                std::string event = std::string("\\") + cmd;
                free(cmd);
                // A blank precedes the first argument and a bar each later one, so "\cmd a b" is
                // recorded as "\cmd a|b" and an argument holding a blank can be told from two
                // arguments.
                const char *sep = " ";
                while (char *arg = zqsh_scan_slash_option(state, OT_NORMAL, nullptr, false)) {
                    event += sep;
                    event += arg;
                    sep = "|";
                    free(arg);
                }
                zqsh_scan_slash_command_end(state);
                out.events.push_back(event);
            } else {
                break;
            }
        }
        zqsh_scan_finish(state);
    }
    // A statement that got no semicolon is still here; it has to be copied before the buffer is
    // destroyed.
    out.buffer = buf->data;
    destroyWZExpBuffer(buf);
    zqsh_scan_destroy(state);
    return out;
}

class LexerTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        // A new variable space for each test keeps variables set by one test out of the next.
        pset.vars = CreateVariableSpace();
        pset.encoding = ZQ_SQL_ASCII;
        pset.progname = "zqsh";
    }
    // The encoding is global and some tests change it, so it is put back even when an assertion
    // ends the test early.
    void TearDown() override { pset.encoding = ZQ_SQL_ASCII; }
};

struct StatementCase {
    const char *what;
    std::vector<std::string> lines;
    std::vector<std::string> sent;
    std::string left;
};

TEST_F(LexerTest, SemicolonsThatDoNotEndAStatement)
{
    // Block comments are copied with the statement, while a line comment is dropped: "select 1 --
    // ; not sent" leaves "select 1 ", to which the newline and "+ 2;" are joined. A dollar quote
    // is closed by its own tag alone, so $b$ inside $a$ is plain text, and $1 opens none because a
    // tag can't start with a digit. An escaped semicolon loses its backslash and stays in the
    // buffer, which sends two statements as one.
    const StatementCase cases[] = {
        {"dollar quote", {"select $a$ ; $a$;"}, {"select $a$ ; $a$;"}, ""},
        {"dollar quote over lines",
         {"select $a$ x;", "y; $a$ z;"},
         {"select $a$ x;\ny; $a$ z;"},
         ""},
        {"another tag inside",
         {"select $a$ $b$ ; $b$ ; $a$;"},
         {"select $a$ $b$ ; $b$ ; $a$;"},
         ""},
        {"single quotes", {"select 'a;b', 'c'';d';"}, {"select 'a;b', 'c'';d';"}, ""},
        {"escaped quote in E string", {"select E'a\\';b';"}, {"select E'a\\';b';"}, ""},
        {"national string", {"select n'a;b';"}, {"select n'a;b';"}, ""},
        {"bit and hex strings", {"select b'1;0', x'0;f';"}, {"select b'1;0', x'0;f';"}, ""},
        {"quoted identifier", {"select 1 as \"a;\"\"b\";"}, {"select 1 as \"a;\"\"b\";"}, ""},
        {"nested comments", {"select /* /* ; */ ; */ 1;"}, {"select /* /* ; */ ; */ 1;"}, ""},
        {"comment over lines", {"select /* ;", "; */ 1;"}, {"select /* ;\n; */ 1;"}, ""},
        {"line comment", {"select 1 -- ; not sent", "+ 2;"}, {"select 1 \n+ 2;"}, ""},
        {"parentheses", {"select (1;", "2);"}, {"select (1;\n2);"}, ""},
        {"escaped semicolon", {"select 1\\; select 2;"}, {"select 1; select 2;"}, ""},
        {"parameter, not a dollar quote",
         {"select $1; select 2;"},
         {"select $1;", "select 2;"},
         ""},
        {"two statements on a line", {"select 1; select 2;"}, {"select 1;", "select 2;"}, ""},
        {"leading white space dropped", {"   select 1;"}, {"select 1;"}, ""},
        {"no semicolon yet", {"select 1"}, {}, "select 1"},
        {"type cast", {"select 1::int;"}, {"select 1::int;"}, ""},
    };
    for (const StatementCase &c : cases) {
        ScanOutcome out = scanLines(c.lines);
        EXPECT_EQ(out.events, c.sent) << c.what;
        EXPECT_EQ(out.buffer, c.left) << c.what;
    }
}

TEST_F(LexerTest, PromptStatusOfAnOpenLine)
{
    // A line comment is not copied, so a line holding nothing else leaves the prompt as ready as
    // an empty line does.
    const struct {
        const char *line;
        PromptStatus prompt;
    } cases[] = {
        {"select 1", PROMPT_CONTINUE},       {"select /* x", PROMPT_COMMENT},
        {"select 'abc", PROMPT_SINGLEQUOTE}, {"select b'01", PROMPT_SINGLEQUOTE},
        {"select \"ab", PROMPT_DOUBLEQUOTE}, {"select $f$ body", PROMPT_DOLLARQUOTE},
        {"select (1", PROMPT_PAREN},         {"", PROMPT_READY},
        {"select 1;", PROMPT_READY},         {"-- only a comment", PROMPT_READY},
    };
    for (const auto &c : cases)
        EXPECT_EQ(scanLines({c.line}).prompt, c.prompt) << c.line;
}

TEST_F(LexerTest, VariablesAreInterpolatedOutsideQuotesOnly)
{
    SetVariable(pset.vars, "v", "42");
    // The last item reaches the lexer as \:v; the backslash is dropped and the colon kept, which
    // gives :v in place of the value.
    ScanOutcome out = scanLines({"select :v, ':v', \":v\", $$:v$$, /* :v */ 1, \\:v;"});
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.events[0], "select 42, ':v', \":v\", $$:v$$, /* :v */ 1, :v;");

    /* An unset variable and a type cast stay as typed. */
    out = scanLines({"select :nosuch, 1::text;"});
    EXPECT_EQ(out.events, std::vector<std::string>{"select :nosuch, 1::text;"});
}

TEST_F(LexerTest, AVariableValueIsScannedAsIfTyped)
{
    /* Its semicolon ends the statement; its backslash starts a command. */
    SetVariable(pset.vars, "q", "select 1; \\echo hi");
    // The first scan stops at the semicolon inside the value; the remainder of the value is still
    // pending and is scanned by the next call, which finds the command.
    ScanOutcome out = scanLines({":q"});
    EXPECT_EQ(out.events, (std::vector<std::string>{"select 1;", "\\echo hi"}));

    /* An open quote in a value stays open after it. */
    SetVariable(pset.vars, "open", "'a");
    // The semicolon typed after :open falls inside the literal that the value began, so no
    // statement is sent.
    out = scanLines({"select :open;"});
    EXPECT_TRUE(out.events.empty());
    EXPECT_EQ(out.prompt, PROMPT_SINGLEQUOTE);
}

TEST_F(LexerTest, ARecursiveVariableIsNotExpandedAgain)
{
    SetVariable(pset.vars, "r", "x :r y");
    // The message goes to standard error, which is captured by running the scan in a child. The
    // variable set above is inherited, and the comparison comes back as the exit status.
    ChildResult r = runInChild([] {
        ScanOutcome out = scanLines({"select :r;"});
        return out.events == std::vector<std::string>{"select x :r y;"} ? 0 : 1;
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "skipping recursive expansion of variable \"r\"\n");
}

TEST_F(LexerTest, MultibyteCharactersOfUnsafeEncodingsAreCopiedWhole)
{
    /* In these encodings each character here is two bytes, the second the
     * code of a backslash: it neither escapes the quote after it nor
     * starts a command, so the doubled quote keeps the literal open over
     * the semicolon. */
    const struct {
        int encoding;
        std::string ch;
    } cases[] = {
        {ZQ_SJIS, "\x95\x5c"},    {ZQ_BIG5, "\xa3\x5c"},  {ZQ_GBK, "\xa9\x5c"},
        {ZQ_GB18030, "\xa9\x5c"}, {ZQ_JOHAB, "\xdb\x5c"},
    };
    for (const auto &c : cases) {
        pset.encoding = c.encoding;
        const std::string &ch = c.ch;
        // Were the second byte taken for a backslash that escapes the first quote, the next quote
        // would close the literal and the statement would end before "drop table". The character
        // stands once more outside the quotes, where a backslash would begin a command.
        const std::string line = "select '" + ch + "'';drop table t;--', " + ch + ";";
        ScanOutcome out = scanLines({line});
        // A single event equal to the line shows both that nothing split it and that no byte was
        // changed.
        EXPECT_EQ(out.events, std::vector<std::string>{line}) << c.encoding;
    }
    const std::string ch = "\x95\x5c";

    /* With a safe encoding the same bytes are a backslash. */
    pset.encoding = ZQ_LATIN1;
    ScanOutcome out = scanLines({"select " + ch + "x;"});
    ASSERT_EQ(out.events.size(), 1u);
    // Here 0x5c starts a command whose name runs to the end of the line, semicolon included. What
    // stood before it stays in the buffer and is not an event.
    EXPECT_EQ(out.events[0], "\\x;");
}

/* The table every reader of text answers alike
 * (tests/support/mb_text_cases.h), in the encodings whose characters may
 * hold ASCII bytes: a line whose characters are all valid is copied
 * whole; one holding a character that is not whole and valid is refused
 * with the rule's message and scanned as nothing, also when a variable's
 * value holds it. */
TEST_F(LexerTest, TheTableOfEveryReader)
{
    for (const MbTextCase &c : kMbTextCases) {
        if (!zq_mb_embeds_ascii(c.encoding))
            continue;
        // Names the encoding and the case's index in the table, found from the address of c; this
        // needs c to be a reference into the table and not a copy.
        SCOPED_TRACE(std::string(zq_encoding_to_char(c.encoding)) + " case " +
                     std::to_string(&c - kMbTextCases));
        pset.encoding = c.encoding;
        // c.valid counts the bytes before the first bad character, so it equals the size when the
        // whole text is valid.
        bool valid = c.valid == c.bytes.size();
        for (bool inVariable : {false, true}) {
            SetVariable(pset.vars, "v", c.bytes.c_str());
            // The bytes are placed in a dollar quote, where the lexer has no backslash or quote of
            // its own to act on, or reached through the variable.
            const std::string line = inVariable ? "select :v;" : "select $$" + c.bytes + "$$;";
            /* The text read on from the bad character: the value, or the line. */
            const std::string text = inVariable ? c.bytes : line.substr(9);
            char expected[ZQ_MB_MESSAGE_SIZE];
            zq_mb_invalid_message(c.encoding, text.data() + c.valid, text.size() - c.valid,
                                  expected);
            ZqshScanState state = zqsh_scan_create();
            WZExpBuffer buf = createWZExpBuffer();
            zqsh_scan_setup(state, line.c_str(), (int)line.size());
            PromptStatus prompt;
            ScanResult r = zqsh_scan(state, buf, &prompt);
            const char *refusal = zqsh_scan_refusal(state);
            if (!valid) {
                ASSERT_NE(refusal, nullptr) << inVariable;
                EXPECT_STREQ(refusal, expected);
            } else {
                EXPECT_EQ(refusal, nullptr);
                // Through the variable the bytes are scanned as bare SQL, where they may mean
                // different things, so the result and the buffer are checked for the dollar quote
                // alone.
                if (!inVariable) {
                    EXPECT_EQ(r, PSCAN_SEMICOLON);
                    EXPECT_EQ(std::string(buf->data), line);
                }
            }
            zqsh_scan_finish(state);
            destroyWZExpBuffer(buf);
            zqsh_scan_destroy(state);
        }
    }
}

struct OptionCase {
    const char *line; /* after the command name */
    SlashOptionType type;
    std::vector<std::string> args;
    std::string quotes; /* the quote character reported per argument, '.' for none */
};

// Arguments can be read once zqsh_scan has stopped at a backslash and the name has been taken, so
// a "\cmd " is put before the text. For each argument returned, one character is appended to
// *quotes, which keeps the two results the same length.
std::vector<std::string> readOptions(const std::string &line, SlashOptionType type,
                                     std::string *quotes, bool semicolon = false)
{
    ZqshScanState state = zqsh_scan_create();
    WZExpBuffer buf = createWZExpBuffer();
    std::string text = "\\cmd " + line;
    zqsh_scan_setup(state, text.c_str(), (int)text.size());
    PromptStatus prompt;
    EXPECT_EQ(zqsh_scan(state, buf, &prompt), PSCAN_BACKSLASH);
    // The name is read to move past it and is then discarded.
    free(zqsh_scan_slash_command(state));
    std::vector<std::string> args;
    char quote;
    while (char *arg = zqsh_scan_slash_option(state, type, &quote, semicolon)) {
        args.push_back(arg);
        *quotes += quote != 0 ? quote : '.';
        free(arg);
    }
    zqsh_scan_finish(state);
    zqsh_scan_destroy(state);
    destroyWZExpBuffer(buf);
    return args;
}

TEST_F(LexerTest, BackslashCommandArguments)
{
    SetVariable(pset.vars, "v", "val ue");
    // In '\101\x41\q' the octal and the hexadecimal escape both give A, and the unknown one gives
    // its letter, hence AAq. Quotes next to each other split: 'it''s' is two arguments. OT_NORMAL
    // keeps double quotes in the argument; OT_SQLID removes them and lowers unquoted letters, and
    // OT_SQLIDHACK removes them but leaves case alone. An unset variable still yields an argument,
    // an empty one. A leading bar takes the rest of the line under OT_FILEPIPE only. OT_WHOLE_LINE
    // drops leading blanks and keeps trailing ones.
    const OptionCase cases[] = {
        {"a  b", OT_NORMAL, {"a", "b"}, ".."},
        {"'a\\tb' 'x\\ny'", OT_NORMAL, {"a\tb", "x\ny"}, "''"},
        {"'\\101\\x41\\q'", OT_NORMAL, {"AAq"}, "'"},
        {"'it''s'", OT_NORMAL, {"it", "s"}, "''"},
        {"\"a b\" c\"d e\"f", OT_NORMAL, {"\"a b\"", "c\"d e\"f"}, "\"\""},
        {"-n x", OT_NORMAL, {"-n", "x"}, ".."},
        {":v :nosuch", OT_NORMAL, {"val ue", ""}, "::"},
        {":v `echo x`", OT_NO_EVAL, {":v", "`echo", "x`"}, ":.."},
        {"`echo abc`", OT_NORMAL, {"abc"}, "`"},
        {"FooBar \"MixedCase\" a\"\"b", OT_SQLID, {"foobar", "MixedCase", "ab"}, ".\"\""},
        {"FooBar \"Mixed\"\"Case\"", OT_SQLIDHACK, {"FooBar", "Mixed\"Case"}, ".\""},
        {"| cat > x", OT_FILEPIPE, {"| cat > x"}, "."},
        {"|cat", OT_NORMAL, {"|cat"}, "."},
        {"  echo a \\b  ", OT_WHOLE_LINE, {"echo a \\b  "}, "."},
        {"a\\echo", OT_NORMAL, {"a"}, "."},
    };
    for (const OptionCase &c : cases) {
        std::string quotes;
        // This call also fills quotes, so the check of quotes has to come after it.
        EXPECT_EQ(readOptions(c.line, c.type, &quotes), c.args) << c.line;
        EXPECT_EQ(quotes, c.quotes) << c.line;
    }
}

TEST_F(LexerTest, TrailingSemicolonsAreStrippedFromUnquotedArguments)
{
    std::string quotes;
    // Both semicolons after file.sql go, while the one inside the quotes belongs to the argument
    // and stays.
    EXPECT_EQ(readOptions("file.sql;; 'q;'", OT_NORMAL, &quotes, true),
              (std::vector<std::string>{"file.sql", "q;"}));
}

TEST_F(LexerTest, AnUnterminatedQuoteEndsTheArguments)
{
    // In the last text the quote opens in the middle of a word, and the "a" before it is not
    // returned either.
    for (const char *line : {"'abc", "`echo", "a\"bc"}) {
        ChildResult r = runInChild([line] {
            std::string quotes;
            return readOptions(line, OT_NORMAL, &quotes).empty() ? 0 : 1;
        });
        EXPECT_EQ(r.status, 0) << line;
        EXPECT_EQ(r.err, "unterminated quoted string\n") << line;
    }
}

TEST_F(LexerTest, TwoBackslashesSeparateCommands)
{
    // The doubled backslash ends the arguments of \echo and is itself used up, so the text after
    // it is scanned as SQL. In "\p\r" the second backslash ends the first command, without a blank
    // between them.
    ScanOutcome out = scanLines({"\\echo a \\\\ select 1; \\p\\r"});
    EXPECT_EQ(out.events, (std::vector<std::string>{"\\echo a", "select 1;", "\\p", "\\r"}));
}

TEST_F(LexerTest, PushedBackTextIsScannedBeforeTheRestOfTheLine)
{
    ZqshScanState state = zqsh_scan_create();
    const char *line = "rest";
    zqsh_scan_setup(state, line, 4);
    // The trailing blank keeps the pushed text a separate argument from "rest". Arguments are read
    // here without a command before them.
    zqsh_scan_slash_pushback(state, "pushed ");
    char *arg1 = zqsh_scan_slash_option(state, OT_NORMAL, nullptr, false);
    char *arg2 = zqsh_scan_slash_option(state, OT_NORMAL, nullptr, false);
    EXPECT_STREQ(arg1, "pushed");
    EXPECT_STREQ(arg2, "rest");
    free(arg1);
    free(arg2);
    zqsh_scan_finish(state);
    zqsh_scan_destroy(state);
}

TEST_F(LexerTest, ResetForgetsOpenQuotesAndParentheses)
{
    ZqshScanState state = zqsh_scan_create();
    WZExpBuffer buf = createWZExpBuffer();
    PromptStatus prompt;
    // The 10 characters leave both a parenthesis and a single quote open.
    zqsh_scan_setup(state, "select ('a", 10);
    zqsh_scan(state, buf, &prompt);
    // Finishing the line does not close the quote, which is what lets a literal span lines; the
    // reset below does.
    zqsh_scan_finish(state);
    EXPECT_TRUE(zqsh_scan_in_quote(state));
    zqsh_scan_reset(state);
    EXPECT_FALSE(zqsh_scan_in_quote(state));
    // The buffer belongs to the caller and is emptied separately from the lexer's state; otherwise
    // the old text would stand before the new statement.
    resetWZExpBuffer(buf);
    zqsh_scan_setup(state, "select 1;", 9);
    // With the parenthesis still counted as open, this semicolon would not end the statement.
    EXPECT_EQ(zqsh_scan(state, buf, &prompt), PSCAN_SEMICOLON);
    EXPECT_STREQ(buf->data, "select 1;");
    zqsh_scan_finish(state);
    destroyWZExpBuffer(buf);
    zqsh_scan_destroy(state);
}

} // namespace
