/*
 * Least version of the index part of relation records until the catalog
 * caches exist: the zq_index row is the one the index's creator hung in
 * indexTuple (there is no catalog to look it up in), and the access method
 * and the operator classes' strategy operators and support procedures come
 * from the compiled-in zq_am, zq_amop and zq_amproc rows.  Nothing is
 * cached across indexes: each record reads the compiled-in rows itself.
 */
#include <cstring>

#include "server/access/common/heaptuple.h"
#include "server/catalog/catalog_optab.h"
#include "server/catalog/catalog_schema.h"
#include "server/catalog/relcache.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"

namespace
{

// Fills the index part of a relation record by searching compiled-in rows, with no catalog access.
// RelationInitIndexAccessInfo starts from the row in indexTuple, uses builtin_am to find the
// access method whose counts size the arrays, and calls opclass_contents for each key column to
// fill that column's slice. GetZqIndexDescriptor supplies the row layout needed to pick indclass
// out of the tuple. The caller must have set classRow and indexTuple beforehand; inconsistent
// input ends in ERROR.
const FormData_zq_am *builtin_am(Oid amoid)
{
    for (int i = 0; i < builtin_am_count; i++)
        if (builtin_am_rows[i].oid == amoid)
            return &builtin_am_rows[i].row;
    return nullptr;
}

/* The operators (subtype 0) of an operator class by strategy, and its
 * support procedures (subtype 0) by number, into the given arrays. */
void opclass_contents(Oid opclass, int nstrategies, Oid *operators, int nsupport,
                      RegProcedure *support)
{
    // A zero count comes with a null array, so the whole search is skipped.
    if (nstrategies > 0) {
        for (int i = 0; i < builtin_amop_count; i++) {
            const BuiltinAmopRow &r = builtin_amop_rows[i];
            if (r.amopclaid != opclass || r.amopsubtype != InvalidOid)
                continue;
            // Keeps the store below inside the array: with 5 strategies, strategy 3 goes to
            // operators[2], while 6 raises ERROR.
            if (r.amopstrategy < 1 || r.amopstrategy > nstrategies)
                elog(ERROR, "invalid amopstrategy number %d for opclass %u", r.amopstrategy,
                     opclass);
            operators[r.amopstrategy - 1] = r.amopopr;
        }
    }
    if (nsupport > 0) {
        for (int i = 0; i < builtin_amproc_count; i++) {
            const BuiltinAmprocRow &r = builtin_amproc_rows[i];
            if (r.amopclaid != opclass || r.amprocsubtype != InvalidOid)
                continue;
            if (r.amprocnum < 1 || r.amprocnum > nsupport)
                elog(ERROR, "invalid amproc number %d for opclass %u", r.amprocnum, opclass);
            support[r.amprocnum - 1] = RegProcedure(r.amproc);
        }
    }
}

} // namespace

TupleDesc GetZqIndexDescriptor(void)
{
    static TupleDesc desc = nullptr;
    if (desc == nullptr) {
        // The descriptor is shared by all later calls, so it must not be made in a context that is
        // reset.
        MemoryContext oldcxt = MemoryContextSwitchTo(TopMemoryContext);
        TupleDesc d = CreateTemplateTupleDesc(Natts_zq_index, false);
        for (int i = 0; i < Natts_zq_index; i++) {
            memcpy(d->attrs[i], &Schema_zq_index[i], sizeof(FormData_zq_attribute));
            // Marks the column's offset as not known, whatever the compiled-in row holds.
            d->attrs[i]->attcacheoff = -1;
        }
        d->tdtypeid = 2249; /* record */
        d->tdtypmod = -1;
        MemoryContextSwitchTo(oldcxt);
        // Assigned last, so an ERROR while building does not leave a partial descriptor for later
        // calls.
        desc = d;
    }
    return desc;
}

void RelationInitIndexAccessInfo(Relation relation)
{
    HeapTuple tuple = relation->indexTuple;
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for index %u", RelationGetRelid(relation));
    // t_hoff is the length of the tuple header, so this points at the row's data inside
    // indexTuple; the tuple must outlive indexRow.
    relation->indexRow = (FormData_zq_index *)((char *)tuple->t_data + tuple->t_data->t_hoff);
    bool isnull;
    relation->indexClasses = (oidvector *)DatumGetPointer(
        heap_getattr(tuple, Anum_zq_index_indclass, GetZqIndexDescriptor(), &isnull));
    Assert(!isnull);

    Oid amoid = relation->classRow->relam;
    const FormData_zq_am *am = builtin_am(amoid);
    if (am == nullptr)
        elog(ERROR, "cache lookup failed for access method %u", amoid);
    // The record gets its own copy, so the compiled-in row stays constant.
    relation->accessMethod = (FormData_zq_am *)MemoryContextAlloc(CacheMemoryContext, sizeof(*am));
    memcpy(relation->accessMethod, am, sizeof(*am));

    int natts = relation->classRow->relnatts;
    // natts sizes the arrays and bounds the loop over indexClasses, so a mismatch must stop the
    // build here.
    if (natts != relation->indexRow->indnatts)
        elog(ERROR, "relnatts disagrees with indnatts for index %u", RelationGetRelid(relation));
    int nstrat = am->amnstrategies;
    int nsupport = am->amnsupport;

    MemoryContext indexcxt = AllocSetContextCreate(
        CacheMemoryContext, RelationGetRelationName(relation), ALLOCSET_SMALL_MINSIZE,
        ALLOCSET_SMALL_INITSIZE, ALLOCSET_SMALL_MAXSIZE);
    relation->indexContext = indexcxt;
    relation->amInfo = (FmgrInfo *)MemoryContextAllocZero(indexcxt, 12 * sizeof(FmgrInfo));
    // Zeroed, so a strategy that the class does not define reads as InvalidOid.
    relation->operators =
        nstrat > 0 ? (Oid *)MemoryContextAllocZero(indexcxt, natts * nstrat * sizeof(Oid))
                   : nullptr;
    relation->supportProcs = nullptr;
    relation->supportInfo = nullptr;
    if (nsupport > 0) {
        relation->supportProcs = (RegProcedure *)MemoryContextAllocZero(
            indexcxt, natts * nsupport * sizeof(RegProcedure));
        relation->supportInfo =
            (FmgrInfo *)MemoryContextAllocZero(indexcxt, natts * nsupport * sizeof(FmgrInfo));
    }

    for (int i = 0; i < natts; i++) {
        Oid opclass = relation->indexClasses->values[i];
        if (!OidIsValid(opclass))
            elog(ERROR, "bogus zq_index tuple");
        // Column i owns the slice starting at i * nstrat: with 5 strategies the second column
        // fills slots 5 to 9. Null arrays are passed on as null, without adding an offset, and
        // their zero counts keep them from being used.
        opclass_contents(opclass, nstrat,
                         relation->operators ? relation->operators + i * nstrat : nullptr, nsupport,
                         relation->supportProcs ? relation->supportProcs + i * nsupport : nullptr);
    }
    relation->indexExprs = nullptr;
    relation->indexPred = nullptr;
}
