/*
 * The catalog query text zq_export chooses for each server version.  Only
 * 8.1 servers exist to run against, so the texts for older versions are
 * checked here against tests/dump/queries.txt: one block per query and
 * per version from which its text changes ("## name version", the text).
 * ZQ_TEST_REWRITE=1 rewrites the file for review.
 */
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

#include "clients/dump/dump_queries.h"

#ifndef ZQ_DUMP_TEST_DIR
#error "ZQ_DUMP_TEST_DIR must name tests/dump"
#endif

namespace
{

// Must stay in ascending order: allTexts compares a text only with that of the version before it,
// and a block in the file stands for its version and those after it up to the next block.
const int versions[] = {70000, 70100, 70200, 70300, 70400, 80000, 80100, 80103};

/* Placeholder values, the same for every version. */
const Oid someOid = 16384;
const Oid lastBuiltin = 16383;

// One query under test: the name that heads its blocks, and a function that puts the text for a
// version into the buffer. The plain function pointer takes only lambdas without captures, so the
// placeholder values are constants at namespace scope.
struct QueryCase {
    const char *name;
    void (*build)(WZExpBuffer q, int version);
};

// The order here is the order of the blocks in queries.txt, so moving or renaming a case changes
// the expected file as well. ownerSubquery returns its text instead of filling a buffer, hence the
// append in the first case; where another query takes it as an argument, it is built for the same
// version.
const QueryCase cases[] = {
    {"ownerSubquery", [](WZExpBuffer q, int v) { appendWZExpBufferStr(q, ownerSubquery(v)); }},
    {"namespacesQuery", [](WZExpBuffer q, int v) { namespacesQuery(q, v, ownerSubquery(v)); }},
    {"typesQuery", [](WZExpBuffer q, int v) { typesQuery(q, v, ownerSubquery(v)); }},
    {"domainConstraintsQuery", [](WZExpBuffer q, int v) { domainConstraintsQuery(q, v, someOid); }},
    {"funcsQuery", [](WZExpBuffer q, int v) { funcsQuery(q, v, ownerSubquery(v), lastBuiltin); }},
    {"aggregatesQuery",
     [](WZExpBuffer q, int v) { aggregatesQuery(q, v, ownerSubquery(v), lastBuiltin); }},
    {"operatorsQuery", [](WZExpBuffer q, int v) { operatorsQuery(q, v, ownerSubquery(v)); }},
    {"opclassesQuery", [](WZExpBuffer q, int v) { opclassesQuery(q, v, ownerSubquery(v)); }},
    {"conversionsQuery", [](WZExpBuffer q, int v) { conversionsQuery(q, v, ownerSubquery(v)); }},
    {"procLangsQuery", [](WZExpBuffer q, int v) { procLangsQuery(q, v); }},
    {"castsQuery", [](WZExpBuffer q, int v) { castsQuery(q, v); }},
    {"rulesQuery", [](WZExpBuffer q, int v) { rulesQuery(q, v); }},
    {"tablesQuery", [](WZExpBuffer q, int v) { tablesQuery(q, v, ownerSubquery(v)); }},
    {"columnsQuery", [](WZExpBuffer q, int v) { columnsQuery(q, v, someOid); }},
    {"defaultsQuery", [](WZExpBuffer q, int v) { defaultsQuery(q, v, someOid); }},
    {"checksQuery", [](WZExpBuffer q, int v) { checksQuery(q, v, someOid); }},
    {"indexesQuery", [](WZExpBuffer q, int v) { indexesQuery(q, v, someOid); }},
    {"foreignKeysQuery", [](WZExpBuffer q, int v) { foreignKeysQuery(q, v, someOid); }},
    {"triggersQuery", [](WZExpBuffer q, int v) { triggersQuery(q, v, someOid); }},
    {"foreignKeyTriggersQuery",
     [](WZExpBuffer q, int v) { foreignKeyTriggersQuery(q, v, someOid); }},
    {"commentsQuery", [](WZExpBuffer q, int v) { commentsQuery(q, v); }},
    {"databaseQuery", [](WZExpBuffer q, int v) { databaseQuery(q, v, ownerSubquery(v), "'db'"); }},
    {"formatTypeQuery", [](WZExpBuffer q, int v) { formatTypeQuery(q, v, someOid); }},
    {"baseTypeQuery", [](WZExpBuffer q, int v) { baseTypeQuery(q, v, someOid); }},
    {"viewDefinitionQuery",
     [](WZExpBuffer q, int v) { viewDefinitionQuery(q, v, someOid, "'v'"); }},
    {"ruleDefinitionQuery",
     [](WZExpBuffer q, int v) { ruleDefinitionQuery(q, v, someOid, "'r'"); }},
    {"funcDetailQuery", [](WZExpBuffer q, int v) { funcDetailQuery(q, v, someOid); }},
    {"operatorDetailQuery", [](WZExpBuffer q, int v) { operatorDetailQuery(q, v, someOid); }},
    {"aggregateDetailQuery", [](WZExpBuffer q, int v) { aggregateDetailQuery(q, v, someOid); }},
    {"blobPresenceQuery", [](WZExpBuffer q, int v) { blobPresenceQuery(q, v); }},
    {"blobCursorQuery", [](WZExpBuffer q, int v) { blobCursorQuery(q, v); }},
    {"blobCommentCursorQuery", [](WZExpBuffer q, int v) { blobCommentCursorQuery(q, v); }},
    {"insertCursorQuery", [](WZExpBuffer q, int v) { insertCursorQuery(q, v, "s.t"); }},
};

/* Every query's text at each version where it changes. */
std::string allTexts()
{
    std::ostringstream out;
    for (const QueryCase &c : cases) {
        // Starts empty for each query, so the first version gets a block unless its text is empty.
        // If a text were the same for 70000 to 70200 and changed at 70300, the blocks would be
        // headed 70000 and 70300 only.
        std::string previous;
        for (int v : versions) {
            WZExpBuffer q = createWZExpBuffer();
            c.build(q, v);
            // Copied out because the buffer is destroyed on the next line.
            std::string text = q->data;
            destroyWZExpBuffer(q);
            // Only the direct predecessor counts: a text that changes and later changes back gets
            // a new block.
            if (text == previous)
                continue;
            out << "## " << c.name << " " << v << "\n" << text << "\n\n";
            previous = text;
        }
    }
    return out.str();
}

TEST(ExportQueries, TextChosenForEachServerVersion)
{
    std::string path = std::string(ZQ_DUMP_TEST_DIR) + "/queries.txt";
    std::string actual = allTexts();
    const char *rewrite = getenv("ZQ_TEST_REWRITE");
    // A variable that is set but empty counts as unset. When rewriting, the test passes without
    // comparing anything, so a run with the variable set says nothing about the texts.
    if (rewrite != nullptr && rewrite[0] != '\0') {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the test returns.
        std::ofstream(path) << actual;
        return;
    }
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << "cannot read " << path;
    std::stringstream expected;
    expected << in.rdbuf();
    /* Compared block by block, so a failure names the query. */
    std::istringstream a(actual), e(expected.str());
    std::string aline, eline, header;
    int lineno = 0;
    // Runs until both texts have ended. If one ends first, the assertion below fails and shows
    // "<end>" for the shorter side, so missing and surplus blocks are both caught.
    while (true) {
        bool ha = static_cast<bool>(std::getline(a, aline));
        bool he = static_cast<bool>(std::getline(e, eline));
        lineno++;
        if (!ha && !he)
            break;
        // The heading is taken from the generated text, before the lines are compared. A surplus
        // block in the file is therefore reported under the last generated heading.
        if (ha && aline.rfind("## ", 0) == 0)
            header = aline;
        ASSERT_TRUE(ha && he && aline == eline)
            << "queries.txt line " << lineno << " (in " << header
            << ")\n  expected: " << (he ? eline : "<end>")
            << "\n  actual:   " << (ha ? aline : "<end>");
    }
}

} // namespace
