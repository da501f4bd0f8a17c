/*
 * TOAST tables: the companion table in which the heap stores long values
 * out of line, in chunks (chunk_id, chunk_seq, chunk_data) under a unique
 * index on (chunk_id, chunk_seq).
 *
 * A table gets one when the longest row it can hold exceeds the TOAST
 * threshold and some column may be moved out of line.  The TOAST table
 * lives in the TOAST schema, depends internally on its table (so it goes
 * with it), and its chunks are stored plain so they are never themselves
 * compressed or moved.
 */
#include <cstdio>

#include "server/access/common/tupdesc.h"
#include "server/access/common/indextuple.h"
#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/heap.h"
#include "server/catalog/index.h"
#include "server/catalog/indexing.h"
#include "server/catalog/syscache.h"
#include "server/commands/indexcmds.h"
#include "server/commands/tablecmds.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/transam/xact.h"
#include "server/types/format_type.h"

namespace
{

/* Alignment of stored data on this platform: 'i' and 'd' both to 4. */
int32 align_to(int32 len, char align)
{
    // Adding the alignment less one and clearing the low bits rounds up and leaves multiples
    // alone: 5 becomes 6 for 's' and 8 for 'i', while 8 stays 8.
    switch (align) {
    case 'c':
        return len;
    case 's':
        return (len + 1) & ~1;
    default:
        return (len + 3) & ~3;
    }
}

constexpr int32 kToastThreshold = 2034;
constexpr int32 kHeapTupleHeaderSize = 27;
constexpr Oid kBtreeAmOid = 403;

TupleDesc toast_descriptor()
{
    TupleDesc desc = CreateTemplateTupleDesc(3, false);
    TupleDescInitEntry(desc, 1, "chunk_id", OIDOID, -1, 0);
    TupleDescInitEntry(desc, 2, "chunk_seq", INT4OID, -1, 0);
    TupleDescInitEntry(desc, 3, "chunk_data", BYTEAOID, -1, 0);
    // Set after the entries are filled, so that this storage is the one that stands. Without it
    // chunk_data could itself count as a column to move out of line.
    for (int i = 0; i < 3; i++)
        desc->attrs[i]->attstorage = 'p';
    return desc;
}

/* Records the TOAST table in the parent's zq_class row. */
void set_reltoastrelid(Oid relOid, Oid toast_relid)
{
    // The row is changed in a private copy from the syscache, since cached tuples are shared and
    // must not be written. The copy's t_self tells simple_heap_update which stored version to
    // replace, and the indexes then need entries for the new version.
    Relation class_rel = heap_open(ZQ_CLASS_RELATION_ID, RowExclusiveLock);
    HeapTuple reltup = SearchSysCacheCopy(CACHE_REL_BY_OID, ObjectIdGetDatum(relOid), 0, 0, 0);
    if (!HeapTupleIsValid(reltup))
        elog(ERROR, "cache lookup failed for relation %u", relOid);
    ((Form_zq_class)GETSTRUCT(reltup))->reltoastrelid = toast_relid;
    simple_heap_update(class_rel, &reltup->t_self, reltup);
    CatalogUpdateIndexes(class_rel, reltup);
    heap_freetuple(reltup);
    heap_close(class_rel, RowExclusiveLock);
}

} // namespace

namespace
{

// Adds up the widest row the columns allow and compares it with the threshold. For an int4 and an
// int-aligned column of at most 2000 bytes, the data is 2004 and the header 28, so 2032 needs no
// TOAST table; a maximum of 2004 gives 2036, which does.
bool needs_toast_table(Relation rel)
{
    TupleDesc tupdesc = RelationGetDescr(rel);
    int32 data_length = 0;
    bool maxlength_unknown = false;
    bool has_toastable_attrs = false;
    for (int i = 0; i < tupdesc->natts; i++) {
        Form_zq_attribute att = tupdesc->attrs[i];
        if (att->attisdropped)
            continue;
        data_length = align_to(data_length, att->attalign);
        // Fixed-length columns only add width; their storage is not looked at, so they never count
        // as movable.
        if (att->attlen > 0) {
            data_length += att->attlen;
            continue;
        }
        // A negative maximum means the type has no bound. data_length is then incomplete, but the
        // function returns before using it.
        int32 maxlen = type_maximum_size(att->atttypid, att->atttypmod);
        if (maxlen < 0)
            maxlength_unknown = true;
        else
            data_length += maxlen;
        if (att->attstorage != 'p')
            has_toastable_attrs = true;
    }
    // Tested before the unknown length: a row of unbounded but plain columns gains nothing from a
    // TOAST table, as no column could be moved there.
    if (!has_toastable_attrs)
        return false;
    if (maxlength_unknown)
        return true;
    // The null bitmap takes one bit per column, rounded up to bytes: 9 columns need 2 bytes, so 29
    // is aligned to 32.
    int32 header = align_to(kHeapTupleHeaderSize + (tupdesc->natts + 7) / 8, 'i');
    int32 tuple_length = header + align_to(data_length, 'i');
    return tuple_length > kToastThreshold;
}

} // namespace

// Creates the TOAST table, its index, the link from the parent and the dependency, in that order.
// With silent, a table that already has one or needs none is left alone without an error; the
// refusal for shared tables ignores silent.
void AlterTableCreateToastTable(Oid relOid, bool silent)
{
    Relation rel = heap_open(relOid, AccessExclusiveLock);
    bool shared_relation = rel->classRow->relisshared;
    if (shared_relation && IsUnderZequhub)
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("shared tables cannot be toasted after setupbase")));
    if (OidIsValid(rel->classRow->reltoastrelid)) {
        if (silent) {
            // NoLock closes the relation but keeps the exclusive lock until the transaction ends.
            heap_close(rel, NoLock);
            return;
        }
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("table \"%s\" already has a TOAST table",
                               RelationGetRelationName(rel))));
    }
    if (!needs_toast_table(rel)) {
        if (silent) {
            heap_close(rel, NoLock);
            return;
        }
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("table \"%s\" does not need a TOAST table",
                               RelationGetRelationName(rel))));
    }

    char toast_relname[NAMEDATALEN];
    char toast_idxname[NAMEDATALEN];
    // Names are built from the parent's OID, so table 16384 gets zq_toast_16384, and renaming the
    // parent does not make them wrong.
    snprintf(toast_relname, sizeof(toast_relname), "zq_toast_%u", relOid);
    snprintf(toast_idxname, sizeof(toast_idxname), "zq_toast_%u_index", relOid);
    Oid tablespace = rel->classRow->reltablespace;
    Oid toast_relid = heap_create_with_catalog(
        toast_relname, ZQ_TOAST_NAMESPACE, tablespace, InvalidOid, rel->classRow->relowner,
        toast_descriptor(), 't', shared_relation, true, 0, ONCOMMIT_NOOP, true);
    // Makes the new table's catalog rows visible to index_create, which has to look the table up.
    CommandCounterIncrement();

    IndexInfo *indexInfo = makeNode(IndexInfo);
    indexInfo->ii_NumIndexAttrs = 2;
    indexInfo->ii_KeyAttrNumbers = palloc0_array(AttrNumber, INDEX_MAX_KEYS);
    indexInfo->ii_KeyAttrNumbers[0] = 1;
    indexInfo->ii_KeyAttrNumbers[1] = 2;
    indexInfo->ii_Unique = true;
    // Operator classes match the key columns by position: chunk_id is an OID, chunk_seq an int4.
    Oid classObjectId[2] = {GetDefaultOpClass(OIDOID, kBtreeAmOid),
                            GetDefaultOpClass(INT4OID, kBtreeAmOid)};
    Oid toast_idxid = index_create(toast_relid, toast_idxname, InvalidOid, indexInfo,
                                   kBtreeAmOid, tablespace, classObjectId, true, false, true,
                                   false);
    setRelhasindex(toast_relid, true, true, toast_idxid);
    set_reltoastrelid(relOid, toast_relid);

    // The TOAST table is the dependent side and the parent the referenced one; swapped, dropping
    // the TOAST table would be what takes the parent along.
    ObjectAddress toastobject{ZQ_CLASS_RELATION_ID, toast_relid, 0};
    ObjectAddress baseobject{ZQ_CLASS_RELATION_ID, relOid, 0};
    recordDependencyOn(&toastobject, &baseobject, DEPENDENCY_INTERNAL);

    heap_close(rel, NoLock);
    // Lets later commands of the same transaction see the parent's new reltoastrelid.
    CommandCounterIncrement();
}
