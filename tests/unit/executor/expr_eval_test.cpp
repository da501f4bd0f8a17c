/*
 * Expression evaluation in states that SQL cannot produce, from trees built
 * by hand: a row value's columns read by number and by name, with their
 * errors; qualifications with the result chosen for null; a set where none
 * is accepted.  What SQL reaches (three-valued logic, CASE, COALESCE, ...)
 * is in cases/expressions.test.
 */
#include "server/catalog/catalog_oids.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "tests/support/zq_test.h"
#include "tests/unit/executor/exec_test_util.h"

using namespace exec_test;

namespace
{

Expr *NullBool()
{
    return Null(BOOLOID);
}

} // namespace

TEST_F(ExecutorTest, RowValuesAndTheirColumns)
{
    InBackend([] {
        RowExpr *row = makeNode(RowExpr);
        row->row_typeid = RECORDOID;
        row->args = list_make3(Int4(7), Null(INT4OID), Text("x"));
        FieldSelect *fs = makeNode(FieldSelect);
        fs->arg = (Expr *)row;
        // Field numbers count from 1, so 3 picks the third argument, Text("x"), past the null in
        // column 2.
        fs->fieldnum = 3;
        fs->resulttype = TEXTOID;
        fs->resulttypmod = -1;
        EXPECT_EQ(Eval((Expr *)fs), "x");

        ExecutorState *estate = CreateExecutorState();
        ExprContext *econtext = CreateExprContext(estate);
        bool isnull;
        // The row comes back as a Datum holding a tuple header pointer, which the reads below
        // unpack. They all run before FreeExecutorState, because the value belongs to the executor
        // state's memory.
        Datum value = ExecEvalExprSwitchContext(ExecPrepareExpr((Expr *)row, estate), econtext,
                                                &isnull, nullptr);
        ASSERT_FALSE(isnull);
        HeapTupleHeaderData *tup = (HeapTupleHeaderData *)DatumGetPointer(value);
        EXPECT_EQ(DatumGetInt32(GetAttributeByNum(tup, 1, &isnull)), 7);
        EXPECT_FALSE(isnull);
        // The columns of an anonymous row are named f1, f2, f3 by position. The returned Datum is
        // ignored, since for the null second argument only the flag counts.
        GetAttributeByName(tup, "f2", &isnull);
        EXPECT_TRUE(isnull);
        // The row has three columns, so 4 is the first number past the end and 0 the last one
        // below the start.
        EXPECT_ZQ_ERROR(GetAttributeByNum(tup, 4, &isnull), ERRCODE_INTERNAL_ERROR,
                        "invalid attribute number 4");
        EXPECT_ZQ_ERROR(GetAttributeByNum(tup, 0, &isnull), ERRCODE_INTERNAL_ERROR,
                        "invalid attribute number 0");
        EXPECT_ZQ_ERROR(GetAttributeByName(tup, "nope", &isnull), ERRCODE_INTERNAL_ERROR,
                        "attribute \"nope\" does not exist");
        // A null row is no error: each column of it reads as null.
        EXPECT_EQ(GetAttributeByNum(nullptr, 1, &isnull), (Datum)0);
        EXPECT_TRUE(isnull);
        FreeExecutorState(estate);
    });
}

TEST_F(ExecutorTest, QualificationsAndSetsWhereNoneIsAccepted)
{
    InBackend([] {
        ExecutorState *estate = CreateExecutorState();
        ExprContext *econtext = CreateExprContext(estate);
        // Builds the implicit-AND list that ExecQual takes and prepares it afresh on each call, so
        // no evaluation state carries over between the checks.
        auto qual = [&](std::vector<Expr *> clauses) {
            List *l = NIL;
            for (Expr *e : clauses)
                l = lappend(l, e);
            return (List *)ExecPrepareExpr((Expr *)l, estate);
        };
        // An empty qualification holds, even though the result chosen for null is false.
        EXPECT_TRUE(ExecQual(NIL, econtext, false));
        // The last argument is what a null clause counts as. {true, null} therefore fails with
        // false here and passes with true on the next line.
        EXPECT_FALSE(ExecQual(qual({Bool(true), NullBool()}), econtext, false));
        EXPECT_TRUE(ExecQual(qual({Bool(true), NullBool()}), econtext, true));
        // With null counted as true, the first clause does not settle the result: evaluation goes
        // on and the false clause decides.
        EXPECT_FALSE(ExecQual(qual({NullBool(), Bool(false)}), econtext, true));
        /* A set-returning function in a qualification. */
        Expr *srf = Op("int4gt", Call("generate_series_int4", {Int4(1), Int4(3)}), Int4(0));
        // The series 1 to 3 is above 0 in every row, so the comparison itself could not fail the
        // clause. The error comes from the set as an operand.
        EXPECT_ZQ_ERROR(ExecQual(qual({srf}), econtext, false), ERRCODE_FEATURE_NOT_SUPPORTED,
                        "set-valued function called in context that cannot accept a set");
        FreeExecutorState(estate);
    });
}

