/*
 * Sub-plans on plans built by hand: IN, NOT IN, EXISTS, scalar and ARRAY
 * sub-selects over empty sets, sets holding a null and sets of two rows,
 * both scanned and hashed; init plans that set a parameter.
 */
#include "server/catalog/catalog_oids.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/process/pquery.h"
#include "server/transam/snapshot.h"
#include "server/transam/xact.h"
#include "server/types/acl.h"
#include "tests/support/zq_test.h"
#include "tests/unit/executor/exec_test_util.h"

using namespace exec_test;

namespace
{

Expr *ExecParam(int paramid)
{
    Param *p = makeNode(Param);
    p->paramkind = PARAM_EXEC;
    p->paramid = (int16)paramid;
    p->paramtype = INT4OID;
    return (Expr *)p;
}

/* A sub-plan selecting column a of the table; its row reaches exprs
 * through parameter 0. */
SubPlan *MakeSubPlan(Oid relid, SubLinkType kind, List *exprs, bool hashed = false)
{
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    rte->rtekind = RTE_RELATION;
    rte->relid = relid;
    rte->requiredPerms = ACL_SELECT;
    SubPlan *sp = makeNode(SubPlan);
    sp->subLinkType = kind;
    sp->exprs = exprs;
    if (exprs != NIL)
        sp->paramIds = list_make1_int(0);
    sp->plan = MakeSeqScan(TargetList({ScanVar(1, INT4OID)}), NIL);
    sp->plan->plan_rows = 2;
    sp->rtable = list_make1(rte);
    sp->useHashTable = hashed;
    return sp;
}

/* SELECT <expr> through a Result with the given init plans. */
std::string SelectValue(Oid relid, Expr *expr, List *initPlans = NIL)
{
    Plan *plan = MakeResult(TargetList({expr}), nullptr, nullptr);
    plan->nParamExec = 2;
    plan->initPlan = initPlans;
    CollectReceiver dest;
    std::vector<std::string> rows = RunQuery(MakeQuery(CMD_SELECT, relid, plan, &dest.pub));
    return rows.size() == 1 ? rows[0] : "?";
}

Oid Table(const char *name, std::vector<Expr *> values)
{
    Oid relid = CreateTable(name);
    for (Expr *v : values) {
        CollectReceiver dest;
        RunQuery(MakeQuery(CMD_INSERT, relid, MakeResult(TargetList({v, Int4(0)}), nullptr, nullptr),
                           &dest.pub));
    }
    return relid;
}

} // namespace

TEST_F(ExecutorTest, SubPlansOverEmptyNullAndTwoRowSets)
{
    InBackend([] {
        Oid empty = Table("e", {});
        Oid withNull = Table("n", {Null(INT4OID), Int4(5)});
        Oid two = Table("two", {Int4(1), Int4(2)});
        auto in = [](Expr *x) { return list_make1(Op("int4eq", x, ExecParam(0))); };
        struct {
            Oid relid;
            SubLinkType kind;
            List *exprs;
            const char *want;
        } cases[] = {
            {withNull, ANY_SUBLINK, in(Int4(3)), "NULL"}, /* a null and no match */
            {withNull, ANY_SUBLINK, in(Int4(5)), "t"},
            {empty, ANY_SUBLINK, in(Null(INT4OID)), "f"}, /* an empty set: false even for null */
            {two, ANY_SUBLINK, in(Null(INT4OID)), "NULL"},
            {withNull, ALL_SUBLINK, list_make1(Op("int4ne", Int4(3), ExecParam(0))), "NULL"},
            {two, ALL_SUBLINK, list_make1(Op("int4ne", Int4(3), ExecParam(0))), "t"},
            {empty, ALL_SUBLINK, list_make1(Op("int4ne", Int4(3), ExecParam(0))), "t"},
            {empty, EXISTS_SUBLINK, NIL, "f"},
            {withNull, EXISTS_SUBLINK, NIL, "t"},
            {empty, EXPR_SUBLINK, NIL, "NULL"},
            {empty, ARRAY_SUBLINK, NIL, "NULL"},
            {two, ARRAY_SUBLINK, NIL, "{1,2}"},
        };
        for (auto &c : cases)
            EXPECT_EQ(SelectValue(c.relid, (Expr *)MakeSubPlan(c.relid, c.kind, c.exprs)), c.want)
                << (int)c.kind;
        /* The same IN tests through a hash table of the sub-select's rows. */
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(SelectValue(cases[i].relid, (Expr *)MakeSubPlan(cases[i].relid, ANY_SUBLINK,
                                                                      cases[i].exprs, true)),
                      cases[i].want)
                << i;
        EXPECT_ZQ_ERROR(SelectValue(two, (Expr *)MakeSubPlan(two, EXPR_SUBLINK, NIL)),
                        ERRCODE_CARDINALITY_VIOLATION,
                        "more than one row returned by a subquery used as an expression");
    });
}

TEST_F(ExecutorTest, InitPlansSetParameters)
{
    InBackend([] {
        Oid one = Table("one", {Int4(41)});
        Oid two = Table("two", {Int4(1), Int4(2)});
        /* SELECT $0 + 1 with $0 = (SELECT a FROM one). */
        SubPlan *init = MakeSubPlan(one, EXPR_SUBLINK, NIL);
        init->setParam = list_make1_int(0);
        EXPECT_EQ(SelectValue(one, Op("int4pl", ExecParam(0), Int4(1)), list_make1(init)), "42");
        init = MakeSubPlan(two, EXPR_SUBLINK, NIL);
        init->setParam = list_make1_int(0);
        EXPECT_ZQ_ERROR(SelectValue(two, ExecParam(0), list_make1(init)),
                        ERRCODE_CARDINALITY_VIOLATION,
                        "more than one row returned by a subquery used as an expression");
        /* An init plan evaluated as an expression is an inconsistent plan. */
        init = MakeSubPlan(one, EXPR_SUBLINK, NIL);
        init->setParam = list_make1_int(0);
        EXPECT_ZQ_ERROR(SelectValue(one, (Expr *)init), ERRCODE_INTERNAL_ERROR,
                        "cannot set parent params from subquery");
    });
}
