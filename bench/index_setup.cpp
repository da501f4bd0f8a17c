/* The index benchmarks' shared set-up (see index_setup.h). */
#include "bench/index_setup.h"

#include "server/access/common/heaptuple.h"
#include "server/catalog/catalog_oids.h"
#include "server/foundation/datadir.h"
#include "server/foundation/memutils.h"
#include "server/types/oid.h"

// Builds table and index pairs straight from in-memory relation records, filling in by hand what a
// catalog lookup would otherwise supply. The cluster function comes first: it sets up the storage
// and the database path under which the table function then creates its files. The cluster is a
// function-local static, so nbuffers counts only on the first call, while the settings are
// assigned again on each one.
BenchCluster &IndexBenchCluster(int nbuffers)
{
    static BenchCluster instance(4, nbuffers);
    enableFsync = false;
    maintenance_work_mem = 1024 * 1024;
    SetDatabasePath("base/1");
    return instance;
}

namespace
{

// Shared by all calls and only ever increased: the first pair gets 16384 and 16385, the next 16386
// and 16387.
Oid next_oid = 16384;

} // namespace

std::pair<Relation, Relation> MakeIndexedTable(Oid type, Oid am, Oid opclass)
{
    MyDatabaseId = 1;
    MyDatabaseTableSpace = DEFAULTTABLESPACE_OID;
    if (CacheMemoryContext == nullptr)
        CacheMemoryContext =
            AllocSetContextCreate(TopMemoryContext, "CacheMemoryContext", ALLOCSET_DEFAULT_MINSIZE,
                                  ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    // One descriptor serves both relations, since the index key is exactly the table's single
    // column.
    TupleDesc desc = CreateTemplateTupleDesc(1, false);
    TupleDescInitEntry(desc, 1, "k", type, -1, 0);
    Oid tableOid = next_oid++, indexOid = next_oid++;
    Relation table = RelationBuildLocalRelation("t", 2200, desc, tableOid, InvalidOid, false);
    table->classRow->relkind = 'r';
    Relation index = RelationBuildLocalRelation("ix", 2200, desc, indexOid, InvalidOid, false);
    index->classRow->relkind = 'i';
    index->classRow->relam = am;
    // The index tuple hangs off the relation record, so it is formed in the long-lived cache
    // context, not the caller's.
    MemoryContext old = MemoryContextSwitchTo(CacheMemoryContext);
    Datum values[Natts_zq_index] = {};
    bool nulls[Natts_zq_index] = {};
    // Attribute numbers start at 1, so this key means the column "k".
    int16 key = 1;
    values[Anum_zq_index_indexrelid - 1] = ObjectIdGetDatum(indexOid);
    values[Anum_zq_index_indrelid - 1] = ObjectIdGetDatum(tableOid);
    values[Anum_zq_index_indnatts - 1] = Int16GetDatum(int16(1));
    values[Anum_zq_index_indkey - 1] = PointerGetDatum(buildint2vector(&key, 1));
    values[Anum_zq_index_indclass - 1] = PointerGetDatum(buildoidvector(&opclass, 1));
    // Null expressions and predicate make this a plain, non-partial column index.
    nulls[Anum_zq_index_indexprs - 1] = nulls[Anum_zq_index_indpred - 1] = true;
    index->indexTuple = heap_form_tuple(GetZqIndexDescriptor(), values, nulls);
    MemoryContextSwitchTo(old);
    // Runs only after relam and indexTuple are set, as the access method and operator class come
    // from them.
    RelationInitIndexAccessInfo(index);
    for (Relation rel : {table, index}) {
        RelationOpenSmgr(rel);
        smgrcreate(rel->smgr, false, false);
        RelationClose(rel);
    }
    return {table, index};
}
