// The text form of node trees: exact output, tokens, and reading back.
#include <string>

#include "server/nodes/makefuncs.h"
#include "server/nodes/readfuncs.h"
#include "tests/support/zq_test.h"

// Pins down the exact text written for nodes, and what reading makes of text that is sound,
// malformed or damaged. The helper turns the writer's result into a std::string, so that
// comparisons go by content and not by pointer. Writing tests build nodes field by field and
// compare the whole text or a distinctive part. Reading tests feed literals to stringToNode and
// look at tags, fields or the raised error. A sample query finally goes through both directions,
// and planner nodes are checked in writing alone.
static std::string out(const void *node)
{
    return nodeToString(node);
}

TEST(NodeText, ExactFormsOfCommonNodes)
{
    // The last two fields repeat the first two, although the call does not pass them separately.
    EXPECT_EQ(out(makeVar(1, 2, 23, -1, 0)),
              "{VAR :varno 1 :varattno 2 :vartype 23 :vartypmod -1 :varlevelsup 0 :varnoold 1 "
              ":varoattno 2}");
    // With constisnull set the datum is not shown at all; "<>" takes its place.
    EXPECT_EQ(out(makeConst(25, -1, 0, true, false)),
              "{CONST :consttype 25 :constlen -1 :constbyval false :constisnull true "
              ":constvalue <>}");
    // The bytes come in memory order, lowest first for the value 5, so the expected text holds for
    // a little-endian machine with a four-byte Datum.
    EXPECT_EQ(out(makeConst(23, 4, Int32GetDatum(5), false, true)),
              "{CONST :consttype 23 :constlen 4 :constbyval true :constisnull false "
              ":constvalue 4 [ 5 0 0 0 ]}");
    // A one-byte by-value type still shows the four bytes of the word.
    EXPECT_EQ(out(makeBoolConst(true, false)),
              "{CONST :consttype 16 :constlen 1 :constbyval true :constisnull false "
              ":constvalue 1 [ 1 0 0 0 ]}");
    // By-reference bytes are signed.
    char bytes[3] = {'a', (char)0xFF, 0};
    // 0xFF appears as -1, and the zero at the end is an ordinary byte: constlen decides how many
    // are written.
    EXPECT_EQ(out(makeConst(18, 3, PointerGetDatum(bytes), false, false)),
              "{CONST :consttype 18 :constlen 3 :constbyval false :constisnull false "
              ":constvalue 3 [ 97 -1 0 ]}");
    // A null pointer in a constant not marked null is written as length 0 with empty brackets,
    // which keeps it apart from the "<>" of a null constant.
    EXPECT_EQ(out(makeConst(20, 8, PointerGetDatum(NULL), false, false)),
              "{CONST :consttype 20 :constlen 8 :constbyval false :constisnull false "
              ":constvalue 0 [ ]}");
    EXPECT_EQ(out(NULL), "<>");
    // The catalog name has no field in this text, and inhOpt 2 is INH_DEFAULT as makeRangeVar sets
    // it.
    EXPECT_EQ(out(makeRangeVar(NULL, (char *)"t")),
              "{RANGEVAR :schemaname <> :relname t :inhOpt 2 :istemp false :alias <>}");
}

TEST(NodeText, ValuesAndLists)
{
    // Markers tell the list types apart: i for integers, o for OIDs, none for nodes. Strings are
    // quoted, so they differ from numbers and bare tokens. The OID 4000000000 is beyond a signed
    // 32-bit integer and must be written unsigned. A float keeps its own text, so "1.50" does not
    // lose its zero.
    struct {
        const void *node;
        const char *text;
    } cases[] = {
        {makeInteger(-7), "-7"},
        {makeFloat((char *)"1.50"), "1.50"},
        {makeBitString((char *)"b101"), "b101"},
        {makeString((char *)"x y"), "\"x\\ y\""},
        {makeString((char *)""), "\"<>\""},
        {list_make2_int(1, 2), "(i 1 2)"},
        {list_make2_oid(16, 4000000000u), "(o 16 4000000000)"},
        {list_make2(makeVar(1, 1, 23, -1, 0), makeInteger(3)),
         "({VAR :varno 1 :varattno 1 :vartype 23 :vartypmod -1 :varlevelsup 0 :varnoold 1 "
         ":varoattno 1} 3)"},
        {list_make2(makeString((char *)"a"), NULL), "(\"a\" <>)"},
    };
    for (auto &c : cases)
        EXPECT_EQ(out(c.node), c.text);
}

TEST(NodeText, TokensAreEscaped)
{
    // A backslash goes in front when the start of a token could be taken for something else: a
    // number, the null mark or a quoted string. "-x" needs none, because neither a digit nor a
    // point follows the sign. Blanks, tabs, newlines, parentheses, braces and backslashes are
    // escaped wherever they stand.
    struct {
        const char *in;
        const char *text;
    } cases[] = {
        {"", "<>"},           {"12", "\\12"},   {"-1", "\\-1"},     {"+.5", "\\+.5"},
        {"-x", "-x"},         {"<>", "\\<>"},   {"\"q", "\\\"q"},   {"a b", "a\\ b"},
        {"f(x)", "f\\(x\\)"}, {"{}", "\\{\\}"}, {"a\\b", "a\\\\b"}, {"t\tn\n", "t\\\tn\\\n"},
    };
    for (auto &c : cases) {
        Alias *a = makeNode(Alias);
        // The node borrows the literal; the cast merely drops const.
        a->aliasname = (char *)c.in;
        EXPECT_EQ(out(a), std::string("{ALIAS :aliasname ") + c.text + " :colnames <>}") << c.in;
        // Every token reads back as itself (the empty string as null).
        Alias *r = (Alias *)stringToNode(out(a).c_str());
        if (*c.in) {
            EXPECT_STREQ(r->aliasname, c.in);
        } else {
            EXPECT_EQ(r->aliasname, nullptr);
        }
    }
    // A null name gives the same "<>" as the empty string in the table, which is why the reader
    // cannot tell the two apart.
    Alias *a = makeNode(Alias);
    EXPECT_EQ(out(a), "{ALIAS :aliasname <> :colnames <>}");
}

TEST(NodeText, IrregularWriters)
{
    BoolExpr *b = (BoolExpr *)makeBoolExpr(NOT_EXPR, list_make1(makeInteger(1)));
    // The operator is written as a word and not as its enumeration number.
    EXPECT_EQ(out(b), "{BOOLEXPR :boolop not :args (1)}");

    A_Expr *op = makeSimpleA_Expr(AEXPR_OP, "+", (Node *)makeInteger(1), NULL);
    // The plain operator form has two blanks before its name; the comparison is exact, so both
    // count.
    EXPECT_EQ(out(op), "{AEXPR  :name (\"+\") :lexpr 1 :rexpr <>}");
    A_Expr *any = makeSimpleA_Expr(AEXPR_OP_ANY, "=", NULL, NULL);
    // ANY stands behind the name, whereas the AND form below puts its word behind the label and
    // writes no name.
    EXPECT_EQ(out(any), "{AEXPR  :name (\"=\") ANY  :lexpr <> :rexpr <>}");
    A_Expr *a_and = makeA_Expr(AEXPR_AND, NIL, NULL, NULL);
    EXPECT_EQ(out(a_and), "{AEXPR AND :lexpr <> :rexpr <>}");

    A_Const *ac = makeNode(A_Const);
    // The value is embedded in the node and not a node of its own, so its tag is set by hand. It
    // is written straight behind the label, without a blank.
    ac->val.type = T_Integer;
    ac->val.val.ival = 5;
    EXPECT_EQ(out(ac), "{A_CONST5 :typename <>}");

    Constraint *con = makeNode(Constraint);
    // One node goes through three kinds, and the kind chooses the fields: NOT_NULL adds none,
    // UNIQUE adds keys and indexspace. The keys are still set when the kind becomes
    // CONSTR_FOREIGN, yet they do not appear.
    con->contype = CONSTR_NOTNULL;
    EXPECT_EQ(out(con), "{CONSTRAINT :name <> :contype NOT_NULL}");
    con->contype = CONSTR_UNIQUE;
    con->keys = list_make1(makeString((char *)"k"));
    EXPECT_EQ(out(con), "{CONSTRAINT :name <> :contype UNIQUE :keys (\"k\") :indexspace <>}");
    con->contype = CONSTR_FOREIGN;
    EXPECT_EQ(out(con), "{CONSTRAINT :name <> :contype <unrecognized_constraint>}");

    Query *q = makeNode(Query);
    q->commandType = CMD_UTILITY;
    q->utilityStmt = (Node *)makeNode(CheckPointStmt);
    // A utility statement without a text form shows as "?". The reader refuses that token, so such
    // a query can be written but not read back.
    EXPECT_NE(out(q).find(" :utilityStmt ? :resultRelation"), std::string::npos);
    NotifyStmt *ns = makeNode(NotifyStmt);
    q->utilityStmt = (Node *)ns;
    EXPECT_NE(out(q).find(" :utilityStmt {NOTIFY :relation <>} :resultRelation"),
              std::string::npos);

    RangeTblEntry *rte = makeNode(RangeTblEntry);
    rte->rtekind = RTE_SPECIAL;
    rte->relid = 42;
    // A special entry, kind 3, is written with relid, the same field that a relation has.
    EXPECT_EQ(out(rte), "{RTE :alias <> :eref <> :rtekind 3 :relid 42 :inh false :inFromCl false "
                        ":requiredPerms 0 :checkAsUser 0}");
    /* 7 is no member, but within the values the enumeration can hold (its
     * members need three bits), so the writer's check meets it without a
     * load the language leaves undefined */
    rte->rtekind = (RTEKind)7;
    EXPECT_ZQ_ERROR(nodeToString(rte), ERRCODE_INTERNAL_ERROR, "unrecognized RTE kind: 7");

    Sort *sort = makeNode(Sort);
    // The arrays carry no length of their own; numCols says how many elements of each are written,
    // so both must hold at least that many.
    sort->numCols = 2;
    sort->sortColIdx = palloc_array(AttrNumber, 2);
    sort->sortColIdx[0] = 3;
    sort->sortColIdx[1] = -1;
    sort->sortOperators = palloc_array(Oid, 2);
    sort->sortOperators[0] = 97;
    sort->sortOperators[1] = 4000000000u;
    // Written without decimals. 12.5 is an exact tie, which goes to the even neighbour, 12.
    sort->plan_rows = 12.5;
    // Added as 40 and then 3, but written in ascending order. The unset allParam is written "(b)"
    // and not "<>".
    sort->extParam = bms_add_member(bms_make_singleton(40), 3);
    EXPECT_EQ(out(sort), "{SORT :startup_cost 0.00 :total_cost 0.00 :plan_rows 12 :plan_width 0 "
                         ":targetlist <> :qual <> :lefttree <> :righttree <> :initPlan <> "
                         ":extParam (b 3 40) :allParam (b) :nParamExec 0 :numCols 2 "
                         ":sortColIdx 3 -1 :sortOperators 97 4000000000}");
}

TEST(NodeText, KindsWithoutWriterGiveWarningAndBraces)
{
    Value *null_value = makeNode(Value);
    // Retagged by hand to get a kind that has no writer.
    null_value->type = T_Null;
    // Writing goes on past such a node: the list keeps its parentheses and the element becomes
    // "{}". copyObject, by contrast, raises an error for a kind it does not support.
    EXPECT_EQ(out(list_make1(null_value)), "({})");
    EXPECT_EQ(out(makeNode(CheckPointStmt)), "{}");
}

TEST(NodeText, TokenizerItems)
{
    // The null mark and text made up of blanks both give a null pointer.
    EXPECT_EQ(stringToNode("<>"), nullptr);
    EXPECT_EQ(stringToNode("   "), nullptr);
    // Reading stops after one complete item; the "6" behind it is ignored.
    Value *v = (Value *)stringToNode("5 6");
    ASSERT_TRUE(IsA(v, Integer));
    EXPECT_EQ(intVal(v), 5);

    // Digits that fit 32 bits with sign make an Integer. 2147483648 is one too large and becomes a
    // Float that keeps its text. "12abc" starts like a number and is taken as a Float with its
    // text unchanged. Inside quotes "<>" is an ordinary string. The leading b of a bit string is
    // dropped from its value.
    struct {
        const char *text;
        NodeTag tag;
        const char *str; /* for Float, String, BitString */
    } values[] = {
        {"12", T_Integer, nullptr},
        {"+5", T_Integer, nullptr},
        {"-2147483648", T_Integer, nullptr},
        {"2147483648", T_Float, "2147483648"},
        {"1.5", T_Float, "1.5"},
        {"1e10", T_Float, "1e10"},
        {".5", T_Float, ".5"},
        {"12abc", T_Float, "12abc"},
        {"\"a\\ b\"", T_String, "a b"},
        {"\"<>\"", T_String, "<>"},
        {"b101", T_BitString, "101"},
        {"b", T_BitString, ""},
    };
    for (auto &c : values) {
        Value *val = (Value *)stringToNode(c.text);
        ASSERT_NE(val, nullptr) << c.text;
        EXPECT_EQ(nodeTag(val), c.tag) << c.text;
        // Integer entries leave str null: their value is a number, so strVal does not apply to
        // them.
        if (c.str) {
            EXPECT_STREQ(strVal(val), c.str) << c.text;
        }
    }
    // The lowest 32-bit value is still an Integer, though the same digits without the sign become
    // a Float above.
    EXPECT_EQ(intVal(stringToNode("-2147483648")), -2147483648L);

    List *il = (List *)stringToNode("(i 1 -2)");
    ASSERT_TRUE(IsA(il, IntList));
    // The marker i is not counted as an element.
    EXPECT_EQ(list_length(il), 2);
    EXPECT_EQ(lsecond_int(il), -2);
    List *ol = (List *)stringToNode("(o 16 25)");
    ASSERT_TRUE(IsA(ol, OidList));
    EXPECT_EQ(lsecond_oid(ol), 25u);
    // An empty list is NIL, which is a null pointer and not a list node of length 0.
    EXPECT_EQ(stringToNode("()"), nullptr);

    // A bitmap set's text does not come back as a set.
    List *bl = (List *)stringToNode("(b 1 2)");
    // To the reader this b is not a list marker but an item of its own, the empty bit string from
    // the table above. With 1 and 2 behind it the list has three elements.
    ASSERT_TRUE(IsA(bl, List));
    ASSERT_EQ(list_length(bl), 3);
    EXPECT_TRUE(IsA(linitial(bl), BitString));
    EXPECT_STREQ(strVal(linitial(bl)), "");
    EXPECT_TRUE(IsA(lsecond(bl), Integer));
}

TEST(NodeText, MalformedTextErrors)
{
    // Labels must match whole, so VARX is not taken for VAR, and kinds that have a writer but no
    // reader, such as SEQSCAN and SUBPLAN, fail the same way. The message quotes the text from the
    // label on. By-value data of length 8 is refused because a Datum holds four bytes. Where the
    // text ends before the bracket, the message shows "[NULL]" for the token that is not there.
    struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"(i 1 x)", "unrecognized integer: \"x\""},
        {"(i 1 2147483648)", "unrecognized integer: \"2147483648\""},
        {"(o 1 -1)", "unrecognized OID: \"-1\""},
        {"(1 2", "unterminated List structure"},
        {"(i 1", "unterminated List structure"},
        {"(", "unterminated List structure"},
        {")", "unexpected right parenthesis"},
        {"word", "unrecognized token: \"word\""},
        {"{VAR :varno 1", "did not find '}' at end of input node"},
        {"{SEQSCAN :startup_cost 0.00}",
         "badly formatted node string \"SEQSCAN :startup_cost 0.00}\"..."},
        {"{VARX}", "badly formatted node string \"VARX}\"..."},
        {"{SUBPLAN :subLinkType 4}", "badly formatted node string \"SUBPLAN :subLinkType 4}\"..."},
        {"{", "badly formatted node string \"\"..."},
        {"{BOOLEXPR :boolop xor :args <>}", "unrecognized boolop \"xor\""},
        {"{RTE :alias <> :eref <> :rtekind 7}", "unrecognized RTE kind: 7"},
        {"{CONST :consttype 23 :constlen 4 :constbyval true :constisnull false :constvalue 4 5 0 0 "
         "0 ]}",
         "expected \"[\" to start datum, but got \"5 0 0 0 ]}\"; length = 4"},
        {"{CONST :consttype 20 :constlen 8 :constbyval true :constisnull false :constvalue 8 [ 1 2 "
         "3 4 5 6 7 8 ]}",
         "byval datum but length = 8"},
        {"{CONST :consttype 23 :constlen 4 :constbyval true :constisnull false :constvalue 4 [ 5 0 "
         "0 0 0 ]}",
         "expected \"]\" to end datum, but got \"0 ]}\"; length = 4"},
        {"{CONST :consttype 23 :constlen 4 :constbyval true :constisnull false :constvalue 4",
         "expected \"[\" to start datum, but got \"[NULL]\"; length = 4"},
        {"{QUERY :commandType 5 :querySource 0 :canSetTag true :utilityStmt ? :resultRelation 0}",
         "unrecognized token: \"?\""},
    };
    // Each call starts after the one before it raised an error, so a failed read must leave
    // nothing behind that disturbs the next.
    for (auto &c : cases)
        EXPECT_ZQ_ERROR(stringToNode(c.text), ERRCODE_INTERNAL_ERROR, c.message);
}

/*
 * The text is stored, so it may be damaged: a constant's bytes must be what
 * its length says (else copying or writing it reads past them), a length is
 * checked against the text before anything is allocated, and an enumeration
 * field takes only its members' values.
 */
TEST(NodeText, DamagedConstantsAndEnumsAreRefused)
{
    // Builds the text of a constant in which just the length, the by-value flag and the datum
    // vary. The first argument carries both length and flag, as they are neighbours in the text.
    auto konst = [](const char *len_byval, const char *datum) {
        return std::string("{CONST :consttype 25 :constlen ") + len_byval +
               " :constisnull false :constvalue " + datum + "}";
    };
    // A constlen of -1 means that the first four bytes hold the total length: "100 0 0 0" claims
    // 100 where 5 are given, and 3 bytes cannot hold the length at all. -2 means a zero-terminated
    // string, whose zero must be the last byte and the first zero. A positive constlen must equal
    // the datum's length, and -3 is no known kind. 4294967296 is 2 to the power 32, too large for
    // a length. 300 does not fit a byte.
    struct {
        std::string text;
        const char *message;
    } cases[] = {
        {konst("-1 :constbyval false", "5 [ 100 0 0 0 1 ]"),
         "datum of length 5 does not fit constlen -1"},
        {konst("-1 :constbyval false", "3 [ 3 0 0 ]"),
         "datum of length 3 does not fit constlen -1"},
        {konst("8 :constbyval false", "4 [ 1 2 3 4 ]"),
         "datum of length 4 does not fit constlen 8"},
        {konst("-2 :constbyval false", "3 [ 97 0 98 ]"),
         "datum of length 3 does not fit constlen -2"},
        {konst("-2 :constbyval false", "2 [ 97 98 ]"),
         "datum of length 2 does not fit constlen -2"},
        {konst("-3 :constbyval false", "1 [ 0 ]"), "datum of length 1 does not fit constlen -3"},
        {konst("8 :constbyval true", "4 [ 1 0 0 0 ]"),
         "datum of length 4 does not fit constlen 8 (by value)"},
        {konst("4 :constbyval true", "2 [ 1 0 0 0 ]"),
         "datum of length 2 does not fit constlen 4 (by value)"},
        {konst("-1 :constbyval false", "1073741823 [ 1 ]"),
         "datum of length 1073741823 is longer than the remaining text"},
        {konst("4 :constbyval false", "4 [ 1 2 ]"),
         "datum of length 4 is longer than the remaining text"},
        {konst("4 :constbyval true", "4 [ 1 ]"),
         "datum of length 4 is longer than the remaining text"},
        {konst("-1 :constbyval false", "4294967296 [ ]"), "invalid datum length \"4294967296\""},
        {konst("-1 :constbyval false", "-1 [ ]"), "invalid datum length \"-1\""},
        {konst("-1 :constbyval false", "x [ ]"), "invalid datum length \"x\""},
        {konst("4 :constbyval true", "4 [ 5 x 0 0 ]"), "invalid datum byte \"x\""},
        {konst("2 :constbyval false", "2 [ 300 0 ]"), "invalid datum byte \"300\""},
        {"{NULLTEST :arg <> :nulltesttype 7}", "invalid value 7 for NullTestType"},
        {"{NULLTEST :arg <> :nulltesttype -1}", "invalid value -1 for NullTestType"},
        {"{NULLTEST :arg <> :nulltesttype x}", "invalid enumeration value \"x\""},
        {"{PARAM :paramkind 13 :paramid 1 :paramname <> :paramtype 23}",
         "invalid value 13 for ParamKind"},
    };
    for (auto &c : cases)
        EXPECT_ZQ_ERROR(stringToNode(c.text.c_str()), ERRCODE_INTERNAL_ERROR, c.message);

    // Sound values of every length kind still read, and write back the same.
    for (std::string text : {konst("-1 :constbyval false", "5 [ 5 0 0 0 65 ]"),
                             konst("-2 :constbyval false", "3 [ 97 98 0 ]"),
                             konst("2 :constbyval false", "2 [ -1 127 ]"),
                             konst("2 :constbyval true", "2 [ 1 2 0 0 ]")}) {
        Const *c = (Const *)stringToNode(text.c_str());
        // What is written is a copy, so copyObject has to find the right number of bytes for each
        // length kind too. The last text has length 2 but lists four bytes, the whole by-value
        // word.
        EXPECT_EQ(std::string(nodeToString(copyObject(c))), text);
    }
    NullTest *nt = (NullTest *)stringToNode("{NULLTEST :arg <> :nulltesttype 1}");
    EXPECT_EQ(nt->nulltesttype, IS_NOT_NULL);
    Param *p =
        (Param *)stringToNode("{PARAM :paramkind 100 :paramid 1 :paramname <> :paramtype 0}");
    // 100 is a member although 13 is refused above: the values have gaps, so comparing with the
    // lowest and highest member would not be enough.
    EXPECT_EQ((int)p->paramkind, 100);
}

TEST(NodeText, ReadersSpecialSteps)
{
    Const *c = (Const *)stringToNode("{CONST :consttype 23 :constlen 4 :constbyval true "
                                     ":constisnull false :constvalue 4 [ 5 0 0 0 ]}");
    ASSERT_TRUE(IsA(c, Const));
    // The four bytes are put back into the word in memory order, the reverse of the writer's step.
    EXPECT_EQ(c->constvalue, (Datum)5);
    c = (Const *)stringToNode("{CONST :consttype 17 :constlen -1 :constbyval false "
                              ":constisnull false :constvalue 0 [ ]}");
    // Length 0 with empty brackets gives a null pointer, matching what the writer produces for
    // one. It is accepted even though constlen -1 otherwise asks for a four-byte length.
    EXPECT_EQ(DatumGetPointer(c->constvalue), nullptr);
    c = (Const *)stringToNode("{CONST :consttype 18 :constlen 2 :constbyval false "
                              ":constisnull false :constvalue 2 [ 104 -1 ]}");
    // 104 is 'h' and -1 is the byte 0xFF. The data has no terminator, so it is compared by length.
    EXPECT_EQ(memcmp(DatumGetPointer(c->constvalue), "h\xff", 2), 0);

    BoolExpr *b = (BoolExpr *)stringToNode("{BOOLEXPR :boolop andalso :args <>}");
    // The word andalso stands for AND_EXPR; an unknown word such as xor is an error, as tested
    // above.
    EXPECT_EQ(b->boolop, AND_EXPR);

    RangeVar *rv = makeRangeVar((char *)"s", (char *)"t");
    // Set so that its loss can be seen: the text has no field for it, and the copy read back has
    // null here.
    rv->catalogname = (char *)"db";
    RangeVar *back = (RangeVar *)stringToNode(nodeToString(rv));
    EXPECT_EQ(back->catalogname, nullptr);
    EXPECT_STREQ(back->schemaname, "s");
    EXPECT_EQ(back->inhOpt, INH_DEFAULT);

    // A nested stringToNode keeps the outer cursor.
    const char *outer = "(1 2)";
    // The cursor is a global shared by reads. Taking the "(" token moves it to outer + 1, and the
    // nested call has to put it back there. Otherwise a caller in the middle of its own text would
    // go on reading in the wrong string.
    zq_strtok_ptr = outer;
    int len;
    zq_strtok(&len);
    EXPECT_TRUE(IsA(stringToNode("7"), Integer));
    EXPECT_EQ(zq_strtok_ptr, outer + 1);
}

/* A query with several range-table kinds, a join tree and an operator. */
static Query *sample_query()
{
    Query *q = makeNode(Query);
    q->commandType = CMD_SELECT;
    q->canSetTag = true;

    RangeTblEntry *rel = makeNode(RangeTblEntry);
    rel->rtekind = RTE_RELATION;
    rel->relid = 16384;
    rel->alias = makeAlias("t1", NIL);
    // The blank in "b c" makes the trip depend on the escaping of strings.
    rel->eref = makeAlias("t1", list_make2(makeString((char *)"a"), makeString((char *)"b c")));
    rel->inh = true;
    rel->inFromCl = true;
    rel->requiredPerms = 2;

    Query *sub = makeNode(Query);
    sub->commandType = CMD_SELECT;
    // A negative constant, so that bytes with the high bit set pass through the signed byte form.
    sub->targetList = list_make1(makeTargetEntry(
        (Expr *)makeConst(23, 4, Int32GetDatum(-3), false, true), 1, (char *)"x", false));
    RangeTblEntry *subq = makeNode(RangeTblEntry);
    subq->rtekind = RTE_SUBQUERY;
    subq->subquery = sub;
    subq->eref = makeAlias("ss", list_make1(makeString((char *)"x")));

    RangeTblEntry *join = makeNode(RangeTblEntry);
    join->rtekind = RTE_JOIN;
    join->jointype = JOIN_LEFT;
    join->joinaliasvars = list_make1(makeVar(1, 1, 23, -1, 0));
    join->eref = makeAlias("unnamed_join", NIL);

    RangeTblEntry *func = makeNode(RangeTblEntry);
    func->rtekind = RTE_FUNCTION;
    func->funcexpr = (Node *)makeFuncExpr(1299, 1184, NIL, COERCE_EXPLICIT_CALL);
    func->eref = makeAlias("f", NIL);

    // The order fixes the numbers used below, counted from 1: relation 1, subquery 2, join 3,
    // function 4.
    q->rtable = list_make4(rel, subq, join, func);

    OpExpr *op = makeNode(OpExpr);
    op->opno = 96;
    // Set to a value other than zero so that the test below can see the reader clear it.
    op->opfuncid = 65;
    op->opresulttype = 16;
    op->args = list_make2(makeVar(1, 1, 23, -1, 0), makeVar(2, 1, 23, -1, 0));

    JoinExpr *j = makeNode(JoinExpr);
    j->jointype = JOIN_LEFT;
    RangeTblRef *r1 = makeNode(RangeTblRef);
    r1->rtindex = 1;
    RangeTblRef *r2 = makeNode(RangeTblRef);
    r2->rtindex = 2;
    j->larg = (Node *)r1;
    j->rarg = (Node *)r2;
    j->quals = (Node *)op;
    // The join's own range-table entry; its two sides are entries 1 and 2.
    j->rtindex = 3;
    j->using_ = list_make1(makeString((char *)"a"));

    FromExpr *from = makeNode(FromExpr);
    from->fromlist = list_make1(j);
    from->quals = (Node *)makeBoolExpr(
        OR_EXPR, list_make2(makeBoolConst(true, false), makeConst(25, -1, 0, true, false)));
    q->jointree = from;
    q->targetList =
        list_make1(makeTargetEntry((Expr *)makeVar(1, 2, 25, -1, 0), 1, (char *)"b c", false));
    q->rowMarks = list_make1_int(1);
    SortClause *sc = makeNode(SortClause);
    sc->tleSortGroupRef = 1;
    sc->sortop = 664;
    q->sortClause = list_make1(sc);
    // The value 10 as eight bytes, lowest first, passed by reference because it is wider than a
    // Datum. The literal has static storage, so the pointer stays valid after this function
    // returns.
    q->limitCount = (Node *)makeConst(20, 8, PointerGetDatum("\x0a\0\0\0\0\0\0\0"), false, false);
    return q;
}

TEST(NodeText, QuerySurvivesTextForm)
{
    Query *q = sample_query();
    // Given a value other than its default, so that its loss shows after reading.
    q->intoHasOids = true;
    char *text = nodeToString(q);
    Query *back = (Query *)stringToNode(text);
    ASSERT_TRUE(IsA(back, Query));
    EXPECT_EQ(back->intoHasOids, false); // not part of the text form
    // Put back by hand, so that equal judges the other fields.
    back->intoHasOids = true;
    EXPECT_TRUE(equal(q, back)) << text;

    JoinExpr *j = (JoinExpr *)linitial(back->jointree->fromlist);
    // The text carries 65, but the reader sets the field to 0. The trees are expected to be equal
    // all the same, so equality has to accept a zero on one side.
    EXPECT_EQ(((OpExpr *)j->quals)->opfuncid, 0u);
    // The source tree keeps its value; reading builds a new tree.
    EXPECT_EQ(((OpExpr *)((JoinExpr *)linitial(q->jointree->fromlist))->quals)->opfuncid, 65u);
    EXPECT_STREQ(strVal(lsecond(((RangeTblEntry *)linitial(back->rtable))->eref->colnames)), "b c");
    EXPECT_EQ(
        memcmp(DatumGetPointer(((Const *)back->limitCount)->constvalue), "\x0a\0\0\0\0\0\0\0", 8),
        0);
    // The text of the read tree is the text of the original, but for opfuncid.
    std::string t1 = text, t2 = nodeToString(back);
    // One replacement is enough, because the sample has a single operator expression.
    size_t pos = t1.find(":opfuncid 65");
    ASSERT_NE(pos, std::string::npos);
    t1.replace(pos, strlen(":opfuncid 65"), ":opfuncid 0");
    EXPECT_EQ(t1, t2);

    // Only the fields of each entry's kind are written.
    EXPECT_NE(t2.find(":rtekind 0 :relid 16384 :inh true"), std::string::npos);
    EXPECT_NE(t2.find(":rtekind 2 :jointype 1 :joinaliasvars ("), std::string::npos);
    EXPECT_NE(t2.find(":rtekind 4 :funcexpr {FUNCEXPR"), std::string::npos);
    // The relation has relid 16384, so a zero here would come from an entry of another kind that
    // wrote a field it does not use.
    EXPECT_EQ(t2.find(":relid 0"), std::string::npos);
}

TEST(NodeText, PlannerNodesExactForms)
{
    // A path points back at its relation; the writer leaves parent out, so
    // the two print without recursion.
    RelOptInfo *rel = makeNode(RelOptInfo);
    Path *seq = makeNode(Path);
    seq->pathtype = T_SeqScan;
    seq->parent = rel;
    seq->total_cost = 12.5;
    rel->relids = bms_make_singleton(1);
    rel->rows = 10.4;
    rel->width = 4;
    // The same path hangs in the list and in cheapest_total_path. It is written out in full at
    // both places, so the text does not show that they share one node.
    rel->pathlist = list_make1(seq);
    rel->cheapest_total_path = seq;
    rel->relid = 1;
    rel->min_attr = -7;
    rel->max_attr = 2;
    rel->pages = 3;
    rel->tuples = 999.6;
    // Set to a value other than zero but absent from the expected text, which shows that this
    // field is not written.
    rel->baserestrictcost.startup = 1.0;
    // pathtype is written as the tag's number, 106 for a sequential scan. Renumbering the node
    // tags therefore changes this and the other path texts below.
    const char *seq_text = "{PATH :pathtype 106 :startup_cost 0.00 :total_cost 12.50 :pathkeys <>}";
    EXPECT_EQ(out(rel), std::string("{RELOPTINFO :reloptkind 0 :relids (b 1) :rows 10 :width 4 "
                                    ":reltargetlist <> :pathlist (") +
                            seq_text + ") :cheapest_startup_path <> :cheapest_total_path " +
                            seq_text +
                            " :cheapest_unique_path <> :relid 1 :rtekind 0 :min_attr -7 "
                            ":max_attr 2 :indexlist <> :pages 3 :tuples 1000 :subplan <> "
                            ":baserestrictinfo <> :outerjoinset (b) :joininfo <> "
                            ":index_outer_relids (b) :index_inner_paths <>}");

    IndexOptInfo *index = makeNode(IndexOptInfo);
    index->indexoid = 16400;
    // Points back at the relation, and like a path's parent it is left out. accessMethodOid,
    // costEstimator and optionalKey are set for the same reason: none of them may appear in the
    // text.
    index->rel = rel;
    index->pages = 2;
    index->tuples = 50;
    index->ncolumns = 1;
    index->accessMethodOid = 403;
    index->costEstimator = 1268;
    index->unique = true;
    index->optionalKey = true;
    const char *index_text = "{INDEXOPTINFO :indexoid 16400 :pages 2 :tuples 50 :ncolumns 1 "
                             ":indexprs <> :indpred <> :predOK false :unique true}";
    EXPECT_EQ(out(index), index_text);

    IndexPath *ip = makeNode(IndexPath);
    ip->pathtype = T_IndexScan;
    ip->parent = rel;
    // Costs have two decimals, so the tie 0.125 becomes 0.12; the selectivity below has four and
    // keeps 0.1250.
    ip->startup_cost = 0.125;
    ip->total_cost = 3.5;
    ip->indexinfo = index;
    ip->isjoininner = true;
    ip->indexscandir = -1;
    ip->indextotalcost = 3.25;
    ip->indexselectivity = 0.125;
    ip->rows = 5;
    EXPECT_EQ(out(ip), std::string("{INDEXPATH :pathtype 107 :startup_cost 0.12 :total_cost 3.50 "
                                   ":pathkeys <> :indexinfo ") +
                           index_text +
                           " :indexclauses <> :indexquals <> :isjoininner true "
                           ":indexscandir -1 :indextotalcost 3.25 :indexselectivity 0.1250 "
                           ":rows 5}");

    MergePath *mp = makeNode(MergePath);
    mp->pathtype = T_MergeJoin;
    mp->jointype = JOIN_LEFT;
    mp->outerjoinpath = seq;
    // The sort keys are a list of lists, hence the double parentheses in the text.
    mp->outersortkeys = list_make1(list_make1(makeNode(PathKeyItem)));
    EXPECT_EQ(out(mp), std::string("{MERGEPATH :pathtype 115 :startup_cost 0.00 :total_cost 0.00 "
                                   ":pathkeys <> :jointype 1 :outerjoinpath ") +
                           seq_text +
                           " :innerjoinpath <> :joinrestrictinfo <> :path_mergeclauses <> "
                           ":outersortkeys (({PATHKEYITEM :key <> :sortop 0})) "
                           ":innersortkeys <>}");

    BitmapAndPath *bp = makeNode(BitmapAndPath);
    bp->pathtype = T_BitmapAnd;
    bp->bitmapselectivity = 0.5;
    EXPECT_EQ(out(bp), "{BITMAPANDPATH :pathtype 103 :startup_cost 0.00 :total_cost 0.00 "
                       ":pathkeys <> :bitmapquals <> :bitmapselectivity 0.5000}");

    UniquePath *up = makeNode(UniquePath);
    up->pathtype = T_Unique;
    // The method is written as its number, 2.
    up->umethod = UNIQUE_PATH_SORT;
    up->rows = 7;
    EXPECT_EQ(out(up), "{UNIQUEPATH :pathtype 121 :startup_cost 0.00 :total_cost 0.00 "
                       ":pathkeys <> :subpath <> :umethod 2 :rows 7}");

    InnerIndexscanInfo *ii = makeNode(InnerIndexscanInfo);
    ii->other_relids = bms_make_singleton(2);
    ii->isouterjoin = true;
    EXPECT_EQ(out(ii),
              "{INNERINDEXSCANINFO :other_relids (b 2) :isouterjoin true :best_innerpath <>}");

    PlannerInfo *root = makeNode(PlannerInfo);
    // Set but not written; tuple_fraction, next to it, appears with four decimals.
    root->baseRelArraySize = 8;
    root->tuple_fraction = 0.1;
    root->hasOuterJoins = true;
    EXPECT_EQ(out(root), "{PLANNERINFO :parse <> :join_rel_list <> :equi_key_list <> "
                         ":left_join_clauses <> :right_join_clauses <> :full_join_clauses <> "
                         ":in_info_list <> :query_pathkeys <> :group_pathkeys <> "
                         ":sort_pathkeys <> :tuple_fraction 0.1000 :hasJoinRTEs false "
                         ":hasOuterJoins true :hasHavingQual false}");

    // The cached estimates of a restriction are not part of its text.
    RestrictInfo *ri = makeNode(RestrictInfo);
    ri->is_pushed_down = true;
    ri->required_relids = bms_make_singleton(1);
    ri->evalCostStartup = -1;
    ri->cachedSelectivity = 0.25;
    ri->leftBucketSize = 0.5;
    ri->hashjoinoperator = 96;
    // Unset sets are written "(b)" while unset nodes and lists are "<>", so the two cannot be
    // mixed up in the text.
    EXPECT_EQ(out(ri), "{RESTRICTINFO :clause <> :is_pushed_down true :outerjoin_delayed false "
                       ":can_join false :clause_relids (b) :required_relids (b 1) "
                       ":left_relids (b) :right_relids (b) :orclause <> :mergejoinoperator 0 "
                       ":left_sortop 0 :right_sortop 0 :left_pathkey <> :right_pathkey <> "
                       ":hashjoinoperator 96}");
}
