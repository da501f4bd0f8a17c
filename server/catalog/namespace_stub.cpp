/*
 * Least version of the search path until schemas exist: the setting is
 * accepted as given, an unqualified relation name is looked for in
 * zq_catalog only, a qualified one in the schema it names.  No session has
 * a temporary schema, so a transaction's end has none to deal with.
 * Default conversions and operator classes are looked for in zq_catalog.  A process without
 * catalog caches finds only the relation records it made itself, by name.
 */
#include "server/catalog/namespace.h"

#include <cstring>

#include "server/catalog/catalog_oids.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/relcache.h"
#include "server/catalog/syscache.h"
#include "server/catalog/zq_conversion.h"
#include "server/foundation/elog.h"
#include "server/nodes/parsenodes.h"

char *namespace_search_path = nullptr;

const char *assign_search_path(const char *newval, bool, GucSource)
{
    return newval;
}

/* A process without catalog caches: the relation records the cache holds
 * (relations created in the process), by name alone. */
static Oid RelationRecordByName(const char *relname)
{
    if (RelationIdCache == nullptr)
        return InvalidOid;
    DynaHashSeqStatus status;
    hash_seq_init(&status, RelationIdCache);
    RelationIdCacheEnt *entry;
    Oid found = InvalidOid;
    while ((entry = (RelationIdCacheEnt *)hash_seq_search(&status)) != nullptr) {
        if (strcmp(RelationGetRelationName(entry->reldesc), relname) == 0)
            found = RelationGetRelid(entry->reldesc);
    }
    return found;
}

Oid RangeVarGetRelid(const RangeVar *relation, bool failOK)
{
    if (!CacheInitialized) {
        Oid relId = RelationRecordByName(relation->relname);
        if (OidIsValid(relId) || failOK)
            return relId;
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
                        errmsg("relation \"%s\" does not exist", relation->relname)));
    }
    Oid namespaceId = ZQ_CATALOG_NAMESPACE;
    if (relation->schemaname != nullptr) {
        namespaceId =
            GetSysCacheOid(CACHE_NSP_BY_NAME, CStringGetDatum(relation->schemaname), 0, 0, 0);
        if (!OidIsValid(namespaceId))
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_SCHEMA),
                            errmsg("schema \"%s\" does not exist", relation->schemaname)));
    }
    Oid relId = get_relname_relid(relation->relname, namespaceId);
    if (OidIsValid(relId) || failOK)
        return relId;
    if (relation->schemaname != nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
                        errmsg("relation \"%s.%s\" does not exist", relation->schemaname,
                               relation->relname)));
    ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
                    errmsg("relation \"%s\" does not exist", relation->relname)));
    return InvalidOid;
}

Oid FindDefaultConversionProc(int32 for_encoding, int32 to_encoding)
{
    return FindDefaultConversion(ZQ_CATALOG_NAMESPACE, for_encoding, to_encoding);
}

Oid OpclassnameGetOpcid(Oid amid, const char *opcname)
{
    return GetSysCacheOid(CACHE_OPCLASS_BY_AM_NAME_NSP, ObjectIdGetDatum(amid),
                          CStringGetDatum(opcname), ObjectIdGetDatum(ZQ_CATALOG_NAMESPACE), 0);
}

bool isTempNamespace(Oid)
{
    return false;
}

void AtEOXact_Namespace(bool) {}

void AtEOSubXact_Namespace(bool, SubTransactionId, SubTransactionId) {}
