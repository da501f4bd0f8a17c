/*
 * Least version of the search path: the setting, accepted as given (no
 * catalog to check the schemas against yet), and relation names resolved
 * by name alone among the records the relation cache holds (relations
 * created in this process); a schema, when given, only shapes the message.
 * No temporary schema exists for a transaction's end to deal with.
 */
#include "server/catalog/namespace.h"

#include <cstring>

#include "server/catalog/relcache.h"
#include "server/foundation/elog.h"
#include "server/nodes/parsenodes.h"

char *namespace_search_path = nullptr;

const char *assign_search_path(const char *newval, bool, GucSource)
{
    return newval;
}

Oid RangeVarGetRelid(const RangeVar *relation, bool failOK)
{
    if (RelationIdCache != nullptr) {
        DynaHashSeqStatus status;
        hash_seq_init(&status, RelationIdCache);
        RelationIdCacheEnt *entry;
        Oid found = InvalidOid;
        while ((entry = (RelationIdCacheEnt *)hash_seq_search(&status)) != nullptr) {
            if (strcmp(RelationGetRelationName(entry->reldesc), relation->relname) == 0)
                found = entry->reldesc->relId;
        }
        if (OidIsValid(found))
            return found;
    }
    if (failOK)
        return InvalidOid;
    if (relation->schemaname != nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
                        errmsg("relation \"%s.%s\" does not exist", relation->schemaname,
                               relation->relname)));
    ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
                    errmsg("relation \"%s\" does not exist", relation->relname)));
    return InvalidOid;
}
void AtEOXact_Namespace(bool) {}

void AtEOSubXact_Namespace(bool, SubTransactionId, SubTransactionId) {}
