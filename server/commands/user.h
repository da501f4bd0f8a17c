/*
 * Role commands: CREATE/ALTER/DROP ROLE (also spelled USER and GROUP),
 * ALTER ROLE ... SET/RESET, ALTER ROLE ... RENAME TO and GRANT/REVOKE of
 * role membership.
 */
#ifndef ZQ_COMMANDS_USER_H
#define ZQ_COMMANDS_USER_H

#include "server/nodes/parsenodes.h"

/* Setting password_encryption.  Passwords are stored hashed whatever its
 * value; off only adds a notice that they are. */
extern bool Password_encryption;

void CreateRole(CreateRoleStmt *stmt);
void AlterRole(AlterRoleStmt *stmt);
void AlterRoleSet(AlterRoleSetStmt *stmt);
void DropRole(DropRoleStmt *stmt);
void RenameRole(const char *oldname, const char *newname);
void GrantRole(GrantRoleStmt *stmt);

/* True for a superuser, else the current role's rolcreaterole. */
bool have_createrole_privilege(void);
/* The OIDs of the named roles, in order; ERROR 42704 for an unknown one. */
List *roleNamesToIds(List *memberNames);

/* Membership changes; the name and OID lists run in parallel. */
void AddRoleMems(const char *rolename, Oid roleid, List *memberNames, List *memberIds,
                 Oid grantorId, bool admin_opt);
void DelRoleMems(const char *rolename, Oid roleid, List *memberNames, List *memberIds,
                 bool admin_opt);

#endif
