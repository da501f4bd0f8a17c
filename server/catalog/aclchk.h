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

typedef enum AclResult { ACLCHECK_OK = 0, ACLCHECK_NO_PRIV, ACLCHECK_NOT_OWNER } AclResult;

typedef enum AclObjectKind { ACL_KIND_CLASS = 0 } AclObjectKind;

/* Function privilege bit. */
#define ACL_EXECUTE (1 << 7)

/* Whether the role holds the privileges on the relation. */
AclResult zq_class_aclcheck(Oid table_oid, Oid roleid, AclMode mode);
/* Whether the role holds the privileges on the function. */
AclResult zq_proc_aclcheck(Oid proc_oid, Oid roleid, AclMode mode);
/* Raises the permission error of a failed check. */
void aclcheck_error(AclResult aclerr, AclObjectKind objectkind, const char *objectname);

#endif
