/*
 * Parse analysis: a raw statement tree to the list of Query trees it
 * stands for.  Least version in analyze_stub.cpp until analysis exists: a
 * utility statement becomes a utility Query carrying the raw statement;
 * SELECT, INSERT, UPDATE and DELETE are refused.
 */
#ifndef ZQ_PARSER_ANALYZE_H
#define ZQ_PARSER_ANALYZE_H

#include "server/nodes/list.h"
#include "server/nodes/nodes.h"

List *parse_analyze(Node *parseTree, Oid *paramTypes, int numParams);
/* The same with parameter types that analysis may add to or fill in. */
List *parse_analyze_varparams(Node *parseTree, Oid **paramTypes, int *numParams);

#endif
