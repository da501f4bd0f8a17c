/*
 * The fields of every node kind, as a table generated from the node
 * catalogue (scripts/gen/nodes.py --fields), so that test code can walk any
 * node without knowing its struct: the tree renderer (tree_dump.h) shows
 * kinds that have no compact form of their own field by field.
 */
#ifndef ZQ_TESTS_SUPPORT_NODE_FIELDS_H
#define ZQ_TESTS_SUPPORT_NODE_FIELDS_H

#include "server/nodes/nodes.h"

typedef enum NodeFieldKind {
    NF_INT,     /* signed integer or enumeration (size says how wide) */
    NF_UINT,    /* Oid, Index and other unsigned words */
    NF_LONG,    /* long */
    NF_BOOL,    /* bool */
    NF_CHAR,    /* one character */
    NF_DOUBLE,  /* costs, row counts, selectivities */
    NF_STRING,  /* char *, null or NUL-terminated */
    NF_NODE,    /* pointer to a node or list */
    NF_BMS,     /* Bitmapset * */
    NF_VALUE,   /* a Value held inline */
    NF_CHARARR, /* a fixed character array, NUL-terminated */
    NF_OTHER    /* Datum, arrays and executor pointers: not shown */
} NodeFieldKind;

/* One member of an enumeration; a null name ends the table. */
typedef struct NodeEnumMember {
    const char *name;
    int value;
} NodeEnumMember;

typedef struct NodeFieldInfo {
    const char *name; /* the documented field name */
    NodeFieldKind kind;
    int size;                              /* bytes of NF_INT and NF_UINT fields */
    const NodeEnumMember *members;         /* the enumeration of the field, or null */
    const void *(*addr)(const Node *node); /* where the field is in a node */
} NodeFieldInfo;

typedef struct NodeKindInfo {
    NodeTag tag;
    const char *name;
    const NodeFieldInfo *fields; /* heads' fields first, in catalogue order */
    int nfields;
} NodeKindInfo;

/* The fields of the node kind tag, or null for kinds without a struct. */
const NodeKindInfo *node_kind_info(NodeTag tag);

#endif
