/*
 * TID scan paths: which restrictions of a base relation fix its ctid values.
 */
#include <functional>

#include "server/access/common/heaptuple.h"
#include "server/nodes/bitmapset.h"
#include "server/optimizer/paths.h"
#include "server/optimizer/restrictinfo.h"
#include "server/transam/xact.h"
#include "tests/support/backend_fixture.h"
#include "tests/support/zq_test.h"
#include "tests/unit/optimizer/planner_inputs.h"

namespace
{

// Builds base relations by hand, gives each a list of restrictions and checks whether
// create_tidscan_paths adds a TID path and how many ctid values that path carries. The small
// helpers make a ctid column, a tid constant and the equality between them, and the case table
// combines these with AND, OR and a test on an ordinary column. Everything runs in one transaction
// inside RunBackend, whose result is expected to be 0.
class TidPathTest : public ZqBackendTest
{
};

Node *Ctid(Index varno)
{
    return (Node *)makeVar(varno, SelfItemPointerAttributeNumber, TIDOID, -1, 0);
}

Node *Tid(int block, int offset)
{
    /* a tid constant: 6 bytes by reference; the values are never read */
    auto *value = palloc0_array(uint16, 3);
    // Element 0 keeps the zero from palloc0_array, so only the low 16 bits of a block number are
    // stored: Tid(0, 3) gives 0, 0, 3.
    value[1] = (uint16)block;
    value[2] = (uint16)offset;
    // The constant is passed by reference and holds a pointer to the array, which is why the array
    // is allocated and not a local variable.
    return (Node *)makeConst(TIDOID, 6, PointerGetDatum(value), false, false);
}

Node *TidEq(Node *l, Node *r)
{
    return (Node *)make_opclause(387, BOOLOID, false, (Expr *)l, (Expr *)r);
}

TEST_F(TidPathTest, RestrictionsThatFixTheCtid)
{
    EXPECT_EQ(
        RunBackend([] {
            StartTransactionCommand();
            Node *x_is_1 = (Node *)IntClause((Node *)IntVar(1, 1), "=", (Node *)IntConst(1));
            // An OR gives a path only if each arm fixes the ctid, since an arm such as x = 1 could
            // match a row anywhere. An AND arm needs just one fixing member: (0,1) from the first
            // arm and (0,3) from inside the AND make 2 values.
            struct Case {
                const char *what;
                List *quals;
                int tids; /* values of the TID path; 0: no TID path */
            } cases[] = {
                {"ctid = constant", list_make1(TidEq(Ctid(1), Tid(0, 1))), 1},
                {"constant = ctid", list_make1(TidEq(Tid(0, 1), Ctid(1))), 1},
                {"OR of two equalities",
                 list_make1(makeBoolExpr(
                     OR_EXPR, list_make2(TidEq(Ctid(1), Tid(0, 1)), TidEq(Ctid(1), Tid(0, 2))))),
                 2},
                {"OR with an arm on another column",
                 list_make1(makeBoolExpr(OR_EXPR, list_make2(TidEq(Ctid(1), Tid(0, 1)), x_is_1))),
                 0},
                {"OR arm that is an AND containing one",
                 list_make1(makeBoolExpr(
                     OR_EXPR,
                     list_make2(
                         TidEq(Ctid(1), Tid(0, 1)),
                         makeBoolExpr(AND_EXPR, list_make2(x_is_1, TidEq(Ctid(1), Tid(0, 3))))))),
                 2},
                {"ctid of another relation", list_make1(TidEq(Ctid(2), Tid(0, 1))), 0},
                {"ctid = ctid", list_make1(TidEq(Ctid(1), Ctid(1))), 0},
                {"first fixing restriction decides", list_make2(x_is_1, TidEq(Ctid(1), Tid(0, 1))),
                 1},
            };
            for (const Case &c : cases) {
                // A new relation for each case, so that no path from an earlier case is counted.
                RelOptInfo *rel = makeNode(RelOptInfo);
                rel->reloptkind = RELOPT_BASEREL;
                rel->relid = 1;
                rel->rtekind = RTE_RELATION;
                rel->relids = bms_make_singleton(1);
                ListCell *lc;
                // Each list element becomes a restriction of its own, so the elements of quals are
                // implicitly ANDed.
                foreach (lc, c.quals)
                    rel->baserestrictinfo =
                        lappend(rel->baserestrictinfo,
                                make_restrictinfo((Expr *)lfirst(lc), true, false, nullptr));
                create_tidscan_paths(makeNode(PlannerInfo), rel);
                if (c.tids == 0) {
                    EXPECT_EQ(rel->pathlist, NIL) << c.what;
                    continue;
                }
                // These assertions guard linitial and the cast below; a failure leaves the lambda
                // at once.
                ASSERT_EQ(list_length(rel->pathlist), 1) << c.what;
                Path *path = (Path *)linitial(rel->pathlist);
                ASSERT_TRUE(IsA(path, TidPath)) << c.what;
                EXPECT_EQ(list_length(((TidPath *)path)->tideval), c.tids) << c.what;
            }
            CommitTransactionCommand();
        }),
        0);
}

} // namespace
