// Layouts of node dumps and the debugger printing routines.
#include <string>

#include "server/nodes/makefuncs.h"
#include "server/nodes/print.h"
#include "tests/support/zq_test.h"

// Exact-match checks of the dump formatters and of the debugger printers built on them. The first
// two tests compare returned strings. The last one hands over nodes built by hand and compares an
// error's fields or captured standard output. Its relation entry serves twice: it is printed as a
// range-table row, then gives the plan printer the name pg.
TEST(NodePrint, PlainLayout)
{
    // Output gets a closing newline although the input has none; empty input gives no line at all.
    EXPECT_STREQ(format_node_dump("short text"), "short text\n");
    EXPECT_STREQ(format_node_dump(""), "");
    // With no blank to break at, 200 characters are cut hard at 78: 78 + 78 + 44.
    std::string noblank(200, 'x');
    EXPECT_EQ(std::string(format_node_dump(noblank.c_str())), std::string(78, 'x') + "\n" +
                                                                  std::string(78, 'x') + "\n" +
                                                                  std::string(44, 'x') + "\n");
    // A line ends at the last blank; the word behind it moves to the next line.
    std::string words = std::string(70, 'a') + " " + std::string(20, 'b');
    // The 78-character window ends seven letters into the b word, so the break goes back to the
    // blank at index 70, which is dropped.
    EXPECT_EQ(std::string(format_node_dump(words.c_str())),
              std::string(70, 'a') + "\n" + std::string(20, 'b') + "\n");
    // A blank right after 78 characters is dropped.
    std::string exact = std::string(78, 'c') + " d";
    EXPECT_EQ(std::string(format_node_dump(exact.c_str())), std::string(78, 'c') + "\nd\n");
}

TEST(NodePrint, PrettyLayout)
{
    char *var = nodeToString(makeVar(1, 2, 23, -1, 0));
    // A field's line keeps the blank that stood before the next colon; the last field is followed
    // by the brace and has none.
    EXPECT_STREQ(pretty_format_node_dump(var), "   {VAR \n"
                                               "   :varno 1 \n"
                                               "   :varattno 2 \n"
                                               "   :vartype 23 \n"
                                               "   :vartypmod -1 \n"
                                               "   :varlevelsup 0 \n"
                                               "   :varnoold 1 \n"
                                               "   :varoattno 2\n"
                                               "   }\n");
    // After a closing parenthesis that blank is dropped, and nested parentheses neither break nor
    // indent.
    EXPECT_STREQ(pretty_format_node_dump("{A :x (i 1) :y ((i 2))}"), "   {A \n"
                                                                     "   :x (i 1)\n"
                                                                     "   :y ((i 2))\n"
                                                                     "   }\n");
    // Nesting deeper than 20 levels stops indenting at 60 blanks.
    std::string deep;
    // 25 levels at three blanks each would reach past the limit of 20 * 3 = 60.
    for (int i = 0; i < 25; i++)
        deep += "{N :f ";
    deep += "<>";
    for (int i = 0; i < 25; i++)
        deep += "}";
    std::string out = pretty_format_node_dump(deep.c_str());
    // This search would also match inside a deeper indent, so the next one rules out 61 blanks or
    // more.
    EXPECT_NE(out.find(std::string(60, ' ') + "{N \n"), std::string::npos);
    EXPECT_EQ(out.find(std::string(61, ' ') + "{"), std::string::npos);
}

TEST(NodePrint, ReportAndStdout)
{
    // At a level that is not reported the text is still built and freed.
    elog_node_display(DEBUG5, "parse tree", makeVar(1, 1, 23, -1, 0), true);

    // The title gains a colon and becomes the message; the dump goes into the detail.
    ErrorData *e = zq_catch_error([] { elog_node_display(ERROR, "plan", makeInteger(5), false); });
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->message, "plan:");
    EXPECT_STREQ(e->detail, "5\n");
    FreeErrorData(e);

    testing::internal::CaptureStdout();
    print(makeInteger(7));
    // One newline ends the dump, the other adds an empty line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "7\n\n");

    // rtekind stays zero, which is RTE_RELATION, so the relid column shows a number.
    RangeTblEntry *rel = makeNode(RangeTblEntry);
    rel->relid = 1259;
    rel->eref = makeAlias("pg", NIL);
    rel->inFromCl = true;
    RangeTblEntry *sub = makeNode(RangeTblEntry);
    sub->rtekind = RTE_SUBQUERY;
    sub->eref = makeAlias("ss", NIL);
    sub->inh = true;
    testing::internal::CaptureStdout();
    print_rt(list_make2(rel, sub));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "resno\trefname  \trelid\tinFromCl\n"
                                                      "-----\t---------\t-----\t--------\n"
                                                      "1\tpg\t1259\t\tinFromCl\n"
                                                      "2\tss\t[subquery]\tinh\t\n");

    // scanrelid counts from 1 in this rtable, so scan 1 prints as pg.
    Query *q = makeNode(Query);
    q->rtable = list_make1(rel);
    SeqScan *scan = makeNode(SeqScan);
    scan->scanrelid = 1;
    scan->total_cost = 12.5;
    scan->plan_rows = 100;
    scan->plan_width = 4;
    Sort *sort = makeNode(Sort);
    sort->lefttree = (Plan *)scan;
    Append *app = makeNode(Append);
    app->appendplans = list_make1(sort);
    testing::internal::CaptureStdout();
    print_plan((Plan *)app, q);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "APPEND :c=0.00..0.00 :r=0 :w=0 \n"
              "   a: SORT :c=0.00..0.00 :r=0 :w=0 \n"
              "      l: SEQSCAN :c=0.00..12.50 :r=100 :w=4  ( pg )\n");
    EXPECT_STREQ(plannode_type((Plan *)makeNode(Limit)), "LIMIT");
    // A node that is no plan gives a fallback name, not an error.
    EXPECT_STREQ(plannode_type((Plan *)makeVar(1, 1, 1, 1, 0)), "UNKNOWN");
}
