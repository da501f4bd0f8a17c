// Constructors, parameter lists, column-reference tests and single values.
#include "server/nodes/makefuncs.h"
#include "server/nodes/params.h"
#include "server/types/datum.h"
#include "tests/support/zq_test.h"

TEST(MakeFuncs, MakeNodeTagsEveryKind)
{
    // Generated structs, a hand-written one, an abstract head, and the
    // macro spelling.
    Node *nodes[] = {makeNode<SelectStmt>(), makeNode<Value>(), makeNode<Plan>(),
                     makeNode(RangeTblEntry)};
    // Runs parallel to the nodes array above; entry i is the tag expected for node i, so the two
    // must be edited together.
    NodeTag tags[] = {T_SelectStmt, T_Value, T_Plan, T_RangeTblEntry};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(nodeTag(nodes[i]), tags[i]);
    // New nodes are zeroed, so list fields start out as NIL without being set.
    EXPECT_EQ(((SelectStmt *)nodes[0])->targetList, NIL);
}

TEST(MakeFuncs, Constructors)
{
    // The constructor also copies the table number and column into the varnoold and varoattno
    // fields.
    Var *v = makeVar(3, 2, 23, -1, 0);
    EXPECT_EQ(v->varnoold, 3u);
    EXPECT_EQ(v->varoattno, 2);

    // A true value passed as 5 is stored as 1. Without that, two true constants could differ in a
    // bytewise comparison.
    Const *b = (Const *)makeBoolConst(5, false);
    EXPECT_EQ(b->constvalue, (Datum)1);
    EXPECT_EQ(b->consttype, 16u);
    EXPECT_EQ(b->constlen, 1);
    EXPECT_TRUE(b->constbyval);
    EXPECT_TRUE(((Const *)makeBoolConst(false, true))->constisnull);

    RangeVar *rv = makeRangeVar(NULL, (char *)"t");
    EXPECT_EQ(rv->inhOpt, INH_DEFAULT);
    EXPECT_FALSE(rv->istemp);
    EXPECT_EQ(rv->catalogname, nullptr);

    // Local arrays are used because the test overwrites their first letter afterwards to see which
    // constructor kept the caller's pointer.
    char buf[8] = "alias";
    Alias *a = makeAlias(buf, NIL);
    char sbuf[8] = "str";
    Value *s = makeString(sbuf);
    buf[0] = 'X';
    sbuf[0] = 'X';
    EXPECT_STREQ(a->aliasname, "alias"); // copied
    EXPECT_STREQ(strVal(s), "Xtr");      // stored as given

    // The single name is wrapped in a one-element list of string values, and the type modifier
    // defaults to -1, meaning none.
    TypeName *tn = makeTypeName((char *)"int4");
    EXPECT_EQ(tn->typmod, -1);
    EXPECT_STREQ(strVal(linitial(tn->names)), "int4");
    A_Expr *ae = makeSimpleA_Expr(AEXPR_OP, "<", NULL, NULL);
    EXPECT_STREQ(strVal(linitial(ae->name)), "<");

    TargetEntry *tle = makeTargetEntry((Expr *)v, 1, (char *)"c", true);
    EXPECT_EQ(tle->ressortgroupref, 0u);
    // A flat copy is a new struct whose pointers still lead to the same expression and name, so
    // changes made through those pointers show in both.
    TargetEntry *flat = flatCopyTargetEntry(tle);
    EXPECT_NE(flat, tle);
    EXPECT_EQ(flat->expr, tle->expr);
    EXPECT_EQ(flat->resname, tle->resname);

    FuncExpr *f = makeFuncExpr(1, 2, NIL, COERCE_EXPLICIT_CAST);
    EXPECT_FALSE(f->funcretset);

    // Every field of a new node is zero.
    Query *q = makeNode(Query);
    const char *bytes = (const char *)q;
    // The loop starts checking after the Node header, since the tag there is not zero. Padding
    // bytes are covered as well.
    for (size_t i = 0; i < sizeof(Query); i++)
        if (i >= sizeof(Node) && bytes[i] != 0)
            ADD_FAILURE() << "byte " << i;
    // This must stay ahead of the next makeNode call, while q is still the latest node made.
    EXPECT_EQ(newNodeMacroHolder, (Node *)q);

    // A SeqScan reads as its heads.
    SeqScan *ss = makeNode(SeqScan);
    ss->scanrelid = 4;
    ss->plan_width = 9;
    Plan *p = ss;
    Scan *sc = ss;
    EXPECT_EQ(p->plan_width, 9);
    EXPECT_EQ(sc->scanrelid, 4u);
    // The plan part sits at offset zero, so a pointer to the node can be used as a pointer to its
    // head without adjustment.
    EXPECT_EQ((void *)p, (void *)ss);
}

// Pins the numeric value of selected tags, so that inserting or reordering kinds in the catalogue
// cannot silently renumber them.
TEST(NodeTags, FixedNumbers)
{
    struct {
        NodeTag tag;
        int number;
    } cases[] = {
        {T_IndexInfo, 10},
        {T_TupleTableSlot, 16},
        {T_Plan, 100},
        {T_Limit, 124},
        {T_PlanState, 200},
        {T_LimitState, 224},
        {T_Alias, 300},
        {T_Expr, 302},
        {T_Var, 303},
        {T_FromExpr, 335},
        {T_ExprState, 400},
        {T_DomainConstraintState, 418},
        {T_PlannerInfo, 500},
        {T_InClauseInfo, 519},
        {T_AllocSetContext, 601},
        {T_Value, 650},
        {T_Null, 655},
        {T_OidList, 658},
        {T_Query, 700},
        {T_AlterOwnerStmt, 771},
        {T_A_Expr, 800},
        {T_LockingClause, 828},
        {T_TriggerCallData, 900},
        {T_TIDBitmap, 902},
    };
    for (auto &c : cases)
        EXPECT_EQ((int)c.tag, c.number);
    // Plan states are the plan tags plus 100.
    EXPECT_EQ((int)T_SeqScanState, (int)T_SeqScan + 100);
    EXPECT_EQ((int)T_HashJoinState, (int)T_HashJoin + 100);
    EXPECT_EQ((int)T_SetOpState, (int)T_SetOp + 100);
}

TEST(MakeFuncs, ColumnReferenceTests)
{
    EXPECT_TRUE(var_is_inner(makeVar(INNER, 1, 23, -1, 0)));
    EXPECT_TRUE(var_is_outer(makeVar(OUTER, 1, 23, -1, 0)));
    EXPECT_TRUE(var_is_rel(makeVar(1, 1, 23, -1, 0)));
    // OUTER is a special table number, so a Var carrying it does not count as a reference to a
    // real range table entry.
    EXPECT_FALSE(var_is_rel(makeVar(OUTER, 1, 23, -1, 0)));
    // Var, Const and Param count as single values; an operator expression does not, even with no
    // arguments set.
    EXPECT_TRUE(single_node((Node *)makeVar(1, 1, 23, -1, 0)));
    EXPECT_TRUE(single_node(makeBoolConst(true, false)));
    EXPECT_TRUE(single_node((Node *)makeNode(Param)));
    EXPECT_FALSE(single_node((Node *)makeNode(OpExpr)));
}

TEST(ParamList, CopyAndLookup)
{
    // An array holding just the PARAM_INVALID terminator is the empty list, and its copy must
    // carry the terminator too, because the arrays have no separate length.
    ParamListInfoData end[1];
    end[0].kind = PARAM_INVALID;
    ParamListInfo c = copyParamList(end);
    EXPECT_EQ(c[0].kind, PARAM_INVALID);
    EXPECT_EQ(copyParamList(NULL), nullptr);

    // Zeroing first leaves the name of entry 0 null, which the check on the copy relies on.
    ParamListInfoData list[4] = {};
    list[0].kind = PARAM_NUM;
    list[0].id = 1;
    // The entry is marked null yet holds 77; the copy is expected to keep both.
    list[0].isnull = true;
    list[0].value = 77;
    list[1].kind = PARAM_NAMED;
    list[1].name = (char *)"p";
    list[1].isnull = true;
    list[2].kind = PARAM_NUM;
    list[2].id = 2;
    list[2].isnull = true;
    list[3].kind = PARAM_INVALID;
    ParamListInfo copy = copyParamList(list);
    EXPECT_EQ(copy[0].value, (Datum)77);
    // The name is duplicated, so the copy does not depend on the caller's string.
    EXPECT_NE(copy[1].name, list[1].name);
    EXPECT_STREQ(copy[1].name, "p");
    EXPECT_EQ(copy[0].name, nullptr);
    EXPECT_EQ(copy[3].kind, PARAM_INVALID);

    // Numbered parameters are matched by id and named ones by name. The last argument chooses what
    // a miss does: true returns null, false raises an error.
    EXPECT_EQ(lookupParam(list, PARAM_NUM, NULL, 2, false), &list[2]);
    EXPECT_EQ(lookupParam(list, PARAM_NAMED, "p", 0, false), &list[1]);
    EXPECT_EQ(lookupParam(list, PARAM_NUM, NULL, 9, true), nullptr);
    EXPECT_EQ(lookupParam(NULL, PARAM_NUM, NULL, 9, true), nullptr);
    EXPECT_ZQ_ERROR(lookupParam(list, PARAM_NUM, NULL, 9, false), ERRCODE_UNDEFINED_OBJECT,
                    "no value found for parameter 9");
    EXPECT_ZQ_ERROR(lookupParam(list, PARAM_NAMED, "q", 0, false), ERRCODE_UNDEFINED_OBJECT,
                    "no value found for parameter \"q\"");
    // Entry 0 now has the very kind being asked for. This kind is not supported by the lookup, and
    // the flag that quiets a miss does not quiet this error.
    list[0].kind = PARAM_EXEC;
    EXPECT_ZQ_ERROR(lookupParam(list, PARAM_EXEC, NULL, 1, true), ERRCODE_INTERNAL_ERROR,
                    "unrecognized paramkind: 15");
}

TEST(Datum, SizeCopyEqual)
{
    // The first four bytes hold the total length, low byte first, and count themselves: 4 plus the
    // 5 letters is 9.
    char var[] = "\x09\0\0\0abcde";
    EXPECT_EQ(datumGetSize(PointerGetDatum(var), false, -1), 9u);
    // A type length of -2 means a C string, whose size includes the terminator: 3 letters plus 1
    // is 4.
    EXPECT_EQ(datumGetSize(PointerGetDatum("abc"), false, -2), 4u);
    EXPECT_EQ(datumGetSize(Int32GetDatum(5), true, 4), 4u);
    // A positive length is taken as it is, so the result is 6 even though the data begins with a
    // length word of 9.
    EXPECT_EQ(datumGetSize(PointerGetDatum(var), false, 6), 6u);
    // Both variable-length forms must read the data to learn its size, so a null pointer is an
    // error for them.
    EXPECT_ZQ_ERROR(datumGetSize(PointerGetDatum(NULL), false, -1), ERRCODE_DATA_EXCEPTION,
                    "invalid Datum pointer");
    EXPECT_ZQ_ERROR(datumGetSize(PointerGetDatum(NULL), false, -2), ERRCODE_DATA_EXCEPTION,
                    "invalid Datum pointer");
    EXPECT_ZQ_ERROR(datumGetSize(PointerGetDatum(var), false, -3), ERRCODE_INTERNAL_ERROR,
                    "invalid typLen: -3");

    // A by-reference value is copied into new memory, header included; a by-value one comes back
    // unchanged, and a null pointer stays null.
    Datum c = datumCopy(PointerGetDatum(var), false, -1);
    EXPECT_NE(DatumGetPointer(c), var);
    EXPECT_EQ(memcmp(DatumGetPointer(c), var, 9), 0);
    EXPECT_EQ(datumCopy(Int32GetDatum(-4), true, 4), Int32GetDatum(-4));
    EXPECT_EQ(DatumGetPointer(datumCopy(PointerGetDatum(NULL), false, -1)), nullptr);

    EXPECT_TRUE(datumIsEqual(c, PointerGetDatum(var), false, -1));
    // Its size is 8 against 9 for the other value, so the two are unequal although the letters
    // they share agree.
    char other[] = "\x08\0\0\0abcd";
    EXPECT_FALSE(datumIsEqual(PointerGetDatum(other), PointerGetDatum(var), false, -1));
    EXPECT_TRUE(datumIsEqual(7, 7, true, 4));
    EXPECT_FALSE(datumIsEqual(7, 8, true, 4));
    // Fixed-length by-reference null pointers compare without being read.
    EXPECT_TRUE(datumIsEqual(PointerGetDatum(NULL), PointerGetDatum(NULL), false, 8));
    EXPECT_FALSE(datumIsEqual(PointerGetDatum(NULL), PointerGetDatum(var), false, 8));
}
