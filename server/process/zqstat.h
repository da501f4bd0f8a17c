/*
 * Statistics: what backends report and what the collector keeps.
 *
 * Backends (and VACUUM, ANALYZE, autovacuum and the supervisor) send
 * datagrams of at most 1000 bytes on a local UDP socket that the
 * supervisor opens at start (zqstat.cpp).  The statistics buffer process
 * reads the socket into a ring and feeds the collector through a pipe; the
 * collector keeps the counters and writes them every half second to
 * "global/zqstat.stat" (zqstat_collector.cpp).  Readers take a private
 * copy of that file once per transaction (zqstat_read.cpp).
 *
 * Messages and file records are byte-exact: native byte order (sender and
 * receiver are one machine), 8-byte fields at 4-aligned offsets, so the
 * records are declared with 4-byte packing and their sizes and offsets
 * asserted.  A packed field is read and written as a field, never through
 * a pointer to it.
 */
#ifndef ZQ_PROCESS_ZQSTAT_H
#define ZQ_PROCESS_ZQSTAT_H

#include <cstddef>
#include <sys/socket.h>

#include "server/catalog/rel.h"
#include "server/foundation/hsearch.h"
#include "server/types/timestamp.h"

/* Settings (stats_start_collector, stats_reset_on_server_start,
 * stats_command_string, stats_row_level, stats_block_level). */
extern bool zqstat_collect_startcollector, zqstat_collect_resetonpmstart,
    zqstat_collect_querystring, zqstat_collect_tuplelevel, zqstat_collect_blocklevel;

/* The statistics socket, inherited by every child of the supervisor; -1
 * when statistics are off. */
extern int zqStatSock;

#define ZQSTAT_STAT_FILENAME "global/zqstat.stat"
#define ZQSTAT_STAT_TMPFILE "global/zqstat.tmp"
#define ZQSTAT_FILE_FORMAT_ID 0x01A5BC94

#define ZQSTAT_MAX_MSG_SIZE 1000
#define ZQSTAT_ACTIVITY_SIZE 984    /* activity text with its NUL */
#define ZQSTAT_NUM_TABENTRIES 14    /* table entries per TABSTAT */
#define ZQSTAT_NUM_TABPURGE 244     /* table OIDs per TABPURGE */
#define ZQSTAT_DESTROY_COUNT 20     /* file writes until a dropped entry goes */

typedef enum StatMsgType {
    ZQSTAT_MTYPE_DUMMY = 0,
    ZQSTAT_MTYPE_BESTART = 1,
    ZQSTAT_MTYPE_BETERM = 2,
    ZQSTAT_MTYPE_ACTIVITY = 3,
    ZQSTAT_MTYPE_TABSTAT = 4,
    ZQSTAT_MTYPE_TABPURGE = 5,
    ZQSTAT_MTYPE_DELBASE = 6,
    ZQSTAT_MTYPE_RESETCOUNTER = 7,
    ZQSTAT_MTYPE_AUTOVAC_START = 8,
    ZQSTAT_MTYPE_VACUUM = 9,
    ZQSTAT_MTYPE_ANALYZE = 10
} StatMsgType;

#pragma pack(push, 4)

/* A socket address as messages and the file hold it: 128 bytes of address
 * storage, then its length. */
typedef struct StatSockAddr {
    struct sockaddr_storage addr;
    int32 salen;
} StatSockAddr;

/* First in every message. */
typedef struct StatMsgHdr {
    int32 m_type;
    int32 m_size;      /* the whole message, header included */
    int32 m_backendid; /* 1..MaxBackends; 0 when sent for another process */
    int32 m_procpid;
} StatMsgHdr;

/* The pending counters of one relation, added to in place by the heap and
 * index code and the buffer manager through Relation->statInfo. */
typedef struct TabStatEntry {
    Oid t_id;
    int64 numscans;
    int64 tuples_returned;
    int64 tuples_fetched;
    int64 tuples_inserted;
    int64 tuples_updated;
    int64 tuples_deleted;
    int64 blocks_fetched;
    int64 blocks_hit;
} TabStatEntry;

typedef struct StatMsgDummy {
    StatMsgHdr m_hdr;
    char m_dummy[512];
} StatMsgDummy;

typedef struct StatMsgBestart {
    StatMsgHdr m_hdr;
    Oid m_databaseid;
    Oid m_userid;
    StatSockAddr m_clientaddr;
} StatMsgBestart;

typedef struct StatMsgBeterm {
    StatMsgHdr m_hdr;
} StatMsgBeterm;

typedef struct StatMsgActivity {
    StatMsgHdr m_hdr;
    char m_what[ZQSTAT_ACTIVITY_SIZE];
} StatMsgActivity;

typedef struct StatMsgTabstat {
    StatMsgHdr m_hdr;
    Oid m_databaseid;
    int32 m_nentries;
    int32 m_xact_commit;
    int32 m_xact_rollback;
    TabStatEntry m_entry[ZQSTAT_NUM_TABENTRIES];
} StatMsgTabstat;

typedef struct StatMsgTabpurge {
    StatMsgHdr m_hdr;
    Oid m_databaseid;
    int32 m_nentries;
    Oid m_tableid[ZQSTAT_NUM_TABPURGE];
} StatMsgTabpurge;

/* DELBASE and RESETCOUNTER. */
typedef struct StatMsgDatabase {
    StatMsgHdr m_hdr;
    Oid m_databaseid;
} StatMsgDatabase;

typedef struct StatMsgAutovacStart {
    StatMsgHdr m_hdr;
    Oid m_databaseid;
    TimestampTz m_start_time;
} StatMsgAutovacStart;

typedef struct StatMsgVacuum {
    StatMsgHdr m_hdr;
    Oid m_databaseid;
    Oid m_tableoid;
    bool m_analyze;
    int64 m_tuples;
} StatMsgVacuum;

typedef struct StatMsgAnalyze {
    StatMsgHdr m_hdr;
    Oid m_databaseid;
    Oid m_tableoid;
    int64 m_live_tuples;
    int64 m_dead_tuples;
} StatMsgAnalyze;

typedef union StatMsg {
    StatMsgHdr msg_hdr;
    StatMsgDummy msg_dummy;
    StatMsgBestart msg_bestart;
    StatMsgActivity msg_activity;
    StatMsgTabstat msg_tabstat;
    StatMsgTabpurge msg_tabpurge;
    StatMsgDatabase msg_database;
    StatMsgAutovacStart msg_autovacuum;
    StatMsgVacuum msg_vacuum;
    StatMsgAnalyze msg_analyze;
    char msg_bytes[ZQSTAT_MAX_MSG_SIZE];
} StatMsg;

/* ---- What the collector keeps (and the file holds) ---- */

/* One database; the file holds its first 52 bytes. */
typedef struct StatDBEntry {
    Oid databaseid; /* hash key; 0 = shared relations */
    int32 destroy;  /* file writes until removal; 0 = live */
    int32 n_backends;
    int64 n_xact_commit;
    int64 n_xact_rollback;
    int64 n_blocks_fetched;
    int64 n_blocks_hit;
    TimestampTz last_autovac_time;
    DynaHashTable *tables; /* "Per-database table" of StatTabEntry */
} StatDBEntry;

/* One backend slot; the file holds it up to its activity's NUL. */
typedef struct StatBeEntry {
    int32 procpid; /* 0 = empty slot */
    TimestampTz start_timestamp;
    TimestampTz activity_start_timestamp; /* 0 = none */
    Oid userid;
    Oid databaseid;
    StatSockAddr clientaddr;
    char activity[ZQSTAT_ACTIVITY_SIZE];
} StatBeEntry;

#pragma pack(pop)

/* One table (naturally aligned: every 8-byte field at an 8-byte offset). */
typedef struct StatTabEntry {
    Oid tableid;
    int32 destroy;
    int64 numscans;
    int64 tuples_returned;
    int64 tuples_fetched;
    int64 tuples_inserted;
    int64 tuples_updated;
    int64 tuples_deleted;
    int64 n_live_tuples;
    int64 n_dead_tuples;
    int64 last_anl_tuples;
    int64 blocks_fetched;
    int64 blocks_hit;
} StatTabEntry;

static_assert(sizeof(StatSockAddr) == 132);
static_assert(sizeof(StatMsgHdr) == 16);
static_assert(sizeof(TabStatEntry) == 68);
static_assert(offsetof(TabStatEntry, numscans) == 4 && offsetof(TabStatEntry, blocks_hit) == 60);
static_assert(sizeof(StatMsgDummy) == 528);
static_assert(sizeof(StatMsgBestart) == 156 && offsetof(StatMsgBestart, m_clientaddr) == 24);
static_assert(offsetof(StatMsgActivity, m_what) == 16 && sizeof(StatMsgActivity) == 1000);
static_assert(offsetof(StatMsgTabstat, m_entry) == 32 && sizeof(StatMsgTabstat) == 984);
static_assert(offsetof(StatMsgTabpurge, m_tableid) == 24 && sizeof(StatMsgTabpurge) == 1000);
static_assert(sizeof(StatMsgDatabase) == 20);
static_assert(offsetof(StatMsgAutovacStart, m_start_time) == 20 &&
              sizeof(StatMsgAutovacStart) == 28);
static_assert(offsetof(StatMsgVacuum, m_analyze) == 24 && offsetof(StatMsgVacuum, m_tuples) == 28 &&
              sizeof(StatMsgVacuum) == 36);
static_assert(offsetof(StatMsgAnalyze, m_live_tuples) == 24 &&
              offsetof(StatMsgAnalyze, m_dead_tuples) == 32 && sizeof(StatMsgAnalyze) == 40);
static_assert(sizeof(StatMsg) == ZQSTAT_MAX_MSG_SIZE);
static_assert(offsetof(StatDBEntry, n_xact_commit) == 12 &&
              offsetof(StatDBEntry, n_blocks_hit) == 36 &&
              offsetof(StatDBEntry, last_autovac_time) == 44 && offsetof(StatDBEntry, tables) == 52);
#define ZQSTAT_DBENTRY_FILE_SIZE 52
static_assert(sizeof(StatTabEntry) == 96 && offsetof(StatTabEntry, numscans) == 8 &&
              offsetof(StatTabEntry, n_live_tuples) == 56 &&
              offsetof(StatTabEntry, blocks_hit) == 88);
static_assert(sizeof(StatBeEntry) == 1144 && offsetof(StatBeEntry, start_timestamp) == 4 &&
              offsetof(StatBeEntry, userid) == 20 && offsetof(StatBeEntry, clientaddr) == 28 &&
              offsetof(StatBeEntry, activity) == 160);
/* A 'B' record holds the entry up to the activity's NUL. */
#define ZQSTAT_BEENTRY_MIN_LEN (offsetof(StatBeEntry, activity) + 1)

/* ---- The supervisor's side ---- */

/* Opens and tests the statistics socket (or turns statistics off). */
void zqstat_init(void);
/* Starts the buffer and collector processes: the buffer's process id, 0
 * when none starts. */
int zqstat_start(void);
/* A backend ended. */
void zqstat_beterm(int pid);
/* Removes the statistics file (at start, and after crash recovery). */
void zqstat_reset_all(void);

/* ---- A backend's side ---- */

/* At the end of start-up: announces the backend and arranges that its last
 * counters are sent at exit. */
void zqstat_bestart(void);
/* What the backend is doing now (the statement text, "<IDLE>", ...). */
void zqstat_report_activity(const char *what);
/* Sends the pending table counters and transaction counts. */
void zqstat_report_tabstat(void);
/* Going idle outside a transaction: the pending counters (as
 * zqstat_report_tabstat) and the activity "<IDLE>", together. */
void zqstat_report_idle(void);

/* On opening a relation or starting a scan: the backend's pending entry
 * for the relation in *stats (null when nothing is collected). */
void zqstat_initstats(TabStatEntry **stats, Relation rel);
/* Counts a committed or rolled-back transaction of this backend. */
void zqstat_count_xact_commit(void);
void zqstat_count_xact_rollback(void);

/* Block-level counters (stats_block_level): a block asked of the buffer
 * pool, and one found there. */
void zqstat_count_buffer_read(Relation relation);
void zqstat_count_buffer_hit(Relation relation);

/* A relation's files were removed; a database is gone. */
void zqstat_drop_relation(Oid relid);
void zqstat_drop_database(Oid databaseid);
/* What VACUUM and ANALYZE found, and the purge of dropped tables and
 * databases from the collector (VACUUM of a whole database, autovacuum). */
void zqstat_vacuum_tabstat(void);
void zqstat_report_vacuum(Oid tableoid, bool shared, bool analyze, double tuples);
void zqstat_report_analyze(Oid tableoid, bool shared, double livetuples, double deadtuples);
/* Autovacuum starts working on the database. */
void zqstat_report_autovac(Oid databaseid);
/* Asks the collector to zero the current database's counters; superuser
 * only. */
void zqstat_reset_counters(void);
/* Sends a DUMMY message (part of the sending interface; the server has no
 * caller). */
void zqstat_ping(void);

/* ---- The buffer and collector processes ---- */

[[noreturn]] void ZqstatBufferMain(void);
[[noreturn]] void ZqstatCollectorMain(int readfd);

/* ---- Readers of the statistics file ---- */

/* The collector's data as of this transaction (as of the process's first
 * read in autovacuum); null or 0 when it has nothing for the key.  The
 * backend number counts from 1. */
StatDBEntry *zqstat_fetch_stat_dbentry(Oid dbid);
StatTabEntry *zqstat_fetch_stat_tabentry(Oid relid);
StatBeEntry *zqstat_fetch_stat_beentry(int beid);
int zqstat_fetch_stat_numbackends(void);

#endif
