/*
 * The relation cache (see relcache.h).
 *
 * Building a record reads the relation's zq_class row, its zq_attribute
 * rows (and zq_attrdef, zq_constraint for defaults and checks), its rules
 * and triggers, and for an index its index part; everything it keeps lives
 * in CacheMemoryContext.  Until the critical index records exist, catalog
 * reads are sequential.
 *
 * Invariants:
 * - A record with references is never freed and never moves.  An
 *   invalidation of a referenced record (or one created in the current
 *   transaction) rebuilds it: a complete new record is built beside it and
 *   then copied over the old memory, its descriptor and rules replaced only
 *   when their content changed.  A rebuild that fails leaves the old record
 *   as it was; when the relation is gone the record is marked not valid,
 *   and the error is raised; the last reference's release removes it.
 * - A record with isValid false is either a nailed index whose class row
 *   must be reloaded, or a record whose rebuild failed: the next lookup
 *   reloads respectively rebuilds it first.
 * - Nailed records are never removed.  An index in use keeps its index
 *   part across invalidations; only its class row is reloaded.
 */
#include "server/catalog/relcache.h"

#include <cstring>

#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_schema.h"
#include "server/catalog/catcache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/relcache_internal.h"
#include "server/catalog/syscache.h"
#include "server/catalog/typcache.h"
#include "server/commands/trigger.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/resowner.h"
#include "server/nodes/list.h"
#include "server/nodes/nodes.h"
#include "server/transam/xact.h"
#include "server/types/name.h"

// Created by RelationCacheInitialize, or by RelationBuildLocalRelation in a process that never ran
// it. Lookups and transaction-end routines therefore test it for null first.
DynaHashTable *RelationIdCache = nullptr;
// While this is false, reads of zq_class and zq_attribute must be sequential: an index scan would
// need the record of the very index that is still being built.
bool criticalRelcachesBuilt = false;

namespace zq_relcache
{

// When set, phase 2 replaces the class rows of the nailed records with the catalog's rows, and
// phase 3 writes the cache file.
bool needNewCacheFile = false;
// Goes up once for each cached record an invalidation is applied to; a message about a relation
// that is not cached leaves it unchanged.
long relcacheInvalsReceived = 0;

/* RelationCacheInitialize has run: the nailed records exist. */
static bool relcacheStarted = false;

/* Some record was created in the current transaction or has a forced
 * index list: end-of-transaction work is needed. */
static bool need_eoxact_work = false;

/* The bootstrap superuser, owner of relations being created. */
constexpr Oid kBootstrapSuperuser = 10;

/* B-tree strategies of the scan keys below. */
constexpr StrategyNumber kEqual = 3;
constexpr StrategyNumber kGreater = 5;

/* The critical indexes, in the order phase 2 builds them. */
constexpr Oid kCriticalIndexes[] = {
    ZQ_CLASS_OID_INDEX_ID,      ZQ_ATTRIBUTE_RELID_ATTNUM_INDEX_ID, ZQ_INDEX_INDEXRELID_INDEX_ID,
    ZQ_AMOP_OPC_STRAT_INDEX_ID, ZQ_AMPROC_OPC_PROC_INDEX_ID,        ZQ_OPERATOR_OID_INDEX_ID};

/* The B-tree operator class of oid: what makes an index the oid index. */
constexpr Oid kOidBtreeOpclass = 1989;

// The enter action finds or creates the entry, so an entry already present for this OID is pointed
// at the new record.
void RelationCacheInsert(Relation relation)
{
    Oid relid = RelationGetRelid(relation);
    auto *entry =
        (RelationIdCacheEnt *)hash_search(RelationIdCache, &relid, HASHACTION_ENTER, nullptr);
    entry->reldesc = relation;
}

static Relation RelationIdCacheLookup(Oid relid)
{
    if (RelationIdCache == nullptr)
        return nullptr;
    auto *entry =
        (RelationIdCacheEnt *)hash_search(RelationIdCache, &relid, HASHACTION_FIND, nullptr);
    return entry != nullptr ? entry->reldesc : nullptr;
}

static void RelationCacheDelete(Relation relation)
{
    Oid relid = RelationGetRelid(relation);
    // The entry is found by OID, so this must run while the record is still allocated. A missing
    // entry gives only a warning, and the caller goes on to free the record.
    if (hash_search(RelationIdCache, &relid, HASHACTION_REMOVE, nullptr) == nullptr)
        elog(WARNING, "trying to delete a rd_id reldesc that does not exist");
}

// Reads relId, classRow and isTemp, so these must be set before the call. A shared relation gets
// database 0, which makes sessions in different databases lock the same object.
void RelationInitLockInfo(Relation relation)
{
    relation->lockInfo.lockRelId.relId = RelationGetRelid(relation);
    relation->lockInfo.lockRelId.dbId = relation->classRow->relisshared ? InvalidOid : MyDatabaseId;
    relation->lockInfo.isTemp = relation->isTemp;
}

// Must run again whenever the class row is replaced, since relfilenode or the tablespace may
// differ. A reltablespace of 0 stands for the database's own tablespace, so such a relation gets
// MyDatabaseTableSpace.
void RelationInitPhysicalAddr(Relation relation)
{
    Oid spc = relation->classRow->reltablespace;
    relation->node.spcNode = OidIsValid(spc) ? spc : MyDatabaseTableSpace;
    relation->node.dbNode = relation->classRow->relisshared ? InvalidOid : MyDatabaseId;
    relation->node.relNode = relation->classRow->relfilenode;
}

/* Closes the storage handle if one is open. */
static void RelationCloseSmgr(Relation relation)
{
    if (relation->smgr != nullptr)
        smgrclose(relation->smgr); /* clears relation->smgr */
}

/* ---- Reading the catalogs ---- */

/* A copy of the relation's zq_class row, or null. */
static HeapTuple ScanZqRelation(Oid targetRelId, bool indexOK)
{
    ScanKeyData key;
    ScanKeyInit(&key, ObjectIdAttributeNumber, kEqual, F_OIDEQ, ObjectIdGetDatum(targetRelId));
    Relation zq_class_desc = heap_open(ZQ_CLASS_RELATION_ID, AccessShareLock);
    // The index is used only when the caller allows it and the critical index records exist;
    // otherwise the same key filters a sequential scan.
    CatalogScanDescriptor scan =
        systable_beginscan(zq_class_desc, ZQ_CLASS_OID_INDEX_ID, indexOK && criticalRelcachesBuilt,
                           SnapshotNow, 1, &key);
    HeapTuple tuple = systable_getnext(scan);
    // The scan's tuple is valid only until the scan ends, so a copy is taken first. The caller
    // frees it with heap_freetuple.
    if (HeapTupleIsValid(tuple))
        tuple = heap_copytuple(tuple);
    systable_endscan(scan);
    heap_close(zq_class_desc, AccessShareLock);
    return tuple;
}

/* A zeroed record with a copy of the class row's fixed part and an empty
 * descriptor of relnatts columns. */
static Relation AllocateRelationDesc(Form_zq_class relp)
{
    MemoryContext oldcxt = MemoryContextSwitchTo(CacheMemoryContext);
    auto *relation = (Relation)palloc0(sizeof(RelationData));
    // The zeroed value 0 would be a real block number, so "no target yet" has to be set
    // explicitly.
    relation->targetBlock = InvalidBlockNumber;
    relation->smgr = nullptr;
    relation->classRow = (Form_zq_class)palloc(sizeof(FormData_zq_class));
    // Copying the row lets the caller free the catalog tuple while the record lives on.
    memcpy(relation->classRow, relp, sizeof(FormData_zq_class));
    relation->tupleDesc = CreateTemplateTupleDesc(relp->relnatts, relp->relhasoids);
    MemoryContextSwitchTo(oldcxt);
    return relation;
}

/* The text of a text column, a copy in CacheMemoryContext. */
static char *CacheTextCopy(Datum value)
{
    // textout allocates in the current context, so its result is copied into the long-lived one
    // and then freed.
    char *s = DatumGetCString(DirectFunctionCall1(textout, value));
    char *copy = MemoryContextStrdup(CacheMemoryContext, s);
    pfree(s);
    return copy;
}

/* Fills the default texts of the defaults array from zq_attrdef. */
static void AttrDefaultFetch(Relation relation)
{
    AttrDefault *attrdef = relation->tupleDesc->constr->defval;
    int ndef = relation->tupleDesc->constr->num_defval;
    ScanKeyData skey;
    ScanKeyInit(&skey, Anum_zq_attrdef_adrelid, kEqual, F_OIDEQ,
                ObjectIdGetDatum(RelationGetRelid(relation)));
    Relation adrel = heap_open(ZQ_ATTRDEF_RELATION_ID, AccessShareLock);
    CatalogScanDescriptor scan =
        systable_beginscan(adrel, ZQ_ATTRDEF_ADRELID_ADNUM_INDEX_ID, true, SnapshotNow, 1, &skey);
    int found = 0;
    HeapTuple htup;
    while (HeapTupleIsValid(htup = systable_getnext(scan))) {
        auto *adform = (Form_zq_attrdef)GETSTRUCT(htup);
        int i = 0;
        while (i < ndef && adform->adnum != attrdef[i].adnum)
            i++;
        // A default for a column whose zq_attribute row did not announce one has no entry in the
        // array, so it is skipped with a warning.
        if (i >= ndef) {
            elog(WARNING, "unexpected attrdef record found for attr %d of rel %s", adform->adnum,
                 RelationGetRelationName(relation));
            continue;
        }
        // Column numbers start at 1 and the array at 0, so column 3 is attrs[2].
        const char *attname = NameStr(relation->tupleDesc->attrs[adform->adnum - 1]->attname);
        // A second row for a column is not counted again; otherwise it could hide a missing
        // default of another column in the final comparison.
        if (attrdef[i].adbin != nullptr)
            elog(WARNING, "multiple attrdef records found for attr %s of rel %s", attname,
                 RelationGetRelationName(relation));
        else
            found++;
        bool isnull;
        Datum val = fastgetattr(htup, Anum_zq_attrdef_adbin, adrel->tupleDesc, &isnull);
        if (isnull) {
            elog(WARNING, "null adbin for attr %s of rel %s", attname,
                 RelationGetRelationName(relation));
            continue;
        }
        attrdef[i].adbin = CacheTextCopy(val);
    }
    systable_endscan(scan);
    heap_close(adrel, AccessShareLock);
    // Missing defaults only warn, and the record stays in use with null texts for them. Missing
    // check constraints, by contrast, raise an error in CheckConstraintFetch.
    if (found != ndef)
        elog(WARNING, "%d attrdef record(s) missing for rel %s", ndef - found,
             RelationGetRelationName(relation));
}

/* Reads the relation's relchecks check constraints from zq_constraint. */
static void CheckConstraintFetch(Relation relation)
{
    ConstrCheck *check = relation->tupleDesc->constr->check;
    int ncheck = relation->tupleDesc->constr->num_check;
    ScanKeyData skey;
    ScanKeyInit(&skey, Anum_zq_constraint_conrelid, kEqual, F_OIDEQ,
                ObjectIdGetDatum(RelationGetRelid(relation)));
    Relation conrel = heap_open(ZQ_CONSTRAINT_RELATION_ID, AccessShareLock);
    CatalogScanDescriptor scan =
        systable_beginscan(conrel, ZQ_CONSTRAINT_CONRELID_INDEX_ID, true, SnapshotNow, 1, &skey);
    int found = 0;
    HeapTuple htup;
    while (HeapTupleIsValid(htup = systable_getnext(scan))) {
        auto *conform = (Form_zq_constraint)GETSTRUCT(htup);
        // The scan returns constraints of other kinds on this relation too; only those of type 'c'
        // count towards relchecks.
        if (conform->contype != 'c')
            continue;
        // The array has exactly ncheck entries, so this test must come before anything is stored
        // at check[found].
        if (found >= ncheck)
            elog(ERROR, "unexpected constraint record found for rel %s",
                 RelationGetRelationName(relation));
        check[found].ccname = MemoryContextStrdup(CacheMemoryContext, NameStr(conform->conname));
        bool isnull;
        Datum val = fastgetattr(htup, Anum_zq_constraint_conbin, conrel->tupleDesc, &isnull);
        if (isnull)
            elog(ERROR, "null conbin for rel %s", RelationGetRelationName(relation));
        check[found].ccbin = CacheTextCopy(val);
        found++;
    }
    systable_endscan(scan);
    heap_close(conrel, AccessShareLock);
    // Too few rows is an error as well: the relation would otherwise be used with some of its
    // checks not enforced.
    if (found != ncheck)
        elog(ERROR, "%d constraint record(s) missing for rel %s", ncheck - found,
             RelationGetRelationName(relation));
}

/* Fills the descriptor's columns from zq_attribute, and its defaults and
 * checks. */
static void RelationBuildTupleDesc(Relation relation)
{
    TupleDesc desc = relation->tupleDesc;
    int natts = relation->classRow->relnatts;
    desc->tdtypeid = relation->classRow->reltype;
    desc->tdtypmod = -1;
    desc->tdhasoid = relation->classRow->relhasoids;
    // Allocated before it is known whether the relation has constraints; it is freed again below
    // when there are none.
    auto *constr = MemoryContextAllocZero_object<TupleConstr>(CacheMemoryContext);

    ScanKeyData skey[2];
    ScanKeyInit(&skey[0], Anum_zq_attribute_attrelid, kEqual, F_OIDEQ,
                ObjectIdGetDatum(RelationGetRelid(relation)));
    // System columns have negative numbers, so asking for attnum greater than 0 leaves just the
    // user columns.
    ScanKeyInit(&skey[1], Anum_zq_attribute_attnum, kGreater, F_INT2GT, Int16GetDatum(0));
    Relation attrel = heap_open(ZQ_ATTRIBUTE_RELATION_ID, AccessShareLock);
    CatalogScanDescriptor scan = systable_beginscan(attrel, ZQ_ATTRIBUTE_RELID_ATTNUM_INDEX_ID,
                                                    criticalRelcachesBuilt, SnapshotNow, 2, skey);
    AttrDefault *attrdef = nullptr;
    int ndef = 0;
    int need = natts;
    HeapTuple tuple;
    // need counts the columns still to come, so the scan stops as soon as natts rows are read, and
    // a remainder afterwards means rows are missing.
    while (need > 0 && HeapTupleIsValid(tuple = systable_getnext(scan))) {
        auto *attp = (Form_zq_attribute)GETSTRUCT(tuple);
        // The number is used as an array index below, so it must lie in 1 to natts before the
        // copy.
        if (attp->attnum <= 0 || attp->attnum > natts)
            elog(ERROR, "invalid attribute number %d for %s", attp->attnum,
                 RelationGetRelationName(relation));
        memcpy(desc->attrs[attp->attnum - 1], attp, sizeof(FormData_zq_attribute));
        // -1 means the offset is not yet computed; it is worked out in memory and must not be
        // taken from the stored row.
        desc->attrs[attp->attnum - 1]->attcacheoff = -1;
        if (attp->attnotnull)
            constr->has_not_null = true;
        if (attp->atthasdef) {
            // The number of defaults is unknown until the scan ends, so the first one found
            // allocates room for natts, the largest possible number.
            if (attrdef == nullptr)
                attrdef = MemoryContextAllocZero_array<AttrDefault>(CacheMemoryContext, natts);
            attrdef[ndef].adnum = attp->attnum;
            attrdef[ndef].adbin = nullptr;
            ndef++;
        }
        need--;
    }
    systable_endscan(scan);
    heap_close(attrel, AccessShareLock);
    if (need != 0)
        elog(ERROR, "catalog is missing %d attribute(s) for relid %u", need,
             RelationGetRelid(relation));
    // The first column starts at offset 0 in any row, so this offset is known in advance. A
    // relation without columns has no attrs[0] to set.
    if (natts > 0)
        desc->attrs[0]->attcacheoff = 0;

    // A null constr tells readers of the descriptor that there is nothing to check, so the struct
    // is kept only if a not-null column, a default or a check exists.
    if (!constr->has_not_null && ndef == 0 && relation->classRow->relchecks == 0) {
        pfree(constr);
        desc->constr = nullptr;
        return;
    }
    desc->constr = constr;
    if (ndef > 0) {
        // Gives back the unused tail: with ten columns and two defaults the array shrinks from ten
        // entries to two.
        if (ndef < natts)
            attrdef = repalloc_array(attrdef, ndef);
        constr->defval = attrdef;
        constr->num_defval = (uint16)ndef;
        // The fetch reads defval and num_defval from the descriptor, so both must be in place, as
        // must desc->constr.
        AttrDefaultFetch(relation);
    }
    if (relation->classRow->relchecks > 0) {
        constr->num_check = (uint16)relation->classRow->relchecks;
        constr->check =
            MemoryContextAllocZero_array<ConstrCheck>(CacheMemoryContext, constr->num_check);
        CheckConstraintFetch(relation);
    }
}

/* Reads the relation's rewrite rules into a context of their own. */
static void RelationBuildRuleLock(Relation relation)
{
    // With a context of their own, the rules and their trees can be dropped by one delete, or
    // handed over whole when a rebuild finds them unchanged.
    MemoryContext rulescxt = AllocSetContextCreate(
        CacheMemoryContext, RelationGetRelationName(relation), ALLOCSET_SMALL_MINSIZE,
        ALLOCSET_SMALL_INITSIZE, ALLOCSET_SMALL_MAXSIZE);
    relation->rulesContext = rulescxt;
    int maxlocks = 4;
    int numlocks = 0;
    auto **rules = MemoryContextAlloc_array<RewriteRule *>(rulescxt, maxlocks);

    ScanKeyData key;
    ScanKeyInit(&key, Anum_zq_rewrite_ev_class, kEqual, F_OIDEQ,
                ObjectIdGetDatum(RelationGetRelid(relation)));
    Relation rewrite_desc = heap_open(ZQ_REWRITE_RELATION_ID, AccessShareLock);
    TupleDesc rewrite_tupdesc = RelationGetDescr(rewrite_desc);
    // Scanning by this index gives the rules in a stable order, which equalRuleLocks depends on
    // when it compares two sets position by position.
    CatalogScanDescriptor scan = systable_beginscan(rewrite_desc, ZQ_REWRITE_REL_RULENAME_INDEX_ID,
                                                    true, SnapshotNow, 1, &key);
    HeapTuple tuple;
    while (HeapTupleIsValid(tuple = systable_getnext(scan))) {
        auto *ruleform = (Form_zq_rewrite)GETSTRUCT(tuple);
        auto *rule = MemoryContextAllocZero_object<RewriteRule>(rulescxt);
        rule->ruleId = HeapTupleGetOid(tuple);
        // The event is stored as a digit character: '3' minus '0' gives 3, an INSERT rule.
        rule->event = ruleform->ev_type - '0';
        rule->attrno = ruleform->ev_attr;
        rule->isInstead = ruleform->is_instead;
        bool isnull;
        Datum action = heap_getattr(tuple, Anum_zq_rewrite_ev_action, rewrite_tupdesc, &isnull);
        Datum qual = heap_getattr(tuple, Anum_zq_rewrite_ev_qual, rewrite_tupdesc, &isnull);
        // stringToNode allocates in the current context, so the switch puts the trees into the
        // rules' context, where they last as long as the rules.
        MemoryContext oldcxt = MemoryContextSwitchTo(rulescxt);
        char *text = DatumGetCString(DirectFunctionCall1(textout, action));
        rule->actions = (List *)stringToNode(text);
        pfree(text);
        text = DatumGetCString(DirectFunctionCall1(textout, qual));
        rule->qual = (Node *)stringToNode(text);
        pfree(text);
        MemoryContextSwitchTo(oldcxt);
        // The array doubles when full: it starts with 4 slots, and the fifth rule makes it 8.
        if (numlocks >= maxlocks) {
            maxlocks *= 2;
            rules = repalloc_array(rules, maxlocks);
        }
        rules[numlocks++] = rule;
    }
    systable_endscan(scan);
    heap_close(rewrite_desc, AccessShareLock);
    auto *rulelock = MemoryContextAlloc_object<RuleLock>(rulescxt);
    rulelock->numLocks = numlocks;
    rulelock->rules = rules;
    relation->rules = rulelock;
}

/* Same count and pairwise the same rule oid, event, column, instead flag,
 * qualification and actions. */
static bool equalRuleLocks(RuleLock *rlock1, RuleLock *rlock2)
{
    // A relation without rules has a null pointer here, so two nulls are equal and one null is a
    // difference.
    if (rlock1 == nullptr || rlock2 == nullptr)
        return rlock1 == rlock2;
    if (rlock1->numLocks != rlock2->numLocks)
        return false;
    for (int i = 0; i < rlock1->numLocks; i++) {
        RewriteRule *r1 = rlock1->rules[i];
        RewriteRule *r2 = rlock2->rules[i];
        if (r1->ruleId != r2->ruleId || r1->event != r2->event || r1->attrno != r2->attrno ||
            r1->isInstead != r2->isInstead || !equal(r1->qual, r2->qual) ||
            !equal(r1->actions, r2->actions))
            return false;
    }
    return true;
}

/* A complete new record of the relation from the catalogs, or null when it
 * has no zq_class row.  Entered in RelationIdCache when insertIt is set
 * (a rebuild copies it over the old record instead). */
static Relation RelationBuildDesc(Oid targetRelId, bool insertIt)
{
    HeapTuple zq_class_tuple = ScanZqRelation(targetRelId, true);
    if (!HeapTupleIsValid(zq_class_tuple))
        return nullptr;
    auto *relp = (Form_zq_class)GETSTRUCT(zq_class_tuple);
    Relation relation = AllocateRelationDesc(relp);
    // Set before the parts are built, because the scans for columns, rules and triggers use this
    // OID as their key.
    relation->relId = HeapTupleGetOid(zq_class_tuple);
    relation->isNailed = false;
    relation->refCount = 0;
    relation->createSubid = InvalidSubTransactionId;
    // relp points into the tuple that is freed next, so from here on the code uses the record's
    // own classRow.
    relation->isTemp = isTempNamespace(relp->relnamespace);
    heap_freetuple(zq_class_tuple);

    RelationBuildTupleDesc(relation);
    if (relation->classRow->relhasrules)
        RelationBuildRuleLock(relation);
    if (relation->classRow->reltriggers > 0)
        RelationBuildTriggers(relation);
    if (OidIsValid(relation->classRow->relam))
        RelationInitIndexAccessInfo(relation);
    // Needs isTemp and the class row, both of which are set by now.
    RelationInitLockInfo(relation);
    RelationInitPhysicalAddr(relation);
    relation->smgr = nullptr;
    // The record enters the table only once it is complete, so an error in a step above leaves no
    // half-built record for later lookups to find.
    if (insertIt)
        RelationCacheInsert(relation);
    relation->isValid = true;
    return relation;
}

/* Reloads the class row of a nailed index or an index in use. */
static void RelationReloadClassinfo(Relation relation)
{
    Assert(relation->classRow->relkind == 'i');
    // The row of the zq_class OID index cannot be searched through that index while its own record
    // is being reloaded, so this one case reads sequentially.
    bool indexOK = RelationGetRelid(relation) != ZQ_CLASS_OID_INDEX_ID;
    HeapTuple zq_class_tuple = ScanZqRelation(RelationGetRelid(relation), indexOK);
    if (!HeapTupleIsValid(zq_class_tuple))
        elog(ERROR, "could not find zq_class tuple for index %u", RelationGetRelid(relation));
    // Copied over the old row in place, so pointers to classRow held elsewhere stay good.
    memcpy(relation->classRow, GETSTRUCT(zq_class_tuple), sizeof(FormData_zq_class));
    heap_freetuple(zq_class_tuple);
    // The new row may name another file or tablespace, so the address is derived again and the
    // remembered insertion block is dropped.
    RelationInitPhysicalAddr(relation);
    relation->targetBlock = InvalidBlockNumber;
    // Set last: if the row was not found, the error above leaves the mark as the caller set it,
    // and the next lookup tries again.
    relation->isValid = true;
}

/* Frees what a record holds, except the parts a rebuild keeps. */
static void RelationFreeParts(Relation relation, bool freeDesc, bool freeRules)
{
    FreeTriggerDesc(relation->triggers);
    // indexRow and indexClasses point into this tuple and go away with it, so they are not freed
    // separately.
    if (relation->indexTuple != nullptr)
        pfree(relation->indexTuple);
    if (relation->accessMethod != nullptr)
        pfree(relation->accessMethod);
    if (relation->classRow != nullptr)
        pfree(relation->classRow);
    list_free(relation->indexList);
    if (relation->indexContext != nullptr)
        MemoryContextDelete(relation->indexContext);
    if (freeDesc && relation->tupleDesc != nullptr)
        FreeTupleDesc(relation->tupleDesc);
    if (freeRules && relation->rulesContext != nullptr)
        MemoryContextDelete(relation->rulesContext);
}

/* Builds the relation anew into the record's own memory (see the top of
 * the file). */
static void RelationRebuildRelation(Relation relation, Oid oldreltype)
{
    Oid relid = RelationGetRelid(relation);
    // Built without entering it in the table, so the old record remains the one lookups find. An
    // error during the build leaves the old record's contents alone.
    Relation fresh = RelationBuildDesc(relid, false);
    if (fresh == nullptr) {
        /* Kept allocated and in the cache for its holders; their release
         * removes it. */
        relation->isValid = false;
        flush_rowtype_cache(oldreltype);
        elog(ERROR, "relation %u deleted while still in use", relid);
    }
    CatalogCacheFlushRelation(relid);
    // Compared before anything is freed, since both versions are needed to decide which parts to
    // keep.
    bool keepDesc = equalTupleDescs(relation->tupleDesc, fresh->tupleDesc);
    bool keepRules = equalRuleLocks(relation->rules, fresh->rules);
    if (keepDesc) {
        FreeTupleDesc(fresh->tupleDesc);
        // The old descriptor moves into the new record, so after the copy below the relation still
        // has it at the same address, and callers holding a pointer to it are not disturbed.
        fresh->tupleDesc = relation->tupleDesc;
    } else {
        flush_rowtype_cache(oldreltype);
    }
    if (keepRules) {
        // The new copy of the rules goes away with its context, and the old rules and context are
        // taken over together so that they keep belonging to each other.
        if (fresh->rulesContext != nullptr)
            MemoryContextDelete(fresh->rulesContext);
        fresh->rules = relation->rules;
        fresh->rulesContext = relation->rulesContext;
    }
    // Frees the old parts while relation still points to them; the copy below overwrites those
    // pointers.
    RelationFreeParts(relation, !keepDesc, !keepRules);
    // These three fields describe how the session uses the record and are not in the catalogs, so
    // a new record has no values for them and must inherit them.
    fresh->refCount = relation->refCount;
    fresh->createSubid = relation->createSubid;
    fresh->statInfo = relation->statInfo;
    // Copying the whole struct keeps the record's address, which its holders and the hash table
    // entry rely on.
    memcpy(relation, fresh, sizeof(RelationData));
    // Only the struct itself is freed; the parts it pointed to now belong to relation.
    pfree(fresh);
}

/* Applies an invalidation to a record (see the top of the file). */
static void RelationClearRelation(Relation relation, bool rebuild)
{
    // Saved now, because by the time the row type's cache entry is flushed the class row may have
    // been replaced or freed.
    Oid oldreltype = relation->classRow->reltype;
    // Closed before any branch: the rebuild overwrites the smgr field and the removal frees it, so
    // an open handle would be left pointing to the wrong place.
    RelationCloseSmgr(relation);
    bool isIndex = relation->classRow->relkind == 'i';
    if (relation->isNailed) {
        relation->targetBlock = InvalidBlockNumber;
        if (isIndex) {
            relation->isValid = false;
            // A nailed record has one permanent reference, so a count above 1 means somebody is
            // using the index now and needs the row at once. With a count of 1 the reload waits
            // for the next lookup.
            if (relation->refCount > 1)
                RelationReloadClassinfo(relation);
        }
        return;
    }
    // A set indexContext shows that the index part is built. Its holders may keep pointers into
    // it, so the record is updated in place and not rebuilt.
    if (isIndex && relation->refCount > 0 && relation->indexContext != nullptr) {
        // Cleared first, so that if the reload fails the record stays marked and
        // RevalidateBeforeUse repeats the attempt.
        relation->isValid = false;
        RelationReloadClassinfo(relation);
        return;
    }
    if (rebuild) {
        RelationRebuildRelation(relation, oldreltype);
        return;
    }
    Assert(relation->refCount == 0);
    // The entry must leave the table before the memory is freed, or a later lookup would return a
    // dangling pointer.
    RelationCacheDelete(relation);
    CatalogCacheFlushRelation(RelationGetRelid(relation));
    flush_rowtype_cache(oldreltype);
    RelationFreeParts(relation, true, true);
    pfree(relation);
}

/* Rebuilds a record that is referenced or created in this transaction,
 * removes any other. */
static void RelationFlushRelation(Relation relation)
{
    // A record created in this transaction is kept even without references, because createSubid is
    // remembered nowhere else and the transaction's end needs it.
    bool rebuild = relation->createSubid != InvalidSubTransactionId || relation->refCount > 0;
    RelationClearRelation(relation, rebuild);
}

/* A nailed index is revalidated, a record whose rebuild failed is built
 * again (or dropped when unreferenced), before use. */
static void RevalidateBeforeUse(Relation relation)
{
    if (relation->isValid)
        return;
    if (relation->isNailed || relation->indexContext != nullptr) {
        RelationReloadClassinfo(relation);
        return;
    }
    // This may free the record, so the caller must not use its pointer again without a new lookup.
    RelationFlushRelation(relation);
}

/* ---- Nailed and local records ---- */

/* A nailed catalog's record from its compiled-in columns. */
static void formrdesc(const NailedCatalog &cat)
{
    MemoryContext oldcxt = MemoryContextSwitchTo(CacheMemoryContext);
    auto *relation = (Relation)palloc0(sizeof(RelationData));
    relation->targetBlock = InvalidBlockNumber;
    relation->smgr = nullptr;
    relation->isNailed = true;
    // The permanent reference of a nailed record; users add to it and take away their own, so the
    // count does not fall to 0.
    relation->refCount = 1;
    relation->createSubid = InvalidSubTransactionId;
    relation->isTemp = false;

    auto *classRow = (Form_zq_class)palloc0(sizeof(FormData_zq_class));
    namestrcpy(&classRow->relname, cat.relname);
    classRow->relnamespace = ZQ_CATALOG_NAMESPACE;
    classRow->reltype = cat.reltype;
    classRow->relisshared = false;
    classRow->relpages = 1;
    classRow->reltuples = 1;
    classRow->relkind = 'r';
    classRow->relhasoids = cat.hasoids;
    classRow->relnatts = (int16)cat.natts;
    // In bootstrap mode the flag starts out false, so nothing looks for indexes on this catalog
    // there.
    classRow->relhasindex = !IsBootstrapProcessingMode();
    relation->classRow = classRow;

    TupleDesc desc = CreateTemplateTupleDesc(cat.natts, cat.hasoids);
    desc->tdtypeid = cat.reltype;
    desc->tdtypmod = -1;
    bool has_not_null = false;
    for (int i = 0; i < cat.natts; i++) {
        memcpy(desc->attrs[i], &cat.columns[i], sizeof(FormData_zq_attribute));
        // As in RelationBuildTupleDesc, offsets start as unknown, and the first column's is then
        // set to 0.
        desc->attrs[i]->attcacheoff = -1;
        has_not_null |= desc->attrs[i]->attnotnull;
    }
    desc->attrs[0]->attcacheoff = 0;
    if (has_not_null) {
        desc->constr = palloc0_object(TupleConstr);
        desc->constr->has_not_null = true;
    }
    relation->tupleDesc = desc;
    // The OID is taken from the first column's attrelid, so the compiled-in columns must carry it.
    // The file number is then set to the same value.
    relation->relId = desc->attrs[0]->attrelid;
    classRow->relfilenode = relation->relId;
    MemoryContextSwitchTo(oldcxt);

    // Both calls read the class row and relId, so they follow those assignments, and the record is
    // entered in the table after them.
    RelationInitLockInfo(relation);
    RelationInitPhysicalAddr(relation);
    RelationCacheInsert(relation);
    relation->isValid = true;
}

static bool IsNailedCatalog(Oid relid)
{
    for (const NailedCatalog &cat : nailed_catalogs)
        if (cat.relid == relid)
            return true;
    return false;
}

static void CreateRelationIdCache(void)
{
    DynaHashParams ctl = {};
    ctl.keysize = sizeof(Oid);
    ctl.entrysize = sizeof(RelationIdCacheEnt);
    ctl.hash = oid_hash;
    ctl.hcxt = CacheMemoryContext;
    // 400 is the initial size and not a limit. The table lives in CacheMemoryContext, like the
    // records it points to.
    RelationIdCache = hash_create("Relcache by OID", 400, &ctl,
                                  HASHFLAG_ELEM | HASHFLAG_FUNCTION | HASHFLAG_CONTEXT);
}

} // namespace zq_relcache

using namespace zq_relcache;

/* ---- References ---- */

/* Whether references are recorded: not in bootstrap mode, and only where
 * an owner is current (as for buffer pins). */
static bool TrackingReferences(void)
{
    return !IsBootstrapProcessingMode() && CurrentResourceOwner != nullptr;
}

void RelationIncrementReferenceCount(Relation rel)
{
    // Room is reserved before the count goes up: if the allocation fails, the error leaves the
    // count and the owner's list in agreement.
    if (TrackingReferences())
        ResourceOwnerEnlargeRelationRefs(CurrentResourceOwner);
    rel->refCount++;
    if (TrackingReferences())
        ResourceOwnerRememberRelationRef(CurrentResourceOwner, rel);
}

void RelationDecrementReferenceCount(Relation rel)
{
    Assert(rel->refCount > 0);
    rel->refCount--;
    if (TrackingReferences())
        ResourceOwnerForgetRelationRef(CurrentResourceOwner, rel);
}

void RelationClose(Relation relation)
{
    // A failed rebuild leaves its record unnailed and not valid, and it is removed below with the
    // last reference. An index with its index part needs just a reload, and a record created in
    // this transaction is left for the transaction's end.
    RelationDecrementReferenceCount(relation);
    /* A record whose rebuild found the relation gone goes with its last
     * reference. */
    if (relation->refCount == 0 && !relation->isValid && !relation->isNailed &&
        relation->indexContext == nullptr && relation->createSubid == InvalidSubTransactionId)
        RelationClearRelation(relation, false);
}

Relation RelationIdCacheGetRelation(Oid relationId)
{
    Relation rd = RelationIdCacheLookup(relationId);
    if (rd == nullptr)
        return nullptr;
    RevalidateBeforeUse(rd);
    // Looked up a second time because revalidation can remove an unreferenced record whose rebuild
    // failed; rd would then point to freed memory.
    rd = RelationIdCacheLookup(relationId);
    if (rd == nullptr)
        return nullptr;
    // Taken only after validation, so an error there leaves no reference behind. The caller gives
    // it back with RelationClose.
    RelationIncrementReferenceCount(rd);
    return rd;
}

Relation RelationIdGetRelation(Oid relationId)
{
    Relation rd = RelationIdCacheGetRelation(relationId);
    if (rd != nullptr)
        return rd;
    /* Without its start-up (a process that reads no catalogs) the cache
     * knows only the records of relations created in the process. */
    if (!relcacheStarted)
        return nullptr;
    // The new record starts with no references, so one is taken right away. Null means that
    // zq_class has no row for this OID.
    rd = RelationBuildDesc(relationId, true);
    if (rd != nullptr)
        RelationIncrementReferenceCount(rd);
    return rd;
}

void RelationForgetRelation(Oid rid)
{
    Relation relation = RelationIdCacheLookup(rid);
    if (relation == nullptr)
        return;
    // Removal frees the memory, so a relation that still has holders is refused. Nailed records,
    // with their permanent reference, are refused here as well.
    if (relation->refCount > 0)
        elog(ERROR, "relation %u is still open", rid);
    RelationClearRelation(relation, false);
}

/* ---- Invalidation ---- */

void RelationCacheInvalidateEntry(Oid relationId)
{
    Relation relation = RelationIdCacheLookup(relationId);
    if (relation == nullptr)
        return;
    relcacheInvalsReceived++;
    // Whether the record is rebuilt or dropped depends on its references and createSubid; an
    // uncached relation needs nothing, as its next use reads the catalogs anyway.
    RelationFlushRelation(relation);
}

void RelationCacheInvalidate(void)
{
    if (RelationIdCache == nullptr)
        return;
    // Rebuilding reads catalogs and can add records to the table being scanned, so such records
    // are collected here and handled after the scan. Unreferenced ones are removed on the spot.
    List *rebuildFirstList = NIL;
    List *rebuildList = NIL;
    DynaHashSeqStatus status;
    hash_seq_init(&status, RelationIdCache);
    RelationIdCacheEnt *idhentry;
    while ((idhentry = (RelationIdCacheEnt *)hash_seq_search(&status)) != nullptr) {
        Relation relation = idhentry->reldesc;
        RelationCloseSmgr(relation);
        // The storage handle of a relation created in this transaction is closed above, but its
        // record is left as it is.
        if (relation->createSubid != InvalidSubTransactionId)
            continue;
        relcacheInvalsReceived++;
        if (relation->refCount == 0 && !relation->isNailed) {
            RelationClearRelation(relation, false);
        } else if (relation->isNailed && relation->classRow->relkind == 'i') {
            /* The zq_class index first: reloading the others reads it. */
            if (RelationGetRelid(relation) == ZQ_CLASS_OID_INDEX_ID)
                rebuildFirstList = lcons(relation, rebuildFirstList);
            else
                rebuildFirstList = lappend(rebuildFirstList, relation);
        } else {
            rebuildList = lcons(relation, rebuildList);
        }
    }
    // Also closes handles that no relation record owns; those of the records were closed in the
    // loop.
    smgrcloseall();
    ListCell *l;
    // The nailed indexes go first, because rebuilding the records in the second list reads the
    // catalogs through them.
    foreach (l, rebuildFirstList)
        RelationClearRelation((Relation)lfirst(l), true);
    list_free(rebuildFirstList);
    // Nailed tables are in this list too; for them the call resets the target block and keeps the
    // rest.
    foreach (l, rebuildList)
        RelationClearRelation((Relation)lfirst(l), true);
    list_free(rebuildList);
}

/* ---- Transaction ends ---- */

/* Ends a forced index list. */
static void DiscardForcedIndexList(Relation relation)
{
    if (relation->indexListState != INDEXLIST_FORCED)
        return;
    list_free(relation->indexList);
    relation->indexList = NIL;
    relation->oidIndex = InvalidOid;
    // Back to unknown, so the next RelationGetIndexList reads the real list from zq_index.
    relation->indexListState = INDEXLIST_UNKNOWN;
}

void AtEOXact_RelationCache(bool isCommit)
{
    // Most transactions create no relation and force no index list, so the flag spares them a walk
    // through the whole table.
    if (!need_eoxact_work || RelationIdCache == nullptr)
        return;
    DynaHashSeqStatus status;
    hash_seq_init(&status, RelationIdCache);
    RelationIdCacheEnt *idhentry;
    while ((idhentry = (RelationIdCacheEnt *)hash_seq_search(&status)) != nullptr) {
        Relation relation = idhentry->reldesc;
        if (relation->createSubid != InvalidSubTransactionId) {
            if (isCommit) {
                // From now on the relation is an ordinary one: without references, an invalidation
                // removes its record instead of rebuilding it.
                relation->createSubid = InvalidSubTransactionId;
            } else {
                relation->createSubid = InvalidSubTransactionId;
                /* Made by the aborted transaction: gone, whoever held it
                 * (the abort released the references). */
                if (!relation->isNailed) {
                    // RelationClearRelation asserts that there are no references, and it would try
                    // to reload an index that still had some.
                    relation->refCount = 0;
                    RelationClearRelation(relation, false);
                    // The record has been freed, so the step after this block must not touch it.
                    continue;
                }
            }
        }
        DiscardForcedIndexList(relation);
    }
    need_eoxact_work = false;
}

void AtEOSubXact_RelationCache(bool isCommit, SubTransactionId mySubid,
                               SubTransactionId parentSubid)
{
    // The flag is read but not cleared here, because the end of the main transaction still has to
    // visit records passed up to it.
    if (!need_eoxact_work || RelationIdCache == nullptr)
        return;
    DynaHashSeqStatus status;
    hash_seq_init(&status, RelationIdCache);
    RelationIdCacheEnt *idhentry;
    while ((idhentry = (RelationIdCacheEnt *)hash_seq_search(&status)) != nullptr) {
        Relation relation = idhentry->reldesc;
        if (relation->createSubid == mySubid) {
            if (isCommit) {
                // The parent takes the relation over. If subtransaction 5 with parent 2 commits,
                // the record carries 2, and a later abort of 2 removes it.
                relation->createSubid = parentSubid;
            } else if (!relation->isNailed) {
                relation->refCount = 0;
                RelationClearRelation(relation, false);
                continue;
            }
        }
        // Forced lists end with a subtransaction whether it commits or aborts, and whichever level
        // set them.
        DiscardForcedIndexList(relation);
    }
}

/* ---- Relations being created ---- */

Relation RelationBuildLocalRelation(const char *relname, Oid relnamespace, TupleDesc tupDesc,
                                    Oid relid, Oid reltablespace, bool shared_relation)
{
    // A process that reads no catalogs skips RelationCacheInitialize, so the first relation it
    // creates sets up the context and the table.
    if (RelationIdCache == nullptr) {
        CreateCacheMemoryContext();
        CreateRelationIdCache();
    }
    bool nailit = IsNailedCatalog(relid);
    MemoryContext oldcxt = MemoryContextSwitchTo(CacheMemoryContext);

    auto *rel = (Relation)palloc0(sizeof(RelationData));
    rel->targetBlock = InvalidBlockNumber;
    rel->smgr = nullptr;
    rel->isNailed = nailit;
    // A nailed catalog gets its permanent reference here and the caller's at the end, so it is
    // returned with a count of 2; other relations are returned with 1.
    rel->refCount = nailit ? 1 : 0;
    // Marks the record as made by this subtransaction, so that an abort removes it; the flag on
    // the next line makes the end-of-transaction walk happen.
    rel->createSubid = GetCurrentSubTransactionId();
    need_eoxact_work = true;
    rel->isTemp = isTempNamespace(relnamespace);

    TupleDesc desc = CreateTupleDescCopy(tupDesc);
    bool has_not_null = false;
    for (int i = 0; i < desc->natts; i++) {
        // The not-null flags are set again from the source because the descriptor copy does not
        // bring constraints along. Defaults and checks are not carried over here.
        desc->attrs[i]->attnotnull = tupDesc->attrs[i]->attnotnull;
        has_not_null |= tupDesc->attrs[i]->attnotnull;
        // The copied columns may name another relation or none, so they are given the new OID.
        desc->attrs[i]->attrelid = relid;
    }
    if (has_not_null) {
        desc->constr = palloc0_object(TupleConstr);
        desc->constr->has_not_null = true;
    }
    rel->tupleDesc = desc;

    rel->classRow = (Form_zq_class)palloc0(sizeof(FormData_zq_class));
    namestrcpy(&rel->classRow->relname, relname);
    rel->classRow->relnamespace = relnamespace;
    rel->classRow->relkind = 'u';
    rel->classRow->relhasoids = tupDesc->tdhasoid;
    rel->classRow->relnatts = (int16)tupDesc->natts;
    rel->classRow->reltype = InvalidOid;
    rel->classRow->relowner = kBootstrapSuperuser;
    rel->classRow->relisshared = shared_relation;
    // A new relation's file number starts out equal to its OID; RelationInitPhysicalAddr below
    // turns it into the file address.
    rel->classRow->relfilenode = relid;
    rel->classRow->reltablespace = reltablespace;
    rel->relId = relid;
    MemoryContextSwitchTo(oldcxt);

    RelationInitLockInfo(rel);
    RelationInitPhysicalAddr(rel);
    RelationCacheInsert(rel);
    rel->isValid = true;
    // The caller receives the relation already open and must close it.
    RelationIncrementReferenceCount(rel);
    return rel;
}

/* ---- Index lists ---- */

/* Inserts datum into an ascending list (after an equal value). */
static List *insert_ordered_oid(List *list, Oid datum)
{
    // The head of the list can change here, so callers must use the returned list.
    if (list == NIL || datum < linitial_oid(list))
        return lcons_oid(datum, list);
    ListCell *prev = list_head(list);
    for (;;) {
        ListCell *curr = lnext(prev);
        // Stops before the first larger value: adding 20 to 10, 20, 30 puts it after the existing
        // 20. Reaching the end appends it.
        if (curr == nullptr || datum < lfirst_oid(curr))
            break;
        prev = curr;
    }
    lappend_cell_oid(list, prev, datum);
    return list;
}

List *RelationGetIndexList(Relation relation)
{
    // A valid or a forced list is answered from the record. The caller gets a copy, which it may
    // free or keep while the record's own list changes.
    if (relation->indexListState != INDEXLIST_UNKNOWN)
        return list_copy(relation->indexList);

    List *result = NIL;
    Oid oidIndex = InvalidOid;
    ScanKeyData skey;
    ScanKeyInit(&skey, Anum_zq_index_indrelid, kEqual, F_OIDEQ,
                ObjectIdGetDatum(RelationGetRelid(relation)));
    Relation indrel = heap_open(ZQ_INDEX_RELATION_ID, AccessShareLock);
    CatalogScanDescriptor scan =
        systable_beginscan(indrel, ZQ_INDEX_INDRELID_INDEX_ID, true, SnapshotNow, 1, &skey);
    HeapTuple htup;
    while (HeapTupleIsValid(htup = systable_getnext(scan))) {
        auto *index = (Form_zq_index)GETSTRUCT(htup);
        result = insert_ordered_oid(result, index->indexrelid);
        // The oid index must be unique, cover the oid column alone and have no predicate, since a
        // partial index would miss rows. The operator class is checked next.
        if (index->indnatts == 1 && index->indisunique &&
            index->indkey.values[0] == ObjectIdAttributeNumber &&
            heap_attisnull(htup, Anum_zq_index_indpred)) {
            bool isnull;
            // indclass comes after a variable-length column, so it cannot be read through the
            // struct and needs the descriptor.
            auto *indclass = (oidvector *)DatumGetPointer(
                heap_getattr(htup, Anum_zq_index_indclass, GetZqIndexDescriptor(), &isnull));
            if (!isnull && indclass->values[0] == kOidBtreeOpclass)
                oidIndex = index->indexrelid;
        }
    }
    systable_endscan(scan);
    heap_close(indrel, AccessShareLock);

    MemoryContext oldcxt = MemoryContextSwitchTo(CacheMemoryContext);
    // The record is changed only after the scan has finished, so an error while reading leaves the
    // state unknown and no partial list behind.
    relation->indexList = list_copy(result);
    MemoryContextSwitchTo(oldcxt);
    relation->oidIndex = oidIndex;
    relation->indexListState = INDEXLIST_VALID;
    return result;
}

void RelationSetIndexList(Relation relation, List *indexIds, Oid oidIndex)
{
    MemoryContext oldcxt = MemoryContextSwitchTo(CacheMemoryContext);
    // Copied before the old list is freed, so passing the record's own list as indexIds works too.
    List *copy = list_copy(indexIds);
    MemoryContextSwitchTo(oldcxt);
    list_free(relation->indexList);
    relation->indexList = copy;
    relation->oidIndex = oidIndex;
    relation->indexListState = INDEXLIST_FORCED;
    need_eoxact_work = true;
}

Oid RelationGetOidIndex(Relation relation)
{
    // Called for its side effect of filling oidIndex; the list copy it returns is not needed and
    // is freed at once.
    if (relation->indexListState == INDEXLIST_UNKNOWN)
        list_free(RelationGetIndexList(relation));
    return relation->oidIndex;
}

/* ---- Start-up ---- */

void RelationCacheInitialize(void)
{
    CreateCacheMemoryContext();
    if (RelationIdCache == nullptr)
        CreateRelationIdCache();
    // From here on RelationIdGetRelation may build records from the catalogs; before this it
    // returns null for a relation it does not hold.
    relcacheStarted = true;
    // A loaded cache file makes the compiled-in records unnecessary. Bootstrap mode does not try
    // the file.
    if (!IsBootstrapProcessingMode() && load_relcache_init_file())
        return;
    for (const NailedCatalog &cat : nailed_catalogs)
        formrdesc(cat);
}

void RelationCacheInitializePhase2(void)
{
    if (IsBootstrapProcessingMode())
        return;
    if (!criticalRelcachesBuilt) {
        for (Oid indexoid : kCriticalIndexes) {
            // The flag is still false here, so the class and column rows are read sequentially. A
            // missing critical index is FATAL, as normal catalog access depends on these indexes.
            Relation ird = RelationBuildDesc(indexoid, true);
            if (ird == nullptr)
                elog(FATAL, "could not open critical system index %u", indexoid);
            // RelationBuildDesc returns an ordinary record, so nailing and the permanent reference
            // are added afterwards.
            ird->isNailed = true;
            ird->refCount = 1;
        }
        // Set only after the last critical index is built, since a scan may use whichever of them
        // it needs once this is true.
        criticalRelcachesBuilt = true;
    }

    DynaHashSeqStatus status;
    hash_seq_init(&status, RelationIdCache);
    RelationIdCacheEnt *idhentry;
    while ((idhentry = (RelationIdCacheEnt *)hash_seq_search(&status)) != nullptr) {
        Relation relation = idhentry->reldesc;
        if (needNewCacheFile && relation->isNailed) {
            HeapTuple htup = SearchSysCache(CACHE_REL_BY_OID,
                                            ObjectIdGetDatum(RelationGetRelid(relation)), 0, 0, 0);
            if (!HeapTupleIsValid(htup))
                elog(FATAL, "cache lookup failed for relation %u", RelationGetRelid(relation));
            // Replaces the starting values set by formrdesc with the real row; the descriptor's
            // copies of the type and oid flag are then brought in line with it.
            memcpy(relation->classRow, GETSTRUCT(htup), sizeof(FormData_zq_class));
            ReleaseSysCache(htup);
            relation->tupleDesc->tdtypeid = relation->classRow->reltype;
            relation->tupleDesc->tdtypmod = -1;
            relation->tupleDesc->tdhasoid = relation->classRow->relhasoids;
        }
        // formrdesc builds neither rules nor triggers, so a record whose class row announces them
        // gets them now; those already present are left alone.
        if (relation->classRow->relhasrules && relation->rules == nullptr)
            RelationBuildRuleLock(relation);
        if (relation->classRow->reltriggers > 0 && relation->triggers == nullptr)
            RelationBuildTriggers(relation);
    }
}

void RelationCacheInitializePhase3(void)
{
    if (IsBootstrapProcessingMode() || !needNewCacheFile)
        return;
    // Runs before the file is written, so that relation records this step brings into the cache
    // are there to be saved.
    InitCatalogCachePhase2();
    write_relcache_init_file();
}
