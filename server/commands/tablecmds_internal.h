/*
 * ALTER TABLE internals shared by its modules: the work queue of the three
 * phases (tablecmds_alter.cpp), the catalog work of each subcommand
 * (tablecmds_subcmds.cpp), the table rewrite, checks and tablespace moves
 * of phase 3 (tablecmds_rewrite.cpp) and ALTER COLUMN TYPE
 * (tablecmds_altertype.cpp).
 *
 * The queue holds one AlterQueueEntry per relation reached, in the order
 * relations were first reached.  Phase 1 files every subcommand under one
 * of the passes below; phase 2 runs the passes in order across all
 * entries; phase 3 recomputes or verifies rows where an entry asks for it.
 */
#ifndef ZQ_COMMANDS_TABLECMDS_INTERNAL_H
#define ZQ_COMMANDS_TABLECMDS_INTERNAL_H

#include "server/catalog/rel.h"
#include "server/nodes/nodestructs.h"

struct ExprState;

/* The passes of phase 2, in execution order. */
enum AlterTablePass {
    AT_PASS_DROP = 0,       /* DROP COLUMN, DROP CONSTRAINT, DROP NOT NULL */
    AT_PASS_ALTER_TYPE,     /* ALTER COLUMN TYPE */
    AT_PASS_OLD_INDEX,      /* indexes re-created after ALTER COLUMN TYPE */
    AT_PASS_OLD_CONSTR,     /* constraints re-created after ALTER COLUMN TYPE */
    AT_PASS_COL_ATTRS,      /* SET STATISTICS, SET STORAGE */
    AT_PASS_ADD_COL,        /* ADD COLUMN */
    AT_PASS_ADD_INDEX,      /* ADD PRIMARY KEY / UNIQUE */
    AT_PASS_ADD_CONSTR,     /* ADD CONSTRAINT, SET/DROP DEFAULT, SET NOT NULL */
    AT_PASS_MISC,           /* owner, cluster marks, tablespace, TOAST table */
    AT_NUM_PASSES
};

/* Kinds of PendingCheck. */
constexpr int PENDING_NOT_NULL = 1;
constexpr int PENDING_CHECK = 3;
constexpr int PENDING_FOREIGN_KEY = 4;

/* A check phase 3 applies to every row. */
struct PendingCheck {
    char *name;         /* may be null */
    int kind;           /* PENDING_* */
    AttrNumber attnum;  /* NOT NULL only */
    Oid refrelid;       /* FOREIGN KEY only */
    Node *qual;         /* CHECK: implicit-AND expression list; FOREIGN KEY: FkConstraint */
    List *qualstate;    /* prepared in phase 3 */
};

/* A column phase 3 computes anew from the old row. */
struct ColumnRecompute {
    AttrNumber attnum;
    Expr *expr;
    struct ExprState *exprstate; /* prepared in phase 3 */
};

/* One relation of the queue. */
struct AlterQueueEntry {
    Oid relid;
    char relkind;
    TupleDesc oldDesc;              /* the layout before any change (no constraints) */
    List *subcmds[AT_NUM_PASSES];   /* AlterTableCmd per pass */
    List *constraints;              /* PendingCheck */
    List *newvals;                  /* ColumnRecompute; non-empty: rewrite */
    Oid newTableSpace;              /* 0: none */
    /* ALTER COLUMN TYPE: objects to drop and re-create, with their
     * definition text, in step (OIDs and texts pair up by position). */
    List *changedConstraintOids;
    List *changedConstraintDefs;
    List *changedIndexOids;
    List *changedIndexDefs;
};

/* ---- the queue (tablecmds_alter.cpp) ---- */
AlterQueueEntry *ATGetQueueEntry(List **wqueue, Relation rel);
void ATSimplePermissions(Relation rel, bool allowView);
void ATSimpleRecursion(List **wqueue, Relation rel, AlterTableCmd *cmd, bool recurse);
void ATOneLevelRecursion(List **wqueue, Relation rel, AlterTableCmd *cmd);

/* ---- subcommands (tablecmds_subcmds.cpp) ---- */
void ATPrepAddColumn(List **wqueue, Relation rel, bool recurse, AlterTableCmd *cmd);
void ATExecAddColumn(AlterQueueEntry *tab, Relation rel, ColumnDef *colDef);
void add_column_datatype_dependency(Oid relid, int32 attnum, Oid typid);
void add_column_support_dependency(Oid relid, int32 attnum, RangeVar *support);
void ATExecDropNotNull(Relation rel, const char *colName);
void ATExecSetNotNull(AlterQueueEntry *tab, Relation rel, const char *colName);
void ATExecColumnDefault(Relation rel, const char *colName, Node *newDefault);
void ATPrepSetStatistics(Relation rel);
void ATExecSetStatistics(Relation rel, const char *colName, Node *newValue);
void ATExecSetStorage(Relation rel, const char *colName, Node *newValue);
void ATExecDropColumn(Relation rel, const char *colName, DropBehavior behavior, bool recurse,
                      bool recursing);
void ATExecAddIndex(AlterQueueEntry *tab, Relation rel, IndexStmt *stmt, bool is_rebuild);
void ATExecAddConstraint(AlterQueueEntry *tab, Relation rel, Node *newConstraint);
void ATPrepDropConstraint(List **wqueue, Relation rel, bool recurse, AlterTableCmd *cmd);
void ATExecDropConstraint(Relation rel, const char *constrName, DropBehavior behavior,
                          bool quiet);
void ATExecClusterOn(Relation rel, const char *indexName);
void ATExecDropCluster(Relation rel);
void ATPrepSetTableSpace(AlterQueueEntry *tab, Relation rel, const char *tablespacename);
/* The relations that depend internally on a column of the table: the
 * sequences of its serial columns (callers check the kind). */
List *serial_sequences_of(Oid relationOid);

/* ---- phase 3 (tablecmds_rewrite.cpp) ---- */
void ATRewriteTables(List **wqueue);

/* ---- ALTER COLUMN TYPE (tablecmds_altertype.cpp) ---- */
void ATPrepAlterColumnType(List **wqueue, AlterQueueEntry *tab, Relation rel, bool recurse,
                           bool recursing, AlterTableCmd *cmd);
void ATExecAlterColumnType(AlterQueueEntry *tab, Relation rel, const char *colName,
                           TypeName *typname);
void ATPostAlterTypeCleanup(List **wqueue, AlterQueueEntry *tab);

/* ---- foreign keys (tablecmds_fkey.cpp) ---- */
void ATAddForeignKeyConstraint(AlterQueueEntry *tab, Relation rel, FkConstraint *fkconstraint);
/* Phase 3: every existing row must find its referenced row. */
void validateForeignKeyConstraint(FkConstraint *fkconstraint, Relation rel, Relation pkrel);

#endif
