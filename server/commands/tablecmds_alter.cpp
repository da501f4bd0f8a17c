/*
 * ALTER TABLE: the work queue and its three phases.
 *
 * Phase 1 (ATPrepCmd) checks every subcommand, propagates it to child
 * tables where asked and files a private copy of it under one pass of the
 * relation's queue entry; no catalog row changes in phase 1.  Phase 2
 * (ATRewriteCatalogs) runs the passes in order across all entries, so one
 * statement can drop, retype, re-create and add objects without tripping
 * over its own changes (a DROP COLUMN a always runs before an ADD COLUMN
 * a).  Phase 3 (ATRewriteTables, tablecmds_rewrite.cpp) rewrites or scans
 * the tables whose rows must be recomputed or verified.
 *
 * Invariant: every relation in the queue was locked AccessExclusiveLock
 * in phase 1 (or where phase 2 adds it) and keeps the lock to the end of
 * the transaction, so phases 2 and 3 reopen relations without locking.
 */
#include "server/commands/tablecmds_internal.h"

#include "server/access/heap/heapam.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/lsyscache.h"
#include "server/commands/tablecmds.h"
#include "server/commands/trigger.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/list.h"
#include "server/nodes/value.h"
#include "server/optimizer/plancat.h"
#include "server/optimizer/prep.h"
#include "server/parser/parse_clause.h"
#include "server/process/zequanto.h"
#include "server/transam/xact.h"

namespace
{
void ATController(Relation rel, List *cmds, bool recurse);
void ATRewriteCatalogs(List **wqueue);
void ATExecCmd(AlterQueueEntry *tab, Relation rel, AlterTableCmd *cmd);
void ATPrepCmd(List **wqueue, Relation rel, AlterTableCmd *cmd, bool recurse, bool recursing);
} // namespace

namespace
{

/* Files the subcommand under its pass (and, for the kinds that say so,
 * propagates it first). */
void prep_by_kind(List **wqueue, AlterQueueEntry *tab, Relation rel, AlterTableCmd *cmd,
                  bool recurse, bool recursing, int *pass)
{
    switch (cmd->cmdKind) {
    case AT_AddColumn:
        ATSimplePermissions(rel, false);
        ATPrepAddColumn(wqueue, rel, recurse, cmd);
        *pass = AT_PASS_ADD_COL;
        break;
    case AT_ColumnDefault:
        ATSimplePermissions(rel, true);
        ATSimpleRecursion(wqueue, rel, cmd, recurse);
        *pass = AT_PASS_ADD_CONSTR;
        break;
    case AT_DropNotNull:
        ATSimplePermissions(rel, false);
        ATSimpleRecursion(wqueue, rel, cmd, recurse);
        *pass = AT_PASS_DROP;
        break;
    case AT_SetNotNull:
        ATSimplePermissions(rel, false);
        ATSimpleRecursion(wqueue, rel, cmd, recurse);
        *pass = AT_PASS_ADD_CONSTR;
        break;
    case AT_SetStatistics:
        ATSimpleRecursion(wqueue, rel, cmd, recurse);
        ATPrepSetStatistics(rel);
        *pass = AT_PASS_COL_ATTRS;
        break;
    case AT_SetStorage:
        ATSimplePermissions(rel, false);
        ATSimpleRecursion(wqueue, rel, cmd, recurse);
        *pass = AT_PASS_COL_ATTRS;
        break;
    case AT_DropColumn:
        ATSimplePermissions(rel, false);
        /* Children are reached in phase 2, by ATExecDropColumn. */
        if (recurse)
            cmd->cmdKind = AT_DropColumnRecurse;
        *pass = AT_PASS_DROP;
        break;
    case AT_AddIndex:
        ATSimplePermissions(rel, false);
        *pass = AT_PASS_ADD_INDEX;
        break;
    case AT_AddConstraint:
        ATSimplePermissions(rel, false);
        if (IsA(cmd->definition, Constraint))
            ATSimpleRecursion(wqueue, rel, cmd, recurse);
        *pass = AT_PASS_ADD_CONSTR;
        break;
    case AT_DropConstraint:
        ATSimplePermissions(rel, false);
        ATPrepDropConstraint(wqueue, rel, recurse, cmd);
        *pass = AT_PASS_DROP;
        break;
    case AT_DropConstraintQuietly:
        ATSimplePermissions(rel, false);
        ATSimpleRecursion(wqueue, rel, cmd, recurse);
        *pass = AT_PASS_DROP;
        break;
    case AT_AlterColumnType:
        ATSimplePermissions(rel, false);
        ATPrepAlterColumnType(wqueue, tab, rel, recurse, recursing, cmd);
        *pass = AT_PASS_ALTER_TYPE;
        break;
    case AT_ChangeOwner:
        /* Checked in phase 2. */
        *pass = AT_PASS_MISC;
        break;
    case AT_ToastTable:
    case AT_ClusterOn:
    case AT_DropCluster:
    case AT_EnableTrig:
    case AT_DisableTrig:
    case AT_EnableTrigAll:
    case AT_DisableTrigAll:
    case AT_EnableTrigUser:
    case AT_DisableTrigUser:
        ATSimplePermissions(rel, false);
        *pass = AT_PASS_MISC;
        break;
    case AT_DropOids:
        ATSimplePermissions(rel, false);
        /* The work is a DROP COLUMN of "oid"; this subcommand does nothing. */
        if (rel->classRow->relhasoids) {
            AlterTableCmd *dropCmd = makeNode(AlterTableCmd);
            dropCmd->cmdKind = AT_DropColumn;
            dropCmd->name = pstrdup("oid");
            dropCmd->dropBehavior = cmd->dropBehavior;
            ATPrepCmd(wqueue, rel, dropCmd, recurse, false);
        }
        *pass = AT_PASS_DROP;
        break;
    case AT_SetTableSpace:
        ATPrepSetTableSpace(tab, rel, cmd->name);
        *pass = AT_PASS_MISC;
        break;
    default:
        elog(ERROR, "unrecognized alter table type: %d", (int)cmd->cmdKind);
    }
}

/* Runs the subcommands of one pass of one entry. */
void run_pass(List **wqueue, AlterQueueEntry *tab, int pass)
{
    if (tab->subcmds[pass] == NIL)
        return;
    Relation rel = relation_open(tab->relid, NoLock);
    ListCell *lc;
    foreach (lc, tab->subcmds[pass])
        ATExecCmd(tab, rel, (AlterTableCmd *)lfirst(lc));
    if (pass == AT_PASS_ALTER_TYPE)
        ATPostAlterTypeCleanup(wqueue, tab);
    relation_close(rel, NoLock);
}

void exec_change_owner(Relation rel, const char *roleName)
{
    ATExecChangeOwner(RelationGetRelid(rel), get_roleid_checked(roleName), false);
}

} // namespace

void AlterTable(AlterTableStmt *stmt)
{
    Relation rel = relation_openrv(stmt->relation, AccessExclusiveLock);
    /* Checked for each relation phase 1 reaches (children in the
     * recursions), before anything changes; AlterTableInternal is called
     * from inside commands that checked. */
    CheckTableNotInUse(rel, "ALTER TABLE");
    ATController(rel, stmt->commands, interpretInhOption(stmt->relation->inhOpt));
}

void AlterTableInternal(Oid relid, List *cmds, bool recurse)
{
    Relation rel = relation_open(relid, AccessExclusiveLock);
    ATController(rel, cmds, recurse);
}

namespace
{

void ATController(Relation rel, List *cmds, bool recurse)
{
    List *wqueue = NIL;
    ListCell *lc;
    foreach (lc, cmds)
        ATPrepCmd(&wqueue, rel, (AlterTableCmd *)lfirst(lc), recurse, false);
    relation_close(rel, NoLock);

    ATRewriteCatalogs(&wqueue);
    ATRewriteTables(&wqueue);
}

void ATPrepCmd(List **wqueue, Relation rel, AlterTableCmd *cmd, bool recurse, bool recursing)
{
    AlterQueueEntry *tab = ATGetQueueEntry(wqueue, rel);
    /* Changes made for this relation must not reach the other copies. */
    cmd = copyObject(cmd);
    int pass = AT_PASS_MISC;
    prep_by_kind(wqueue, tab, rel, cmd, recurse, recursing, &pass);
    tab->subcmds[pass] = lappend(tab->subcmds[pass], cmd);
}

} // namespace

AlterQueueEntry *ATGetQueueEntry(List **wqueue, Relation rel)
{
    Oid relid = RelationGetRelid(rel);
    ListCell *lc;
    foreach (lc, *wqueue) {
        auto *tab = (AlterQueueEntry *)lfirst(lc);
        if (tab->relid == relid)
            return tab;
    }
    auto *tab = palloc0_object(AlterQueueEntry);
    tab->relid = relid;
    tab->relkind = rel->classRow->relkind;
    tab->oldDesc = CreateTupleDescCopy(RelationGetDescr(rel));
    *wqueue = lappend(*wqueue, tab);
    return tab;
}

namespace
{

void ATRewriteCatalogs(List **wqueue)
{
    for (int pass = 0; pass < AT_NUM_PASSES; pass++) {
        /* Pass 1 may append entries (re-created constraints): no foreach. */
        for (int i = 0; i < list_length(*wqueue); i++)
            run_pass(wqueue, (AlterQueueEntry *)list_nth(*wqueue, i), pass);
    }

    /* A table that gained or widened columns may now need a TOAST table. */
    ListCell *lc;
    foreach (lc, *wqueue) {
        auto *tab = (AlterQueueEntry *)lfirst(lc);
        if (tab->relkind == 'r' &&
            (tab->subcmds[AT_PASS_ADD_COL] != NIL || tab->subcmds[AT_PASS_ALTER_TYPE] != NIL ||
             tab->subcmds[AT_PASS_COL_ATTRS] != NIL))
            AlterTableCreateToastTable(tab->relid, true);
    }
}

void ATExecCmd(AlterQueueEntry *tab, Relation rel, AlterTableCmd *cmd)
{
    switch (cmd->cmdKind) {
    case AT_AddColumn:
        ATExecAddColumn(tab, rel, (ColumnDef *)cmd->definition);
        break;
    case AT_ColumnDefault:
        ATExecColumnDefault(rel, cmd->name, cmd->definition);
        break;
    case AT_DropNotNull:
        ATExecDropNotNull(rel, cmd->name);
        break;
    case AT_SetNotNull:
        ATExecSetNotNull(tab, rel, cmd->name);
        break;
    case AT_SetStatistics:
        ATExecSetStatistics(rel, cmd->name, cmd->definition);
        break;
    case AT_SetStorage:
        ATExecSetStorage(rel, cmd->name, cmd->definition);
        break;
    case AT_DropColumn:
        ATExecDropColumn(rel, cmd->name, cmd->dropBehavior, false, false);
        break;
    case AT_DropColumnRecurse:
        ATExecDropColumn(rel, cmd->name, cmd->dropBehavior, true, false);
        break;
    case AT_AddIndex:
        ATExecAddIndex(tab, rel, (IndexStmt *)cmd->definition, false);
        break;
    case AT_ReAddIndex:
        ATExecAddIndex(tab, rel, (IndexStmt *)cmd->definition, true);
        break;
    case AT_AddConstraint:
        ATExecAddConstraint(tab, rel, cmd->definition);
        break;
    case AT_DropConstraint:
        ATExecDropConstraint(rel, cmd->name, cmd->dropBehavior, false);
        break;
    case AT_DropConstraintQuietly:
        ATExecDropConstraint(rel, cmd->name, cmd->dropBehavior, true);
        break;
    case AT_AlterColumnType:
        ATExecAlterColumnType(tab, rel, cmd->name, (TypeName *)cmd->definition);
        break;
    case AT_ToastTable:
        AlterTableCreateToastTable(RelationGetRelid(rel), false);
        break;
    case AT_ChangeOwner:
        exec_change_owner(rel, cmd->name);
        break;
    case AT_ClusterOn:
        ATExecClusterOn(rel, cmd->name);
        break;
    case AT_DropCluster:
        ATExecDropCluster(rel);
        break;
    case AT_DropOids:
    case AT_SetTableSpace:
        /* The generated DROP COLUMN and phase 3 do the work. */
        break;
    case AT_EnableTrig:
    case AT_DisableTrig:
        EnableDisableTrigger(rel, cmd->name, cmd->cmdKind == AT_EnableTrig, false);
        break;
    case AT_EnableTrigAll:
    case AT_DisableTrigAll:
        EnableDisableTrigger(rel, nullptr, cmd->cmdKind == AT_EnableTrigAll, false);
        break;
    case AT_EnableTrigUser:
    case AT_DisableTrigUser:
        EnableDisableTrigger(rel, nullptr, cmd->cmdKind == AT_EnableTrigUser, true);
        break;
    default:
        elog(ERROR, "unrecognized alter table type: %d", (int)cmd->cmdKind);
    }
    /* The next subcommand sees this one's changes. */
    CommandCounterIncrement();
}

} // namespace

void ATSimplePermissions(Relation rel, bool allowView)
{
    char relkind = rel->classRow->relkind;
    if (relkind != 'r') {
        if (!allowView)
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                            errmsg("\"%s\" is not a table", RelationGetRelationName(rel))));
        if (relkind != 'v')
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                            errmsg("\"%s\" is not a table or view", RelationGetRelationName(rel))));
    }
    if (!zq_class_ownercheck(RelationGetRelid(rel), GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, RelationGetRelationName(rel));
    if (!allowSystemTableMods && IsSystemRelation(rel))
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied: \"%s\" is a system catalog",
                               RelationGetRelationName(rel))));
}

void ATSimpleRecursion(List **wqueue, Relation rel, AlterTableCmd *cmd, bool recurse)
{
    if (!recurse || rel->classRow->relkind != 'r')
        return;
    Oid relid = RelationGetRelid(rel);
    ListCell *lc;
    foreach (lc, find_all_inheritors(relid)) {
        Oid childrelid = lfirst_oid(lc);
        if (childrelid == relid)
            continue;
        Relation childrel = relation_open(childrelid, AccessExclusiveLock);
        CheckTableNotInUse(childrel, "ALTER TABLE");
        ATPrepCmd(wqueue, childrel, cmd, false, true);
        relation_close(childrel, NoLock);
    }
}

void ATOneLevelRecursion(List **wqueue, Relation rel, AlterTableCmd *cmd)
{
    ListCell *lc;
    foreach (lc, find_inheritance_children(RelationGetRelid(rel))) {
        Relation childrel = relation_open(lfirst_oid(lc), AccessExclusiveLock);
        CheckTableNotInUse(childrel, "ALTER TABLE");
        ATPrepCmd(wqueue, childrel, cmd, true, true);
        relation_close(childrel, NoLock);
    }
}
