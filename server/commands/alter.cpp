/*
 * Generic ALTER dispatch (see alter.h).
 *
 * Each statement names the object by kind; the routine of the command that
 * owns the kind does the work and all its checks.  OWNER TO resolves the
 * new owner first, so an unknown role fails the same way for every kind.
 * Kinds whose commands are not built yet answer 0A000 "<statement> is not
 * available yet".
 */
#include "server/commands/alter.h"

#include "server/catalog/lsyscache.h"
#include "server/commands/dbcommands.h"
#include "server/commands/defrem.h"
#include "server/commands/user.h"
#include "server/foundation/elog.h"
#include "server/nodes/value.h"

namespace
{

[[noreturn]] void not_available(const char *what)
{
    ereport(ERROR,
            (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not available yet", what)));
    __builtin_unreachable();
}

} // namespace

void ExecRenameStmt(RenameStmt *stmt)
{
    switch (stmt->objectKind) {
    case OBJECT_DATABASE:
        RenameDatabase(stmt->subobject, stmt->newname);
        break;
    case OBJECT_ROLE:
        RenameRole(stmt->subobject, stmt->newname);
        break;
    case OBJECT_AGGREGATE:
        RenameAggregate(stmt->qualifiedName, (TypeName *)linitial(stmt->argTypes),
                        stmt->newname);
        break;
    case OBJECT_CONVERSION:
        RenameConversion(stmt->qualifiedName, stmt->newname);
        break;
    case OBJECT_FUNCTION:
        RenameFunction(stmt->qualifiedName, stmt->argTypes, stmt->newname);
        break;
    case OBJECT_LANGUAGE:
        RenameLanguage(stmt->subobject, stmt->newname);
        break;
    case OBJECT_OPCLASS:
        RenameOpClass(stmt->qualifiedName, stmt->subobject, stmt->newname);
        break;
    case OBJECT_COLUMN:
    case OBJECT_INDEX:
    case OBJECT_SCHEMA:
    case OBJECT_TABLE:
    case OBJECT_TABLESPACE:
    case OBJECT_TRIGGER:
        not_available("this ALTER ... RENAME TO");
    default:
        elog(ERROR, "unrecognized rename stmt type: %d", (int)stmt->objectKind);
    }
}

void ExecAlterObjectSchemaStmt(AlterObjectSchemaStmt *stmt)
{
    switch (stmt->objectKind) {
    case OBJECT_AGGREGATE:
    case OBJECT_FUNCTION:
        AlterFunctionNamespace(stmt->qualifiedName, stmt->argTypes, stmt->newschema);
        break;
    case OBJECT_DOMAIN:
    case OBJECT_TYPE:
    case OBJECT_SEQUENCE:
    case OBJECT_TABLE:
        not_available("this ALTER ... SET SCHEMA");
    default:
        elog(ERROR, "unrecognized AlterObjectSchemaStmt type: %d", (int)stmt->objectKind);
    }
}

void ExecAlterOwnerStmt(AlterOwnerStmt *stmt)
{
    Oid newowner = get_roleid_checked(stmt->newowner);
    switch (stmt->objectKind) {
    case OBJECT_DATABASE:
        AlterDatabaseOwner(strVal(linitial(stmt->qualifiedName)), newowner);
        break;
    case OBJECT_AGGREGATE:
        AlterAggregateOwner(stmt->qualifiedName, (TypeName *)linitial(stmt->argTypes),
                            newowner);
        break;
    case OBJECT_CONVERSION:
        AlterConversionOwner(stmt->qualifiedName, newowner);
        break;
    case OBJECT_FUNCTION:
        AlterFunctionOwner(stmt->qualifiedName, stmt->argTypes, newowner);
        break;
    case OBJECT_OPCLASS:
        AlterOpClassOwner(stmt->qualifiedName, stmt->accessMethod, newowner);
        break;
    case OBJECT_OPERATOR:
        AlterOperatorOwner(stmt->qualifiedName, (TypeName *)linitial(stmt->argTypes),
                           (TypeName *)lsecond(stmt->argTypes), newowner);
        break;
    case OBJECT_DOMAIN:
    case OBJECT_TYPE:
    case OBJECT_SCHEMA:
    case OBJECT_TABLESPACE:
        not_available("this ALTER ... OWNER TO");
    default:
        elog(ERROR, "unrecognized AlterOwnerStmt type: %d", (int)stmt->objectKind);
    }
}
