/*
 * SQL text: the input is parsed into raw parse trees; each tree is copied,
 * compared with its copy and written, and the copy must write the same text.
 */
#include <cstring>
#include <string>

#include "server/nodes/list.h"
#include "server/nodes/nodes.h"
#include "server/parser/parser.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string sql((const char *)data, size);
    fuzz_run([&] {
        List *stmts = raw_parser(sql.c_str());
        ListCell *l;
        foreach (l, stmts) {
            Node *stmt = (Node *)lfirst(l);
            Node *copy = copyObject(stmt);
            if (!equal(stmt, copy))
                fuzz_fail("a copy is not equal", sql);
            if (strcmp(nodeToString(stmt), nodeToString(copy)) != 0)
                fuzz_fail("a copy writes other text", sql);
        }
    });
    fuzz_after_input();
    return 0;
}
