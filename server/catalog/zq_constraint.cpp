/*
 * zq_constraint rows.  A constraint belongs to a table (conrelid) or to a
 * domain (contypid), never both; a table's CHECK constraints are counted in
 * its relchecks, kept in step here when one is removed.  Generated names
 * are unique in the whole schema, not only within the table, since the
 * name index covers (name, schema).
 */
#include "server/catalog/zq_constraint.h"

#include <cstdio>
#include <cstring>

#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/indexing.h"
#include "server/catalog/syscache.h"
#include "server/commands/indexcmds.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/nodes/list.h"
#include "server/types/array.h"
#include "server/types/name.h"

namespace
{

/* An int2[] of the column numbers, or null (a null column) when none. */
Datum column_array(const int16 *keys, int nkeys, bool *isnull)
{
    *isnull = nkeys <= 0;
    if (*isnull)
        return (Datum)0;
    // construct_array takes Datums, so the int16 values are widened first. The length 2, by-value
    // and 's' alignment arguments describe int2 and must agree with INT2OID.
    Datum *elems = palloc_array(Datum, nkeys);
    for (int i = 0; i < nkeys; i++)
        elems[i] = Int16GetDatum(keys[i]);
    return PointerGetDatum(construct_array(elems, nkeys, INT2OID, 2, true, 's'));
}

// Attribute numbers start at 1 and the arrays at 0, hence the subtraction. For a null string only
// the null flag is set and the value slot is left as it was.
void set_text(Datum *values, bool *nulls, int anum, const char *s)
{
    nulls[anum - 1] = s == nullptr;
    if (s != nullptr)
        values[anum - 1] = DirectFunctionCall1(textin, CStringGetDatum(s));
}

/* Dependencies of a constraint on the given columns of a relation, or on
 * the whole relation when no columns are given. */
void depend_on_columns(const ObjectAddress *conobject, Oid relId, const int16 *keys, int nkeys,
                       DependencyType type)
{
    if (nkeys <= 0) {
        ObjectAddress rel = {ZQ_CLASS_RELATION_ID, relId, 0};
        recordDependencyOn(conobject, &rel, type);
        return;
    }
    for (int i = 0; i < nkeys; i++) {
        // The third field is the column number, so keys {2, 3} give two dependencies, and dropping
        // column 2 reaches the constraint without the whole table being dropped.
        ObjectAddress col = {ZQ_CLASS_RELATION_ID, relId, keys[i]};
        recordDependencyOn(conobject, &col, type);
    }
}

/* Whether some constraint of the schema has the name. */
bool name_used_in_schema(Relation conrel, const char *name, Oid namespaceId)
{
    ScanKeyData skey[2];
    ScanKeyInit(&skey[0], Anum_zq_constraint_conname, 3, F_NAMEEQ, CStringGetDatum(name));
    ScanKeyInit(&skey[1], Anum_zq_constraint_connamespace, 3, F_OIDEQ,
                ObjectIdGetDatum(namespaceId));
    CatalogScanDescriptor scan =
        systable_beginscan(conrel, ZQ_CONSTRAINT_CONNAME_NSP_INDEX_ID, true, SnapshotNow, 2, skey);
    // One matching row settles the question, whichever table or domain owns it.
    bool found = HeapTupleIsValid(systable_getnext(scan));
    systable_endscan(scan);
    return found;
}

} // namespace

// Writes the row and its index entries, then records what the constraint depends on, and returns
// the new OID. It does not raise the table's relchecks, though RemoveConstraintById lowers it for
// a CHECK constraint, so the count has to be raised elsewhere.
Oid CreateConstraintEntry(const char *constraintName, Oid constraintNamespace,
                          char constraintType, bool isDeferrable, bool isDeferred, Oid relId,
                          const int16 *constraintKey, int constraintNKeys, Oid domainId,
                          Oid foreignRelId, const int16 *foreignKey, int foreignNKeys,
                          char foreignUpdateType, char foreignDeleteType, char foreignMatchType,
                          Oid indexRelId, Node *conExpr, const char *conBin, const char *conSrc)
{
    Datum values[Natts_zq_constraint];
    bool nulls[Natts_zq_constraint] = {};
    // values keeps only a pointer to this buffer, so it must stay in place until the tuple is
    // formed. Copying into it also cuts an overlong name to the size of a name column.
    NameData cname;
    namestrcpy(&cname, constraintName);
    values[Anum_zq_constraint_conname - 1] = NameGetDatum(&cname);
    values[Anum_zq_constraint_connamespace - 1] = ObjectIdGetDatum(constraintNamespace);
    values[Anum_zq_constraint_contype - 1] = CharGetDatum(constraintType);
    values[Anum_zq_constraint_condeferok - 1] = BoolGetDatum(isDeferrable);
    values[Anum_zq_constraint_condeferinit - 1] = BoolGetDatum(isDeferred);
    // Table, domain and referenced table that do not apply are stored as 0, not as null; only the
    // two key arrays and the two expression texts can be null.
    values[Anum_zq_constraint_conrelid - 1] = ObjectIdGetDatum(relId);
    values[Anum_zq_constraint_contypid - 1] = ObjectIdGetDatum(domainId);
    values[Anum_zq_constraint_conrefrelid - 1] = ObjectIdGetDatum(foreignRelId);
    values[Anum_zq_constraint_confupdtype - 1] = CharGetDatum(foreignUpdateType);
    values[Anum_zq_constraint_confdeltype - 1] = CharGetDatum(foreignDeleteType);
    values[Anum_zq_constraint_confmatchtype - 1] = CharGetDatum(foreignMatchType);
    values[Anum_zq_constraint_conkey - 1] =
        column_array(constraintKey, constraintNKeys, &nulls[Anum_zq_constraint_conkey - 1]);
    values[Anum_zq_constraint_confkey - 1] =
        column_array(foreignKey, foreignNKeys, &nulls[Anum_zq_constraint_confkey - 1]);
    set_text(values, nulls, Anum_zq_constraint_conbin, conBin);
    set_text(values, nulls, Anum_zq_constraint_consrc, conSrc);

    Relation conrel = heap_open(ZQ_CONSTRAINT_RELATION_ID, RowExclusiveLock);
    HeapTuple tup = heap_form_tuple(RelationGetDescr(conrel), values, nulls);
    // The row's OID is assigned by the insert, and the dependencies below need it to identify the
    // constraint.
    Oid conOid = simple_heap_insert(conrel, tup);
    CatalogUpdateIndexes(conrel, tup);
    heap_freetuple(tup);
    heap_close(conrel, RowExclusiveLock);

    ObjectAddress conobject = {ZQ_CONSTRAINT_RELATION_ID, conOid, 0};
    // An automatic dependency makes the constraint go away together with its table or any of its
    // key columns. Without key columns it hangs on the table as a whole.
    if (OidIsValid(relId))
        depend_on_columns(&conobject, relId, constraintKey, constraintNKeys, DEPENDENCY_AUTO);
    if (OidIsValid(domainId)) {
        ObjectAddress domobject = {ZQ_TYPE_RELATION_ID, domainId, 0};
        recordDependencyOn(&conobject, &domobject, DEPENDENCY_AUTO);
    }
    // A normal dependency, unlike the automatic one on the owning table: the referenced table or
    // columns cannot be dropped unless the drop cascades to this constraint.
    if (OidIsValid(foreignRelId))
        depend_on_columns(&conobject, foreignRelId, foreignKey, foreignNKeys, DEPENDENCY_NORMAL);
    if (OidIsValid(indexRelId)) {
        ObjectAddress index = {ZQ_CLASS_RELATION_ID, indexRelId, 0};
        recordDependencyOn(&conobject, &index, DEPENDENCY_NORMAL);
    }
    // The objects used are found by walking the expression tree, not from conBin, so a caller that
    // passes only the text gets no dependencies for the expression. Columns of relId used in it
    // are recorded as normal dependencies too.
    if (conExpr != nullptr)
        recordDependencyOnSingleRelExpr(&conobject, conExpr, relId, DEPENDENCY_NORMAL,
                                        DEPENDENCY_NORMAL);
    return conOid;
}

// Unlike name_used_in_schema, this asks about one owner: the index narrows the rows to name and
// schema, and the loop then compares the owner of each.
bool ConstraintNameIsUsed(ConstraintCategory conCat, Oid objId, Oid objNamespace,
                          const char *conname)
{
    Relation conrel = heap_open(ZQ_CONSTRAINT_RELATION_ID, AccessShareLock);
    ScanKeyData skey[2];
    ScanKeyInit(&skey[0], Anum_zq_constraint_conname, 3, F_NAMEEQ, CStringGetDatum(conname));
    ScanKeyInit(&skey[1], Anum_zq_constraint_connamespace, 3, F_OIDEQ,
                ObjectIdGetDatum(objNamespace));
    CatalogScanDescriptor scan =
        systable_beginscan(conrel, ZQ_CONSTRAINT_CONNAME_NSP_INDEX_ID, true, SnapshotNow, 2, skey);
    bool found = false;
    HeapTuple tup;
    // Several owners in a schema may have a constraint of the same name, so a row with another
    // owner does not end the search. Testing found first avoids fetching a further row after a
    // match.
    while (!found && HeapTupleIsValid(tup = systable_getnext(scan))) {
        auto *con = (Form_zq_constraint)GETSTRUCT(tup);
        found = conCat == CONSTRAINT_RELATION ? con->conrelid == objId : con->contypid == objId;
    }
    systable_endscan(scan);
    heap_close(conrel, AccessShareLock);
    return found;
}

// Returns an allocated string that the caller owns. The name is only chosen, not reserved, so a
// caller picking several before writing any has to pass the earlier ones in others.
char *ChooseConstraintName(const char *name1, const char *name2, const char *label,
                           Oid namespaceId, List *others)
{
    char modlabel[NAMEDATALEN];
    snprintf(modlabel, sizeof(modlabel), "%s", label);
    Relation conrel = heap_open(ZQ_CONSTRAINT_RELATION_ID, AccessShareLock);
    char *conname;
    // The first pass tries the bare label and the number is added only after a clash: with the
    // label "check" the tries are "check", "check1", "check2" and so on until a name is free.
    for (int pass = 1;; pass++) {
        conname = makeObjectName(name1, name2, modlabel);
        bool found = false;
        ListCell *lc;
        foreach (lc, others)
            found |= strcmp((char *)lfirst(lc), conname) == 0;
        // The catalog is searched only when the list has not already ruled the name out.
        if (!found && !name_used_in_schema(conrel, conname, namespaceId))
            break;
        pfree(conname);
        // Built again from label, not from the previous modlabel, so that the counters do not pile
        // up into "check12" after "check1".
        snprintf(modlabel, sizeof(modlabel), "%s%d", label, pass);
    }
    heap_close(conrel, AccessShareLock);
    return conname;
}

// Deletes only the zq_constraint row and adjusts the table's count; rows in zq_depend are not
// touched here.
void RemoveConstraintById(Oid conId)
{
    Relation conrel = heap_open(ZQ_CONSTRAINT_RELATION_ID, RowExclusiveLock);
    ScanKeyData skey;
    ScanKeyInit(&skey, ObjectIdAttributeNumber, 3, F_OIDEQ, ObjectIdGetDatum(conId));
    CatalogScanDescriptor scan =
        systable_beginscan(conrel, ZQ_CONSTRAINT_OID_INDEX_ID, true, SnapshotNow, 1, &skey);
    HeapTuple tup = systable_getnext(scan);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "could not find tuple for constraint %u", conId);
    auto *con = (Form_zq_constraint)GETSTRUCT(tup);

    if (OidIsValid(con->conrelid)) {
        // The exclusive lock keeps other sessions from using the table while its set of
        // constraints changes.
        Relation rel = heap_open(con->conrelid, AccessExclusiveLock);
        if (con->contype == CONSTRAINT_CHECK) {
            Relation zq_class = heap_open(ZQ_CLASS_RELATION_ID, RowExclusiveLock);
            // A private copy is needed because the row is changed in place below, and the shared
            // cache entry must not be modified.
            HeapTuple reltup = SearchSysCacheCopy(CACHE_REL_BY_OID,
                                                  ObjectIdGetDatum(con->conrelid), 0, 0, 0);
            if (!HeapTupleIsValid(reltup))
                elog(ERROR, "cache lookup failed for relation %u", con->conrelid);
            auto *classForm = (Form_zq_class)GETSTRUCT(reltup);
            // Stops on a count that disagrees with the catalog, since decrementing 0 would leave a
            // negative number of checks.
            if (classForm->relchecks == 0)
                elog(ERROR, "relation \"%s\" has relchecks = 0", RelationGetRelationName(rel));
            classForm->relchecks--;
            simple_heap_update(zq_class, &reltup->t_self, reltup);
            CatalogUpdateIndexes(zq_class, reltup);
            heap_freetuple(reltup);
            heap_close(zq_class, RowExclusiveLock);
        }
        // NoLock closes the table but keeps the exclusive lock until the transaction ends, so
        // nobody sees the table between the removal and the commit.
        heap_close(rel, NoLock);
    } else if (!OidIsValid(con->contypid)) {
        // Reached only when both owner columns are 0. A domain's constraint passes both tests and
        // needs no bookkeeping, as only tables keep a count.
        elog(ERROR, "constraint %u is not of a known type", conId);
    }
    // tup belongs to the scan, so the delete has to come before the scan is ended.
    simple_heap_delete(conrel, &tup->t_self);
    systable_endscan(scan);
    heap_close(conrel, RowExclusiveLock);
}

// Works in two steps: the trigger's dependency rows give the constraint's OID, then the constraint
// row gives the name. A trigger without such a dependency returns null before zq_constraint is
// opened.
char *GetConstraintNameForTrigger(Oid triggerId)
{
    Relation depRel = heap_open(ZQ_DEPEND_RELATION_ID, AccessShareLock);
    ScanKeyData key[2];
    ScanKeyInit(&key[0], Anum_zq_depend_classid, 3, F_OIDEQ,
                ObjectIdGetDatum(ZQ_TRIGGER_RELATION_ID));
    ScanKeyInit(&key[1], Anum_zq_depend_objid, 3, F_OIDEQ, ObjectIdGetDatum(triggerId));
    CatalogScanDescriptor scan =
        systable_beginscan(depRel, ZQ_DEPEND_DEPENDER_INDEX_ID, true, SnapshotNow, 2, key);
    Oid constraintId = InvalidOid;
    HeapTuple tup;
    while (HeapTupleIsValid(tup = systable_getnext(scan))) {
        auto *dep = (Form_zq_depend)GETSTRUCT(tup);
        // A trigger can depend on other objects as well, so both the class and the internal type
        // must match before refobjid is taken as a constraint.
        if (dep->refclassid == ZQ_CONSTRAINT_RELATION_ID && dep->deptype == DEPENDENCY_INTERNAL) {
            constraintId = dep->refobjid;
            break;
        }
    }
    systable_endscan(scan);
    heap_close(depRel, AccessShareLock);
    if (!OidIsValid(constraintId))
        return nullptr;

    Relation conRel = heap_open(ZQ_CONSTRAINT_RELATION_ID, AccessShareLock);
    ScanKeyInit(&key[0], ObjectIdAttributeNumber, 3, F_OIDEQ, ObjectIdGetDatum(constraintId));
    // key[0] is reused for the OID; the count of 1 keeps the leftover key[1] from taking part.
    scan = systable_beginscan(conRel, ZQ_CONSTRAINT_OID_INDEX_ID, true, SnapshotNow, 1, key);
    char *result = nullptr;
    // The name lies inside the scan's tuple, so it is copied before the scan ends. A constraint
    // row that is not found gives null, not an error.
    if (HeapTupleIsValid(tup = systable_getnext(scan)))
        result = pstrdup(NameStr(((Form_zq_constraint)GETSTRUCT(tup))->conname));
    systable_endscan(scan);
    heap_close(conRel, AccessShareLock);
    return result;
}

// Moves the constraints of one table or domain along with it to another schema. isType picks the
// key column and the index together; the two must match, as the index is built on that column.
void AlterConstraintNamespaces(Oid ownerId, Oid oldNspId, Oid newNspId, bool isType)
{
    Relation conRel = heap_open(ZQ_CONSTRAINT_RELATION_ID, RowExclusiveLock);
    ScanKeyData key;
    ScanKeyInit(&key, isType ? Anum_zq_constraint_contypid : Anum_zq_constraint_conrelid, 3,
                F_OIDEQ, ObjectIdGetDatum(ownerId));
    CatalogScanDescriptor scan = systable_beginscan(
        conRel, isType ? ZQ_CONSTRAINT_CONTYPID_INDEX_ID : ZQ_CONSTRAINT_CONRELID_INDEX_ID, true,
        SnapshotNow, 1, &key);
    HeapTuple tup;
    while (HeapTupleIsValid(tup = systable_getnext(scan))) {
        // Constraints recorded under some other schema keep it.
        if (((Form_zq_constraint)GETSTRUCT(tup))->connamespace != oldNspId)
            continue;
        // The scan's tuple must not be written to, so a copy is changed. The copy keeps the
        // position of the old row, which tells the update what to replace.
        HeapTuple copy = heap_copytuple(tup);
        ((Form_zq_constraint)GETSTRUCT(copy))->connamespace = newNspId;
        simple_heap_update(conRel, &copy->t_self, copy);
        // Uses the position of the new row version, so it must come after the update and before
        // the copy is freed.
        CatalogUpdateIndexes(conRel, copy);
        heap_freetuple(copy);
    }
    systable_endscan(scan);
    heap_close(conRel, RowExclusiveLock);
}
