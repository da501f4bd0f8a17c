/*
 * SQL-language functions: the function manager's entry point for every
 * function of language SQL.  Least version in functions_stub.cpp until the
 * executor exists.
 */
#ifndef ZQ_EXECUTOR_FUNCTIONS_H
#define ZQ_EXECUTOR_FUNCTIONS_H

#include "server/foundation/fmgr.h"

Datum fmgr_sql(ZQ_FUNCTION_ARGS);

#endif
