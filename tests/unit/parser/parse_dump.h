/*
 * A compact, test-only text form of raw parse trees, so that expected trees
 * can be written as short strings.  It covers the nodes the grammar of
 * queries, expressions and type names builds:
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
 */
#ifndef ZQ_TESTS_PARSE_DUMP_H
#define ZQ_TESTS_PARSE_DUMP_H

#include <string>

#include "server/nodes/nodes.h"

std::string dump_node(const void *node);

#endif
