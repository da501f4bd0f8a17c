// The configuration registry: parsing, context and source rules, the
// transaction stack, RESET, SHOW, the registry's own hooks and custom
// variables, the SQL functions that read and set a variable, and the seed
// setting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "server/catalog/catalog_oids.h"
#include "server/catalog/namespace.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/guc.h"
#include "server/foundation/guc_hooks.h"
#include "server/foundation/guc_tables.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/parsenodes.h"
#include "server/nodes/value.h"
#include "server/process/zequanto.h"
#include "server/transam/xact.h"
#include "server/types/timestamp.h"
#include "server/types/varlena.h"
#include "tests/support/xact_levels.h"
#include "tests/support/zq_test.h"
#include "tests/unit/guc/guc_test_util.h"

namespace
{

// Gives each test a freshly started registry and small helpers to set and read variables.
// Transactions are only simulated: begin and end move a nest level counter and call the registry's
// end-of-transaction routine, and no real transaction is started.
class GucTest : public testing::Test
{
  protected:
    void SetUp() override { start_guc_test(false); }
    // depth_ is static and would carry over into the next test, so the levels still open are
    // aborted here, innermost first. RegistryHooks, for one, ends at depth 2, so the loop runs
    // twice; each end(false) lowers depth_ by one, which ends the loop.
    void TearDown() override
    {
        // Leave no transaction open for the next test.
        while (depth_ > 0)
            end(false);
    }

    // SET (is_local false) or SET LOCAL by an ordinary session.
    static bool set(const char *name, const char *value, bool is_local = false)
    {
        // The final true asks for the value to be applied and not just checked. With a session
        // source a refused value raises an error instead of returning false, which is why refusals
        // through this helper are tested with EXPECT_ZQ_ERROR.
        return set_config_option(name, value, GUC_USER, GUC_S_SESSION, is_local, true);
    }
    static std::string get(const char *name)
    {
        // A std::string must not be built from a null pointer, so a null value becomes the text
        // "(null)" and shows up as an ordinary mismatch in a failed comparison.
        const char *v = GetConfigOption(name);
        return v ? v : "(null)";
    }
    // Transaction levels as the settings see them (only their depth).
    static void begin() { zq_set_nest_level(++depth_); }
    // The registry is told about the end while the nest level is still that of the ending
    // transaction; lowering it first would make the level disagree with the stack entries being
    // unwound. The second argument marks a subtransaction: true when ending depth 2, false when
    // ending depth 1.
    static void end(bool commit)
    {
        AtEOXact_GUC(commit, depth_ > 1);
        zq_set_nest_level(--depth_);
    }
    // Number of open levels, 0 outside a transaction. It is raised before it is handed on, so the
    // outermost transaction has level 1.
    static inline int depth_ = 0;
};

// Words match without regard to case and may be shortened, so "FaL" is false. "on" and "off" must
// be complete: "o" could mean either, and "of" is refused as well. The empty string counts as
// true, while blanks, extra letters and numbers other than 0 and 1 are refused.
TEST_F(GucTest, BooleanParsing)
{
    struct {
        const char *text;
        int expected; // 1 true, 0 false, -1 refused
    } cases[] = {
        {"", 1},   {"t", 1},      {"TRUE", 1},  {"Y", 1},  {"yes", 1},  {"on", 1},
        {"1", 1},  {"n", 0},      {"FaL", 0},   {"no", 0}, {"OFF", 0},  {"0", 0},
        {"o", -1}, {"truex", -1}, {"yess", -1}, {"2", -1}, {" on", -1}, {"of", -1},
    };
    for (const auto &c : cases) {
        bool result = false;
        bool ok = parse_bool(c.text, &result);
        EXPECT_EQ(ok, c.expected >= 0) << "\"" << c.text << "\"";
        // The parsed value is compared only after a successful parse, because a refusal says
        // nothing about what result should hold.
        if (ok) {
            EXPECT_EQ(result, c.expected == 1) << "\"" << c.text << "\"";
        }
    }
    // The same parser seen through SET: a refused word becomes an error that names the parameter,
    // and an accepted abbreviation reads back as the full word "off", not as the text that was
    // typed.
    EXPECT_ZQ_ERROR(set("enable_seqscan", "o"), ERRCODE_INVALID_PARAMETER_VALUE,
                    "parameter \"enable_seqscan\" requires a Boolean value");
    EXPECT_TRUE(set("enable_seqscan", "FaL"));
    EXPECT_EQ(get("enable_seqscan"), "off");
}

// Integers take C notation: 0x100 is 256 and octal 010000 is 8 to the fourth power, 4096. Leading
// blanks pass, but trailing ones and units do not. Range limits are inclusive, so -15 and 1.5 are
// accepted while -16 and 1.49 are not.
TEST_F(GucTest, IntegerAndRealValues)
{
    // A null error means the text must be accepted and read back as shown. 4294967296 is 2 to the
    // 32nd and does not fit a 32-bit integer, so it fails as a non-integer and not as out of
    // range. "nan" does parse as a number and is stopped by the range check.
    struct {
        const char *name, *text, *shown, *error;
    } cases[] = {
        {"work_mem", "0x100", "256", nullptr},
        {"work_mem", "010000", "4096", nullptr}, // leading zero: octal
        {"work_mem", " 2048", "2048", nullptr},  // leading blanks are allowed
        {"work_mem", "2048 ", nullptr, "parameter \"work_mem\" requires an integer value"},
        {"work_mem", "", nullptr, "parameter \"work_mem\" requires an integer value"},
        {"work_mem", "12kB", nullptr, "parameter \"work_mem\" requires an integer value"},
        {"work_mem", "4294967296", nullptr, "parameter \"work_mem\" requires an integer value"},
        {"work_mem", "63", nullptr,
         "63 is outside the valid range for parameter \"work_mem\" (64 .. 2097151)"},
        {"port", "0", nullptr, "0 is outside the valid range for parameter \"port\" (1 .. 65535)"},
        {"extra_float_digits", "-15", "-15", nullptr},
        {"extra_float_digits", "-16", nullptr,
         "-16 is outside the valid range for parameter \"extra_float_digits\" (-15 .. 2)"},
        {"geqo_selection_bias", "1.5", "1.5", nullptr},
        {"geqo_selection_bias", "1.49", nullptr,
         "1.49 is outside the valid range for parameter \"geqo_selection_bias\" (1.5 .. 2)"},
        {"geqo_selection_bias", "nan", nullptr,
         "nan is outside the valid range for parameter \"geqo_selection_bias\" (1.5 .. 2)"},
        {"cpu_tuple_cost", "1e-3", "0.001", nullptr},
        {"cpu_tuple_cost", "x", nullptr, "parameter \"cpu_tuple_cost\" requires a numeric value"},
    };
    for (const auto &c : cases) {
        // port may only be set at server start
        GucContext ctx = strcmp(c.name, "port") == 0 ? GUC_ZEQUHUB : GUC_USER;
        // The port rows need a server-start context and the command-line source. As an ordinary
        // session they would be stopped by the context rule, and the range message they test would
        // never appear.
        GucSource src = strcmp(c.name, "port") == 0 ? GUC_S_ARGV : GUC_S_SESSION;
        if (c.error != nullptr) {
            EXPECT_ZQ_ERROR(set_config_option(c.name, c.text, ctx, src, false, true),
                            ERRCODE_INVALID_PARAMETER_VALUE, c.error);
        } else {
            EXPECT_TRUE(set_config_option(c.name, c.text, ctx, src, false, true)) << c.text;
            EXPECT_EQ(get(c.name), c.shown) << c.name << " = " << c.text;
        }
    }
}

// Pairs variables with requesters of different rank. The SQLSTATE tells two kinds of refusal
// apart: a change that comes at the wrong time, and a requester without the privilege, such as an
// ordinary user setting log_duration.
TEST_F(GucTest, ContextRules)
{
    struct {
        const char *name;
        GucContext requester;
        const char *error; // null: accepted
        int sqlstate;
    } cases[] = {
        {"block_size", GUC_USER, "parameter \"block_size\" cannot be changed",
         ERRCODE_CANT_CHANGE_RUNTIME_PARAM},
        {"block_size", GUC_ZEQUHUB, "parameter \"block_size\" cannot be changed",
         ERRCODE_CANT_CHANGE_RUNTIME_PARAM},
        {"port", GUC_USER, "parameter \"port\" cannot be changed after server start",
         ERRCODE_CANT_CHANGE_RUNTIME_PARAM},
        {"fsync", GUC_SUPERUSER, "parameter \"fsync\" cannot be changed now",
         ERRCODE_CANT_CHANGE_RUNTIME_PARAM},
        {"log_connections", GUC_SUPERUSER,
         "parameter \"log_connections\" cannot be set after connection start",
         ERRCODE_CANT_CHANGE_RUNTIME_PARAM},
        {"log_duration", GUC_USER, "permission denied to set parameter \"log_duration\"",
         ERRCODE_INSUFFICIENT_PRIVILEGE},
        {"log_duration", GUC_BACKEND, "permission denied to set parameter \"log_duration\"",
         ERRCODE_INSUFFICIENT_PRIVILEGE},
        {"log_duration", GUC_SUPERUSER, nullptr, 0},
        {"log_connections", GUC_BACKEND, nullptr, 0},
        {"fsync", GUC_ZEQUHUB, nullptr, 0},
        {"no_such_thing", GUC_SUPERUSER, "unrecognized configuration parameter \"no_such_thing\"",
         ERRCODE_UNDEFINED_OBJECT},
    };
    for (const auto &c : cases) {
        // block_size gets a number and the other variables get "on", even the integer port. That
        // row still expects the context message, so the context has to be checked before the value
        // is parsed.
        const char *value = strcmp(c.name, "block_size") == 0 ? "8192" : "on";
        if (c.error != nullptr)
            EXPECT_ZQ_ERROR(
                set_config_option(c.name, value, c.requester, GUC_S_SESSION, false, true),
                c.sqlstate, c.error);
        else
            EXPECT_TRUE(set_config_option(c.name, value, c.requester, GUC_S_SESSION, false, true))
                << c.name;
    }

    // A reload request for a variable fixed at start changes nothing, silently.
    EXPECT_TRUE(set_config_option("port", "6000", GUC_SIGHUP, GUC_S_FILE, false, true));
    // The call above returned true, yet the value must still be the default: success here means
    // the request was handled, not that it took effect.
    EXPECT_EQ(get("port"), "5432");
    EXPECT_TRUE(set_config_option("block_size", "4096", GUC_SIGHUP, GUC_S_FILE, false, true));
    EXPECT_EQ(get("block_size"), "8192");
    // Per-role settings only inform: a refusal returns false.
    EXPECT_FALSE(set_config_option("port", "6000", GUC_SUPERUSER, GUC_S_USER, false, true));
}

// Each variable remembers the source of its value, and a new value takes effect only if its source
// ranks high enough. The reset value is tracked separately, so a source can be too weak for the
// current value and still replace what RESET goes back to.
TEST_F(GucTest, LowerSourceNeverOverridesHigher)
{
    // Everything below is measured against this 2048 from the command line: the file's 4096 and
    // the environment's 128 are dropped, while the session's 8192 takes over.
    ASSERT_TRUE(set_config_option("work_mem", "2048", GUC_ZEQUHUB, GUC_S_ARGV, false, true));
    // The configuration file ranks below the command line: ignored, not refused.
    EXPECT_TRUE(set_config_option("work_mem", "4096", GUC_SIGHUP, GUC_S_FILE, false, true));
    EXPECT_EQ(get("work_mem"), "2048");
    // The environment ranks lower still.
    EXPECT_TRUE(set_config_option("work_mem", "128", GUC_ZEQUHUB, GUC_S_ENV_VAR, false, true));
    EXPECT_EQ(get("work_mem"), "2048");
    // A session SET outranks it; RESET returns to the command line's value.
    EXPECT_TRUE(set("work_mem", "8192"));
    EXPECT_EQ(get("work_mem"), "8192");
    // The session's 8192 is current, but the reset value stays 2048, because SET does not change
    // what RESET returns to.
    EXPECT_EQ(std::string(GetConfigOptionResetString("work_mem")), "2048");
    // A per-database setting becomes the reset value only, while the session's stands.
    EXPECT_TRUE(set_config_option("work_mem", "1000", GUC_SUPERUSER, GUC_S_DATABASE, false, true));
    EXPECT_EQ(get("work_mem"), "8192");
    // The database source outranks the command line, so the reset value moves from 2048 to 1000.
    // It ranks below the session, so the current value stays 8192 until the reset that follows.
    EXPECT_EQ(std::string(GetConfigOptionResetString("work_mem")), "1000");
    ResetZQVariable("work_mem");
    EXPECT_EQ(get("work_mem"), "1000");
    // The old name reaches the new variable.
    EXPECT_TRUE(set("sort_mem", "3000"));
    EXPECT_EQ(get("work_mem"), "3000");
    const char *canonical = nullptr;
    // Lookup ignores case and follows the old name, and the name handed back is the variable's
    // own, work_mem, not the one asked for.
    GetConfigOptionByName("SORT_MEM", &canonical);
    EXPECT_STREQ(canonical, "work_mem");
}

// One step of a transaction script.
enum Op { BEGIN, SET, SET_LOCAL, COMMIT, ABORT };
// The value matters only for SET and SET_LOCAL; the other operations leave it null.
struct Step {
    Op op;
    const char *value = nullptr;
};

// Runs short scripts of nested transactions against one integer variable. A SET lasts if its level
// and all levels around it commit, a SET LOCAL ends with its own level, and an abort brings back
// the value from before that level.
TEST_F(GucTest, TransactionStack)
{
    struct {
        const char *name;
        // The savepoint row as an example: level 1 sets 100, level 2 sets 300, the abort of level
        // 2 restores 100, and the commit of level 1 keeps it. In the level 3 rows the change is
        // passed down one level at each commit.
        std::vector<Step> steps;
        const char *expected;
    } cases[] = {
        {"SET then SET LOCAL then commit keeps the SET",
         {{BEGIN}, {SET, "100"}, {SET_LOCAL, "200"}, {COMMIT}},
         "100"},
        {"SET LOCAL alone is undone at commit", {{BEGIN}, {SET_LOCAL, "200"}, {COMMIT}}, "0"},
        {"SET is undone at abort", {{BEGIN}, {SET, "100"}, {ABORT}}, "0"},
        {"SET in a rolled-back savepoint is undone",
         {{BEGIN}, {SET, "100"}, {BEGIN}, {SET, "300"}, {ABORT}, {COMMIT}},
         "100"},
        {"SET in a released savepoint survives the commit",
         {{BEGIN}, {BEGIN}, {SET, "300"}, {COMMIT}, {COMMIT}},
         "300"},
        {"SET in a released savepoint is undone by the outer abort",
         {{BEGIN}, {BEGIN}, {SET, "300"}, {COMMIT}, {ABORT}},
         "0"},
        {"first change at level 3, level 3 aborted",
         {{BEGIN}, {BEGIN}, {BEGIN}, {SET, "300"}, {ABORT}, {COMMIT}, {COMMIT}},
         "0"},
        {"first change at level 3, all levels committed",
         {{BEGIN}, {BEGIN}, {BEGIN}, {SET, "300"}, {COMMIT}, {COMMIT}, {COMMIT}},
         "300"},
        {"SET LOCAL in a committed savepoint ends with it",
         {{BEGIN}, {SET, "100"}, {BEGIN}, {SET_LOCAL, "300"}, {COMMIT}, {COMMIT}},
         "100"},
        {"outside a transaction nothing is stacked", {{SET, "100"}}, "100"},
    };
    for (const auto &c : cases) {
        // Every script starts from the defaults. Without this, the 100 committed by the first row
        // would still stand in the second, which expects 0. Each script closes the levels it
        // opens, so depth_ is 0 again as well.
        restore_builtin_tables();
        InitializeGUCOptions();
        for (const Step &s : c.steps) {
            switch (s.op) {
            case BEGIN:
                begin();
                break;
            case SET:
                ASSERT_TRUE(set("statement_timeout", s.value));
                break;
            case SET_LOCAL:
                ASSERT_TRUE(set("statement_timeout", s.value, true));
                break;
            case COMMIT:
                end(true);
                break;
            case ABORT:
                end(false);
                break;
            }
        }
        EXPECT_EQ(get("statement_timeout"), c.expected) << c.name;
        // The registry's text and the C variable that the server reads are checked separately,
        // since a restore has to update both. The expected texts are plain digits, so atoi gives
        // the matching number.
        EXPECT_EQ(StatementTimeout, atoi(c.expected)) << c.name;
        // Once the outermost level has ended no saved values may remain, whichever way it ended.
        EXPECT_EQ(find_option("statement_timeout", ERROR)->stack, nullptr) << c.name;
    }
}

// The same stack for string variables, looking at the entries themselves while two levels are
// open, and then at a default that changes while a transaction is running.
TEST_F(GucTest, TransactionStackWithStrings)
{
    GucVariable *var = find_option("search_path", ERROR);
    ASSERT_NE(var, nullptr);
    begin();
    ASSERT_TRUE(set("search_path", "a"));
    begin();
    ASSERT_TRUE(set("search_path", "b"));
    // First changed at level 2 inside level 1: two entries.
    EXPECT_EQ(var->stack->nest_level, 2);
    // The newest entry is on top and prev leads to the enclosing level. Each level that changes
    // the variable has its own entry, so level 2 can be undone without losing what level 1 set.
    EXPECT_EQ(var->stack->prev->nest_level, 1);
    EXPECT_EQ(get("search_path"), "b");
    end(false);
    EXPECT_EQ(get("search_path"), "a");
    // The abort must put back the server's own variable too, not just the text that the registry
    // shows.
    EXPECT_EQ(std::string(namespace_search_path), "a");
    end(true);
    EXPECT_EQ(get("search_path"), "a");
    EXPECT_EQ(var->stack, nullptr);
    // With the outermost commit the pending-change marks go as well as the stack; a mark left
    // behind would suggest that work is still due at transaction end.
    EXPECT_EQ(var->status, 0);

    // A default changed during a transaction (a reload) survives its abort.
    begin();
    ASSERT_TRUE(set("DateStyle", "SQL, DMY"));
    // The file ranks below the session, so this reload changes the default and leaves "SQL, DMY"
    // in force. When the abort removes the session's value, the variable falls back to the new
    // default, not to the one from before the transaction. The date order that "German" leaves out
    // is filled in as DMY.
    ASSERT_TRUE(set_config_option("datestyle", "German", GUC_SIGHUP, GUC_S_FILE, false, true));
    EXPECT_EQ(get("DateStyle"), "SQL, DMY");
    end(false);
    // The hook stores its canonical text.
    EXPECT_EQ(get("DateStyle"), "German, DMY");
}

TEST_F(GucTest, ResetAll)
{
    ASSERT_TRUE(set("work_mem", "4096"));
    ASSERT_TRUE(set("search_path", "x"));
    ASSERT_TRUE(set_config_option("transaction_read_only", "on", GUC_USER, GUC_S_SESSION, false,
                                  true)); // kept on RESET ALL
    ASSERT_TRUE(set_config_option("log_duration", "on", GUC_SUPERUSER, GUC_S_SESSION, false, true));
    // "ALL" is taken as a request for all variables and not as a name. log_duration, which needed
    // a superuser to turn on, goes back to off too, whereas transaction_read_only is exempt and
    // keeps its value.
    ResetZQVariable("ALL");
    EXPECT_EQ(get("work_mem"), "1024");
    EXPECT_EQ(get("search_path"), "$user,public");
    EXPECT_EQ(get("log_duration"), "off");
    EXPECT_EQ(get("transaction_read_only"), "on");
}

TEST_F(GucTest, ShowAndDisplay)
{
    // An empty string shows as "unset".
    GucVariable *ts = find_option("default_tablespace", ERROR);
    // The text is allocated for the caller, who may free it with pfree as done below.
    char *shown = _ShowOption(ts);
    EXPECT_STREQ(shown, "unset");
    pfree(shown);

    // The text is shown as set; the hook stores the level.
    ASSERT_TRUE(set("client_min_messages", "DEBUG"));
    // The C variable holds a message level while the registry keeps the word. "DEBUG" is stored as
    // DEBUG2 but still displayed as "DEBUG".
    EXPECT_EQ(client_min_messages, DEBUG2);
    const char *name = nullptr;
    char *value = GetConfigOptionByName("client_min_messages", &name);
    EXPECT_STREQ(value, "DEBUG");
    EXPECT_STREQ(name, "client_min_messages");

    // Show hooks take precedence over the value.
    GucVariable *seed = find_option("seed", ERROR);
    shown = _ShowOption(seed);
    EXPECT_STREQ(shown, "unavailable");

    EXPECT_ZQ_ERROR(GetConfigOptionByName("dynamic_library_path", nullptr),
                    ERRCODE_INSUFFICIENT_PRIVILEGE,
                    "must be superuser to examine \"dynamic_library_path\"");
    EXPECT_ZQ_ERROR(GetConfigOptionByName("nonesuch", nullptr), ERRCODE_UNDEFINED_OBJECT,
                    "unrecognized configuration parameter \"nonesuch\"");
    // The call that was refused above succeeds once the current user is the superuser, so the
    // right to read is judged at the time of each call.
    SetUserId(BOOTSTRAP_SUPERUSERID);
    EXPECT_STREQ(GetConfigOptionByName("dynamic_library_path", nullptr), "$libdir");

    // The ten columns of the settings view.
    GucVariable **vars = get_guc_variables();
    // The settings view is addressed by position, which depends on the table's order, so port is
    // searched for by name. -1 means not found, and the assertion after the loop stops the test
    // before it could be used as an index.
    int port_index = -1;
    for (int i = 0; i < GetNumConfigOptions(); i++)
        if (strcmp(vars[i]->name, "port") == 0)
            port_index = i;
    ASSERT_GE(port_index, 0);
    const char *values[10];
    // Starts as true so that the false expected at the end can only have come from the call.
    bool hidden = true;
    GetConfigOptionByNum(port_index, values, &hidden);
    const char *expected[10] = {"port",
                                "5432",
                                "Connections and Authentication / Connection Settings",
                                "Sets the TCP port the server listens on.",
                                nullptr,
                                "zequhub",
                                "integer",
                                "default",
                                "1",
                                "65535"};
    for (int i = 0; i < 10; i++)
        EXPECT_STREQ(values[i], expected[i]) << "column " << i;
    EXPECT_FALSE(hidden);
}

// Exercises the hooks of individual variables, which can refuse a value, rewrite it into a
// standard form or translate it into a server variable. How a refusal surfaces depends on the
// source: an error for a session, a false return for the configuration file.
TEST_F(GucTest, RegistryHooks)
{
    EXPECT_ZQ_ERROR(set("autocommit", "off"), ERRCODE_FEATURE_NOT_SUPPORTED,
                    "SET AUTOCOMMIT TO OFF is no longer supported");
    EXPECT_TRUE(set("autocommit", "on"));

    auto su = [](const char *name, const char *value) {
        return set_config_option(name, value, GUC_SUPERUSER, GUC_S_SESSION, false, true);
    };
    // log_statement_stats and the parser, planner and executor statistics exclude each other. The
    // order below tests both directions: with the statement switch on the parser switch is
    // refused; after it is turned off the planner switch goes on, and then the statement switch is
    // refused.
    ASSERT_TRUE(su("log_statement_stats", "on"));
    EXPECT_ZQ_ERROR(su("log_parser_stats", "on"), ERRCODE_INVALID_PARAMETER_VALUE,
                    "cannot enable parameter when \"log_statement_stats\" is true");
    // From the configuration file the refusal is silent in the hook and
    // reported generically (here at LOG), returning false.
    EXPECT_FALSE(set_config_option("log_parser_stats", "on", GUC_SIGHUP, GUC_S_FILE, false, true));
    EXPECT_TRUE(su("log_statement_stats", "off"));
    EXPECT_TRUE(su("log_planner_stats", "on"));
    EXPECT_ZQ_ERROR(su("log_statement_stats", "on"), ERRCODE_INVALID_PARAMETER_VALUE,
                    "cannot enable \"log_statement_stats\" when \"log_parser_stats\", "
                    "\"log_planner_stats\", or \"log_executor_stats\" is true");

    // Uses the configuration file as source, so the refusals below are seen as false and not as
    // errors.
    auto reload = [](const char *name, const char *value) {
        return set_config_option(name, value, GUC_SIGHUP, GUC_S_FILE, false, true);
    };
    EXPECT_TRUE(reload("log_destination", "stderr, SYSLOG"));
    EXPECT_EQ(Log_destination, LOG_DESTINATION_STDERR | LOG_DESTINATION_SYSLOG);
    EXPECT_FALSE(reload("log_destination", "eventlog"));
    EXPECT_FALSE(reload("log_destination", "stderr,,syslog"));
    // A refused list changes nothing, not even for its valid items. "stderr,,syslog" fails because
    // of the empty item in the middle, and the mask from the first list stays whole.
    EXPECT_EQ(Log_destination, LOG_DESTINATION_STDERR | LOG_DESTINATION_SYSLOG);

    // Blanks around the names and the trailing comma are dropped, so the stored text is "a,b,c". A
    // blank or a dash inside a name is refused, and so is a list without a single name.
    EXPECT_TRUE(reload("custom_variable_classes", "a, b ,c,"));
    EXPECT_EQ(get("custom_variable_classes"), "a,b,c");
    EXPECT_FALSE(reload("custom_variable_classes", "a b"));
    EXPECT_FALSE(reload("custom_variable_classes", "a-b"));
    EXPECT_FALSE(reload("custom_variable_classes", " , "));
    EXPECT_EQ(get("custom_variable_classes"), "a,b,c");

    EXPECT_TRUE(reload("syslog_facility", "local3"));
    // The word is stored as the numeric syslog code: local3 is facility 19, shifted left by three
    // bits, which gives 152. The local facilities end at local7, so LOCAL8 is refused.
    EXPECT_EQ(syslog_facility, 152);
    EXPECT_FALSE(reload("syslog_facility", "LOCAL8"));

    // The path is normalised before it is stored: the double slash becomes one, "x/.." cancels out
    // and the trailing slash goes, leaving "logs/y".
    EXPECT_TRUE(reload("log_directory", "logs//x/../y/"));
    EXPECT_EQ(get("log_directory"), "logs/y");

    EXPECT_TRUE(set("default_transaction_isolation", "serializable"));
    EXPECT_EQ(DefaultXactIsoLevel, XACT_SERIALIZABLE);
    EXPECT_ZQ_ERROR(set("default_transaction_isolation", "chaos"), ERRCODE_INVALID_PARAMETER_VALUE,
                    "invalid value for parameter \"default_transaction_isolation\": \"chaos\"");

    // Read-write inside a read-only subtransaction is refused loudly.
    begin();
    // Read-only is set at level 1 and the change back to read-write is tried at level 2. A
    // subtransaction may not loosen what its parent has fixed. Both levels are left open for
    // TearDown to abort.
    ASSERT_TRUE(set("transaction_read_only", "on"));
    begin();
    EXPECT_ZQ_ERROR(set("transaction_read_only", "off"), ERRCODE_INVALID_PARAMETER_VALUE,
                    "cannot set transaction read-write mode inside a read-only transaction");
}

// A name that is too long is accepted and shortened, not refused: of the 70 characters given, the
// first 63 are kept.
TEST_F(GucTest, NameValuesAreCutToTheIdentifierLength)
{
    std::string longname(70, 'q');
    ASSERT_TRUE(set("default_tablespace", longname.c_str()));
    EXPECT_EQ(get("default_tablespace"), std::string(63, 'q'));
}

// Follows a custom variable through its life. Setting an unknown dotted name is an error until its
// class is listed; then it creates a placeholder that holds the text. When the real variable is
// defined later, it takes over that value along with its source.
TEST_F(GucTest, PlaceholdersAndCustomVariables)
{
    EXPECT_ZQ_ERROR(set("myclass.level", "5"), ERRCODE_UNDEFINED_OBJECT,
                    "unrecognized configuration parameter \"myclass.level\"");
    ASSERT_TRUE(set_config_option("custom_variable_classes", "other,myclass", GUC_SIGHUP,
                                  GUC_S_FILE, false, true));
    // The class must match exactly; a placeholder is hidden and of context "user".
    EXPECT_ZQ_ERROR(set("myclas.level", "5"), ERRCODE_UNDEFINED_OBJECT,
                    "unrecognized configuration parameter \"myclas.level\"");
    ASSERT_TRUE(set("myclass.level", "5"));
    // No definition follows for this name. The registry accepts it anyway, because at this point
    // it cannot tell a misspelt name from one that will be defined later.
    ASSERT_TRUE(set("myclass.typo", "1"));
    GucVariable *ph = find_option("myclass.level", ERROR);
    ASSERT_NE(ph, nullptr);
    EXPECT_TRUE(ph->flags & GUCFLAG_PLACEHOLDER);
    EXPECT_TRUE(ph->flags & GUCFLAG_HIDE_IN_SHOW_ALL);
    EXPECT_EQ(ph->context, GUC_USER);

    // Static because the registry keeps the address and writes to the variable on later SET and
    // RESET calls, after the defining call has returned.
    static int level = 1;
    DefineCustomIntVariable("myclass.level", "Level.", nullptr, &level, 0, 10, GUC_USER, nullptr,
                            nullptr);
    // The 5 set through the placeholder replaces the initial 1 during the definition, so a setting
    // made before the module defines its variable is not lost.
    EXPECT_EQ(level, 5);
    // Looked up again because the definition puts a new variable in the placeholder's place; ph
    // must not be used from here on.
    GucVariable *defined = find_option("myclass.level", ERROR);
    EXPECT_EQ(defined->source, GUC_S_SESSION);
    EXPECT_EQ(defined->group, 34);
    EXPECT_FALSE(defined->flags & GUCFLAG_PLACEHOLDER);
    // The placeholder had no range to check against. The limits 0 and 10 apply from the definition
    // on, so 11 is now refused.
    EXPECT_ZQ_ERROR(set("myclass.level", "11"), ERRCODE_INVALID_PARAMETER_VALUE,
                    "11 is outside the valid range for parameter \"myclass.level\" (0 .. 10)");
    // RESET goes back to the module's initial value.
    ResetZQVariable("myclass.level");
    // The reset value is what the C variable held when it was defined, 1, and not the 5 taken over
    // from the placeholder.
    EXPECT_EQ(level, 1);

    static char *text = const_cast<char *>("initial");
    DefineCustomStringVariable("myclass.text", "Text.", nullptr, &text, GUC_USER, nullptr, nullptr);
    ASSERT_TRUE(set("myclass.text", "changed"));
    EXPECT_STREQ(text, "changed");
    ResetZQVariable("myclass.text");
    EXPECT_STREQ(text, "initial");

    // A name can be defined once. A second definition is refused for a custom variable and for a
    // built-in one alike, with an internal error, since this is a mistake in a module and not in a
    // user's input.
    EXPECT_ZQ_ERROR(DefineCustomIntVariable("myclass.level", "Again.", nullptr, &level, 0, 10,
                                            GUC_USER, nullptr, nullptr),
                    ERRCODE_INTERNAL_ERROR, "attempt to redefine parameter \"myclass.level\"");
    EXPECT_ZQ_ERROR(DefineCustomIntVariable("work_mem", "Again.", nullptr, &level, 0, 10, GUC_USER,
                                            nullptr, nullptr),
                    ERRCODE_INTERNAL_ERROR, "attempt to redefine parameter \"work_mem\"");
}

// SET's argument list: A_Const nodes holding Integer, Float or String values.
A_Const *const_string(const char *s, bool with_type = false, int32 typmod = -1)
{
    A_Const *c = makeNode(A_Const);
    c->val.type = T_String;
    c->val.val.str = pstrdup(s);
    // Adding the type name turns the constant into the INTERVAL '...' form. A typmod of -1 means
    // that no field restriction was given.
    if (with_type) {
        c->typename_ = makeTypeName(pstrdup("interval"));
        c->typename_->typmod = typmod;
    }
    return c;
}

A_Const *const_integer(long i)
{
    A_Const *c = makeNode(A_Const);
    c->val.type = T_Integer;
    c->val.val.ival = i;
    return c;
}

// The number is kept as text, so "1.50" reaches the setting with its trailing zero and without
// being rounded through a double.
A_Const *const_float(const char *text)
{
    A_Const *c = makeNode(A_Const);
    c->val.type = T_Float;
    c->val.val.str = pstrdup(text);
    return c;
}

// Tests the step that turns the argument list of SET into the single string the registry takes,
// and then the statement entry points that build on it.
TEST_F(GucTest, SetStatementArguments)
{
    struct {
        const char *name;
        // Quoting depends on the variable: "B" is quoted for search_path because of its capital
        // letter, while "ISO" and "DMY" stay bare for DateStyle. A bare "-7" interval counts
        // hours. HOUR TO MINUTE drops the 15 seconds, so the longer interval ends as -08:30:00.
        List *args;
        const char *expected;
    } cases[] = {
        // search_path quotes its list items that need quotes
        {"search_path", list_make2(const_string("a"), const_string("B")), "a, \"B\""},
        {"search_path", list_make1(const_string("$user")), "\"$user\""},
        // ... keywords among them ("user" is reserved, "public" is not one)
        {"search_path", list_make2(const_string("user"), const_string("public")),
         "\"user\", public"},
        {"DateStyle", list_make2(const_string("ISO"), const_string("DMY")), "ISO, DMY"},
        {"work_mem", list_make1(const_integer(2048)), "2048"},
        {"random_page_cost", list_make1(const_float("1.50")), "1.50"},
        // INTERVAL '...' is normalised through the interval type, with the
        // type modifier (here HOUR TO MINUTE)
        {"TimeZone", list_make1(const_string("-7", true)), "INTERVAL '-07:00:00'"},
        {"TimeZone",
         list_make1(const_string("-8 hours -30 minutes -15 seconds", true,
                                 INTERVAL_TYPMOD(INTERVAL_FULL_PRECISION,
                                                 FIELD_BIT(CLASS_HOUR) | FIELD_BIT(CLASS_MINUTE)))),
         "INTERVAL '-08:30:00'"},
        // a quote in the text never reaches the stored value
        {"TimeZone", list_make1(const_string("1' hour", true)), "INTERVAL '01:00:00'"},
        {"work_mem", NIL, nullptr},
    };
    for (const auto &c : cases) {
        // An empty argument list gives a null pointer and not an empty string, and EXPECT_STREQ
        // compares that with the null in the last row.
        char *text = flatten_set_variable_args(c.name, c.args);
        EXPECT_STREQ(text, c.expected) << c.name;
    }

    EXPECT_ZQ_ERROR(flatten_set_variable_args("TimeZone", list_make1(const_string("soon", true))),
                    ERRCODE_INVALID_DATETIME_FORMAT,
                    "invalid input syntax for type interval: \"soon\"");
    EXPECT_ZQ_ERROR(
        flatten_set_variable_args("work_mem", list_make2(const_integer(1), const_integer(2))),
        ERRCODE_INVALID_PARAMETER_VALUE, "SET work_mem takes only one argument");
    EXPECT_ZQ_ERROR(flatten_set_variable_args("nonesuch", list_make1(const_integer(1))),
                    ERRCODE_UNDEFINED_OBJECT, "unrecognized configuration parameter \"nonesuch\"");
    // A type name is a valid node but not a constant, so it cannot be an argument. The error
    // reports the numeric node tag, and the expected text is built from the enum so that it stays
    // right if the numbering changes.
    Node *notconst = reinterpret_cast<Node *>(makeTypeName(pstrdup("x")));
    std::string msg = "unrecognized node type: " + std::to_string((int)T_TypeName);
    EXPECT_ZQ_ERROR(flatten_set_variable_args("work_mem", list_make1(notconst)),
                    ERRCODE_INTERNAL_ERROR, msg.c_str());

    // SET, SET LOCAL and RESET through the statement entry points.
    begin();
    // SET and SET LOCAL at the same level: 8192 is in force until the commit, which drops the
    // local value and keeps 4096. Both values therefore have to be remembered for one level.
    SetZQVariable("work_mem", list_make1(const_integer(4096)), false);
    SetZQVariable("work_mem", list_make1(const_integer(8192)), true);
    EXPECT_EQ(work_mem, 8192);
    end(true);
    EXPECT_EQ(work_mem, 4096);
    ResetZQVariable("work_mem");
    EXPECT_EQ(work_mem, 1024);
    EXPECT_ZQ_ERROR(SetZQVariable("log_duration", list_make1(const_string("on")), false),
                    ERRCODE_INSUFFICIENT_PRIVILEGE,
                    "permission denied to set parameter \"log_duration\"");
    // The statement entry point derives the privilege from the current user, so the same SET that
    // was just refused now succeeds.
    SetUserId(BOOTSTRAP_SUPERUSERID);
    SetZQVariable("log_duration", list_make1(const_string("on")), false);
    EXPECT_TRUE(log_duration);
}

// An argument of a settings function: text, a Boolean, or SQL null.
struct Arg {
    std::optional<std::string> text;
    std::optional<bool> flag;
    // Null is the state in which neither member is set; call relies on this to fill the null
    // flags.
    static Arg null() { return {}; }
};
Arg txt(const char *s)
{
    return {std::string(s), std::nullopt};
}
Arg flag(bool b)
{
    return {std::nullopt, b};
}

// Calls the built-in function by OID as the executor does and gives its
// text result (nullopt for SQL null).
std::optional<std::string> call(Oid fn, std::vector<Arg> args)
{
    // Goes through the full call structure because the short direct-call helpers can neither pass
    // a null argument nor return a null result.
    FmgrInfo flinfo;
    fmgr_info(fn, &flinfo);
    FunctionCallInfoData fcinfo;
    InitFunctionCallInfoData(fcinfo, &flinfo, (int16)args.size(), nullptr, nullptr);
    for (size_t i = 0; i < args.size(); i++) {
        const Arg &a = args[i];
        fcinfo.argnull[i] = !a.text && !a.flag;
        // A null argument also ends up in the else branch and gets a false datum. That value is
        // only filler, since argnull tells the function to disregard it.
        if (a.text)
            fcinfo.arg[i] = PointerGetDatum(text_from_bytes(a.text->data(), (int)a.text->size()));
        else
            fcinfo.arg[i] = BoolGetDatum(a.flag.value_or(false));
    }
    Datum d = FunctionCallInvoke(&fcinfo);
    // The null flag has to be read before the result is used, because the datum has no meaning
    // when it is set. The conversion below goes through textout, so this helper suits only
    // functions that return text.
    if (fcinfo.isnull)
        return std::nullopt;
    return std::string(DatumGetCString(DirectFunctionCall1(textout, d)));
}

std::optional<std::string> current_setting(const char *name)
{
    return call(F_SHOW_CONFIG_BY_NAME, {txt(name)});
}

TEST_F(GucTest, SettingsFunctionsReadAndSetThroughTheFunctionManager)
{
    EXPECT_EQ(current_setting("work_mem"), "1024");
    // Names are matched without regard to case and 0x800 is read as 2048. The function returns the
    // resulting setting, not the text it was given.
    EXPECT_EQ(call(F_SET_CONFIG_BY_NAME, {txt("Work_Mem"), txt("0x800"), flag(false)}), "2048");
    EXPECT_EQ(current_setting("WORK_MEM"), "2048");
    EXPECT_EQ(get("work_mem"), "2048");

    // is_local: undone at the end of the transaction, commit or not; a
    // null is_local is a session-wide change.
    begin();
    EXPECT_EQ(call(F_SET_CONFIG_BY_NAME, {txt("work_mem"), txt("4096"), flag(true)}), "4096");
    end(true);
    EXPECT_EQ(current_setting("work_mem"), "2048");
    begin();
    // With a null is_local the 512 must outlive the commit, whereas the 4096 set with true above
    // was undone by its commit and left 2048.
    EXPECT_EQ(call(F_SET_CONFIG_BY_NAME, {txt("work_mem"), txt("512"), Arg::null()}), "512");
    end(true);
    EXPECT_EQ(current_setting("work_mem"), "512");

    // A null value resets to the default.
    EXPECT_EQ(call(F_SET_CONFIG_BY_NAME, {txt("work_mem"), Arg::null(), flag(false)}), "1024");

    // Display text, not the stored value: show hooks apply.
    EXPECT_EQ(current_setting("seed"), "unavailable");
    EXPECT_EQ(current_setting("default_tablespace"), "unset");
}

// Calls the two SQL functions as an ordinary user and expects the errors that SET and SHOW would
// give, plus one of their own for a null parameter name.
TEST_F(GucTest, SettingsFunctionErrors)
{
    struct {
        Oid fn;
        std::vector<Arg> args;
        int sqlstate;
        const char *message;
    } cases[] = {
        {F_SET_CONFIG_BY_NAME,
         {Arg::null(), txt("1"), flag(false)},
         ERRCODE_NULL_VALUE_NOT_ALLOWED,
         "SET requires parameter name"},
        {F_SET_CONFIG_BY_NAME,
         {txt("nonesuch"), txt("1"), flag(false)},
         ERRCODE_UNDEFINED_OBJECT,
         "unrecognized configuration parameter \"nonesuch\""},
        {F_SET_CONFIG_BY_NAME,
         {txt("enable_seqscan"), txt("maybe"), flag(false)},
         ERRCODE_INVALID_PARAMETER_VALUE,
         "parameter \"enable_seqscan\" requires a Boolean value"},
        {F_SET_CONFIG_BY_NAME,
         {txt("log_duration"), txt("on"), flag(false)},
         ERRCODE_INSUFFICIENT_PRIVILEGE,
         "permission denied to set parameter \"log_duration\""},
        {F_SET_CONFIG_BY_NAME,
         {txt("port"), txt("6000"), flag(false)},
         ERRCODE_CANT_CHANGE_RUNTIME_PARAM,
         "parameter \"port\" cannot be changed after server start"},
        {F_SHOW_CONFIG_BY_NAME,
         {txt("nonesuch")},
         ERRCODE_UNDEFINED_OBJECT,
         "unrecognized configuration parameter \"nonesuch\""},
        {F_SHOW_CONFIG_BY_NAME,
         {txt("dynamic_library_path")},
         ERRCODE_INSUFFICIENT_PRIVILEGE,
         "must be superuser to examine \"dynamic_library_path\""},
    };
    for (const auto &c : cases)
        EXPECT_ZQ_ERROR(call(c.fn, c.args), c.sqlstate, c.message);
    // The refused "maybe" must leave the variable at its default.
    EXPECT_EQ(get("enable_seqscan"), "on");

    // A superuser may set and read them.
    SetUserId(BOOTSTRAP_SUPERUSERID);
    EXPECT_EQ(call(F_SET_CONFIG_BY_NAME, {txt("log_duration"), txt("on"), flag(false)}), "on");
    EXPECT_EQ(current_setting("dynamic_library_path"), "$libdir");
}

// The function takes no SQL argument; the 0 only fills the slot that the direct call requires.
double next_random()
{
    return DatumGetFloat8(DirectFunctionCall1(drandom, 0));
}

TEST_F(GucTest, SeedReseedsOnlyWhenSetInTheSession)
{
    // The seed is the fraction scaled to the largest 31-bit integer: 0.25 times 2147483647 is
    // 536870911.75, and the fraction is dropped.
    ASSERT_EQ(DatumGetInt32(DirectFunctionCall1(setseed, Float8GetDatum(0.25))), 536870911);
    // The first number drawn after this seed serves as its fingerprint: a later draw that equals
    // it shows that the generator was restarted from the same seed.
    double after_quarter = next_random();

    // Set in the session (SET or set_config): the generator restarts from
    // the same seed as setseed(0.25).
    srandom(99);
    // The generator was first moved to another seed, so the matching draw can only come from this
    // SET having reseeded it.
    ASSERT_TRUE(set("seed", "0.25"));
    EXPECT_EQ(next_random(), after_quarter);
    srandom(99);
    call(F_SET_CONFIG_BY_NAME, {txt("seed"), txt("0.25"), flag(false)});
    EXPECT_EQ(next_random(), after_quarter);

    // A check only, or a value from the configuration file or the command
    // line, leaves the generator alone.
    struct {
        GucContext context;
        GucSource source;
        bool apply;
    } untouched[] = {
        {GUC_USER, GUC_S_SESSION, false},
        {GUC_SIGHUP, GUC_S_FILE, true},
        {GUC_ZEQUHUB, GUC_S_ARGV, true},
        {GUC_SUPERUSER, GUC_S_OVERRIDE, true},
    };
    for (const auto &c : untouched) {
        // Clears the source left by the previous round, which could otherwise outrank the next
        // one. It runs before the generator is seeded, so it cannot disturb the comparison.
        InitializeGUCOptions();
        srandom(99);
        // Records the first number that seed 99 gives. The generator is then put back to 99, the
        // setting is made, and the next draw must be the same number, which proves that no
        // reseeding took place.
        double expected = next_random();
        srandom(99);
        EXPECT_TRUE(set_config_option("seed", "0.25", c.context, c.source, false, c.apply));
        EXPECT_EQ(next_random(), expected) << "source " << c.source;
    }

    // Out of range values are refused before the generator is touched.
    EXPECT_ZQ_ERROR(set("seed", "1.5"), ERRCODE_INVALID_PARAMETER_VALUE,
                    "1.5 is outside the valid range for parameter \"seed\" (0 .. 1)");
}

// Splits at the first equals sign, so "a=b=c" gives the value "b=c". Dashes become underscores in
// the name. Without an equals sign the value is null, but with nothing after the sign it is an
// empty string.
TEST(ParseLongOption, Cases)
{
    struct {
        const char *text, *name, *value;
    } cases[] = {
        {"shared-buffers=100", "shared_buffers", "100"},
        {"a=b=c", "a", "b=c"},
        {"flag", "flag", nullptr},
        {"x-y=", "x_y", ""},
    };
    for (const auto &c : cases) {
        char *name, *value;
        ParseLongOption(c.text, &name, &value);
        EXPECT_STREQ(name, c.name);
        EXPECT_STREQ(value, c.value);
        // Both strings come from malloc and not from a memory context, so they are released with
        // free. For "flag" the value is null, which free accepts.
        free(name);
        free(value);
    }
}

} // namespace
