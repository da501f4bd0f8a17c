/*
 * Dependencies between database objects (zq_depend) and of objects on
 * roles (zq_shdepend): recorded when an object is created, followed when
 * one is dropped.  Least version in dependency_stub.cpp until the
 * dependency machinery exists: nothing is recorded, and performDeletion
 * runs the deletion routine of the object itself (no cascade).
 */
#ifndef ZQ_CATALOG_DEPENDENCY_H
#define ZQ_CATALOG_DEPENDENCY_H

#include "server/foundation/c.h"
#include "server/nodes/nodestructs.h"

enum DependencyType : char {
    DEPENDENCY_NORMAL = 'n',
    DEPENDENCY_AUTO = 'a',
    DEPENDENCY_INTERNAL = 'i',
    DEPENDENCY_PIN = 'p',
};

enum SharedDependencyType : char {
    SHARED_DEPENDENCY_PIN = 'p',
    SHARED_DEPENDENCY_OWNER = 'o',
    SHARED_DEPENDENCY_ACL = 'a',
};

/* An object: its catalog, its OID and (for a column) its number. */
typedef struct ObjectAddress {
    Oid classId;
    Oid objectId;
    int32 objectSubId;
} ObjectAddress;

/* Drops the object (and with CASCADE what depends on it). */
void performDeletion(const ObjectAddress *object, DropBehavior behavior);

void recordDependencyOn(const ObjectAddress *depender, const ObjectAddress *referenced,
                        DependencyType behavior);
void recordMultipleDependencies(const ObjectAddress *depender, const ObjectAddress *referenced,
                                int nreferenced, DependencyType behavior);
/* Edges to every object the expression references (rtable: its range
 * table); for one relation's expression, its own columns get self_behavior. */
void recordDependencyOnExpr(const ObjectAddress *depender, Node *expr, List *rtable,
                            DependencyType behavior);
void recordDependencyOnSingleRelExpr(const ObjectAddress *depender, Node *expr, Oid relId,
                                     DependencyType behavior, DependencyType self_behavior);
/* Deletes the object's rows as a dependent; the number deleted. */
long deleteDependencyRecordsFor(Oid classId, Oid objectId);

/* The owner row of a newly created object. */
void recordDependencyOnOwner(Oid classId, Oid objectId, Oid owner);
void deleteSharedDependencyRecordsFor(Oid classId, Oid objectId);

#endif
