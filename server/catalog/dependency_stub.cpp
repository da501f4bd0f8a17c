/*
 * Least version of the dependency machinery until it exists: no edge is
 * recorded (so none is deleted either), and performDeletion runs the
 * deletion routine of the object itself, without cascading; object kinds
 * without a routine here are refused as not available yet.
 */
#include "server/catalog/dependency.h"

#include "server/catalog/catalog_oids.h"
#include "server/foundation/elog.h"
#include "server/rewrite/rewriteRemove.h"

void performDeletion(const ObjectAddress *object, DropBehavior behavior)
{
    (void)behavior;
    if (object->classId == ZQ_REWRITE_RELATION_ID) {
        RemoveRewriteRuleById(object->objectId);
        return;
    }
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("dropping objects is not available yet")));
}

void recordDependencyOn(const ObjectAddress *, const ObjectAddress *, DependencyType) {}

void recordMultipleDependencies(const ObjectAddress *, const ObjectAddress *, int, DependencyType)
{
}

void recordDependencyOnExpr(const ObjectAddress *, Node *, List *, DependencyType) {}

void recordDependencyOnSingleRelExpr(const ObjectAddress *, Node *, Oid, DependencyType,
                                     DependencyType)
{
}

long deleteDependencyRecordsFor(Oid, Oid)
{
    return 0;
}

void recordDependencyOnOwner(Oid, Oid, Oid) {}

void deleteSharedDependencyRecordsFor(Oid, Oid) {}
