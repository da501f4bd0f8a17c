/*
 * Least version of the rewriter: no query reaches it yet (parse analysis
 * refuses every statement that would), so it refuses too.
 */
#include "server/foundation/elog.h"
#include "server/parser/rewrite.h"

List *QueryRewrite(Query *)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("query rewriting is not available yet")));
}
