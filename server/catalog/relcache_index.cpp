/*
 * The index part of relation cache records, the operator class cache and
 * the prepared index expressions and predicates.
 *
 * The operator class cache keeps, per operator class, its strategy
 * operators and support procedures (subtype 0) read once per process from
 * zq_amop and zq_amproc; its entries are never flushed (classes are not
 * changed in place).  An entry whose read failed stays invalid and is read
 * again on the next request.
 *
 * A process without catalog caches (an index made as a local relation, its
 * creator having hung the zq_index row in indexTuple) takes the access
 * method and the operator classes' contents from the compiled-in zq_am,
 * zq_amop and zq_amproc rows instead (catalog_optab.h).
 */
#include <cstring>

#include "server/access/index/genam.h"
#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_optab.h"
#include "server/catalog/catalog_schema.h"
#include "server/catalog/relcache_internal.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/memutils.h"
#include "server/foundation/palloc_typed.h"
#include "server/nodes/list.h"
#include "server/optimizer/clauses.h"

namespace
{

// Completes an index's relation record with its operators and support procedures, and hands out
// its prepared expressions and predicate on demand. RelationInitIndexAccessInfo drives the first
// part: it obtains the zq_index row, then the zq_am row, whose counts size the arrays, then copies
// each column's operator class members from the process-wide table that LookupOpclassInfo fills.
// Expressions and predicates wait until they are asked for; they are then parsed from indexTuple
// and kept in the record. CacheInitialized decides whether rows come from the catalogs or from the
// compiled-in arrays.
typedef struct OpClassCacheEntry {
    Oid opclassoid; /* key */
    // Set as the last step of a load, so a half-filled entry is not taken for a finished one.
    bool valid;
    uint16 numStrats;
    uint16 numSupport;
    // Strategy s is kept at index s - 1.
    Oid *operatorOids; /* numStrats entries, or null */
    Oid *supportProcs; /* numSupport entries, or null */
} OpClassCacheEntry;

DynaHashTable *OpClassCache = nullptr;

/* The B-tree classes of oid and int2: the critical indexes' own classes,
 * read without an index until the critical records exist. */
constexpr Oid kOidBtreeOpclass = 1989;
constexpr Oid kInt2BtreeOpclass = 1976;

constexpr StrategyNumber kEqual = 3;

/* The class's operators (column amopopr by strategy) or support procedures
 * (amproc by number) with subtype 0, into slots[1..count]. */
void ReadOpclassMembers(Oid relid, Oid indexid, bool indexOK, AttrNumber classcol,
                        AttrNumber subtypecol, AttrNumber numcol, AttrNumber membercol, Oid opclass,
                        int count, Oid *slots, const char *badnumber)
{
    // Both keys are OID equality tests, on the class and on subtype 0, so rows for other subtypes
    // do not reach the loop.
    ScanKeyData skey[2];
    ScanKeyInit(&skey[0], classcol, kEqual, F_OIDEQ, ObjectIdGetDatum(opclass));
    ScanKeyInit(&skey[1], subtypecol, kEqual, F_OIDEQ, ObjectIdGetDatum(InvalidOid));
    Relation rel = heap_open(relid, AccessShareLock);
    CatalogScanDescriptor scan = systable_beginscan(rel, indexid, indexOK, SnapshotNow, 2, skey);
    HeapTuple htup;
    while (HeapTupleIsValid(htup = systable_getnext(scan))) {
        bool isnull;
        int number = DatumGetInt16(heap_getattr(htup, numcol, rel->tupleDesc, &isnull));
        // The number comes from a catalog row and is checked before it indexes the array: with
        // count 5, number 3 fills slots[2], while 0 or 6 raises ERROR. The badnumber format must
        // take an int and then an OID.
        if (number <= 0 || number > count)
            elog(ERROR, badnumber, number, opclass);
        slots[number - 1] =
            DatumGetObjectId(heap_getattr(htup, membercol, rel->tupleDesc, &isnull));
    }
    systable_endscan(scan);
    heap_close(rel, AccessShareLock);
}

/* Without catalogs: the class's members from the compiled-in rows. */
void ReadBuiltinOpclassMembers(Oid opclass, int nstrategies, Oid *operators, int nsupport,
                               Oid *support)
{
    // With nstrategies 0 the loop does not run, so a null operators array is left alone; the
    // support loop below works the same way.
    for (int i = 0; i < builtin_amop_count && nstrategies > 0; i++) {
        const BuiltinAmopRow &r = builtin_amop_rows[i];
        if (r.amopclaid != opclass || r.amopsubtype != InvalidOid)
            continue;
        if (r.amopstrategy < 1 || r.amopstrategy > nstrategies)
            elog(ERROR, "invalid amopstrategy number %d for opclass %u", r.amopstrategy, opclass);
        operators[r.amopstrategy - 1] = r.amopopr;
    }
    for (int i = 0; i < builtin_amproc_count && nsupport > 0; i++) {
        const BuiltinAmprocRow &r = builtin_amproc_rows[i];
        if (r.amopclaid != opclass || r.amprocsubtype != InvalidOid)
            continue;
        if (r.amprocnum < 1 || r.amprocnum > nsupport)
            elog(ERROR, "invalid amproc number %d for opclass %u", r.amprocnum, opclass);
        support[r.amprocnum - 1] = r.amproc;
    }
}

// Finds or loads the entry of one operator class. A class must be requested with the same counts
// each time, since its arrays are sized on loading. The returned entry belongs to the table, so
// callers copy from it and do not free it.
OpClassCacheEntry *LookupOpclassInfo(Oid operatorClassOid, uint16 numStrats, uint16 numSupport)
{
    if (OpClassCache == nullptr) {
        DynaHashParams ctl = {};
        ctl.keysize = sizeof(Oid);
        ctl.entrysize = sizeof(OpClassCacheEntry);
        ctl.hash = oid_hash;
        ctl.hcxt = CacheMemoryContext;
        OpClassCache = hash_create("Operator class cache", 64, &ctl,
                                   HASHFLAG_ELEM | HASHFLAG_FUNCTION | HASHFLAG_CONTEXT);
    }
    bool found;
    // HASHACTION_ENTER adds a missing entry with just its key set, so valid may be read only when
    // found is true.
    auto *opcentry =
        (OpClassCacheEntry *)hash_search(OpClassCache, &operatorClassOid, HASHACTION_ENTER, &found);
    if (found && opcentry->valid) {
        Assert(numStrats == opcentry->numStrats && numSupport == opcentry->numSupport);
        return opcentry;
    }
    // Cleared before the allocations and catalog reads, which can end in ERROR; the next request
    // then loads the entry again.
    opcentry->valid = false;
    opcentry->numStrats = numStrats;
    opcentry->numSupport = numSupport;
    // Zeroed because a strategy without a row is not written later and must read as InvalidOid.
    opcentry->operatorOids =
        numStrats > 0 ? MemoryContextAllocZero_array<Oid>(CacheMemoryContext, numStrats) : nullptr;
    opcentry->supportProcs = numSupport > 0
                                 ? MemoryContextAllocZero_array<Oid>(CacheMemoryContext, numSupport)
                                 : nullptr;

    if (!CacheInitialized) {
        ReadBuiltinOpclassMembers(operatorClassOid, numStrats, opcentry->operatorOids, numSupport,
                                  opcentry->supportProcs);
        opcentry->valid = true;
        return opcentry;
    }
    // Loading one of these two classes through an index could need an index record that itself
    // waits for the class. Scanning without the index breaks that circle; once the critical
    // records exist, the index may be used for these classes too.
    bool indexOK = criticalRelcachesBuilt ||
                   (operatorClassOid != kOidBtreeOpclass && operatorClassOid != kInt2BtreeOpclass);
    if (numStrats > 0)
        ReadOpclassMembers(ZQ_AMOP_RELATION_ID, ZQ_AMOP_OPC_STRAT_INDEX_ID, indexOK,
                           Anum_zq_amop_amopclaid, Anum_zq_amop_amopargtype,
                           Anum_zq_amop_amopstrategy, Anum_zq_amop_amopopr, operatorClassOid,
                           numStrats, opcentry->operatorOids,
                           "invalid amopstrategy number %d for opclass %u");
    if (numSupport > 0)
        ReadOpclassMembers(ZQ_AMPROC_RELATION_ID, ZQ_AMPROC_OPC_PROC_INDEX_ID, indexOK,
                           Anum_zq_amproc_amopclaid, Anum_zq_amproc_amprocargtype,
                           Anum_zq_amproc_amprocnum, Anum_zq_amproc_amproc, operatorClassOid,
                           numSupport, opcentry->supportProcs,
                           "invalid amproc number %d for opclass %u");
    opcentry->valid = true;
    return opcentry;
}

/* The cached tree as a new copy, or null when there is none. */
List *CopyOfCached(List *cached)
{
    return cached != NIL ? (List *)copyObject(cached) : NIL;
}

/* The node tree stored in a text column of the index's zq_index row, or
 * null. */
Node *IndexColumnTree(Relation relation, AttrNumber column)
{
    // A missing row and a null column both count as no tree. The test comes first so that textout
    // is not given a null value.
    if (relation->indexTuple == nullptr || heap_attisnull(relation->indexTuple, column))
        return nullptr;
    bool isnull;
    Datum text = heap_getattr(relation->indexTuple, column, GetZqIndexDescriptor(), &isnull);
    char *str = DatumGetCString(DirectFunctionCall1(textout, text));
    Node *tree = (Node *)stringToNode(str);
    pfree(str);
    return tree;
}

} // namespace

// Needs no open zq_index relation, so it can be used while index records are still being built.
TupleDesc GetZqIndexDescriptor(void)
{
    static TupleDesc desc = nullptr;
    if (desc != nullptr)
        return desc;
    CreateCacheMemoryContext();
    MemoryContext oldcxt = MemoryContextSwitchTo(CacheMemoryContext);
    TupleDesc d = CreateTemplateTupleDesc(Natts_zq_index, false);
    d->tdtypeid = RECORDOID;
    d->tdtypmod = -1;
    for (int i = 0; i < Natts_zq_index; i++) {
        memcpy(d->attrs[i], &Desc_zq_index[i], sizeof(FormData_zq_attribute));
        d->attrs[i]->attcacheoff = -1;
    }
    // The first column starts at offset 0 of the row's data whatever follows it; the others keep
    // -1, meaning not yet known.
    d->attrs[0]->attcacheoff = 0;
    MemoryContextSwitchTo(oldcxt);
    // Stored once the descriptor is complete: an ERROR partway leaves desc null, and the next call
    // starts over.
    desc = d;
    return desc;
}

/* The index's zq_index row, copied into indexTuple; without catalogs the
 * one its creator hung there. */
static void FetchIndexRow(Relation relation)
{
    Oid relid = RelationGetRelid(relation);
    if (!CacheInitialized) {
        if (relation->indexTuple == nullptr)
            elog(ERROR, "cache lookup failed for index %u", relid);
        return;
    }
    HeapTuple tuple = SearchSysCache(CACHE_INDEX_BY_RELID, ObjectIdGetDatum(relid), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        elog(ERROR, "cache lookup failed for index %u", relid);
    MemoryContext oldcxt = MemoryContextSwitchTo(CacheMemoryContext);
    // The record needs its own long-lived copy, because the cache's tuple may go away once it is
    // released.
    relation->indexTuple = heap_copytuple(tuple);
    MemoryContextSwitchTo(oldcxt);
    ReleaseSysCache(tuple);
}

/* A copy of the access method's zq_am row. */
static Form_zq_am FetchAccessMethod(Oid amoid)
{
    auto *aform = (Form_zq_am)MemoryContextAlloc(CacheMemoryContext, sizeof(FormData_zq_am));
    if (!CacheInitialized) {
        int i = 0;
        while (i < builtin_am_count && builtin_am_rows[i].oid != amoid)
            i++;
        // Reaching the count means that no row matched, so this must be tested before row i is
        // read.
        if (i == builtin_am_count)
            elog(ERROR, "cache lookup failed for access method %u", amoid);
        memcpy(aform, &builtin_am_rows[i].row, sizeof(FormData_zq_am));
        return aform;
    }
    HeapTuple tuple = SearchSysCache(CACHE_AM_BY_OID, ObjectIdGetDatum(amoid), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        elog(ERROR, "cache lookup failed for access method %u", amoid);
    memcpy(aform, GETSTRUCT(tuple), sizeof(FormData_zq_am));
    ReleaseSysCache(tuple);
    return aform;
}

// Expects classRow to be filled in already, since relam and relnatts are taken from it.
void RelationInitIndexAccessInfo(Relation relation)
{
    Oid relid = RelationGetRelid(relation);
    FetchIndexRow(relation);
    // indexRow and indexClasses both point into indexTuple, so they hold good only as long as that
    // tuple is kept.
    relation->indexRow = (Form_zq_index)GETSTRUCT(relation->indexTuple);
    bool isnull;
    relation->indexClasses = (oidvector *)DatumGetPointer(heap_getattr(
        relation->indexTuple, Anum_zq_index_indclass, GetZqIndexDescriptor(), &isnull));
    Assert(!isnull);

    Form_zq_am aform = FetchAccessMethod(relation->classRow->relam);
    relation->accessMethod = aform;

    int natts = relation->classRow->relnatts;
    // natts sizes the arrays and bounds the walk over indexClasses, so it must agree with the
    // index row first.
    if (natts != relation->indexRow->indnatts)
        elog(ERROR, "relnatts disagrees with indnatts for index %u", relid);
    uint16 amstrategies = aform->amnstrategies;
    uint16 amsupport = aform->amnsupport;

    MemoryContext indexcxt = AllocSetContextCreate(
        CacheMemoryContext, RelationGetRelationName(relation), ALLOCSET_SMALL_MINSIZE,
        ALLOCSET_SMALL_INITSIZE, ALLOCSET_SMALL_MAXSIZE);
    relation->indexContext = indexcxt;
    // amInfo and supportInfo start zeroed; no function is looked up here.
    relation->amInfo = MemoryContextAllocZero_array<FmgrInfo>(indexcxt, 12);
    // One flat array serves all columns: with 2 columns and 5 strategies it has 10 slots, and
    // strategy 3 of the second column is at 1 * 5 + 2 = 7.
    relation->operators = amstrategies > 0
                              ? MemoryContextAllocZero_array<Oid>(indexcxt, natts * amstrategies)
                              : nullptr;
    relation->supportProcs = nullptr;
    relation->supportInfo = nullptr;
    if (amsupport > 0) {
        relation->supportProcs =
            MemoryContextAllocZero_array<RegProcedure>(indexcxt, natts * amsupport);
        relation->supportInfo = MemoryContextAllocZero_array<FmgrInfo>(indexcxt, natts * amsupport);
    }

    for (int i = 0; i < natts; i++) {
        Oid opclass = relation->indexClasses->values[i];
        if (!OidIsValid(opclass))
            elog(ERROR, "bogus zq_index tuple");
        OpClassCacheEntry *opcentry = LookupOpclassInfo(opclass, amstrategies, amsupport);
        if (amstrategies > 0)
            memcpy(&relation->operators[i * amstrategies], opcentry->operatorOids,
                   amstrategies * sizeof(Oid));
        if (amsupport > 0)
            memcpy(&relation->supportProcs[i * amsupport], opcentry->supportProcs,
                   amsupport * sizeof(RegProcedure));
    }
    // NIL also stands for not prepared yet, which makes the first request parse the column.
    relation->indexExprs = NIL;
    relation->indexPred = NIL;
}

// The caller gets a tree of its own on the first call and on later ones, so changing it does not
// touch the cached one. An index without expressions caches nothing and repeats the null test.
List *RelationGetIndexExpressions(Relation relation)
{
    if (relation->indexExprs != NIL)
        return CopyOfCached(relation->indexExprs);
    auto *result = (List *)IndexColumnTree(relation, Anum_zq_index_indexprs);
    if (result == NIL)
        return NIL;
    result = (List *)eval_const_expressions((Node *)result);
    set_coercionform_dontcare((Node *)result);
    fix_opfuncids((Node *)result);
    // Just the finished tree is copied into the long-lived context; what parsing and folding left
    // behind stays in the caller's context.
    MemoryContext oldcxt = MemoryContextSwitchTo(CacheMemoryContext);
    relation->indexExprs = (List *)copyObject(result);
    MemoryContextSwitchTo(oldcxt);
    return result;
}

// Works like RelationGetIndexExpressions, but the result is a list joined by an implied AND: a > 0
// AND b < 9 becomes two elements.
List *RelationGetIndexPredicate(Relation relation)
{
    if (relation->indexPred != NIL)
        return CopyOfCached(relation->indexPred);
    Node *pred = IndexColumnTree(relation, Anum_zq_index_indpred);
    if (pred == nullptr)
        return NIL;
    pred = eval_const_expressions(pred);
    // Done before make_ands_implicit, which splits just a top-level AND.
    pred = (Node *)canonicalize_qual((Expr *)pred);
    set_coercionform_dontcare(pred);
    List *result = make_ands_implicit((Expr *)pred);
    fix_opfuncids((Node *)result);
    MemoryContext oldcxt = MemoryContextSwitchTo(CacheMemoryContext);
    relation->indexPred = (List *)copyObject(result);
    MemoryContextSwitchTo(oldcxt);
    return result;
}
