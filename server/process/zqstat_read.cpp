/*
 * Readers of the statistics file "global/zqstat.stat".
 *
 * Layout: the int32 format id; per live database the byte 'D' and the
 * first 52 bytes of its StatDBEntry, then per live table 'T' and its 96
 * bytes, then 'd'; 'M' and the int32 number of backend slots; per used
 * slot 'B', an int32 length L (161..1144) and the first L bytes of its
 * StatBeEntry; 'E'.
 *
 * A backend takes a private copy once per transaction (its top-level
 * transaction id tells a new one), kept in the top transaction's memory so
 * that it vanishes at the transaction's end: values are stable within a
 * transaction.  Autovacuum reads every database once for its whole life.
 * Nothing is sized from unchecked file data: a record count or length out
 * of range ends the reading as a corrupted file, keeping what came before.
 */
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/process/autovacuum.h"
#include "server/process/zqstat_internal.h"
#include "server/storage/file/fd.h"
#include "server/storage/procarray.h"
#include "server/transam/xact.h"

namespace
{

/* What this process read last, and in which transaction (backends). */
DynaHashTable *readerDBHash = nullptr;
StatBeEntry *readerBeTable = nullptr;
int readerNumBackends = 0;
TransactionId readerXact = InvalidTransactionId;

DynaHashTable *create_oid_hash(const char *name, int nelem, Size entrysize, MemoryContext cxt)
{
    DynaHashParams ctl;
    memset(&ctl, 0, sizeof(ctl));
    ctl.keysize = sizeof(Oid);
    ctl.entrysize = entrysize;
    ctl.hash = oid_hash;
    int flags = HASHFLAG_ELEM | HASHFLAG_FUNCTION;
    if (cxt != nullptr) {
        ctl.hcxt = cxt;
        flags |= HASHFLAG_CONTEXT;
    }
    return hash_create(name, nelem, &ctl, flags);
}

/* Reads exactly len bytes; false on a short read. */
bool read_bytes(FILE *fpin, void *dest, size_t len)
{
    return fread(dest, 1, len, fpin) == len;
}

} // namespace

namespace zq_stat
{

namespace
{

/* The "Databases hash", in the given context (null: a private context
 * under TopMemoryContext). */
DynaHashTable *create_db_hash(MemoryContext cxt)
{
    return create_oid_hash("Databases hash", 16, sizeof(StatDBEntry), cxt);
}

} // namespace

DynaHashTable *create_table_hash(MemoryContext cxt)
{
    return create_oid_hash("Per-database table", 512, sizeof(StatTabEntry), cxt);
}

void read_statsfile(Reader who, DynaHashTable **dbhash, Oid onlydb, StatBeEntry **betab,
                    int *numbackends)
{
    bool inBackend = who == Reader::Backend;
    MemoryContext cxt = inBackend ? TopTransactionContext : nullptr;
    *dbhash = create_db_hash(cxt);
    if (betab != nullptr) {
        *betab = nullptr;
        *numbackends = 0;
    }

    FILE *fpin = AllocateFile(ZQSTAT_STAT_FILENAME, "r");
    if (fpin == nullptr)
        return; /* no file yet: empty statistics */

    bool corrupted = false;
    int32 format_id;
    if (!read_bytes(fpin, &format_id, sizeof(format_id)) || format_id != ZQSTAT_FILE_FORMAT_ID)
        corrupted = true;

    DynaHashTable *tabhash = nullptr;
    int maxbackends = 0;
    bool done = corrupted;
    while (!done) {
        int c = fgetc(fpin);
        switch (c) {
        case 'D': {
            StatDBEntry dbbuf;
            memset(&dbbuf, 0, sizeof(dbbuf));
            if (!read_bytes(fpin, &dbbuf, ZQSTAT_DBENTRY_FILE_SIZE)) {
                corrupted = true;
                break;
            }
            Oid dbid = dbbuf.databaseid;
            bool found;
            auto *dbentry = static_cast<StatDBEntry *>(
                hash_search(*dbhash, &dbid, HASHACTION_ENTER, &found));
            if (found) {
                corrupted = true;
                break;
            }
            memcpy(dbentry, &dbbuf, sizeof(StatDBEntry));
            dbentry->tables = nullptr;
            dbentry->destroy = 0;
            dbentry->n_backends = 0;
            /* Only the tables of interest are kept. */
            if (onlydb != InvalidOid && dbid != onlydb && dbid != InvalidOid) {
                tabhash = nullptr;
                break;
            }
            dbentry->tables = create_table_hash(cxt);
            tabhash = dbentry->tables;
            break;
        }
        case 'd':
            tabhash = nullptr;
            break;
        case 'T': {
            StatTabEntry tabbuf;
            if (!read_bytes(fpin, &tabbuf, sizeof(tabbuf))) {
                corrupted = true;
                break;
            }
            if (tabhash == nullptr)
                break;
            Oid relid = tabbuf.tableid;
            bool found;
            auto *tabentry = static_cast<StatTabEntry *>(
                hash_search(tabhash, &relid, HASHACTION_ENTER, &found));
            if (found) {
                corrupted = true;
                break;
            }
            memcpy(tabentry, &tabbuf, sizeof(tabbuf));
            break;
        }
        case 'M': {
            if (betab == nullptr) {
                done = true;
                break;
            }
            int32 count;
            if (!read_bytes(fpin, &count, sizeof(count)) || count < 0 || count > MaxBackends) {
                corrupted = true;
                break;
            }
            if (count == 0) {
                done = true;
                break;
            }
            maxbackends = count;
            Size bytes = mul_size(sizeof(StatBeEntry), (Size)maxbackends);
            *betab = static_cast<StatBeEntry *>(inBackend ? MemoryContextAlloc(cxt, bytes)
                                                          : MemoryContextAlloc(TopMemoryContext,
                                                                               bytes));
            break;
        }
        case 'B': {
            if (betab == nullptr || *betab == nullptr || *numbackends >= maxbackends) {
                done = true;
                break;
            }
            int32 len;
            if (!read_bytes(fpin, &len, sizeof(len)) || len < (int32)ZQSTAT_BEENTRY_MIN_LEN ||
                len > (int32)sizeof(StatBeEntry)) {
                corrupted = true;
                break;
            }
            StatBeEntry *beentry = &(*betab)[*numbackends];
            memset(beentry, 0, sizeof(StatBeEntry));
            if (!read_bytes(fpin, beentry, (size_t)len)) {
                corrupted = true;
                break;
            }
            beentry->activity[ZQSTAT_ACTIVITY_SIZE - 1] = '\0';
            /* A backend keeps only the processes still running. */
            if (inBackend && !IsBackendPid(beentry->procpid)) {
                memset(beentry, 0, sizeof(StatBeEntry));
                break;
            }
            Oid dbid = beentry->databaseid;
            auto *dbentry =
                static_cast<StatDBEntry *>(hash_search(*dbhash, &dbid, HASHACTION_FIND, nullptr));
            if (dbentry != nullptr)
                dbentry->n_backends++;
            (*numbackends)++;
            break;
        }
        case 'E':
            done = true;
            break;
        default:
            corrupted = true;
            break;
        }
        if (corrupted)
            done = true;
    }
    if (corrupted)
        ereport(who == Reader::Collector ? LOG : WARNING,
                (errmsg("corrupted zqstat.stat file")));
    FreeFile(fpin);
}

DynaHashTable *backend_read_statsfile(void)
{
    if (IsAutoVacuumProcess()) {
        if (readerDBHash == nullptr)
            read_statsfile(Reader::Autovacuum, &readerDBHash, InvalidOid, &readerBeTable,
                           &readerNumBackends);
        return readerDBHash;
    }
    TransactionId topXid = GetTopTransactionId();
    if (readerDBHash == nullptr || topXid != readerXact) {
        /* The previous copy went with its transaction's memory. */
        read_statsfile(Reader::Backend, &readerDBHash, MyDatabaseId, &readerBeTable,
                       &readerNumBackends);
        readerXact = topXid;
    }
    return readerDBHash;
}

} // namespace zq_stat

using zq_stat::backend_read_statsfile;

StatDBEntry *zqstat_fetch_stat_dbentry(Oid dbid)
{
    DynaHashTable *dbhash = backend_read_statsfile();
    return static_cast<StatDBEntry *>(hash_search(dbhash, &dbid, HASHACTION_FIND, nullptr));
}

StatTabEntry *zqstat_fetch_stat_tabentry(Oid relid)
{
    DynaHashTable *dbhash = backend_read_statsfile();
    /* This database's tables first, then the shared ones. */
    for (Oid dbid : {MyDatabaseId, InvalidOid}) {
        auto *dbentry =
            static_cast<StatDBEntry *>(hash_search(dbhash, &dbid, HASHACTION_FIND, nullptr));
        if (dbentry == nullptr || dbentry->tables == nullptr)
            continue;
        auto *tabentry = static_cast<StatTabEntry *>(
            hash_search(dbentry->tables, &relid, HASHACTION_FIND, nullptr));
        if (tabentry != nullptr)
            return tabentry;
    }
    return nullptr;
}

StatBeEntry *zqstat_fetch_stat_beentry(int beid)
{
    backend_read_statsfile();
    if (beid < 1 || beid > readerNumBackends)
        return nullptr;
    return &readerBeTable[beid - 1];
}

int zqstat_fetch_stat_numbackends(void)
{
    backend_read_statsfile();
    return readerNumBackends;
}
