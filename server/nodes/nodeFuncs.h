/*
 * Generic traversal of expression and query trees.
 *
 * A walker is a callback (node, context) that returns true to stop the walk;
 * expression_tree_walker calls it on each child of a node (never on the node
 * itself), and the callback recurses by calling expression_tree_walker on
 * that child again.  A mutator returns the replacement of the node it is
 * given; expression_tree_mutator makes a flat copy of a node and sets each
 * child to the mutator's result, so the input tree is never changed.
 *
 * A Query is never entered by the expression forms: the callback sees it and
 * decides (usually through query_tree_walker / query_tree_mutator).
 */
#ifndef ZQ_NODES_NODEFUNCS_H
#define ZQ_NODES_NODEFUNCS_H

#include "server/nodes/nodestructs.h"

/* Flags of the query-tree forms. */
#define QTW_IGNORE_RT_SUBQUERIES 0x01 /* sub-select entries' queries are skipped */
#define QTW_IGNORE_JOINALIASES 0x02   /* join entries' alias lists are skipped */
#define QTW_DONT_COPY_QUERY 0x04      /* the mutator changes the Query in place */

typedef bool (*tree_walker_fn)(Node *node, void *context);
typedef Node *(*tree_mutator_fn)(Node *node, void *context);

bool expression_tree_walker(Node *node, tree_walker_fn walker, void *context);
Node *expression_tree_mutator(Node *node, tree_mutator_fn mutator, void *context);

bool query_tree_walker(Query *query, tree_walker_fn walker, void *context, int flags);
Query *query_tree_mutator(Query *query, tree_mutator_fn mutator, void *context, int flags);

/* A Query goes to the query form, anything else to the callback directly. */
bool query_or_expression_tree_walker(Node *node, tree_walker_fn walker, void *context, int flags);
Node *query_or_expression_tree_mutator(Node *node, tree_mutator_fn mutator, void *context,
                                       int flags);

#endif
