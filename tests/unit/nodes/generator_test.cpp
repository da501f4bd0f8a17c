// The node generator (scripts/gen/nodes.py) on catalogues of the test's
// own: a field's "# meaning" becomes the member's comment in the generated
// header, and an undocumented field of a kind whose text form is stored, or
// of an executor state kind, fails the generation.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{

/* Every field that must say what it means does; the others need not. */
const char *const kDocumented = "node Expr 302 abstract\n"
                                "node Stored 303 : Expr ops=copy,equal,out,read\n"
                                "    Oid typid           # the type\n"
                                "    int32 typmod        # its modifier\n"
                                "    bool hidden noout\n"
                                "node Working 304 ops=copy,equal\n"
                                "    int counter\n"
                                "node PlanState 200 abstract\n"
                                "    int nrows           # rows returned\n"
                                "node SortState 218 : PlanState\n"
                                "    bool sortDone       # sorted\n"
                                "node ExprState 400\n"
                                "    int depth           # nesting\n";

/* One undocumented field of each kind that needs them, and of those that
 * do not. */
const char *const kUndocumented = "node Expr 302 abstract\n"
                                  "node Stored 303 : Expr ops=copy,equal,out,read\n"
                                  "    Oid typid           # the type\n"
                                  "    int32 typmod\n"
                                  "    bool hidden noout\n"
                                  "node Working 304 ops=copy,equal\n"
                                  "    int counter\n"
                                  "node PlanState 200 abstract\n"
                                  "    int nrows\n"
                                  "node SortState 218 : PlanState\n"
                                  "    bool sortDone\n"
                                  "node ExprState 400\n"
                                  "    int depth           # nesting\n"
                                  "node CaseWhenState 412 : ExprState\n"
                                  "    int arm\n";

// Carries the outcome of one generator run back to a test, so the test can look at the exit, the
// messages and the produced text after the scratch directory is gone.
struct GenResult {
    // This is the wait status from pclose, not a bare exit code. It is 0 when the command exited
    // with code 0, so tests compare it with zero and nothing finer.
    int status;
    // Holds standard output and standard error together, in the order they arrived on the pipe.
    std::string diagnostics;
    // Stays empty when the run left no nodestructs.h behind.
    std::string header;
};

// Writes the catalogue into a new temporary directory, runs the generator script on it through the
// shell, and reads back what it printed and the header it made. The directory is removed before
// returning, so the result holds copies and no paths.
GenResult generate(const char *catalogue)
{
    // mkdtemp overwrites the trailing X characters in place, so this has to be a writable array
    // and not a pointer to a literal.
    char dir[] = "/tmp/zq_nodes_gen_XXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    std::string def = std::string(dir) + "/nodes.def";
    // The stream is a temporary that closes at the end of this statement. That flushes the
    // catalogue to disk before the generator opens it.
    std::ofstream(def) << catalogue;
    // The redirection sends error messages into the same pipe, since popen reads standard output
    // alone.
    std::string cmd =
        std::string(ZQ_PYTHON) + " " + ZQ_NODES_GEN + " " + def + " " + dir + "/out 2>&1";
    GenResult run;
    FILE *p = popen(cmd.c_str(), "r");
    char buf[1024];
    size_t n;
    // Reading to end of file before pclose keeps the child from blocking on a full pipe or being
    // cut off while still writing.
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        run.diagnostics.append(buf, n);
    run.status = pclose(p);
    std::stringstream header;
    header << std::ifstream(std::string(dir) + "/out/nodestructs.h").rdbuf();
    run.header = header.str();
    std::string rm = std::string("rm -rf ") + dir;
    EXPECT_EQ(system(rm.c_str()), 0);
    return run;
}

TEST(NodeGenerator, MeaningsBecomeComments)
{
    // Every field that needs a meaning has one here, so the run must succeed and print nothing at
    // all.
    GenResult run = generate(kDocumented);
    EXPECT_EQ(run.status, 0) << run.diagnostics;
    EXPECT_EQ(run.diagnostics, "");
    EXPECT_NE(run.header.find("    Oid typid; /* the type */"), std::string::npos) << run.header;
    EXPECT_NE(run.header.find("    bool sortDone; /* sorted */"), std::string::npos);
    // The newline straight after the semicolon shows that a field without a meaning gets no
    // trailing comment.
    EXPECT_NE(run.header.find("    int counter;\n"), std::string::npos);
}

TEST(NodeGenerator, MissingMeaningsFailTheGeneration)
{
    GenResult run = generate(kUndocumented);
    EXPECT_NE(run.status, 0) << run.diagnostics;
    const char *const reported[] = {
        "nodes.def:4: error: Stored.typmod has no \"# meaning\" (the text form of Stored is "
        "stored)",
        "nodes.def:9: error: PlanState.nrows has no \"# meaning\" (PlanState is executor state)",
        "nodes.def:11: error: SortState.sortDone has no \"# meaning\" (SortState is executor "
        "state)",
        "nodes.def:15: error: CaseWhenState.arm has no \"# meaning\"",
        "nodes.py: 4 fields without a \"# meaning\"",
    };
    // Searching for substrings lets the messages match whatever temporary directory precedes
    // nodes.def.
    for (const char *line : reported)
        EXPECT_NE(run.diagnostics.find(line), std::string::npos) << line << "\n" << run.diagnostics;
    // Fields documented, not written, or of working kinds are not reported.
    for (const char *name : {"typid", "hidden", "counter", "depth"})
        EXPECT_EQ(run.diagnostics.find(name), std::string::npos) << name;
}

} // namespace
