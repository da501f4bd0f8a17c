/*
 * VACUUM and ANALYZE: the statement's driver (vacuum.cpp), lazy VACUUM
 * (vacuumlazy.cpp), VACUUM FULL's heap scan, cleaning and index passes
 * (vacuum_full.cpp) and its tuple moving (vacuum_move.cpp).  ANALYZE is
 * declared in analyze.h.
 *
 * The driver runs every table in a transaction of its own; what must
 * outlive those commits (the relation list) lives in the "Vacuum" memory
 * context, and no relation, pin or snapshot is held across them: a
 * session lock keeps the table locked between the table and its TOAST
 * table.
 */
#ifndef ZQ_COMMANDS_VACUUM_H
#define ZQ_COMMANDS_VACUUM_H

#include "server/catalog/rel.h"
#include "server/nodes/list.h"
#include "server/storage/block.h"
#include "server/storage/lmgr/lock.h"
#include "server/transam/transam.h"

struct VacuumStmt;

/* Executes VACUUM or ANALYZE; relids (autovacuum) names the relations,
 * else NIL. */
void vacuum(struct VacuumStmt *vacstmt, List *relids);

/* The oldest xmin that may still see a row and the id below which rows
 * are frozen, for a relation (sharedRel: over every database). */
void vacuum_set_xid_limits(struct VacuumStmt *vacstmt, bool sharedRel, TransactionId *oldestXmin,
                           TransactionId *freezeLimit);

/* Overwrites the relation's page and row counts in its zq_class row in
 * place (no new row version). */
void vac_update_relstats(Oid relid, BlockNumber num_pages, double num_tuples, bool hasindex);

/* Opens and locks every index of the relation; *Irel is null without. */
void vac_open_indexes(Relation relation, LockMode lockmode, int *nindexes, Relation **Irel);
void vac_close_indexes(int nindexes, Relation *Irel, LockMode lockmode);
/* True when the index may hold fewer entries than the table has rows. */
bool vac_is_partial_index(Relation indrel);

/* Services pending interrupts and sleeps when the cost-based delay limit
 * has been reached; every heap and index page pass calls it. */
void vacuum_delay_point(void);

/* The passes over one table, in the table's own transaction. */
void lazy_vacuum_rel(Relation onerel, struct VacuumStmt *vacstmt);
void full_vacuum_rel(Relation onerel, struct VacuumStmt *vacstmt);

#endif
