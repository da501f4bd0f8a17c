/*
 * zq_type rows.  A shell reserves a type's name (so that its I/O functions
 * can be declared first); TypeCreate fills a shell in place, keeping its
 * OID, so that those functions refer to the finished type.  Every write
 * goes through the catalog's indexes; outside bootstrap mode the type's
 * dependencies are recorded (anew when a shell is filled).
 */
#include "server/catalog/zq_type.h"

#include <cstdio>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/indexing.h"
#include "server/catalog/syscache.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/types/name.h"

namespace
{

/* The row's values with nulls; defaults are null unless given. */
struct TypeRow {
    // Both arrays are indexed by attribute number minus one, since attribute numbers start at 1.
    Datum values[Natts_zq_type];
    bool nulls[Natts_zq_type];
    // The typname Datum points into this field, so the row must stay where init_row filled it
    // until the tuple has been formed. A plain struct copy would still point at the original's
    // name.
    NameData name;
};

void init_row(TypeRow *row, const char *typeName, Oid typeNamespace)
{
    // Zeroing makes every column a non-null 0 until something sets it. A shell's I/O functions,
    // element type and relation are therefore stored as OID 0, not as null; only the two default
    // columns start out null.
    memset(row, 0, sizeof(*row));
    namestrcpy(&row->name, typeName);
    row->values[Anum_zq_type_typname - 1] = NameGetDatum(&row->name);
    row->values[Anum_zq_type_typnamespace - 1] = ObjectIdGetDatum(typeNamespace);
    row->values[Anum_zq_type_typowner - 1] = ObjectIdGetDatum(GetUserId());
    row->nulls[Anum_zq_type_typdefaultbin - 1] = true;
    row->nulls[Anum_zq_type_typdefault - 1] = true;
}

void set_oid(TypeRow *row, int anum, Oid value)
{
    row->values[anum - 1] = ObjectIdGetDatum(value);
}

void set_text(TypeRow *row, int anum, const char *value)
{
    // No value leaves the column null, as init_row marked it. Setting a value must also clear the
    // null mark, or the tuple would be formed without it.
    if (value == nullptr)
        return;
    row->values[anum - 1] = DirectFunctionCall1(textin, CStringGetDatum(value));
    row->nulls[anum - 1] = false;
}

/* The checks of a type's size and storage (42P17). */
void check_type_layout(int16 internalSize, bool passedByValue, char storage)
{
    // The tests run in order and the first failure is raised. Size 4 by value with storage 'p'
    // passes them all. Size 0 fails here, so the typlen of 0 that TypeShellMake writes cannot come
    // from TypeCreate.
    if (!(internalSize > 0 || internalSize == -1 || internalSize == -2))
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("invalid type internal size %d", internalSize)));
    // Size 8 by value passes the test above and fails here; so does -1 by value, being below 1.
    if (passedByValue && (internalSize < 1 || internalSize > 4))
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("internal size %d is invalid for passed-by-value type",
                               internalSize)));
    // Only size -1 may have a storage other than 'p'; -2 is refused along with the positive sizes.
    if (storage != 'p' && internalSize != -1)
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("fixed-size types must have storage PLAIN")));
}

void add_dependency(const ObjectAddress *dep, Oid classId, Oid objectId, DependencyType type)
{
    // OID 0 stands for "none", so callers can pass optional functions and types without testing
    // them first.
    if (!OidIsValid(objectId))
        return;
    ObjectAddress ref = {classId, objectId, 0};
    recordDependencyOn(dep, &ref, type);
}

} // namespace

Oid TypeShellMake(const char *typeName, Oid typeNamespace)
{
    Assert(typeName != nullptr);
    Relation zq_type = heap_open(ZQ_TYPE_RELATION_ID, RowExclusiveLock);
    TypeRow row;
    init_row(&row, typeName, typeNamespace);
    // The values down to typndims are placeholders, all replaced when TypeCreate fills the shell.
    row.values[Anum_zq_type_typlen - 1] = Int16GetDatum(0);
    row.values[Anum_zq_type_typbyval - 1] = BoolGetDatum(false);
    row.values[Anum_zq_type_typtype - 1] = CharGetDatum(0);
    // This flag is what marks the row as a shell: TypeCreate overwrites an existing row only while
    // it is false.
    row.values[Anum_zq_type_typisdefined - 1] = BoolGetDatum(false);
    row.values[Anum_zq_type_typdelim - 1] = CharGetDatum(0);
    row.values[Anum_zq_type_typalign - 1] = CharGetDatum('i');
    row.values[Anum_zq_type_typstorage - 1] = CharGetDatum('p');
    row.values[Anum_zq_type_typnotnull - 1] = BoolGetDatum(false);
    row.values[Anum_zq_type_typtypmod - 1] = Int32GetDatum(-1);
    row.values[Anum_zq_type_typndims - 1] = Int32GetDatum(0);

    HeapTuple tup = heap_form_tuple(RelationGetDescr(zq_type), row.values, row.nulls);
    // The insert assigns the OID and sets the tuple's t_self, which the index entries need, so the
    // indexes can only be updated after it.
    Oid typoid = simple_heap_insert(zq_type, tup);
    CatalogUpdateIndexes(zq_type, tup);
    // With every function, type and relation OID 0, this records just the schema and the owner.
    // The row is new, so there is nothing to delete and rebuild is false.
    if (!IsBootstrapProcessingMode())
        GenerateTypeDependencies(typeNamespace, typoid, InvalidOid, 0, GetUserId(), InvalidOid,
                                 InvalidOid, InvalidOid, InvalidOid, InvalidOid, InvalidOid,
                                 InvalidOid, nullptr, false);
    heap_freetuple(tup);
    heap_close(zq_type, RowExclusiveLock);
    return typoid;
}

Oid TypeCreate(const char *typeName, Oid typeNamespace, Oid relationOid, char relationKind,
               int16 internalSize, char typeType, char typDelim, Oid inputProcedure,
               Oid outputProcedure, Oid receiveProcedure, Oid sendProcedure,
               Oid analyzeProcedure, Oid elementType, Oid baseType, const char *defaultTypeValue,
               const char *defaultTypeBin, bool passedByValue, char alignment, char storage,
               int32 typeMod, int32 typNDims, bool typeNotNull)
{
    Assert(typeName != nullptr);
    // Checked before the catalog is opened, so a bad layout fails without a lookup or a lock.
    check_type_layout(internalSize, passedByValue, storage);

    TypeRow row;
    init_row(&row, typeName, typeNamespace);
    row.values[Anum_zq_type_typlen - 1] = Int16GetDatum(internalSize);
    row.values[Anum_zq_type_typbyval - 1] = BoolGetDatum(passedByValue);
    row.values[Anum_zq_type_typtype - 1] = CharGetDatum(typeType);
    row.values[Anum_zq_type_typisdefined - 1] = BoolGetDatum(true);
    row.values[Anum_zq_type_typdelim - 1] = CharGetDatum(typDelim);
    // Only a type of kind 'c' stores its relation. For any other kind the column is 0, though
    // relationOid is still passed on to GenerateTypeDependencies below.
    set_oid(&row, Anum_zq_type_typrelid, typeType == 'c' ? relationOid : InvalidOid);
    set_oid(&row, Anum_zq_type_typelem, elementType);
    set_oid(&row, Anum_zq_type_typinput, inputProcedure);
    set_oid(&row, Anum_zq_type_typoutput, outputProcedure);
    set_oid(&row, Anum_zq_type_typreceive, receiveProcedure);
    set_oid(&row, Anum_zq_type_typsend, sendProcedure);
    set_oid(&row, Anum_zq_type_typanalyze, analyzeProcedure);
    row.values[Anum_zq_type_typalign - 1] = CharGetDatum(alignment);
    row.values[Anum_zq_type_typstorage - 1] = CharGetDatum(storage);
    row.values[Anum_zq_type_typnotnull - 1] = BoolGetDatum(typeNotNull);
    set_oid(&row, Anum_zq_type_typbasetype, baseType);
    row.values[Anum_zq_type_typtypmod - 1] = Int32GetDatum(typeMod);
    row.values[Anum_zq_type_typndims - 1] = Int32GetDatum(typNDims);
    set_text(&row, Anum_zq_type_typdefaultbin, defaultTypeBin);
    set_text(&row, Anum_zq_type_typdefault, defaultTypeValue);

    Relation zq_type = heap_open(ZQ_TYPE_RELATION_ID, RowExclusiveLock);
    TupleDesc desc = RelationGetDescr(zq_type);
    // The lookup is by name and schema together, so a type of the same name in another schema does
    // not count. The result is a private copy, freed once the new tuple is built from it.
    HeapTuple old = SearchSysCacheCopy(CACHE_TYPE_BY_NAME_NSP, CStringGetDatum(typeName),
                                       ObjectIdGetDatum(typeNamespace), 0, 0);
    HeapTuple tup;
    Oid typoid;
    bool rebuild = false;
    if (HeapTupleIsValid(old)) {
        // A finished type is never overwritten here; only a shell gets past this test.
        if (((Form_zq_type)GETSTRUCT(old))->typisdefined)
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                            errmsg("type \"%s\" already exists", typeName)));
        /* Fill the shell in place: its OID stays what functions refer to. */
        bool replace[Natts_zq_type];
        // Every column is taken from the new row, the owner included, so the current user becomes
        // the owner even if another role made the shell. The OID is not among these columns and
        // carries over.
        memset(replace, true, sizeof(replace));
        tup = heap_modify_tuple(old, desc, row.values, row.nulls, replace);
        simple_heap_update(zq_type, &tup->t_self, tup);
        typoid = HeapTupleGetOid(tup);
        rebuild = true;
        heap_freetuple(old);
    } else {
        tup = heap_form_tuple(desc, row.values, row.nulls);
        typoid = simple_heap_insert(zq_type, tup);
    }
    // Serves both branches: by now t_self is the place of the new row version, whether it was
    // inserted or updated.
    CatalogUpdateIndexes(zq_type, tup);

    if (!IsBootstrapProcessingMode()) {
        // The default's expression is read back from its node text so that the objects it uses can
        // be recorded. defaultTypeValue is only stored and adds no dependency.
        Node *defaultExpr =
            defaultTypeBin != nullptr ? (Node *)stringToNode(defaultTypeBin) : nullptr;
        GenerateTypeDependencies(typeNamespace, typoid, relationOid, relationKind, GetUserId(),
                                 inputProcedure, outputProcedure, receiveProcedure, sendProcedure,
                                 analyzeProcedure, elementType, baseType, defaultExpr, rebuild);
    }
    heap_freetuple(tup);
    heap_close(zq_type, RowExclusiveLock);
    return typoid;
}

void GenerateTypeDependencies(Oid typeNamespace, Oid typeObjectId, Oid relationOid,
                              char relationKind, Oid owner, Oid inputProcedure,
                              Oid outputProcedure, Oid receiveProcedure, Oid sendProcedure,
                              Oid analyzeProcedure, Oid elementType, Oid baseType,
                              Node *defaultExpr, bool rebuild)
{
    ObjectAddress myself = {ZQ_TYPE_RELATION_ID, typeObjectId, 0};
    // Filling a shell must first drop what TypeShellMake recorded, or the schema and owner would
    // be recorded twice. This has to precede every recording below, since it removes all records
    // of the type.
    if (rebuild) {
        deleteDependencyRecordsFor(ZQ_TYPE_RELATION_ID, typeObjectId);
        deleteSharedDependencyRecordsFor(ZQ_TYPE_RELATION_ID, typeObjectId);
    }
    /* A relation's row type goes with the relation, not its schema. */
    if (!OidIsValid(relationOid))
        add_dependency(&myself, ZQ_NAMESPACE_RELATION_ID, typeNamespace, DEPENDENCY_NORMAL);
    // A normal dependency keeps a function from being dropped under the type unless the drop
    // cascades.
    for (Oid proc :
         {inputProcedure, outputProcedure, receiveProcedure, sendProcedure, analyzeProcedure})
        add_dependency(&myself, ZQ_PROC_RELATION_ID, proc, DEPENDENCY_NORMAL);
    if (OidIsValid(relationOid)) {
        /* A table owns its row type; a stand-alone composite type owns its
         * relation. */
        ObjectAddress rel = {ZQ_CLASS_RELATION_ID, relationOid, 0};
        // The first argument is the dependent object. For a table (kind 'r') the type depends on
        // the relation; for kind 'c' the relation depends on the type, so dropping the type
        // removes it.
        if (relationKind != 'c')
            recordDependencyOn(&myself, &rel, DEPENDENCY_INTERNAL);
        else
            recordDependencyOn(&rel, &myself, DEPENDENCY_INTERNAL);
    }
    // An automatic dependency lets an array type go silently with its element type, whereas
    // dropping a domain's base type is refused without a cascade.
    add_dependency(&myself, ZQ_TYPE_RELATION_ID, elementType, DEPENDENCY_AUTO);
    add_dependency(&myself, ZQ_TYPE_RELATION_ID, baseType, DEPENDENCY_NORMAL);
    // NIL is the range table: a type's default belongs to no query, so it has no table columns to
    // resolve.
    if (defaultExpr != nullptr)
        recordDependencyOnExpr(&myself, defaultExpr, NIL, DEPENDENCY_NORMAL);
    // The owner is a role, shared by all databases, so this record is among the shared ones
    // deleted above on a rebuild.
    recordDependencyOnOwner(ZQ_TYPE_RELATION_ID, typeObjectId, owner);
}

void TypeRename(const char *oldTypeName, Oid typeNamespace, const char *newTypeName)
{
    Relation zq_type = heap_open(ZQ_TYPE_RELATION_ID, RowExclusiveLock);
    HeapTuple tup = SearchSysCacheCopy(CACHE_TYPE_BY_NAME_NSP, CStringGetDatum(oldTypeName),
                                       ObjectIdGetDatum(typeNamespace), 0, 0);
    if (!HeapTupleIsValid(tup))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("type \"%s\" does not exist", oldTypeName)));
    // The test covers the type's own row too, so renaming a type to its present name also fails as
    // a duplicate.
    if (SearchSysCacheExists(CACHE_TYPE_BY_NAME_NSP, CStringGetDatum(newTypeName),
                             ObjectIdGetDatum(typeNamespace), 0, 0))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("type \"%s\" already exists", newTypeName)));
    // The name is a fixed-width column, so it can be overwritten inside the tuple without forming
    // a new one. This is safe for the cache because tup is a copy. Dependencies refer to the OID
    // and need no change.
    namestrcpy(&((Form_zq_type)GETSTRUCT(tup))->typname, newTypeName);
    simple_heap_update(zq_type, &tup->t_self, tup);
    CatalogUpdateIndexes(zq_type, tup);
    heap_freetuple(tup);
    heap_close(zq_type, RowExclusiveLock);
}

char *makeArrayTypeName(const char *typeName)
{
    // No name gives no array name; otherwise the result is newly allocated in the current memory
    // context.
    if (typeName == nullptr)
        return nullptr;
    char *arr = (char *)palloc(NAMEDATALEN);
    // One byte goes to the underscore and one to the terminator, leaving NAMEDATALEN - 2 for the
    // name. "int4" becomes "_int4"; with a NAMEDATALEN of 64, a name of 63 bytes loses its last
    // one.
    snprintf(arr, NAMEDATALEN, "_%.*s", NAMEDATALEN - 2, typeName);
    return arr;
}
