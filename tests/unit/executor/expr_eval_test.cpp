/*
 * Expression evaluation: three-valued logic, GREATEST/LEAST, CASE with
 * nested operands, strictness, NULLIF and IS DISTINCT FROM, the NULL and
 * boolean tests, row values and their columns, and the error of a set
 * where none is accepted.  Trees are built by hand; results compared as
 * the types' output text.
 */
#include <type_traits>

#include "server/catalog/catalog_oids.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "tests/support/zq_test.h"
#include "tests/unit/executor/exec_test_util.h"

using namespace exec_test;

namespace
{

struct Case {
    const char *name;
    std::function<Expr *()> build;
    const char *expected;
};

void CheckCases(const std::vector<Case> &cases)
{
    for (const Case &c : cases)
        EXPECT_EQ(Eval(c.build()), c.expected) << c.name;
}

Expr *NullBool()
{
    return Null(BOOLOID);
}

Expr *MinMax(MinMaxOp op, std::vector<Expr *> args)
{
    MinMaxExpr *m = makeNode(MinMaxExpr);
    m->minmaxtype = INT4OID;
    m->op = op;
    for (Expr *e : args)
        m->args = lappend(m->args, e);
    return (Expr *)m;
}

Expr *BoolTest(BoolTestType t, Expr *arg)
{
    BooleanTest *b = makeNode(BooleanTest);
    b->booltesttype = t;
    b->arg = arg;
    return (Expr *)b;
}

Expr *NullTestOf(NullTestType t, Expr *arg)
{
    NullTest *n = makeNode(NullTest);
    n->nulltesttype = t;
    n->arg = arg;
    return (Expr *)n;
}

/* OpExpr-shaped NULLIF / IS DISTINCT FROM over int4eq. */
template <typename T> Expr *EqualityNode(Expr *l, Expr *r)
{
    T *n = makeNode(T);
    OpExpr *eq = (OpExpr *)Op("int4eq", l, r);
    n->opfuncid = eq->opfuncid;
    n->opresulttype = std::is_same_v<T, NullIfExpr> ? INT4OID : BOOLOID;
    n->args = eq->args;
    return (Expr *)n;
}

CaseTestExpr *CaseTest()
{
    CaseTestExpr *t = makeNode(CaseTestExpr);
    t->typeId = INT4OID;
    t->typeMod = -1;
    return t;
}

/* CASE operand WHEN value THEN result ... ELSE elseResult END over int4. */
Expr *SimpleCase(Expr *operand, std::vector<std::pair<Expr *, Expr *>> arms, Expr *elseResult)
{
    CaseExpr *c = makeNode(CaseExpr);
    c->casetype = INT4OID;
    c->arg = operand;
    for (auto &[value, result] : arms) {
        CaseWhen *w = makeNode(CaseWhen);
        w->expr = Op("int4eq", (Expr *)CaseTest(), value);
        w->result = result;
        c->args = lappend(c->args, w);
    }
    c->defresult = elseResult;
    return (Expr *)c;
}

} // namespace

TEST_F(ExecutorTest, ThreeValuedLogicAndTests)
{
    InBackend([] {
        CheckCases({
            {"AND(null,false)", [] { return And({NullBool(), Bool(false)}); }, "f"},
            {"AND(null,true)", [] { return And({NullBool(), Bool(true)}); }, "NULL"},
            {"AND(true,true)", [] { return And({Bool(true), Bool(true)}); }, "t"},
            {"OR(null,true)", [] { return Or({NullBool(), Bool(true)}); }, "t"},
            {"OR(null,false)", [] { return Or({NullBool(), Bool(false)}); }, "NULL"},
            {"OR(false,false)", [] { return Or({Bool(false), Bool(false)}); }, "f"},
            {"NOT null", [] { return Not(NullBool()); }, "NULL"},
            {"NOT true", [] { return Not(Bool(true)); }, "f"},
            {"null IS TRUE", [] { return BoolTest(IS_TRUE, NullBool()); }, "f"},
            {"null IS NOT TRUE", [] { return BoolTest(IS_NOT_TRUE, NullBool()); }, "t"},
            {"false IS FALSE", [] { return BoolTest(IS_FALSE, Bool(false)); }, "t"},
            {"null IS NOT FALSE", [] { return BoolTest(IS_NOT_FALSE, NullBool()); }, "t"},
            {"null IS UNKNOWN", [] { return BoolTest(IS_UNKNOWN, NullBool()); }, "t"},
            {"true IS NOT UNKNOWN", [] { return BoolTest(IS_NOT_UNKNOWN, Bool(true)); }, "t"},
            {"null IS NULL", [] { return NullTestOf(IS_NULL, Null(INT4OID)); }, "t"},
            {"1 IS NOT NULL", [] { return NullTestOf(IS_NOT_NULL, Int4(1)); }, "t"},
        });
    });
}

TEST_F(ExecutorTest, ComparisonsAndNullHandlingFunctions)
{
    InBackend([] {
        CheckCases({
            {"GREATEST(1,null,3)", [] { return MinMax(IS_GREATEST, {Int4(1), Null(INT4OID), Int4(3)}); }, "3"},
            {"LEAST(4,null,2,7)", [] { return MinMax(IS_LEAST, {Int4(4), Null(INT4OID), Int4(2), Int4(7)}); }, "2"},
            {"GREATEST(null,null)", [] { return MinMax(IS_GREATEST, {Null(INT4OID), Null(INT4OID)}); }, "NULL"},
            {"COALESCE(null,2,3)",
             [] {
                 CoalesceExpr *c = makeNode(CoalesceExpr);
                 c->coalescetype = INT4OID;
                 c->args = list_make3(Null(INT4OID), Int4(2), Int4(3));
                 return (Expr *)c;
             },
             "2"},
            {"NULLIF(1,1)", [] { return EqualityNode<NullIfExpr>(Int4(1), Int4(1)); }, "NULL"},
            {"NULLIF(1,2)", [] { return EqualityNode<NullIfExpr>(Int4(1), Int4(2)); }, "1"},
            {"NULLIF(null,1)", [] { return EqualityNode<NullIfExpr>(Null(INT4OID), Int4(1)); }, "NULL"},
            {"null IS DISTINCT FROM null", [] { return EqualityNode<DistinctExpr>(Null(INT4OID), Null(INT4OID)); }, "f"},
            {"1 IS DISTINCT FROM null", [] { return EqualityNode<DistinctExpr>(Int4(1), Null(INT4OID)); }, "t"},
            {"1 IS DISTINCT FROM 1", [] { return EqualityNode<DistinctExpr>(Int4(1), Int4(1)); }, "f"},
            /* Strict: int4div is not called (it would divide by zero). */
            {"int4div(null,0)", [] { return Call("int4div", {Null(INT4OID), Int4(0)}); }, "NULL"},
            {"(2+3)*2", [] { return Op("int4mul", Op("int4pl", Int4(2), Int4(3)), Int4(2)); }, "10"},
        });
    });
}

TEST_F(ExecutorTest, CaseInsideCaseRestoresTheOuterTestValue)
{
    InBackend([] {
        /* CASE 3 WHEN (CASE 5 WHEN 5 THEN 4 END) THEN 10 WHEN 3 THEN 30 ELSE 0 END:
         * the second arm must see 3 again after the inner CASE ran. */
        Expr *inner = SimpleCase(Int4(5), {{Int4(5), Int4(4)}}, nullptr);
        EXPECT_EQ(Eval(SimpleCase(Int4(3), {{inner, Int4(10)}, {Int4(3), Int4(30)}}, Int4(0))),
                  "30");
        /* An inner CASE as the operand: CASE (CASE 5 WHEN 5 THEN 1 ELSE 2 END)
         * WHEN 2 THEN 20 WHEN 1 THEN 10 END. */
        inner = SimpleCase(Int4(5), {{Int4(5), Int4(1)}}, Int4(2));
        EXPECT_EQ(Eval(SimpleCase(inner, {{Int4(2), Int4(20)}, {Int4(1), Int4(10)}}, nullptr)),
                  "10");
        /* No arm matches and no ELSE: null. */
        EXPECT_EQ(Eval(SimpleCase(Int4(3), {{Int4(1), Int4(1)}}, nullptr)), "NULL");
    });
}

TEST_F(ExecutorTest, RowValuesAndTheirColumns)
{
    InBackend([] {
        RowExpr *row = makeNode(RowExpr);
        row->row_typeid = RECORDOID;
        row->args = list_make3(Int4(7), Null(INT4OID), Text("x"));
        FieldSelect *fs = makeNode(FieldSelect);
        fs->arg = (Expr *)row;
        fs->fieldnum = 3;
        fs->resulttype = TEXTOID;
        fs->resulttypmod = -1;
        EXPECT_EQ(Eval((Expr *)fs), "x");

        ExecutorState *estate = CreateExecutorState();
        ExprContext *econtext = CreateExprContext(estate);
        bool isnull;
        Datum value = ExecEvalExprSwitchContext(ExecPrepareExpr((Expr *)row, estate), econtext,
                                                &isnull, nullptr);
        ASSERT_FALSE(isnull);
        HeapTupleHeaderData *tup = (HeapTupleHeaderData *)DatumGetPointer(value);
        EXPECT_EQ(DatumGetInt32(GetAttributeByNum(tup, 1, &isnull)), 7);
        EXPECT_FALSE(isnull);
        GetAttributeByName(tup, "f2", &isnull);
        EXPECT_TRUE(isnull);
        EXPECT_ZQ_ERROR(GetAttributeByNum(tup, 4, &isnull), ERRCODE_INTERNAL_ERROR,
                        "invalid attribute number 4");
        EXPECT_ZQ_ERROR(GetAttributeByNum(tup, 0, &isnull), ERRCODE_INTERNAL_ERROR,
                        "invalid attribute number 0");
        EXPECT_ZQ_ERROR(GetAttributeByName(tup, "nope", &isnull), ERRCODE_INTERNAL_ERROR,
                        "attribute \"nope\" does not exist");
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
        auto qual = [&](std::vector<Expr *> clauses) {
            List *l = NIL;
            for (Expr *e : clauses)
                l = lappend(l, e);
            return (List *)ExecPrepareExpr((Expr *)l, estate);
        };
        EXPECT_TRUE(ExecQual(NIL, econtext, false));
        EXPECT_FALSE(ExecQual(qual({Bool(true), NullBool()}), econtext, false));
        EXPECT_TRUE(ExecQual(qual({Bool(true), NullBool()}), econtext, true));
        EXPECT_FALSE(ExecQual(qual({NullBool(), Bool(false)}), econtext, true));
        /* A set-returning function in a qualification. */
        Expr *srf = Op("int4gt", Call("generate_series_int4", {Int4(1), Int4(3)}), Int4(0));
        EXPECT_ZQ_ERROR(ExecQual(qual({srf}), econtext, false), ERRCODE_FEATURE_NOT_SUPPORTED,
                        "set-valued function called in context that cannot accept a set");
        FreeExecutorState(estate);
    });
}

TEST_F(ExecutorTest, ExpressionsFromSqlText)
{
    InBackend([] {
        struct {
            const char *sql, *expected;
        } cases[] = {
            {"NULL AND false", "f"},
            {"NULL::bool AND true", "NULL"},
            {"NULL OR true", "t"},
            {"GREATEST(1, NULL, 3)", "3"},
            {"CASE 3 WHEN CASE 5 WHEN 5 THEN 4 END THEN 10 WHEN 3 THEN 30 ELSE 0 END", "30"},
            /* Strict: the division by zero is never made. */
            {"NULL::int4 / 0", "NULL"},
            /* COALESCE stops at its first non-null argument. */
            {"COALESCE(NULL, 2, 1 / 0)", "2"},
            {"NULLIF(1, 1)", "NULL"},
            {"1 IS DISTINCT FROM NULL", "t"},
            {"(2 + 3) * 2 > 9 AND 1 <> 0", "t"},
            {"'abc'::text || 'def'", "abcdef"},
        };
        for (auto &c : cases)
            EXPECT_EQ(Eval(Sql(c.sql)), c.expected) << c.sql;
        EXPECT_ZQ_ERROR(Eval(Sql("1 / 0")), ERRCODE_DIVISION_BY_ZERO, "division by zero");
    });
}
