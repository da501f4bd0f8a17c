/*
 * The simple query ('Q'): a string of statements parsed at once, each then
 * analysed, rewritten, planned and run through the unnamed portal; plus
 * the steps of that pipeline shared with the extended protocol, SQL
 * functions and SPI, and the statement, duration and resource-usage logs.
 */
#ifndef ZQ_PROCESS_SIMPLE_QUERY_H
#define ZQ_PROCESS_SIMPLE_QUERY_H

#include "server/nodes/list.h"
#include "server/nodes/params.h"
#include "server/nodes/parsenodes.h"

struct Plan;
struct PreparedStatement;
struct MemoryContextData;

void exec_simple_query(const char *query_string);

/* The extended protocol's unnamed statement, and the context holding it;
 * null when there is none. */
extern struct PreparedStatement *unnamed_stmt_pstmt;
extern struct MemoryContextData *unnamed_stmt_context;
/* Drops the unnamed statement and every portal that still runs it. */
void drop_unnamed_stmt(void);

List *zq_parse_query(const char *query_string);
List *zq_analyze_and_rewrite(Node *parsetree, Oid *paramTypes, int numParams);
List *zq_rewrite_queries(List *querytree_list);
struct Plan *zq_plan_query(Query *querytree, ParamListInfo boundParams);
/* One plan per query (null for utility statements); needSnapshot sets
 * ActiveSnapshot before the first plannable query. */
List *zq_plan_queries(List *querytrees, ParamListInfo boundParams, bool needSnapshot);
List *zq_parse_and_rewrite(const char *query_string, Oid *paramTypes, int numParams);

/* Resource usage between the two calls, logged under the title. */
void ResetUsage(void);
void ShowUsage(const char *title);

#endif
