/*
 * Least version of SQL-language functions: calling one is an error that
 * says the feature is not there yet.
 */
#include "server/executor/functions.h"

#include "server/foundation/elog.h"

Datum fmgr_sql(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("SQL-language functions are not supported yet")));
    return 0;
}
