/*
 * Least version of relation creation until the catalog rows exist: what
 * loading a new cluster's catalogs needs.  heap_create makes the cache
 * entry and the file; heap_create_with_catalog adds the zq_type row of the
 * row type, the zq_class row and the zq_attribute rows of the user and
 * system columns, without the checks of column names and types, without
 * dependencies, defaults, constraints or ON COMMIT actions, and without
 * index entries (catalogs get their indexes built after loading).  The
 * system column records are complete.
 */
#include "server/catalog/heap.h"

#include <cstring>

#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/relcache.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/transam/varsup.h"
#include "server/types/name.h"

namespace
{

/* The system columns: number, name, type, length, by value, alignment. */
const struct {
    // The entry for column -k must stand at index k - 1, because SystemColumnRecord finds it by
    // position: xmin, -3, is entry 2.
    AttrNumber attnum;
    const char *name;
    Oid type;
    int16 len;
    bool byval;
    char align;
} kSystemColumns[] = {
    {-1, "ctid", TIDOID, 6, false, 's'},    {-2, "oid", OIDOID, 4, true, 'i'},
    {-3, "xmin", XIDOID, 4, true, 'i'},     {-4, "cmin", CIDOID, 4, true, 'i'},
    {-5, "xmax", XIDOID, 4, true, 'i'},     {-6, "cmax", CIDOID, 4, true, 'i'},
    {-7, "tableoid", OIDOID, 4, true, 'i'},
};

// The struct at row supplies the leading nfixed columns of the new row; catalog columns after them
// are not stored and read as null. A valid rowoid needs withoid true, since that is what makes
// room for the OID in the header.
void InsertFixedRow(Oid catalog, int nfixed, bool withoid, Size len, void *row, Oid rowoid)
{
    Relation rel = heap_open(catalog, RowExclusiveLock);
    HeapTuple tup = heap_addheader(nfixed, withoid, len, row);
    if (OidIsValid(rowoid))
        HeapTupleSetOid(tup, rowoid);
    simple_heap_insert(rel, tup);
    heap_freetuple(tup);
    heap_close(rel, RowExclusiveLock);
}

/* The composite type of the relation's rows. */
Oid AddRowType(const char *relname, Oid relnamespace, Oid relid, Oid ownerid)
{
    FormData_zq_type typ;
    // Fields not set below stay zero, so no stray stack bytes reach the catalog.
    memset(&typ, 0, sizeof(typ));
    namestrcpy(&typ.typname, relname);
    typ.typnamespace = relnamespace;
    typ.typowner = ownerid;
    typ.typlen = -1;
    typ.typbyval = false;
    typ.typtype = 'c';
    typ.typisdefined = true;
    typ.typdelim = ',';
    typ.typrelid = relid;
    typ.typinput = F_RECORD_IN;
    typ.typoutput = F_RECORD_OUT;
    typ.typreceive = F_RECORD_RECV;
    typ.typsend = F_RECORD_SEND;
    typ.typalign = 'd';
    typ.typstorage = 'x';
    typ.typtypmod = -1;
    Oid typoid = GetNewObjectId();
    // The row ends at typndims, so the columns after it are left out. The type's OID is the row's
    // own OID, and typrelid leads back from it to the relation.
    InsertFixedRow(ZQ_TYPE_RELATION_ID, Anum_zq_type_typndims, true, sizeof(typ), &typ, typoid);
    return typoid;
}

void AddAttributeRow(FormData_zq_attribute *att)
{
    InsertFixedRow(ZQ_ATTRIBUTE_RELATION_ID, Natts_zq_attribute, false, sizeof(*att), att,
                   InvalidOid);
}

/* The zq_attribute record of a system column (no relation). */
FormData_zq_attribute SystemColumnRecord(AttrNumber attnum)
{
    // Callers must pass a number from -1 to -7; -7 gives index 6, tableoid. The assertion catches
    // a table that is out of order.
    const auto &sys = kSystemColumns[-attnum - 1];
    Assert(sys.attnum == attnum);
    FormData_zq_attribute att;
    memset(&att, 0, sizeof(att));
    namestrcpy(&att.attname, sys.name);
    att.atttypid = sys.type;
    att.attlen = sys.len;
    att.attnum = sys.attnum;
    att.attcacheoff = -1;
    att.atttypmod = -1;
    att.attbyval = sys.byval;
    att.attstorage = 'p';
    att.attalign = sys.align;
    att.attnotnull = true;
    att.attislocal = true;
    return att;
}

} // namespace

Form_zq_attribute SystemAttributeDefinition(AttrNumber attno, bool relhasoids)
{
    int count = (int)(sizeof(kSystemColumns) / sizeof(kSystemColumns[0]));
    // With seven entries -7 is the last number accepted; zero, user columns and -8 are errors.
    if (attno >= 0 || attno < -count)
        elog(ERROR, "invalid system attribute number %d", attno);
    if (attno == ObjectIdAttributeNumber && !relhasoids)
        elog(ERROR, "invalid system attribute number %d", attno);
    // Each call hands out a fresh copy in the current memory context, so a caller may change it
    // without touching the table.
    auto *att = (Form_zq_attribute)palloc(sizeof(FormData_zq_attribute));
    *att = SystemColumnRecord(attno);
    return att;
}

Form_zq_attribute SystemAttributeByName(const char *attname, bool relhasoids)
{
    for (const auto &sys : kSystemColumns) {
        if (strcmp(sys.name, attname) != 0)
            continue;
        // Answered here with null, since SystemAttributeDefinition would raise an error for the
        // same case.
        if (sys.attnum == ObjectIdAttributeNumber && !relhasoids)
            return nullptr;
        return SystemAttributeDefinition(sys.attnum, relhasoids);
    }
    return nullptr;
}

Relation heap_create(const char *relname, Oid relnamespace, Oid reltablespace, Oid relid,
                     TupleDesc tupDesc, char relkind, bool shared_relation, bool)
{
    bool create_storage = relkind != 'v' && relkind != 'c';
    // Sequences have a file, but like the kinds without one they take no tablespace of their own.
    if (!create_storage || relkind == 'S')
        reltablespace = InvalidOid;
    // The database's default tablespace is recorded as 0, not by its OID.
    if (reltablespace == MyDatabaseTableSpace)
        reltablespace = InvalidOid;
    Relation rel = RelationBuildLocalRelation(relname, relnamespace, tupDesc, relid, reltablespace,
                                              shared_relation);
    if (create_storage) {
        RelationOpenSmgr(rel);
        smgrcreate(rel->smgr, rel->isTemp, false);
    }
    return rel;
}

Oid heap_create_with_catalog(const char *relname, Oid relnamespace, Oid reltablespace, Oid relid,
                             Oid ownerid, TupleDesc tupdesc, char relkind, bool shared_relation,
                             bool, int, int, bool allow_system_table_mods)
{
    // The OID must be settled first: the cache entry, the type's typrelid and every attrelid carry
    // it.
    if (!OidIsValid(relid))
        relid = GetNewObjectId();
    Relation rel = heap_create(relname, relnamespace, reltablespace, relid, tupdesc, relkind,
                               shared_relation, allow_system_table_mods);
    // The type row comes before the zq_class row, which needs its OID for reltype.
    Oid typoid = AddRowType(relname, relnamespace, relid, ownerid);

    // The stored row is built in a copy; of the values set here, the cache entry receives only the
    // type and the kind, which heap_create does not pass on to it.
    FormData_zq_class classRow = *rel->classRow;
    classRow.reltype = typoid;
    classRow.relowner = ownerid;
    classRow.relkind = relkind;
    // A sequence is counted as one page with one row from the start, any other kind as empty.
    classRow.relpages = relkind == 'S' ? 1 : 0;
    classRow.reltuples = relkind == 'S' ? 1 : 0;
    rel->classRow->reltype = typoid;
    rel->classRow->relkind = relkind;
    rel->tupleDesc->tdtypeid = typoid;
    InsertFixedRow(ZQ_CLASS_RELATION_ID, Anum_zq_class_relhassubclass, true, sizeof(classRow),
                   &classRow, relid);

    for (int i = 0; i < tupdesc->natts; i++) {
        // Changes go to a copy, so the caller's descriptor keeps its values. The column number is
        // taken from it as it stands.
        FormData_zq_attribute att = *tupdesc->attrs[i];
        att.attrelid = relid;
        att.attstattarget = -1;
        att.attcacheoff = -1;
        AddAttributeRow(&att);
    }
    // Views and composite types get no system columns. Three user columns make 3 rows for a view,
    // 10 for a table with OIDs and 9 for one without.
    if (relkind != 'v' && relkind != 'c') {
        for (const auto &sys : kSystemColumns) {
            if (sys.attnum == ObjectIdAttributeNumber && !tupdesc->tdhasoid)
                continue;
            FormData_zq_attribute att = SystemColumnRecord(sys.attnum);
            att.attrelid = relid;
            AddAttributeRow(&att);
        }
    }
    // Only the OID is returned, so the reference to the cache entry is given up here.
    RelationDecrementReferenceCount(rel);
    return relid;
}
