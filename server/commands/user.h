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

#endif
