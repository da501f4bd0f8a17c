/*
 * Rule removal.  DROP RULE goes through the dependency machinery, which
 * calls RemoveRewriteRuleById for the rule itself (and refuses to drop a
 * view's "_RETURN" rule alone, since the view depends on it internally).
 */
#include "server/rewrite/rewriteRemove.h"

#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/relcache.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/rewrite/rewriteSupport.h"
#include "server/storage/lmgr/lock.h"

/* The B-tree equality strategy of the scan on the OID index. */
constexpr StrategyNumber kEqualStrategy = 3;

void RemoveRewriteRule(Oid owningRel, const char *ruleName, DropBehavior behavior)
{
    HeapTuple tuple = SearchSysCache(CACHE_RULE_BY_REL_NAME, ObjectIdGetDatum(owningRel),
                                     PointerGetDatum(ruleName), 0, 0);
    if (!HeapTupleIsValid(tuple))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("rule \"%s\" for relation \"%s\" does not exist", ruleName,
                               get_rel_name(owningRel))));
    Oid eventRelationOid = ((Form_zq_rewrite)GETSTRUCT(tuple))->ev_class;
    Assert(eventRelationOid == owningRel);
    AclResult aclresult = zq_class_aclcheck(eventRelationOid, GetUserId(), ACL_RULE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_CLASS, get_rel_name(eventRelationOid));
    ObjectAddress object = {ZQ_REWRITE_RELATION_ID, HeapTupleGetOid(tuple), 0};
    ReleaseSysCache(tuple);
    performDeletion(&object, behavior);
}

void RemoveRewriteRuleById(Oid ruleOid)
{
    Relation RewriteRelation = heap_open(ZQ_REWRITE_RELATION_ID, RowExclusiveLock);
    ScanKeyData skey[1];
    ScanKeyInit(&skey[0], ObjectIdAttributeNumber, kEqualStrategy, F_OIDEQ,
                ObjectIdGetDatum(ruleOid));
    CatalogScanDescriptor rcscan =
        systable_beginscan(RewriteRelation, ZQ_REWRITE_OID_INDEX_ID, true, SnapshotNow, 1, skey);
    HeapTuple tuple = systable_getnext(rcscan);
    if (!HeapTupleIsValid(tuple))
        elog(ERROR, "could not find tuple for rule %u", ruleOid);

    /* The relation stays locked to the end of the transaction. */
    Oid eventRelationOid = ((Form_zq_rewrite)GETSTRUCT(tuple))->ev_class;
    Relation event_relation = heap_open(eventRelationOid, AccessExclusiveLock);
    bool hasMoreRules = event_relation->rules != nullptr && event_relation->rules->numLocks > 1;

    simple_heap_delete(RewriteRelation, &tuple->t_self);
    systable_endscan(rcscan);
    heap_close(RewriteRelation, RowExclusiveLock);

    SetRelationRuleStatus(eventRelationOid, hasMoreRules, false);
    heap_close(event_relation, NoLock);
}
