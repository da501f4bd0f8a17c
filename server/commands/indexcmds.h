/*
 * Index definition (indexcmds.cpp): CREATE INDEX's entry, the default
 * operator class of a type, and the choice of object names.
 */
#ifndef ZQ_COMMANDS_INDEXCMDS_H
#define ZQ_COMMANDS_INDEXCMDS_H

#include "server/catalog/rel.h"
#include "server/nodes/nodestructs.h"

struct RangeVar;
struct List;
struct Expr;

/* An index on the table of the given columns (IndexElem nodes), built
 * unless skip_build (in bootstrap mode the build is queued until the end
 * of the load). */
void DefineIndex(struct RangeVar *heapRelation, char *indexRelationName, Oid indexRelationId,
                 char *accessMethodName, char *tableSpaceName, struct List *attributeList,
                 struct Expr *predicate, struct List *rangetable, bool unique, bool primary,
                 bool isconstraint, bool is_alter_table, bool check_rights, bool skip_build,
                 bool quiet);

/* DROP INDEX and REINDEX INDEX / TABLE / DATABASE. */
void RemoveIndex(struct RangeVar *relation, DropBehavior behavior);
void ReindexIndex(struct RangeVar *indexRelation);
void ReindexTable(struct RangeVar *relation);
/* Outside a transaction block only: one transaction per table. */
void ReindexDatabase(const char *databaseName, bool do_system, bool do_user);

/* The type's default operator class for the access method, or 0. */
Oid GetDefaultOpClass(Oid type_id, Oid am_id);

/* name1, "_" name2 and "_" label (each part optional but name1), the
 * names shortened (the longer first) to fit 63 bytes; new. */
char *makeObjectName(const char *name1, const char *name2, const char *label);
/* makeObjectName, with 1, 2, 3 ... after the label until no relation of
 * the schema has the name. */
char *ChooseRelationName(const char *name1, const char *name2, const char *label,
                         Oid namespaceId);

#endif
