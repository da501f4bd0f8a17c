/*
 * A loadable module that runs SQL through the server programming
 * interface, for the executor's SPI tests.  Each function reports what SPI
 * gave it as text: result codes by name, processed counts and rows as
 * "a|b" lines (nulls as "NULL"), so that a test compares one string.
 *
 * The module uses only the interface a third-party module would: the
 * exported SPI functions and globals, palloc and the text type.
 */
#include <string>

#include "server/access/heap/heapam.h"
#include "server/catalog/namespace.h"
#include "server/executor/spi.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/memutils.h"
#include "server/transam/xact.h"
#include "server/types/varlena.h"

namespace
{

// A text value carries its length in its header and has no terminating zero, so the byte count is
// VARSIZE less the header. Arguments are numbered from 0.
std::string arg_text(FunctionCallInfo fcinfo, int n)
{
    text *t = ZQ_GETARG_TEXT_P(n);
    return std::string(VARDATA(t), VARSIZE(t) - VARHDRSZ);
}

Datum text_result(const std::string &s)
{
    return PointerGetDatum(text_from_bytes(s.data(), (int)s.size()));
}

/* A result code by name; 0 (no code: success of a value function) as
 * "0". */
std::string code(int c)
{
    return c == 0 ? "0" : SPI_result_code_string(c);
}

std::string value_or_null(const char *v)
{
    return v != nullptr ? v : "NULL";
}

/* The rows of SPI_tuptable, one line each. */
std::string table_rows()
{
    std::string out;
    // A statement that returned no row table adds nothing, so its report is just the code and the
    // count.
    if (SPI_tuptable == nullptr)
        return out;
    TupleDesc desc = SPI_tuptable->tupdesc;
    // The array is allocated larger than needed, and free counts its unused slots. With 128
    // allocated and 126 free, two rows are read.
    uint32 nrows = SPI_tuptable->alloced - SPI_tuptable->free;
    for (uint32 i = 0; i < nrows; i++) {
        out += "\n";
        for (int c = 1; c <= desc->natts; c++) {
            if (c > 1)
                out += "|";
            // Rows are indexed from 0 but SPI column numbers start at 1, hence the different loop
            // bounds.
            out += value_or_null(SPI_getvalue(SPI_tuptable->vals[i], desc, c));
        }
    }
    return out;
}

/* "CODE processed" and the rows. */
std::string exec_report(int res)
{
    // Error codes are negative. For them the count and the row table are left out, as they need
    // not belong to the failed call.
    if (res < 0)
        return code(res);
    // For "SELECT 1" this gives "SPI_OK_SELECT 1", then a new line with the row "1".
    return code(res) + " " + std::to_string(SPI_processed) + table_rows();
}

// Does not return on a mismatch: elog(ERROR) leaves the calling function, so callers go on without
// a check of their own.
void expect_code(int got, int want, const char *what)
{
    if (got != want)
        elog(ERROR, "%s gave %s, expected %s", what, SPI_result_code_string(got),
             SPI_result_code_string(want));
}

/* ---- Scenarios of spitest_scenario ---- */

/* Connect twice, push and pop, finish too often; calls without a
 * connection. */
std::string scenario_connect()
{
    std::string out;
    // Each call has a statement of its own because the order is what is tested. The second connect
    // comes without a push. The push then opens the way for a nested connection, which has to be
    // finished before the pop returns to the outer one.
    out += code(SPI_connect()) + ",";
    out += code(SPI_connect()) + ",";
    SPI_push();
    out += code(SPI_connect()) + ",";
    out += code(SPI_finish()) + ",";
    SPI_pop();
    out += code(SPI_exec("SELECT 1", 0)) + ",";
    out += code(SPI_finish()) + ",";
    out += code(SPI_finish()) + ",";
    out += code(SPI_exec("SELECT 1", 0)) + ",";
    // SPI_prepare returns a pointer, so the reason for a null plan is found in SPI_result.
    SPIPlan *plan = SPI_prepare("SELECT 1", 0, nullptr);
    out += std::string(plan == nullptr ? "null" : "plan") + " " + code(SPI_result);
    return out;
}

/* Twenty levels of pushed connections (the stack grows past its first
 * size), each running a query, unwound in order. */
std::string scenario_deep()
{
    const int depth = 20;
    std::string out;
    for (int level = 0; level < depth; level++) {
        expect_code(SPI_connect(), SPI_OK_CONNECT, "SPI_connect");
        std::string q = "SELECT " + std::to_string(level);
        expect_code(SPI_exec(q.c_str(), 0), SPI_OK_SELECT, "SPI_exec");
        // The innermost level pushes too, so the unwinding loop can begin every level with a pop,
        // and the 20 pushes and 20 pops balance.
        SPI_push();
    }
    for (int level = depth - 1; level >= 0; level--) {
        SPI_pop();
        // The value differs from the one this level selected on the way in (19 gave 19, now 190),
        // so above level 0 a stale row table would show. The result reads "190,180,...,0".
        std::string q = "SELECT " + std::to_string(level * 10);
        expect_code(SPI_exec(q.c_str(), 0), SPI_OK_SELECT, "SPI_exec");
        // The value is copied into the string before SPI_finish, which frees the row table.
        out += SPI_getvalue(SPI_tuptable->vals[0], SPI_tuptable->tupdesc, 1);
        out += level > 0 ? "," : "";
        expect_code(SPI_finish(), SPI_OK_FINISH, "SPI_finish");
    }
    return out;
}

/* Column access on one row: values, nulls, names, types, bad numbers. */
std::string scenario_columns()
{
    expect_code(SPI_connect(), SPI_OK_CONNECT, "SPI_connect");
    expect_code(SPI_exec("SELECT 7 AS a, NULL::text AS b, 'x'::text AS c", 0), SPI_OK_SELECT,
                "SPI_exec");
    HeapTuple row = SPI_tuptable->vals[0];
    TupleDesc desc = SPI_tuptable->tupdesc;
    std::string out;
    struct {
        const char *label;
        int fnumber;
    } columns[] = {{"a", 1}, {"b", 2}, {"c", 3}, {"zero", 0}, {"four", 4}, {"-8", -8}};
    for (auto &c : columns) {
        // A marker value: if SPI_getvalue did not set SPI_result itself, the marker would show up
        // in the report.
        SPI_result = 12345;
        char *v = SPI_getvalue(row, desc, c.fnumber);
        out += std::string(c.label) + ": getvalue=" + value_or_null(v) + "/" + code(SPI_result);
        bool isnull = false;
        Datum d = SPI_getbinval(row, desc, c.fnumber, &isnull);
        // Only column 1 is an int4 held in the Datum itself, so only it is printed as a number. A
        // text Datum is a pointer that would change from run to run, hence the plain "set".
        std::string bin = isnull ? "null" : c.fnumber == 1 ? std::to_string((long)d) : "set";
        out += " binval=" + bin + "/" + code(SPI_result);
        char *name = SPI_fname(desc, c.fnumber);
        out += " fname=" + value_or_null(name) + "/" + code(SPI_result);
        char *type = SPI_gettype(desc, c.fnumber);
        out += " type=" + value_or_null(type) + "/" + code(SPI_result);
        out += " typeid=" + std::to_string(SPI_gettypeid(desc, c.fnumber)) + "\n";
    }
    // Besides two real columns and an unknown name, the list asks for system columns, whose
    // attribute numbers are negative.
    const char *names[] = {"a", "c", "oid", "ctid", "tableoid", "nope"};
    for (const char *n : names)
        out += std::string("fnumber(") + n + ")=" + std::to_string(SPI_fnumber(desc, n)) + " ";
    out += "\nfname(-2)=" + value_or_null(SPI_fname(desc, -2));
    expect_code(SPI_finish(), SPI_OK_FINISH, "SPI_finish");
    return out;
}

/* Plans with arguments: values, nulls, missing values, introspection. */
std::string scenario_plans()
{
    expect_code(SPI_connect(), SPI_OK_CONNECT, "SPI_connect");
    std::string out;
    // 23 is the type OID of int4, so both parameters are integers.
    Oid argtypes[2] = {23, 23};
    SPIPlan *plan = SPI_prepare("SELECT $1 + $2, $2", 2, argtypes);
    out += "count=" + std::to_string(SPI_getargcount(plan));
    out += " type1=" + std::to_string(SPI_getargtypeid(plan, 1));
    // Cleared first, so that the code printed with type2 cannot be left over from an earlier call.
    SPI_result = 0;
    Oid type2 = SPI_getargtypeid(plan, 2);
    out += " type2=" + std::to_string(type2) + "/" + code(SPI_result);
    out += std::string(" cursorplan=") + (SPI_is_cursor_plan(plan) ? "t" : "f") + "\n";

    Datum values[2] = {Int32GetDatum(40), Int32GetDatum(2)};
    // With 40 and 2 the query "$1 + $2, $2" returns the row "42|2".
    out += "execp: " + exec_report(SPI_execp(plan, values, nullptr, 0)) + "\n";
    // The nulls string has one character per argument, a space for a value and "n" for null. " n"
    // makes $2 null, and with it the sum, so the row is "NULL|NULL".
    out += "nulls: " + exec_report(SPI_execp(plan, values, " n", 0)) + "\n";
    out += "no values: " + exec_report(SPI_execp(plan, nullptr, nullptr, 0)) + "\n";
    out += "negative count: " + exec_report(SPI_execp(plan, values, nullptr, -1)) + "\n";
    out += "null plan: " + exec_report(SPI_execp(nullptr, values, nullptr, 0)) + "\n";

    // The saved plan is a copy of its own. The original is freed before the copy runs with 1 and
    // 1, which must still give "2|1".
    SPIPlan *saved = SPI_saveplan(plan);
    out += "saveplan: " + code(SPI_result) + "\n";
    out += "freeplan: " + std::to_string(SPI_freeplan(plan)) + " " +
           std::to_string(SPI_freeplan(nullptr)) + "\n";
    Datum again[2] = {Int32GetDatum(1), Int32GetDatum(1)};
    out += "saved: " + exec_report(SPI_execp(saved, again, nullptr, 0)) + "\n";
    SPI_freeplan(saved);

    // A cursor needs one query that returns rows: the first plan has two statements and the second
    // returns none. Both are only prepared, so the INSERT adds no row to spi_t.
    SPIPlan *multi = SPI_prepare("SELECT 1; SELECT 2", 0, nullptr);
    SPIPlan *insert = SPI_prepare("INSERT INTO spi_t VALUES (1, 1)", 0, nullptr);
    out += std::string("cursorplans: multi=") + (SPI_is_cursor_plan(multi) ? "t" : "f") +
           " insert=" + (SPI_is_cursor_plan(insert) ? "t" : "f");
    SPI_result = 0;
    bool nullIsCursorPlan = SPI_is_cursor_plan(nullptr);
    out += std::string(" null=") + (nullIsCursorPlan ? "t" : "f") + "/" + code(SPI_result) + "\n";
    // One argument is announced but no type array is given. The code is read straight after,
    // before another SPI call can change it.
    SPIPlan *bad = SPI_prepare("SELECT $1", 1, nullptr);
    out += std::string("bad prepare: ") + (bad == nullptr ? "null" : "plan") + "/" +
           code(SPI_result);
    expect_code(SPI_finish(), SPI_OK_FINISH, "SPI_finish");
    return out;
}

/* Rows for the caller: copies and modified rows in the caller's memory,
 * a modification with a bad column number, the relation's names. */
std::string scenario_rows()
{
    // Taken before SPI_connect, which switches to a memory context of its own. The checks below
    // compare against this one.
    MemoryContext callercxt = CurrentMemoryContext;
    expect_code(SPI_connect(), SPI_OK_CONNECT, "SPI_connect");
    expect_code(SPI_exec("SELECT * FROM spi_t WHERE a = 1", 0), SPI_OK_SELECT, "SPI_exec");
    Oid relid = RelnameGetRelid("spi_t");
    Relation rel = heap_open(relid, AccessShareLock);
    HeapTuple row = SPI_tuptable->vals[0];
    TupleDesc desc = SPI_tuptable->tupdesc;
    std::string out;

    HeapTuple copy = SPI_copytuple(row);
    out += std::string("copy in caller memory: ") +
           (GetMemoryChunkContext(copy) == callercxt ? "t" : "f") + "\n";
    void *chunk = SPI_palloc(16);
    out += std::string("palloc in caller memory: ") +
           (GetMemoryChunkContext(chunk) == callercxt ? "t" : "f") + "\n";

    // values[i] goes to column attnums[i], not to column i + 1. Column 2 gets 99 and column 1 gets
    // 5, so the row reads "5|99".
    int attnums[2] = {2, 1};
    Datum values[2] = {Int32GetDatum(99), Int32GetDatum(5)};
    HeapTuple mod = SPI_modifytuple(rel, row, 2, attnums, values, nullptr);
    // Saved at once, because the SPI_getvalue calls in the next statement set SPI_result again.
    std::string modcode = code(SPI_result);
    out += "modified: " + value_or_null(SPI_getvalue(mod, desc, 1)) + "|" +
           value_or_null(SPI_getvalue(mod, desc, 2)) + " " + modcode + "\n";
    // A count of 1 uses only the first entry, column 2, and "n" makes it null. Column 1 keeps the
    // 1 that the query selected on.
    mod = SPI_modifytuple(rel, row, 1, attnums, values, "n");
    out += "null: " + value_or_null(SPI_getvalue(mod, desc, 1)) + "|" +
           value_or_null(SPI_getvalue(mod, desc, 2)) + "\n";
    int badnums[2] = {1, 3};
    mod = SPI_modifytuple(rel, row, 2, badnums, values, nullptr);
    out += std::string("bad column: ") + (mod == nullptr ? "null" : "row") + " " +
           code(SPI_result) + "\n";
    mod = SPI_modifytuple(rel, row, -1, attnums, values, nullptr);
    out += std::string("negative count: ") + (mod == nullptr ? "null" : "row") + " " +
           code(SPI_result) + "\n";
    HeapTuple nullcopy = SPI_copytuple(nullptr);
    out += std::string("copy(null): ") + (nullcopy == nullptr ? "null" : "row") + " " +
           code(SPI_result) + "\n";
    out += std::string("names: ") + SPI_getnspname(rel) + "." + SPI_getrelname(rel);
    heap_close(rel, AccessShareLock);
    // SPI_finish frees desc along with the row table, but the copied row still needs a descriptor
    // to be read. The descriptor is therefore copied into the caller's memory as well.
    MemoryContext oldcxt = MemoryContextSwitchTo(callercxt);
    TupleDesc kept = CreateTupleDescCopy(desc);
    MemoryContextSwitchTo(oldcxt);
    expect_code(SPI_finish(), SPI_OK_FINISH, "SPI_finish");
    out += "\ncopy after finish: " + value_or_null(SPI_getvalue(copy, kept, 2));
    return out;
}

std::string scenario_codes()
{
    std::string out;
    // Calls SPI_result_code_string directly, since code() would turn 0 into "0" without asking it.
    for (int c : {3, -10, 10, -11, 0, 42})
        out += std::string(SPI_result_code_string(c)) + ",";
    return out;
}

std::string run_scenario(const std::string &name)
{
    if (name == "connect")
        return scenario_connect();
    if (name == "deep")
        return scenario_deep();
    if (name == "columns")
        return scenario_columns();
    if (name == "plans")
        return scenario_plans();
    if (name == "rows")
        return scenario_rows();
    if (name == "codes")
        return scenario_codes();
    elog(ERROR, "unknown scenario \"%s\"", name.c_str());
    return "";
}

/* One cursor operation of spitest_cursor: "f3" fetch 3 forward, "b2"
 * fetch 2 backward, "m4"/"n4" move forward/backward, "c" close. */
std::string cursor_step(Portal portal, const std::string &op)
{
    // "f3" gives 3. A lone letter such as "c" gives 0, because std::stoi throws on an empty
    // string.
    int count = op.size() > 1 ? std::stoi(op.substr(1)) : 0;
    switch (op[0]) {
    case 'f':
    case 'b':
        SPI_cursor_fetch(portal, op[0] == 'f', count);
        return op + ": " + std::to_string(SPI_processed) + table_rows();
    case 'm':
    case 'n':
        SPI_cursor_move(portal, op[0] == 'm', count);
        // A move reports only how far it went. " table" is added if a row table is set afterwards,
        // so a test can tell whether a move leaves rows behind.
        return op + ": " + std::to_string(SPI_processed) +
               (SPI_tuptable == nullptr ? "" : " table");
    case 'c':
        // The portal is gone after this, so "c" has to be the last step of a list. The lookup by
        // name confirms the close without touching the old pointer.
        SPI_cursor_close(portal);
        return std::string("c: ") + (SPI_cursor_find("spitest_cur") == nullptr ? "gone" : "open");
    }
    elog(ERROR, "unknown cursor step \"%s\"", op.c_str());
    return "";
}

} // namespace

/* spitest_exec(sql text, count int4, read_only bool) returns text */
ZQ_FUNCTION_INFO_V1(spitest_exec)
extern "C" Datum spitest_exec(ZQ_FUNCTION_ARGS)
{
    std::string sql = arg_text(fcinfo, 0);
    int count = ZQ_GETARG_INT32(1);
    bool read_only = ZQ_GETARG_BOOL(2);
    expect_code(SPI_connect(), SPI_OK_CONNECT, "SPI_connect");
    // The order matters. The report is built while the row table exists and is kept in a
    // std::string, outside palloc memory. The result text is made only after SPI_finish has
    // switched back to the caller's context, so it outlives the connection.
    std::string out = exec_report(SPI_execute(sql.c_str(), read_only, count));
    expect_code(SPI_finish(), SPI_OK_FINISH, "SPI_finish");
    return text_result(out);
}

/* spitest_scenario(name text) returns text */
ZQ_FUNCTION_INFO_V1(spitest_scenario)
extern "C" Datum spitest_scenario(ZQ_FUNCTION_ARGS)
{
    return text_result(run_scenario(arg_text(fcinfo, 0)));
}

/* spitest_cursor(sql text, steps text, read_only bool) returns text: a
 * cursor named "spitest_cur" (unnamed when steps start with "u ") over
 * the query, then the steps separated by spaces. */
ZQ_FUNCTION_INFO_V1(spitest_cursor)
extern "C" Datum spitest_cursor(ZQ_FUNCTION_ARGS)
{
    std::string sql = arg_text(fcinfo, 0);
    std::string steps = arg_text(fcinfo, 1);
    bool read_only = ZQ_GETARG_BOOL(2);
    expect_code(SPI_connect(), SPI_OK_CONNECT, "SPI_connect");
    SPIPlan *plan = SPI_prepare(sql.c_str(), 0, nullptr);
    if (plan == nullptr)
        elog(ERROR, "SPI_prepare gave %s", SPI_result_code_string(SPI_result));
    const char *name = "spitest_cur";
    // Tests for a prefix: "u f1 c" opens an unnamed cursor and leaves "f1 c" as the steps.
    if (steps.rfind("u ", 0) == 0) {
        name = nullptr;
        steps = steps.substr(2);
    }
    Portal portal = SPI_cursor_open(name, plan, nullptr, nullptr, read_only);
    // A named cursor must be found under its name as the very same portal. An unnamed one has no
    // fixed name to look up.
    std::string out = std::string("open ") +
                      (name == nullptr ? "unnamed" : (SPI_cursor_find(name) == portal ? "found" : "lost"));
    size_t pos = 0;
    while (pos < steps.size()) {
        // For "f3 b2" the first round takes positions 0 to 2 and the second 3 to 5, after which
        // pos is 6 and the loop ends. Two spaces in a row give an empty step, which ends in the
        // unknown-step error.
        size_t end = steps.find(' ', pos);
        if (end == std::string::npos)
            end = steps.size();
        out += "\n" + cursor_step(portal, steps.substr(pos, end - pos));
        pos = end + 1;
    }
    expect_code(SPI_finish(), SPI_OK_FINISH, "SPI_finish");
    return text_result(out);
}

/* spitest_palloc_where() returns text: where SPI_palloc allocates when the
 * function has no connection of its own. */
ZQ_FUNCTION_INFO_V1(spitest_palloc_where)
extern "C" Datum spitest_palloc_where(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    void *chunk = SPI_palloc(8);
    return text_result(GetMemoryChunkContext(chunk) == CurrentMemoryContext ? "current" : "other");
}

/* spitest_leave_open() returns int4: connects and never finishes. */
ZQ_FUNCTION_INFO_V1(spitest_leave_open)
extern "C" Datum spitest_leave_open(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    // The connection is left open on purpose, for cleanup outside the function. The int4 result is
    // passed by value, so it needs no memory from either context.
    ZQ_RETURN_INT32(SPI_connect());
}

/* spitest_catch(sql text) returns text: runs the statement in a
 * subtransaction, catches its error, restores the connection and shows
 * that it still works. */
ZQ_FUNCTION_INFO_V1(spitest_catch)
extern "C" Datum spitest_catch(ZQ_FUNCTION_ARGS)
{
    std::string sql = arg_text(fcinfo, 0);
    MemoryContext callercxt = CurrentMemoryContext;
    // A subtransaction installs its own resource owner. This one is put back by hand on both ways
    // out, like the memory context.
    ResourceOwner owner = CurrentResourceOwner;
    expect_code(SPI_connect(), SPI_OK_CONNECT, "SPI_connect");
    MemoryContext proccxt = CurrentMemoryContext;
    std::string out;
    BeginInternalSubTransaction(nullptr);
    // Starting the subtransaction changed the current context, so the statement is brought back to
    // the one SPI_connect set up.
    MemoryContextSwitchTo(proccxt);
    ZQ_TRY();
    {
        out = "ran: " + exec_report(SPI_exec(sql.c_str(), 0));
        // On success the subtransaction is committed into its parent first. Only then are the
        // context, the owner and the SPI connection restored, since ending it can change them.
        ReleaseCurrentSubTransaction();
        MemoryContextSwitchTo(proccxt);
        CurrentResourceOwner = owner;
        SPI_restore_connection();
    }
    ZQ_CATCH();
    {
        // The error data must be copied outside the error context, which FlushErrorState resets,
        // and into memory that the rollback does not free. The caller's context meets both needs.
        MemoryContextSwitchTo(callercxt);
        ErrorData *edata = CopyErrorData();
        FlushErrorState();
        // The rollback comes after the error state is flushed and undoes what the failed statement
        // did. The outer transaction stays usable.
        RollbackAndReleaseCurrentSubTransaction();
        MemoryContextSwitchTo(proccxt);
        CurrentResourceOwner = owner;
        SPI_restore_connection();
        out = std::string("caught: ") + edata->message;
    }
    ZQ_END_TRY();
    // Runs on the connection made before the subtransaction, so it succeeds only if either path
    // above left SPI connected.
    out += "\nafter: " + exec_report(SPI_exec("SELECT 'still connected'", 0));
    expect_code(SPI_finish(), SPI_OK_FINISH, "SPI_finish");
    return text_result(out);
}
