/*
 * Index definition: what the catalog code asks of it so far.  Least
 * version in indexcmds_stub.cpp until CREATE INDEX exists.
 */
#ifndef ZQ_COMMANDS_INDEXCMDS_H
#define ZQ_COMMANDS_INDEXCMDS_H

#include "server/foundation/c.h"

struct RangeVar;
struct List;
struct Expr;

/* CREATE INDEX's entry: an index on the table of the given columns
 * (IndexElem nodes), built unless skip_build (in bootstrap mode the build
 * is queued until the end of the load). */
void DefineIndex(struct RangeVar *heapRelation, char *indexRelationName, Oid indexRelationId,
                 char *accessMethodName, char *tableSpaceName, struct List *attributeList,
                 struct Expr *predicate, struct List *rangetable, bool unique, bool primary,
                 bool isconstraint, bool is_alter_table, bool check_rights, bool skip_build,
                 bool quiet);

/* The type's default operator class for the access method, or 0. */
Oid GetDefaultOpClass(Oid type_id, Oid am_id);

#endif
