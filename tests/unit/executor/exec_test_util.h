/*
 * Helpers of the executor tests: expression trees built by hand or taken
 * from SQL text through the raw parser and parse analysis, values shown as text through their types' output
 * functions, a table made in zq_catalog, and a receiver that keeps the rows
 * it is sent as text.
 */
#ifndef ZQ_TESTS_UNIT_EXECUTOR_EXEC_TEST_UTIL_H
#define ZQ_TESTS_UNIT_EXECUTOR_EXEC_TEST_UTIL_H

#include <string>
#include <utility>
#include <vector>

#include "server/executor/executor.h"
#include "server/process/dest.h"
#include "server/transam/xact.h"
#include "tests/support/backend_fixture.h"

namespace exec_test
{

/* Constants: an int4 value, or the null of a type. */
Expr *Int4(int32 value);
Expr *Null(Oid type);
Expr *Bool(bool value);
Expr *Text(const char *value);
/* A call of the built-in function with that C name (its catalog result
 * type and set flag). */
Expr *Call(const char *cname, std::vector<Expr *> args);
/* The same as an operator node. */
Expr *Op(const char *cname, Expr *left, Expr *right);
Expr *And(std::vector<Expr *> args);
Expr *Or(std::vector<Expr *> args);
Expr *Not(Expr *arg);
Expr *ScanVar(AttrNumber attno, Oid type);
List *TargetList(std::vector<Expr *> exprs);
/* The analysed target list of the statement "SELECT <exprs>" (no FROM),
 * its operators' functions filled in. */
List *SqlTargetList(const char *exprs);
/* The first target expression of "SELECT <expr>". */
Expr *Sql(const char *expr);

/* The value as its type's output text; "NULL" for null. */
std::string ValueText(Datum value, bool isnull, Oid type);
/* Evaluates a stand-alone expression; its value as text. */
std::string Eval(Expr *expr);
/* A slot's row as "a|b|..." (nulls as "NULL"). */
std::string SlotText(TupleTableSlot *slot);

/* A table "name" (a int4, b int4) in zq_catalog; b NOT NULL when asked. */
Oid CreateTable(const char *name, bool bNotNull = false);

/* Keeps every row it receives as SlotText. */
struct CollectReceiver {
    DestReceiver pub;
    std::vector<std::string> rows;
    int startups = 0, shutdowns = 0;
    CollectReceiver();
};

/* A query over one relation (range-table entry 1), with the plan. */
QueryDesc *MakeQuery(CmdType operation, Oid relid, Plan *plan, DestReceiver *dest);
/* A SeqScan of range-table entry 1 returning the target list. */
Plan *MakeSeqScan(List *targetlist, List *qual);
/* A Result node. */
Plan *MakeResult(List *targetlist, Plan *child, Node *constqual);

/* Runs every statement of the SQL text in-process (raw parse, analysis,
 * rewrite, plan, execution); the rows of the last one. */
std::vector<std::string> RunSql(const char *sql);

/* Runs the query to its end; the rows its receiver got. */
std::vector<std::string> RunQuery(QueryDesc *qd);

/* Rows a receiver got, as SlotText. */
typedef std::vector<std::string> Rows;
/* Inserts (a, b) rows into the table of CreateTable; INT32_MIN stands for
 * null. */
void Fill(Oid relid, const std::vector<std::pair<int, int>> &rows);
/* Runs the plan as a SELECT over the relation; the rows it returned. */
Rows RunPlan(Oid relid, Plan *plan);
/* The rows in sorted order, for plans whose order is not defined. */
Rows Sorted(Rows rows);

} // namespace exec_test

using ExecutorTest = ZqBackendTest;

#endif
