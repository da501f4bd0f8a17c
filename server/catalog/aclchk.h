/*
 * Privilege checks on objects.  Least version in aclchk_stub.cpp until
 * privileges exist.
 */
#ifndef ZQ_CATALOG_ACLCHK_H
#define ZQ_CATALOG_ACLCHK_H

#include "server/foundation/c.h"

typedef uint32 AclMode;

/* Relation privilege bits. */
#define ACL_INSERT (1 << 0)
#define ACL_SELECT (1 << 1)
#define ACL_UPDATE (1 << 2)
#define ACL_DELETE (1 << 3)
#define ACL_RULE (1 << 4)
/* Schema, database and tablespace privilege bit. */
#define ACL_CREATE (1 << 9)
typedef AclMode AclRights;

typedef enum AclResult { ACLCHECK_OK = 0, ACLCHECK_NO_PRIV, ACLCHECK_NOT_OWNER } AclResult;

typedef enum AclObjectKind {
    ACL_KIND_CLASS = 0,
    ACL_KIND_DATABASE = 1,
    ACL_KIND_NAMESPACE = 6,
    ACL_KIND_TABLESPACE = 9,
} AclObjectKind;

/* Function privilege bit. */
#define ACL_EXECUTE (1 << 7)

/* Whether the role holds the privileges on the relation. */
AclResult zq_class_aclcheck(Oid table_oid, Oid roleid, AclMode mode);
/* Schema, database and tablespace checks: a superuser holds every
 * privilege, others none (no grants are read yet). */
AclResult zq_namespace_aclcheck(Oid nsp_oid, Oid roleid, AclRights mode);
AclResult zq_database_aclcheck(Oid db_oid, Oid roleid, AclRights mode);
AclResult zq_tablespace_aclcheck(Oid spc_oid, Oid roleid, AclRights mode);

/* Whether roleid owns the object or is a superuser. */
bool zq_class_ownercheck(Oid class_oid, Oid roleid);
bool zq_namespace_ownercheck(Oid nsp_oid, Oid roleid);
bool zq_tablespace_ownercheck(Oid spc_oid, Oid roleid);
bool zq_database_ownercheck(Oid db_oid, Oid roleid);

/* Whether the role holds the privileges on the function. */
AclResult zq_proc_aclcheck(Oid proc_oid, Oid roleid, AclMode mode);
/* Raises the permission error of a failed check. */
void aclcheck_error(AclResult aclerr, AclObjectKind objectkind, const char *objectname);

#endif
