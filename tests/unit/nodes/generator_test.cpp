// The node generator (scripts/gen/nodes.py) on a catalogue of the test's
// own: a field's "# meaning" becomes the member's comment in the generated
// header, and an undocumented field of a kind whose text form is stored is
// reported.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{

const char *const kCatalogue = "node Expr 302 abstract\n"
                               "node Stored 303 : Expr ops=copy,equal,out,read\n"
                               "    Oid typid           # the type\n"
                               "    int32 typmod\n"
                               "    bool hidden noout\n"
                               "node Working 304 ops=copy,equal\n"
                               "    int counter\n";

struct GenResult {
    int status;
    std::string diagnostics;
    std::string header;
};

GenResult generate(const char *catalogue)
{
    char dir[] = "/tmp/zq_nodes_gen_XXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    std::string def = std::string(dir) + "/nodes.def";
    std::ofstream(def) << catalogue;
    std::string cmd =
        std::string(ZQ_PYTHON) + " " + ZQ_NODES_GEN + " " + def + " " + dir + "/out 2>&1";
    GenResult run;
    FILE *p = popen(cmd.c_str(), "r");
    char buf[1024];
    size_t n;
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

TEST(NodeGenerator, MeaningsBecomeCommentsAndMissingOnesAreReported)
{
    GenResult run = generate(kCatalogue);
    EXPECT_EQ(run.status, 0) << run.diagnostics;
    EXPECT_NE(run.header.find("    Oid typid; /* the type */"), std::string::npos) << run.header;
    EXPECT_NE(run.header.find("    int32 typmod;\n"), std::string::npos);

    // Only the stored kind's written fields need a meaning.
    EXPECT_NE(run.diagnostics.find("nodes.def:4: warning: Stored.typmod has no \"# meaning\""),
              std::string::npos)
        << run.diagnostics;
    EXPECT_EQ(run.diagnostics.find("typid"), std::string::npos);
    EXPECT_EQ(run.diagnostics.find("hidden"), std::string::npos);
    EXPECT_EQ(run.diagnostics.find("counter"), std::string::npos);
}

} // namespace
