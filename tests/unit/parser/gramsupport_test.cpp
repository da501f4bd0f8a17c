// The constructor routines the grammar's actions share (the statement
// grammar uses the ones that queries and expressions do not reach).
#include <gtest/gtest.h>

#include "parser_test_util.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/parsenodes.h"
#include "server/nodes/value.h"
#include "server/parser/gramsupport.h"

namespace
{

// Calls the node constructors and tree helpers directly and compares the results, mostly as dumped
// text. Negation, constants, argument type lists and the search for the leftmost SELECT are each
// tested alone; only the last parses SQL to get its input.
TEST(GramSupport, NegatingConstants)
{
    static const struct {
        const char *text;
        const char *negated;
    } floats[] = {{"1.5", "-1.5"}, {"-1.5", "1.5"}, {"+2.5", "-2.5"}, {"1e10", "-1e10"}};
    for (const auto &f : floats) {
        Node *n = doNegate(makeStringConst(pstrdup(f.text), NULL));
        // a String constant is not a number: it gets the prefix operator
        EXPECT_EQ(dump_node(n), std::string("(- _ '") + f.text + "')");

        // The same text is now tagged as a float, so negation edits the sign in the text: "1.5"
        // gains a minus, "-1.5" loses it, and the plus of "+2.5" is replaced.
        A_Const *c = makeNode(A_Const);
        c->val.type = T_Float;
        // A separate copy keeps the literal in the static table out of reach of the in-place
        // change.
        c->val.val.str = pstrdup(f.text);
        EXPECT_EQ(doNegate((Node *)c), (Node *)c) << "negated in place";
        EXPECT_STREQ(c->val.val.str, f.negated);
    }
    EXPECT_EQ(dump_node(doNegate(makeIntConst(5))), "-5::zq_catalog.int4");
}

TEST(GramSupport, Constants)
{
    EXPECT_EQ(dump_node(makeAConst(makeInteger(7))), "7::zq_catalog.int4");
    EXPECT_EQ(dump_node(makeAConst(makeFloat(pstrdup("2.5")))), "2.5f::zq_catalog.float8");
    EXPECT_EQ(dump_node(makeAConst(makeString(pstrdup("s")))), "'s'");
    EXPECT_EQ(dump_node(makeBoolAConst(true)), "'t'::zq_catalog.bool");

    EXPECT_TRUE(exprIsNullConstant(makeNullAConst()));
    A_Const *typed_null = (A_Const *)makeNullAConst();
    // A type name on the constant is enough to make it no longer count as a plain NULL, although
    // its value is still null.
    typed_null->typename_ = SystemTypeName("int4");
    EXPECT_FALSE(exprIsNullConstant((Node *)typed_null));
    EXPECT_FALSE(exprIsNullConstant(makeStringConst(pstrdup("x"), NULL)));
    EXPECT_FALSE(exprIsNullConstant(NULL));

    DefElem *d = makeDefElem(pstrdup("opt"), NULL);
    EXPECT_STREQ(d->defname, "opt");
    EXPECT_EQ(d->arg, nullptr);
}

TEST(GramSupport, ArgTypesSkipOutputParameters)
{
    List *params = NIL;
    const char modes[] = {FUNC_PARAM_IN, FUNC_PARAM_OUT, FUNC_PARAM_INOUT};
    const char *types[] = {"int4", "text", "bool"};
    for (int i = 0; i < 3; i++) {
        FunctionParameter *p = makeNode(FunctionParameter);
        p->argType = SystemTypeName(types[i]);
        p->paramMode = modes[i];
        params = lappend(params, p);
    }
    // The OUT parameter text is dropped, while INOUT bool stays because it also takes input; the
    // remaining types keep their parameter order.
    EXPECT_EQ(dump_node(extractArgTypes(params)), "(zq_catalog.int4 zq_catalog.bool)");
    EXPECT_EQ(extractArgTypes(NIL), NIL);
}

TEST(GramSupport, LeftmostSelect)
{
    List *stmts = raw_parser("(SELECT 1 UNION SELECT 2) EXCEPT SELECT 3");
    // The tree is EXCEPT over (UNION of 1 and 2) and 3, so the search has to go down two left
    // branches to reach SELECT 1.
    Node *leftmost = findLeftmostSelect((SelectStmt *)linitial(stmts));
    EXPECT_EQ(dump_node(leftmost), "{SELECT 1}");
}

} // namespace
