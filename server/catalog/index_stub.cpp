/*
 * Least version of index building until the index methods exist: a build
 * is refused.
 */
#include "server/catalog/index.h"

#include "server/foundation/elog.h"

void index_build(Relation, Relation, IndexInfo *)
{
    ereport(ERROR,
            (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("indexes are not available yet")));
}
