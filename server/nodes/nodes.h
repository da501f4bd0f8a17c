/*
 * Nodes: the tagged records of parse trees, query trees, plans, expressions,
 * planner paths and executor state.
 *
 * Every node begins with its NodeTag.  The node structs themselves are
 * generated from server/nodes/nodes.def (see nodestructs.h); a struct that
 * extends a head derives from it, so a SeqScan* converts to a Scan*, a Plan*
 * and a Node*.  Nodes are made zeroed in the current memory context, carry no
 * reference counts and are freed with their context.
 *
 * The generic operations (copyObject, equal, nodeToString, stringToNode)
 * dispatch on the tag and fail with "unrecognized node type: %d" for a kind
 * they do not handle.
 */
#ifndef ZQ_NODES_NODES_H
#define ZQ_NODES_NODES_H

#include "server/foundation/c.h"
#include "server/nodes/nodetags.h"

struct Node {
    NodeTag type;
};

#define nodeTag(nodeptr) (((const Node *)(nodeptr))->type)
#define IsA(nodeptr, _type_) (nodeTag(nodeptr) == T_##_type_)

/* Holds a node between allocation and tagging; meaningless afterwards. */
extern Node *newNodeMacroHolder;

/* Allocates size zeroed bytes in the current context and sets the tag. */
Node *newNode(Size size, NodeTag tag);

#define makeNode(_type_) ((_type_ *)newNode(sizeof(_type_), T_##_type_))
#define NodeSetTag(nodeptr, t) (((Node *)(nodeptr))->type = (t))

/* Deep copy in the current memory context; null gives null. */
void *copyObjectImpl(const void *from);
template <typename T> inline T *copyObject(const T *from)
{
    return static_cast<T *>(copyObjectImpl(from));
}

/* Structural equality of two trees. */
bool equal(const void *a, const void *b);

/* The text form (stored in the catalogs) and its reader. */
char *nodeToString(const void *obj);
void *stringToNode(const char *str);

#endif
