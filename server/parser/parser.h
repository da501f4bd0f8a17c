/*
 * The raw parser: SQL text to a list of raw statement trees, without looking
 * at any catalog.  Parse analysis turns the trees into queries.
 */
#ifndef ZQ_PARSER_PARSER_H
#define ZQ_PARSER_PARSER_H

#include "server/nodes/list.h"

/* The statements of the last parse, in input order (NIL for none). */
extern List *parsetree;

/* True while the grammar is inside CREATE RULE, where OLD and NEW name the
 * rule's pseudo-relations. */
extern bool QueryIsRule;

/* Configuration variable: warn about backslash escapes in '...' strings. */
extern bool escape_string_warning;
/* Configuration variable: backslashes in '...' strings are literal.  Only
 * "off" is accepted so far, so the scanner always treats them as escapes. */
extern bool standard_conforming_strings;

/* Settings read by parse analysis (defined in analyze.cpp and its neighbours). */
extern bool SQL_inheritance, add_missing_from, default_with_oids, Transform_null_equals;

/* Parses str into a List of statement nodes; an empty or blank input gives
 * NIL.  Every failure raises an ERROR. */
List *raw_parser(const char *str);

#endif
