/*
 * Least version of tuple stores until they exist: none can be made.
 */
#include "server/executor/tuplestore.h"

#include "server/foundation/elog.h"

Tuplestorestate *tuplestore_begin_heap(bool, bool, int)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("tuple stores are not available yet")));
    return nullptr;
}

void tuplestore_end(Tuplestorestate *) {}
