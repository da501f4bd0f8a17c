/*
 * CREATE CAST and DROP CAST: zq_cast rows, one per (source, target) pair.
 *
 * A cast either calls a function (source value, and optionally the target
 * type modifier as integer and an explicit-cast flag as boolean, giving
 * the target type) or reinterprets the bytes (WITHOUT FUNCTION, which only
 * a superuser may declare, and only between types of the same physical
 * form).  A cast from a type to itself is a length coercion, so it needs
 * the type-modifier argument.  Either type's owner may define the cast.
 */
#include "server/commands/defrem.h"

#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/access/btree/nbtree.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/indexing.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/ps_status.h"
#include "server/parser/parse_func.h"
#include "server/parser/parse_type.h"
#include "server/transam/snapshot.h"

namespace
{

/* The type a cast names as its source or target ("source" or "target"). */
Oid cast_type(const TypeName *typeName, const char *which)
{
    // An invalid OID means there is no such type at all. A shell type does have an OID and passes
    // here; CreateCast rejects it in a separate step, while DropCast does not ask.
    Oid typeId = LookupTypeName(typeName);
    if (!OidIsValid(typeId))
        ereport(ERROR,
                (errcode(ERRCODE_UNDEFINED_OBJECT),
                 errmsg("%s data type %s does not exist", which, TypeNameToString(typeName))));
    return typeId;
}

// Applied to both ends of a new cast, after cast_type has found them and before the cast function
// is looked at.
void check_cast_type_usable(Oid typeId, const TypeName *typeName, const char *which)
{
    if (!get_typisdefined(typeId))
        ereport(ERROR,
                (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                 errmsg("%s data type %s is only a shell", which, TypeNameToString(typeName))));
    // The letter p in typtype marks a pseudo-type, which exists for declaring functions and has no
    // stored values that could be converted.
    if (get_typtype(typeId) == 'p')
        ereport(ERROR,
                (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                 errmsg("%s data type %s is a pseudo-type", which, TypeNameToString(typeName))));
}

// Fails only if the user owns neither type. CreateCast and DropCast share it, so whoever may
// define a cast by owning one side may also drop it.
void check_owns_either_type(Oid sourcetypeid, Oid targettypeid, const TypeName *source,
                            const TypeName *target)
{
    if (!zq_type_ownercheck(sourcetypeid, GetUserId()) &&
        !zq_type_ownercheck(targettypeid, GetUserId()))
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be owner of type %s or type %s", TypeNameToString(source),
                               TypeNameToString(target))));
}

// The text goes through a %s format so that a percent sign in it would be printed and not
// interpreted.
[[noreturn]] void bad_cast_definition(const char *message)
{
    ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION), errmsg("%s", message)));
    __builtin_unreachable();
}

/* The cast function's OID and argument count after its checks. */
Oid check_cast_function(FuncWithArgs *func, Oid sourcetypeid, Oid targettypeid, int *nargs)
{
    Oid funcid = LookupFuncNameTypeNames(func->funcname, func->argTypes, false);
    // This entry is pinned in the cache, unlike the copies made by ProcRowCopy, so the normal path
    // must release it. The checks below can leave by an error without doing so, because
    // transaction abort drops the pin.
    HeapTuple tuple = SearchSysCache(CACHE_PROC_BY_OID, ObjectIdGetDatum(funcid), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        elog(ERROR, "cache lookup failed for function %u", funcid);
    auto *procstruct = (Form_zq_proc)GETSTRUCT(tuple);
    *nargs = procstruct->pronargs;
    // Must precede the type checks: it guarantees that the first argument exists, and the later
    // ones are read only where the count covers them. A function of two arguments has its integer
    // tested and the boolean test skipped.
    if (*nargs < 1 || *nargs > 3)
        bad_cast_definition("cast function must take one to three arguments");
    // The OIDs must be equal, with no implicit conversion considered: a function taking text
    // cannot serve a cast whose source is varchar. The return type is compared with the target in
    // the same strict way.
    if (procstruct->proargtypes.values[0] != sourcetypeid)
        bad_cast_definition("argument of cast function must match source data type");
    if (*nargs > 1 && procstruct->proargtypes.values[1] != INT4OID)
        bad_cast_definition("second argument of cast function must be type integer");
    if (*nargs > 2 && procstruct->proargtypes.values[2] != BOOLOID)
        bad_cast_definition("third argument of cast function must be type boolean");
    if (procstruct->prorettype != targettypeid)
        bad_cast_definition("return data type of cast function must match target data type");
    if (procstruct->proisagg)
        bad_cast_definition("cast function must not be an aggregate function");
    if (procstruct->proretset)
        bad_cast_definition("cast function must not return a set");
    // Nothing may be read through procstruct after this; the OID and the argument count handed
    // back are plain copies.
    ReleaseSysCache(tuple);
    return funcid;
}

// Turns the parser's context into the one-letter code stored in the castcontext column.
char cast_context_letter(CoercionContext context)
{
    switch (context) {
    case COERCION_IMPLICIT:
        return 'i';
    case COERCION_ASSIGNMENT:
        return 'a';
    case COERCION_EXPLICIT:
        return 'e';
    default:
        elog(ERROR, "unrecognized CoercionContext: %d", (int)context);
    }
    // Not reached, since each case returns and the default raises an error; it gives the compiler
    // a return value on this path.
    return 0;
}

} // namespace

// Validates everything about the types, the function and the context before it opens zq_cast, then
// inserts the row and records what the cast depends on.
void CreateCast(CreateCastStmt *stmt)
{
    Oid sourcetypeid = cast_type(stmt->sourceType, "source");
    Oid targettypeid = cast_type(stmt->targetType, "target");
    check_cast_type_usable(sourcetypeid, stmt->sourceType, "source");
    check_cast_type_usable(targettypeid, stmt->targetType, "target");
    check_owns_either_type(sourcetypeid, targettypeid, stmt->sourceType, stmt->targetType);

    // InvalidOid stays in place for a cast without a function. It is stored as such in castfunc
    // and later suppresses the dependency on a function.
    Oid funcid = InvalidOid;
    // Remains 0 without a function, so a cast from a type to itself fails the test for fewer than
    // two arguments below, just as it does with a one-argument function.
    int nargs = 0;
    if (stmt->function != nullptr) {
        funcid = check_cast_function(stmt->function, sourcetypeid, targettypeid, &nargs);
    } else {
        if (!superuser())
            ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                            errmsg("must be superuser to create a cast WITHOUT FUNCTION")));
        int16 typ1len, typ2len;
        bool typ1byval, typ2byval;
        char typ1align, typ2align;
        get_typlenbyvalalign(sourcetypeid, &typ1len, &typ1byval, &typ1align);
        get_typlenbyvalalign(targettypeid, &typ2len, &typ2byval, &typ2align);
        // Length, passing by value and alignment must all agree: integer and oid match, while
        // integer and bigint differ in length, 4 against 8. This compares layout only and says
        // nothing about what the bytes mean, hence the superuser rule above.
        if (typ1len != typ2len || typ1byval != typ2byval || typ1align != typ2align)
            bad_cast_definition("source and target data types are not physically compatible");
    }
    /* A cast to the same type applies a type modifier. */
    if (sourcetypeid == targettypeid && nargs < 2)
        bad_cast_definition("source data type and target data type are the same");
    char castcontext = cast_context_letter(stmt->context);

    Relation relation = heap_open(ZQ_CAST_RELATION_ID, RowExclusiveLock);
    // Reports an existing pair in terms of the type names, before the insert could run into the
    // unique index.
    if (SearchSysCacheExists(CACHE_CAST_BY_SOURCE_TARGET, ObjectIdGetDatum(sourcetypeid),
                             ObjectIdGetDatum(targettypeid), 0, 0))
        ereport(ERROR,
                (errcode(ERRCODE_DUPLICATE_OBJECT),
                 errmsg("cast from type %s to type %s already exists",
                        TypeNameToString(stmt->sourceType), TypeNameToString(stmt->targetType))));

    Datum values[Natts_zq_cast];
    // Every column is stored as not null, so each needs a value, and a missing function is written
    // as InvalidOid. Attribute numbers start at 1 and the arrays at 0, hence the subtraction.
    bool nulls[Natts_zq_cast] = {};
    values[Anum_zq_cast_castsource - 1] = ObjectIdGetDatum(sourcetypeid);
    values[Anum_zq_cast_casttarget - 1] = ObjectIdGetDatum(targettypeid);
    values[Anum_zq_cast_castfunc - 1] = ObjectIdGetDatum(funcid);
    values[Anum_zq_cast_castcontext - 1] = CharGetDatum(castcontext);
    HeapTuple tuple = heap_form_tuple(RelationGetDescr(relation), values, nulls);
    // The insert yields the OID of the new row, which the dependency records need, so they can
    // only be written afterwards.
    Oid castid = simple_heap_insert(relation, tuple);
    CatalogUpdateIndexes(relation, tuple);

    ObjectAddress myself{ZQ_CAST_RELATION_ID, castid, 0};
    ObjectAddress referenced{ZQ_TYPE_RELATION_ID, sourcetypeid, 0};
    // With these records, dropping either type finds the cast, and a plain drop is refused or a
    // cascading one takes the cast along.
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    referenced = {ZQ_TYPE_RELATION_ID, targettypeid, 0};
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    // A cast without a function has nothing to point at, and a record naming InvalidOid would
    // refer to no object.
    if (OidIsValid(funcid)) {
        referenced = {ZQ_PROC_RELATION_ID, funcid, 0};
        recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    }
    heap_freetuple(tuple);
    heap_close(relation, RowExclusiveLock);
}

void DropCast(DropCastStmt *stmt)
{
    Oid sourcetypeid = cast_type(stmt->sourceType, "source");
    Oid targettypeid = cast_type(stmt->targetType, "target");
    Oid castOid = GetSysCacheOid(CACHE_CAST_BY_SOURCE_TARGET, ObjectIdGetDatum(sourcetypeid),
                                 ObjectIdGetDatum(targettypeid), 0, 0);
    // The missing cast is reported before ownership is tested, so a user who owns neither type
    // still learns that there is nothing to drop.
    if (!OidIsValid(castOid))
        ereport(ERROR,
                (errcode(ERRCODE_UNDEFINED_OBJECT),
                 errmsg("cast from type %s to type %s does not exist",
                        TypeNameToString(stmt->sourceType), TypeNameToString(stmt->targetType))));
    check_owns_either_type(sourcetypeid, targettypeid, stmt->sourceType, stmt->targetType);
    ObjectAddress object{ZQ_CAST_RELATION_ID, castOid, 0};
    performDeletion(&object, stmt->dropBehavior);
}

// Deletes the single zq_cast row with no checks of rights or dependents, which belong to DropCast
// and performDeletion. The caches used above are keyed by source and target, so a row known by OID
// is found through the OID index.
void DropCastById(Oid castOid)
{
    Relation relation = heap_open(ZQ_CAST_RELATION_ID, RowExclusiveLock);
    ScanKeyData key;
    ScanKeyInit(&key, ObjectIdAttributeNumber, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(castOid));
    CatalogScanDescriptor scan =
        systable_beginscan(relation, ZQ_CAST_OID_INDEX_ID, true, SnapshotNow, 1, &key);
    HeapTuple tuple = systable_getnext(scan);
    if (!HeapTupleIsValid(tuple))
        elog(ERROR, "could not find tuple for cast %u", castOid);
    // The tuple belongs to the scan, so its t_self has to be used before the scan is ended.
    simple_heap_delete(relation, &tuple->t_self);
    systable_endscan(scan);
    heap_close(relation, RowExclusiveLock);
}
