/*
 * Internals shared by the statistics modules: the sender (zqstat.cpp), the
 * buffer and collector processes (zqstat_collector.cpp) and the file
 * reader (zqstat_read.cpp).  Tests use the collector's steps one by one.
 */
#ifndef ZQ_PROCESS_ZQSTAT_INTERNAL_H
#define ZQ_PROCESS_ZQSTAT_INTERNAL_H

#include "server/process/zqstat.h"

namespace zq_stat
{

/* ---- The file (zqstat_read.cpp) ---- */

/* Who reads the file: the collector and autovacuum keep what they read in
 * their own memory and take backend records as they are, and report a
 * corrupted file as LOG (collector) or WARNING; a backend's copy lives in
 * its top transaction's memory and keeps only backends still running. */
enum class Reader { Collector, Autovacuum, Backend };

/* A "Per-database table" hash, in the given context (null: a private
 * context under TopMemoryContext). */
DynaHashTable *create_table_hash(MemoryContext cxt);

/* Reads "global/zqstat.stat": every database, the tables of onlydb and of
 * the shared entry (all databases' tables when onlydb is 0), and, when
 * betab is given, the backend records into a new array (*numbackends of
 * them).  A missing file gives empty statistics; a corrupted one what was
 * read before the damage. */
void read_statsfile(Reader who, DynaHashTable **dbhash, Oid onlydb, StatBeEntry **betab,
                    int *numbackends);

/* Makes the reader state of this process current: once per transaction in
 * a backend, once per process in autovacuum.  The database hash it read. */
DynaHashTable *backend_read_statsfile(void);

/* ---- The collector (zqstat_collector.cpp) ---- */

/* Sets up the collector's state from the file, as the collector starts. */
void collector_init(void);
/* Frees it again (tests). */
void collector_shutdown(void);
/* Reads one message from the pipe: false at its end.  A header size
 * outside 16..1000 is ERROR "invalid statistics message length". */
bool collector_read_message(int fd, StatMsg *msg);
/* Whether a whole message (or a bad header) has been read from the pipe
 * already, so that the next collector_read_message needs no wait. */
bool collector_message_waiting(void);
/* Whether a received datagram is one or more whole messages (the buffer
 * process passes on only those). */
bool whole_messages(const char *bytes, int len);
/* Applies one message. */
void collector_dispatch(const StatMsg *msg);
/* Writes the file, counting down dropped entries. */
void collector_write_statsfile(void);

} // namespace zq_stat

#endif
