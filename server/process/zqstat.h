/*
 * Statistics reporting: which statistics backends collect and send to the
 * collector, and what the storage modules tell it.  Least versions in
 * zqstat_stub.cpp until the collector exists.
 */
#ifndef ZQ_PROCESS_ZQSTAT_H
#define ZQ_PROCESS_ZQSTAT_H

#include "server/catalog/rel.h"

struct sockaddr_storage;

extern bool zqstat_collect_startcollector, zqstat_collect_resetonpmstart,
    zqstat_collect_querystring, zqstat_collect_tuplelevel, zqstat_collect_blocklevel;

/* The pending counters of one relation, added to in place while
 * zqstat_collect_tuplelevel is set. */
typedef struct TabStatEntry {
    Oid t_id;
    int64 numscans;
    int64 tuples_returned;
    int64 tuples_fetched;
    int64 tuples_inserted;
    int64 tuples_updated;
    int64 tuples_deleted;
} TabStatEntry;

/* On opening a relation: the backend's pending entry for it in *stats (null
 * when nothing is collected). */
void zqstat_initstats(TabStatEntry **stats, Relation rel);

/* Counts a committed or rolled-back transaction of this backend. */
void zqstat_count_xact_commit(void);
void zqstat_count_xact_rollback(void);
/* Removes the statistics files (after crash recovery). */
void zqstat_reset_all(void);
/* A relation's files were removed. */
void zqstat_drop_relation(Oid relid);

/* Block-level counters of a relation (stats_block_level): a block asked of
 * the buffer pool, and one found there. */
void zqstat_count_buffer_read(Relation relation);
void zqstat_count_buffer_hit(Relation relation);

/* The supervisor's side: the statistics socket, the start of the
 * collector processes (their process id, 0 when none starts), and the
 * note that a backend ended. */
void zqstat_init(void);
int zqstat_start(void);
void zqstat_beterm(int pid);

/* A backend's side: its start, what it is doing now (the statement text,
 * "<IDLE>", ...), and the counters pending when it goes idle. */
void zqstat_bestart(void);
void zqstat_report_activity(const char *what);
void zqstat_report_tabstat(void);

/* What VACUUM and ANALYZE tell the collector: forget dropped tables, and
 * the row counts a pass found. */
void zqstat_vacuum_tabstat(void);
void zqstat_report_vacuum(Oid tableoid, bool shared, bool analyze, double tuples);
void zqstat_report_analyze(Oid tableoid, bool shared, double livetuples, double deadtuples);

/* ---- What the collector keeps, read by the statistics accessors ---- */

/* Counters of one table. */
typedef struct StatTabEntry {
    Oid tableid;
    int64 numscans;
    int64 tuples_returned;
    int64 tuples_fetched;
    int64 tuples_inserted;
    int64 tuples_updated;
    int64 tuples_deleted;
    int64 blocks_fetched;
    int64 blocks_hit;
} StatTabEntry;

/* Counters of one database. */
typedef struct StatDBEntry {
    Oid databaseid;
    int32 n_backends;
    int64 n_xact_commit;
    int64 n_xact_rollback;
    int64 n_blocks_fetched;
    int64 n_blocks_hit;
} StatDBEntry;

/* One live backend. */
typedef struct StatBeEntry {
    int procpid;
    Oid databaseid;
    Oid userid;
    int64 start_timestamp;          /* TimestampTz; 0 when unknown */
    int64 activity_start_timestamp; /* TimestampTz; 0 when unknown */
    struct sockaddr_storage *clientaddr; /* null for a Unix-socket client */
    bool unix_socket;
    char activity[1024];
} StatBeEntry;

/* The collector's data as of this transaction (read at most once per
 * transaction); null or 0 when it has nothing for the key.  The backend
 * number counts from 1. */
StatTabEntry *zqstat_fetch_stat_tabentry(Oid relid);
StatDBEntry *zqstat_fetch_stat_dbentry(Oid dbid);
StatBeEntry *zqstat_fetch_stat_beentry(int beid);
int zqstat_fetch_stat_numbackends(void);
/* Asks the collector to zero the current database's counters; superuser
 * only. */
void zqstat_reset_counters(void);

#endif
