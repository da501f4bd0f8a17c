/*
 * The wrappers' shared helpers: help and version handling, connecting with
 * the password prompt, query and command failures, yes/no answers.
 */
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "clients/common/wrapper_common.h"
#include "tests/clients/client_test_support.h"
#include "tests/support/fake_server.h"

namespace
{

// The tests call the wrappers' helpers with fixed arguments and compare what comes back. Helpers
// that may end the process run inside runInChild, and the parent then checks the child's exit
// status, standard output and standard error. The connection and query tests first script a
// FakeServer with the messages it expects and sends, start it, run the child against its host and
// port, and call finish() last. The string finish() returns must be empty where a test checks it.
void printHelp(const char *progname)
{
    printf("%s helps.\n", progname);
}

class WrapperTest : public ClientTest
{
};

TEST_F(WrapperTest, HelpAndVersionLookAtTheFirstArgumentOnly)
{
    struct Case {
        // The help cases expect the base name of args[0], so "/usr/bin/mydb" prints "mydb helps.",
        // while the version cases expect the fixed name passed in, "newbase", even when the
        // program is called "renamed".
        std::vector<std::string> args;
        int status;
        std::string out;
    } cases[] = {
        {{"/usr/bin/mydb", "--help"}, 0, "mydb helps.\n"},
        {{"./mydb", "-?"}, 0, "mydb helps.\n"},
        {{"/x/renamed", "--version"}, 0, "newbase (ZequantoDB) 8.1.3\n"},
        {{"renamed", "-V"}, 0, "newbase (ZequantoDB) 8.1.3\n"},
        {{"mydb", "-e", "-V"}, 42, ""},
        {{"mydb"}, 42, ""},
    };
    for (const auto &c : cases) {
        ChildResult r = runInChild([&] {
            std::vector<char *> argv;
            // The pointers borrow the strings of c.args, which outlive the call, so nothing is
            // copied.
            for (const auto &a : c.args)
                argv.push_back(const_cast<char *>(a.c_str()));
            // As in main, a null pointer ends the array and is not counted in the argc passed
            // below.
            argv.push_back(nullptr);
            handle_help_version_opts((int)c.args.size(), argv.data(), "newbase", printHelp);
            // Status 42 tells a return from an exit: "--help" ends the child with 0 before this
            // line, while {"mydb", "-e", "-V"} gets here because -V is only the second argument.
            return 42; /* returned: the arguments were not for it */
        });
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_EQ(r.out, c.out) << c.args.back();
    }
}

TEST_F(WrapperTest, UserNameAndYesNo)
{
    struct passwd *pw = getpwuid(geteuid());
    // An assertion that stops the test, because the next line reads through pw.
    ASSERT_NE(pw, nullptr);
    EXPECT_STREQ(get_user_name("prog"), pw->pw_name);
    struct Case {
        const char *reply;
        int result;
    } cases[] = {{"y", 1}, {"n", 0}, {"Y", -1}, {"yes", -1}, {"", -1}, {"n ", -1}};
    // Only the exact strings "y" and "n" give 1 and 0; another case, a longer word, a trailing
    // blank or an empty reply gives -1.
    for (const auto &c : cases)
        EXPECT_EQ(check_yesno_response(c.reply), c.result) << c.reply;
}

std::string md5Request()
{
    // Request 5 carries a four-byte salt. A client that has no password cannot answer it, which is
    // why the scripts expect the connection to end next.
    return wire::authRequest(5, "salt");
}

TEST_F(WrapperTest, PromptsOnceAfterTheServerAsksForAPassword)
{
    FakeServer fake;
    std::string startup = wire::startup({{"user", "bob"}, {"database", "db"}});
    /* First attempt without password: the client hangs up.  After the
     * prompt the password is sent (cleartext request, to see it). */
    fake.accept()
        .expect(startup)
        .send(md5Request())
        .expectEof()
        .accept()
        .expect(startup)
        .send(wire::authRequest(3))
        .expect(wire::msg('p', wire::str("secret")))
        .send(wire::authOk() + wire::ready('I'))
        .expect(wire::terminate())
        .start();
    ChildResult r = runInChild(
        [&] {
            // With false the first attempt goes out without a password, and only the server's
            // request leads to the prompt.
            WZconn *conn = connectDatabase("db", fake.host().c_str(), fake.port().c_str(), "bob",
                                           false, "prog");
            printf("connected %d\n", WZstatus(conn));
            WZfinish(conn);
            return 0;
        },
        "secret\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "connected 0\n");
    // Two connections were made but the prompt appears once. The newline typed after "secret" is
    // not part of the password the server expects.
    EXPECT_EQ(r.err, "Password: \n");
    EXPECT_EQ(fake.finish(), "");
}

TEST_F(WrapperTest, PromptStopsAtTheEndOfInput)
{
    FakeServer fake;
    std::string startup = wire::startup({{"user", "bob"}, {"database", "db"}});
    fake.accept()
        .expect(startup)
        .send(md5Request())
        .expectEof()
        .accept()
        .expect(startup)
        .send(md5Request())
        .expectEof()
        .start();
    // No input is passed for the child, so the prompt meets the end of input and the second
    // attempt has no password either.
    ChildResult r = runInChild([&] {
        connectDatabase("db", fake.host().c_str(), fake.port().c_str(), "bob", false, "prog");
        return 0;
    });
    // Status 1 shows that connectDatabase ended the child itself; the return of 0 after it was not
    // reached.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Password: \nprog: could not connect to database db: fe_sendauth: no "
                     "password supplied\n");
    EXPECT_EQ(fake.finish(), "");
}

TEST_F(WrapperTest, PasswordFlagPromptsBeforeConnecting)
{
    // The script accepts a single connection, so an attempt without the password before the prompt
    // would not fit it.
    FakeServer fake;
    fake.accept()
        .expect(wire::startup({{"user", "bob"}, {"database", "db"}}))
        .send(wire::authRequest(3))
        .expect(wire::msg('p', wire::str("pw")))
        .send(wire::error({{'S', "FATAL"},
                           {'C', "28000"},
                           {'M', "password authentication failed for user \"bob\""}}))
        .start();
    ChildResult r = runInChild(
        [&] {
            connectDatabase("db", fake.host().c_str(), fake.port().c_str(), "bob", true, "prog");
            return 0;
        },
        "pw\n");
    EXPECT_EQ(r.status, 1);
    // A refusal after a password was given is final: there is one prompt, then the server's
    // message and status 1.
    EXPECT_EQ(r.err, "Password: \nprog: could not connect to database db: FATAL:  password "
                     "authentication failed for user \"bob\"\n");
    EXPECT_EQ(fake.finish(), "");
}

TEST_F(WrapperTest, QueryAndCommandFailures)
{
    struct Case {
        // Selects executeQuery or executeCommand. The SQL text is the same in each case, so the
        // server's reply and this choice decide the outcome.
        bool asQuery;
        std::string reply;
        int status;
        std::string out, err;
    } cases[] = {
        {true,
         wire::rowDescription({{"a", 23}}) + wire::dataRow({"1"}) +
             wire::commandComplete("SELECT") + wire::ready('I'),
         0, "SELECT 1\nrows 1\n", ""},
        {false, wire::commandComplete("VACUUM") + wire::ready('I'), 0, "SELECT 1\ndone\n", ""},
        /* Rows where none are wanted, and the other way round. */
        {false,
         wire::rowDescription({{"a", 23}}) + wire::commandComplete("SELECT") + wire::ready('I'), 1,
         "SELECT 1\n",
         "prog: query failed: unexpected result status: WZRES_TUPLES_OK\n"
         "prog: query was: SELECT 1\n"},
        {true, wire::commandComplete("VACUUM") + wire::ready('I'), 1, "SELECT 1\n",
         "prog: query failed: unexpected result status: WZRES_COMMAND_OK\n"
         "prog: query was: SELECT 1\n"},
        {true,
         wire::error({{'S', "ERROR"}, {'C', "42P01"}, {'M', "no such table"}}) + wire::ready('I'),
         1, "SELECT 1\n", "prog: query failed: ERROR:  no such table\nprog: query was: SELECT 1\n"},
    };
    for (const auto &c : cases) {
        FakeServer fake;
        fake.handshake("bob", "db").expect(wire::query("SELECT 1")).send(c.reply).start();
        ChildResult r = runInChild([&] {
            WZconn *conn = connectDatabase("db", fake.host().c_str(), fake.port().c_str(), "bob",
                                           false, "prog");
            if (c.asQuery) {
                // The query text is expected on standard output even in the failing cases, so it
                // is printed whether or not the result is accepted.
                WZresult *res = executeQuery(conn, "SELECT 1", "prog", true);
                // Reached only when the helper returns; on a failure the child has already exited
                // with 1 and the output stops after "SELECT 1".
                printf("rows %d\n", WZntuples(res));
                WZclear(res);
            } else {
                executeCommand(conn, "SELECT 1", "prog", true);
                printf("done\n");
            }
            WZfinish(conn);
            return 0;
        });
        EXPECT_EQ(r.status, c.status) << c.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        // The result is not compared here: the script ends with the reply and has no step for the
        // way the client closes.
        fake.finish();
    }
}

} // namespace
