/*
 * Privileges of catalog objects: GRANT and REVOKE, the privilege checks of
 * relations, databases, functions, languages, schemas and tablespaces, the
 * ownership tests of every owned kind, and the standard permission errors
 * (aclchk.cpp).  Superusers pass every check except two fixed ones: INSERT,
 * UPDATE and DELETE on system catalogs need rolcatupdate (or system table
 * changes enabled), and nobody may create in the global tablespace.
 */
#ifndef ZQ_CATALOG_ACLCHK_H
#define ZQ_CATALOG_ACLCHK_H

#include "server/foundation/c.h"
#include "server/types/acl.h"

struct GrantStmt;

typedef enum AclResult { ACLCHECK_OK = 0, ACLCHECK_NO_PRIV = 1, ACLCHECK_NOT_OWNER = 2 } AclResult;

/* The kind of object named in permission errors. */
typedef enum AclKind {
    ACL_KIND_CLASS = 0,
    ACL_KIND_DATABASE = 1,
    ACL_KIND_PROC = 2,
    ACL_KIND_OPER = 3,
    ACL_KIND_TYPE = 4,
    ACL_KIND_LANGUAGE = 5,
    ACL_KIND_NAMESPACE = 6,
    ACL_KIND_OPCLASS = 7,
    ACL_KIND_CONVERSION = 8,
    ACL_KIND_TABLESPACE = 9,
    MAX_ACL_KIND
} AclKind;

/* Whether catalog rows may be changed without rolcatupdate (switch -O;
 * defined with the backend's switches). */
extern bool allowSystemTableMods;

void ExecuteGrantStmt(struct GrantStmt *stmt);

/* The subset of mask that roleid holds on the object. */
AclRights zq_class_aclmask(Oid table_oid, Oid roleid, AclRights mask, AclMaskHow how);

/* OK when roleid holds any of mode on the object. */
AclResult zq_class_aclcheck(Oid table_oid, Oid roleid, AclRights mode);
AclResult zq_database_aclcheck(Oid db_oid, Oid roleid, AclRights mode);
AclResult zq_proc_aclcheck(Oid proc_oid, Oid roleid, AclRights mode);
AclResult zq_language_aclcheck(Oid lang_oid, Oid roleid, AclRights mode);
AclResult zq_namespace_aclcheck(Oid nsp_oid, Oid roleid, AclRights mode);
AclResult zq_tablespace_aclcheck(Oid spc_oid, Oid roleid, AclRights mode);

/* Whether roleid owns the object (or is a superuser, or has the owner's
 * privileges). */
bool zq_class_ownercheck(Oid class_oid, Oid roleid);
bool zq_type_ownercheck(Oid type_oid, Oid roleid);
bool zq_oper_ownercheck(Oid oper_oid, Oid roleid);
bool zq_proc_ownercheck(Oid proc_oid, Oid roleid);
bool zq_namespace_ownercheck(Oid nsp_oid, Oid roleid);
bool zq_tablespace_ownercheck(Oid spc_oid, Oid roleid);
bool zq_opclass_ownercheck(Oid opc_oid, Oid roleid);
bool zq_database_ownercheck(Oid db_oid, Oid roleid);
bool zq_conversion_ownercheck(Oid conv_oid, Oid roleid);

/* ERROR 42501 for a failed check; nothing for ACLCHECK_OK. */
void aclcheck_error(AclResult aclerr, AclKind objectkind, const char *objectname);

#endif
