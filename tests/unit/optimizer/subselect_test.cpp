/*
 * Plan parameter sets on hand-built plans: an init-plan made from a
 * finished plan is attached to the top node of its level with its cost,
 * and a level that reads a parameter set by a deeper level's sub-plan is
 * refused.  Query-level planning of sub-links is tested from SQL text
 * (cases/subselect.test).
 */
#include <gtest/gtest.h>

#include "server/catalog/catalog_oids.h"
#include "server/nodes/bitmapset.h"
#include "server/nodes/makefuncs.h"
#include "server/optimizer/planmain.h"
#include "server/optimizer/planner.h"
#include "server/optimizer/subselect.h"
#include "tests/support/zq_test.h"

namespace
{

/* The planner's cross-level state for one test, restored afterwards. */
class SubselectTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        PlannerQueryLevel = 1;
        PlannerParamList = NIL;
        PlannerInitPlan = NIL;
        root = makeNode(PlannerInfo);
        root->parse = makeNode(Query);
    }
    void TearDown() override
    {
        PlannerQueryLevel = 0;
        PlannerParamList = NIL;
        PlannerInitPlan = NIL;
    }

    /* A Result computing tlist, with the given costs. */
    static Plan *ResultPlan(Node *expr, Cost startup, Cost total)
    {
        List *tlist = list_make1(makeTargetEntry((Expr *)expr, 1, (char *)"c", false));
        Plan *plan = (Plan *)make_result(tlist, nullptr, nullptr);
        plan->startup_cost = startup;
        plan->total_cost = total;
        return plan;
    }

    static Const *Int4(int v) { return makeConst(INT4OID, 4, Int32GetDatum(v), false, true); }

    PlannerInfo *root = nullptr;
};

TEST_F(SubselectTest, InitPlanIsAttachedToTheTopNodeWithItsCost)
{
    Param *prm = SS_make_initplan_from_plan(root, ResultPlan((Node *)Int4(1), 0, 5), INT4OID);
    ASSERT_EQ(prm->paramkind, PARAM_EXEC);
    EXPECT_EQ(prm->paramtype, (Oid)INT4OID);
    ASSERT_EQ(list_length(PlannerInitPlan), 1);
    auto *initplan = (SubPlan *)linitial(PlannerInitPlan);
    EXPECT_EQ(initplan->subLinkType, EXPR_SUBLINK);
    ASSERT_EQ(list_length(initplan->setParam), 1);
    EXPECT_EQ(linitial_int(initplan->setParam), prm->paramid);
    EXPECT_EQ(initplan->parParam, NIL);

    Plan *top = ResultPlan((Node *)prm, 1, 10);
    SS_finalize_plan(top, NIL);
    EXPECT_EQ(PlannerInitPlan, NIL);
    ASSERT_EQ(list_length(top->initPlan), 1);
    EXPECT_EQ(linitial(top->initPlan), initplan);
    /* The parameter is this level's own: read, but not from outside. */
    EXPECT_TRUE(bms_equal(top->allParam, bms_make_singleton(prm->paramid)));
    EXPECT_EQ(top->extParam, nullptr);
    EXPECT_DOUBLE_EQ(top->startup_cost, 6);
    EXPECT_DOUBLE_EQ(top->total_cost, 15);
}

TEST_F(SubselectTest, ParameterOfADeeperLevelIsRefused)
{
    PlannerQueryLevel = 2;
    Param *prm = SS_make_initplan_from_plan(root, ResultPlan((Node *)Int4(1), 0, 5), INT4OID);
    PlannerInitPlan = NIL;
    PlannerQueryLevel = 1;
    EXPECT_ZQ_ERROR(SS_finalize_plan(ResultPlan((Node *)prm, 0, 1), NIL), ERRCODE_INTERNAL_ERROR,
                    "plan should not reference subplan's variable");
}

} // namespace
