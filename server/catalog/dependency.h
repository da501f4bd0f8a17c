/*
 * Dependencies between objects: the zq_depend rows written when an object
 * is created (zq_depend.cpp), the drops that follow them with RESTRICT or
 * CASCADE and the descriptions of objects for messages (dependency.cpp),
 * and the installation-wide zq_shdepend rows of owners and ACL entries on
 * roles (zq_shdepend.cpp).
 */
#ifndef ZQ_CATALOG_DEPENDENCY_H
#define ZQ_CATALOG_DEPENDENCY_H

#include "server/foundation/c.h"
#include "server/nodes/nodestructs.h"

/* An object: the catalog of its kind, its OID and, for a column of a
 * relation, the column number (0: the whole object). */
typedef struct ObjectAddress {
    Oid classId;
    Oid objectId;
    int32 objectSubId;
} ObjectAddress;

typedef enum DependencyType {
    DEPENDENCY_NORMAL = 'n',
    DEPENDENCY_AUTO = 'a',
    DEPENDENCY_INTERNAL = 'i',
    DEPENDENCY_PIN = 'p'
} DependencyType;

typedef enum SharedDependencyType {
    SHARED_DEPENDENCY_PIN = 'p',
    SHARED_DEPENDENCY_OWNER = 'o',
    SHARED_DEPENDENCY_ACL = 'a',
    SHARED_DEPENDENCY_INVALID = 0
} SharedDependencyType;

typedef enum ObjectClass {
    OCLASS_CLASS = 0,
    OCLASS_PROC = 1,
    OCLASS_TYPE = 2,
    OCLASS_CAST = 3,
    OCLASS_CONSTRAINT = 4,
    OCLASS_CONVERSION = 5,
    OCLASS_DEFAULT = 6,
    OCLASS_LANGUAGE = 7,
    OCLASS_OPERATOR = 8,
    OCLASS_OPCLASS = 9,
    OCLASS_REWRITE = 10,
    OCLASS_TRIGGER = 11,
    OCLASS_SCHEMA = 12,
    OCLASS_ROLE = 13,
    OCLASS_DATABASE = 14,
    OCLASS_TBLSPACE = 15
} ObjectClass;

/* ---- Drops (dependency.cpp) ---- */

/* Drops the object and, with CASCADE, what depends on it; RESTRICT fails
 * with 2BP01 when anything does. */
void performDeletion(const ObjectAddress *object, DropBehavior behavior);
/* Drops everything that depends on the object, not the object itself. */
void deleteWhatDependsOn(const ObjectAddress *object, bool showNotices);
ObjectClass getObjectClass(const ObjectAddress *object);
/* A new text naming the object, for messages. */
char *getObjectDescription(const ObjectAddress *object);

/* ---- Recording (zq_depend.cpp) ---- */

void recordDependencyOn(const ObjectAddress *depender, const ObjectAddress *referenced,
                        DependencyType behavior);
void recordMultipleDependencies(const ObjectAddress *depender, const ObjectAddress *referenced,
                                int nreferenced, DependencyType behavior);
/* Edges of the given type to every object the expression references
 * (rtable: its range table). */
void recordDependencyOnExpr(const ObjectAddress *depender, Node *expr, List *rtable,
                            DependencyType behavior);
/* The same for an expression over the columns of one relation (Vars of
 * range index 1): references to that relation get self_behavior. */
void recordDependencyOnSingleRelExpr(const ObjectAddress *depender, Node *expr, Oid relId,
                                     DependencyType behavior, DependencyType self_behavior);
/* Deletes the object's own rows (its columns' too); their number. */
long deleteDependencyRecordsFor(Oid classId, Oid objectId);
/* Repoints the object's edges to objects of refClassId from oldRefObjectId
 * to newRefObjectId; the number of rows handled. */
long changeDependencyFor(Oid classId, Oid objectId, Oid refClassId, Oid oldRefObjectId,
                         Oid newRefObjectId);
/* Whether the object has a pin row. */
bool isObjectPinned(const ObjectAddress *object);

/* Scans zq_depend for the rows whose dependent (by index
 * ZQ_DEPEND_DEPENDER_INDEX_ID) or referenced object (by
 * ZQ_DEPEND_REFERENCE_INDEX_ID) is (classId, objectId), sub-ids not
 * compared; the caller ends the scan.  (The scan type is declared here at
 * file scope: named first inside the namespace it would be a type of the
 * namespace, unlike the catalog scan's.) */
struct CatalogScanDescData;
namespace zq_depend
{
CatalogScanDescData *BeginDependScan(struct RelationData *depRel, Oid indexId,
                                Oid classId, Oid objectId);
}

/* ---- Shared dependencies on roles (zq_shdepend.cpp) ---- */

void recordSharedDependencyOn(const ObjectAddress *depender, const ObjectAddress *referenced,
                              SharedDependencyType deptype);
void recordDependencyOnOwner(Oid classId, Oid objectId, Oid owner);
void changeDependencyOnOwner(Oid classId, Oid objectId, Oid newOwnerId);
/* After GRANT or REVOKE; the member arrays (sorted, no duplicates) are
 * freed here. */
void updateAclDependencies(Oid classId, Oid objectId, Oid ownerId, bool isGrant,
                           int noldmembers, Oid *oldmembers, int nnewmembers, Oid *newmembers);
/* What depends on the role, as text for DROP ROLE; null when nothing. */
char *checkSharedDependencies(Oid classId, Oid objectId);
void copyTemplateDependencies(Oid templateDbId, Oid newDbId);
void dropDatabaseDependencies(Oid databaseId);
void deleteSharedDependencyRecordsFor(Oid classId, Oid objectId);

#endif
