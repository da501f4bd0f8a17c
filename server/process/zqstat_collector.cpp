/*
 * The statistics buffer and collector processes.
 *
 * The supervisor forks the buffer process, which forks the collector and
 * feeds it through a pipe.  The buffer reads the statistics socket as fast
 * as datagrams arrive into a 1024000-byte ring and writes the ring into the
 * pipe whenever the pipe takes data, so that bursts never wait for the
 * collector's hash-table work; it reads the socket only while a maximal
 * message (1000 bytes) still fits.  A datagram may hold several messages
 * back to back (a backend going idle sends its counts and its activity
 * together); one that is not whole messages, each with a header whose size
 * covers exactly its bytes, is dropped there.
 *
 * The collector reads whatever the pipe holds and applies each message to its tables (databases with their
 * tables, a slot per backend id, recently ended process ids) and writes
 * the statistics file at most every 500 ms after a message, as a temporary
 * file renamed into place so that readers see the old or the new file.
 * Entries of dropped tables and databases are counted down and disappear
 * after 20 writes; ended process ids likewise, so that a late message of an
 * ended backend is still counted without taking a slot.
 *
 * Neither process is attached to shared memory, and neither has a recovery
 * point: an error ends the process, and the supervisor starts a new pair
 * (at most every 60 s).  The collector dies with SIGKILL only; its death
 * ends the buffer (SIGCHLD), the buffer's death ends the collector (end of
 * the pipe).  Their signal handlers only call _exit.
 */
#include <cerrno>
#include <csignal>
#include <cstring>
#include <initializer_list>
#include <ctime>
#include <poll.h>
#include <unistd.h>

#include "port/zq_noblock.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/ps_status.h"
#include "server/process/fork_process.h"
#include "server/process/zequhub.h"
#include "server/process/zq_shmem.h"
#include "server/process/zqsignal.h"
#include "server/process/zqstat_internal.h"
#include "server/storage/file/fd.h"
#include "server/storage/ipc.h"

namespace
{

constexpr int kBufferSize = 1024000;
constexpr int kBufferSelectSeconds = 10;
constexpr int kStatWriteDelayMs = 500;
constexpr int kRestartInterval = 60;

/* ---- The collector's state ---- */

/* A recently ended process. */
struct StatBeDead {
    int32 procpid; /* hash key */
    int32 backendid;
    int32 destroy;
};

DynaHashTable *collectorDBHash = nullptr;
StatBeEntry *collectorBeTable = nullptr;
DynaHashTable *collectorBeDead = nullptr;
long zqStatNumMessages = 0;

/* ---- Process bodies ---- */

void zqstat_exit(int)
{
    _exit(0);
}

/* The collector died. */
void zqstat_die(int)
{
    _exit(1);
}

int64 monotonic_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

/* The buffer loop: the socket into the ring, the ring into the pipe. */
[[noreturn]] void zqstat_recvbuffer(int writefd)
{
    init_ps_display("stats buffer process", "", "");
    set_ps_display("");
    /* A write to a dead collector ends the buffer too. */
    wzsignal(SIGPIPE, SIG_DFL);
    sigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);
    if (!zq_set_noblock(writefd))
        ereport(ERROR,
                (errcode_for_socket_access(),
                 errmsg("could not set statistics collector pipe to nonblocking mode: %m")));

    char *ring = static_cast<char *>(MemoryContextAlloc(TopMemoryContext, kBufferSize));
    int msg_recv = 0; /* where the next datagram goes */
    int msg_send = 0; /* where the next write to the pipe starts */
    int msg_have = 0; /* bytes stored */
    bool overflow = false;
    StatMsg input;

    for (;;) {
        struct pollfd fds[2];
        int nfds = 0;
        int sockslot = -1, pipeslot = -1;
        if (msg_have <= kBufferSize - ZQSTAT_MAX_MSG_SIZE) {
            fds[nfds] = {zqStatSock, POLLIN, 0};
            sockslot = nfds++;
            overflow = false;
        } else if (!overflow) {
            ereport(LOG, (errmsg("statistics buffer is full")));
            overflow = true;
        }
        if (msg_have > 0) {
            fds[nfds] = {writefd, POLLOUT, 0};
            pipeslot = nfds++;
        }
        int rc = poll(fds, (nfds_t)nfds, kBufferSelectSeconds * 1000);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            ereport(ERROR, (errcode_for_socket_access(),
                            errmsg("select() failed in statistics buffer: %m")));
        }

        bool got_data = false;
        if (sockslot >= 0 && (fds[sockslot].revents & (POLLIN | POLLERR))) {
            ssize_t len = recv(zqStatSock, &input, sizeof(input), 0);
            if (len < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                    continue;
                ereport(ERROR, (errcode_for_socket_access(),
                                errmsg("could not read statistics message: %m")));
            }
            /* Too short, cut off (a longer datagram) or not what it says. */
            if (!zq_stat::whole_messages(input.msg_bytes, (int)len))
                continue;
            int xfr = kBufferSize - msg_recv;
            if (xfr > (int)len)
                xfr = (int)len;
            memcpy(ring + msg_recv, &input, (size_t)xfr);
            if (xfr < (int)len)
                memcpy(ring, input.msg_bytes + xfr, (size_t)len - (size_t)xfr);
            msg_recv = (msg_recv + (int)len) % kBufferSize;
            msg_have += (int)len;
            got_data = true;
        }
        /* A datagram just stored is offered to the pipe at once (it is
         * non-blocking) rather than after one more poll. */
        if ((pipeslot >= 0 && (fds[pipeslot].revents & (POLLOUT | POLLERR))) ||
            (pipeslot < 0 && got_data)) {
            int xfr = kBufferSize - msg_send;
            if (xfr > msg_have)
                xfr = msg_have;
            ssize_t len = write(writefd, ring + msg_send, (size_t)xfr);
            if (len < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                    continue;
                ereport(ERROR, (errcode_for_file_access(),
                                errmsg("could not write to statistics collector pipe: %m")));
            }
            msg_send = (msg_send + (int)len) % kBufferSize;
            msg_have -= (int)len;
        }
        /* Idle and orphaned: the server is gone. */
        if (msg_have == 0 && !got_data && !ZequhubIsAlive(true))
            proc_exit(0);
    }
}

/* What the collector has read from the pipe and not yet taken: the bytes
 * from start to end of a buffer that holds many messages. */
struct PipeInput {
    static constexpr int kSize = 64 * 1024;
    int start = 0;
    int end = 0;
    char bytes[kSize];

    /* Makes at least len bytes available from start, reading whatever the
     * pipe holds (blocking only while fewer than len are there): false at
     * the pipe's end. */
    bool fill(int fd, int len)
    {
        if (end - start >= len)
            return true;
        if (kSize - start < len) {
            memmove(bytes, bytes + start, (size_t)(end - start));
            end -= start;
            start = 0;
        }
        while (end - start < len) {
            ssize_t n = read(fd, bytes + end, (size_t)(kSize - end));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                ereport(ERROR, (errcode_for_file_access(),
                                errmsg("could not read from statistics collector pipe: %m")));
            }
            if (n == 0)
                return false;
            end += (int)n;
        }
        return true;
    }
};
PipeInput pipeInput;

/* ---- Receive functions ---- */

StatDBEntry *get_db_entry(Oid databaseid, bool create)
{
    bool found;
    auto *dbentry = static_cast<StatDBEntry *>(hash_search(
        collectorDBHash, &databaseid, create ? HASHACTION_ENTER : HASHACTION_FIND, &found));
    if (dbentry == nullptr || found)
        return dbentry;
    dbentry->destroy = 0;
    dbentry->n_backends = 0;
    dbentry->n_xact_commit = 0;
    dbentry->n_xact_rollback = 0;
    dbentry->n_blocks_fetched = 0;
    dbentry->n_blocks_hit = 0;
    dbentry->last_autovac_time = 0;
    dbentry->tables = zq_stat::create_table_hash(nullptr);
    return dbentry;
}

StatTabEntry *find_table(const StatDBEntry *dbentry, Oid tableid)
{
    if (dbentry == nullptr || dbentry->tables == nullptr)
        return nullptr;
    return static_cast<StatTabEntry *>(
        hash_search(dbentry->tables, &tableid, HASHACTION_FIND, nullptr));
}

/* Empties the slot of an ended process and remembers the process. */
void sub_backend(int procpid)
{
    for (int i = 0; i < MaxBackends; i++) {
        if (collectorBeTable[i].procpid != procpid)
            continue;
        bool found;
        auto *deadbe = static_cast<StatBeDead *>(
            hash_search(collectorBeDead, &procpid, HASHACTION_ENTER, &found));
        if (!found) {
            deadbe->backendid = i + 1;
            deadbe->destroy = ZQSTAT_DESTROY_COUNT;
        }
        collectorBeTable[i].procpid = 0;
        return;
    }
}

/* The sender's slot: 0 when it holds the sender (filled anew if needed),
 * 1 for a process that has ended already, -1 for a bad backend id. */
int add_backend(const StatMsgHdr *hdr)
{
    if (hdr->m_backendid < 1 || hdr->m_backendid > MaxBackends) {
        ereport(LOG, (errmsg("invalid server process ID %d", hdr->m_backendid)));
        return -1;
    }
    StatBeEntry *beentry = &collectorBeTable[hdr->m_backendid - 1];
    if (beentry->procpid > 0 && beentry->procpid == hdr->m_procpid)
        return 0;
    int32 procpid = hdr->m_procpid;
    if (hash_search(collectorBeDead, &procpid, HASHACTION_FIND, nullptr) != nullptr)
        return 1;
    if (beentry->procpid > 0)
        sub_backend(beentry->procpid);
    memset(beentry, 0, sizeof(StatBeEntry));
    beentry->procpid = hdr->m_procpid;
    beentry->start_timestamp = GetCurrentTimestamp();
    return 0;
}

void recv_bestart(const StatMsgBestart *msg)
{
    if (add_backend(&msg->m_hdr) != 0)
        return;
    StatBeEntry *beentry = &collectorBeTable[msg->m_hdr.m_backendid - 1];
    beentry->databaseid = msg->m_databaseid;
    beentry->userid = msg->m_userid;
    memcpy(&beentry->clientaddr, &msg->m_clientaddr, sizeof(beentry->clientaddr));
}

void recv_activity(const StatMsgActivity *msg)
{
    if (add_backend(&msg->m_hdr) != 0)
        return;
    StatBeEntry *beentry = &collectorBeTable[msg->m_hdr.m_backendid - 1];
    int len = msg->m_hdr.m_size - (int)offsetof(StatMsgActivity, m_what);
    if (len > ZQSTAT_ACTIVITY_SIZE)
        len = ZQSTAT_ACTIVITY_SIZE;
    memcpy(beentry->activity, msg->m_what, (size_t)len);
    beentry->activity[len > 0 ? len - 1 : 0] = '\0';
    beentry->activity[ZQSTAT_ACTIVITY_SIZE - 1] = '\0';
    beentry->activity_start_timestamp = GetCurrentTimestamp();
}

void recv_tabstat(const StatMsgTabstat *msg)
{
    if (add_backend(&msg->m_hdr) < 0)
        return;
    int n = msg->m_nentries;
    if (n < 0 || n > ZQSTAT_NUM_TABENTRIES ||
        (int)(offsetof(StatMsgTabstat, m_entry) + n * sizeof(TabStatEntry)) > msg->m_hdr.m_size)
        return;
    StatDBEntry *dbentry = get_db_entry(msg->m_databaseid, true);
    /* A late message for a database being dropped. */
    if (dbentry->destroy > 0)
        return;
    dbentry->n_xact_commit += msg->m_xact_commit;
    dbentry->n_xact_rollback += msg->m_xact_rollback;
    for (int i = 0; i < n; i++) {
        const TabStatEntry &t = msg->m_entry[i];
        Oid tableid = t.t_id;
        bool found;
        auto *tabentry = static_cast<StatTabEntry *>(
            hash_search(dbentry->tables, &tableid, HASHACTION_ENTER, &found));
        if (!found) {
            tabentry->destroy = 0;
            tabentry->numscans = t.numscans;
            tabentry->tuples_returned = t.tuples_returned;
            tabentry->tuples_fetched = t.tuples_fetched;
            tabentry->tuples_inserted = t.tuples_inserted;
            tabentry->tuples_updated = t.tuples_updated;
            tabentry->tuples_deleted = t.tuples_deleted;
            tabentry->n_live_tuples = t.tuples_inserted;
            tabentry->n_dead_tuples = t.tuples_updated + t.tuples_deleted;
            tabentry->last_anl_tuples = 0;
            tabentry->blocks_fetched = t.blocks_fetched;
            tabentry->blocks_hit = t.blocks_hit;
        } else {
            tabentry->numscans += t.numscans;
            tabentry->tuples_returned += t.tuples_returned;
            tabentry->tuples_fetched += t.tuples_fetched;
            tabentry->tuples_inserted += t.tuples_inserted;
            tabentry->tuples_updated += t.tuples_updated;
            tabentry->tuples_deleted += t.tuples_deleted;
            tabentry->n_live_tuples += t.tuples_inserted;
            tabentry->n_dead_tuples += t.tuples_updated + t.tuples_deleted;
            tabentry->blocks_fetched += t.blocks_fetched;
            tabentry->blocks_hit += t.blocks_hit;
        }
        dbentry->n_blocks_fetched += t.blocks_fetched;
        dbentry->n_blocks_hit += t.blocks_hit;
    }
}

void recv_tabpurge(const StatMsgTabpurge *msg)
{
    if (add_backend(&msg->m_hdr) < 0)
        return;
    int n = msg->m_nentries;
    if (n < 0 || n > ZQSTAT_NUM_TABPURGE ||
        (int)(offsetof(StatMsgTabpurge, m_tableid) + n * sizeof(Oid)) > msg->m_hdr.m_size)
        return;
    StatDBEntry *dbentry = get_db_entry(msg->m_databaseid, false);
    if (dbentry == nullptr || dbentry->destroy > 0)
        return;
    for (int i = 0; i < n; i++) {
        StatTabEntry *tabentry = find_table(dbentry, msg->m_tableid[i]);
        if (tabentry != nullptr)
            tabentry->destroy = ZQSTAT_DESTROY_COUNT;
    }
}

void recv_delbase(const StatMsgDatabase *msg)
{
    if (add_backend(&msg->m_hdr) < 0)
        return;
    StatDBEntry *dbentry = get_db_entry(msg->m_databaseid, false);
    if (dbentry != nullptr)
        dbentry->destroy = ZQSTAT_DESTROY_COUNT;
}

void recv_resetcounter(const StatMsgDatabase *msg)
{
    if (add_backend(&msg->m_hdr) < 0)
        return;
    StatDBEntry *dbentry = get_db_entry(msg->m_databaseid, false);
    if (dbentry == nullptr)
        return;
    /* The backend count and the autovacuum time stay. */
    if (dbentry->tables != nullptr)
        hash_destroy(dbentry->tables);
    dbentry->tables = zq_stat::create_table_hash(nullptr);
    dbentry->n_xact_commit = 0;
    dbentry->n_xact_rollback = 0;
    dbentry->n_blocks_fetched = 0;
    dbentry->n_blocks_hit = 0;
    dbentry->destroy = 0;
}

void recv_autovac(const StatMsgAutovacStart *msg)
{
    /* Autovacuum may be working on a template nobody uses: no entry is
     * made for it. */
    StatDBEntry *dbentry = get_db_entry(msg->m_databaseid, false);
    if (dbentry != nullptr)
        dbentry->last_autovac_time = msg->m_start_time;
}

void recv_vacuum(const StatMsgVacuum *msg)
{
    StatTabEntry *tabentry = find_table(get_db_entry(msg->m_databaseid, false), msg->m_tableoid);
    if (tabentry == nullptr)
        return;
    tabentry->n_live_tuples = msg->m_tuples;
    tabentry->n_dead_tuples = 0;
    if (msg->m_analyze)
        tabentry->last_anl_tuples = msg->m_tuples;
}

void recv_analyze(const StatMsgAnalyze *msg)
{
    StatTabEntry *tabentry = find_table(get_db_entry(msg->m_databaseid, false), msg->m_tableoid);
    if (tabentry == nullptr)
        return;
    tabentry->n_live_tuples = msg->m_live_tuples;
    tabentry->n_dead_tuples = msg->m_dead_tuples;
    tabentry->last_anl_tuples = msg->m_live_tuples + msg->m_dead_tuples;
}

/* Removes an entry whose countdown ran out; false means a broken table. */
bool remove_entry(DynaHashTable *htab, const void *key)
{
    return hash_search(htab, key, HASHACTION_REMOVE, nullptr) != nullptr;
}

} // namespace

namespace zq_stat
{

/* Whether a datagram is one or more whole messages back to back, each at
 * least a header long and its header's size covering exactly its bytes
 * (senders may put several messages into one datagram; the collector reads
 * them one by one from the pipe). */
bool whole_messages(const char *bytes, int len)
{
    int at = 0;
    while (len - at >= (int)sizeof(StatMsgHdr)) {
        StatMsgHdr hdr;
        memcpy(&hdr, bytes + at, sizeof(hdr));
        if (hdr.m_size < (int)sizeof(StatMsgHdr) || hdr.m_size > len - at)
            return false;
        at += hdr.m_size;
    }
    return at == len && len > 0;
}

void collector_init(void)
{
    collector_shutdown();
    read_statsfile(Reader::Collector, &collectorDBHash, InvalidOid, nullptr, nullptr);
    DynaHashParams ctl;
    memset(&ctl, 0, sizeof(ctl));
    ctl.keysize = sizeof(int32);
    ctl.entrysize = sizeof(StatBeDead);
    ctl.hash = oid_hash;
    collectorBeDead =
        hash_create("Dead Backends", 512, &ctl, HASHFLAG_ELEM | HASHFLAG_FUNCTION);
    collectorBeTable = MemoryContextAllocZero_array<StatBeEntry>(TopMemoryContext, MaxBackends);
    zqStatNumMessages = 0;
}

void collector_shutdown(void)
{
    pipeInput.start = pipeInput.end = 0;
    if (collectorDBHash != nullptr) {
        DynaHashSeqStatus hstat;
        hash_seq_init(&hstat, collectorDBHash);
        StatDBEntry *dbentry;
        while ((dbentry = static_cast<StatDBEntry *>(hash_seq_search(&hstat))) != nullptr) {
            if (dbentry->tables != nullptr)
                hash_destroy(dbentry->tables);
        }
        hash_destroy(collectorDBHash);
        collectorDBHash = nullptr;
    }
    if (collectorBeDead != nullptr) {
        hash_destroy(collectorBeDead);
        collectorBeDead = nullptr;
    }
    if (collectorBeTable != nullptr) {
        pfree(collectorBeTable);
        collectorBeTable = nullptr;
    }
}

bool collector_read_message(int fd, StatMsg *msg)
{
    /* Bytes are taken from the pipe as many as are there, so that messages
     * that arrived together cost one read. */
    PipeInput &in = pipeInput;
    if (!in.fill(fd, (int)sizeof(StatMsgHdr)))
        return false;
    StatMsgHdr hdr;
    memcpy(&hdr, in.bytes + in.start, sizeof(hdr));
    int len = hdr.m_size;
    /* The stream is out of step: nothing after this can be trusted. */
    if (len < (int)sizeof(StatMsgHdr) || len > ZQSTAT_MAX_MSG_SIZE) {
        in.start = in.end = 0;
        ereport(ERROR, (errmsg("invalid statistics message length")));
    }
    if (!in.fill(fd, len))
        return false;
    memcpy(msg->msg_bytes, in.bytes + in.start, (size_t)len);
    in.start += len;
    return true;
}

bool collector_message_waiting(void)
{
    const PipeInput &in = pipeInput;
    if (in.end - in.start < (int)sizeof(StatMsgHdr))
        return false;
    StatMsgHdr hdr;
    memcpy(&hdr, in.bytes + in.start, sizeof(hdr));
    /* A bad size is reported by the read that follows. */
    return hdr.m_size <= in.end - in.start || hdr.m_size < (int)sizeof(StatMsgHdr) ||
           hdr.m_size > ZQSTAT_MAX_MSG_SIZE;
}

void collector_dispatch(const StatMsg *msg)
{
    switch (msg->msg_hdr.m_type) {
    case ZQSTAT_MTYPE_BESTART:
        recv_bestart(&msg->msg_bestart);
        break;
    case ZQSTAT_MTYPE_BETERM:
        sub_backend(msg->msg_hdr.m_procpid);
        break;
    case ZQSTAT_MTYPE_ACTIVITY:
        recv_activity(&msg->msg_activity);
        break;
    case ZQSTAT_MTYPE_TABSTAT:
        recv_tabstat(&msg->msg_tabstat);
        break;
    case ZQSTAT_MTYPE_TABPURGE:
        recv_tabpurge(&msg->msg_tabpurge);
        break;
    case ZQSTAT_MTYPE_DELBASE:
        recv_delbase(&msg->msg_database);
        break;
    case ZQSTAT_MTYPE_RESETCOUNTER:
        recv_resetcounter(&msg->msg_database);
        break;
    case ZQSTAT_MTYPE_AUTOVAC_START:
        recv_autovac(&msg->msg_autovacuum);
        break;
    case ZQSTAT_MTYPE_VACUUM:
        recv_vacuum(&msg->msg_vacuum);
        break;
    case ZQSTAT_MTYPE_ANALYZE:
        recv_analyze(&msg->msg_analyze);
        break;
    default:
        break;
    }
    zqStatNumMessages++;
}

void collector_write_statsfile(void)
{
    const char *tmpfile = ZQSTAT_STAT_TMPFILE;
    const char *statfile = ZQSTAT_STAT_FILENAME;
    FILE *fpout = AllocateFile(tmpfile, "w");
    if (fpout == nullptr) {
        ereport(LOG, (errcode_for_file_access(),
                      errmsg("could not open temporary statistics file \"%s\": %m", tmpfile)));
        return;
    }
    int32 format_id = ZQSTAT_FILE_FORMAT_ID;
    fwrite(&format_id, sizeof(format_id), 1, fpout);

    DynaHashSeqStatus hstat;
    hash_seq_init(&hstat, collectorDBHash);
    StatDBEntry *dbentry;
    while ((dbentry = static_cast<StatDBEntry *>(hash_seq_search(&hstat))) != nullptr) {
        /* A dropped database counts down unwritten, then goes. */
        if (dbentry->destroy > 0) {
            if (--dbentry->destroy == 0) {
                if (dbentry->tables != nullptr)
                    hash_destroy(dbentry->tables);
                Oid dbid = dbentry->databaseid;
                if (!remove_entry(collectorDBHash, &dbid))
                    ereport(ERROR,
                            (errmsg("database hash table corrupted during cleanup --- abort")));
            }
            continue;
        }
        fputc('D', fpout);
        fwrite(dbentry, ZQSTAT_DBENTRY_FILE_SIZE, 1, fpout);
        DynaHashSeqStatus tstat;
        hash_seq_init(&tstat, dbentry->tables);
        StatTabEntry *tabentry;
        while ((tabentry = static_cast<StatTabEntry *>(hash_seq_search(&tstat))) != nullptr) {
            if (tabentry->destroy > 0) {
                if (--tabentry->destroy == 0) {
                    Oid relid = tabentry->tableid;
                    if (!remove_entry(dbentry->tables, &relid))
                        ereport(ERROR, (errmsg("tables hash table for database %u corrupted "
                                               "during cleanup --- abort",
                                               dbentry->databaseid)));
                }
                continue;
            }
            fputc('T', fpout);
            fwrite(tabentry, sizeof(StatTabEntry), 1, fpout);
        }
        fputc('d', fpout);
    }

    int32 maxbackends = MaxBackends;
    fputc('M', fpout);
    fwrite(&maxbackends, sizeof(maxbackends), 1, fpout);
    for (int i = 0; i < MaxBackends; i++) {
        StatBeEntry *beentry = &collectorBeTable[i];
        if (beentry->procpid <= 0)
            continue;
        int32 len = (int32)(offsetof(StatBeEntry, activity) + strlen(beentry->activity) + 1);
        fputc('B', fpout);
        fwrite(&len, sizeof(len), 1, fpout);
        fwrite(beentry, (size_t)len, 1, fpout);
    }
    fputc('E', fpout);

    if (ferror(fpout)) {
        ereport(LOG, (errcode_for_file_access(),
                      errmsg("could not write temporary statistics file \"%s\": %m", tmpfile)));
        FreeFile(fpout);
        unlink(tmpfile);
    } else if (FreeFile(fpout) != 0) {
        ereport(LOG, (errcode_for_file_access(),
                      errmsg("could not close temporary statistics file \"%s\": %m", tmpfile)));
        unlink(tmpfile);
    } else if (rename(tmpfile, statfile) < 0) {
        ereport(LOG, (errcode_for_file_access(),
                      errmsg("could not rename temporary statistics file \"%s\" to \"%s\": %m",
                             tmpfile, statfile)));
        unlink(tmpfile);
    }

    /* Ended processes are forgotten after as many writes. */
    hash_seq_init(&hstat, collectorBeDead);
    StatBeDead *deadbe;
    while ((deadbe = static_cast<StatBeDead *>(hash_seq_search(&hstat))) != nullptr) {
        if (--deadbe->destroy <= 0) {
            int32 procpid = deadbe->procpid;
            if (!remove_entry(collectorBeDead, &procpid))
                ereport(ERROR, (errmsg("dead-server-process hash table corrupted during cleanup "
                                       "--- abort")));
        }
    }
}

} // namespace zq_stat

using namespace zq_stat;

int zqstat_start(void)
{
    static time_t last_start_time = 0;
    if (!zqstat_collect_startcollector)
        return 0;
    /* A pair that keeps dying is not restarted in a tight loop. */
    time_t now = time(nullptr);
    if ((unsigned int)(now - last_start_time) < (unsigned int)kRestartInterval)
        return 0;
    last_start_time = now;
    if (zqStatSock < 0) {
        ereport(LOG, (errmsg("statistics collector startup skipped")));
        zqstat_collect_startcollector = false;
        return 0;
    }
    pid_t pid = fork_process();
    if (pid < 0) {
        ereport(LOG, (errmsg("could not fork statistics buffer: %m")));
        return 0;
    }
    if (pid == 0) {
        IsUnderZequhub = true;
        CloseZequhubPorts(false);
        ZQSharedMemoryDetach();
        ZqstatBufferMain();
    }
    return (int)pid;
}

void ZqstatBufferMain(void)
{
    Assert(UsedShmemSegAddr == nullptr);
    MyProcPid = getpid();
    ForgetZequhubState();
    for (int signo : {SIGHUP, SIGINT, SIGTERM, SIGALRM, SIGPIPE, SIGUSR1, SIGUSR2})
        wzsignal(signo, SIG_IGN);
    wzsignal(SIGQUIT, zqstat_exit);
    wzsignal(SIGCHLD, zqstat_die);
    for (int signo : {SIGTTIN, SIGTTOU, SIGCONT, SIGWINCH})
        wzsignal(signo, SIG_DFL);

    int pgStatPipe[2];
    if (pipe(pgStatPipe) < 0)
        ereport(ERROR, (errcode_for_socket_access(),
                        errmsg("could not create pipe for statistics buffer: %m")));
    pid_t pid = fork_process();
    if (pid < 0)
        ereport(ERROR, (errmsg("could not fork statistics collector: %m")));
    if (pid == 0) {
        close(pgStatPipe[1]);
        ZqstatCollectorMain(pgStatPipe[0]);
    }
    close(pgStatPipe[0]);
    zqstat_recvbuffer(pgStatPipe[1]);
}

void ZqstatCollectorMain(int readfd)
{
    MyProcPid = getpid();
    for (int signo :
         {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGALRM, SIGPIPE, SIGUSR1, SIGUSR2})
        wzsignal(signo, SIG_IGN);
    for (int signo : {SIGCHLD, SIGTTIN, SIGTTOU, SIGCONT, SIGWINCH})
        wzsignal(signo, SIG_DFL);
    sigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);
    if (zqStatSock >= 0) {
        close(zqStatSock);
        zqStatSock = -1;
    }
    init_ps_display("stats collector process", "", "");
    set_ps_display("");

    collector_init();
    /* The first file goes out at once. */
    bool need_statwrite = true;
    int64 next_statwrite = monotonic_ms();
    StatMsg msg;
    for (;;) {
        int timeout = -1;
        if (need_statwrite) {
            int64 left = next_statwrite - monotonic_ms();
            timeout = left > 0 ? (int)left : 0;
        }
        struct pollfd pfd = {readfd, POLLIN, 0};
        /* Messages already read from the pipe need no wait. */
        int rc = collector_message_waiting() ? 1 : poll(&pfd, 1, timeout);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            ereport(ERROR, (errcode_for_socket_access(),
                            errmsg("select() failed in statistics collector: %m")));
        }
        if (rc == 0) {
            collector_write_statsfile();
            need_statwrite = false;
            continue;
        }
        /* The end of the pipe: the buffer process is gone. */
        if (!collector_read_message(readfd, &msg))
            break;
        collector_dispatch(&msg);
        if (!need_statwrite) {
            next_statwrite = monotonic_ms() + kStatWriteDelayMs;
            need_statwrite = true;
        }
    }
    /* After an orderly shutdown the last counters are kept; after a crash
     * of the buffer a new collector may already be reading the file. */
    if (!ZequhubIsAlive(false))
        collector_write_statsfile();
    proc_exit(0);
}
