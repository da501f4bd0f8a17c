/*
 * Builds expressions and plans by hand, runs them through the real executor and hands the results
 * back as text that tests can compare. The expression builders feed target lists and plan nodes,
 * MakeQuery wraps a plan in a query with a single relation, and RunQuery executes it into a
 * CollectReceiver, which keeps each row as a string. RunSql takes the longer way through parser,
 * rewriter and planner. The helpers run inside a transaction, and those that write advance the
 * command counter afterwards so that the next step sees the changes.
 */
#include "tests/unit/executor/exec_test_util.h"

#include <algorithm>

#include "server/access/heap/heapam.h"
#include "server/catalog/syscache.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/heap.h"
#include "server/catalog/lsyscache.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/optimizer/clauses.h"
#include "server/parser/analyze.h"
#include "server/parser/parse_expr.h"
#include "server/parser/parser.h"
#include "server/process/simple_query.h"
#include "server/process/utility.h"
#include "server/transam/snapshot.h"
#include "server/transam/xact.h"
#include "server/types/varlena.h"

namespace exec_test
{

Expr *Int4(int32 value)
{
    return (Expr *)makeConst(INT4OID, 4, Int32GetDatum(value), false, true);
}

Expr *Null(Oid type)
{
    return (Expr *)makeNullConst(type);
}

Expr *Bool(bool value)
{
    return (Expr *)makeBoolConst(value, false);
}

// A text value is variable in length and passed by reference, hence length -1 and a false last
// argument, where Int4 has 4 and true.
Expr *Text(const char *value)
{
    return (Expr *)makeConst(TEXTOID, -1, PointerGetDatum(text_from_bytes(value, (int)strlen(value))),
                             false, false);
}

static List *ArgList(const std::vector<Expr *> &args)
{
    List *l = NIL;
    for (Expr *e : args)
        l = lappend(l, e);
    return l;
}

// Looks a function up by its C name. An unknown name is recorded as a test failure, but InvalidOid
// still goes back to the caller.
static Oid BuiltinOid(const char *cname)
{
    Oid foid = fmgr_internal_function(cname);
    EXPECT_NE(foid, InvalidOid) << cname;
    return foid;
}

// The result type and the set-returning flag come from the catalog. The arguments are taken as
// given, with no coercion, so they must already have the types the function expects.
Expr *Call(const char *cname, std::vector<Expr *> args)
{
    FuncExpr *f = makeNode(FuncExpr);
    f->funcid = BuiltinOid(cname);
    f->funcresulttype = get_func_rettype(f->funcid);
    f->funcretset = get_func_retset(f->funcid);
    f->args = ArgList(args);
    return (Expr *)f;
}

/* The operator whose function is funcid (a scan of zq_operator). */
static Oid OperatorOf(Oid funcid)
{
    Relation rel = heap_open(ZQ_OPERATOR_RELATION_ID, AccessShareLock);
    HeapScanDescriptor scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    Oid opno = InvalidOid;
    // opno is tested before the next tuple is fetched, so the scan ends at the first operator that
    // uses the function. If none does, the result is InvalidOid.
    for (HeapTuple tup; opno == InvalidOid && (tup = heap_getnext(scan, ForwardScanDirection));)
        if (((Form_zq_operator)GETSTRUCT(tup))->oprcode == funcid)
            opno = HeapTupleGetOid(tup);
    heap_endscan(scan);
    heap_close(rel, AccessShareLock);
    return opno;
}

// Sets both the operator and its function, because a tree built by hand does not pass through
// fix_opfuncids as the one in SqlTargetList does.
Expr *Op(const char *cname, Expr *left, Expr *right)
{
    OpExpr *op = makeNode(OpExpr);
    op->opfuncid = BuiltinOid(cname);
    op->opno = OperatorOf(op->opfuncid);
    op->opresulttype = get_func_rettype(op->opfuncid);
    op->args = list_make2(left, right);
    return (Expr *)op;
}

Expr *And(std::vector<Expr *> args)
{
    return makeBoolExpr(AND_EXPR, ArgList(args));
}

Expr *Or(std::vector<Expr *> args)
{
    return makeBoolExpr(OR_EXPR, ArgList(args));
}

Expr *Not(Expr *arg)
{
    return makeBoolExpr(NOT_EXPR, list_make1(arg));
}

// Relation number 1 is the one range table entry MakeQuery creates, and the scanrelid that
// MakeSeqScan sets.
Expr *ScanVar(AttrNumber attno, Oid type)
{
    return (Expr *)makeVar(1, attno, type, -1, 0);
}

List *TargetList(std::vector<Expr *> exprs)
{
    List *tlist = NIL;
    int resno = 1;
    for (Expr *e : exprs) {
        char name[16];
        snprintf(name, sizeof(name), "c%d", resno);
        // The name is copied because the buffer belongs to this pass of the loop, while the target
        // entry lives on. Numbers start at 1, so the columns are c1, c2 and so on.
        tlist = lappend(tlist, makeTargetEntry(e, (AttrNumber)resno++, pstrdup(name), false));
    }
    return tlist;
}

List *SqlTargetList(const char *exprs)
{
    std::string text = std::string("SELECT ") + exprs;
    List *raw = raw_parser(text.c_str());
    EXPECT_EQ(list_length(raw), 1) << text;
    List *queries = parse_analyze((Node *)linitial(raw), nullptr, 0);
    Query *query = (Query *)linitial(queries);
    // Parse analysis leaves the operators' function OIDs unset, and these expressions skip the
    // planner, so they are filled in here before anything evaluates them.
    fix_opfuncids((Node *)query->targetList);
    return query->targetList;
}

// Takes the first expression if the text holds several, separated by commas.
Expr *Sql(const char *expr)
{
    return ((TargetEntry *)linitial(SqlTargetList(expr)))->expr;
}

// A null is caught first, as its Datum carries no value to print. Other values go through their
// type's output function, so a boolean reads t or f.
std::string ValueText(Datum value, bool isnull, Oid type)
{
    if (isnull)
        return "NULL";
    Oid typoutput;
    bool typisvarlena;
    getTypeOutputInfo(type, &typoutput, &typisvarlena);
    return DatumGetCString(OidFunctionCall1(typoutput, value));
}

std::string Eval(Expr *expr)
{
    ExecutorState *estate = CreateExecutorState();
    ExprState *state = ExecPrepareExpr(expr, estate);
    // The context is given no tuple, so the expression must not refer to table columns.
    ExprContext *econtext = CreateExprContext(estate);
    bool isnull;
    Datum value = ExecEvalExprSwitchContext(state, econtext, &isnull, nullptr);
    // The text must be made before the state is freed: a by-reference result may lie in the memory
    // released with it.
    std::string text = ValueText(value, isnull, exprType((Node *)expr));
    FreeExecutorState(estate);
    return text;
}

std::string SlotText(TupleTableSlot *slot)
{
    std::string out;
    for (int i = 0; i < slot->tupleDesc->natts; i++) {
        bool isnull;
        // Attribute numbers start at 1 while the descriptor's array starts at 0, hence i + 1 here
        // and i below.
        Datum d = slot_getattr(slot, i + 1, &isnull);
        if (i > 0)
            out += "|";
        out += ValueText(d, isnull, slot->tupleDesc->attrs[i]->atttypid);
    }
    return out;
}

Oid CreateTable(const char *name, bool bNotNull)
{
    TupleDesc desc = CreateTemplateTupleDesc(2, false);
    TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
    TupleDescInitEntry(desc, 2, "b", INT4OID, -1, 0);
    desc->attrs[1]->attnotnull = bNotNull;
    Oid relid = heap_create_with_catalog(name, ZQ_CATALOG_NAMESPACE, 0, 0, 10, desc, 'r', false,
                                         true, 0, 0, true);
    // Makes the new catalog rows visible to later commands of the same transaction, such as the
    // inserts of Fill.
    CommandCounterIncrement();
    return relid;
}

// Only the embedded pub is handed to the executor, so the cast back needs pub to lie at the very
// start of CollectReceiver. The row is stored as text because the slot does not outlast the call.
static void CollectReceive(TupleTableSlot *slot, DestReceiver *self)
{
    ((CollectReceiver *)self)->rows.push_back(SlotText(slot));
}

static void CollectStartup(DestReceiver *self, int, TupleDesc)
{
    ((CollectReceiver *)self)->startups++;
}

static void CollectShutdown(DestReceiver *self)
{
    ((CollectReceiver *)self)->shutdowns++;
}

// Frees nothing, since the receivers used here are local variables of the functions that run the
// queries.
static void CollectDestroy(DestReceiver *) {}

CollectReceiver::CollectReceiver()
{
    pub = {CollectReceive, CollectStartup, CollectShutdown, CollectDestroy, DestNone};
}

QueryDesc *MakeQuery(CmdType operation, Oid relid, Plan *plan, DestReceiver *dest)
{
    Query *query = makeNode(Query);
    query->commandType = operation;
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    rte->rtekind = RTE_RELATION;
    rte->relid = relid;
    // UPDATE and DELETE ask for the right to select as well, because they read the rows they
    // change. Any operation other than the three named is treated as a DELETE.
    rte->requiredPerms = operation == CMD_SELECT   ? ACL_SELECT
                         : operation == CMD_INSERT ? ACL_INSERT
                         : operation == CMD_UPDATE ? ACL_UPDATE | ACL_SELECT
                                                   : ACL_DELETE | ACL_SELECT;
    query->rtable = list_make1(rte);
    if (operation != CMD_SELECT)
        query->resultRelation = 1;
    // The copy belongs to this query, so taking a later transaction snapshot does not change what
    // it sees.
    Snapshot snapshot = CopySnapshot(GetTransactionSnapshot());
    return CreateQueryDesc(query, plan, snapshot, nullptr, dest, nullptr, false);
}

Plan *MakeSeqScan(List *targetlist, List *qual)
{
    SeqScan *scan = makeNode(SeqScan);
    scan->scanrelid = 1;
    scan->targetlist = targetlist;
    scan->qual = qual;
    return (Plan *)scan;
}

// Without a child the node gives a single row computed from its target list, which is how Fill
// builds the row to insert.
Plan *MakeResult(List *targetlist, Plan *child, Node *constqual)
{
    Result *result = makeNode(Result);
    result->targetlist = targetlist;
    result->lefttree = child;
    result->resconstantqual = constqual;
    return (Plan *)result;
}

std::vector<std::string> RunQuery(QueryDesc *qd)
{
    CollectReceiver *dest = (CollectReceiver *)qd->dest;
    // dest must be a CollectReceiver. It may already hold rows of an earlier run, so the result
    // starts after those.
    size_t before = dest->rows.size();
    ExecutorStart(qd, false);
    // A count of 0 means no limit: the plan runs to its end.
    ExecutorRun(qd, ForwardScanDirection, 0);
    ExecutorEnd(qd);
    CommandCounterIncrement();
    return std::vector<std::string>(dest->rows.begin() + before, dest->rows.end());
}

void Fill(Oid relid, const std::vector<std::pair<int, int>> &rows)
{
    for (auto &r : rows) {
        // Each row is an INSERT of its own, run through the executor, so later rows get later
        // command numbers.
        CollectReceiver dest;
        Expr *a = r.first == INT32_MIN ? Null(INT4OID) : Int4(r.first);
        Expr *b = r.second == INT32_MIN ? Null(INT4OID) : Int4(r.second);
        RunQuery(MakeQuery(CMD_INSERT, relid, MakeResult(TargetList({a, b}), nullptr, nullptr),
                           &dest.pub));
    }
}

Rows RunPlan(Oid relid, Plan *plan)
{
    CollectReceiver dest;
    return RunQuery(MakeQuery(CMD_SELECT, relid, plan, &dest.pub));
}

// Orders rows as text, so "10" comes before "9"; expected lists must be written in that order.
Rows Sorted(Rows rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Runs every statement in the string but returns the rows of the last query alone, even if it gave
// none. An empty string gives an empty result.
std::vector<std::string> RunSql(const char *sql)
{
    std::vector<std::string> rows;
    ListCell *l1;
    foreach (l1, zq_parse_query(sql)) {
        List *queries = zq_analyze_and_rewrite((Node *)lfirst(l1), nullptr, 0);
        ListCell *l2;
        foreach (l2, queries) {
            Query *query = (Query *)lfirst(l2);
            CollectReceiver dest;
            if (query->commandType == CMD_UTILITY) {
                ProcessUtility(query->utilityStmt, nullptr, &dest.pub, nullptr);
            } else {
                // Set before planning, as the planner may evaluate functions that need a snapshot.
                // Taking a new one for each query lets it see what the queries before it changed.
                ActiveSnapshot = CopySnapshot(GetTransactionSnapshot());
                Plan *plan = zq_plan_query(query, nullptr);
                QueryDesc *qd = CreateQueryDesc(query, plan, ActiveSnapshot, nullptr, &dest.pub,
                                                nullptr, false);
                ExecutorStart(qd, false);
                ExecutorRun(qd, ForwardScanDirection, 0);
                ExecutorEnd(qd);
            }
            CommandCounterIncrement();
            rows = dest.rows;
        }
    }
    return rows;
}

} // namespace exec_test

