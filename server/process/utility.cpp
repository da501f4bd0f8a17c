/*
 * Utility dispatch and command tags (see utility.h).
 *
 * ProcessUtility first refuses writing statements in a read-only
 * transaction, then runs the statement by its node tag.  Built so far:
 * the transaction statements, SET, SHOW, RESET, CHECKPOINT, LOAD, VACUUM,
 * ANALYZE, the role and database statements, COMMENT ON and the generic
 * ALTER dispatch; the other statements answer 0A000 with their command
 * tag until their commands exist.
 */
#include "server/process/utility.h"

#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/guc.h"
#include "server/foundation/miscadmin.h"
#include "server/process/portal.h"
#include "server/foundation/ps_status.h"
#include "server/commands/alter.h"
#include "server/commands/async.h"
#include "server/commands/comment.h"
#include "server/commands/copy.h"
#include "server/commands/dbcommands.h"
#include "server/commands/domaincmds.h"
#include "server/commands/explain.h"
#include "server/commands/portalcmds.h"
#include "server/commands/defrem.h"
#include "server/commands/prepare.h"
#include "server/commands/user.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/syscache.h"
#include "server/commands/indexcmds.h"
#include "server/commands/lockcmds.h"
#include "server/commands/cluster.h"
#include "server/commands/schemacmds.h"
#include "server/commands/sequence.h"
#include "server/commands/tablecmds.h"
#include "server/commands/trigger.h"
#include "server/commands/tablespace.h"
#include "server/commands/typecmds.h"
#include "server/commands/vacuum.h"
#include "server/commands/view.h"
#include "server/nodes/value.h"
#include "server/process/bgwriter.h"
#include "server/process/pquery.h"
#include "server/process/zequanto.h"
#include "server/rewrite/rewriteDefine.h"
#include "server/rewrite/rewriteRemove.h"
#include "server/storage/file/fd.h"
#include "server/transam/twophase.h"
#include "server/transam/xact.h"

namespace
{

// The answer rests on the node tag alone, not on what the statement would really change. A tag not
// listed falls to the default and passes check_xact_readonly, so a new statement that must be
// refused in a read-only transaction has to be added here as well as to ProcessUtility.
bool is_writing_statement(Node *parsetree)
{
    switch (nodeTag(parsetree)) {
    case T_AlterTableStmt:
    case T_AlterDomainStmt:
    case T_GrantStmt:
    case T_GrantRoleStmt:
    case T_CreateStmt:
    case T_DefineStmt:
    case T_DropStmt:
    case T_TruncateStmt:
    case T_CommentStmt:
    case T_IndexStmt:
    case T_CreateFunctionStmt:
    case T_AlterFunctionStmt:
    case T_RemoveAggrStmt:
    case T_RemoveFuncStmt:
    case T_RemoveOperStmt:
    case T_RenameStmt:
    case T_RuleStmt:
    case T_ViewStmt:
    case T_CreateDomainStmt:
    case T_NewbaseStmt:
    case T_DelbaseStmt:
    case T_CreateSeqStmt:
    case T_AlterSeqStmt:
    case T_CreateTrigStmt:
    case T_DropPropertyStmt:
    case T_CreatePLangStmt:
    case T_DropPLangStmt:
    case T_CreateRoleStmt:
    case T_AlterRoleStmt:
    case T_DropRoleStmt:
    case T_CreateSchemaStmt:
    case T_AlterDatabaseStmt:
    case T_AlterDatabaseSetStmt:
    case T_AlterRoleSetStmt:
    case T_CreateConversionStmt:
    case T_CreateCastStmt:
    case T_DropCastStmt:
    case T_CreateOpClassStmt:
    case T_RemoveOpClassStmt:
    case T_CreateTableSpaceStmt:
    case T_DropTableSpaceStmt:
    case T_AlterObjectSchemaStmt:
    case T_AlterOwnerStmt:
    case T_CompositeTypeStmt:
        return true;
    default:
        return false;
    }
}

// ProcessUtility calls this before it touches the completion tag or dispatches, so a refused
// statement has had no effect. SET is not in the list of writing statements, so SET TRANSACTION
// still runs when the transaction is already read-only.
void check_xact_readonly(Node *parsetree)
{
    if (XactReadOnly && is_writing_statement(parsetree))
        ereport(ERROR,
                (errcode(ERRCODE_READ_ONLY_SQL_TRANSACTION), errmsg("transaction is read-only")));
}

/* The value of a DefElem option list entry as text. */
const char *option_text(DefElem *item)
{
    Node *arg = item->arg;
    // Gives null for a node that is not a String, so callers must be ready for that. The text
    // belongs to the parse tree and is not a copy made here. The argument node must exist, because
    // IsA reads its tag.
    return IsA(arg, String) ? strVal(arg) : nullptr;
}

/* Sets the isolation level and read-only options of a transaction
 * statement (names prefixed for SESSION CHARACTERISTICS). */
void set_transaction_options(List *options, const char *prefix, bool isLocal)
{
    ListCell *lc;
    foreach (lc, options) {
        auto *item = static_cast<DefElem *>(lfirst(lc));
        // Entries with another name are skipped without an error, so one option list can carry
        // things meant for other code, as the savepoint_name entry of SAVEPOINT does.
        if (strcmp(item->defname, "transaction_isolation") != 0 &&
            strcmp(item->defname, "transaction_read_only") != 0)
            continue;
        // With the prefix "default_" the entry transaction_isolation becomes
        // default_transaction_isolation; with the empty prefix the name stays as it is. The filter
        // above lets just two fixed names through, so the length does not depend on user input.
        char name[NAMEDATALEN * 2];
        snprintf(name, sizeof(name), "%s%s", prefix, item->defname);
        // SetZQVariable takes a list of values, as SET supplies it, so the single option value is
        // wrapped in a list of one.
        SetZQVariable(name, list_make1(item->arg), isLocal);
    }
}

// Runs the transaction statement by its kind. The completion tag is written here just when COMMIT
// or PREPARE TRANSACTION ends in a rollback; otherwise it stays as ProcessUtility left it, empty.
// There is no default branch, so a kind without a case would do nothing.
void ProcessTransactionStmt(TransactionStmt *stmt, char *completionTag)
{
    switch (stmt->kind) {
    case TRANS_STMT_BEGIN:
    case TRANS_STMT_START:
        BeginTransactionBlock();
        // The options come after BeginTransactionBlock and are set as local, so that they belong
        // to the block being opened and not to the session. BEGIN READ ONLY, for example, sets
        // transaction_read_only for this transaction alone.
        set_transaction_options(stmt->options, "", true);
        break;
    case TRANS_STMT_COMMIT:
        // A false result means that the transaction was rolled back instead of committed, as
        // happens when an earlier statement in the block failed. The client must learn this, so
        // the tag says ROLLBACK. A caller that passes a tag must give room for at least these 9
        // bytes.
        if (!EndTransactionBlock() && completionTag != nullptr)
            strcpy(completionTag, "ROLLBACK");
        break;
    case TRANS_STMT_ROLLBACK:
        UserAbortTransactionBlock();
        break;
    case TRANS_STMT_SAVEPOINT: {
        char *name = nullptr;
        // The check for an open transaction block comes before the options are read, since a
        // savepoint has no meaning outside one. The string names the statement for the error
        // message.
        RequireTransactionChain(stmt, "SAVEPOINT");
        ListCell *cell;
        // The loop does not stop at the first match, so with several savepoint_name entries the
        // last one would count.
        foreach (cell, stmt->options) {
            auto *elem = static_cast<DefElem *>(lfirst(cell));
            if (strcmp(elem->defname, "savepoint_name") == 0)
                name = const_cast<char *>(option_text(elem));
        }
        // The parse tree must hold a savepoint_name entry whose value is a String; option_text
        // gives null for another node type, which fails here too.
        Assert(name != nullptr);
        DefineSavepoint(name);
        break;
    }
    case TRANS_STMT_RELEASE:
        RequireTransactionChain(stmt, "RELEASE SAVEPOINT");
        // RELEASE and ROLLBACK TO pass the whole option list on, whereas SAVEPOINT takes the name
        // out here. A change to how the name is stored in the options therefore affects both this
        // function and the two callees.
        ReleaseSavepoint(stmt->options);
        break;
    case TRANS_STMT_ROLLBACK_TO:
        RequireTransactionChain(stmt, "ROLLBACK TO SAVEPOINT");
        RollbackToSavepoint(stmt->options);
        break;
    case TRANS_STMT_PREPARE:
        // As with COMMIT, a false result means that the transaction was not prepared but rolled
        // back, and the tag tells the client so.
        if (!PrepareTransactionBlock(stmt->globalId) && completionTag != nullptr)
            strcpy(completionTag, "ROLLBACK");
        break;
    case TRANS_STMT_COMMIT_PREPARED:
    case TRANS_STMT_ROLLBACK_PREPARED:
        // Both statements act on a transaction prepared earlier, not on the current one, and must
        // not run inside a transaction block. The guard therefore comes before
        // FinishPreparedTransaction.
        PreventTransactionChain(stmt, stmt->kind == TRANS_STMT_COMMIT_PREPARED
                                          ? "COMMIT PREPARED"
                                          : "ROLLBACK PREPARED");
        // The second argument chooses the outcome: true commits the prepared transaction, false
        // rolls it back.
        FinishPreparedTransaction(stmt->globalId, stmt->kind == TRANS_STMT_COMMIT_PREPARED);
        break;
    }
}

// Splits SET into three routes by an exact, case-sensitive name. SET TRANSACTION changes the
// settings of the current transaction, SESSION CHARACTERISTICS changes the matching settings with
// "default_" in front, and any other name goes to SetZQVariable with its arguments unchanged.
void ProcessVariableSet(VariableSetStmt *n)
{
    if (strcmp(n->name, "TRANSACTION") == 0)
        set_transaction_options(n->args, "", n->isLocal);
    else if (strcmp(n->name, "SESSION CHARACTERISTICS") == 0)
        set_transaction_options(n->args, "default_", n->isLocal);
    else
        SetZQVariable(n->name, n->args, n->isLocal);
}

const char *tag_of_define(ObjectKind kind)
{
    switch (kind) {
    case OBJECT_AGGREGATE:
        return "CREATE AGGREGATE";
    case OBJECT_OPERATOR:
        return "CREATE OPERATOR";
    case OBJECT_TYPE:
        return "CREATE TYPE";
    default:
        return "???";
    }
}

const char *tag_of_drop(ObjectKind kind)
{
    switch (kind) {
    case OBJECT_CONVERSION:
        return "DROP CONVERSION";
    case OBJECT_DOMAIN:
        return "DROP DOMAIN";
    case OBJECT_INDEX:
        return "DROP INDEX";
    case OBJECT_SCHEMA:
        return "DROP SCHEMA";
    case OBJECT_SEQUENCE:
        return "DROP SEQUENCE";
    case OBJECT_TABLE:
        return "DROP TABLE";
    case OBJECT_TYPE:
        return "DROP TYPE";
    case OBJECT_VIEW:
        return "DROP VIEW";
    default:
        return "???";
    }
}

// A renamed column reports ALTER TABLE, because the statement the user wrote is ALTER TABLE ...
// RENAME COLUMN. The tag plays no part in dispatch: ExecRenameStmt gets the statement whatever is
// returned here.
const char *tag_of_rename(ObjectKind kind)
{
    switch (kind) {
    case OBJECT_AGGREGATE:
        return "ALTER AGGREGATE";
    case OBJECT_COLUMN:
    case OBJECT_TABLE:
        return "ALTER TABLE";
    case OBJECT_CONVERSION:
        return "ALTER CONVERSION";
    case OBJECT_DATABASE:
        return "ALTER DATABASE";
    case OBJECT_FUNCTION:
        return "ALTER FUNCTION";
    case OBJECT_INDEX:
        return "ALTER INDEX";
    case OBJECT_LANGUAGE:
        return "ALTER LANGUAGE";
    case OBJECT_OPCLASS:
        return "ALTER OPERATOR CLASS";
    case OBJECT_ROLE:
        return "ALTER ROLE";
    case OBJECT_SCHEMA:
        return "ALTER SCHEMA";
    case OBJECT_TABLESPACE:
        return "ALTER TABLESPACE";
    case OBJECT_TRIGGER:
        return "ALTER TRIGGER";
    default:
        return "???";
    }
}

const char *tag_of_set_schema(ObjectKind kind)
{
    switch (kind) {
    case OBJECT_AGGREGATE:
        return "ALTER AGGREGATE";
    case OBJECT_DOMAIN:
        return "ALTER DOMAIN";
    case OBJECT_FUNCTION:
        return "ALTER FUNCTION";
    case OBJECT_SEQUENCE:
        return "ALTER SEQUENCE";
    case OBJECT_TABLE:
        return "ALTER TABLE";
    case OBJECT_TYPE:
        return "ALTER TYPE";
    default:
        return "???";
    }
}

// Gives the tag for ALTER ... OWNER TO. The list differs from those for renaming and SET SCHEMA,
// as operators appear only here and tables do not appear at all, so the three helpers cannot be
// merged without changing some tags.
const char *tag_of_owner(ObjectKind kind)
{
    switch (kind) {
    case OBJECT_AGGREGATE:
        return "ALTER AGGREGATE";
    case OBJECT_CONVERSION:
        return "ALTER CONVERSION";
    case OBJECT_DATABASE:
        return "ALTER DATABASE";
    case OBJECT_DOMAIN:
        return "ALTER DOMAIN";
    case OBJECT_FUNCTION:
        return "ALTER FUNCTION";
    case OBJECT_OPCLASS:
        return "ALTER OPERATOR CLASS";
    case OBJECT_OPERATOR:
        return "ALTER OPERATOR";
    case OBJECT_SCHEMA:
        return "ALTER SCHEMA";
    case OBJECT_TABLESPACE:
        return "ALTER TABLESPACE";
    case OBJECT_TYPE:
        return "ALTER TYPE";
    default:
        return "???";
    }
}

// BEGIN and START TRANSACTION run the same code in ProcessTransactionStmt but keep separate tags,
// while ROLLBACK TO SAVEPOINT shares the tag of a full ROLLBACK.
const char *tag_of_transaction(TransactionStmtKind kind)
{
    switch (kind) {
    case TRANS_STMT_BEGIN:
        return "BEGIN";
    case TRANS_STMT_START:
        return "START TRANSACTION";
    case TRANS_STMT_COMMIT:
        return "COMMIT";
    case TRANS_STMT_ROLLBACK:
    case TRANS_STMT_ROLLBACK_TO:
        return "ROLLBACK";
    case TRANS_STMT_SAVEPOINT:
        return "SAVEPOINT";
    case TRANS_STMT_RELEASE:
        return "RELEASE";
    case TRANS_STMT_PREPARE:
        return "PREPARE TRANSACTION";
    case TRANS_STMT_COMMIT_PREPARED:
        return "COMMIT PREPARED";
    case TRANS_STMT_ROLLBACK_PREPARED:
        return "ROLLBACK PREPARED";
    }
    // Reached just for a value outside the cases above. With no default label, a compiler that
    // checks switches over enums can point out a newly added kind.
    return "???";
}

// An unchecked cast: the caller must have looked at nodeTag first and name the struct that belongs
// to that tag. It works because node structs start with the tag, so a pointer to Node and one to
// the full struct have the same address.
template <typename T> T *as(Node *node)
{
    return reinterpret_cast<T *>(node);
}

/* The messages of DROP for each relation kind: the SQLSTATE and text of a
 * missing relation, the text of a relation of another kind, and the hint
 * naming the DROP that removes a relation of this kind. */
struct DropMessages {
    // The search key of drop_messages, holding the same letters as relkind in the catalog row.
    char kind;
    int nonexistent_code;
    // This text and nota_msg are used as format strings and must contain exactly one %s, for the
    // relation name.
    const char *nonexistent_msg;
    const char *nota_msg;
    // Printed through "%s", so it is plain text and takes no arguments.
    const char *drophint_msg;
};

// One row per relation kind. relkind_of_drop does not return 'c', so that row serves just for its
// hint, when DROP TABLE, for instance, names the relation of a composite type. Missing indexes and
// types report an undefined object, the other kinds an undefined table.
constexpr DropMessages msgstringarray[] = {
    {'r', ERRCODE_UNDEFINED_TABLE, "table \"%s\" does not exist", "\"%s\" is not a table",
     "Use DROP TABLE to remove a table."},
    {'S', ERRCODE_UNDEFINED_TABLE, "sequence \"%s\" does not exist", "\"%s\" is not a sequence",
     "Use DROP SEQUENCE to remove a sequence."},
    {'v', ERRCODE_UNDEFINED_TABLE, "view \"%s\" does not exist", "\"%s\" is not a view",
     "Use DROP VIEW to remove a view."},
    {'i', ERRCODE_UNDEFINED_OBJECT, "index \"%s\" does not exist", "\"%s\" is not an index",
     "Use DROP INDEX to remove an index."},
    {'c', ERRCODE_UNDEFINED_OBJECT, "type \"%s\" does not exist", "\"%s\" is not a type",
     "Use DROP TYPE to remove a type."},
};

const DropMessages *drop_messages(char relkind)
{
    for (const DropMessages &m : msgstringarray)
        if (m.kind == relkind)
            return &m;
    // Null for a kind without a row, such as 't'. For the kind the user asked to drop this must
    // not happen; for the kind that was found it is allowed and only costs the hint.
    return nullptr;
}

/* The relation kind a DROP of the object kind removes. */
char relkind_of_drop(ObjectKind kind)
{
    // The zero character means that the object is not dropped as a relation. drop_is_available
    // relies on this, so adding a kind here also makes its DROP pass that test.
    switch (kind) {
    case OBJECT_TABLE: return 'r';
    case OBJECT_SEQUENCE: return 'S';
    case OBJECT_VIEW: return 'v';
    case OBJECT_INDEX: return 'i';
    default: return '\0';
    }
}

// Looks up the message by the kind the DROP asked for, as there is no relation whose own kind
// could be used. DROP VIEW x on a missing name gives: view "x" does not exist.
[[noreturn]] void DropErrorMsgNonExistent(const char *relname, char rightkind)
{
    const DropMessages *rentry = drop_messages(rightkind);
    Assert(rentry != nullptr);
    ereport(ERROR, (errcode(rentry->nonexistent_code), errmsg(rentry->nonexistent_msg, relname)));
    // An ERROR report does not return, so this is not reached; it backs the noreturn promise for
    // the compiler.
    abort();
}

// The wanted kind supplies the message and the kind found supplies the hint. DROP TABLE v on a
// view gives: "v" is not a table, with the hint to use DROP VIEW.
[[noreturn]] void DropErrorMsgWrongType(const char *relname, char wrongkind, char rightkind)
{
    const DropMessages *rentry = drop_messages(rightkind);
    const DropMessages *wentry = drop_messages(wrongkind);
    Assert(rentry != nullptr);
    // The kind found may have no row in the table; the report then goes out without a hint.
    ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg(rentry->nota_msg, relname),
                    wentry != nullptr ? errhint("%s", wentry->drophint_msg) : 0));
    abort();
}

/* The named relation must be of the kind the DROP names, and the user must
 * own it or its schema; system catalogs only with system table changes. */
void CheckDropPermissions(RangeVar *rel, ObjectKind kind)
{
    char rightkind = relkind_of_drop(kind);
    // The flag lets the lookup return an invalid OID for a missing relation instead of failing, so
    // that the error can name the kind of object the user tried to drop.
    Oid relOid = RangeVarGetRelid(rel, true);
    if (!OidIsValid(relOid))
        DropErrorMsgNonExistent(rel->relname, rightkind);
    HeapTuple tuple = SearchSysCache(CACHE_REL_BY_OID, ObjectIdGetDatum(relOid), 0, 0, 0);
    // The name was just resolved, so a missing catalog row is an internal error and not a mistake
    // of the user.
    if (!HeapTupleIsValid(tuple))
        elog(ERROR, "cache lookup failed for relation %u", relOid);
    auto *classform = (Form_zq_class)GETSTRUCT(tuple);
    // Both values are copied out first because classform points into the cached tuple, which must
    // not be read after ReleaseSysCache.
    char relkind = classform->relkind;
    Oid nspOid = classform->relnamespace;
    ReleaseSysCache(tuple);
    // The kind is compared before ownership, so a user who names the wrong kind gets that error
    // even without owning the relation.
    if (relkind != rightkind)
        DropErrorMsgWrongType(rel->relname, relkind, rightkind);
    // Either ownership is enough: the error comes only when the user owns neither the relation nor
    // its schema.
    if (!zq_class_ownercheck(relOid, GetUserId()) &&
        !zq_namespace_ownercheck(nspOid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, rel->relname);
    if (!allowSystemTableMods && IsSystemNamespace(nspOid))
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied: \"%s\" is a system catalog", rel->relname)));
}

// Drops the targets one by one in the order written, with lookup and permission check done for
// each just before its own drop. Naming the same table twice therefore fails on the second entry,
// because the first drop is visible by then. ProcessUtility must have tested the object kind with
// drop_is_available.
void ProcessDropStmt(DropStmt *stmt)
{
    ListCell *lc;
    foreach (lc, stmt->targets) {
        auto *names = (List *)lfirst(lc);
        // Schemas, domains, conversions and types are not named as relations, so these four
        // branches hand the name list to their own command and skip the relation checks below.
        if (stmt->objectKind == OBJECT_SCHEMA) {
            RemoveSchema(names, stmt->dropBehavior);
            continue;
        }
        if (stmt->objectKind == OBJECT_DOMAIN) {
            RemoveDomain(names, stmt->dropBehavior);
            CommandCounterIncrement();
            continue;
        }
        if (stmt->objectKind == OBJECT_CONVERSION) {
            DropConversionCommand(names, stmt->dropBehavior);
            CommandCounterIncrement();
            continue;
        }
        if (stmt->objectKind == OBJECT_TYPE) {
            RemoveType(names, stmt->dropBehavior);
            CommandCounterIncrement();
            continue;
        }
        RangeVar *rel = makeRangeVarFromNameList(names);
        // From here on the kind is table, sequence, view or index. This call also makes sure that
        // the relation found is of that kind, which matters because tables and sequences share
        // RemoveRelation: DROP TABLE on a sequence is stopped here.
        CheckDropPermissions(rel, stmt->objectKind);
        switch (stmt->objectKind) {
        case OBJECT_TABLE:
        case OBJECT_SEQUENCE:
            RemoveRelation(rel, stmt->dropBehavior);
            break;
        case OBJECT_VIEW:
            RemoveView(rel, stmt->dropBehavior);
            break;
        case OBJECT_INDEX:
            RemoveIndex(rel, stmt->dropBehavior);
            break;
        // Not reached for a kind that passed drop_is_available, since the others were handled
        // before the relation lookup.
        default:
            Assert(false);
        }
        /* Later drops may depend on the effects of this one. */
        CommandCounterIncrement();
    }
}

void ProcessReindexStmt(ReindexStmt *stmt)
{
    switch (stmt->objectKind) {
    case OBJECT_INDEX:
        // Passing false leaves system catalogs open to reindexing by their owner, unlike CREATE
        // INDEX, which passes true.
        CheckRelationOwnership(stmt->relation, false);
        ReindexIndex(stmt->relation);
        break;
    case OBJECT_TABLE:
        CheckRelationOwnership(stmt->relation, false);
        ReindexTable(stmt->relation);
        break;
    case OBJECT_DATABASE:
        // No ownership check is made at this level for a whole database; the name and the two
        // scope flags go straight to the command.
        ReindexDatabase(stmt->name, stmt->includeSystem, stmt->includeUser);
        break;
    default:
        elog(ERROR, "unrecognized object type: %d", (int)stmt->objectKind);
    }
}

/* ALTER DOMAIN by its subcommand letter. */
void ProcessAlterDomainStmt(AlterDomainStmt *stmt)
{
    switch (stmt->action) {
    case 'T':
        AlterDomainDefault(stmt->typeName, stmt->definition);
        break;
    case 'N':
        // The flag is the wanted NOT NULL state, so 'N' removes the constraint and 'O' sets it.
        AlterDomainNotNull(stmt->typeName, false);
        break;
    case 'O':
        AlterDomainNotNull(stmt->typeName, true);
        break;
    case 'C':
        AlterDomainAddConstraint(stmt->typeName, stmt->definition);
        break;
    case 'X':
        AlterDomainDropConstraint(stmt->typeName, stmt->name, stmt->dropBehavior);
        break;
    default:
        elog(ERROR, "unrecognized alter domain type: %d", (int)stmt->action);
    }
}

/* The DROP kinds this dispatcher runs; the rest are not available yet. */
bool drop_is_available(ObjectKind kind)
{
    if (kind == OBJECT_DOMAIN)
        return true;
    // relkind_of_drop covers tables, sequences, views and indexes; the kinds compared by name are
    // those that ProcessDropStmt handles before its relation lookup. The two functions must accept
    // the same kinds.
    return kind == OBJECT_SCHEMA || kind == OBJECT_CONVERSION || kind == OBJECT_TYPE ||
           relkind_of_drop(kind) != '\0';
}

} // namespace

// Requires the current user to own the relation itself; owning its schema is not enough, in
// contrast to CheckDropPermissions. With noCatalogs, a relation in a system schema is refused even
// to its owner unless system table changes are allowed.
void CheckRelationOwnership(RangeVar *rel, bool noCatalogs)
{
    // With false a missing relation is an error inside the lookup, so the OID is valid afterwards.
    Oid relOid = RangeVarGetRelid(rel, false);
    if (!zq_class_ownercheck(relOid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, rel->relname);
    if (noCatalogs && !allowSystemTableMods && IsSystemNamespace(get_rel_namespace(relOid)))
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied: \"%s\" is a system catalog", rel->relname)));
}

// Runs one utility statement. The node tag chooses the case, and as<> then gives the statement its
// real type. Rows go to dest, and completionTag may be null. Kinds without a case, and object
// kinds refused inside a case, end at not_available, which raises an error.
void ProcessUtility(Node *parsetree, ParamListInfo params, DestReceiver *dest,
                    char *completionTag)
{
    check_xact_readonly(parsetree);
    // An empty tag on return means that no command wrote one of its own; only some of the commands
    // below receive the buffer.
    if (completionTag != nullptr)
        completionTag[0] = '\0';

    switch (nodeTag(parsetree)) {
    case T_TransactionStmt:
        ProcessTransactionStmt(as<TransactionStmt>(parsetree), completionTag);
        break;
    case T_DeclareCursorStmt:
        PerformCursorOpen(as<DeclareCursorStmt>(parsetree), params);
        break;
    case T_ClosePortalStmt:
        PerformPortalClose(as<ClosePortalStmt>(parsetree)->portalname);
        break;
    case T_FetchStmt:
        PerformPortalFetch(as<FetchStmt>(parsetree), dest, completionTag);
        break;
    case T_PrepareStmt:
        PrepareQuery(as<PrepareStmt>(parsetree));
        break;
    case T_ExecuteStmt:
        ExecuteQuery(as<ExecuteStmt>(parsetree), params, dest, completionTag);
        break;
    case T_DeallocateStmt:
        DeallocateQuery(as<DeallocateStmt>(parsetree));
        break;
    case T_ExplainStmt:
        ExplainQuery(as<ExplainStmt>(parsetree), params, dest);
        break;
    case T_VariableSetStmt:
        ProcessVariableSet(as<VariableSetStmt>(parsetree));
        break;
    case T_VariableShowStmt:
        GetZQVariable(as<VariableShowStmt>(parsetree)->name, dest);
        break;
    case T_VariableResetStmt:
        ResetZQVariable(as<VariableResetStmt>(parsetree)->name);
        break;
    case T_LoadStmt:
        // The check comes before any file is touched, because a loaded library runs its code
        // inside the server process.
        if (!superuser())
            ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                            errmsg("must be superuser to do LOAD")));
        closeAllVfds();
        load_file(as<LoadStmt>(parsetree)->fileName);
        break;
    case T_CreateRoleStmt:
        CreateRole(as<CreateRoleStmt>(parsetree));
        break;
    case T_AlterRoleStmt:
        AlterRole(as<AlterRoleStmt>(parsetree));
        break;
    case T_AlterRoleSetStmt:
        AlterRoleSet(as<AlterRoleSetStmt>(parsetree));
        break;
    case T_DropRoleStmt:
        DropRole(as<DropRoleStmt>(parsetree));
        break;
    case T_GrantStmt:
        ExecuteGrantStmt(as<GrantStmt>(parsetree));
        break;
    case T_GrantRoleStmt:
        GrantRole(as<GrantRoleStmt>(parsetree));
        break;
    case T_NewbaseStmt:
        newbase(as<NewbaseStmt>(parsetree));
        break;
    case T_DelbaseStmt:
        delbase(as<DelbaseStmt>(parsetree)->databaseName);
        break;
    case T_AlterDatabaseStmt:
        AlterDatabase(as<AlterDatabaseStmt>(parsetree));
        break;
    case T_AlterDatabaseSetStmt:
        AlterDatabaseSet(as<AlterDatabaseSetStmt>(parsetree));
        break;
    case T_CommentStmt:
        CommentObject(as<CommentStmt>(parsetree));
        break;
    case T_RenameStmt:
        ExecRenameStmt(as<RenameStmt>(parsetree));
        break;
    case T_AlterObjectSchemaStmt:
        ExecAlterObjectSchemaStmt(as<AlterObjectSchemaStmt>(parsetree));
        break;
    case T_AlterOwnerStmt:
        ExecAlterOwnerStmt(as<AlterOwnerStmt>(parsetree));
        break;
    case T_AlterTableStmt:
        AlterTable(as<AlterTableStmt>(parsetree));
        break;
    case T_ClusterStmt:
        cluster(as<ClusterStmt>(parsetree));
        break;
    case T_VacuumStmt:
        // VACUUM and a plain ANALYZE arrive as the same node; its doVacuum field tells them apart,
        // as the command tag shows.
        vacuum(as<VacuumStmt>(parsetree), NIL);
        break;
    case T_CheckPointStmt:
        if (!superuser())
            ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                            errmsg("must be superuser to do CHECKPOINT")));
        RequestCheckpoint(true, false);
        break;
    case T_CreateStmt: {
        // The letter 'r' asks for an ordinary table, the same code that CheckDropPermissions later
        // expects for DROP TABLE. The returned OID lets the next step find the table without
        // another name lookup.
        Oid relOid = DefineRelation(as<CreateStmt>(parsetree), 'r');
        /* The TOAST table must see the new relation. */
        CommandCounterIncrement();
        AlterTableCreateToastTable(relOid, true);
        break;
    }
    case T_CreateSeqStmt:
        DefineSequence(as<CreateSeqStmt>(parsetree));
        break;
    case T_AlterSeqStmt:
        AlterSequence(as<AlterSeqStmt>(parsetree));
        break;
    case T_DropStmt:
        // Tested before anything is dropped. A kind such as OBJECT_LANGUAGE gives false here, and
        // as tag_of_drop has no text for it either, the user sees the unrecognized node type
        // error.
        if (!drop_is_available(as<DropStmt>(parsetree)->objectKind))
            goto not_available;
        ProcessDropStmt(as<DropStmt>(parsetree));
        break;
    case T_CopyStmt:
        DoCopy(as<CopyStmt>(parsetree));
        break;
    case T_NotifyStmt:
        // The grammar delivers the notification name as a relation, of which only the last part is
        // used; a schema in front of it has no effect. LISTEN and UNLISTEN read it in the same
        // way, so the names match.
        Async_Notify(as<NotifyStmt>(parsetree)->relation->relname);
        break;
    case T_ListenStmt:
        Async_Listen(as<ListenStmt>(parsetree)->relation->relname);
        break;
    case T_UnlistenStmt:
        Async_Unlisten(as<UnlistenStmt>(parsetree)->relation->relname);
        break;
    case T_CreateFunctionStmt:
        CreateFunction(as<CreateFunctionStmt>(parsetree));
        break;
    case T_AlterFunctionStmt:
        AlterFunction(as<AlterFunctionStmt>(parsetree));
        break;
    case T_RemoveFuncStmt:
        RemoveFunction(as<RemoveFuncStmt>(parsetree));
        break;
    case T_RemoveAggrStmt:
        RemoveAggregate(as<RemoveAggrStmt>(parsetree));
        break;
    case T_RemoveOperStmt:
        RemoveOperator(as<RemoveOperStmt>(parsetree));
        break;
    case T_DefineStmt: {
        auto *stmt = as<DefineStmt>(parsetree);
        // The three kinds share a node type but have separate commands, each taking the name list
        // and the definition list. The kinds must stay in line with tag_of_define.
        if (stmt->objectKind == OBJECT_AGGREGATE)
            DefineAggregate(stmt->names, stmt->definition);
        else if (stmt->objectKind == OBJECT_OPERATOR)
            DefineOperator(stmt->names, stmt->definition);
        else if (stmt->objectKind == OBJECT_TYPE)
            DefineType(stmt->names, stmt->definition);
        else
            goto not_available;
        break;
    }
    case T_CompositeTypeStmt: {
        auto *stmt = as<CompositeTypeStmt>(parsetree);
        DefineCompositeType(stmt->name, stmt->coldeflist);
        break;
    }
    case T_CreateCastStmt:
        CreateCast(as<CreateCastStmt>(parsetree));
        break;
    case T_DropCastStmt:
        DropCast(as<DropCastStmt>(parsetree));
        break;
    case T_CreateOpClassStmt:
        DefineOpClass(as<CreateOpClassStmt>(parsetree));
        break;
    case T_RemoveOpClassStmt:
        RemoveOpClass(as<RemoveOpClassStmt>(parsetree));
        break;
    case T_CreatePLangStmt:
        CreateProceduralLanguage(as<CreatePLangStmt>(parsetree));
        break;
    case T_DropPLangStmt:
        DropProceduralLanguage(as<DropPLangStmt>(parsetree));
        break;
    case T_RuleStmt:
        DefineQueryRewrite(as<RuleStmt>(parsetree));
        break;
    case T_DropPropertyStmt: {
        auto *stmt = as<DropPropertyStmt>(parsetree);
        // Rules and triggers are named within a relation, so its OID is resolved first; a missing
        // relation raises an error before the object kind is even looked at.
        Oid relId = RangeVarGetRelid(stmt->relation, false);
        if (stmt->objectKind == OBJECT_RULE)
            RemoveRewriteRule(relId, stmt->name, stmt->dropBehavior);
        else if (stmt->objectKind == OBJECT_TRIGGER)
            DropTrigger(relId, stmt->name, stmt->dropBehavior);
        else
            goto not_available;
        break;
    }
    case T_CreateTrigStmt:
        CreateTrigger(as<CreateTrigStmt>(parsetree), false);
        break;
    case T_ConstraintsSetStmt:
        AfterTriggerSetState(as<ConstraintsSetStmt>(parsetree));
        break;
    case T_CreateConversionStmt:
        CreateConversionCommand(as<CreateConversionStmt>(parsetree));
        break;
    case T_TruncateStmt:
        ExecuteTruncate(as<TruncateStmt>(parsetree)->relationList);
        break;
    case T_CreateDomainStmt:
        DefineDomain(as<CreateDomainStmt>(parsetree));
        break;
    case T_AlterDomainStmt:
        ProcessAlterDomainStmt(as<AlterDomainStmt>(parsetree));
        break;
    case T_ViewStmt: {
        auto *stmt = as<ViewStmt>(parsetree);
        // The cast is only valid when the view's query has already been through parse analysis and
        // is a Query node, not a raw SELECT.
        DefineView(stmt->relation, (Query *)stmt->query, stmt->orReplace);
        break;
    }
    case T_CreateSchemaStmt:
        CreateSchemaCommand(as<CreateSchemaStmt>(parsetree));
        break;
    case T_IndexStmt: {
        auto *stmt = as<IndexStmt>(parsetree);
        // Ownership is checked here, before DefineIndex is called, and true also refuses indexes
        // on system catalogs.
        CheckRelationOwnership(stmt->relation, true);
        // InvalidOid means that no OID is fixed in advance for the new index. Uniqueness, primary
        // key and constraint status come from the statement, while the last four flags are
        // constants for a plain CREATE INDEX.
        DefineIndex(stmt->relation, stmt->idxname, InvalidOid, stmt->accessMethod,
                    stmt->tableSpace, stmt->indexParams, (Expr *)stmt->whereClause,
                    stmt->rangetable, stmt->unique, stmt->primary, stmt->isconstraint, false,
                    true, false, false);
        break;
    }
    case T_LockStmt:
        LockTableCommand(as<LockStmt>(parsetree));
        break;
    case T_ReindexStmt:
        ProcessReindexStmt(as<ReindexStmt>(parsetree));
        break;
    case T_CreateTableSpaceStmt:
        CreateTableSpace(as<CreateTableSpaceStmt>(parsetree));
        break;
    case T_DropTableSpaceStmt:
        DropTableSpace(as<DropTableSpaceStmt>(parsetree));
        break;
    default:
    // The cases above jump here for object kinds they do not run. The label stands before the
    // brace, so a jump does not skip the initialization of tag, which C++ would reject.
    not_available: {
        const char *tag = CreateCommandTag(parsetree);
        // Separates two failures. A raw INSERT node has a tag but no case above, so it reports
        // "INSERT is not available yet"; a node without a tag is an internal error that gives its
        // number.
        if (strcmp(tag, "???") == 0)
            elog(ERROR, "unrecognized node type: %d", (int)nodeTag(parsetree));
        ereport(ERROR,
                (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not available yet", tag)));
    }
    }
}

// Tells, without running the statement, whether it will send rows. It must agree with
// UtilityTupleDescriptor, which describes those rows for the same statement kinds, so a new
// row-returning statement needs a case in both.
bool UtilityReturnsTuples(Node *parsetree)
{
    switch (nodeTag(parsetree)) {
    case T_FetchStmt: {
        auto *stmt = as<FetchStmt>(parsetree);
        // MOVE shares the node with FETCH but only changes the cursor position.
        if (stmt->isMove)
            return false;
        Portal portal = GetPortalByName(stmt->portalname);
        // An unknown cursor gives false and raises no error here, and so does a portal that has no
        // row description.
        return PortalIsValid(portal) && portal->tupDesc != nullptr;
    }
    case T_ExecuteStmt: {
        auto *stmt = as<ExecuteStmt>(parsetree);
        // With a target table the rows are stored there and none go to the client.
        if (stmt->into != nullptr)
            return false;
        // The flag false makes an unknown statement name come back as null instead of raising an
        // error.
        PreparedStatement *entry = FetchPreparedStatement(stmt->name, false);
        if (entry == nullptr)
            return false;
        PortalStrategy strategy = ChoosePortalStrategy(entry->query_list);
        // Of the portal strategies, a single SELECT and a utility statement that returns rows are
        // the two that count; the decision uses the stored query list, not the EXECUTE node.
        return strategy == PortalOneSelect || strategy == PortalUtilSelect;
    }
    case T_ExplainStmt:
    case T_VariableShowStmt:
        return true;
    default:
        return false;
    }
}

// Null means that there are no rows to describe. The cases follow UtilityReturnsTuples, including
// MOVE and EXECUTE with a target table, which both give null.
TupleDesc UtilityTupleDescriptor(Node *parsetree)
{
    switch (nodeTag(parsetree)) {
    case T_FetchStmt: {
        auto *stmt = as<FetchStmt>(parsetree);
        if (stmt->isMove)
            return nullptr;
        Portal portal = GetPortalByName(stmt->portalname);
        if (!PortalIsValid(portal))
            return nullptr;
        // The caller gets a copy, so the description stays usable even when the portal is closed
        // before the caller is done with it.
        return CreateTupleDescCopy(portal->tupDesc);
    }
    case T_ExecuteStmt: {
        auto *stmt = as<ExecuteStmt>(parsetree);
        if (stmt->into != nullptr)
            return nullptr;
        PreparedStatement *entry = FetchPreparedStatement(stmt->name, false);
        // An unknown prepared statement gives null, matching the false of UtilityReturnsTuples.
        return entry != nullptr ? FetchPreparedStatementResultDesc(entry) : nullptr;
    }
    case T_ExplainStmt:
        return ExplainResultDesc();
    case T_VariableShowStmt:
        return GetZQVariableResultDesc(as<VariableShowStmt>(parsetree)->name);
    default:
        return nullptr;
    }
}

// Answers on the cautious side: a utility statement counts as not read-only even when it only
// shows something, as SHOW does, because the wrapped statement is not examined.
bool QueryIsReadOnly(Query *parsetree)
{
    switch (parsetree->commandType) {
    case CMD_SELECT:
        // A SELECT loses its read-only status in two ways: INTO creates a table, and FOR UPDATE or
        // FOR SHARE leaves row marks that lock the rows it reads.
        return parsetree->into == nullptr && parsetree->rowMarks == NIL;
    case CMD_UPDATE:
    case CMD_INSERT:
    case CMD_DELETE:
    case CMD_UTILITY:
        return false;
    default:
        // An unknown command type only draws a warning; the answer false then treats the query as
        // one that may write.
        elog(WARNING, "unrecognized commandType: %d", (int)parsetree->commandType);
        return false;
    }
}

// The tag for an analyzed Query; utility statements are passed to CreateCommandTag, which works on
// raw nodes.
const char *CreateQueryTag(Query *parsetree)
{
    switch (parsetree->commandType) {
    case CMD_SELECT:
        // INTO is tested first, so a SELECT with both INTO and row marks reports SELECT INTO.
        if (parsetree->into != nullptr)
            return "SELECT INTO";
        if (parsetree->rowMarks != NIL)
            return parsetree->forUpdate ? "SELECT FOR UPDATE" : "SELECT FOR SHARE";
        return "SELECT";
    case CMD_UPDATE:
        return "UPDATE";
    case CMD_INSERT:
        return "INSERT";
    case CMD_DELETE:
        return "DELETE";
    case CMD_UTILITY:
        return CreateCommandTag(parsetree->utilityStmt);
    default:
        elog(WARNING, "unrecognized commandType: %d", (int)parsetree->commandType);
        return "???";
    }
}

// Finds the command tag for a raw statement node, with the tag_of_ helpers filling in where one
// node type serves several object kinds. The results are string constants, so callers must not
// free or change them.
const char *CreateCommandTag(Node *parsetree)
{
    switch (nodeTag(parsetree)) {
    case T_InsertStmt:
        return "INSERT";
    case T_DeleteStmt:
        return "DELETE";
    case T_UpdateStmt:
        return "UPDATE";
    case T_SelectStmt:
        // A raw SELECT gets this tag even with INTO or FOR UPDATE; the finer tags come from
        // CreateQueryTag, once the query is analyzed.
        return "SELECT";
    case T_AlterTableStmt:
        // Index changes arrive as the same node as table changes, and only objectKind tells which
        // command the user wrote.
        return as<AlterTableStmt>(parsetree)->objectKind == OBJECT_INDEX ? "ALTER INDEX"
                                                                         : "ALTER TABLE";
    case T_AlterDomainStmt:
        return "ALTER DOMAIN";
    case T_GrantStmt:
        // REVOKE has no node type of its own: it is a GRANT node with isGrant off, and the same
        // holds for role membership below.
        return as<GrantStmt>(parsetree)->isGrant ? "GRANT" : "REVOKE";
    case T_GrantRoleStmt:
        return as<GrantRoleStmt>(parsetree)->isGrant ? "GRANT ROLE" : "REVOKE ROLE";
    case T_ClosePortalStmt:
        return "CLOSE CURSOR";
    case T_ClusterStmt:
        return "CLUSTER";
    case T_CopyStmt:
        return "COPY";
    case T_CreateStmt:
        return "CREATE TABLE";
    case T_DefineStmt:
        return tag_of_define(as<DefineStmt>(parsetree)->objectKind);
    case T_CompositeTypeStmt:
        return "CREATE TYPE";
    case T_DropStmt:
        return tag_of_drop(as<DropStmt>(parsetree)->objectKind);
    case T_TruncateStmt:
        return "TRUNCATE TABLE";
    case T_CommentStmt:
        return "COMMENT";
    case T_FetchStmt:
        return as<FetchStmt>(parsetree)->isMove ? "MOVE" : "FETCH";
    case T_IndexStmt:
        return "CREATE INDEX";
    case T_CreateFunctionStmt:
        return "CREATE FUNCTION";
    case T_AlterFunctionStmt:
        return "ALTER FUNCTION";
    case T_RemoveAggrStmt:
        return "DROP AGGREGATE";
    case T_RemoveFuncStmt:
        return "DROP FUNCTION";
    case T_RemoveOperStmt:
        return "DROP OPERATOR";
    case T_RenameStmt:
        return tag_of_rename(as<RenameStmt>(parsetree)->objectKind);
    case T_AlterDatabaseStmt:
    case T_AlterDatabaseSetStmt:
        return "ALTER DATABASE";
    case T_RuleStmt:
        return "CREATE RULE";
    case T_NotifyStmt:
        return "NOTIFY";
    case T_ListenStmt:
        return "LISTEN";
    case T_UnlistenStmt:
        return "UNLISTEN";
    case T_TransactionStmt:
        return tag_of_transaction(as<TransactionStmt>(parsetree)->kind);
    case T_ViewStmt:
        return "CREATE VIEW";
    case T_LoadStmt:
        return "LOAD";
    case T_CreateDomainStmt:
        return "CREATE DOMAIN";
    case T_NewbaseStmt:
        return "CREATE DATABASE";
    case T_DelbaseStmt:
        return "DROP DATABASE";
    case T_VacuumStmt:
        // VACUUM ANALYZE has doVacuum set and so reports VACUUM; ANALYZE appears just for the
        // plain command.
        return as<VacuumStmt>(parsetree)->doVacuum ? "VACUUM" : "ANALYZE";
    case T_ExplainStmt:
        return "EXPLAIN";
    case T_CreateSeqStmt:
        return "CREATE SEQUENCE";
    case T_AlterSeqStmt:
        return "ALTER SEQUENCE";
    case T_VariableSetStmt:
        return "SET";
    case T_VariableShowStmt:
        return "SHOW";
    case T_VariableResetStmt:
        return "RESET";
    case T_CreateTrigStmt:
        return "CREATE TRIGGER";
    case T_DropPropertyStmt: {
        ObjectKind kind = as<DropPropertyStmt>(parsetree)->objectKind;
        return kind == OBJECT_RULE ? "DROP RULE" : kind == OBJECT_TRIGGER ? "DROP TRIGGER" : "???";
    }
    case T_CreatePLangStmt:
        return "CREATE LANGUAGE";
    case T_DropPLangStmt:
        return "DROP LANGUAGE";
    case T_CreateRoleStmt:
        return "CREATE ROLE";
    case T_AlterRoleStmt:
    case T_AlterRoleSetStmt:
        return "ALTER ROLE";
    case T_DropRoleStmt:
        return "DROP ROLE";
    case T_LockStmt:
        return "LOCK TABLE";
    case T_ConstraintsSetStmt:
        return "SET CONSTRAINTS";
    case T_ReindexStmt:
        return "REINDEX";
    case T_CheckPointStmt:
        return "CHECKPOINT";
    case T_CreateSchemaStmt:
        return "CREATE SCHEMA";
    case T_CreateConversionStmt:
        return "CREATE CONVERSION";
    case T_CreateCastStmt:
        return "CREATE CAST";
    case T_DropCastStmt:
        return "DROP CAST";
    case T_CreateOpClassStmt:
        return "CREATE OPERATOR CLASS";
    case T_RemoveOpClassStmt:
        return "DROP OPERATOR CLASS";
    case T_PrepareStmt:
        return "PREPARE";
    case T_ExecuteStmt:
        return "EXECUTE";
    case T_DeallocateStmt:
        return "DEALLOCATE";
    case T_DeclareCursorStmt:
        return "DECLARE CURSOR";
    case T_CreateTableSpaceStmt:
        return "CREATE TABLESPACE";
    case T_DropTableSpaceStmt:
        return "DROP TABLESPACE";
    case T_AlterObjectSchemaStmt:
        return tag_of_set_schema(as<AlterObjectSchemaStmt>(parsetree)->objectKind);
    case T_AlterOwnerStmt:
        return tag_of_owner(as<AlterOwnerStmt>(parsetree)->objectKind);
    default:
        elog(WARNING, "unrecognized node type: %d", (int)nodeTag(parsetree));
        return "???";
    }
}
