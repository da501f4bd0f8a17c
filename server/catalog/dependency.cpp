/*
 * Dropping objects along their dependencies.
 *
 * performDeletion first collects the objects that may go without comment
 * (those reached from the target through auto and internal edges), then
 * deletes depth first: an object's dependents before the object itself.
 * RESTRICT does the same walk, reports every normal dependent with a
 * NOTICE and then fails, so the abort undoes what the walk deleted.  An
 * object with an internal edge to an owner (the index of a constraint)
 * is dropped through its owner; named directly it is refused.  One kind
 * of internal part goes after its owner instead: a relation's row type,
 * since the relation's own removal opens the relation, which needs its
 * row type.  Pinned objects are never dropped.  Each step increments the
 * command counter so that later scans see the rows already deleted.
 */
#include <cstring>

#include "port/zq_sort.h"

#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/dependency.h"
#include "server/catalog/heap.h"
#include "server/catalog/index.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/syscache.h"
#include "server/catalog/zq_constraint.h"
#include "server/catalog/zq_conversion.h"
#include "server/commands/dbcommands.h"
#include "server/commands/defrem.h"
#include "server/commands/typecmds.h"
#include "server/commands/schemacmds.h"
#include "server/commands/trigger.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/stringinfo.h"
#include "server/nodes/nodeFuncs.h"
#include "server/nodes/parsenodes.h"
#include "server/nodes/primnodes.h"
#include "server/rewrite/rewriteRemove.h"
#include "server/transam/snapshot.h"
#include "server/transam/xact.h"
#include "server/types/format_type.h"
#include "server/types/ruleutils.h"

namespace
{

using zq_depend::BeginDependScan;

/* The catalog of each object class, by class number. */
constexpr Oid kObjectClasses[] = {
    ZQ_CLASS_RELATION_ID,      ZQ_PROC_RELATION_ID,       ZQ_TYPE_RELATION_ID,
    ZQ_CAST_RELATION_ID,       ZQ_CONSTRAINT_RELATION_ID, ZQ_CONVERSION_RELATION_ID,
    ZQ_ATTRDEF_RELATION_ID,    ZQ_LANGUAGE_RELATION_ID,   ZQ_OPERATOR_RELATION_ID,
    ZQ_OPCLASS_RELATION_ID,    ZQ_REWRITE_RELATION_ID,    ZQ_TRIGGER_RELATION_ID,
    ZQ_NAMESPACE_RELATION_ID,  ZQ_AUTHID_RELATION_ID,     ZQ_DATABASE_RELATION_ID,
    ZQ_TABLESPACE_RELATION_ID,
};

/* A growable set of objects. */
struct ObjectAddresses {
    // refs is a palloc'd array that belongs to the set. The first numrefs elements are in use and
    // maxrefs is the room allocated.
    ObjectAddress *refs;
    int numrefs;
    int maxrefs;
};

// Starts an empty set with room for 32 objects. The caller releases it with free_object_addresses.
ObjectAddresses *new_object_addresses()
{
    auto *addrs = palloc_object(ObjectAddresses);
    addrs->numrefs = 0;
    addrs->maxrefs = 32;
    addrs->refs = palloc_array<ObjectAddress>(addrs->maxrefs);
    return addrs;
}

// Appends a copy of the object, so the caller may pass the address of a local variable. Duplicates
// are not looked for: a caller that cares tests with object_address_present first or runs
// eliminate_duplicate_dependencies afterwards.
void add_exact_object_address(const ObjectAddress *object, ObjectAddresses *addrs)
{
    if (addrs->numrefs >= addrs->maxrefs) {
        // Doubling keeps appends cheap: the 33rd object takes the array from 32 to 64. The array
        // may move here, so a pointer into refs must not be kept across an append.
        addrs->maxrefs *= 2;
        addrs->refs = repalloc_array(addrs->refs, addrs->maxrefs);
    }
    addrs->refs[addrs->numrefs++] = *object;
}

/* Whether the set holds the object (an element with sub-id 0 holds every
 * column); newest first, where hits are likeliest. */
bool object_address_present(const ObjectAddress *object, const ObjectAddresses *addrs)
{
    for (int i = addrs->numrefs - 1; i >= 0; i--) {
        const ObjectAddress *thisobj = addrs->refs + i;
        // The match is one-sided. If the set holds table 5000 with sub-id 0, column 3 of that
        // table counts as present; if it holds just column 3, the whole table does not.
        if (object->classId == thisobj->classId && object->objectId == thisobj->objectId &&
            (object->objectSubId == thisobj->objectSubId || thisobj->objectSubId == 0))
            return true;
    }
    return false;
}

void free_object_addresses(ObjectAddresses *addrs)
{
    pfree(addrs->refs);
    pfree(addrs);
}

/* Whether a row's side matches the object: sub-ids are compared only for
 * an object with a non-zero sub-id. */
bool SubIdMatches(const ObjectAddress *object, int32 subId)
{
    // An object with sub-id 0 takes in rows for the whole object and for its columns. Column 2
    // matches rows with sub-id 2 and nothing else, not even those that name the whole table.
    return object->objectSubId == 0 || object->objectSubId == subId;
}

// Walks the auto and internal edges that point at the object, adding what it reaches to
// oktodelete. It deletes nothing. The later deletion walk consults the set to tell objects that
// may go silently from those that block a RESTRICT drop.
void findAutoDeletableObjects(const ObjectAddress *object, ObjectAddresses *oktodelete,
                              Relation depRel)
{
    // This test ends the recursion when edges form a cycle, which works because the object is
    // added before its dependents are visited. A column of a table already in the set is skipped
    // too; nothing is lost, since the scan for the whole table also matches references to its
    // columns.
    if (object_address_present(object, oktodelete))
        return;
    add_exact_object_address(object, oktodelete);

    CatalogScanDescriptor scan =
        BeginDependScan(depRel, ZQ_DEPEND_REFERENCE_INDEX_ID, object->classId, object->objectId);
    HeapTuple tup;
    while (HeapTupleIsValid(tup = systable_getnext(scan))) {
        auto *foundDep = (Form_zq_depend)GETSTRUCT(tup);
        if (!SubIdMatches(object, foundDep->refobjsubid))
            continue;
        ObjectAddress otherObject = {foundDep->classid, foundDep->objid, foundDep->objsubid};
        switch (foundDep->deptype) {
        // A normal dependent is left out, and so is whatever hangs on it alone. It must be
        // reported, and it goes only under CASCADE.
        case DEPENDENCY_NORMAL:
            break;
        case DEPENDENCY_AUTO:
        case DEPENDENCY_INTERNAL:
            findAutoDeletableObjects(&otherObject, oktodelete, depRel);
            break;
        // performDeletion does this walk before it deletes anything, so a pin found here stops the
        // drop while the catalogs are still untouched.
        case DEPENDENCY_PIN:
            ereport(ERROR, (errcode(ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST),
                            errmsg("cannot drop %s because it is required by the database system",
                                   getObjectDescription(object))));
            break;
        default:
            elog(ERROR, "unrecognized dependency type '%c' for %s", foundDep->deptype,
                 getObjectDescription(object));
        }
    }
    systable_endscan(scan);
}

// Declared ahead because deleteDependentObjects and recursiveDeletion call each other. The default
// for ownerReported stands here, as the definition may not repeat it.
bool recursiveDeletion(const ObjectAddress *object, DropBehavior behavior, int msglevel,
                       const ObjectAddress *callingObject, ObjectAddresses *oktodelete,
                       Relation depRel, bool ownerReported = false);

/* The owner of an internal part (the view a "_RETURN" rule belongs to):
 * the part goes with its owner, so the owner is what the user must be told
 * about. */
bool InternalOwner(const ObjectAddress *part, Relation depRel, ObjectAddress *owner)
{
    // Takes the first internal edge that leads from the part. Without one, *owner is left as it
    // was, and deleteDependentObjects relies on this by presetting it to the dependent itself.
    bool found = false;
    CatalogScanDescriptor scan =
        BeginDependScan(depRel, ZQ_DEPEND_DEPENDER_INDEX_ID, part->classId, part->objectId);
    HeapTuple tup;
    while (HeapTupleIsValid(tup = systable_getnext(scan))) {
        auto *dep = (Form_zq_depend)GETSTRUCT(tup);
        if (dep->deptype != DEPENDENCY_INTERNAL || !SubIdMatches(part, dep->objsubid))
            continue;
        *owner = {dep->refclassid, dep->refobjid, dep->refobjsubid};
        found = true;
        break;
    }
    systable_endscan(scan);
    return found;
}

/* Whether an internal part is removed after its owner rather than before:
 * a relation's row type, which opening the relation needs. */
bool GoesAfterItsOwner(const ObjectAddress *owner, const ObjectAddress *part, char deptype)
{
    // The owner must be the whole relation. When a single column is dropped the relation stays, so
    // nothing has to wait for it.
    return deptype == DEPENDENCY_INTERNAL && owner->classId == ZQ_CLASS_RELATION_ID &&
           owner->objectSubId == 0 && part->classId == ZQ_TYPE_RELATION_ID;
}

/* Deletes what depends on the object.  With afterOwner, the parts that
 * must outlive the object's own removal are collected there instead, for
 * the caller to delete once the object is gone. */
bool deleteDependentObjects(const ObjectAddress *object, const char *objDescription,
                            DropBehavior behavior, int msglevel, ObjectAddresses *oktodelete,
                            Relation depRel, ObjectAddresses *afterOwner)
{
    // Becomes false once a RESTRICT drop meets a dependent that blocks it, here or deeper down.
    // The loop still goes on, so that one run reports the blocking dependents together instead of
    // stopping at the first.
    bool ok = true;
    CatalogScanDescriptor scan =
        BeginDependScan(depRel, ZQ_DEPEND_REFERENCE_INDEX_ID, object->classId, object->objectId);
    HeapTuple tup;
    while (HeapTupleIsValid(tup = systable_getnext(scan))) {
        auto *foundDep = (Form_zq_depend)GETSTRUCT(tup);
        if (!SubIdMatches(object, foundDep->refobjsubid))
            continue;
        ObjectAddress otherObject = {foundDep->classid, foundDep->objid, foundDep->objsubid};
        // A deferred part skips both the report and the recursion below. When afterOwner is null
        // the object itself is staying, as in deleteWhatDependsOn, so there is no later moment to
        // wait for and the part is handled like other dependents.
        if (afterOwner != nullptr && GoesAfterItsOwner(object, &otherObject, foundDep->deptype)) {
            add_exact_object_address(&otherObject, afterOwner);
            continue;
        }
        switch (foundDep->deptype) {
        case DEPENDENCY_NORMAL: {
            /* A dependent that is an internal part of another object is
             * reported as that owner, which is what goes with it; a part of
             * the very object being dropped (a view's rule reading the view
             * itself) just goes with it. */
            ObjectAddress reported = otherObject;
            // Take a table read by a view: the row found here is that of the view's rule, whose
            // internal owner is the view. The message then names the view, and viaOwner tells
            // recursiveDeletion that the owner has been named, so it is not reported twice.
            bool viaOwner = InternalOwner(&otherObject, depRel, &reported);
            bool ownPart = viaOwner && reported.classId == object->classId &&
                           reported.objectId == object->objectId;
            // The owner is the object now being dropped, so naming it would say that it depends on
            // itself. The report goes back to the part, which recursiveDeletion will delete
            // directly, because its caller is the owner.
            if (ownPart) {
                reported = otherObject;
                viaOwner = false;
            }
            // An object reachable by an auto or internal path goes silently even if it also has a
            // normal edge to this object. One droppable path is enough to keep it from blocking
            // RESTRICT.
            if (ownPart || object_address_present(&otherObject, oktodelete)) {
                ereport(DEBUG2,
                        (errmsg("drop auto-cascades to %s", getObjectDescription(&reported))));
            } else if (behavior == DROP_RESTRICT) {
                // The message has to come before the recursion, since the description is read from
                // catalog rows that the recursion deletes.
                ereport(msglevel, (errmsg("%s depends on %s", getObjectDescription(&reported),
                                          objDescription)));
                ok = false;
            } else {
                ereport(msglevel,
                        (errmsg("drop cascades to %s", getObjectDescription(&reported))));
            }
            // The recursion happens under RESTRICT as well, even after ok has turned false. That
            // is how indirect dependents get their notices; the rows deleted on the way come back
            // when performDeletion raises its error.
            if (!recursiveDeletion(&otherObject, behavior, msglevel, object, oktodelete, depRel,
                                   viaOwner))
                ok = false;
            break;
        }
        case DEPENDENCY_AUTO:
        case DEPENDENCY_INTERNAL:
            ereport(DEBUG2,
                    (errmsg("drop auto-cascades to %s", getObjectDescription(&otherObject))));
            if (!recursiveDeletion(&otherObject, behavior, msglevel, object, oktodelete, depRel))
                ok = false;
            break;
        // A pin met at this point may follow deletions already made elsewhere in the walk. The
        // error aborts the transaction, which undoes them.
        case DEPENDENCY_PIN:
            ereport(ERROR, (errcode(ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST),
                            errmsg("cannot drop %s because it is required by the database system",
                                   objDescription)));
            break;
        default:
            elog(ERROR, "unrecognized dependency type '%c' for %s", foundDep->deptype,
                 objDescription);
        }
    }
    systable_endscan(scan);
    return ok;
}

/* Deletes the object itself by the removal routine of its class. */
void doDeletion(const ObjectAddress *object)
{
    // Removes just the object's own catalog entries and storage through the routine for its class.
    // By the time recursiveDeletion calls this, the dependents have been dealt with, apart from
    // those kept back for after the owner.
    switch (getObjectClass(object)) {
    case OCLASS_CLASS: {
        // Tables, indexes, views, sequences and their columns share one class, so the relkind and
        // the sub-id pick the routine. For a relation other than an index, sub-id 0 drops the
        // whole relation and sub-id 3 drops just column 3.
        char relKind = get_rel_relkind(object->objectId);
        if (relKind == 'i') /* index */
            index_drop(object->objectId);
        else if (object->objectSubId != 0)
            RemoveAttributeById(object->objectId, object->objectSubId);
        else
            heap_drop_with_catalog(object->objectId);
        break;
    }
    case OCLASS_PROC:
        RemoveFunctionById(object->objectId);
        break;
    case OCLASS_TYPE:
        RemoveTypeById(object->objectId);
        break;
    case OCLASS_CAST:
        DropCastById(object->objectId);
        break;
    case OCLASS_CONSTRAINT:
        RemoveConstraintById(object->objectId);
        break;
    case OCLASS_CONVERSION:
        RemoveConversionById(object->objectId);
        break;
    case OCLASS_DEFAULT:
        RemoveAttrDefaultById(object->objectId);
        break;
    case OCLASS_LANGUAGE:
        DropProceduralLanguageById(object->objectId);
        break;
    case OCLASS_OPERATOR:
        RemoveOperatorById(object->objectId);
        break;
    case OCLASS_OPCLASS:
        RemoveOpClassById(object->objectId);
        break;
    case OCLASS_REWRITE:
        RemoveRewriteRuleById(object->objectId);
        break;
    case OCLASS_TRIGGER:
        RemoveTriggerById(object->objectId);
        break;
    case OCLASS_SCHEMA:
        RemoveSchemaById(object->objectId);
        break;
    // Roles, databases and tablespaces have a class number and a description, but they are not
    // dropped along dependencies and end in this error.
    default:
        elog(ERROR, "unrecognized object class: %u", object->classId);
    }
}

// Deletes one object after its dependents, or hands the job to its owner if it is an internal part
// reached from elsewhere. A false result means RESTRICT met a blocking dependent. The deletion has
// gone ahead regardless, so the outermost caller must answer false with an error.
bool recursiveDeletion(const ObjectAddress *object, DropBehavior behavior, int msglevel,
                       const ObjectAddress *callingObject, ObjectAddresses *oktodelete,
                       Relation depRel, bool ownerReported)
{
    char *objDescription = getObjectDescription(object);
    ObjectAddress owningObject = {};
    bool amOwned = false;

    /* The object's own edges: normal and auto ones go, an internal one
     * names the owner it must be dropped through. */
    CatalogScanDescriptor scan =
        BeginDependScan(depRel, ZQ_DEPEND_DEPENDER_INDEX_ID, object->classId, object->objectId);
    HeapTuple tup;
    while (HeapTupleIsValid(tup = systable_getnext(scan))) {
        auto *foundDep = (Form_zq_depend)GETSTRUCT(tup);
        if (!SubIdMatches(object, foundDep->objsubid))
            continue;
        ObjectAddress otherObject = {foundDep->refclassid, foundDep->refobjid,
                                     foundDep->refobjsubid};
        switch (foundDep->deptype) {
        // The edge is removed before the object is, so that a walk which later reaches the
        // referenced object does not come back here through it.
        case DEPENDENCY_NORMAL:
        case DEPENDENCY_AUTO:
            simple_heap_delete(depRel, &tup->t_self);
            break;
        case DEPENDENCY_INTERNAL:
            // A null callingObject marks the object the user named; performDeletion is the caller
            // that passes it. Calls made during the walk pass the object they came from.
            if (callingObject == nullptr) {
                char *otherObjDesc = getObjectDescription(&otherObject);
                ereport(ERROR, (errcode(ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST),
                                errmsg("cannot drop %s because %s requires it", objDescription,
                                       otherObjDesc),
                                errhint("You may drop %s instead.", otherObjDesc)));
            }
            // The walk came from the owner, so the part can be deleted right here. A caller with
            // sub-id 0 also covers an edge to one of its columns: a table matches an edge to its
            // column 2, while its column 3 does not.
            if (callingObject->classId == otherObject.classId &&
                callingObject->objectId == otherObject.objectId &&
                (callingObject->objectSubId == otherObject.objectSubId ||
                 callingObject->objectSubId == 0)) {
                simple_heap_delete(depRel, &tup->t_self);
            } else {
                // The walk came from somewhere else, so the drop must turn to the owner. This edge
                // is kept on purpose: the owner's scan for dependents finds the part again through
                // it. Two such owners would leave no single object to turn to, hence the error.
                if (amOwned)
                    elog(ERROR, "multiple INTERNAL dependencies for %s", objDescription);
                owningObject = otherObject;
                amOwned = true;
            }
            break;
        // A pin is looked for on the referenced side of a row. Found among an object's own
        // outgoing edges, it means the catalog contents are wrong.
        case DEPENDENCY_PIN:
            elog(ERROR, "incorrect use of PIN dependency with %s", objDescription);
            break;
        default:
            elog(ERROR, "unrecognized dependency type '%c' for %s", foundDep->deptype,
                 objDescription);
        }
    }
    systable_endscan(scan);
    // Makes the removed edges invisible to the scans that follow, and this is what ends cycles. If
    // A and B depend on each other, dropping A removes the edge from A to B and then visits B. The
    // scan for B's dependents no longer finds A, so B is deleted, and then A.
    CommandCounterIncrement();

    bool ok = true;
    if (amOwned) {
        /* With ownerReported the caller has named the owner already. */
        if (object_address_present(&owningObject, oktodelete)) {
            // ownerReported silences the message and nothing else. In the RESTRICT branch below,
            // ok turns false whether or not the notice is sent.
            if (!ownerReported)
                ereport(DEBUG2, (errmsg("drop auto-cascades to %s",
                                        getObjectDescription(&owningObject))));
        } else if (behavior == DROP_RESTRICT) {
            if (!ownerReported)
                ereport(msglevel, (errmsg("%s depends on %s", getObjectDescription(&owningObject),
                                          objDescription)));
            ok = false;
        } else if (!ownerReported) {
            ereport(msglevel, (errmsg("drop cascades to %s", getObjectDescription(&owningObject))));
        }
        // The object is not deleted in this call. The owner's own deletion reaches it again
        // through the internal edge, this time with the owner as callingObject, and removes it
        // then. Calling doDeletion here as well would delete it twice.
        if (!recursiveDeletion(&owningObject, behavior, msglevel, object, oktodelete, depRel))
            ok = false;
        pfree(objDescription);
        return ok;
    }

    // Each level of the recursion has its own list, so the deeper calls in the loop below cannot
    // append to it and move the elements being walked.
    ObjectAddresses *afterOwner = new_object_addresses();
    if (!deleteDependentObjects(object, objDescription, behavior, msglevel, oktodelete, depRel,
                                afterOwner))
        ok = false;
    // This runs even if ok is already false, since the whole walk is undone by the error at the
    // end.
    doDeletion(object);
    DeleteComments(object->objectId, object->classId, object->objectSubId);
    // Shared dependency records are removed by class and object, with no sub-id. Doing this for a
    // dropped column would hit the records of the table, which stays.
    if (object->objectSubId == 0)
        deleteSharedDependencyRecordsFor(object->classId, object->objectId);
    // Makes the removal visible before the parts kept back are deleted, so that their scans and
    // lookups already see the owner as gone.
    CommandCounterIncrement();
    for (int i = 0; i < afterOwner->numrefs; i++) {
        ereport(DEBUG2,
                (errmsg("drop auto-cascades to %s", getObjectDescription(&afterOwner->refs[i]))));
        // The removed object is still passed as the caller. An internal edge from the part to it
        // then counts as coming from its owner, and the part is deleted directly instead of being
        // sent back to an owner that no longer exists.
        if (!recursiveDeletion(&afterOwner->refs[i], behavior, msglevel, object, oktodelete,
                               depRel))
            ok = false;
    }
    free_object_addresses(afterOwner);
    pfree(objDescription);
    return ok;
}

} // namespace

// Drops the object the user named. The dependency catalog is opened once and handed down through
// the whole walk. The collecting pass must come first, because the deletion removes the very edges
// it follows.
void performDeletion(const ObjectAddress *object, DropBehavior behavior)
{
    // Fetched in advance because the RESTRICT error below is raised after the walk, when the
    // object's rows have been deleted and could no longer be described.
    char *objDescription = getObjectDescription(object);
    Relation depRel = heap_open(ZQ_DEPEND_RELATION_ID, RowExclusiveLock);
    ObjectAddresses *oktodelete = new_object_addresses();
    findAutoDeletableObjects(object, oktodelete, depRel);
    if (!recursiveDeletion(object, behavior, NOTICE, nullptr, oktodelete, depRel))
        ereport(ERROR, (errcode(ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST),
                        errmsg("cannot drop %s because other objects depend on it", objDescription),
                        errhint("Use DROP ... CASCADE to drop the dependent objects too.")));
    free_object_addresses(oktodelete);
    heap_close(depRel, RowExclusiveLock);
    pfree(objDescription);
}

// Clears away the dependents and leaves the object itself, its own edges and its comments in
// place. It always cascades; showNotices merely decides whether the cascade is reported as NOTICE
// or at DEBUG2.
void deleteWhatDependsOn(const ObjectAddress *object, bool showNotices)
{
    char *objDescription = getObjectDescription(object);
    Relation depRel = heap_open(ZQ_DEPEND_RELATION_ID, RowExclusiveLock);
    ObjectAddresses *oktodelete = new_object_addresses();
    findAutoDeletableObjects(object, oktodelete, depRel);
    if (!deleteDependentObjects(object, objDescription, DROP_CASCADE, showNotices ? NOTICE : DEBUG2,
                                oktodelete, depRel, nullptr))
        ereport(ERROR, (errcode(ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST),
                        errmsg("failed to drop all objects depending on %s", objDescription)));
    free_object_addresses(oktodelete);
    heap_close(depRel, RowExclusiveLock);
    pfree(objDescription);
}

ObjectClass getObjectClass(const ObjectAddress *object)
{
    // The position in kObjectClasses is cast straight to the enum, so the table and ObjectClass
    // must keep the same order. The type catalog stands third and so yields class number 2. A new
    // class has to be put at the matching place in both.
    for (int i = 0; i < int(lengthof(kObjectClasses)); i++)
        if (kObjectClasses[i] == object->classId) {
            return (ObjectClass)i;
        }
    elog(ERROR, "unrecognized object class: %u", object->classId);
    return OCLASS_CLASS;
}

/* ---- References of expressions ---- */

namespace
{

/* What the walker collects, with the range tables of the enclosing
 * queries, innermost first. */
/* The object-name alias types whose constants name an object. */
constexpr Oid kRegprocedureOid = 2202, kRegoperOid = 2203, kRegoperatorOid = 2204;

// rtables is a list of range tables, one for each query level, so a variable's varlevelsup is an
// index into it: 0 is the innermost query, 1 the one around it. Whoever pushes a level must take
// it off again before returning.
struct find_expr_references_context {
    ObjectAddresses *addrs;
    List *rtables;
};

// Turns the class number back into the catalog's OID by the same table that getObjectClass
// searches. Repeated references are simply added again and merged at the end.
void add_object_address(ObjectClass oclass, Oid objectId, int32 subId, ObjectAddresses *addrs)
{
    ObjectAddress object = {kObjectClasses[oclass], objectId, subId};
    add_exact_object_address(&object, addrs);
}

/* The columns an INSERT or UPDATE writes: a stored one (a rule action)
 * writes each by the type it had when it was stored, so it depends on them
 * as on the columns it reads.  A DEFAULT entry takes whatever default the
 * column has when the statement runs, and depends on nothing. */
void add_written_columns(const Query *query, ObjectAddresses *addrs)
{
    if (query->commandType != CMD_INSERT && query->commandType != CMD_UPDATE)
        return;
    // resultRelation counts from 1, so 1 is the first entry of the range table and 0 means there
    // is none. An INSERT or UPDATE without a valid target is an error here, not something to skip.
    if (query->resultRelation <= 0 || query->resultRelation > list_length(query->rtable))
        elog(ERROR, "invalid resultRelation %d", query->resultRelation);
    auto *rte = (RangeTblEntry *)list_nth(query->rtable, query->resultRelation - 1);
    if (rte->rtekind != RTE_RELATION)
        return;
    ListCell *l;
    foreach (l, query->targetList) {
        auto *tle = (TargetEntry *)lfirst(l);
        // Junk entries do not stand for a written column. For the others resno serves as the
        // column number, so an UPDATE that sets column 3 adds a reference to the target relation
        // with sub-id 3.
        if (tle->resjunk || (tle->expr != nullptr && IsA(tle->expr, SetToDefault)))
            continue;
        add_object_address(OCLASS_CLASS, rte->relid, tle->resno, addrs);
    }
}

// Collects the references of one node and then descends into its children. Returning true would
// stop the tree walk early; the branches here return false or pass on the walk's result, so the
// whole tree is visited.
bool find_expr_references_walker(Node *node, void *ctx)
{
    auto *context = (find_expr_references_context *)ctx;
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        Var *var = (Var *)node;
        int levelsup = (int)var->varlevelsup;
        if (levelsup < 0 || levelsup >= list_length(context->rtables))
            elog(ERROR, "invalid varlevelsup %d", levelsup);
        ListCell *rtlevel = list_nth_cell(context->rtables, levelsup);
        List *rtable = (List *)lfirst(rtlevel);
        // varno counts from 1 while list_nth counts from 0. A variable with varlevelsup 1 and
        // varno 2 therefore names the second range table entry of the next query out.
        if (var->varno <= 0 || (int)var->varno > list_length(rtable))
            elog(ERROR, "invalid varno %d", (int)var->varno);
        auto *rte = (RangeTblEntry *)list_nth(rtable, (int)var->varno - 1);
        if (var->varattno == 0)
            return false; /* the whole row: nothing of its own */
        if (rte->rtekind == RTE_RELATION) {
            add_object_address(OCLASS_CLASS, rte->relid, var->varattno, context->addrs);
        } else if (rte->rtekind == RTE_JOIN) {
            /* Look through the join: its alias variable stands for the
             * column, at the join's level. */
            if (var->varattno < 1 || var->varattno > list_length(rte->joinaliasvars))
                elog(ERROR, "invalid varattno %d", (int)var->varattno);
            // The alias expression counts its query levels from the join's own query, so the list
            // must start there for the nested call. With levels A, B, C and varlevelsup 1, the
            // temporary list is B, C, and a level-0 variable in the alias is looked up in B. If
            // that is a join variable again, the call repeats this.
            List *saved = context->rtables;
            context->rtables = NIL;
            for (ListCell *l = rtlevel; l != nullptr; l = lnext(l))
                context->rtables = lappend(context->rtables, lfirst(l));
            find_expr_references_walker((Node *)list_nth(rte->joinaliasvars, var->varattno - 1),
                                        context);
            // Frees the temporary list's cells; the range tables they point to are shared with the
            // saved list and stay.
            list_free(context->rtables);
            context->rtables = saved;
        }
        return false;
    }
    if (IsA(node, Const)) {
        Const *con = (Const *)node;
        // Tested before the value is read, since the value of a null constant means nothing.
        if (con->constisnull)
            return false;
        Oid objoid = DatumGetObjectId(con->constvalue);
        // A constant of these types holds an OID, which may name no existing object. The cache
        // lookup guards against recording an edge to something that is not there; such a constant
        // is passed over without an error. Constants of other types add nothing.
        switch (con->consttype) {
        case REGPROCOID:
        case kRegprocedureOid:
            if (SearchSysCacheExists(CACHE_PROC_BY_OID, ObjectIdGetDatum(objoid), 0, 0, 0))
                add_object_address(OCLASS_PROC, objoid, 0, context->addrs);
            break;
        case kRegoperOid:
        case kRegoperatorOid:
            if (SearchSysCacheExists(CACHE_OPER_BY_OID, ObjectIdGetDatum(objoid), 0, 0, 0))
                add_object_address(OCLASS_OPERATOR, objoid, 0, context->addrs);
            break;
        case REGCLASSOID:
            if (SearchSysCacheExists(CACHE_REL_BY_OID, ObjectIdGetDatum(objoid), 0, 0, 0))
                add_object_address(OCLASS_CLASS, objoid, 0, context->addrs);
            break;
        case REGTYPEOID:
            if (SearchSysCacheExists(CACHE_TYPE_BY_OID, ObjectIdGetDatum(objoid), 0, 0, 0))
                add_object_address(OCLASS_TYPE, objoid, 0, context->addrs);
            break;
        }
        return false;
    }
    // These branches add the function or operator itself and then fall through to the
    // expression_tree_walker call at the end, which visits the arguments. The cast to OpExpr for
    // DistinctExpr and NullIfExpr relies on the three sharing one layout.
    if (IsA(node, FuncExpr))
        add_object_address(OCLASS_PROC, ((FuncExpr *)node)->funcid, 0, context->addrs);
    else if (IsA(node, OpExpr) || IsA(node, DistinctExpr) || IsA(node, NullIfExpr))
        add_object_address(OCLASS_OPERATOR, ((OpExpr *)node)->opno, 0, context->addrs);
    else if (IsA(node, ScalarArrayOpExpr))
        add_object_address(OCLASS_OPERATOR, ((ScalarArrayOpExpr *)node)->opno, 0, context->addrs);
    else if (IsA(node, Aggref))
        add_object_address(OCLASS_PROC, ((Aggref *)node)->aggfnoid, 0, context->addrs);
    else if (IsA(node, SubLink)) {
        ListCell *l;
        foreach (l, ((SubLink *)node)->operOids)
            add_object_address(OCLASS_OPERATOR, lfirst_oid(l), 0, context->addrs);
    } else if (IsA(node, SubPlan)) {
        // A SubPlan appears once the planner has run, so expressions must be handed in before
        // planning.
        elog(ERROR, "already-planned subqueries not supported");
    } else if (IsA(node, Query)) {
        Query *query = (Query *)node;
        ListCell *l;
        // Each plain relation is recorded as a whole, so a query that uses no column of it, such
        // as a bare row count, still depends on it. Where columns are referenced too,
        // eliminate_duplicate_dependencies drops the whole-table entry.
        foreach (l, query->rtable) {
            auto *rte = (RangeTblEntry *)lfirst(l);
            if (rte->rtekind == RTE_RELATION)
                add_object_address(OCLASS_CLASS, rte->relid, 0, context->addrs);
            else if (rte->rtekind == RTE_FUNCTION) {
                /* The types of a column definition list are stored as OIDs. */
                ListCell *c;
                foreach (c, rte->coldeflist)
                    add_object_address(OCLASS_TYPE, ((ColumnDef *)lfirst(c))->typename_->typeid_, 0,
                                       context->addrs);
            }
        }
        add_written_columns(query, context->addrs);
        // The query's range table goes to the front so that varlevelsup 0 means this query while
        // its parts are walked. The matching removal follows the walk.
        context->rtables = lcons(query->rtable, context->rtables);
        // The alias lists of joins are left out: walking them would record every column of the
        // joined tables. The columns in use are found through the join variables instead.
        bool result =
            query_tree_walker(query, find_expr_references_walker, context, QTW_IGNORE_JOINALIASES);
        context->rtables = list_delete_first(context->rtables);
        return result;
    }
    return expression_tree_walker(node, find_expr_references_walker, context);
}

int object_address_cmp(const void *a, const void *b)
{
    const auto *x = (const ObjectAddress *)a, *y = (const ObjectAddress *)b;
    // Compares instead of subtracting, because OIDs are unsigned: 4000000000 minus 1 does not fit
    // an int and would come out with the wrong sign.
    auto cmp = [](uint32 p, uint32 q) { return p < q ? -1 : p > q ? 1 : 0; };
    if (int c = cmp(x->classId, y->classId))
        return c;
    if (int c = cmp(x->objectId, y->objectId))
        return c;
    // The cast to unsigned puts sub-id 0 first even if there are negative ones: -1 becomes the
    // largest value instead of sorting ahead of 0. eliminate_duplicate_dependencies depends on the
    // whole-object entry coming first.
    return cmp((uint32)x->objectSubId, (uint32)y->objectSubId);
}

/* Sorts and removes duplicates; a column reference makes the reference
 * to its whole table (sub-id 0, sorted first) redundant. */
void eliminate_duplicate_dependencies(ObjectAddresses *addrs)
{
    if (addrs->numrefs <= 1)
        return;
    zq_qsort(addrs->refs, addrs->numrefs, sizeof(ObjectAddress), object_address_cmp);
    // Compacts in place: priorobj is the last entry kept and does not overtake thisobj. For one
    // table, the sorted sub-ids 0, 2, 2, 4 become 2, 4: the 0 is overwritten by the first 2, the
    // second 2 is skipped as equal, and 4 is appended.
    ObjectAddress *priorobj = addrs->refs;
    int newrefs = 1;
    for (int oldref = 1; oldref < addrs->numrefs; oldref++) {
        ObjectAddress *thisobj = addrs->refs + oldref;
        if (priorobj->classId == thisobj->classId && priorobj->objectId == thisobj->objectId) {
            if (priorobj->objectSubId == thisobj->objectSubId)
                continue;
            if (priorobj->objectSubId == 0) {
                priorobj->objectSubId = thisobj->objectSubId;
                continue;
            }
        }
        priorobj++;
        *priorobj = *thisobj;
        newrefs++;
    }
    addrs->numrefs = newrefs;
}

} // namespace

// Records an edge from the depender to each object the expression refers to, with the given
// behavior. rtable serves the variables that stand outside any Query inside expr; a Query brings
// its own range table.
void recordDependencyOnExpr(const ObjectAddress *depender, Node *expr, List *rtable,
                            DependencyType behavior)
{
    find_expr_references_context context;
    context.addrs = new_object_addresses();
    context.rtables = list_make1(rtable);
    find_expr_references_walker(expr, &context);
    eliminate_duplicate_dependencies(context.addrs);
    recordMultipleDependencies(depender, context.addrs->refs, context.addrs->numrefs, behavior);
    free_object_addresses(context.addrs);
}

// For an expression over the columns of one relation. References to that relation are recorded
// with self_behavior and the others with behavior.
void recordDependencyOnSingleRelExpr(const ObjectAddress *depender, Node *expr, Oid relId,
                                     DependencyType behavior, DependencyType self_behavior)
{
    // A made-up range table with a single entry, on the stack for the length of the call.
    // Variables outside a nested query must therefore have varno 1; any other number fails the
    // range check in the walker.
    RangeTblEntry rte = {};
    rte.type = T_RangeTblEntry;
    rte.rtekind = RTE_RELATION;
    rte.relid = relId;
    find_expr_references_context context;
    context.addrs = new_object_addresses();
    context.rtables = list_make1(list_make1(&rte));
    find_expr_references_walker(expr, &context);
    eliminate_duplicate_dependencies(context.addrs);

    if (self_behavior != behavior && context.addrs->numrefs > 0) {
        /* The relation's own columns go with the self type. */
        ObjectAddresses *self_addrs = new_object_addresses();
        int outrefs = 0;
        // Splits the list in one pass. References to the relation or its columns are copied out,
        // and the rest close up in place, which works because outrefs does not run ahead of i.
        // With five references, two of them to the relation, the other three end in slots 0 to 2.
        for (int i = 0; i < context.addrs->numrefs; i++) {
            ObjectAddress *thisobj = context.addrs->refs + i;
            if (thisobj->classId == ZQ_CLASS_RELATION_ID && thisobj->objectId == relId)
                add_exact_object_address(thisobj, self_addrs);
            else
                context.addrs->refs[outrefs++] = *thisobj;
        }
        context.addrs->numrefs = outrefs;
        recordMultipleDependencies(depender, self_addrs->refs, self_addrs->numrefs, self_behavior);
        free_object_addresses(self_addrs);
    }
    recordMultipleDependencies(depender, context.addrs->refs, context.addrs->numrefs, behavior);
    free_object_addresses(context.addrs);
}

/* ---- Descriptions ---- */

namespace
{

/* A relation's name, qualified with its schema unless visible. */
void getRelationDescription(StringInfo buffer, Oid relid)
{
    HeapTuple relTup = SearchSysCache(CACHE_REL_BY_OID, ObjectIdGetDatum(relid), 0, 0, 0);
    if (!HeapTupleIsValid(relTup))
        elog(ERROR, "cache lookup failed for relation %u", relid);
    // relForm points into the cached row, so the row is released only after relname has been
    // copied into the buffer.
    auto *relForm = (Form_zq_class)GETSTRUCT(relTup);
    const char *nspname =
        RelationIsVisible(relid) ? nullptr : get_namespace_name(relForm->relnamespace);
    const char *kind;
    switch (relForm->relkind) {
    case 'r':
        kind = "table";
        break;
    case 'i':
        kind = "index";
        break;
    case 'S':
        kind = "sequence";
        break;
    case 'u':
        kind = "uncataloged table";
        break;
    case 't':
        kind = "toast table";
        break;
    case 'v':
        kind = "view";
        break;
    case 'c':
        kind = "composite type";
        break;
    case 's':
        kind = "special system relation";
        break;
    // An unlisted relkind gets a general word instead of an error, so that a message can still be
    // built.
    default:
        kind = "relation";
        break;
    }
    appendStringInfo(buffer, "%s ", kind);
    if (nspname != nullptr)
        appendStringInfo(buffer, "%s.", quote_identifier(nspname));
    appendStringInfoString(buffer, quote_identifier(NameStr(relForm->relname)));
    ReleaseSysCache(relTup);
}

/* "name(type, type)", the function's name qualified unless visible. */
void appendProcedure(StringInfo buffer, Oid procid)
{
    HeapTuple procTup = SearchSysCache(CACHE_PROC_BY_OID, ObjectIdGetDatum(procid), 0, 0, 0);
    // A missing function is shown by its bare OID, whereas a missing relation is an error in
    // getRelationDescription. appendOperator does the same as here.
    if (!HeapTupleIsValid(procTup)) {
        appendStringInfo(buffer, "%u", procid);
        return;
    }
    auto *procForm = (Form_zq_proc)GETSTRUCT(procTup);
    if (!FunctionIsVisible(procid))
        appendStringInfo(buffer, "%s.",
                         quote_identifier(get_namespace_name(procForm->pronamespace)));
    appendStringInfo(buffer, "%s(", quote_identifier(NameStr(procForm->proname)));
    // The argument types tell overloaded functions apart. Two arguments give name(a,b) and none
    // gives name().
    for (int i = 0; i < procForm->pronargs; i++)
        appendStringInfo(buffer, "%s%s", i > 0 ? "," : "",
                         format_type_be(procForm->proargtypes.values[i]));
    appendStringInfoChar(buffer, ')');
    ReleaseSysCache(procTup);
}

/* "name(left,right)" with NONE for a missing side. */
void appendOperator(StringInfo buffer, Oid oprid)
{
    HeapTuple oprTup = SearchSysCache(CACHE_OPER_BY_OID, ObjectIdGetDatum(oprid), 0, 0, 0);
    if (!HeapTupleIsValid(oprTup)) {
        appendStringInfo(buffer, "%u", oprid);
        return;
    }
    auto *oprForm = (Form_zq_operator)GETSTRUCT(oprTup);
    if (!OperatorIsVisible(oprid))
        appendStringInfo(buffer, "%s.",
                         quote_identifier(get_namespace_name(oprForm->oprnamespace)));
    // The operator's name is appended without quoting, unlike the schema before it. A prefix
    // operator has no left type and reads like -(NONE,type).
    appendStringInfo(buffer, "%s(%s,%s)", NameStr(oprForm->oprname),
                     OidIsValid(oprForm->oprleft) ? format_type_be(oprForm->oprleft) : "NONE",
                     OidIsValid(oprForm->oprright) ? format_type_be(oprForm->oprright) : "NONE");
    ReleaseSysCache(oprTup);
}

/* A copy of the row with the OID in a catalog without a cache. */
HeapTuple RowByOid(Oid catalogId, Oid objectId, const char *what)
{
    // Scans the heap with the OID as key, so its cost grows with the catalog. A missing row raises
    // an error, which is why the callers use the result without a test. They free it with
    // heap_freetuple.
    Relation rel = heap_open(catalogId, AccessShareLock);
    ScanKeyData key;
    ScanKeyInit(&key, ObjectIdAttributeNumber, 3, F_OIDEQ, ObjectIdGetDatum(objectId));
    HeapScanDescriptor scan = heap_beginscan(rel, SnapshotNow, 1, &key);
    HeapTuple tup = heap_getnext(scan, ForwardScanDirection);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "could not find tuple for %s %u", what, objectId);
    // The row returned by the scan is valid only while the scan is open, so it is copied before
    // the scan ends.
    tup = heap_copytuple(tup);
    heap_endscan(scan);
    heap_close(rel, AccessShareLock);
    return tup;
}

} // namespace

// Builds the text for messages in a fresh buffer that then belongs to the caller. It reads the
// catalogs, so it must be called while the object's rows can still be found; for an object already
// deleted, many of the classes raise an error.
char *getObjectDescription(const ObjectAddress *object)
{
    StringInfoData buffer;
    initStringInfo(&buffer);
    switch (getObjectClass(object)) {
    case OCLASS_CLASS:
        getRelationDescription(&buffer, object->objectId);
        if (object->objectSubId != 0) {
            char *attname = get_relid_attribute_name(object->objectId, object->objectSubId);
            if (attname == nullptr)
                elog(ERROR, "cache lookup failed for attribute %d of relation %u",
                     object->objectSubId, object->objectId);
            // The column follows the relation's own description, as in "table orders column id".
            appendStringInfo(&buffer, " column %s", attname);
        }
        break;
    case OCLASS_PROC:
        appendStringInfoString(&buffer, "function ");
        appendProcedure(&buffer, object->objectId);
        break;
    case OCLASS_TYPE:
        appendStringInfo(&buffer, "type %s", format_type_be(object->objectId));
        break;
    case OCLASS_CAST: {
        HeapTuple tup = RowByOid(ZQ_CAST_RELATION_ID, object->objectId, "cast");
        auto *castForm = (Form_zq_cast)GETSTRUCT(tup);
        appendStringInfo(&buffer, "cast from %s to %s", format_type_be(castForm->castsource),
                         format_type_be(castForm->casttarget));
        heap_freetuple(tup);
        break;
    }
    case OCLASS_CONSTRAINT: {
        HeapTuple tup = RowByOid(ZQ_CONSTRAINT_RELATION_ID, object->objectId, "constraint");
        auto *con = (Form_zq_constraint)GETSTRUCT(tup);
        // A constraint that is not on a relation has no conrelid and is described by its name
        // alone.
        if (OidIsValid(con->conrelid)) {
            appendStringInfo(&buffer, "constraint %s on ", NameStr(con->conname));
            getRelationDescription(&buffer, con->conrelid);
        } else {
            appendStringInfo(&buffer, "constraint %s", NameStr(con->conname));
        }
        heap_freetuple(tup);
        break;
    }
    case OCLASS_CONVERSION: {
        HeapTuple tup =
            SearchSysCache(CACHE_CONV_BY_OID, ObjectIdGetDatum(object->objectId), 0, 0, 0);
        if (!HeapTupleIsValid(tup))
            elog(ERROR, "cache lookup failed for conversion %u", object->objectId);
        appendStringInfo(&buffer, "conversion %s",
                         NameStr(((Form_zq_conversion)GETSTRUCT(tup))->conname));
        ReleaseSysCache(tup);
        break;
    }
    case OCLASS_DEFAULT: {
        HeapTuple tup = RowByOid(ZQ_ATTRDEF_RELATION_ID, object->objectId, "attrdef");
        auto *def = (Form_zq_attrdef)GETSTRUCT(tup);
        // A default is described through its column: for column 2 of relation 5000 this builds the
        // address with sub-id 2, and the nested call returns text such as "table orders column
        // id", giving "default for table orders column id".
        ObjectAddress colobject = {ZQ_CLASS_RELATION_ID, def->adrelid, def->adnum};
        appendStringInfo(&buffer, "default for %s", getObjectDescription(&colobject));
        heap_freetuple(tup);
        break;
    }
    case OCLASS_LANGUAGE: {
        HeapTuple tup =
            SearchSysCache(CACHE_LANG_BY_OID, ObjectIdGetDatum(object->objectId), 0, 0, 0);
        if (!HeapTupleIsValid(tup))
            elog(ERROR, "cache lookup failed for language %u", object->objectId);
        appendStringInfo(&buffer, "language %s",
                         NameStr(((Form_zq_language)GETSTRUCT(tup))->lanname));
        ReleaseSysCache(tup);
        break;
    }
    case OCLASS_OPERATOR:
        appendStringInfoString(&buffer, "operator ");
        appendOperator(&buffer, object->objectId);
        break;
    case OCLASS_OPCLASS: {
        HeapTuple tup =
            SearchSysCache(CACHE_OPCLASS_BY_OID, ObjectIdGetDatum(object->objectId), 0, 0, 0);
        if (!HeapTupleIsValid(tup))
            elog(ERROR, "cache lookup failed for opclass %u", object->objectId);
        auto *opc = (Form_zq_opclass)GETSTRUCT(tup);
        const char *nspname =
            OpclassIsVisible(object->objectId) ? nullptr : get_namespace_name(opc->opcnamespace);
        // The access method is part of the description because operator classes of the same name
        // can exist for different methods. Both cached rows stay referenced until the text has
        // been built, since the names are read straight from them.
        HeapTuple amTup = SearchSysCache(CACHE_AM_BY_OID, ObjectIdGetDatum(opc->opcamid), 0, 0, 0);
        if (!HeapTupleIsValid(amTup))
            elog(ERROR, "cache lookup failed for access method %u", opc->opcamid);
        appendStringInfoString(&buffer, "operator class ");
        if (nspname != nullptr)
            appendStringInfo(&buffer, "%s.", quote_identifier(nspname));
        appendStringInfo(&buffer, "%s for access method %s",
                         quote_identifier(NameStr(opc->opcname)),
                         NameStr(((Form_zq_am)GETSTRUCT(amTup))->amname));
        ReleaseSysCache(amTup);
        ReleaseSysCache(tup);
        break;
    }
    case OCLASS_REWRITE: {
        HeapTuple tup = RowByOid(ZQ_REWRITE_RELATION_ID, object->objectId, "rule");
        auto *rule = (Form_zq_rewrite)GETSTRUCT(tup);
        appendStringInfo(&buffer, "rule %s on ", NameStr(rule->rulename));
        // Adds the relation after the rule's name, with its kind and, where needed, its schema,
        // because a rule name such as _RETURN does not identify a rule by itself. Triggers are
        // described in the same way.
        getRelationDescription(&buffer, rule->ev_class);
        heap_freetuple(tup);
        break;
    }
    case OCLASS_TRIGGER: {
        HeapTuple tup = RowByOid(ZQ_TRIGGER_RELATION_ID, object->objectId, "trigger");
        auto *trig = (Form_zq_trigger)GETSTRUCT(tup);
        appendStringInfo(&buffer, "trigger %s on ", NameStr(trig->tgname));
        getRelationDescription(&buffer, trig->tgrelid);
        heap_freetuple(tup);
        break;
    }
    case OCLASS_SCHEMA: {
        char *nspname = get_namespace_name(object->objectId);
        if (nspname == nullptr)
            elog(ERROR, "cache lookup failed for namespace %u", object->objectId);
        appendStringInfo(&buffer, "schema %s", nspname);
        break;
    }
    // Roles, databases and tablespaces can be described although doDeletion has no case for them.
    case OCLASS_ROLE:
        appendStringInfo(&buffer, "role %s", GetUserNameFromId(object->objectId));
        break;
    case OCLASS_DATABASE: {
        char *datname = get_database_name(object->objectId);
        if (datname == nullptr)
            elog(ERROR, "cache lookup failed for database %u", object->objectId);
        appendStringInfo(&buffer, "database %s", datname);
        break;
    }
    case OCLASS_TBLSPACE: {
        char *spcname = get_tablespace_name(object->objectId);
        if (spcname == nullptr)
            elog(ERROR, "cache lookup failed for tablespace %u", object->objectId);
        appendStringInfo(&buffer, "tablespace %s", spcname);
        break;
    }
    }
    // Hands over the palloc'd text itself; the StringInfoData around it was a local. Callers
    // either pfree it or leave it to the memory context.
    return buffer.data;
}
