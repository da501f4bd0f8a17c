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

#include "server/catalog/aclchk.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/commands/dbcommands.h"
#include "server/commands/defrem.h"
#include "server/commands/schemacmds.h"
#include "server/commands/tablecmds.h"
#include "server/commands/trigger.h"
#include "server/commands/tablespace.h"
#include "server/commands/typecmds.h"
#include "server/commands/user.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/value.h"
#include "server/parser/parse_clause.h"
#include "server/process/utility.h"

namespace
{

/* Column, index and table renames: the user must own the relation and,
 * for a new relation name, be able to create in its schema. */
void rename_relation_or_column(RenameStmt *stmt)
{
    // Ownership is settled before either kind of rename, so both paths below rely on it.
    CheckRelationOwnership(stmt->relation, true);
    Oid relid = RangeVarGetRelid(stmt->relation, false);
    // A new column name adds nothing to the schema, so this path returns before the CREATE check.
    if (stmt->objectKind == OBJECT_COLUMN) {
        // The inheritance option of the statement decides whether child tables' columns are
        // renamed as well.
        renameatt(relid, stmt->subobject, stmt->newname,
                  interpretInhOption(stmt->relation->inhOpt), false);
        return;
    }
    // A rename does not move the relation, so the schema to check is the one it is already in,
    // found from its OID and not from the statement, which may leave the schema out.
    Oid namespaceId = get_rel_namespace(relid);
    AclResult aclresult = zq_namespace_aclcheck(namespaceId, GetUserId(), ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(namespaceId));
    renamerel(relid, stmt->newname);
}

} // namespace

void ExecRenameStmt(RenameStmt *stmt)
{
    // Kinds with a plain name carry it in subobject, those that can be schema-qualified in
    // qualifiedName, and those tied to a table in relation. A new kind must read the field its
    // grammar rule fills.
    switch (stmt->objectKind) {
    case OBJECT_DATABASE:
        RenameDatabase(stmt->subobject, stmt->newname);
        break;
    case OBJECT_ROLE:
        RenameRole(stmt->subobject, stmt->newname);
        break;
    case OBJECT_AGGREGATE:
        // The list must have a first cell, but the type in it may be null: RenameAggregate takes
        // that as an aggregate over "any".
        RenameAggregate(stmt->qualifiedName, (TypeName *)linitial(stmt->argTypes),
                        stmt->newname);
        break;
    case OBJECT_COLUMN:
    case OBJECT_INDEX:
    case OBJECT_TABLE:
        // Indexes and tables are handled alike; only the column kind is told apart inside.
        rename_relation_or_column(stmt);
        break;
    case OBJECT_SCHEMA:
        RenameSchema(stmt->subobject, stmt->newname);
        break;
    case OBJECT_TABLESPACE:
        RenameTableSpace(stmt->subobject, stmt->newname);
        break;
    case OBJECT_CONVERSION:
        RenameConversion(stmt->qualifiedName, stmt->newname);
        break;
    case OBJECT_FUNCTION:
        // Functions can be overloaded, so the whole argument list goes along to pick one.
        RenameFunction(stmt->qualifiedName, stmt->argTypes, stmt->newname);
        break;
    case OBJECT_LANGUAGE:
        RenameLanguage(stmt->subobject, stmt->newname);
        break;
    case OBJECT_OPCLASS:
        // Operator class names are unique only within an access method, so subobject goes along
        // here to complete the name; the owner change below has an accessMethod field for this.
        RenameOpClass(stmt->qualifiedName, stmt->subobject, stmt->newname);
        break;
    case OBJECT_TRIGGER:
        // Ownership of the trigger's table is checked here, before the call; subobject is the
        // trigger's present name.
        CheckRelationOwnership(stmt->relation, true);
        renametrig(RangeVarGetRelid(stmt->relation, false), stmt->subobject, stmt->newname);
        break;
    default:
        // An unlisted kind is an internal error, not a user's mistake, hence elog without an error
        // code.
        elog(ERROR, "unrecognized rename stmt type: %d", (int)stmt->objectKind);
    }
}

void ExecAlterObjectSchemaStmt(AlterObjectSchemaStmt *stmt)
{
    switch (stmt->objectKind) {
    // An aggregate is a zq_proc row like a function, so one routine moves both.
    case OBJECT_AGGREGATE:
    case OBJECT_FUNCTION:
        AlterFunctionNamespace(stmt->qualifiedName, stmt->argTypes, stmt->newschema);
        break;
    // Domains are types as well and share the type routine, here and in the owner change.
    case OBJECT_DOMAIN:
    case OBJECT_TYPE:
        AlterTypeNamespace(stmt->qualifiedName, stmt->newschema);
        break;
    case OBJECT_SEQUENCE:
    case OBJECT_TABLE:
        // The ownership check comes first, as for a rename.
        CheckRelationOwnership(stmt->relation, true);
        AlterTableNamespace(stmt->relation, stmt->newschema);
        break;
    default:
        elog(ERROR, "unrecognized AlterObjectSchemaStmt type: %d", (int)stmt->objectKind);
    }
}

void ExecAlterOwnerStmt(AlterOwnerStmt *stmt)
{
    Oid newowner = get_roleid_checked(stmt->newowner);
    switch (stmt->objectKind) {
    case OBJECT_DATABASE:
        // This statement has no subobject in use: even an unqualified name arrives as a list,
        // whose first element is the name. Schemas and tablespaces are read the same way.
        AlterDatabaseOwner(strVal(linitial(stmt->qualifiedName)), newowner);
        break;
    case OBJECT_AGGREGATE:
        // As in the rename, a null first type means an aggregate over "any".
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
        // An operator is identified by its name and both operand types, so the list must hold two
        // cells, left operand first.
        AlterOperatorOwner(stmt->qualifiedName, (TypeName *)linitial(stmt->argTypes),
                           (TypeName *)lsecond(stmt->argTypes), newowner);
        break;
    case OBJECT_DOMAIN:
    case OBJECT_TYPE:
        AlterTypeOwner(stmt->qualifiedName, newowner);
        break;
    case OBJECT_SCHEMA:
        AlterSchemaOwner(strVal(linitial(stmt->qualifiedName)), newowner);
        break;
    case OBJECT_TABLESPACE:
        AlterTableSpaceOwner(strVal(linitial(stmt->qualifiedName)), newowner);
        break;
    default:
        elog(ERROR, "unrecognized AlterOwnerStmt type: %d", (int)stmt->objectKind);
    }
}
