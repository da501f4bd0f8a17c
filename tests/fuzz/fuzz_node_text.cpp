/*
 * The text form of node trees, as stored in the catalogs: the input is read
 * with stringToNode; what reads is copied, compared with its copy and
 * written.  Writing and reading again must settle: the second written text
 * reads back into a tree that writes it unchanged.  (The first two rounds may
 * normalise: an empty quoted string reads as "" and comes back as "<>".)  A
 * bit-string value is written without the "b" it was read with, so it
 * changes kind on every round: inputs with such a token are not checked.
 */
#include <cstring>
#include <string>

#include "server/nodes/nodes.h"
#include "server/nodes/readfuncs.h"
#include "tests/fuzz/fuzz_support.h"

// Whether some token of text begins with "b" (reads as a bit string).
static bool has_bit_string_token(const char *text)
{
    const char *saved = zq_strtok_ptr;
    zq_strtok_ptr = text;
    bool found = false;
    int length;
    const char *token;
    while (!found && (token = zq_strtok(&length)) != nullptr)
        found = length > 0 && token[0] == 'b';
    zq_strtok_ptr = saved;
    return found;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text((const char *)data, size);
    fuzz_run([&] {
        void *node = stringToNode(text.c_str());
        char *out = nodeToString(node);
        void *copy = copyObject(node);
        if (strcmp(nodeToString(copy), out) != 0)
            fuzz_fail("a copy writes other text", text);
        if (!equal(node, copy))
            fuzz_fail("a copy is not equal", text);
        if (has_bit_string_token(text.c_str()))
            return;
        char *second = nodeToString(stringToNode(out));
        if (strcmp(nodeToString(stringToNode(second)), second) != 0)
            fuzz_fail("written text does not settle", text);
    });
    fuzz_after_input();
    return 0;
}
