/*
 * The server programming interface, driven from a loadable module
 * (module/zq_spi_test.cpp) whose C functions are registered as zq_proc
 * rows naming the module by its path and called from SQL: execution codes
 * and row tables, plans with parameters, cursors, column access, nested
 * connections, errors that unwind through the module, and the clean-up at
 * (sub)transaction end.  Also the receiver that fills a tuple store.
 */
#include "server/catalog/catalog_oids.h"
#include "server/executor/sort/tuplestore.h"
#include "server/executor/spi.h"
#include "server/types/varlena.h"
#include "server/transam/xact.h"
#include "tests/support/zq_test.h"
#include "tests/unit/executor/exec_test_util.h"

using namespace exec_test;

namespace
{

typedef std::vector<std::string> Rows;

/* A function of the test module. */
void ModuleFunction(const char *name, const char *nargs, const char *argtypes, const char *rettype)
{
    // The values are given as text in the order of the catalog's columns. The name appears twice,
    // once as the SQL name and once as the symbol to look up in the module, so both have to be the
    // same.
    ZqBackendTest::InsertCatalogRow(ZQ_PROC_RELATION_ID, 0,
                                    {name, "11", "10", "13", "f", "f", "f", "f", "v", nargs,
                                     rettype, argtypes, nullptr, nullptr, nullptr, name,
                                     ZQ_SPI_TEST_MODULE, nullptr});
}

/* spi_t (a, b): a = 1..10, b = a % 3, b null for a = 10; the module's
 * functions. */
void SetUpSpi()
{
    CreateTable("spi_t");
    // The CASE has no ELSE, so g = 10 gets a null b. The other nine rows hold 1, 2, 0 three times
    // over, and their b values add up to 9.
    RunSql("INSERT INTO spi_t SELECT g, CASE WHEN g < 10 THEN g % 3 END "
           "FROM generate_series(1, 10) g");
    // The argument types are type numbers in text form, here text, int4 and bool, and must match
    // the calls that Exec and Cursor build. The count before them has to agree with the list.
    ModuleFunction("spitest_exec", "3", "25 23 16", "25");
    ModuleFunction("spitest_scenario", "1", "25", "25");
    ModuleFunction("spitest_cursor", "3", "25 25 16", "25");
    ModuleFunction("spitest_palloc_where", "0", "", "25");
    ModuleFunction("spitest_leave_open", "0", "", "23");
    ModuleFunction("spitest_catch", "1", "25", "25");
    // Makes the function rows visible, so that calls in the same transaction can find them.
    CommandCounterIncrement();
}

/* The one text value of a query. */
std::string OneValue(const std::string &sql)
{
    // A result with any other number of rows comes back as a text such as "<0 rows>", so a failed
    // comparison shows what happened and no missing element is read.
    Rows rows = RunSql(sql.c_str());
    return rows.size() == 1 ? rows[0] : "<" + std::to_string(rows.size()) + " rows>";
}

/* A SQL literal of the text. */
std::string Literal(const std::string &s)
{
    // Each quote in the text is doubled, so SELECT 'x' becomes 'SELECT ''x'''. This lets a test
    // pass a whole statement, with its own literals, as one argument.
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// Runs the statement through the module's spitest_exec and returns its report: the result code,
// the number of rows processed, then one line per returned row. A count of 0 sets no limit.
std::string Exec(const std::string &sql, int count = 0, bool readOnly = false)
{
    return OneValue("SELECT spitest_exec(" + Literal(sql) + ", " + std::to_string(count) + ", " +
                 (readOnly ? "true" : "false") + ")");
}

// Opens a cursor on the query and carries out the steps, separated by blanks. As the expected
// results show, f and b fetch forward and backward, m and n move the same ways without returning
// rows, c closes, and u opens the cursor without a name. The number after a letter is the row
// count.
std::string Cursor(const std::string &sql, const std::string &steps, bool readOnly = false)
{
    return OneValue("SELECT spitest_cursor(" + Literal(sql) + ", " + Literal(steps) + ", " +
                 (readOnly ? "true" : "false") + ")");
}

} // namespace

// Adds no state to ExecutorTest; it only gives the SPI tests a suite name of their own.
class SpiTest : public ExecutorTest
{
};

// The statements run one after another in a single transaction and build on each other. The sum of
// 39 is the first 9 plus 10 for each of the three updated rows; the count of 9 is the ten first
// rows less the deleted a = 3. Reordering or adding a writing case changes the results after it.
TEST_F(SpiTest, ExecuteCodesAndRows)
{
    InBackend([] {
        SetUpSpi();
        struct {
            const char *sql;
            int count;
            const char *want;
        } cases[] = {
            {"SELECT a FROM spi_t ORDER BY a", 5, "SPI_OK_SELECT 5\n1\n2\n3\n4\n5"},
            {"SELECT a, b FROM spi_t WHERE a >= 9 ORDER BY a", 0, "SPI_OK_SELECT 2\n9|0\n10|NULL"},
            {"SELECT a FROM spi_t WHERE false", 0, "SPI_OK_SELECT 0"},
            /* Only the last statement reports; the count limits only it. */
            {"SELECT a FROM spi_t; SELECT 2, 'x'", 1, "SPI_OK_SELECT 1\n2|x"},
            {"SELECT 1; COMMIT", 0, "SPI_ERROR_TRANSACTION"},
            {"DECLARE c CURSOR FOR SELECT 1", 0, "SPI_ERROR_CURSOR"},
            {"FETCH 1 FROM c", 0, "SPI_ERROR_CURSOR"},
            {"CLOSE c", 0, "SPI_ERROR_CURSOR"},
            {"COPY spi_t TO STDOUT", 0, "SPI_ERROR_COPY"},
            {"INSERT INTO spi_t VALUES (11, 2)", 0, "SPI_OK_INSERT 1"},
            {"UPDATE spi_t SET b = b + 10 WHERE a <= 3", 0, "SPI_OK_UPDATE 3"},
            /* A read-write execution sees its own earlier statements. */
            {"DELETE FROM spi_t WHERE a = 11; SELECT sum(b) FROM spi_t", 0, "SPI_OK_SELECT 1\n39"},
            {"DELETE FROM spi_t WHERE a = 3", 0, "SPI_OK_DELETE 1"},
            {"CREATE TABLE spi_u (x int4)", 0, "SPI_OK_UTILITY 0"},
            {"INSERT INTO spi_u SELECT a FROM spi_t; SELECT count(*) FROM spi_u", 0,
             "SPI_OK_SELECT 1\n9"},
            /* A procedure called under an SPI query connects on its own. */
            {"SELECT spitest_exec('SELECT 40 + 2', 0, false)", 0,
             "SPI_OK_SELECT 1\nSPI_OK_SELECT 1\n42"},
            {"SELECT spitest_palloc_where()", 0, "SPI_OK_SELECT 1\ncurrent"},
            /* The row table grows past its first allocation. */
            {"SELECT length(spitest_exec('SELECT g FROM generate_series(1, 1000) g', 0, false))",
             0, "SPI_OK_SELECT 1\n3911"},
        };
        // The length of 3911 is made of 18 characters for "SPI_OK_SELECT 1000" and 3893 for the
        // rows, each with its newline: 9 * 2 + 90 * 3 + 900 * 4 + 5.
        for (auto &c : cases)
            EXPECT_EQ(Exec(c.sql, c.count), c.want) << c.sql;
        EXPECT_EQ(Exec("", 0), "0 0"); /* no statement: nothing ran */
        // A negative count is refused before the statement runs, with a result code and not an
        // error.
        EXPECT_EQ(Exec("SELECT 1", -1), "SPI_ERROR_ARGUMENT");
    });
}

// In the first check the INSERT is a statement of its own ahead of the SELECT, so the outer query
// already sees the added row, and both inner counts give 10 + 1 = 11. The second check runs a
// read-only count from a plain query and sees the same 11.
TEST_F(SpiTest, ReadOnlyExecutionSeesTheCallersSnapshot)
{
    InBackend([] {
        SetUpSpi();
        /* The INSERT is not visible to a read-only execution that shares
         * the outer query's snapshot, but is to a read-write one. */
        EXPECT_EQ(Exec("INSERT INTO spi_t VALUES (20, 0); "
                       "SELECT spitest_exec('SELECT count(*) FROM spi_t', 0, true), "
                       "spitest_exec('SELECT count(*) FROM spi_t', 0, false)"),
                  "SPI_OK_SELECT 1\nSPI_OK_SELECT 1\n11|SPI_OK_SELECT 1\n11");
        EXPECT_EQ(OneValue("SELECT spitest_exec('SELECT count(*) FROM spi_t', 0, true) "
                        "FROM spi_t WHERE a = 1"),
                  "SPI_OK_SELECT 1\n11");
    });
}

// The errors come from statements inside the module's function and must carry their details to the
// outside: code, message, context and, for a syntax error, the inner query text.
TEST_F(SpiTest, ErrorsUnwindThroughTheModule)
{
    struct {
        const char *sql;
        bool readOnly;
        const char *sqlstate;
        const char *message;
        const char *context;  /* a line of the error's context */
        const char *internal; /* the internal query, for a syntax error */
        // Position 11 is counted from 1 within the inner string: "SELECT 1; " takes ten
        // characters, so SELEC starts at the eleventh.
        int internalpos;
    } cases[] = {
        {"SELECT 1/0", false, "22012", "division by zero", "SQL statement \"SELECT 1/0\"",
         nullptr, 0},
        {"SELECT 1; SELEC 2", false, "42601", "syntax error at or near \"SELEC\"", nullptr,
         "SELECT 1; SELEC 2", 11},
        {"INSERT INTO spi_t VALUES (1, 1)", true, "0A000",
         "INSERT is not allowed in a non-volatile function", nullptr, nullptr, 0},
        {"SELECT a FROM no_such_table", false, "42P01",
         "relation \"no_such_table\" does not exist",
         "SQL statement \"SELECT a FROM no_such_table\"", nullptr, 0},
    };
    // The table and the functions are set up and committed first. Each case below aborts its
    // transaction, which would otherwise take them away again.
    InBackend(SetUpSpi);
    EXPECT_EQ(RunBackend([&cases] {
                  StartTransactionCommand();
                  for (auto &c : cases) {
                      // The error is caught here in the test, above the module's function, so that
                      // function gets no chance to finish its connection.
                      ErrorData *e = zq_catch_error([&] { Exec(c.sql, 0, c.readOnly); });
                      ASSERT_NE(e, nullptr) << c.sql;
                      EXPECT_STREQ(e->message, c.message);
                      EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), c.sqlstate);
                      if (c.context != nullptr) {
                          // The context may hold several lines or be null, so it is searched for
                          // the expected line and a null is read as an empty string.
                          std::string context = e->context ? e->context : "";
                          EXPECT_NE(context.find(c.context), std::string::npos) << context;
                      }
                      if (c.internal != nullptr) {
                          EXPECT_STREQ(e->internalquery, c.internal);
                          EXPECT_EQ(e->internalpos, c.internalpos);
                          // The failing position belongs to the inner query. It is moved to
                          // internalpos and cursorpos is left at 0, so a client does not point
                          // into the outer statement it sent.
                          EXPECT_EQ(e->cursorpos, 0);
                      }
                      FreeErrorData(e);
                      /* The abort forgets the connection the error left
                       * open; the next transaction connects afresh. */
                      AfterError();
                      // Needs no start of its own, because AfterError leaves a new transaction
                      // open. That also makes the next case and the commit after the loop
                      // possible.
                      EXPECT_EQ(Exec("SELECT 'again'"), "SPI_OK_SELECT 1\nagain");
                  }
                  CommitTransactionCommand();
              }),
              0);
}

// Each scenario is a fixed series of SPI calls inside the module, chosen by name, which reports
// every step in one text. The test compares the whole text, so a change in one step's code or
// wording shows up here.
TEST_F(SpiTest, Scenarios)
{
    struct {
        const char *name;
        const char *want;
    } cases[] = {
        {"connect",
         "SPI_OK_CONNECT,SPI_ERROR_CONNECT,SPI_OK_CONNECT,SPI_OK_FINISH,SPI_OK_SELECT,"
         "SPI_OK_FINISH,SPI_ERROR_UNCONNECTED,SPI_ERROR_UNCONNECTED,null SPI_ERROR_UNCONNECTED"},
        {"deep", "190,180,170,160,150,140,130,120,110,100,90,80,70,60,50,40,30,20,10,0"},
        {"columns",
         "a: getvalue=7/0 binval=7/0 fname=a/0 "
         "type=int4/0 typeid=23\n"
         "b: getvalue=NULL/0 binval=null/0 fname=b/0 "
         "type=text/0 typeid=25\n"
         "c: getvalue=x/0 binval=set/0 fname=c/0 "
         "type=text/0 typeid=25\n"
         "zero: getvalue=NULL/SPI_ERROR_NOATTRIBUTE binval=null/SPI_ERROR_NOATTRIBUTE "
         "fname=NULL/SPI_ERROR_NOATTRIBUTE type=NULL/SPI_ERROR_NOATTRIBUTE typeid=0\n"
         "four: getvalue=NULL/SPI_ERROR_NOATTRIBUTE binval=null/SPI_ERROR_NOATTRIBUTE "
         "fname=NULL/SPI_ERROR_NOATTRIBUTE type=NULL/SPI_ERROR_NOATTRIBUTE typeid=0\n"
         "-8: getvalue=NULL/SPI_ERROR_NOATTRIBUTE binval=null/SPI_ERROR_NOATTRIBUTE "
         "fname=NULL/SPI_ERROR_NOATTRIBUTE type=NULL/SPI_ERROR_NOATTRIBUTE typeid=0\n"
         "fnumber(a)=1 fnumber(c)=3 fnumber(oid)=-2 fnumber(ctid)=-1 fnumber(tableoid)=-7 "
         "fnumber(nope)=-9 \nfname(-2)=oid"},
        {"plans", "count=2 type1=23 type2=0/SPI_ERROR_ARGUMENT cursorplan=t\n"
                  "execp: SPI_OK_SELECT 1\n42|2\n"
                  "nulls: SPI_OK_SELECT 1\nNULL|NULL\n"
                  "no values: SPI_ERROR_PARAM\n"
                  "negative count: SPI_ERROR_ARGUMENT\n"
                  "null plan: SPI_ERROR_ARGUMENT\n"
                  "saveplan: 0\n"
                  "freeplan: 0 -6\n"
                  "saved: SPI_OK_SELECT 1\n2|1\n"
                  "cursorplans: multi=f insert=f null=f/SPI_ERROR_ARGUMENT\n"
                  "bad prepare: null/SPI_ERROR_ARGUMENT"},
        {"rows", "copy in caller memory: t\n"
                 "palloc in caller memory: t\n"
                 "modified: 5|99 0\n"
                 "null: 1|NULL\n"
                 "bad column: null SPI_ERROR_NOATTRIBUTE\n"
                 "negative count: null SPI_ERROR_ARGUMENT\n"
                 "copy(null): null SPI_ERROR_ARGUMENT\n"
                 "names: zq_catalog.spi_t\n"
                 "copy after finish: 1"},
        {"codes", "SPI_OK_FETCH,SPI_ERROR_NOOUTFUNC,SPI_OK_CURSOR,SPI_ERROR_TYPUNKNOWN,"
                  "Unrecognized SPI code 0,Unrecognized SPI code 42,"},
    };
    InBackend([&cases] {
        SetUpSpi();
        // All scenarios run in the same transaction on the same spi_t, so each one starts with
        // what the ones before it left behind.
        for (auto &c : cases)
            EXPECT_EQ(OneValue(std::string("SELECT spitest_scenario('") + c.name + "')"), c.want)
                << c.name;
    });
}

// The first part follows the position of a scrollable cursor through its steps; the second
// collects the openings and fetches that must fail.
TEST_F(SpiTest, Cursors)
{
    InBackend([] {
        SetUpSpi();
        // Commits the table and the functions, so the second part, which runs in another backend
        // call and aborts after each error, still finds them.
        CommitTransactionCommand();
        StartTransactionCommand();
        struct {
            const char *sql;
            const char *steps;
            const char *want;
        } cases[] = {
            {"SELECT a FROM spi_t ORDER BY a", "f3 m2 f2 b2 n1 f1 c",
             "open found\nf3: 3\n1\n2\n3\nm2: 2\nf2: 2\n6\n7\nb2: 2\n6\n5\nn1: 1\nf1: 1\n5\n"
             "c: gone"},
            {"SELECT a FROM spi_t WHERE a > 8 ORDER BY a", "f5 f1 b5",
             "open found\nf5: 2\n9\n10\nf1: 0\nb5: 2\n10\n9"},
            {"SELECT a FROM spi_t ORDER BY a", "u f1", "open unnamed\nf1: 1\n1"},
        };
        // In the first case f3 reads 1 to 3, m2 passes 4 and 5, f2 reads 6 and 7, b2 goes back
        // over 6 and 5, n1 steps back to 4, and f1 reads 5 again. In the second the cursor runs
        // off the end, so b5 starts with the last row. That case leaves its named cursor open, so
        // a named case placed after it would collide; the one that follows is unnamed.
        for (auto &c : cases)
            EXPECT_EQ(Cursor(c.sql, c.steps), c.want) << c.sql << " / " << c.steps;
    });

    struct {
        const char *sql;
        const char *steps;
        int sqlstate;
        const char *message;
    } errors[] = {
        {"SELECT 1; SELECT 2", "", ERRCODE_INVALID_CURSOR_DEFINITION, "cannot open multi-query plan as cursor"},
        {"INSERT INTO spi_t VALUES (1, 1)", "", ERRCODE_INVALID_CURSOR_DEFINITION,
         "cannot open non-SELECT query as cursor"},
        /* An aggregate cannot run backward: the cursor is not scrollable. */
        {"SELECT count(*) FROM spi_t", "f1 b1", ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE, "cursor can only scan forward"},
    };
    EXPECT_EQ(RunBackend([&errors] {
                  StartTransactionCommand();
                  // The first two cases fail when the cursor is opened, so their step lists are
                  // empty. The third opens and reads a row, and fails only at the backward step.
                  for (auto &e : errors) {
                      EXPECT_ZQ_ERROR(Cursor(e.sql, e.steps), e.sqlstate, e.message);
                      AfterError();
                  }
                  CommitTransactionCommand();
              }),
              0);
}

// The module opens its named cursor under one fixed name. A cursor belongs to the transaction and
// not to the SPI connection, so it is still there at the second call.
TEST_F(SpiTest, CursorNameInUse)
{
    EXPECT_EQ(RunBackend([] {
                  StartTransactionCommand();
                  SetUpSpi();
                  /* The first call leaves its cursor open in the transaction. */
                  EXPECT_EQ(Cursor("SELECT 1", "f1"), "open found\nf1: 1\n1");
                  EXPECT_ZQ_ERROR(Cursor("SELECT 1", "f1"), ERRCODE_DUPLICATE_CURSOR,
                                  "cursor \"spitest_cur\" already exists");
                  // The abort also undoes SetUpSpi, which ran in this same transaction. Nothing
                  // after this point may use the table or the functions.
                  AfterError();
                  CommitTransactionCommand();
              }),
              0);
}

// Looks at connections that are never finished, at three points: the commit of the whole
// transaction, the abort of a subtransaction, and the commit of a subtransaction.
TEST_F(SpiTest, ConnectionsEndWithTheirTransaction)
{
    InBackend([] {
        SetUpSpi();
        /* A connection left open warns at commit; the next transaction
         * starts with an empty stack. */
        std::string log = zq_capture_stderr([] {
            EXPECT_EQ(OneValue("SELECT spitest_leave_open()"), "1");
            // The commit stays inside the captured part, because the warning is written there and
            // not when the function returns. It also commits the set-up, which the rest of the
            // test uses.
            CommitTransactionCommand();
        });
        EXPECT_NE(log.find("transaction left non-empty SPI stack"), std::string::npos) << log;
        EXPECT_NE(log.find("Check for missing \"SPI_finish\" calls."), std::string::npos) << log;
        StartTransactionCommand();
        EXPECT_EQ(Exec("SELECT 1"), "SPI_OK_SELECT 1\n1");

        struct {
            const char *sql;
            const char *want;
        } cases[] = {
            {"SELECT 1/0", "caught: division by zero\nafter: SPI_OK_SELECT 1\nstill connected"},
            /* The inner procedure's connection, opened in the failed
             * subtransaction, goes with it. */
            {"SELECT spitest_exec('SELECT 1/0', 0, false)",
             "caught: division by zero\nafter: SPI_OK_SELECT 1\nstill connected"},
            {"SELECT 5", "ran: SPI_OK_SELECT 1\n5\nafter: SPI_OK_SELECT 1\nstill connected"},
        };
        // The line "after" comes from a query run once the subtransaction has ended. It shows that
        // only connections opened inside the subtransaction are dropped, while the outer
        // function's own connection goes on working.
        for (auto &c : cases)
            EXPECT_EQ(OneValue("SELECT spitest_catch(" + Literal(c.sql) + ")"), c.want) << c.sql;

        /* A connection left open in a subtransaction that commits goes
         * with it. */
        log = zq_capture_stderr([] {
            EXPECT_EQ(OneValue("SELECT spitest_catch('INSERT INTO spi_t SELECT "
                               "spitest_leave_open(), 0')"),
                      "ran: SPI_OK_INSERT 1\nafter: SPI_OK_SELECT 1\nstill connected");
        });
        // The warning names the subtransaction, which tells this case from the one at the top of
        // the test, where the whole transaction ended with the connection open.
        EXPECT_NE(log.find("subtransaction left non-empty SPI stack"), std::string::npos) << log;
    });
}

// Rows go into the store through the receiver and are read back into the same slot. As that slot
// is cleared and refilled for each row, the rows come back right only if the receiver stored
// copies.
TEST_F(SpiTest, TuplestoreReceiverCopiesVirtualRows)
{
    InBackend([] {
        TupleDesc desc = CreateTemplateTupleDesc(2, false);
        TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
        TupleDescInitEntry(desc, 2, "b", TEXTOID, -1, 0);
        TuplestoreState *store = tuplestore_begin_heap(false, false, work_mem);
        DestReceiver *dest = CreateTuplestoreDestReceiver(store, CurrentMemoryContext);
        TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
        // The receiver has to be started with the row type before the first row, and shut down
        // before it is destroyed. The store is not part of it and is read after the receiver is
        // gone.
        dest->rStartup(dest, CMD_SELECT, desc);
        for (int i = 1; i <= 3; i++) {
            /* A slot of column values only, reused for every row. */
            ExecClearTuple(slot);
            slot->values[0] = Int32GetDatum(i);
            slot->isnull[0] = false;
            // The value of a null column is set to zero, so a row does not keep the pointer to the
            // text of the row before it.
            slot->values[1] = (Datum)0;
            slot->isnull[1] = i == 2;
            if (i != 2)
                slot->values[1] = PointerGetDatum(text_from_bytes("xy", i));
            ExecStoreVirtualTuple(slot);
            dest->receiveSlot(slot, dest);
        }
        dest->rShutdown(dest);
        dest->rDestroy(dest);
        Rows rows;
        bool shouldFree;
        // Reading goes forward and ends when a null tuple is returned. The store says for each
        // tuple whether the reader has to free it, and passing shouldFree on leaves that to the
        // slot.
        while (HeapTuple tuple = tuplestore_gettuple(store, true, &shouldFree)) {
            ExecStoreTuple(tuple, slot, InvalidBuffer, shouldFree);
            rows.push_back(SlotText(slot));
        }
        EXPECT_EQ(rows, (Rows{"1|x", "2|NULL", "3|xy"}));
        tuplestore_end(store);
    });
}

/* Calls a module makes outside a query: a saved plan outlives its
 * transaction, a read-only execution with no query around it takes a
 * snapshot of its own, and a cursor keeps copies of its parameter
 * values. */
TEST_F(SpiTest, SavedPlansAndCursorParameters)
{
    InBackend([] {
        SetUpSpi();
        // This test calls the SPI functions directly, without the module and without a SQL query
        // around them.
        ASSERT_EQ(SPI_connect(), SPI_OK_CONNECT);
        Oid argtypes[1] = {TEXTOID};
        // A prepared plan lasts only as long as the connection. The saved copy is what makes it
        // possible to finish, commit, and run the plan in the next transaction.
        SPIPlan *saved = SPI_saveplan(SPI_prepare("SELECT $1 || '!'", 1, argtypes));
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(SPI_finish(), SPI_OK_FINISH);
        CommitTransactionCommand();

        StartTransactionCommand();
        // With no active snapshot there is none to share, so the read-only executions below have
        // to take their own. The count of 10 shows that it covers the committed rows.
        ActiveSnapshot = nullptr;
        ASSERT_EQ(SPI_connect(), SPI_OK_CONNECT);
        Datum value = PointerGetDatum(text_from_bytes("abc", 3));
        // The null pointer in place of the null flags means that no parameter is null. The values
        // array is needed, as the plan has one parameter.
        EXPECT_EQ(SPI_execute_plan(saved, &value, nullptr, true, 0), SPI_OK_SELECT);
        ASSERT_EQ(SPI_processed, 1u);
        EXPECT_STREQ(SPI_getvalue(SPI_tuptable->vals[0], SPI_tuptable->tupdesc, 1), "abc!");
        EXPECT_EQ(SPI_execute("SELECT count(*) FROM spi_t", true, 0), SPI_OK_SELECT);
        EXPECT_STREQ(SPI_getvalue(SPI_tuptable->vals[0], SPI_tuptable->tupdesc, 1), "10");

        // Reset first, so the check after the failed call proves that the call itself set the
        // code. The plan wants a parameter and gets no values, which gives a null portal and
        // SPI_ERROR_PARAM.
        SPI_result = 0;
        EXPECT_EQ(SPI_cursor_open("p", saved, nullptr, nullptr, false), nullptr);
        EXPECT_EQ(SPI_result, SPI_ERROR_PARAM);
        Portal portal = SPI_cursor_open("p", saved, &value, nullptr, false);
        ASSERT_NE(portal, nullptr);
        /* The caller's value changes; the cursor has its own copy. */
        memcpy(VARDATA(DatumGetPointer(value)), "xyz", 3);
        // Five rows are asked for but the query has only one, so SPI_processed reports 1: it
        // counts the rows fetched, not those requested.
        SPI_cursor_fetch(portal, true, 5);
        ASSERT_EQ(SPI_processed, 1u);
        EXPECT_STREQ(SPI_getvalue(SPI_tuptable->vals[0], SPI_tuptable->tupdesc, 1), "abc!");
        SPI_cursor_close(portal);
        EXPECT_EQ(SPI_cursor_find("p"), nullptr);
        // A saved plan does not go away with a connection, so it is released explicitly, here
        // after the cursor that used it has been closed.
        EXPECT_EQ(SPI_freeplan(saved), 0);
        EXPECT_EQ(SPI_finish(), SPI_OK_FINISH);
    });
}
