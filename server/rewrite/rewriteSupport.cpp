/*
 * Rule storage helpers.  A relation's rules reach other backends through
 * its relation-cache entry, so every change of a rule ends in a
 * relation-cache invalidation: an update of the zq_class row when a flag
 * changes, an explicit one otherwise.
 */
#include "server/rewrite/rewriteSupport.h"

#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/indexing.h"
#include "server/catalog/inval.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"

bool IsDefinedRewriteRule(Oid owningRel, const char *ruleName)
{
    HeapTuple tuple = SearchSysCache(CACHE_RULE_BY_REL_NAME, ObjectIdGetDatum(owningRel),
                                     PointerGetDatum(ruleName), 0, 0);
    if (!HeapTupleIsValid(tuple))
        return false;
    ReleaseSysCache(tuple);
    return true;
}

void SetRelationRuleStatus(Oid relationId, bool relHasRules, bool relIsBecomingView)
{
    Relation relationRelation = heap_open(ZQ_CLASS_RELATION_ID, RowExclusiveLock);
    HeapTuple tuple = SearchSysCacheCopy(CACHE_REL_BY_OID, ObjectIdGetDatum(relationId), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        elog(ERROR, "cache lookup failed for relation %u", relationId);
    auto *classForm = (Form_zq_class)GETSTRUCT(tuple);
    if (classForm->relhasrules != relHasRules ||
        (relIsBecomingView && classForm->relkind != 'v')) {
        classForm->relhasrules = relHasRules;
        if (relIsBecomingView)
            classForm->relkind = 'v';
        /* The update invalidates the relation's cache entry. */
        simple_heap_update(relationRelation, &tuple->t_self, tuple);
        CatalogUpdateIndexes(relationRelation, tuple);
    } else {
        CacheInvalidateRelcacheByTuple(tuple);
    }
    heap_freetuple(tuple);
    heap_close(relationRelation, RowExclusiveLock);
}
