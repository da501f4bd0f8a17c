// Every node kind with copy or equality, filled field by field from the
// catalogue: a field the generic functions miss shows up here.
#include <string>

#include "tests/support/zq_test.h"
#include "tests/unit/nodes/node_cases.h"

// Takes each catalogue entry through copying, comparing, writing and reading, as far as its flags
// say the kind supports them. Trees come from fill(100), so separate calls give matching trees.
// Where copy or equality is unsupported, the call must raise an error that names the tag number.
TEST(NodeRoundTrip, EveryKindCopiesComparesWritesAndReads)
{
    // An empty catalogue would pass without testing anything.
    ASSERT_GT(node_case_count, 0);
    for (int i = 0; i < node_case_count; i++) {
        const NodeCase &nc = node_cases[i];
        SCOPED_TRACE(nc.name);
        Node *n = nc.fill(100);
        ASSERT_EQ(nodeTag(n), nc.tag);

        if (nc.copy) {
            Node *c = copyObject(n);
            ASSERT_NE(c, n);
            EXPECT_EQ(nodeTag(c), nc.tag);
            // Null means no complaint; otherwise it is the field's name, hence the guard in the
            // message.
            const char *shared = nc.copycheck(n, c);
            EXPECT_EQ(shared, nullptr) << "field " << (shared ? shared : "") << " not copied";
            if (nc.equal) {
                EXPECT_TRUE(equal(n, c));
            }
            if (nc.out && nc.copy_same_text) {
                EXPECT_EQ(std::string(nodeToString(n)), std::string(nodeToString(c)));
            }
        } else {
            EXPECT_ZQ_ERROR(copyObject(n), ERRCODE_INTERNAL_ERROR,
                            ("unrecognized node type: " + std::to_string((int)nc.tag)).c_str());
        }

        if (nc.equal) {
            for (int m = 0; m < nc.mutations; m++) {
                // A fresh tree for each mutation keeps the changes from adding up, and both
                // argument orders are tried.
                Node *c = nc.fill(100);
                nc.mutate(c, m);
                EXPECT_FALSE(equal(n, c)) << "change of " << nc.mutation_names[m] << " unnoticed";
                EXPECT_FALSE(equal(c, n)) << "change of " << nc.mutation_names[m] << " unnoticed";
            }
        } else {
            EXPECT_ZQ_ERROR(equal(n, nc.fill(100)), ERRCODE_INTERNAL_ERROR,
                            ("unrecognized node type: " + std::to_string((int)nc.tag)).c_str());
        }

        if (nc.read) {
            std::string s1 = nodeToString(n);
            Node *r = (Node *)stringToNode(s1.c_str());
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(nodeTag(r), nc.tag);
            // Text is compared for all readable kinds, as some do not read back equal.
            EXPECT_EQ(std::string(nodeToString(r)), s1);
            if (nc.read_gives_equal) {
                EXPECT_TRUE(equal(n, r)) << s1;
            }
        }
    }
}
