/*
 * Access rights: the privilege bits, the checks the executor asks for and
 * the report of a failed check.  Least version in aclchk_stub.cpp until
 * access lists exist: every check grants (no object has an access list
 * yet); aclcheck_error reports as the full version will.
 */
#ifndef ZQ_CATALOG_ACL_H
#define ZQ_CATALOG_ACL_H

#include "server/foundation/c.h"

#define ACL_INSERT (1 << 0)
#define ACL_SELECT (1 << 1)
#define ACL_UPDATE (1 << 2)
#define ACL_DELETE (1 << 3)
#define ACL_RULE (1 << 4)
#define ACL_REFERENCES (1 << 5)
#define ACL_TRIGGER (1 << 6)
#define ACL_EXECUTE (1 << 7)
#define ACL_USAGE (1 << 8)
#define ACL_CREATE (1 << 9)
#define ACL_CREATE_TEMP (1 << 10)

typedef enum AclResult { ACLCHECK_OK = 0, ACLCHECK_NO_PRIV, ACLCHECK_NOT_OWNER } AclResult;

typedef enum AclObjectKind {
    ACL_KIND_CLASS,
    ACL_KIND_DATABASE,
    ACL_KIND_PROC,
    ACL_KIND_OPER,
    ACL_KIND_TYPE,
    ACL_KIND_LANGUAGE,
    ACL_KIND_NAMESPACE,
    ACL_KIND_OPCLASS,
    ACL_KIND_CONVERSION,
    ACL_KIND_TABLESPACE
} AclObjectKind;

/* All bits of mode must be granted to the role. */
AclResult zq_class_aclcheck(Oid table_oid, Oid roleid, uint32 mode);
AclResult zq_proc_aclcheck(Oid proc_oid, Oid roleid, uint32 mode);
AclResult zq_namespace_aclcheck(Oid nsp_oid, Oid roleid, uint32 mode);
/* ERROR 42501 "permission denied for <kind> %s" or "must be owner of
 * <kind> %s" unless the result is ACLCHECK_OK. */
void aclcheck_error(AclResult aclerr, AclObjectKind objectkind, const char *objectname);

#endif
