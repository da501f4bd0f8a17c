/*
 * Showing node trees to people: the layouts used by the debug_print_*
 * settings and EXPLAIN VERBOSE, and printing routines meant to be called by
 * hand from a debugger (nothing in the server calls print, pprint, print_rt
 * or print_plan).
 */
#ifndef ZQ_NODES_PRINT_H
#define ZQ_NODES_PRINT_H

#include "server/nodes/nodestructs.h"

/* The text cut into lines of at most 78 characters, each ending in '\n'. */
char *format_node_dump(const char *dump);
/* One field per line, indented by nesting depth (3 blanks a level, at most 60). */
char *pretty_format_node_dump(const char *dump);
/* Reports "title:" at the level with the laid-out text of obj as detail. */
void elog_node_display(int lev, const char *title, const void *obj, bool pretty);

void print(const void *obj);
void pprint(const void *obj);
void print_rt(const List *rtable);
const char *plannode_type(const Plan *p);
void print_plan_recursive(const Plan *p, const Query *parsetree, int indentLevel,
                          const char *label);
void print_plan(const Plan *p, const Query *parsetree);

/* Expressions, path keys and target lists with names from the catalogs
 * (print_expr.cpp).  The format_* forms return the text print_* writes. */
char *format_expr(const Node *expr, const List *rtable);
char *format_pathkeys(const List *pathkeys, const List *rtable);
char *format_tl(const List *tlist, const List *rtable);
void print_expr(const Node *expr, const List *rtable);
void print_pathkeys(const List *pathkeys, const List *rtable);
void print_tl(const List *tlist, const List *rtable);

#endif
