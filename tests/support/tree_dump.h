/*
 * The test-only text form of node trees, so that expected trees can be
 * written as short strings (and read in the expected results of the SQL
 * block files, tests/README.md).  The nodes the grammar of queries,
 * expressions and type names builds have a compact form:
 *
 *   a.b.c            ColumnRef              $1          ParamRef
 *   5  1.5f  'x'     Integer, Float, String constants   NULL  b:b101
 *   'x'::T           a constant with a type name
 *   (+ a b)          A_Expr operator; a missing operand is _
 *   (AND a b) (OR a b) (NOT a)   (ANY = a b) (ALL = a b)
 *   (DISTINCT = a b) (NULLIF = a b) (OF = a (T ...))
 *   (CAST a T)       TypeCast
 *   f(a, b)          FuncCall; f{*}(1) and f{DISTINCT}(x) show the flags
 *   T                TypeName: names, then (typmod) unless -1, [] / [n] per
 *                    array bound, SETOF before, " TZ" after WITH TIME ZONE
 *   (IND a [1] [1:2] c)   A_Indirection
 *   (SUBLINK kind (lefthand) op select)   kind EXISTS ALL ANY EXPR ARRAY
 *   (IS_NULL a) (IS_NOT_NULL a) (IS_TRUE a) ...   NullTest, BooleanTest
 *   (CASE arg (WHEN c r) ... ELSE d)   (ROW ...) (ARRAY ...) (COALESCE ...)
 *   (GREATEST ...) (LEAST ...)
 *   {SELECT ...}     SelectStmt clauses by keyword, only those present
 *   x AS c[1].f      ResTarget (just c[1].f for a column without a value)
 *   name=value       DefElem (just name without a value)
 *
 * Every other kind is shown field by field from the node catalogue
 * (node_fields.h): {Kind field=value ...} in catalogue order, leaving out
 * null pointers, empty lists, zero numbers and false flags, a true flag as
 * its bare name, an enumeration by its member's name, text bare when it is
 * one plain word and in double quotes otherwise.
 */
#ifndef ZQ_TESTS_SUPPORT_TREE_DUMP_H
#define ZQ_TESTS_SUPPORT_TREE_DUMP_H

#include <string>

#include "server/nodes/nodes.h"

/* The text form of node (a node or list; "<>" for null). */
std::string dump_node(const void *node);

#endif
