/*
 * The generated table of node kinds for the round-trip test (made by
 * scripts/gen/nodes.py --tests from the node catalogue).
 */
#ifndef ZQ_TESTS_UNIT_NODES_NODE_CASES_H
#define ZQ_TESTS_UNIT_NODES_NODE_CASES_H

#include <cstring>

#include "server/foundation/palloc.h"
#include "server/nodes/nodestructs.h"

struct NodeCase {
    const char *name;
    NodeTag tag;
    bool copy, equal, out, read;
    bool copy_same_text;                   /* no field is left out of the copy */
    bool read_gives_equal;                 /* every field survives the text form */
    Node *(*fill)(int seed);               /* a node with every field set */
    void (*mutate)(Node *node, int which); /* changes one compared field */
    const char *const *mutation_names;
    int mutations;
    /* Name of a pointer field the copy shares with (or lacks from) its source. */
    const char *(*copycheck)(const Node *from, const Node *copy);
};

extern const NodeCase node_cases[];
extern const int node_case_count;

#endif
