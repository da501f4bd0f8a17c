/*
 * A compact text form of analysed queries for the expectations of the
 * analysis and rewriter cases:
 *
 *   SELECT tag? rt=(t r ...) from=(1 (JOIN ...)) where=E tl=(name=E ...)
 *
 * one query per line.  Only fields that are set appear.  Expressions:
 *   t.a      a Var, named by its entry's reference and column name
 *            (^n after it when it refers n levels up; #k for column k
 *            when the name cannot be found)
 *   1::int4  a constant with its type; NULL::int4, 'x'::unknown
 *   $1::int4 a parameter
 *   (= a b)  an operator call; f(a, b) a function call; agg(*) an aggregate
 *   (AND a b) (NOT a) (CASE ...) (ROW ...) (COALESCE ...) (IS_NOT_TRUE a)
 *   (SUBLINK kind query)
 * Range-table entries: r:name (relation), s:name{query} (sub-query),
 * j:name (join), f:name (function); a mark "*" for inFromCl and the
 * required privileges as letters (r a w d).
 */
#ifndef ZQ_TESTS_UNIT_REWRITE_QUERY_TEXT_H
#define ZQ_TESTS_UNIT_REWRITE_QUERY_TEXT_H

#include <string>

#include "server/nodes/parsenodes.h"

std::string query_text(const Query *query);

#endif
