/*
 * Statistics reporting: the socket, and what every process sends on it.
 *
 * The supervisor opens a UDP socket on "localhost", binds it to a port the
 * kernel picks and connects it to its own address, so that a send on it
 * reaches the same socket and nothing else can send to it; a test byte
 * proves that data passes.  Every child inherits the socket: backends send
 * on it, the statistics buffer process reads it.  The socket is
 * non-blocking and send errors are ignored: a lost message loses counts,
 * a blocked backend would be worse.
 *
 * Table counters are gathered in place in preformatted TABSTAT messages
 * (14 tables each), separately for this database's relations and for the
 * shared catalogs; a report is a plain send of each used buffer, after
 * which the buffers are reused.  Going idle, the report and the activity
 * "<IDLE>" are packed into as few datagrams as hold them whole, so that
 * the buffer process and the collector wake once for them.  Only the first regular buffer of a report
 * carries the transaction counts.  Buffers come four at a time from
 * TopMemoryContext and are never freed.
 */
#include "server/process/zqstat.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "port/zq_noblock.h"
#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_oids.h"
#include "server/foundation/elog.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/ps_status.h"
#include "server/process/ip.h"
#include "server/process/libzq_be.h"
#include "server/process/zqstat_internal.h"
#include "server/storage/ipc.h"
#include "server/storage/sinval.h"
#include "server/transam/snapshot.h"

bool zqstat_collect_startcollector = true;
bool zqstat_collect_resetonpmstart = false;
bool zqstat_collect_querystring = false;
bool zqstat_collect_tuplelevel = false;
bool zqstat_collect_blocklevel = false;

int zqStatSock = -1;

namespace
{

/* The socket's own address. */
struct sockaddr_storage zqStatAddr;

/* Transactions ended since the last report. */
int zqStatXactCommit = 0;
int zqStatXactRollback = 0;

/* Pending TABSTAT messages of one kind of relation: the first tsa_used of
 * tsa_alloc buffers hold entries. */
struct TabStatArray {
    int tsa_alloc;
    int tsa_used;
    StatMsgTabstat **tsa_messages;
};
TabStatArray RegularTabStat = {0, 0, nullptr};
TabStatArray SharedTabStat = {0, 0, nullptr};

constexpr int kTabStatAllocChunk = 4;
constexpr unsigned char kTestByte = 199;
constexpr int kTestWaitMs = 500;

/* Fills the header's type, backend id and process id. */
void setheader(StatMsgHdr *hdr, StatMsgType mtype)
{
    hdr->m_type = mtype;
    hdr->m_backendid = MyBackendId;
    hdr->m_procpid = MyProcPid;
}

/* Messages held back to go out together in one datagram (see
 * zqstat_report_idle); batchOpen while they are being gathered. */
bool batchOpen = false;
int batchLen = 0;
alignas(StatMsg) char batchBytes[ZQSTAT_MAX_MSG_SIZE];

void send_batch(void)
{
    if (batchLen > 0)
        (void)::send(zqStatSock, batchBytes, (size_t)batchLen, 0);
    batchLen = 0;
}

/* Sets the size and sends (or adds the message to the open batch); nothing
 * without the socket, errors ignored. */
void send_message(void *msg, int len)
{
    if (zqStatSock < 0)
        return;
    static_cast<StatMsgHdr *>(msg)->m_size = len;
    if (batchOpen) {
        if (batchLen + len > ZQSTAT_MAX_MSG_SIZE)
            send_batch();
        /* A datagram holds whole messages only. */
        Assert(batchLen + len <= ZQSTAT_MAX_MSG_SIZE);
        memcpy(batchBytes + batchLen, msg, (size_t)len);
        batchLen += len;
        return;
    }
    /* Non-blocking: a full socket buffer loses the message. */
    (void)::send(zqStatSock, msg, (size_t)len, 0);
}

/* Four more zeroed buffers. */
void more_tabstat_space(TabStatArray *tsarr)
{
    int newAlloc = tsarr->tsa_alloc + kTabStatAllocChunk;
    if (tsarr->tsa_messages == nullptr)
        tsarr->tsa_messages =
            MemoryContextAlloc_array<StatMsgTabstat *>(TopMemoryContext, newAlloc);
    else
        tsarr->tsa_messages = repalloc_array(tsarr->tsa_messages, newAlloc);
    auto *block =
        MemoryContextAllocZero_array<StatMsgTabstat>(TopMemoryContext, kTabStatAllocChunk);
    for (int i = 0; i < kTabStatAllocChunk; i++)
        tsarr->tsa_messages[tsarr->tsa_alloc + i] = &block[i];
    tsarr->tsa_alloc = newAlloc;
}

/* Whether any setting asks for table or transaction counters. */
bool collecting_counters(void)
{
    return zqstat_collect_querystring || zqstat_collect_tuplelevel || zqstat_collect_blocklevel;
}

/* Sends the used buffers of one array and empties it. */
void send_tabstats(TabStatArray *tsarr, Oid databaseid, bool withXactCounts)
{
    for (int i = 0; i < tsarr->tsa_used; i++) {
        StatMsgTabstat *tsmsg = tsarr->tsa_messages[i];
        if (withXactCounts) {
            tsmsg->m_xact_commit = zqStatXactCommit;
            tsmsg->m_xact_rollback = zqStatXactRollback;
            zqStatXactCommit = 0;
            zqStatXactRollback = 0;
        } else {
            tsmsg->m_xact_commit = 0;
            tsmsg->m_xact_rollback = 0;
        }
        setheader(&tsmsg->m_hdr, ZQSTAT_MTYPE_TABSTAT);
        tsmsg->m_databaseid = databaseid;
        send_message(tsmsg, (int)(offsetof(StatMsgTabstat, m_entry) +
                                  tsmsg->m_nentries * sizeof(TabStatEntry)));
    }
    tsarr->tsa_used = 0;
}

void beshutdown_hook(int, Datum)
{
    zqstat_report_tabstat();
}

/* Sends a TABPURGE of the OIDs gathered in msg and empties it. */
void send_tabpurge(StatMsgTabpurge *msg)
{
    setheader(&msg->m_hdr, ZQSTAT_MTYPE_TABPURGE);
    msg->m_databaseid = MyDatabaseId;
    send_message(msg, (int)(offsetof(StatMsgTabpurge, m_tableid) + msg->m_nentries * sizeof(Oid)));
    msg->m_nentries = 0;
}

/* A message about one database. */
void send_database_message(StatMsgType mtype, Oid databaseid)
{
    StatMsgDatabase msg;
    setheader(&msg.m_hdr, mtype);
    msg.m_databaseid = databaseid;
    send_message(&msg, sizeof(msg));
}

/* ---- Socket set-up ---- */

/* Why a candidate address failed, logged; -1 leaves the socket closed. */
int socket_failed(int *sock, const char *message)
{
    ereport(LOG, (errcode_for_socket_access(), errmsg(message)));
    if (*sock >= 0)
        close(*sock);
    *sock = -1;
    return -1;
}

/* A datagram socket on addr that passes a test byte to itself, or -1. */
int try_stats_socket(const struct addrinfo *addr)
{
    int sock = socket(addr->ai_family, SOCK_DGRAM, 0);
    if (sock < 0)
        return socket_failed(&sock, "could not create socket for statistics collector: %m");
    if (bind(sock, addr->ai_addr, addr->ai_addrlen) < 0)
        return socket_failed(&sock, "could not bind socket for statistics collector: %m");
    socklen_t alen = sizeof(zqStatAddr);
    if (getsockname(sock, reinterpret_cast<struct sockaddr *>(&zqStatAddr), &alen) < 0)
        return socket_failed(&sock, "could not get address of socket for statistics collector: %m");
    if (connect(sock, reinterpret_cast<struct sockaddr *>(&zqStatAddr), alen) < 0)
        return socket_failed(&sock, "could not connect socket for statistics collector: %m");

    unsigned char test_byte = kTestByte;
    if (::send(sock, &test_byte, 1, 0) != 1)
        return socket_failed(&sock,
                             "could not send test message on socket for statistics collector: %m");
    struct pollfd pfd = {sock, POLLIN, 0};
    int sel_res;
    do {
        sel_res = poll(&pfd, 1, kTestWaitMs);
    } while (sel_res < 0 && errno == EINTR);
    if (sel_res < 0)
        return socket_failed(&sock, "select() failed in statistics collector: %m");
    if (sel_res == 0) {
        ereport(LOG, (errcode(ERRCODE_CONNECTION_FAILURE),
                      errmsg("test message did not get through on socket for statistics "
                             "collector")));
        close(sock);
        return -1;
    }
    test_byte = 0;
    if (recv(sock, &test_byte, 1, 0) != 1)
        return socket_failed(
            &sock, "could not receive test message on socket for statistics collector: %m");
    if (test_byte != kTestByte) {
        ereport(LOG, (errcode(ERRCODE_INTERNAL_ERROR),
                      errmsg("incorrect test message transmission on socket for statistics "
                             "collector")));
        close(sock);
        return -1;
    }
    return sock;
}

void disable_statistics(void)
{
    ereport(LOG, (errmsg("disabling statistics collector for lack of working socket")));
    if (zqStatSock >= 0)
        close(zqStatSock);
    zqStatSock = -1;
    zqstat_collect_startcollector = false;
    zqstat_collect_querystring = false;
    zqstat_collect_tuplelevel = false;
    zqstat_collect_blocklevel = false;
}

/* The OIDs of every row of a catalog, as a set. */
DynaHashTable *collect_oids(Oid catalog)
{
    DynaHashParams ctl;
    memset(&ctl, 0, sizeof(ctl));
    ctl.keysize = sizeof(Oid);
    ctl.entrysize = sizeof(Oid);
    ctl.hash = oid_hash;
    ctl.hcxt = CurrentMemoryContext;
    DynaHashTable *htab =
        hash_create("Temporary table of OIDs", 1024,
                    &ctl, HASHFLAG_ELEM | HASHFLAG_FUNCTION | HASHFLAG_CONTEXT);
    Relation rel = heap_open(catalog, AccessShareLock);
    HeapScanDescriptor scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    HeapTuple tup;
    while ((tup = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
        Oid oid = HeapTupleGetOid(tup);
        CHECK_FOR_INTERRUPTS();
        (void)hash_search(htab, &oid, HASHACTION_ENTER, nullptr);
    }
    heap_endscan(scan);
    heap_close(rel, AccessShareLock);
    return htab;
}

} // namespace

/* ---- The supervisor's side ---- */

void zqstat_init(void)
{
    /* Counting anything needs the collector. */
    if (zqstat_collect_querystring || zqstat_collect_tuplelevel || zqstat_collect_blocklevel)
        zqstat_collect_startcollector = true;
    if (!zqstat_collect_startcollector || zqstat_collect_resetonpmstart)
        zqstat_reset_all();
    if (!zqstat_collect_startcollector)
        return;

    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    struct addrinfo *addrs = nullptr;
    int ret = zq_getaddrinfo_all("localhost", nullptr, &hints, &addrs);
    if (ret != 0 || addrs == nullptr) {
        ereport(LOG, (errmsg("could not resolve \"localhost\": %s", gai_strerror(ret))));
        if (addrs != nullptr)
            zq_freeaddrinfo_all(hints.ai_family, addrs);
        disable_statistics();
        return;
    }
    /* An address may resolve yet pass nothing (::1 without IPv6): each
     * candidate must carry the test byte. */
    for (struct addrinfo *addr = addrs; addr != nullptr && zqStatSock < 0; addr = addr->ai_next) {
        if (addr->ai_family == AF_UNIX)
            continue;
        zqStatSock = try_stats_socket(addr);
    }
    zq_freeaddrinfo_all(hints.ai_family, addrs);
    if (zqStatSock < 0) {
        disable_statistics();
        return;
    }
    if (!zq_set_noblock(zqStatSock)) {
        ereport(LOG, (errcode_for_socket_access(),
                      errmsg("could not set statistics collector socket to nonblocking mode: %m")));
        disable_statistics();
    }
}

void zqstat_reset_all(void)
{
    unlink(ZQSTAT_STAT_FILENAME);
}

void zqstat_beterm(int pid)
{
    if (zqStatSock < 0)
        return;
    StatMsgBeterm msg;
    memset(&msg, 0, sizeof(msg));
    msg.m_hdr.m_type = ZQSTAT_MTYPE_BETERM;
    msg.m_hdr.m_procpid = pid;
    send_message(&msg, sizeof(msg));
}

/* ---- A backend's side ---- */

void zqstat_bestart(void)
{
    if (zqStatSock < 0)
        return;
    /* Autovacuum has no client and announces nothing; its counters still
     * go out at exit. */
    if (MyProcPort != nullptr) {
        StatMsgBestart msg;
        memset(&msg, 0, sizeof(msg));
        setheader(&msg.m_hdr, ZQSTAT_MTYPE_BESTART);
        msg.m_databaseid = MyDatabaseId;
        msg.m_userid = GetSessionUserId();
        memcpy(&msg.m_clientaddr.addr, &MyProcPort->remote_addr.addr,
               sizeof(msg.m_clientaddr.addr));
        msg.m_clientaddr.salen = (int32)MyProcPort->remote_addr.salen;
        send_message(&msg, sizeof(msg));
    }
    on_shmem_exit(beshutdown_hook, 0);
}

void zqstat_report_activity(const char *what)
{
    if (zqStatSock < 0 || !zqstat_collect_querystring)
        return;
    StatMsgActivity msg;
    int len = (int)strlen(what);
    len = zq_mbcliplen(what, len, ZQSTAT_ACTIVITY_SIZE - 1);
    memcpy(msg.m_what, what, (size_t)len);
    msg.m_what[len] = '\0';
    len += (int)offsetof(StatMsgActivity, m_what) + 1;
    setheader(&msg.m_hdr, ZQSTAT_MTYPE_ACTIVITY);
    send_message(&msg, len);
}

void zqstat_report_idle(void)
{
    /* Every message of the report in as few datagrams as will hold them
     * whole, each message as it would go alone: one wake-up of the buffer
     * and the collector instead of one per message.  The buffer process
     * passes such a datagram on unchanged and the collector reads its
     * messages one by one. */
    batchOpen = true;
    zqstat_report_tabstat();
    zqstat_report_activity("<IDLE>");
    batchOpen = false;
    if (zqStatSock >= 0)
        send_batch();
}

void zqstat_report_tabstat(void)
{
    if (zqStatSock < 0 || !collecting_counters()) {
        /* Nothing is sent; what gathered is forgotten. */
        RegularTabStat.tsa_used = 0;
        SharedTabStat.tsa_used = 0;
        return;
    }
    /* The transaction counts ride in the first regular buffer: pending
     * counts have one (need_regular_tabstat). */
    Assert((zqStatXactCommit == 0 && zqStatXactRollback == 0) || RegularTabStat.tsa_used > 0);
    send_tabstats(&RegularTabStat, MyDatabaseId, true);
    send_tabstats(&SharedTabStat, InvalidOid, false);
}

void zqstat_initstats(TabStatEntry **stats, Relation rel)
{
    *stats = nullptr;
    if (zqStatSock < 0 || !(zqstat_collect_tuplelevel || zqstat_collect_blocklevel))
        return;
    Oid rel_id = RelationGetRelid(rel);
    TabStatArray *tsarr = rel->classRow->relisshared ? &SharedTabStat : &RegularTabStat;

    /* Buffers fill in order, so only the last used one can have room. */
    for (int mb = 0; mb < tsarr->tsa_used; mb++) {
        StatMsgTabstat *tsmsg = tsarr->tsa_messages[mb];
        for (int i = tsmsg->m_nentries; --i >= 0;) {
            if (tsmsg->m_entry[i].t_id == rel_id) {
                *stats = &tsmsg->m_entry[i];
                return;
            }
        }
        if (tsmsg->m_nentries >= ZQSTAT_NUM_TABENTRIES)
            continue;
        TabStatEntry *entry = &tsmsg->m_entry[tsmsg->m_nentries++];
        memset(entry, 0, sizeof(*entry));
        entry->t_id = rel_id;
        *stats = entry;
        return;
    }
    if (tsarr->tsa_used >= tsarr->tsa_alloc)
        more_tabstat_space(tsarr);
    StatMsgTabstat *tsmsg = tsarr->tsa_messages[tsarr->tsa_used++];
    tsmsg->m_nentries = 1;
    memset(&tsmsg->m_entry[0], 0, sizeof(TabStatEntry));
    tsmsg->m_entry[0].t_id = rel_id;
    *stats = &tsmsg->m_entry[0];
}

namespace
{

/* Makes sure the next report goes out even without table activity, so
 * that it carries the transaction counts. */
void need_regular_tabstat(void)
{
    if (RegularTabStat.tsa_alloc == 0)
        more_tabstat_space(&RegularTabStat);
    if (RegularTabStat.tsa_used == 0) {
        RegularTabStat.tsa_used++;
        RegularTabStat.tsa_messages[0]->m_nentries = 0;
    }
}

} // namespace

namespace
{

/* The relation's pending entry for block counts.  A relation cache entry
 * keeps its pointer across transactions, while the buffers are reused
 * after every report: an entry that now belongs to another relation is
 * looked up anew rather than counted into. */
TabStatEntry *block_entry(Relation relation)
{
    TabStatEntry *entry = relation->statInfo;
    if (entry != nullptr && entry->t_id != RelationGetRelid(relation))
        zqstat_initstats(&relation->statInfo, relation);
    return relation->statInfo;
}

} // namespace

void zqstat_count_buffer_read(Relation relation)
{
    TabStatEntry *entry = block_entry(relation);
    if (entry != nullptr)
        entry->blocks_fetched++;
}

void zqstat_count_buffer_hit(Relation relation)
{
    TabStatEntry *entry = block_entry(relation);
    if (entry != nullptr)
        entry->blocks_hit++;
}

void zqstat_count_xact_commit(void)
{
    if (!collecting_counters())
        return;
    zqStatXactCommit++;
    need_regular_tabstat();
}

void zqstat_count_xact_rollback(void)
{
    if (!collecting_counters())
        return;
    zqStatXactRollback++;
    need_regular_tabstat();
}

void zqstat_drop_relation(Oid relid)
{
    /* Only a backend names its database and has a slot at the collector.
     * The startup process also unlinks the files of dropped relations, as
     * it replays their commits after a crash; its message could never be
     * applied, and the collector would log each one as coming from an
     * invalid server process. */
    if (zqStatSock < 0 || MyBackendId == InvalidBackendId)
        return;
    StatMsgTabpurge msg;
    msg.m_tableid[0] = relid;
    msg.m_nentries = 1;
    send_tabpurge(&msg);
}

void zqstat_drop_database(Oid databaseid)
{
    if (zqStatSock < 0)
        return;
    send_database_message(ZQSTAT_MTYPE_DELBASE, databaseid);
}

void zqstat_reset_counters(void)
{
    /* The right is checked even when statistics are off: a refusal must
     * not depend on the settings. */
    if (!superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be superuser to reset statistics counters")));
    if (zqStatSock < 0)
        return;
    send_database_message(ZQSTAT_MTYPE_RESETCOUNTER, MyDatabaseId);
}

void zqstat_ping(void)
{
    if (zqStatSock < 0)
        return;
    StatMsgDummy msg;
    memset(&msg, 0, sizeof(msg));
    setheader(&msg.m_hdr, ZQSTAT_MTYPE_DUMMY);
    send_message(&msg, sizeof(msg));
}

void zqstat_report_autovac(Oid databaseid)
{
    if (zqStatSock < 0)
        return;
    StatMsgAutovacStart msg;
    setheader(&msg.m_hdr, ZQSTAT_MTYPE_AUTOVAC_START);
    msg.m_databaseid = databaseid;
    msg.m_start_time = GetCurrentTimestamp();
    send_message(&msg, sizeof(msg));
}

void zqstat_report_vacuum(Oid tableoid, bool shared, bool analyze, double tuples)
{
    if (zqStatSock < 0 || !zqstat_collect_tuplelevel)
        return;
    StatMsgVacuum msg;
    memset(&msg, 0, sizeof(msg));
    setheader(&msg.m_hdr, ZQSTAT_MTYPE_VACUUM);
    msg.m_databaseid = shared ? InvalidOid : MyDatabaseId;
    msg.m_tableoid = tableoid;
    msg.m_analyze = analyze;
    msg.m_tuples = (int64)tuples;
    send_message(&msg, sizeof(msg));
}

void zqstat_report_analyze(Oid tableoid, bool shared, double livetuples, double deadtuples)
{
    if (zqStatSock < 0 || !zqstat_collect_tuplelevel)
        return;
    StatMsgAnalyze msg;
    setheader(&msg.m_hdr, ZQSTAT_MTYPE_ANALYZE);
    msg.m_databaseid = shared ? InvalidOid : MyDatabaseId;
    msg.m_tableoid = tableoid;
    msg.m_live_tuples = (int64)livetuples;
    msg.m_dead_tuples = (int64)deadtuples;
    send_message(&msg, sizeof(msg));
}

void zqstat_vacuum_tabstat(void)
{
    if (zqStatSock < 0)
        return;
    DynaHashTable *dbhash = zq_stat::backend_read_statsfile();

    /* Databases gone from the catalog (the shared entry, 0, is no
     * database). */
    DynaHashTable *dbids = collect_oids(ZQ_DATABASE_RELATION_ID);
    DynaHashSeqStatus hstat;
    hash_seq_init(&hstat, dbhash);
    StatDBEntry *dbentry;
    while ((dbentry = static_cast<StatDBEntry *>(hash_seq_search(&hstat))) != nullptr) {
        Oid dbid = dbentry->databaseid;
        if (dbid != InvalidOid && hash_search(dbids, &dbid, HASHACTION_FIND, nullptr) == nullptr) {
            CHECK_FOR_INTERRUPTS();
            zqstat_drop_database(dbid);
        }
    }
    hash_destroy(dbids);

    /* Tables of this database gone from zq_class. */
    Oid mydb = MyDatabaseId;
    dbentry = static_cast<StatDBEntry *>(hash_search(dbhash, &mydb, HASHACTION_FIND, nullptr));
    if (dbentry == nullptr || dbentry->tables == nullptr)
        return;
    DynaHashTable *relids = collect_oids(ZQ_CLASS_RELATION_ID);
    StatMsgTabpurge msg;
    msg.m_nentries = 0;
    hash_seq_init(&hstat, dbentry->tables);
    StatTabEntry *tabentry;
    while ((tabentry = static_cast<StatTabEntry *>(hash_seq_search(&hstat))) != nullptr) {
        Oid relid = tabentry->tableid;
        if (hash_search(relids, &relid, HASHACTION_FIND, nullptr) != nullptr)
            continue;
        CHECK_FOR_INTERRUPTS();
        msg.m_tableid[msg.m_nentries++] = relid;
        if (msg.m_nentries >= ZQSTAT_NUM_TABPURGE)
            send_tabpurge(&msg);
    }
    if (msg.m_nentries > 0)
        send_tabpurge(&msg);
    hash_destroy(relids);
}
