/*
 * Terminal variables and prompts.  The prompt escapes that show the
 * connection are checked against a connection to the fake server.
 */
#include <gtest/gtest.h>
#include <string>

#include "clients/zqsh/common.h"
#include "clients/zqsh/prompt.h"
#include "clients/zqsh/settings.h"
#include "tests/zqsh/zqsh_test.h"
#include "tests/support/fake_server.h"

namespace
{

// Checks the terminal's variable store and the prompt text built from it. The tests work on the
// global pset, whose variable space the inherited SetUp makes empty and whose connection it
// clears, so each one sets up the variables it reads. Prompt tests go through the prompt() helper,
// which stores the template in variables and then asks get_prompt to expand it. The last test logs
// in to a scripted server first, because its escapes and synced variables take their values from a
// live connection.
class VariablesTest : public ZqshTest
{
};

TEST_F(VariablesTest, SetGetAndDelete)
{
    EXPECT_TRUE(SetVariable(pset.vars, "a_1", "x"));
    EXPECT_STREQ(GetVariable(pset.vars, "a_1"), "x");
    EXPECT_TRUE(SetVariable(pset.vars, "a_1", "y"));
    EXPECT_STREQ(GetVariable(pset.vars, "a_1"), "y");
    // A null value unsets the variable, so the lookup then gives null and not an empty string.
    EXPECT_TRUE(SetVariable(pset.vars, "a_1", nullptr));
    EXPECT_EQ(GetVariable(pset.vars, "a_1"), nullptr);

    /* Names are letters, digits and "_"; the list head "@" is no name. */
    for (const char *bad : {"bad-name", "", "@", "a b", "\xc3\xa9"}) {
        EXPECT_FALSE(SetVariable(pset.vars, bad, "1")) << bad;
        EXPECT_FALSE(DeleteVariable(pset.vars, bad)) << bad;
        EXPECT_EQ(GetVariable(pset.vars, bad), nullptr) << bad;
    }
    // Deleting a valid name that was never set still succeeds; only an invalid name is refused.
    EXPECT_TRUE(DeleteVariable(pset.vars, "never_set"));
}

TEST_F(VariablesTest, ListedInOrderOfCreation)
{
    SetVariable(pset.vars, "zeta", "1");
    SetVariable(pset.vars, "alpha", "2");
    // Setting an existing name again changes its value but keeps its place, so zeta is still
    // listed before alpha.
    SetVariable(pset.vars, "zeta", "3");
    ChildResult r = runInChild([] {
        PrintVariables(pset.vars);
        return 0;
    });
    EXPECT_EQ(r.out, "zeta = '3'\nalpha = '2'\n");
}

TEST_F(VariablesTest, BooleanNumericAndSwitchReadings)
{
    // Only unset and "off", in either case, read as false here; even "false" and the empty string
    // are true. As numbers, unset gives the first fallback, 7, and text that isn't wholly a number
    // gives the second, 10. A C-style prefix sets the base, so "010" is 8.
    const struct {
        const char *value; /* null: unset */
        bool asBool;
        int asNum;
    } cases[] = {
        {nullptr, false, 7}, {"off", false, 10}, {"OFF", false, 10}, {"false", true, 10},
        {"on", true, 10},    {"", true, 10},     {"2", true, 2},     {"0x2", true, 2},
        {"010", true, 8},    {"2x", true, 10},   {"-3", true, -3},
    };
    for (const auto &c : cases) {
        SetVariable(pset.vars, "V", c.value);
        EXPECT_EQ(GetVariableBool(pset.vars, "V"), c.asBool) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(GetVariableNum(pset.vars, "V", 7, 10, false), c.asNum)
            << (c.value ? c.value : "(unset)");
    }
    // With the last argument true, trailing text is allowed: "2x" gives its leading 2 instead of
    // the fallback 10.
    SetVariable(pset.vars, "V", "2x");
    EXPECT_EQ(GetVariableNum(pset.vars, "V", 7, 10, true), 2);

    SetVariable(pset.vars, "S", "terse");
    // The result is the 1-based position of the matching word, so "terse" gives 2. No match gives
    // -1 and an unset variable 0. Matching is case-sensitive, and the null ends the word list.
    EXPECT_EQ(SwitchVariable(pset.vars, "S", "default", "terse", nullptr), 2);
    SetVariable(pset.vars, "S", "TERSE");
    EXPECT_EQ(SwitchVariable(pset.vars, "S", "default", "terse", nullptr), -1);
    EXPECT_EQ(SwitchVariable(pset.vars, "unset", "default", nullptr), 0);
    EXPECT_TRUE(VariableEquals(pset.vars, "S", "TERSE"));
    EXPECT_FALSE(VariableEquals(pset.vars, "S", "terse"));
}

TEST_F(VariablesTest, ResettingASpecialVariableRestoresItsDefault)
{
    SetVariableDefaults(pset.vars);
    SetVariable(pset.vars, "AUTOCOMMIT", "off");
    SetVariable(pset.vars, "PROMPT1", "x> ");
    SetVariable(pset.vars, "mine", "1");
    // A variable with no default, such as "mine", is removed by a reset, which still reports
    // success.
    for (const char *name : {"AUTOCOMMIT", "PROMPT1", "mine"})
        EXPECT_TRUE(ResetVariable(pset.vars, name));
    EXPECT_STREQ(GetVariable(pset.vars, "AUTOCOMMIT"), "on");
    EXPECT_STREQ(GetVariable(pset.vars, "PROMPT1"), "%/%R%# ");
    EXPECT_EQ(GetVariable(pset.vars, "mine"), nullptr);
    EXPECT_FALSE(ResetVariable(pset.vars, "bad-name"));
}

std::string prompt(const char *text, PromptStatus status = PROMPT_READY)
{
    // The status decides which variable get_prompt reads, so the text goes into both.
    SetVariable(pset.vars, "PROMPT1", text);
    SetVariable(pset.vars, "PROMPT2", text);
    return get_prompt(status);
}

TEST_F(VariablesTest, PromptsWithoutAConnection)
{
    SetVariable(pset.vars, "who", "me");
    // With no connection, %R shows "!" when ready, and the database, host, port and user escapes
    // expand to nothing. A backquoted command adds only its first output line, an unknown escape
    // such as %q leaves its letter, and a lone final "%" stays.
    const struct {
        const char *text;
        PromptStatus status;
        std::string expected;
    } cases[] = {
        {"%/%R%# ", PROMPT_READY, "!> "},
        {"%R", PROMPT_CONTINUE, "-"},
        {"%R", PROMPT_COMMENT, "*"},
        {"%R", PROMPT_SINGLEQUOTE, "'"},
        {"%R", PROMPT_DOUBLEQUOTE, "\""},
        {"%R", PROMPT_DOLLARQUOTE, "$"},
        {"%R", PROMPT_PAREN, "("},
        {"%x%M%>%n", PROMPT_READY, "?"},
        {"%033[1m%]%[", PROMPT_READY, "\x1b[1m\x02\x01"},
        {"%:who:-%%-%?-%q", PROMPT_READY, "me-%--q"},
        {"%`echo hi; echo there`!", PROMPT_READY, "hi!"},
        {"100%", PROMPT_READY, "100%"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(prompt(c.text, c.status), c.expected) << c.text;

    // Copy mode reads PROMPT3, which prompt() doesn't set.
    SetVariable(pset.vars, "PROMPT3", ">> ");
    EXPECT_EQ(std::string(get_prompt(PROMPT_COPY)), ">> ");
    SetVariable(pset.vars, "PROMPT2", nullptr);
    EXPECT_EQ(std::string(get_prompt(PROMPT_CONTINUE)), "");
}

TEST_F(VariablesTest, APromptIsCutAt256Characters)
{
    std::string longValue(300, 'v');
    SetVariable(pset.vars, "long", longValue.c_str());
    // The limit covers the whole expanded prompt: "ab" takes 2 of the 256 characters, leaving 254
    // for the value, and "cd" is dropped.
    EXPECT_EQ(prompt("ab%:long:cd"), "ab" + std::string(254, 'v'));
    EXPECT_EQ(prompt(std::string(300, 'p').c_str()), std::string(256, 'p'));
}

TEST_F(VariablesTest, PromptsShowTheConnection)
{
    FakeServer fake;
    // The replies are chosen to show up in the prompt: superuser "on" gives "#", the session user
    // carol differs from the login user bob, and ready status 'T' means an open transaction, shown
    // as "*".
    fake.accept()
        .expect(wire::startup({{"user", "bob"}, {"database", "shop"}}))
        .send(wire::authOk() + wire::parameterStatus("client_encoding", "UTF8") +
              wire::parameterStatus("server_version", "8.1.3") +
              wire::parameterStatus("is_superuser", "on") +
              wire::parameterStatus("session_authorization", "carol") +
              wire::backendKey(4242, 777) + wire::ready('T'))
        .expect(wire::terminate())
        .expectEof();
    fake.start();
    pset.conn = WZsetdbLogin(fake.host().c_str(), fake.port().c_str(), nullptr, nullptr, "shop",
                             "bob", nullptr);
    ASSERT_EQ(WZstatus(pset.conn), CONNECTION_OK) << WZerrorMessage(pset.conn);
    SyncVariables();

    EXPECT_EQ(prompt("%/%R%# "), "shop=# ");
    EXPECT_EQ(prompt("%M|%m|%>|%n|%x"), "[local:" + fake.host() + "]|[local]|5432|carol|*");
    EXPECT_EQ(prompt("%~"), "shop");
    // %~ shortens the database name to "~" when it equals ZQDATABASE. The environment belongs to
    // the whole process, so the variable is removed again afterwards.
    setenv("ZQDATABASE", "shop", 1);
    EXPECT_EQ(prompt("%~"), "~");
    unsetenv("ZQDATABASE");
    SetVariableBool(pset.vars, "SINGLELINE");
    EXPECT_EQ(prompt("%R"), "^");

    /* The connection's settings are in the variables. */
    EXPECT_STREQ(GetVariable(pset.vars, "DBNAME"), "shop");
    // USER holds the login name, bob, while %n above shows the session user, carol.
    EXPECT_STREQ(GetVariable(pset.vars, "USER"), "bob");
    EXPECT_STREQ(GetVariable(pset.vars, "HOST"), fake.host().c_str());
    EXPECT_STREQ(GetVariable(pset.vars, "PORT"), "5432");
    EXPECT_STREQ(GetVariable(pset.vars, "ENCODING"), "UTF8");
    UnsyncVariables();
    EXPECT_EQ(GetVariable(pset.vars, "DBNAME"), nullptr);

    // Closing the connection sends the Terminate message the script waits for, so it must come
    // before fake.finish(), whose empty report means every step matched.
    WZfinish(pset.conn);
    pset.conn = nullptr;
    EXPECT_EQ(fake.finish(), "");
}

} // namespace
