// Error reporting: routing decisions, level promotion, message formatting,
// context lines, catch points, the server log text and prefix, syslog
// chunking and the client message.
#include <cerrno>
#include <string>
#include <syslog.h>
#include <vector>

#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/stringinfo.h"
#include "server/process/libzq_be.h"
#include "tests/support/text_shape.h"
#include "tests/support/zq_test.h"

namespace
{

// Re-throws a caught report and emits it the way a catch point would.
void emit_caught(ErrorData *e)
{
    // The caller keeps ownership of e: the tests that use this helper read or free it again
    // afterwards. ReThrowError leaves the protected block at once, so the output is produced in
    // the catch block, and the flush there leaves no entry behind for the next report.
    ZQ_TRY();
    {
        ReThrowError(e);
    }
    ZQ_CATCH();
    {
        EmitErrorReport();
        FlushErrorState();
    }
    ZQ_END_TRY();
}

// Saves and restores every setting and process flag the machinery reads.
class ElogTest : public testing::Test
{
  protected:
    // The tests assign these globals freely and leave the cleanup to TearDown, which googletest
    // also runs after a failed ASSERT. ZQ_exception_stack and ExitOnAnyError are not in the list,
    // so a test that changes either must put it back itself.
    void SetUp() override
    {
        saved_log_min = log_min_messages;
        saved_client_min = client_min_messages;
        saved_stmt_min = log_min_error_statement;
        saved_verbosity = Log_error_verbosity;
        saved_prefix = Log_line_prefix;
        saved_dest = Log_destination;
        saved_where = whereToSendOutput;
        saved_env = IsZequhubEnvironment;
        saved_under = IsUnderZequhub;
        saved_auth = ClientAuthInProgress;
        saved_port = MyProcPort;
        saved_pid = MyProcPid;
        saved_proto = FrontendProtocol;
        saved_query = debug_query_string;
        saved_sender = syslog_line_sender;
    }
    void TearDown() override
    {
        log_min_messages = saved_log_min;
        client_min_messages = saved_client_min;
        log_min_error_statement = saved_stmt_min;
        Log_error_verbosity = saved_verbosity;
        Log_line_prefix = saved_prefix;
        Log_destination = saved_dest;
        whereToSendOutput = saved_where;
        IsZequhubEnvironment = saved_env;
        IsUnderZequhub = saved_under;
        ClientAuthInProgress = saved_auth;
        MyProcPort = saved_port;
        MyProcPid = saved_pid;
        FrontendProtocol = saved_proto;
        debug_query_string = saved_query;
        syslog_line_sender = saved_sender;
    }

    // Emits `fn`'s report (below ERROR) and returns what reached standard error.
    template <typename Fn> std::string server_log_of(Fn &&fn)
    {
        // An ERROR would leave fn() by a jump and skip the call that ends the capture. googletest
        // allows one stderr capture at a time, so the next use would then fail as well.
        testing::internal::CaptureStderr();
        fn();
        return testing::internal::GetCapturedStderr();
    }

    int saved_log_min, saved_client_min, saved_stmt_min, saved_verbosity, saved_dest, saved_pid;
    char *saved_prefix;
    DestKind saved_where;
    bool saved_env, saved_under, saved_auth;
    Port *saved_port;
    ProtocolVersion saved_proto;
    const char *saved_query;
    syslog_line_sender_type saved_sender;
};

// The decision errstart makes, read from the pushed report.
struct Routing {
    // When this is false no entry was pushed, and the other three fields keep the zero values that
    // route() gave them.
    bool wanted;
    bool to_server;
    bool to_client;
    int level;
};

// Starts a report but never calls errfinish, so nothing is written or thrown, even for ERROR and
// above. The decision is read from a copy of the entry just pushed, and the entry is then flushed.
Routing route(int level)
{
    Routing r{};
    r.wanted = errstart(level, "f.cpp", 1, "fn");
    if (r.wanted) {
        ErrorData *e = CopyErrorData();
        r.to_server = e->output_to_server;
        r.to_client = e->output_to_client;
        r.level = e->elevel;
        FreeErrorData(e);
        FlushErrorState();
    }
    return r;
}

TEST_F(ElogTest, RoutingTable)
{
    // The first five columns are the settings, then comes the level reported, then the two
    // expected routes. The ranking matters when log_min is LOG: in a supervisor environment ERROR
    // stays out of the server log because LOG ranks above it, while stand-alone even a WARNING
    // gets in.
    const struct {
        bool supervisor_env;
        int log_min;
        int client_min;
        DestKind dest;
        bool auth;
        int level;
        bool to_server;
        bool to_client;
    } cases[] = {
        // Client side: INFO always, NOTICE only at or above client_min_messages.
        {true, PANIC, ERROR, DestRemote, false, INFO, false, true},
        {true, PANIC, ERROR, DestRemote, false, NOTICE, false, false},
        {true, PANIC, NOTICE, DestRemote, false, NOTICE, false, true},
        {true, PANIC, DEBUG5, DestRemote, false, COMMERROR, false, false},
        {true, PANIC, DEBUG5, DestRemote, false, LOG, false, true},
        {true, PANIC, NOTICE, DestDebug, false, WARNING, false, false},
        {true, PANIC, NOTICE, DestNone, false, ERROR, false, false},
        // During authentication only errors reach the client.
        {true, PANIC, DEBUG5, DestRemote, true, WARNING, false, false},
        {true, PANIC, DEBUG5, DestRemote, true, INFO, false, false},
        {true, PANIC, DEBUG5, DestRemote, true, ERROR, false, true},
        // Server log in a supervisor environment: LOG ranks between ERROR and FATAL.
        {true, ERROR, PANIC, DestNone, false, LOG, true, false},
        {true, ERROR, PANIC, DestNone, false, COMMERROR, true, false},
        {true, ERROR, PANIC, DestNone, false, WARNING, false, false},
        {true, ERROR, PANIC, DestNone, false, ERROR, true, false},
        {true, LOG, PANIC, DestNone, false, WARNING, false, false},
        {true, LOG, PANIC, DestNone, false, ERROR, false, false},
        {true, LOG, PANIC, DestNone, false, LOG, true, false},
        {true, FATAL, PANIC, DestNone, false, LOG, false, false},
        {true, NOTICE, PANIC, DestNone, false, NOTICE, true, false},
        {true, NOTICE, PANIC, DestNone, false, DEBUG1, false, false},
        {true, NOTICE, PANIC, DestNone, false, LOG, true, false},
        // Stand-alone and bootstrap: plain comparison.
        {false, NOTICE, PANIC, DestDebug, false, LOG, false, false},
        {false, NOTICE, PANIC, DestDebug, false, WARNING, true, false},
        {false, LOG, PANIC, DestDebug, false, WARNING, true, false},
        {false, ERROR, PANIC, DestDebug, false, LOG, false, false},
    };
    // Counts from 0 and goes into each failure message, because the rows have no names of their
    // own.
    int row = 0;
    for (const auto &c : cases) {
        IsZequhubEnvironment = c.supervisor_env;
        log_min_messages = c.log_min;
        client_min_messages = c.client_min;
        whereToSendOutput = c.dest;
        ClientAuthInProgress = c.auth;
        Routing r = route(c.level);
        // A report below ERROR that goes nowhere is not pushed at all.
        bool expect_wanted = c.level >= ERROR || c.to_server || c.to_client;
        // An ERROR has to be pushed even if nobody will read it, since control must still leave
        // the failing code. The row with DestNone and ERROR expects exactly that: wanted, with
        // both routes false.
        EXPECT_EQ(r.wanted, expect_wanted) << "row " << row;
        // For an unwanted report the routes in r are only defaults, so comparing them would prove
        // nothing.
        if (r.wanted) {
            EXPECT_EQ(r.to_server, c.to_server) << "row " << row;
            EXPECT_EQ(r.to_client, c.to_client) << "row " << row;
        }
        row++;
    }
}

TEST_F(ElogTest, LevelPromotion)
{
    // With both outputs shut off, the level read back depends only on the promotion rules.
    log_min_messages = PANIC;
    whereToSendOutput = DestNone;
    EXPECT_EQ(route(ERROR).level, ERROR); // the test main has a catch point

    // The section must be closed before the next check, or that ERROR would be promoted to PANIC
    // too.
    START_CRIT_SECTION();
    EXPECT_EQ(route(ERROR).level, PANIC);
    END_CRIT_SECTION();

    // Without a catch point an ERROR has nowhere to go, so it has to end the process. The pointer
    // is put back right after the check because later errors in this test program need it.
    ZQCatchPoint *saved = ZQ_exception_stack;
    ZQ_exception_stack = nullptr;
    EXPECT_EQ(route(ERROR).level, FATAL);
    ZQ_exception_stack = saved;

    // Promotes every ERROR even though a catch point exists. It is reset by hand because the
    // fixture does not save it.
    ExitOnAnyError = true;
    EXPECT_EQ(route(ERROR).level, FATAL);
    ExitOnAnyError = false;

    // An ERROR that interrupts a FATAL report is itself FATAL.
    ASSERT_TRUE(errstart(FATAL, "f.cpp", 1, "fn"));
    // The FATAL entry started above is still open when route() pushes the ERROR on top of it, and
    // that open entry is what raises the level.
    EXPECT_EQ(route(ERROR).level, FATAL);
    FlushErrorState();

    // An open short-form entry (its arguments still being evaluated) carries
    // no level of its own, even in a slot a FATAL report used before.
    ASSERT_TRUE(errstart(FATAL, "f.cpp", 1, "fn"));
    FlushErrorState();
    elog_start("f.cpp", 2, "fn");
    EXPECT_EQ(route(ERROR).level, ERROR);
}

TEST_F(ElogTest, DefaultSqlstates)
{
    // DEBUG5 with the plain comparison lets all four levels through, so errstart returns true and
    // leaves an entry to inspect.
    log_min_messages = DEBUG5;
    IsZequhubEnvironment = false;
    const struct {
        int level;
        const char *state;
    } cases[] = {{ERROR, "XX000"}, {WARNING, "01000"}, {NOTICE, "00000"}, {LOG, "00000"}};
    for (const auto &c : cases) {
        ASSERT_TRUE(errstart(c.level, "f.cpp", 1, "fn"));
        ErrorData *e = CopyErrorData();
        EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), c.state) << c.level;
        FreeErrorData(e);
        FlushErrorState();
    }
    // The short form has no place for an errcode, so the default for ERROR, XX000, is what reaches
    // the catcher.
    EXPECT_ZQ_ERROR(elog(ERROR, "short form %d", 7), ERRCODE_INTERNAL_ERROR, "short form 7");
}

TEST_F(ElogTest, ReportFieldsAndFormatting)
{
    ErrorData *e = zq_catch_error([] {
        // Must be set before the report starts, because %m is expanded from the errno saved at
        // that moment. The same format also holds %%, which has to survive the %m substitution and
        // come out as one percent sign.
        errno = ENOENT;
        ereport(ERROR, (errcode(ERRCODE_DIVISION_BY_ZERO), errmsg("open: %m, 100%% sure"),
                        errdetail("detail %s", "d"), errhint("hint"), errposition(5),
                        internalerrposition(17), internalerrquery("select 1")));
    });
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->message, "open: No such file or directory, 100% sure");
    EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), "22012");
    EXPECT_STREQ(e->detail, "detail d");
    EXPECT_STREQ(e->hint, "hint");
    // The two positions are given different values, 5 and 17, so that a mix-up between the fields
    // would show.
    EXPECT_EQ(e->cursorpos, 5);
    EXPECT_EQ(e->internalpos, 17);
    EXPECT_STREQ(e->internalquery, "select 1");
    // Only the base name is expected, whatever directory the compiler was given for this source.
    EXPECT_STREQ(e->filename, "elog_test.cpp");
    EXPECT_EQ(e->saved_errno, ENOENT);
    FreeErrorData(e);

    // Long messages grow the formatting buffer.
    std::string long_text(5000, 'y');
    EXPECT_ZQ_ERROR(elog(ERROR, "%s", long_text.c_str()), ERRCODE_INTERNAL_ERROR,
                    long_text.c_str());
}

TEST_F(ElogTest, SavedErrnoIsTakenWhenTheReportStarts)
{
    // The comma expression below sets errno to 0 after the report has started and before errmsg
    // runs. Both the code and the %m text must still come from EACCES, which works only if they
    // use the saved value and not the live one.
    errno = EACCES;
    ErrorData *e = zq_catch_error([] {
        ereport(ERROR, (errcode_for_file_access(), (errno = 0, errmsg("could not read: %m"))));
    });
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->message, "could not read: Permission denied");
    EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), "42501");
    FreeErrorData(e);
}

TEST_F(ElogTest, FileAndSocketAccessCodes)
{
    // Each errno is classified twice, once as a file error and once as a socket error. EPIPE, for
    // example, gives the fallback XX000 for a file but 08006 for a socket, and EINVAL falls back
    // in both.
    const struct {
        int err;
        const char *file_state;
        const char *socket_state;
    } cases[] = {
        {EPERM, "42501", "XX000"},  {EACCES, "42501", "XX000"},     {EROFS, "42501", "XX000"},
        {ENOENT, "58P01", "XX000"}, {EEXIST, "58P02", "XX000"},     {ENOTDIR, "42809", "XX000"},
        {EISDIR, "42809", "XX000"}, {ENOTEMPTY, "42809", "XX000"},  {ENOSPC, "53100", "XX000"},
        {ENFILE, "53000", "XX000"}, {EMFILE, "53000", "XX000"},     {EIO, "58030", "XX000"},
        {EPIPE, "XX000", "08006"},  {ECONNRESET, "XX000", "08006"}, {EINVAL, "XX000", "XX000"},
    };
    for (const auto &c : cases) {
        errno = c.err;
        ErrorData *e =
            zq_catch_error([] { ereport(ERROR, (errcode_for_file_access(), errmsg("x"))); });
        EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), c.file_state) << c.err;
        FreeErrorData(e);
        // Set again because handling the first report may have changed errno.
        errno = c.err;
        e = zq_catch_error([] { ereport(ERROR, (errcode_for_socket_access(), errmsg("x"))); });
        EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), c.socket_state) << c.err;
        FreeErrorData(e);
    }
}

TEST_F(ElogTest, BuildingWithoutStartIsAnError)
{
    // The functions that fill in or finish a report work on the entry errstart pushed. With none
    // open they raise an error of their own, which is an ordinary catchable one.
    EXPECT_ZQ_ERROR(errmsg("orphan"), ERRCODE_INTERNAL_ERROR, "errstart was not called");
    EXPECT_ZQ_ERROR(errfinish(0), ERRCODE_INTERNAL_ERROR, "errstart was not called");
}

void outer_context(void *)
{
    // Runs while a report is being finished and adds its line to that report; it must not start a
    // report of its own.
    errcontext("outer line");
}
void inner_context(void *)
{
    errcontext("inner line %d", 2);
}

TEST_F(ElogTest, ContextLinesInnermostFirstAndCatchPointRestoresStacks)
{
    ErrorContextFrame *before = error_context_stack;
    ZQCatchPoint *catch_before = ZQ_exception_stack;
    ErrorData *e = zq_catch_error([] {
        // Each frame stores the previous head of the chain and then becomes the head, so the walk
        // meets inner before outer. Both live on the lambda's stack and nobody pops them: if the
        // catch point did not reset error_context_stack, it would be left pointing at dead frames.
        ErrorContextFrame outer{error_context_stack, outer_context, nullptr};
        error_context_stack = &outer;
        ErrorContextFrame inner{error_context_stack, inner_context, nullptr};
        error_context_stack = &inner;
        elog(ERROR, "failed");
    });
    EXPECT_EQ(error_context_stack, before);
    EXPECT_EQ(ZQ_exception_stack, catch_before);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->context, "inner line 2\nouter line");

    // Server log: the second line is indented by a tab.
    Log_error_verbosity = ZQERROR_DEFAULT;
    Log_line_prefix = nullptr;
    std::string log = server_log_of([&] {
        // Turns the caught copy into a NOTICE and sets its routes by hand, so that it goes to the
        // server log and not to the client.
        e->elevel = NOTICE;
        e->output_to_server = true;
        e->output_to_client = false;
        log_min_messages = DEBUG5;
        IsZequhubEnvironment = false;
        emit_caught(e);
    });
    EXPECT_EQ(log, "NOTICE:  failed\nCONTEXT:  inner line 2\n\touter line\n");

    // Client: one 'W' field holding both lines.
    StringInfoData msg;
    // msg is handed over uninitialised, here and in the protocol tests, so the builder has to set
    // up the buffer itself.
    build_client_error_message(e, &msg);
    std::string body(msg.data, msg.len);
    // The explicit length keeps the closing zero byte, which a plain C string would lose: 1 for
    // the code W, 12 for the first line, 1 for the newline, 10 for the second line and 1 for the
    // zero make 25.
    EXPECT_NE(body.find(std::string("Winner line 2\nouter line\0", 25)), std::string::npos);
    FreeErrorData(e);
}

// Records through flag that its destructor ran, so the catch block can tell that the stack was
// unwound before it was entered.
struct Destructed {
    bool *flag;
    ~Destructed() { *flag = true; }
};

TEST_F(ElogTest, ErrorUnwindsRunsDestructorsAndCanBeReThrown)
{
    bool destroyed = false;
    ErrorData *e = zq_catch_error([&] {
        ZQ_TRY();
        {
            Destructed d{&destroyed};
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("inner")));
        }
        ZQ_CATCH();
        {
            // The destructor must already have run here, not at some later point, because the
            // catch block may rely on cleanup done by the protected code.
            EXPECT_TRUE(destroyed);
            // Passes the same report on to the next catch point outward, the one inside
            // zq_catch_error, which is why e is checked for the original message and code.
            ZQ_RE_THROW();
        }
        ZQ_END_TRY();
    });
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->message, "inner");
    EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), "42601");

    // A copy taken earlier and re-thrown after the state was flushed.
    MemoryContext keep = AllocSetContextCreate(TopMemoryContext, "keep", 0, 1024, 8192);
    // The second catch runs with keep as the current context. Unlike e, again gets no
    // FreeErrorData call of its own, and keep is deleted only after its last use.
    MemoryContextSwitchTo(keep);
    ErrorData *again = zq_catch_error([&] { ReThrowError(e); });
    MemoryContextSwitchTo(TopMemoryContext);
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again->message, "inner");
    EXPECT_EQ(again->sqlerrcode, e->sqlerrcode);
    FreeErrorData(e);
    MemoryContextDelete(keep);
}

// Returns from inside the protected block without reaching ZQ_END_TRY. The catch point must be
// removed all the same, or ZQ_exception_stack would point into a frame that is gone.
int leave_early()
{
    ZQ_TRY();
    {
        return 5;
    }
    ZQ_CATCH();
    {
    }
    ZQ_END_TRY();
    return 0;
}

TEST_F(ElogTest, LeavingProtectedCodeEarlyRestoresStacks)
{
    ZQCatchPoint *before = ZQ_exception_stack;
    int iterations = 0;
    for (int i = 0; i < 5; i++) {
        ZQ_TRY();
        {
            iterations++;
            // Both continue and break must act on the for loop. If the macros wrapped the block in
            // a loop of their own, these statements would be swallowed by it.
            if (i < 2)
                continue; // acts on this loop
            break;
        }
        ZQ_CATCH();
        {
        }
        ZQ_END_TRY();
    }
    // Passes 0 and 1 continue and pass 2 breaks, which makes 3. A swallowed break would let all 5
    // passes run.
    EXPECT_EQ(iterations, 3);
    EXPECT_EQ(ZQ_exception_stack, before);
    EXPECT_EQ(leave_early(), 5);
    EXPECT_EQ(ZQ_exception_stack, before);
}

// Raises an error while another report is still being finished.
void failing_context(void *)
{
    elog(ERROR, "context callback failed");
}

TEST_F(ElogTest, ErrorInsideContextCallbackReplacesTheReport)
{
    // The callback's error is thrown before the first report can be delivered, so the catcher sees
    // only the newer message and "original" is lost.
    ErrorData *e = zq_catch_error([] {
        ErrorContextFrame frame{error_context_stack, failing_context, nullptr};
        error_context_stack = &frame;
        elog(ERROR, "original");
    });
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->message, "context callback failed");
    FreeErrorData(e);
}

TEST_F(ElogTest, ServerLogTextByVerbosity)
{
    log_min_messages = DEBUG5;
    IsZequhubEnvironment = false;
    whereToSendOutput = DestDebug;
    Log_destination = LOG_DESTINATION_STDERR;
    Log_line_prefix = nullptr;
    // The newline checks that the STATEMENT text is continued with a tab, in the same way as the
    // message.
    debug_query_string = "select\n1";
    // A statement is logged for reports at or above this level, so NOTICE is just low enough for
    // the report below.
    log_min_error_statement = NOTICE;

    // Set by the lambda on the same source line as its ereport, so that it equals the number in
    // the LOCATION line. The two statements must stay on one line, which is why the formatter is
    // switched off around them.
    int line = 0;
    auto report = [&line] {
        // clang-format off
        line = __LINE__; ereport(NOTICE, (errcode(ERRCODE_WARNING), errmsg("two\nlines"), errdetail("d"), errhint("h"), internalerrquery("q"), internalerrposition(17), errcontext("c")));
        // clang-format on
    };

    // Verbose output adds the SQLSTATE and the LOCATION line. The function name there is
    // operator() because the report is made inside a lambda, and the position comes from
    // internalerrposition as no errposition is given.
    Log_error_verbosity = ZQERROR_VERBOSE;
    std::string log = server_log_of(report);
    EXPECT_EQ(log, "NOTICE:  01000: two\n\tlines at character 17\nDETAIL:  d\nHINT:  h\n"
                   "QUERY:  q\nCONTEXT:  c\nLOCATION:  operator(), elog_test.cpp:" +
                       std::to_string(line) + "\nSTATEMENT:  select\n\t1\n");

    // Terse output drops the detail, hint, query and context but keeps the position. The STATEMENT
    // line goes for another reason: NOTICE is now below log_min_error_statement.
    Log_error_verbosity = ZQERROR_TERSE;
    log_min_error_statement = ERROR;
    EXPECT_EQ(server_log_of(report), "NOTICE:  two\n\tlines at character 17\n");

    // A report without a message.
    EXPECT_EQ(server_log_of([] { ereport(NOTICE, (errcode(ERRCODE_WARNING))); }),
              "NOTICE:  missing error text\n");
}

TEST_F(ElogTest, LogLinePrefixEscapes)
{
    // The strings are literals behind casts, so code that is given this port may read them but
    // must not free or modify them.
    Port port{};
    port.database_name = (char *)"db1";
    port.user_name = (char *)"alice";
    port.remote_host = (char *)"10.0.0.1";
    port.remote_port = (char *)"5432";
    // In hexadecimal this is 3b9aca00, and the process id 4242 is 1092; joined by a dot they form
    // the session id expected for %c.
    port.session_start.tv_sec = 1000000000; // 2001-09-09 01:46:40 UTC
    MyProcPid = 4242;

    // Expands one prefix into a fresh buffer. Each call also counts as one line for %l, which the
    // checks at the end of the test depend on.
    auto expand = [](const char *prefix) {
        Log_line_prefix = (char *)prefix;
        StringInfoData buf;
        initStringInfo(&buf);
        log_line_prefix(&buf);
        std::string out(buf.data, buf.len);
        pfree(buf.data);
        return out;
    };

    // Each prefix is expanded with and without a client port. Without one, session escapes give
    // nothing, and %q ends the expansion, so "[%p]%q %u@%d " stops at "[4242]". An unknown escape
    // such as %z and a lone percent sign at the end vanish.
    const struct {
        const char *prefix;
        const char *with_client;
        const char *without_client;
    } cases[] = {
        {"%c", "3b9aca00.1092", ""},
        {"%d", "db1", ""},
        {"%h", "10.0.0.1", ""},
        {"%i", "", ""},
        {"%p", "4242", "4242"},
        {"%r", "10.0.0.1(5432)", ""},
        {"%s", "2001-09-09 01:46:40 UTC", ""},
        {"%u", "alice", ""},
        {"%x", "0", ""},
        {"%%", "%", "%"},
        {"%z", "", ""},
        {"a%", "a", "a"},
        {"<%u%%%d> ", "<alice%db1> ", "<%> "},
        {"%q%u", "alice", ""},
        {"[%p]%q %u@%d ", "[4242] alice@db1 ", "[4242]"},
    };
    for (const auto &c : cases) {
        MyProcPort = &port;
        EXPECT_EQ(expand(c.prefix), c.with_client) << c.prefix;
        MyProcPort = nullptr;
        EXPECT_EQ(expand(c.prefix), c.without_client) << c.prefix;
    }

    // Unknown names and ports.
    MyProcPort = &port;
    // An empty name and a null one are treated alike, both printing [unknown]. An empty remote
    // port removes the parentheses as well, leaving just the host.
    port.database_name = (char *)"";
    port.user_name = nullptr;
    port.remote_port = (char *)"";
    EXPECT_EQ(expand("%d %u %r"), "[unknown] [unknown] 10.0.0.1");
    port.remote_host = nullptr;
    // Without a host both escapes expand to nothing, so only the literal dot is left.
    EXPECT_EQ(expand("%h%r."), ".");

    // Times in the process's own zone (the tests run with TZ=UTC).
    const char *seconds = "%d%d%d%d-%d%d-%d%d %d%d:%d%d:%d%d";
    // The current time cannot be known in advance, so only the shape is compared; %m differs from
    // %t by the three fractional digits.
    EXPECT_TRUE(zq_has_shape(expand("%m"), std::string(seconds) + ".%d%d%d UTC")) << expand("%m");
    EXPECT_TRUE(zq_has_shape(expand("%t"), std::string(seconds) + " UTC")) << expand("%t");

    // %l counts every prefixed line and restarts in a new process.
    MyProcPid = 4343;
    EXPECT_EQ(expand("%l"), "1");
    EXPECT_EQ(expand("%l"), "2");
    Log_line_prefix = nullptr;
    StringInfoData buf;
    initStringInfo(&buf);
    log_line_prefix(&buf); // counted even without a prefix
    EXPECT_EQ(expand("%l"), "4");
    MyProcPid = 4444;
    EXPECT_EQ(expand("%l"), "1");
}

TEST_F(ElogTest, PrefixIsWrittenOnEveryLineOfAReport)
{
    log_min_messages = DEBUG5;
    IsZequhubEnvironment = false;
    whereToSendOutput = DestDebug;
    Log_error_verbosity = ZQERROR_DEFAULT;
    // Differs from the id last used for %l, so the line counter starts again at 1 and the expected
    // text can hold fixed numbers.
    MyProcPid = 5151;
    Log_line_prefix = (char *)"%l> ";
    // The detail and hint are lines of their own, so each takes its own prefix and the next
    // number.
    std::string log =
        server_log_of([] { ereport(NOTICE, (errmsg("m"), errdetail("d"), errhint("h"))); });
    EXPECT_EQ(log, "1> NOTICE:  m\n2> DETAIL:  d\n3> HINT:  h\n");
}

// The sender receives only a priority and a line, so the vector it fills has to be reached through
// a global. It points at a local of the running test and must be set before a line is sent.
std::vector<std::pair<int, std::string>> *captured_syslog;
void capture_syslog(int priority, const char *line)
{
    captured_syslog->emplace_back(priority, line);
}

TEST_F(ElogTest, SyslogChunks)
{
    std::vector<std::pair<int, std::string>> lines;
    captured_syslog = &lines;
    syslog_line_sender = capture_syslog;

    write_syslog(LOG_INFO, "short line");
    ASSERT_EQ(lines.size(), 1u);
    // Earlier tests may have used up some numbers, so the first one is read from the output and
    // the later ones are checked relative to it.
    unsigned long seq = 0;
    ASSERT_EQ(sscanf(lines[0].second.c_str(), "[%lu]", &seq), 1);
    // A text that fits in one chunk carries just its sequence number, without a chunk suffix.
    EXPECT_EQ(lines[0].second, "[" + std::to_string(seq) + "] short line");
    EXPECT_EQ(lines[0].first, LOG_INFO);

    // 300 bytes without white space: 128, 128 and 44 under the next number.
    lines.clear();
    std::string text(300, 'x');
    write_syslog(LOG_INFO, text.c_str());
    std::string s = std::to_string(seq + 1);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].second, "[" + s + "-1] " + std::string(128, 'x'));
    EXPECT_EQ(lines[1].second, "[" + s + "-2] " + std::string(128, 'x'));
    EXPECT_EQ(lines[2].second, "[" + s + "-3] " + std::string(44, 'x'));

    // Newlines end chunks; long lines break at the last white space.
    lines.clear();
    std::string words = std::string(100, 'a') + " " + std::string(100, 'b');
    // The last line has 201 bytes, too many for one chunk. Byte 128 falls among the b's, so the
    // cut moves back to the space after the 100 a's. That space opens the fourth chunk, hence the
    // two blanks after its tag.
    write_syslog(LOG_INFO, ("one\ntwo\n" + words).c_str());
    s = std::to_string(seq + 2);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].second, "[" + s + "-1] one");
    EXPECT_EQ(lines[1].second, "[" + s + "-2] two");
    EXPECT_EQ(lines[2].second, "[" + s + "-3] " + std::string(100, 'a'));
    EXPECT_EQ(lines[3].second, "[" + s + "-4]  " + std::string(100, 'b'));

    // Another process (a forked child) numbers its texts from 1 again.
    lines.clear();
    // A changed process id is what shows the numbering code that it runs in a forked child; the
    // fixture restores the real one.
    MyProcPid += 1000;
    write_syslog(LOG_INFO, "in the child");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second, "[1] in the child");
}

TEST_F(ElogTest, SyslogPriorityFollowsLevel)
{
    std::vector<std::pair<int, std::string>> lines;
    captured_syslog = &lines;
    syslog_line_sender = capture_syslog;
    Log_destination = LOG_DESTINATION_SYSLOG;
    whereToSendOutput = DestNone;
    IsZequhubEnvironment = false;
    log_min_messages = DEBUG5;
    Log_line_prefix = nullptr;
    const struct {
        int level;
        int priority;
    } cases[] = {{DEBUG2, LOG_DEBUG}, {LOG, LOG_INFO},      {COMMERROR, LOG_INFO},
                 {INFO, LOG_INFO},    {NOTICE, LOG_NOTICE}, {WARNING, LOG_NOTICE},
                 {ERROR, LOG_WARNING}};
    for (const auto &c : cases) {
        lines.clear();
        // Levels below ERROR are written inside ereport and return normally, leaving e null. An
        // ERROR is thrown before it is written, so emit_caught has to send the caught copy to
        // syslog.
        ErrorData *e = zq_catch_error([&] {
            if (c.level == ERROR) {
                ereport(ERROR, (errmsg("m")));
            }
            ereport(c.level, (errmsg("m")));
        });
        if (e != nullptr) {
            emit_caught(e);
            FreeErrorData(e);
        }
        ASSERT_FALSE(lines.empty()) << c.level;
        // The syslog priorities are milder than the level names: WARNING is sent as LOG_NOTICE and
        // ERROR as LOG_WARNING.
        EXPECT_EQ(lines.back().first, c.priority) << c.level;
    }
}

ErrorData sample_report()
{
    // Zeroed first, so every optional text is null and cursorpos is 0, which the builder takes as
    // absent. The message is a literal, so the result must not be given to FreeErrorData.
    ErrorData e{};
    e.elevel = ERROR;
    e.filename = "parse.cpp";
    e.lineno = 42;
    e.funcname = "parse_it";
    e.sqlerrcode = ERRCODE_SYNTAX_ERROR;
    e.message = (char *)"syntax error";
    e.internalpos = 17;
    return e;
}

// Splits a protocol 3.0 error body into (code, text) fields.
std::vector<std::pair<char, std::string>> fields_of(const StringInfoData &msg)
{
    std::vector<std::pair<char, std::string>> fields;
    int i = 0;
    // A field is one code byte followed by zero-terminated text, and a zero where a code is due
    // ends the body. The field S with ERROR, for instance, moves i by 1 and then by 5 + 1, to 7.
    while (i < msg.len && msg.data[i] != '\0') {
        char code = msg.data[i++];
        std::string text(msg.data + i);
        i += (int)text.size() + 1;
        fields.emplace_back(code, text);
    }
    EXPECT_EQ(i, msg.len - 1); // the terminating zero byte is last
    return fields;
}

TEST_F(ElogTest, ClientMessageProtocol3)
{
    FrontendProtocol = ZQ_PROTOCOL(3, 0);
    ErrorData e = sample_report();
    StringInfoData msg;
    build_client_error_message(&e, &msg);
    // The message type travels in the cursor member, apart from the body in data: E for errors, N
    // for anything milder.
    EXPECT_EQ(msg.cursor, 'E');
    using F = std::vector<std::pair<char, std::string>>;
    // Fields with no value are left out altogether, so there is no D, H, W, P or q here.
    EXPECT_EQ(fields_of(msg), (F{{'S', "ERROR"},
                                 {'C', "42601"},
                                 {'M', "syntax error"},
                                 {'p', "17"},
                                 {'F', "parse.cpp"},
                                 {'L', "42"},
                                 {'R', "parse_it"}}));

    // Swaps which fields are set: the optional texts appear while file, line and function
    // disappear. A null message still gives an M field, as the protocol 2 and 3 reader expects
    // some text to show.
    e.elevel = NOTICE;
    e.message = nullptr;
    e.detail = (char *)"d";
    e.hint = (char *)"h";
    e.context = (char *)"c1\nc2";
    e.cursorpos = 3;
    e.internalquery = (char *)"select 1";
    e.filename = nullptr;
    e.lineno = 0;
    e.funcname = nullptr;
    build_client_error_message(&e, &msg);
    EXPECT_EQ(msg.cursor, 'N');
    EXPECT_EQ(fields_of(msg), (F{{'S', "NOTICE"},
                                 {'C', "42601"},
                                 {'M', "missing error text"},
                                 {'D', "d"},
                                 {'H', "h"},
                                 {'W', "c1\nc2"},
                                 {'P', "3"},
                                 {'p', "17"},
                                 {'q', "select 1"}}));
}

TEST_F(ElogTest, ClientMessageProtocol2)
{
    FrontendProtocol = ZQ_PROTOCOL(2, 0);
    ErrorData e = sample_report();
    StringInfoData msg;
    build_client_error_message(&e, &msg);
    EXPECT_EQ(msg.cursor, 'E');
    // Protocol 2 has no fields, just one line of text with a newline and a zero byte. The length
    // 38 is spelled out so that the zero is compared too.
    EXPECT_EQ(std::string(msg.data, msg.len),
              std::string("ERROR:  syntax error at character 17\n\0", 38));

    e.show_funcname = true;
    // Both positions are now set, 4 and 17, and the cursor position is the one printed.
    e.cursorpos = 4;
    build_client_error_message(&e, &msg);
    EXPECT_EQ(std::string(msg.data, msg.len),
              std::string("ERROR:  parse_it: syntax error at character 4\n\0", 47));
}

TEST(ElogBasics, SqlstatePackingAndSeverityNames)
{
    // Each character takes six bits, counted from '0', with the first in the lowest bits. In 01000
    // the 1 sits in second place and gives 64; in XX000 each X is 40, so 40 + 40 * 64 = 2600.
    EXPECT_EQ(MAKE_SQLSTATE('0', '0', '0', '0', '0'), 0);
    EXPECT_EQ(ERRCODE_WARNING, 64);
    EXPECT_EQ(ERRCODE_INTERNAL_ERROR, 2600);
    for (const char *code : {"00000", "01000", "XX000", "22P02", "57P01", "42601"}) {
        int packed = MAKE_SQLSTATE(code[0], code[1], code[2], code[3], code[4]);
        EXPECT_STREQ(unpack_sql_state(packed), code);
    }
    const struct {
        int level;
        const char *name;
    } names[] = {{DEBUG5, "DEBUG"}, {DEBUG1, "DEBUG"},  {LOG, "LOG"},         {COMMERROR, "LOG"},
                 {INFO, "INFO"},    {NOTICE, "NOTICE"}, {WARNING, "WARNING"}, {ERROR, "ERROR"},
                 {FATAL, "FATAL"},  {PANIC, "PANIC"},   {9, "???"},           {23, "???"}};
    // The last two entries, 9 and 23, are not known levels and must yield the placeholder rather
    // than a neighbouring name.
    for (const auto &n : names)
        EXPECT_STREQ(error_severity(n.level), n.name) << n.level;
}

// ---- Reports that end the process ----

void error_without_catch_point(bool under_supervisor)
{
    // Runs in the child process of a death test, so the globals changed here need no restoring in
    // the parent.
    ZQ_exception_stack = nullptr;
    IsUnderZequhub = under_supervisor;
    whereToSendOutput = DestDebug;
    ereport(ERROR, (errcode(ERRCODE_DIVISION_BY_ZERO), errmsg("no catch point")));
}

TEST(ElogDeathTest, ErrorWithoutCatchPointIsFatal)
{
    // Under the supervisor a FATAL ends with status 0, otherwise with 1. The patterns contain the
    // SQLSTATE, so they rely on a verbosity that prints it, which these tests do not set
    // themselves.
    EXPECT_EXIT(error_without_catch_point(true), testing::ExitedWithCode(0),
                "FATAL:  22012: no catch point");
    EXPECT_EXIT(error_without_catch_point(false), testing::ExitedWithCode(1),
                "FATAL:  22012: no catch point");
}

void error_in_critical_section()
{
    // No matching END_CRIT_SECTION is needed, since the promoted report ends the process.
    START_CRIT_SECTION();
    elog(ERROR, "inside critical section");
}

TEST(ElogDeathTest, ErrorInCriticalSectionIsPanic)
{
    EXPECT_DEATH(error_in_critical_section(), "PANIC:  XX000: inside critical section");
}

void nest_six_reports()
{
    // Makes NOTICE wanted. An unwanted report would not be pushed, and the stack would never fill
    // up.
    log_min_messages = DEBUG5;
    // No report is finished, so the entries pile up. Six has to be more than ERRORDATA_STACK_SIZE;
    // if that limit grows, this count must grow with it.
    for (int i = 0; i < 6; i++)
        (void)errstart(NOTICE, "f.cpp", 1, "fn");
}

TEST(ElogDeathTest, TooManyNestedReportsIsPanic)
{
    EXPECT_DEATH(nest_six_reports(), "PANIC:  XX000: ERRORDATA_STACK_SIZE exceeded");
}

void fatal_exits_through_proc_exit()
{
    // Selects exit status 0 for the FATAL, which is what the test expects.
    IsUnderZequhub = true;
    ereport(FATAL, (errcode(ERRCODE_ADMIN_SHUTDOWN), errmsg("shutting down")));
}

TEST(ElogDeathTest, FatalEndsTheProcess)
{
    EXPECT_EXIT(fatal_exits_through_proc_exit(), testing::ExitedWithCode(0),
                "FATAL:  57P01: shutting down");
}

TEST(ElogDeathTest, FailedAssertionTraps)
{
    // The expected text is a regular expression, so the parentheses that are part of the message
    // are escaped.
    EXPECT_DEATH(ExceptionalCondition("x > 0", "FailedAssertion", "file.cpp", 12),
                 "TRAP: FailedAssertion\\(\"x > 0\", File: \"file.cpp\", Line: 12\\)");
    // A null condition must be reported by a fixed text instead of being formatted into the usual
    // message.
    EXPECT_DEATH(ExceptionalCondition(nullptr, "FailedAssertion", "file.cpp", 12),
                 "TRAP: ExceptionalCondition: bad arguments");
}

} // namespace
