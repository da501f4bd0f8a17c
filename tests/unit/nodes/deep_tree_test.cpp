// Trees and texts nested far deeper than the stack allows: every recursive
// node operation stops with "stack depth limit exceeded" instead of
// overflowing the stack.
#include <string>

#include "server/foundation/memutils.h"
#include "server/nodes/readfuncs.h"
#include "server/parser/parser.h"
#include "tests/support/zq_test.h"

namespace
{

std::string sum_of_ones(int terms)
{
    std::string sql = "SELECT 1";
    sql.reserve(8 + 2 * (size_t)terms);
    for (int i = 1; i < terms; i++)
        sql += "+1";
    return sql;
}

template <typename Fn> void expect_too_deep(const char *what, Fn fn)
{
    ErrorData *e = zq_catch_error(fn);
    ASSERT_NE(e, nullptr) << what << " succeeded";
    EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), "54001") << what;
    EXPECT_STREQ(e->message, "stack depth limit exceeded") << what;
    FreeErrorData(e);
}

} // namespace

TEST(DeepTrees, LongSumParsesButDeepOperationsStop)
{
    // Each size in a context of its own, freed before the next (a million
    // terms take some 200 MB).
    for (int terms : {100000, 1000000}) {
        SCOPED_TRACE(terms);
        MemoryContext cxt =
            AllocSetContextCreate(CurrentMemoryContext, "deep trees", ALLOCSET_DEFAULT_MINSIZE,
                                  ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
        MemoryContext old = MemoryContextSwitchTo(cxt);
        std::string sql = sum_of_ones(terms);
        List *stmts = raw_parser(sql.c_str());
        ASSERT_EQ(list_length(stmts), 1);
        Node *tree = (Node *)linitial(stmts);
        expect_too_deep("nodeToString", [&] { nodeToString(tree); });
        expect_too_deep("copyObject", [&] { copyObject(tree); });
        if (terms == 100000) {
            Node *twin = (Node *)linitial(raw_parser(sql.c_str()));
            expect_too_deep("equal", [&] { equal(tree, twin); });
        }
        MemoryContextSwitchTo(old);
        MemoryContextDelete(cxt);
    }
}

TEST(DeepTrees, DeeplyNestedTextStopsTheReader)
{
    const int depth = 1000000;
    struct {
        const char *what;
        std::string text;
    } cases[] = {
        {"lists", std::string(depth, '(') + std::string(depth, ')')},
        {"nodes",
         [&] {
             std::string s;
             for (int i = 0; i < depth / 10; i++)
                 s += "{ALIAS :aliasname a :colnames (";
             return s;
         }()},
    };
    for (auto &c : cases)
        expect_too_deep(c.what, [&] { stringToNode(c.text.c_str()); });
}
