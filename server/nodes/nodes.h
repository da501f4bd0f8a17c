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

/* The tag of node struct T: set for every node kind by the generated
 * nodestructs.h, and by the headers of the hand-written ones. */
template <typename T> inline constexpr NodeTag node_tag_of = T_Invalid;

/* A new zeroed node of kind T in the current memory context. */
template <typename T> inline T *makeNode()
{
    static_assert(node_tag_of<T> != T_Invalid, "not a node kind");
    static_assert(std::is_trivially_destructible_v<T>,
                  "nodes are freed with their memory context, without destructors");
    return static_cast<T *>(newNode(sizeof(T), node_tag_of<T>));
}
/* The same with the type as an argument: makeNode(SelectStmt). */
#define makeNode(_type_) makeNode<_type_>()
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
