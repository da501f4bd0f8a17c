/*
 * The index part of a relation record as index creation gives it: the
 * zq_index row of the key columns and operator classes, hung in the record
 * (there is no catalog to read it from yet), and the access method
 * information made from it.  Shared by the tests that need an index record
 * without the rest of the index fixture.
 */
#ifndef ZQ_TESTS_UNIT_ACCESS_INDEX_INFO_UTIL_H
#define ZQ_TESTS_UNIT_ACCESS_INDEX_INFO_UTIL_H

#include <vector>

#include "server/access/common/heaptuple.h"
#include "server/catalog/relcache.h"
#include "server/foundation/memutils.h"
#include "server/types/oid.h"

/* Index oid on table heapOid, keys and classes per column, of method am. */
inline void attach_index_info(Relation rel, Oid oid, Oid heapOid,
                              const std::vector<AttrNumber> &keys,
                              const std::vector<Oid> &opclasses, bool unique, Oid am)
{
    int natts = int(keys.size());
    rel->classRow->relkind = 'i';
    rel->classRow->relam = am;
    rel->classRow->relnatts = int16(natts);
    MemoryContext oldcxt = MemoryContextSwitchTo(CacheMemoryContext);
    Datum values[Natts_zq_index] = {};
    bool nulls[Natts_zq_index] = {};
    values[Anum_zq_index_indexrelid - 1] = ObjectIdGetDatum(oid);
    values[Anum_zq_index_indrelid - 1] = ObjectIdGetDatum(heapOid);
    values[Anum_zq_index_indnatts - 1] = Int16GetDatum(int16(natts));
    values[Anum_zq_index_indisunique - 1] = BoolGetDatum(unique);
    values[Anum_zq_index_indkey - 1] = PointerGetDatum(buildint2vector(keys.data(), natts));
    values[Anum_zq_index_indclass - 1] = PointerGetDatum(buildoidvector(opclasses.data(), natts));
    nulls[Anum_zq_index_indexprs - 1] = nulls[Anum_zq_index_indpred - 1] = true;
    rel->indexTuple = heap_form_tuple(GetZqIndexDescriptor(), values, nulls);
    MemoryContextSwitchTo(oldcxt);
    RelationInitIndexAccessInfo(rel);
}

/* Gives back what attach_index_info took, for records of the test's own. */
inline void detach_index_info(Relation rel)
{
    MemoryContextDelete(rel->indexContext);
    pfree(rel->accessMethod);
    heap_freetuple(rel->indexTuple);
}

#endif
