/*
 * The selectivity, group-count, hash-bucket and index cost estimators on a
 * bootstrapped cluster, with statistics rows fabricated in zq_statistic:
 * common values with their frequencies, histograms, correlations.  The
 * relations are t(x int4, y int4) and u(x int4, y int4) built by hand
 * (planner_inputs.h), their sizes set directly.
 */
#include <cmath>
#include <vector>

#include "server/access/common/heaptuple.h"
#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/heap.h"
#include "server/catalog/indexing.h"
#include "server/catalog/rel.h"
#include "server/commands/indexcmds.h"
#include "server/foundation/fmgrprotos.h"
#include "server/nodes/makefuncs.h"
#include "server/optimizer/cost.h"
#include "server/optimizer/pathnode.h"
#include "server/optimizer/planmain.h"
#include "server/optimizer/restrictinfo.h"
#include "server/transam/xact.h"
#include "server/types/array.h"
#include "server/types/selfuncs.h"
#include "server/types/timestamp.h"
#include "server/types/varlena.h"
#include "tests/support/backend_fixture.h"
#include "tests/support/zq_test.h"
#include "tests/unit/optimizer/planner_inputs.h"

namespace
{

/* One slot of a fabricated statistics row. */
struct Slot {
    int kind;
    Oid op;                     /* sort operator, or 0 */
    std::vector<float> numbers; /* frequencies, or the correlation */
    std::vector<int> values;    /* int4 values */
    bool float_values = false;  /* stored as float4 instead: another type */
};

class SelfuncsTest : public ZqBackendTest
{
  protected:
    /* A statistics row of relid's column attnum (float4 arrays hold
     * by-reference values). */
    static void AddStats(Oid relid, int attnum, float nullfrac, float ndistinct,
                         const std::vector<Slot> &slots = {})
    {
        Datum values[Natts_zq_statistic] = {};
        char nulls[Natts_zq_statistic];
        memset(nulls, ' ', sizeof(nulls));
        values[Anum_zq_statistic_starelid - 1] = ObjectIdGetDatum(relid);
        values[Anum_zq_statistic_staattnum - 1] = Int16GetDatum(attnum);
        values[Anum_zq_statistic_stanullfrac - 1] = Float4GetDatum(nullfrac);
        values[Anum_zq_statistic_stawidth - 1] = Int32GetDatum(4);
        values[Anum_zq_statistic_stadistinct - 1] = Float4GetDatum(ndistinct);
        for (int i = 0; i < 4; i++) {
            const Slot *s = i < (int)slots.size() ? &slots[i] : nullptr;
            values[Anum_zq_statistic_stakind1 - 1 + i] = Int16GetDatum(s ? s->kind : 0);
            values[Anum_zq_statistic_staop1 - 1 + i] = ObjectIdGetDatum(s ? s->op : 0);
            nulls[Anum_zq_statistic_stanumbers1 - 1 + i] = 'n';
            nulls[Anum_zq_statistic_stavalues1 - 1 + i] = 'n';
            if (s != nullptr && !s->numbers.empty()) {
                std::vector<Datum> d;
                for (float f : s->numbers)
                    d.push_back(Float4GetDatum(f));
                values[Anum_zq_statistic_stanumbers1 - 1 + i] = PointerGetDatum(
                    construct_array(d.data(), (int)d.size(), FLOAT4OID, 4, false, 'i'));
                nulls[Anum_zq_statistic_stanumbers1 - 1 + i] = ' ';
            }
            if (s != nullptr && !s->values.empty()) {
                std::vector<Datum> d;
                for (int v : s->values)
                    d.push_back(s->float_values ? Float4GetDatum((float)v) : Int32GetDatum(v));
                values[Anum_zq_statistic_stavalues1 - 1 + i] = PointerGetDatum(
                    construct_array(d.data(), (int)d.size(), s->float_values ? FLOAT4OID : INT4OID,
                                    4, !s->float_values, 'i'));
                nulls[Anum_zq_statistic_stavalues1 - 1 + i] = ' ';
            }
        }
        Relation rel = heap_open(ZQ_STATISTIC_RELATION_ID, RowExclusiveLock);
        HeapTuple tuple = heap_formtuple(RelationGetDescr(rel), values, nulls);
        simple_heap_insert(rel, tuple);
        CatalogUpdateIndexes(rel, tuple);
        heap_close(rel, RowExclusiveLock);
        CommandCounterIncrement();
    }

    /* Runs fn in a backend inside a transaction, with tables t and u. */
    void WithTables(const std::function<void(Oid, Oid)> &fn)
    {
        InBackend([&fn] { fn(CreateXYTable("t"), CreateXYTable("u")); });
    }

    /* A planner state over t and u with their base relations, each of
     * tuples rows. */
    static PlannerInfo *Planner(Oid t, Oid u, double tuples)
    {
        PlannerInfo *root = PlannerFor(
            list_make2(TableRte(t, "t", {"x", "y"}), TableRte(u, "u", {"x", "y"})));
        add_base_rels_to_query(root, (Node *)root->parse->jointree);
        for (int i = 1; i <= 2; i++) {
            RelOptInfo *rel = find_base_rel(root, i);
            rel->tuples = rel->rows = tuples;
        }
        return root;
    }
};

/* An estimator of operator op called as the planner calls it. */
double Restriction(ZQFunction estimator, PlannerInfo *root, Node *left, const char *op, Node *right)
{
    return DatumGetFloat8(DirectFunctionCall4(estimator, PointerGetDatum(root),
                                              ObjectIdGetDatum(IntOp(op)),
                                              PointerGetDatum(list_make2(left, right)),
                                              Int32GetDatum(0)));
}

double Join(ZQFunction estimator, PlannerInfo *root, Oid op, Node *left, Node *right,
            JoinType jointype = JOIN_INNER)
{
    return DatumGetFloat8(DirectFunctionCall4(estimator, PointerGetDatum(root),
                                              ObjectIdGetDatum(op),
                                              PointerGetDatum(list_make2(left, right)),
                                              Int16GetDatum(jointype)));
}

Const *NullInt()
{
    return makeConst(INT4OID, 4, 0, true, true);
}

/* An int4 value known only when the query runs. */
Node *RunTimeValue()
{
    Param *p = makeNode(Param);
    p->paramkind = PARAM_NUM;
    p->paramid = 1;
    p->paramtype = INT4OID;
    return (Node *)p;
}

TEST_F(SelfuncsTest, RestrictionEstimatesFromStatistics)
{
    WithTables([](Oid t, Oid u) {
        /* t.x: 10 common values (5 third) summing to 0.5, 10% nulls, 100
         * distinct; t.y: a histogram 0, 10, ..., 100 and no common values */
        AddStats(t, 1, 0.1f, 100,
                 {{STATISTIC_KIND_MCV, IntOp("="),
                   {0.147f, 0.1f, 0.06f, 0.05f, 0.04f, 0.03f, 0.03f, 0.02f, 0.02f, 0.003f},
                   {1, 3, 5, 7, 9, 11, 13, 15, 17, 19}}});
        AddStats(t, 2, 0.0f, -1.0f,
                 {{STATISTIC_KIND_HISTOGRAM, IntOp("<"), {},
                   {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}}});
        /* u.x: common values stored as float4, u.y: two frequencies for one
         * value; both slots count as missing */
        AddStats(u, 1, 0.2f, 50, {{STATISTIC_KIND_MCV, IntOp("="), {0.5f}, {5}, true}});
        AddStats(u, 2, 0.2f, 50, {{STATISTIC_KIND_MCV, IntOp("="), {0.5f, 0.1f}, {5}}});
        PlannerInfo *root = Planner(t, u, 1000);
        Node *tx = (Node *)IntVar(1, 1), *ty = (Node *)IntVar(1, 2), *ux = (Node *)IntVar(2, 1);
        Node *uy = (Node *)IntVar(2, 2);
        struct Case {
            const char *what;
            ZQFunction estimator;
            Node *left;
            const char *op;
            Node *right;
            double expected;
        } cases[] = {
            {"third common value", eqsel, tx, "=", (Node *)IntConst(5), 0.06},
            {"written the other way", eqsel, (Node *)IntConst(5), "=", tx, 0.06},
            {"not common: capped at the least frequency", eqsel, tx, "=", (Node *)IntConst(4),
             0.003},
            {"= NULL", eqsel, tx, "=", (Node *)NullInt(), 0.0},
            {"< NULL", scalarltsel, tx, "<", (Node *)NullInt(), 0.0},
            {"<> a common value", neqsel, tx, "<>", (Node *)IntConst(5), 0.94},
            {"a slot of another type is missing: 0.8 / 50", eqsel, ux, "=", (Node *)IntConst(5),
             0.8 / 50},
            {"a slot of another length likewise", eqsel, uy, "=", (Node *)IntConst(5), 0.8 / 50},
            {"unique column: 1/1000", eqsel, ty, "=", (Node *)IntConst(5), 0.001},
            {"inside the third bin", scalarltsel, ty, "<", (Node *)IntConst(25), 0.25},
            {"5 < col is col > 5", scalarltsel, (Node *)IntConst(25), "<", ty, 0.75},
            {"below the first bound", scalarltsel, ty, "<", (Node *)IntConst(-5), 0.0001},
            {"above the last bound", scalarltsel, ty, "<", (Node *)IntConst(500), 0.9999},
            {"no histogram: half the rest plus matching common values", scalarltsel, tx, "<",
             (Node *)IntConst(4), 0.4 * 0.5 + 0.147 + 0.1},
            {"a run-time value", scalargtsel, ty, ">", RunTimeValue(), 1.0 / 3.0},
            {"= a run-time value: an average value", eqsel, tx, "=", RunTimeValue(), 0.9 / 100},
            {"a column on both sides: 0.005", eqsel, tx, "=", ty, 0.005},
        };
        for (const Case &c : cases)
            EXPECT_NEAR(Restriction(c.estimator, root, c.left, c.op, c.right), c.expected, 1e-6)
                << c.what;

        /* not a common value, with a least frequency above the average:
         * (1 - 0.5 - 0.1) / (100 - 10) */
        ExaminedVariable var;
        examine_variable(root, tx, 0, &var);
        EXPECT_EQ(get_variable_numdistinct(&var), 100.0);
        ReleaseVariableStats(&var);
        Oid v = CreateXYTable("v");
        AddStats(v, 1, 0.1f, 100,
                 {{STATISTIC_KIND_MCV, IntOp("="),
                   {0.1f, 0.1f, 0.05f, 0.05f, 0.05f, 0.05f, 0.03f, 0.03f, 0.02f, 0.02f},
                   {1, 3, 5, 7, 9, 11, 13, 15, 17, 19}}});
        PlannerInfo *vroot = PlannerFor(list_make1(TableRte(v, "v", {"x", "y"})));
        add_base_rels_to_query(vroot, (Node *)vroot->parse->jointree);
        EXPECT_NEAR(Restriction(eqsel, vroot, (Node *)IntVar(1, 1), "=", (Node *)IntConst(4)),
                    0.4 / 90, 1e-7);
        /* without statistics: 1/200 */
        EXPECT_DOUBLE_EQ(Restriction(eqsel, vroot, (Node *)IntVar(1, 2), "=", (Node *)IntConst(4)),
                         0.005);
    });
}

TEST_F(SelfuncsTest, NullAndBooleanTests)
{
    WithTables([](Oid t, Oid u) {
        AddStats(t, 1, 0.3f, 10);
        PlannerInfo *root = Planner(t, u, 1000);
        Node *tx = (Node *)IntVar(1, 1), *ux = (Node *)IntVar(2, 1);
        EXPECT_NEAR(nulltestsel(root, IS_NULL, tx, 0), 0.3, 1e-7);
        EXPECT_NEAR(nulltestsel(root, IS_NOT_NULL, tx, 0), 0.7, 1e-7);
        EXPECT_DOUBLE_EQ(nulltestsel(root, IS_NULL, ux, 0), 0.005);
        EXPECT_DOUBLE_EQ(nulltestsel(root, IS_NOT_NULL, ux, 0), 0.995);
        EXPECT_ZQ_ERROR(nulltestsel(root, (NullTestType)7, tx, 0), ERRCODE_INTERNAL_ERROR,
                        "unrecognized nulltesttype: 7");
        /* a boolean expression without statistics */
        Node *cond = (Node *)IntClause(ux, "=", (Node *)IntConst(1));
        EXPECT_DOUBLE_EQ(booltestsel(root, IS_TRUE, cond, 0, JOIN_INNER), 0.005);
        EXPECT_DOUBLE_EQ(booltestsel(root, IS_NOT_TRUE, cond, 0, JOIN_INNER), 0.995);
        EXPECT_DOUBLE_EQ(booltestsel(root, IS_UNKNOWN, cond, 0, JOIN_INNER), 0.005);
        /* a bool expression has two distinct values */
        ExaminedVariable var;
        examine_variable(root, cond, 0, &var);
        EXPECT_EQ(get_variable_numdistinct(&var), 2.0);
        EXPECT_EQ(var.relation, find_base_rel(root, 2));
        ReleaseVariableStats(&var);
    });
}

TEST_F(SelfuncsTest, PatternsAndPrefixes)
{
    InBackend([] {
        auto text = [](const char *s) { return string_to_const(s, TEXTOID); };
        auto str = [](Const *c) {
            return c == nullptr ? std::string("(none)")
                                : std::string(DatumGetCString(
                                      DirectFunctionCall1(textout, c->constvalue)));
        };
        struct Case {
            const char *pattern;
            Pattern_Type ptype;
            Pattern_Prefix_Status status;
            const char *prefix, *rest;
            double restsel;
        } cases[] = {
            {"abc", Pattern_Type_Like, Pattern_Prefix_Exact, "abc", "", 1.0},
            {"abc%", Pattern_Type_Like, Pattern_Prefix_Partial, "abc", "%", 1.0},
            {"%abc", Pattern_Type_Like, Pattern_Prefix_None, "(none)", "%abc", 0.008},
            {"a\\%b", Pattern_Type_Like, Pattern_Prefix_Exact, "a%b", "", 1.0},
            {"ab1%", Pattern_Type_Like_IC, Pattern_Prefix_None, "(none)", "ab1%", 0.04},
            {"^abc", Pattern_Type_Regex, Pattern_Prefix_Partial, "abc", "", 1.0},
            {"^abc$", Pattern_Type_Regex, Pattern_Prefix_Exact, "abc", "", 1.0},
            {"^ab*c", Pattern_Type_Regex, Pattern_Prefix_Partial, "a", "b*c", 0.4},
            {"^ab+c", Pattern_Type_Regex, Pattern_Prefix_Partial, "ab", "b+c", 0.4},
            {"^(ab|cd)", Pattern_Type_Regex, Pattern_Prefix_None, "(none)", "(ab|cd)", 0.4},
            {"^ab|cd", Pattern_Type_Regex, Pattern_Prefix_None, "(none)", "^ab|cd", 0.24},
            {"abc", Pattern_Type_Regex, Pattern_Prefix_None, "(none)", "abc", 0.04},
            {"[^x]y$", Pattern_Type_Regex, Pattern_Prefix_None, "(none)", "[^x]y$", 0.15},
        };
        for (const Case &c : cases) {
            Const *prefix, *rest;
            EXPECT_EQ(pattern_fixed_prefix(text(c.pattern), c.ptype, &prefix, &rest), c.status)
                << c.pattern;
            EXPECT_EQ(str(prefix), c.prefix) << c.pattern;
            EXPECT_EQ(str(rest), c.rest) << c.pattern;
            EXPECT_NEAR(pattern_selectivity(rest, c.ptype), c.restsel, 1e-9) << c.pattern;
        }

        /* the next greater string */
        EXPECT_EQ(str(make_greater_string(text("abc"))), "abd");
        Const *b = make_greater_string(string_to_bytea_const("a\xff", 2));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(VARSIZE(DatumGetPointer(b->constvalue)), (unsigned)VARHDRSZ + 1);
        EXPECT_EQ(VARDATA(DatumGetPointer(b->constvalue))[0], 'b');
        EXPECT_EQ(make_greater_string(string_to_bytea_const("\xff", 1)), nullptr);

        /* bytea: no case-insensitive or regular-expression matching */
        Const *bytes = string_to_bytea_const("ab", 2);
        Const *prefix, *rest;
        EXPECT_ZQ_ERROR(pattern_fixed_prefix(bytes, Pattern_Type_Like_IC, &prefix, &rest),
                        ERRCODE_FEATURE_NOT_SUPPORTED,
                        "case insensitive matching not supported on type bytea");
        EXPECT_ZQ_ERROR(pattern_fixed_prefix(bytes, Pattern_Type_Regex, &prefix, &rest),
                        ERRCODE_FEATURE_NOT_SUPPORTED,
                        "regular-expression matching not supported on type bytea");
        /* a bytea prefix may hold any byte, a trailing backslash included */
        EXPECT_EQ(pattern_fixed_prefix(string_to_bytea_const("a\0\\", 3), Pattern_Type_Like,
                                       &prefix, &rest),
                  Pattern_Prefix_Exact);
        EXPECT_EQ(VARSIZE(DatumGetPointer(prefix->constvalue)), (unsigned)VARHDRSZ + 2);
    });
}

TEST_F(SelfuncsTest, CaseInsensitiveLikeOnByteaFailsAtPlanning)
{
    WithTables([](Oid t, Oid u) {
        PlannerInfo *root = Planner(t, u, 1000);
        Var *col = makeVar(1, 1, BYTEAOID, -1, 0);
        List *args = list_make2(col, string_to_bytea_const("a%", 2));
        auto call = [&](ZQFunction f) {
            return DatumGetFloat8(DirectFunctionCall4(f, PointerGetDatum(root), ObjectIdGetDatum(0),
                                                      PointerGetDatum(args), Int32GetDatum(0)));
        };
        EXPECT_ZQ_ERROR(call(iclikesel), ERRCODE_FEATURE_NOT_SUPPORTED,
                        "case insensitive matching not supported on type bytea");
        EXPECT_ZQ_ERROR(call(regexnesel), ERRCODE_FEATURE_NOT_SUPPORTED,
                        "regular-expression matching not supported on type bytea");
        /* the variable on the right or a pattern known only at run time:
         * the default */
        args = list_make2(string_to_bytea_const("a%", 2), col);
        EXPECT_DOUBLE_EQ(call(likesel), 0.005);
        EXPECT_DOUBLE_EQ(call(nlikesel), 0.995);
    });
}

TEST_F(SelfuncsTest, ScalarConversions)
{
    InBackend([] {
        double v, lo, hi;
        auto text = [](const char *s) { return PointerGetDatum(text_from_bytes(s, strlen(s))); };
        /* "C" collation: the prefix ab goes, c, m, z are placed in a..z */
        ASSERT_TRUE(convert_to_scalar(text("abm"), TEXTOID, &v, text("abc"), text("abz"), TEXTOID,
                                      &lo, &hi));
        EXPECT_DOUBLE_EQ(v, 12.0 / 26);
        EXPECT_DOUBLE_EQ(lo, 2.0 / 26);
        EXPECT_DOUBLE_EQ(hi, 25.0 / 26);

        Interval month = {0, 0, 1};
        Datum m = PointerGetDatum(&month);
        ASSERT_TRUE(convert_to_scalar(m, INTERVALOID, &v, m, m, INTERVALOID, &lo, &hi));
        EXPECT_DOUBLE_EQ(v, 2629800.0);

        /* numbers, and a type with no conversion */
        ASSERT_TRUE(convert_to_scalar(Int32GetDatum(-7), INT4OID, &v, Int32GetDatum(0),
                                      Int32GetDatum(9), INT4OID, &lo, &hi));
        EXPECT_EQ(v, -7.0);
        EXPECT_EQ(hi, 9.0);
        EXPECT_FALSE(convert_to_scalar(Int32GetDatum(1), POINTOID, &v, 0, 0, POINTOID, &lo, &hi));
        EXPECT_EQ(v, 0.0);

        /* IPv6 addresses differing after the fifth byte convert alike */
        auto inet_of = [](const char *s) {
            return DirectFunctionCall1(inet_in, CStringGetDatum(s));
        };
        EXPECT_EQ(convert_network_to_scalar(inet_of("2001:db8:ff00::1"), INETOID),
                  convert_network_to_scalar(inet_of("2001:db8:ffff::2"), INETOID));
        EXPECT_EQ(convert_network_to_scalar(inet_of("10.0.0.1"), INETOID),
                  ((2.0 * 256 + 10) * 256 * 256 * 256) + 1);
    });
}

TEST_F(SelfuncsTest, JoinsGroupsAndHashBuckets)
{
    WithTables([](Oid t, Oid u) {
        AddStats(t, 1, 0, 100);
        AddStats(u, 1, 0, 1000);
        AddStats(t, 2, 0, 100,
                 {{STATISTIC_KIND_MCV, IntOp("="), {0.5f, 0.1f}, {1, 2}}});
        AddStats(u, 2, 0, 100,
                 {{STATISTIC_KIND_MCV, IntOp("="), {0.2f, 0.3f}, {2, 3}}});
        PlannerInfo *root = Planner(t, u, 10000);
        Node *tx = (Node *)IntVar(1, 1), *ux = (Node *)IntVar(2, 1);
        Node *ty = (Node *)IntVar(1, 2), *uy = (Node *)IntVar(2, 2);

        /* no common values: 1 / max(100, 1000) */
        EXPECT_DOUBLE_EQ(Join(eqjoinsel, root, IntOp("="), tx, ux), 0.001);
        EXPECT_DOUBLE_EQ(Join(neqjoinsel, root, IntOp("<>"), tx, ux), 0.999);
        EXPECT_DOUBLE_EQ(Join(scalarltjoinsel, root, IntOp("<"), tx, ux), 1.0 / 3.0);
        Oid tideq = compatible_oper_opid(list_make1(makeString(pstrdup("="))), TIDOID, TIDOID,
                                         false);
        EXPECT_DOUBLE_EQ(Join(neqjoinsel, root, tideq, tx, ux), 0.995); /* no negator */
        EXPECT_ZQ_ERROR(DirectFunctionCall4(eqjoinsel, PointerGetDatum(root),
                                            ObjectIdGetDatum(IntOp("=")),
                                            PointerGetDatum(list_make1(tx)), Int16GetDatum(0)),
                        ERRCODE_INTERNAL_ERROR, "join operator should take two arguments");

        /* common values 2 match: 0.1 x 0.2, then the rest of each side
         * over the other's distinct values beyond its matches */
        double p = 0.1f * 0.2f;
        double s1 = p + 0.5f * 0.5f / 98 + 0.4f * (0.5f + 0.3f) / 99;
        double s2 = p + 0.3f * 0.4f / 98 + 0.5f * (0.4f + 0.5f) / 99;
        EXPECT_NEAR(Join(eqjoinsel, root, IntOp("="), ty, uy), std::min(s1, s2), 1e-7);

        /* groups: two columns of one table of 10000 rows with 100 distinct
         * values each make at most 1000 groups; a volatile expression
         * makes one a row; a constant none */
        EXPECT_EQ(estimate_num_groups(root, list_make2(tx, ty), 10000), 1000.0);
        EXPECT_EQ(estimate_num_groups(root, list_make2(tx, ux), 1e9), 100000.0);
        EXPECT_EQ(estimate_num_groups(root, list_make1(IntConst(3)), 500), 1.0);
        FuncExpr *random = makeNode(FuncExpr);
        random->funcid = F_DRANDOM;
        random->funcresulttype = FLOAT8OID;
        EXPECT_EQ(estimate_num_groups(root, list_make2(tx, random), 500), 500.0);
        /* half the rows left by the conditions: half the groups */
        find_base_rel(root, 1)->rows = 5000;
        EXPECT_EQ(estimate_num_groups(root, list_make1(tx), 10000), 50.0);

        find_base_rel(root, 1)->rows = 10000;

        /* hash buckets: nothing known (an expression); 1000 distinct values
         * in 100 buckets; a common value of 0.5 against an average of 0.01 */
        Node *sum = (Node *)make_opclause(IntOp("+"), INT4OID, false, (Expr *)ux,
                                          (Expr *)IntConst(1));
        EXPECT_DOUBLE_EQ(estimate_hash_bucketsize(root, sum, 1000), 0.1);
        EXPECT_DOUBLE_EQ(estimate_hash_bucketsize(root, ux, 100), 0.01);
        EXPECT_NEAR(estimate_hash_bucketsize(root, ty, 1000), 0.01 * 0.5 / 0.01, 1e-7);
    });
}

TEST_F(SelfuncsTest, MergeScansInJoinsAndEquivalentGroups)
{
    WithTables([](Oid t, Oid u) {
        /* t.x ranges up to 100 (100 distinct values), u.x up to 50 (1000);
         * t.y and u.y have common values */
        AddStats(t, 1, 0, 100,
                 {{STATISTIC_KIND_HISTOGRAM, IntOp("<"), {},
                   {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}}});
        AddStats(u, 1, 0, 1000, {{STATISTIC_KIND_HISTOGRAM, IntOp("<"), {}, {0, 25, 50}}});
        AddStats(t, 2, 0, 100, {{STATISTIC_KIND_MCV, IntOp("="), {0.5f, 0.1f}, {1, 2}}});
        AddStats(u, 2, 0, 100, {{STATISTIC_KIND_MCV, IntOp("="), {0.2f, 0.3f}, {2, 3}}});

        /* t JOIN u ON t.x = u.x, the equality known to the planner */
        FromExpr *from = makeNode(FromExpr);
        from->fromlist = list_make2(Ref(1), Ref(2));
        Expr *clause = IntClause((Node *)IntVar(1, 1), "=", (Node *)IntVar(2, 1));
        from->quals = (Node *)list_make1(clause);
        PlannerInfo *root = PlannerFor(
            list_make2(TableRte(t, "t", {"x", "y"}), TableRte(u, "u", {"x", "y"})), (Node *)from);
        add_base_rels_to_query(root, (Node *)from);
        distribute_quals_to_rels(root, (Node *)from, false);
        for (int i = 1; i <= 2; i++)
            find_base_rel(root, i)->tuples = find_base_rel(root, i)->rows = 1000;

        /* the left input is read up to 50, the right one to its end */
        Selectivity left, right;
        mergejoinscansel(root, (Node *)clause, &left, &right);
        EXPECT_DOUBLE_EQ(left, 0.5);
        EXPECT_DOUBLE_EQ(right, 1.0);
        /* without a maximum on one side (an expression without
         * statistics) both are read to the end */
        Node *plus1 = (Node *)make_opclause(IntOp("+"), INT4OID, false, (Expr *)IntVar(1, 1),
                                            (Expr *)IntConst(1));
        mergejoinscansel(root, (Node *)IntClause(plus1, "=", (Node *)IntVar(2, 1)), &left, &right);
        EXPECT_EQ(left, 1.0);
        EXPECT_EQ(right, 1.0);

        /* an IN join counts each inner value once: side 2's frequencies
         * and null fraction become 1/100 */
        Node *ty = (Node *)IntVar(1, 2), *uy = (Node *)IntVar(2, 2);
        double f = (float4)(1.0 / 100);
        double p = 0.1f * f, other2 = 1 - f - f - f;
        double s1 = p + 0.5f * other2 / 98 + (1 - 0.1f - 0.5f) * (other2 + f) / 99;
        double s2 = p + f * (1 - 0.1f - 0.5f) / 98 + other2 * ((1 - 0.1f - 0.5f) + 0.5f) / 99;
        EXPECT_NEAR(Join(eqjoinsel, root, IntOp("="), ty, uy, JOIN_IN), std::min(s1, s2), 1e-7);

        /* grouping by two columns the join makes equal counts the one with
         * fewer distinct values, in either order */
        Node *tx = (Node *)IntVar(1, 1), *ux = (Node *)IntVar(2, 1);
        EXPECT_EQ(estimate_num_groups(root, list_make2(tx, ux), 1e6), 100.0);
        EXPECT_EQ(estimate_num_groups(root, list_make2(ux, tx), 1e6), 100.0);
    });
}

TEST_F(SelfuncsTest, BTreeCosts)
{
    WithTables([](Oid t, Oid u) {
        PlannerInfo *root = Planner(t, u, 1000);
        RelOptInfo *rel = find_base_rel(root, 1);
        Oid int4ops = GetDefaultOpClass(INT4OID, BTREE_AM_OID);
        auto index_on = [&](std::vector<int> cols, bool unique) {
            IndexOptInfo *index = makeNode(IndexOptInfo);
            index->indexoid = 4242;
            index->rel = rel;
            index->ncolumns = (int)cols.size();
            index->indexKeys = palloc_array(int, cols.size());
            index->opclasses = palloc0_array(Oid, cols.size() + 1);
            index->sortOps = palloc0_array(Oid, cols.size() + 1);
            for (size_t i = 0; i < cols.size(); i++) {
                index->indexKeys[i] = cols[i];
                index->opclasses[i] = int4ops;
                index->sortOps[i] = IntOp("<");
            }
            index->unique = unique;
            index->pages = 10;
            index->tuples = 1000;
            return index;
        };
        auto qual = [](int col, const char *op, int value) {
            return make_restrictinfo(IntClause((Node *)IntVar(1, col), op, (Node *)IntConst(value)),
                                     true, false, nullptr);
        };
        struct Result {
            Cost startup, total;
            Selectivity sel;
            double correlation;
        };
        auto cost = [&](IndexOptInfo *index, List *quals) {
            Result r;
            OidFunctionCall7(F_BTCOSTESTIMATE, PointerGetDatum(root), PointerGetDatum(index),
                             PointerGetDatum(quals), PointerGetDatum(&r.startup),
                             PointerGetDatum(&r.total), PointerGetDatum(&r.sel),
                             PointerGetDatum(&r.correlation));
            return r;
        };
        /* cost of n entries read on the index's pages */
        auto expected_total = [](double n, int nquals) {
            double pages = std::ceil(n / 1000 * 9 + 1);
            return pages + n * (cpu_index_tuple_cost + nquals * cpu_operator_cost);
        };

        /* a unique key fully given: exactly one entry */
        Result r = cost(index_on({1}, true), list_make1(qual(1, "=", 5)));
        EXPECT_DOUBLE_EQ(r.total, expected_total(1, 1));
        EXPECT_DOUBLE_EQ(r.sel, 0.005);
        EXPECT_EQ(r.correlation, 0.0);

        /* (x, y) with x > 5 and y = 3: only x bounds the scan (1000 / 3
         * entries) while both conditions are costed; with x = 1 and y < 10
         * both bound it (1000 x 0.005 / 3) */
        IndexOptInfo *xy = index_on({1, 2}, false);
        r = cost(xy, list_make2(qual(1, ">", 5), qual(2, "=", 3)));
        EXPECT_DOUBLE_EQ(r.total, expected_total(1000.0 / 3, 2));
        r = cost(xy, list_make2(qual(1, "=", 1), qual(2, "<", 10)));
        EXPECT_DOUBLE_EQ(r.total, expected_total(1000 * 0.005 / 3, 2));

        /* correlation of the first column; discounted for the second only
         * when the rows of one first value fill more than a page (x: 1000
         * distinct values on 10 pages; y below) */
        rel->pages = 10;
        AddStats(t, 1, 0, -1, {{STATISTIC_KIND_CORRELATION, IntOp("<"), {1.0f}, {}}});
        EXPECT_DOUBLE_EQ(cost(xy, list_make1(qual(1, "=", 1))).correlation, 1.0);
        EXPECT_DOUBLE_EQ(cost(index_on({1}, false), list_make1(qual(1, "=", 1))).correlation,
                         1.0);

        /* one page whatever the entries; a partial index's predicate is
         * estimated with the conditions */
        IndexOptInfo *small = index_on({2}, false);
        small->pages = 1;
        small->indpred = list_make1(IntClause((Node *)IntVar(1, 1), ">", (Node *)IntConst(0)));
        Result g;
        genericcostestimate(root, small, list_make1(qual(2, "=", 1)), 0, &g.startup, &g.total,
                            &g.sel, &g.correlation);
        /* x is unique now (distinct -1), so x > 0 has no histogram: 0.5 */
        EXPECT_DOUBLE_EQ(g.sel, 0.5 * 0.005);
        EXPECT_DOUBLE_EQ(g.total, 1 + 2.5 * (cpu_index_tuple_cost + cpu_operator_cost));

        /* y: 5 distinct values, 200 rows each on 10 pages */
        AddStats(t, 2, 0, 5, {{STATISTIC_KIND_CORRELATION, IntOp("<"), {1.0f}, {}}});
        EXPECT_DOUBLE_EQ(cost(index_on({2, 1}, false), list_make1(qual(2, "=", 1))).correlation,
                         0.75);
        EXPECT_DOUBLE_EQ(cost(index_on({2}, false), list_make1(qual(2, "=", 1))).correlation,
                         1.0);
    });
}

} // namespace
