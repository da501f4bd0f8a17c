// The irregular cases of deep copy and equality.
#include "server/nodes/makefuncs.h"
#include "tests/support/zq_test.h"
#include "tests/unit/nodes/node_cases.h"

// Checks deep copy and equality where node kinds depart from plain field-by-field treatment. Most
// tests build a node, copy it or build a near twin, then change one field to see whether equality
// notices and whether the source stayed untouched. Fields that equality skips are set to different
// values on purpose, so a true result proves they were ignored. The last test compares the table
// of node cases with the operations expected for each range of tags.
TEST(NodeCopy, NullAndUnsupportedKinds)
{
    EXPECT_EQ(copyObject((Node *)NULL), nullptr);
    struct {
        NodeTag tag;
        const char *message;
    } cases[] = {
        {T_TupleTableSlot, "unrecognized node type: 16"},
        {T_ExprState, "unrecognized node type: 400"},
        {T_PrivTarget, "unrecognized node type: 823"},
        {T_Path, "unrecognized node type: 503"},
        {T_Value, "unrecognized node type: 650"},
    };
    for (auto &c : cases) {
        // Only the tag matters here: the space behind it need not match the struct that the tag
        // names, so the kind must be rejected before its fields are read.
        Node *n = newNode(sizeof(ExprState) + 64, c.tag);
        EXPECT_ZQ_ERROR(copyObject(n), ERRCODE_INTERNAL_ERROR, c.message);
        // The second node has the same tag because nodes with different tags just compare unequal,
        // without an error.
        Node *n2 = newNode(sizeof(ExprState) + 64, c.tag);
        EXPECT_ZQ_ERROR(equal(n, n2), ERRCODE_INTERNAL_ERROR, c.message);
    }
    // Plans are copied but never compared.
    SeqScan *s = makeNode(SeqScan);
    EXPECT_ZQ_ERROR(equal(s, copyObject(s)), ERRCODE_INTERNAL_ERROR, "unrecognized node type: 106");
    // A value held in an A_Const with a tag that is no value.
    A_Const *ac = makeNode(A_Const);
    // The outer node is a supported kind; the error comes from the tag of the value inside it.
    ac->val.type = T_List;
    EXPECT_ZQ_ERROR(copyObject(ac), ERRCODE_INTERNAL_ERROR, "unrecognized node type: 656");
}

TEST(NodeCopy, ConstValues)
{
    // The first four bytes hold the total length, low byte first: 12, which is the four length
    // bytes plus the eight letters. The type length of -1 makes the copy rely on it.
    char text[] = "\x0c\0\0\0abcdefgh";
    Const *byref = makeConst(25, -1, PointerGetDatum(text), false, false);
    Const *c = copyObject(byref);
    // A by-reference constant must own its bytes after copying; sharing the pointer would let a
    // change to one show in the other.
    EXPECT_NE(DatumGetPointer(c->constvalue), text);
    EXPECT_EQ(memcmp(DatumGetPointer(c->constvalue), text, 12), 0);
    EXPECT_TRUE(equal(byref, c));
    // Byte 5 is the "b", just past the length word, so the contents now differ while the lengths
    // still agree.
    DatumGetPointer(c->constvalue)[5] = 'X';
    EXPECT_FALSE(equal(byref, c));

    // A null constant keeps its value word and is not dereferenced.
    Const *null1 = makeConst(25, -1, (Datum)0x1234, true, false);
    Const *null2 = copyObject(null1);
    EXPECT_EQ(null2->constvalue, (Datum)0x1234);
    // Two null constants are equal whatever their value words hold, here 0x1234 and 99.
    null2->constvalue = 99;
    EXPECT_TRUE(equal(null1, null2));

    // A by-value constant keeps its data in the value word itself, so 7 and 8 are compared
    // directly.
    Const *i1 = makeConst(23, 4, Int32GetDatum(7), false, true);
    Const *i2 = makeConst(23, 4, Int32GetDatum(8), false, true);
    EXPECT_FALSE(equal(i1, i2));
    i2->constvalue = Int32GetDatum(7);
    EXPECT_TRUE(equal(i1, i2));
}

TEST(NodeCopy, ArraysAndPartialCopies)
{
    Sort *s = makeNode(Sort);
    // The column count tells the copy how many elements both arrays have, so it must match their
    // allocation.
    s->numCols = 1;
    s->sortColIdx = palloc_object(AttrNumber);
    s->sortColIdx[0] = 4;
    s->sortOperators = palloc_object(Oid);
    s->sortOperators[0] = 97;
    s->lefttree = (Plan *)makeNode(SeqScan);
    Sort *c = copyObject(s);
    // Writing to the copy and finding 4 still in the source proves that the array was duplicated.
    c->sortColIdx[0] = 5;
    EXPECT_EQ(s->sortColIdx[0], 4);
    EXPECT_NE(c->lefttree, s->lefttree);
    EXPECT_TRUE(IsA(c->lefttree, SeqScan));

    RestrictInfo *ri = makeNode(RestrictInfo);
    ri->clause = (Expr *)makeBoolConst(true, false);
    // The pathkey lists are filled so that the NIL results below show the copy dropping them,
    // while the selectivity is carried over.
    ri->left_pathkey = list_make1(makeInteger(1));
    ri->right_pathkey = list_make1(makeInteger(2));
    ri->cachedSelectivity = 0.5;
    RestrictInfo *rc = copyObject(ri);
    EXPECT_EQ(rc->left_pathkey, NIL);
    EXPECT_EQ(rc->right_pathkey, NIL);
    EXPECT_EQ(rc->cachedSelectivity, 0.5);
    rc->cachedSelectivity = 0.1;
    // Equality ignores this field and the selectivity, but not required_relids, which breaks the
    // match below.
    rc->left_relids = bms_make_singleton(3);
    EXPECT_TRUE(equal(ri, rc));
    rc->required_relids = bms_make_singleton(3);
    EXPECT_FALSE(equal(ri, rc));

    CheckPointStmt *cp1 = makeNode(CheckPointStmt);
    CheckPointStmt *cp2 = copyObject(cp1);
    EXPECT_NE(cp1, cp2);
    EXPECT_TRUE(equal(cp1, cp2));

    List *vars = list_make2(makeVar(1, 1, 23, -1, 0), makeVar(1, 2, 23, -1, 0));
    List *vc = copyObject(vars);
    EXPECT_NE(linitial(vc), linitial(vars));
    EXPECT_TRUE(equal(vars, vc));
    List *ints = list_make2_int(1, 2);
    List *ic = copyObject(ints);
    // Integer lists have no nodes to duplicate, but the copy still gets its own cells.
    EXPECT_NE(ic->head, ints->head);
    EXPECT_EQ(lsecond_int(ic), 2);
}

TEST(NodeEqual, LooseFields)
{
    EXPECT_TRUE(equal(NULL, NULL));
    EXPECT_FALSE(equal(NULL, makeInteger(1)));
    EXPECT_FALSE(equal(makeInteger(1), NULL));

    // CoercionForm 3 matches any form; 1 and 2 differ.
    FuncExpr *f1 = makeFuncExpr(10, 23, NIL, COERCE_DONTCARE);
    for (int form = 0; form < 3; form++)
        EXPECT_TRUE(equal(f1, makeFuncExpr(10, 23, NIL, (CoercionForm)form)));
    EXPECT_FALSE(equal(makeFuncExpr(10, 23, NIL, COERCE_EXPLICIT_CAST),
                       makeFuncExpr(10, 23, NIL, COERCE_IMPLICIT_CAST)));

    // opfuncid 0 means "not looked up yet".
    OpExpr *o1 = makeNode(OpExpr), *o2 = makeNode(OpExpr);
    o1->opno = o2->opno = 96;
    // o2 keeps its zero, which matches any function id; once both are set, 65 and 66 differ.
    o1->opfuncid = 65;
    EXPECT_TRUE(equal(o1, o2));
    o2->opfuncid = 66;
    EXPECT_FALSE(equal(o1, o2));
    DistinctExpr *d = makeNode(DistinctExpr);
    d->opno = 96;
    EXPECT_FALSE(equal(o1, d)); // different tags

    // SubPlan compares plan_id, not the plan.
    SubPlan *s1 = makeNode(SubPlan), *s2 = makeNode(SubPlan);
    // The two plans have different tags, so following the pointers would make the nodes unequal.
    s1->plan = (Plan *)makeNode(SeqScan);
    s2->plan = (Plan *)makeNode(Result);
    s1->plan_id = s2->plan_id = 3;
    EXPECT_TRUE(equal(s1, s2));
    s2->plan_id = 4;
    EXPECT_FALSE(equal(s1, s2));

    // Param: the name or the number, by kind.
    Param *p1 = makeNode(Param), *p2 = makeNode(Param);
    p1->paramkind = p2->paramkind = PARAM_NUM;
    p1->paramid = p2->paramid = 2;
    // p2 has no name, yet the nodes match, because numbered parameters compare by id.
    p1->paramname = (char *)"x";
    EXPECT_TRUE(equal(p1, p2));
    p2->paramid = 3;
    EXPECT_FALSE(equal(p1, p2));
    // The ids still differ, 2 against 3, so from here the result depends on the name alone.
    p1->paramkind = p2->paramkind = PARAM_NAMED;
    p2->paramname = (char *)"x";
    EXPECT_TRUE(equal(p1, p2));
    p2->paramname = (char *)"y";
    EXPECT_FALSE(equal(p1, p2));
    // Both nodes get the same bad kind; the error then comes from choosing how to compare, not
    // from a mismatch.
    p1->paramkind = p2->paramkind = (ParamKind)13;
    EXPECT_ZQ_ERROR(equal(p1, p2), ERRCODE_INTERNAL_ERROR, "unrecognized paramkind: 13");

    // Strings: null and empty differ.
    EXPECT_FALSE(equal(makeString(NULL), makeString((char *)"")));
    EXPECT_TRUE(equal(makeString((char *)"ab"), makeString((char *)"ab")));
    // makeNode leaves T_Value, a tag equality rejects, so both nodes are given a real value tag.
    Value *n1 = makeNode(Value), *n2 = makeNode(Value);
    n1->type = n2->type = T_Null;
    EXPECT_TRUE(equal(n1, n2));
    EXPECT_FALSE(equal(makeInteger(1), makeFloat((char *)"1")));

    // Lists: same tag and length, then element by element.
    EXPECT_FALSE(equal(list_make2_int(1, 2), list_make2_oid(1, 2)));
    EXPECT_FALSE(equal(list_make2_int(1, 2), list_make3_int(1, 2, 3)));
    EXPECT_TRUE(equal(list_make2_oid(1, 2), list_make2_oid(1, 2)));

    // GroupClause compares like SortClause; CreateTrigStmt events as a string.
    GroupClause *g1 = makeNode(GroupClause), *g2 = makeNode(GroupClause);
    g1->tleSortGroupRef = g2->tleSortGroupRef = 1;
    g1->sortop = 97;
    EXPECT_FALSE(equal(g1, g2));
    g2->sortop = 97;
    EXPECT_TRUE(equal(g1, g2));
    CreateTrigStmt *t1 = makeNode(CreateTrigStmt), *t2 = makeNode(CreateTrigStmt);
    strcpy(t1->events, "iu");
    strcpy(t2->events, "iu");
    t2->events[3] = 'z'; // beyond the terminator
    EXPECT_TRUE(equal(t1, t2));
    CreateTrigStmt *t3 = copyObject(t1);
    EXPECT_STREQ(t3->events, "iu");

    // Query compares intoHasOids although the text form leaves it out.
    Query *q1 = makeNode(Query), *q2 = makeNode(Query);
    q2->intoHasOids = true;
    EXPECT_FALSE(equal(q1, q2));
    EXPECT_TRUE(copyObject(q2)->intoHasOids);
}

/* The generic operations each family of tags supports; 0 for none. */
enum { OP_COPY = 1, OP_EQUAL = 2, OP_OUT = 4, OP_READ = 8 };

// The tests run from top to bottom and the first match wins, so a named tag that also lies in a
// later range must be tested before that range.
static int family_ops(int tag)
{
    const int all = OP_COPY | OP_EQUAL | OP_OUT | OP_READ;
    // This agrees with the SeqScan case above: tag 106 can be copied, but comparing it raises an
    // error.
    if (tag >= 100 && tag <= 124)
        return OP_COPY | OP_OUT;
    if (tag == T_SubPlan)
        return OP_COPY | OP_EQUAL | OP_OUT;
    if (tag == 300 || tag == 301 || (tag >= 303 && tag <= 335))
        return all;
    if (tag == T_PathKeyItem || tag == T_RestrictInfo || tag == T_InClauseInfo)
        return OP_COPY | OP_EQUAL | OP_OUT;
    if (tag == T_Query || tag == T_SetOperationStmt || tag == T_NotifyStmt ||
        tag == T_DeclareCursorStmt)
        return all;
    if (tag == T_SelectStmt || tag == T_CreateStmt || tag == T_IndexStmt)
        return OP_COPY | OP_EQUAL | OP_OUT;
    // A tag in this range gets text output or a reader only through one of the earlier tests.
    if (tag >= 701 && tag <= 771)
        return OP_COPY | OP_EQUAL;
    if (tag == T_RangeTblEntry || tag == T_SortClause || tag == T_GroupClause ||
        tag == T_TypeName || tag == T_ColumnDef)
        return all;
    if ((tag >= 800 && tag <= 808) || (tag >= 814 && tag <= 816) || tag == T_FkConstraint ||
        tag == T_LockingClause)
        return OP_COPY | OP_EQUAL | OP_OUT;
    // 823 is left out and falls through to 0, as the unsupported T_PrivTarget case above requires.
    if ((tag >= 809 && tag <= 811) || tag == 821 || tag == 822 || (tag >= 824 && tag <= 828))
        return OP_COPY | OP_EQUAL;
    return 0;
}

// Which kinds are copied, compared, written and read is fixed by family; the
// text form in particular is stored, so a kind may not gain or lose a reader.
TEST(NodeOps, EachFamilyHasItsGenericOperations)
{
    for (int tag = 100; tag < 900; tag++) {
        int want = family_ops(tag);
        const NodeCase *nc = nullptr;
        for (int i = 0; i < node_case_count; i++)
            if (node_cases[i].tag == tag)
                nc = &node_cases[i];
        // For a tag with no operations, a missing table entry is the correct state and any entry
        // is a failure; the loop then goes on to the remaining tags.
        if (want == 0) {
            if (nc)
                ADD_FAILURE() << nc->name << " (" << tag << ") should have no copy or equal";
            continue;
        }
        // This must stop the test, since the lines below dereference nc.
        ASSERT_NE(nc, nullptr) << "tag " << tag << " has neither copy nor equal";
        // Each operation present sets its bit, so a gained operation fails just as a lost one
        // does. Tag 106 must give 1 + 4 = 5; adding equality would make it 7.
        int got = (nc->copy ? OP_COPY : 0) | (nc->equal ? OP_EQUAL : 0) | (nc->out ? OP_OUT : 0) |
                  (nc->read ? OP_READ : 0);
        EXPECT_EQ(got, want) << nc->name << " (" << tag << ")";
    }
}
