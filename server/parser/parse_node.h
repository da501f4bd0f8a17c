/*
 * The parse state: one per query level of parse analysis, with the level's
 * range table, join list, the two name spaces through which table and
 * column names are found, the parameter types and a few flags.
 */
#ifndef ZQ_PARSER_PARSE_NODE_H
#define ZQ_PARSER_PARSE_NODE_H

#include "server/nodes/parsenodes.h"

struct RelationData;

typedef struct ParseState {
    struct ParseState *parentState;      /* enclosing query level; null at the top */
    List *rangeTable;                    /* RangeTblEntry list; positions count from 1 */
    List *joinList;                      /* RangeTblRef / JoinExpr items of FROM, in order */
    List *relNamespace;                  /* entries whose name may qualify a column */
    List *varNamespace;                  /* entries whose columns may be named bare */
    Oid *paramTypes;                     /* types of $1..$n (only the top level's is used) */
    int32 numParams;                     /* entries of paramTypes */
    int32 nextResno;                     /* next result column number; 1 after creation */
    LockingClause *lockingClause;        /* FOR UPDATE / FOR SHARE of this SELECT, or null */
    Node *valueSubstitute;               /* what the bare name "value" stands for, or null */
    bool variableParams;                 /* parameter types may still be inferred */
    bool hasAggs;                        /* an aggregate of this level was seen */
    bool hasSubLinks;                    /* a sub-select in an expression was seen */
    bool isInsert;                       /* the level is an INSERT */
    bool isUpdate;                       /* the level is an UPDATE */
    struct RelationData *targetRelation; /* open result relation, or null */
    RangeTblEntry *targetRte;            /* its range-table entry */
    /* The work of analysing expressions, kept at the top level only (see
     * transformExpr): raw left operands of comparisons seen so far, nodes
     * analysed for the first time, nodes analysed again because their
     * operand is shared, and the nesting of such repeated analyses. */
    struct DynaHashTable *seenOperands;
    int64 analysedNodes;
    int64 repeatedNodes;
    int32 repeating;
} ParseState;

/* A new zeroed state under parent (null at the top). */
ParseState *make_parsestate(ParseState *parentState);

#endif
