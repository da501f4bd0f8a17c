/*
 * Creating and dropping relations with their catalog rows (heap.cpp): the
 * storage and relation cache entry of a new relation, its zq_class,
 * zq_attribute and row-type rows, column defaults and CHECK constraints,
 * dropped columns and truncation.  Indexes are created by index.h.
 */
#ifndef ZQ_CATALOG_HEAP_H
#define ZQ_CATALOG_HEAP_H

#include "server/catalog/rel.h"
#include "server/nodes/nodestructs.h"

/* At most this many user columns in a new relation. */
constexpr int MaxHeapAttributeNumber = 1600;

/* A raw column default: the column's number and its expression. */
typedef struct RawColumnDefault {
    AttrNumber attnum;
    Node *raw_default;
} RawColumnDefault;

/* What AddRelationRawConstraints stored: a default or a check. */
enum CookedConstrType { CONSTR_COOKED_DEFAULT = 2, CONSTR_COOKED_CHECK = 3 };
typedef struct CookedConstraint {
    CookedConstrType contype;
    char *name;      /* checks only */
    AttrNumber attnum; /* defaults only */
    Node *expr;
} CookedConstraint;

/* The relation cache entry of a new relation, with its storage created
 * when its kind has storage. */
Relation heap_create(const char *relname, Oid relnamespace, Oid reltablespace, Oid relid,
                     TupleDesc tupDesc, char relkind, bool shared_relation,
                     bool allow_system_table_mods);

/* A new relation with its catalog rows (zq_class, zq_attribute, its row
 * type, the defaults and checks the descriptor carries); returns its OID
 * (relid, or a new one when 0). */
Oid heap_create_with_catalog(const char *relname, Oid relnamespace, Oid reltablespace, Oid relid,
                             Oid ownerid, TupleDesc tupdesc, char relkind, bool shared_relation,
                             bool oidislocal, int oidinhcount, int oncommitop,
                             bool allow_system_table_mods);

/* Removes the relation's storage (at commit) and its own catalog rows. */
void heap_drop_with_catalog(Oid relid);

/* The fixed zq_attribute record of a system column. */
Form_zq_attribute SystemAttributeDefinition(AttrNumber attno, bool relhasoids);
/* The record of the system column of that name, or null. */
Form_zq_attribute SystemAttributeByName(const char *attname, bool relhasoids);

/* The checks of a new column list (count, names, types). */
void CheckAttributeNamesTypes(TupleDesc tupdesc, char relkind);
void CheckAttributeType(const char *attname, Oid atttypid);

/* Stores defaults (RawColumnDefault) and CHECK constraints (Constraint
 * nodes) of an open relation; returns the CookedConstraints. */
List *AddRelationRawConstraints(Relation rel, List *rawColDefaults, List *rawConstraints);

/* An analysed default: no column references, sets, subqueries or
 * aggregates; coerced to the type and modifier as an assignment would be
 * (attname names the column or domain in messages). */
Node *cookDefault(struct ParseState *pstate, Node *raw_default, Oid atttypid, int32 atttypmod,
                  const char *attname);

void StoreAttrDefault(Relation rel, AttrNumber attnum, const char *adbin);
void StoreRelCheck(Relation rel, const char *ccname, const char *ccbin);
void SetRelationNumChecks(Relation rel, int numchecks);

void RemoveAttributeById(Oid relid, AttrNumber attnum);
void RemoveAttrDefault(Oid relid, AttrNumber attnum, DropBehavior behavior, bool complain);
void RemoveAttrDefaultById(Oid attrdefId);
int RemoveRelConstraints(Relation rel, const char *constrName, DropBehavior behavior);
void RemoveStatistics(Oid relid, AttrNumber attnum);

/* Empties the relations (with their TOAST tables and indexes) in place:
 * ON COMMIT DELETE ROWS. */
void heap_truncate(List *relids);
/* Refuses when a foreign key of a table outside the set references one in
 * it. */
void heap_truncate_check_FKs(List *relations, bool tempTables);

#endif
