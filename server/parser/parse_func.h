/*
 * Function resolution.  Least version in parse_func_stub.cpp until it
 * exists: a function named with its exact argument types.
 */
#ifndef ZQ_PARSER_PARSE_FUNC_H
#define ZQ_PARSER_PARSE_FUNC_H

#include "server/foundation/c.h"
#include "server/nodes/list.h"

/* The function of that name whose argument types are exactly the named
 * types; 0 with noError, else ERROR 42883 "function %s does not exist". */
Oid LookupFuncNameTypeNames(List *funcname, List *argtypes, bool noError);

#endif
