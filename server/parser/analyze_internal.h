/*
 * The statement transforms of parse analysis shared between its files
 * (analyze.cpp: queries; analyze_tabledef.cpp: table definitions;
 * analyze_utility.cpp: rules, views, prepared statements and cursors).
 */
#ifndef ZQ_PARSER_ANALYZE_INTERNAL_H
#define ZQ_PARSER_ANALYZE_INTERNAL_H

#include "server/parser/analyze.h"

namespace zq_analyze
{

/* A utility query holding the statement. */
Query *utility_query(Node *stmt);

Query *transformCreateStmt(ParseState *pstate, CreateStmt *stmt, List **extras_before,
                           List **extras_after);
Query *transformAlterTableStmt(ParseState *pstate, AlterTableStmt *stmt, List **extras_before,
                               List **extras_after);
Query *transformIndexStmt(ParseState *pstate, IndexStmt *stmt);

Query *transformRuleStmt(ParseState *pstate, RuleStmt *stmt, List **extras_before,
                         List **extras_after);
Query *transformViewStmt(ParseState *pstate, ViewStmt *stmt, List **extras_before,
                         List **extras_after);
Query *transformPrepareStmt(ParseState *pstate, PrepareStmt *stmt);
Query *transformExecuteStmt(ParseState *pstate, ExecuteStmt *stmt);
Query *transformDeclareCursorStmt(ParseState *pstate, DeclareCursorStmt *stmt);

} // namespace zq_analyze

#endif
