// The grammar: what the SQL block files in cases/ (parse_cases_test.cpp)
// cannot say, the properties of trees beyond their text form and the input
// a block file cannot hold.
#include <gtest/gtest.h>

#include <string>

#include "parser_test_util.h"
#include "server/nodes/parsenodes.h"

namespace
{

// An empty string holds no statement (a block cannot have empty SQL).
TEST(Grammar, EmptyInputHasNoStatements)
{
    EXPECT_EQ(raw_parser(""), NIL);
}

// OLD and NEW name the rule's pseudo-relations only inside CREATE RULE;
// every parse starts outside a rule, whatever a failed parse left behind.
TEST(Grammar, RuleFlagResetByEachParse)
{
    QueryIsRule = true;
    EXPECT_EQ(parse_error("SELECT old.a"), "42601 OLD used in query that is not in a rule");
    EXPECT_FALSE(QueryIsRule);
}

// Equivalent spellings give equal trees.
TEST(Grammar, EqualTrees)
{
    static const struct {
        const char *a;
        const char *b;
    } pairs[] = {
        {"SELECT a BETWEEN 1 AND 2", "SELECT a >= 1 AND a <= 2"},
        {"SELECT a NOT BETWEEN 1 AND 2", "SELECT a < 1 OR a > 2"},
        {"SELECT 1 OFFSET 5 LIMIT 10", "SELECT 1 LIMIT 10 OFFSET 5"},
        {"SELECT a != b", "SELECT a <> b"},
        {"SELECT x IN (1, 2)", "SELECT x = 1 OR x = 2"},
        {"select A from T", "SELECT a FROM t"},
    };
    for (const auto &p : pairs)
        EXPECT_TRUE(equal(raw_parser(p.a), raw_parser(p.b))) << p.a << " vs " << p.b;
    EXPECT_FALSE(
        equal(raw_parser("SELECT a UNION SELECT b"), raw_parser("SELECT a UNION ALL SELECT b")));
}

// In the comparisons made for BETWEEN and IN the left operand is shared.
TEST(Grammar, SharedLeftOperand)
{
    List *stmts = raw_parser("SELECT f(x) IN (1, 2)");
    SelectStmt *s = (SelectStmt *)linitial(stmts);
    A_Expr *orexpr = (A_Expr *)((ResTarget *)linitial(s->targetList))->val;
    ASSERT_EQ(orexpr->kind, AEXPR_OR);
    EXPECT_EQ(((A_Expr *)orexpr->lexpr)->lexpr, ((A_Expr *)orexpr->rexpr)->lexpr);
}

// Each level of parentheses holds one parser stack entry: the stack grows
// from 200 entries up to 10000 and then overflows.
TEST(Grammar, DeepNesting)
{
    auto nested = [](int depth) {
        return "SELECT " + std::string(depth, '(') + "1" + std::string(depth, ')');
    };
    EXPECT_EQ(parse_dump(nested(9000).c_str()), "{SELECT 1}");
    std::string deep = nested(10000);
    std::string err = parse_error(deep.c_str());
    EXPECT_EQ(err.substr(0, err.find(" @")), "42601 parser stack overflow at or near \"(\"");
}

} // namespace
