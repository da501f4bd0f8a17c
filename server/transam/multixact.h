/*
 * MultiXact ids: a row share-locked by several transactions names the set
 * of lockers in its xmax through one MultiXactId (TUP_XMAX_IS_MULTI).
 *
 * Member lists are stored durably in two simple LRU logs: the offsets log
 * ("MultiXactOffset Ctl", zq_multixact/offsets) gives each id the position
 * of its first member, and the members log ("MultiXactMember Ctl",
 * zq_multixact/members) holds the member xids; an id's members run up to the
 * next id's starting offset.  Creation is WAL-logged.  Each backend publishes
 * the oldest id that could have its transaction as a member and the oldest
 * id it could still look at, from which checkpoints truncate the logs; a
 * backend also keeps a per-transaction cache of the sets it has seen.
 *
 * Ids and offsets compare circularly by the sign of their 32-bit difference;
 * id 0 is invalid, and no id starts at offset 0.
 */
#ifndef ZQ_TRANSAM_MULTIXACT_H
#define ZQ_TRANSAM_MULTIXACT_H

#include "server/foundation/c.h"
#include "server/foundation/stringinfo.h"
#include "server/transam/xlog.h"

typedef uint32 MultiXactOffset;

#define InvalidMultiXactId ((MultiXactId)0)
#define FirstMultiXactId ((MultiXactId)1)
#define MultiXactIdIsValid(multi) ((multi) != InvalidMultiXactId)

/* Record kinds of the resource manager (low nibble masked off). */
#define XLOG_MULTIXACT_ZERO_OFF_PAGE 0x00
#define XLOG_MULTIXACT_ZERO_MEM_PAGE 0x10
#define XLOG_MULTIXACT_CREATE_ID 0x20

/* Data of a create record: 12 bytes, then the member xids. */
typedef struct xl_multixact_create {
    MultiXactId mid;
    MultiXactOffset moff;
    int32 nxids;
} xl_multixact_create;
static_assert(sizeof(xl_multixact_create) == 12);

MultiXactId MultiXactIdCreate(TransactionId xid1, TransactionId xid2);
/* An id whose members are the still-running members of multi, plus xid. */
MultiXactId MultiXactIdExpand(MultiXactId multi, TransactionId xid);
bool MultiXactIdIsRunning(MultiXactId multi);
void MultiXactIdWait(MultiXactId multi);
bool ConditionalMultiXactIdWait(MultiXactId multi);
/* Called before the transaction creates or joins a multixact. */
void MultiXactIdSetOldestMember(void);
/* The member count with the members in a palloc'd *xids, or -1 (and null)
 * when the id is too old or not assigned yet. */
int GetMultiXactIdMembers(MultiXactId multi, TransactionId **xids);
void AtEOXact_MultiXact(void);
/* PREPARE TRANSACTION: the oldest id that may hold the transaction as a
 * member goes into the state file, and (after EndPrepare) from the
 * preparer's slot to the prepared transaction's; the callbacks of the
 * state file's record restore it at start-up and clear it when the
 * transaction is finished. */
void AtPrepare_MultiXact(void);
void PostPrepare_MultiXact(TransactionId xid);
void multixact_twophase_prescan(TransactionId xid, uint16 info, void *recdata, uint32 len);
void multixact_twophase_recover(TransactionId xid, uint16 info, void *recdata, uint32 len);
void multixact_twophase_postcommit(TransactionId xid, uint16 info, void *recdata, uint32 len);
void multixact_twophase_postabort(TransactionId xid, uint16 info, void *recdata, uint32 len);

Size MultiXactShmemSize(void);
void MultiXactShmemInit(void);
void BootStrapMultiXact(void);
void StartupMultiXact(void);
void ShutdownMultiXact(void);
void CheckPointMultiXact(void);
void MultiXactGetCheckptMulti(bool is_shutdown, MultiXactId *nextMulti,
                              MultiXactOffset *nextMultiOffset);
void MultiXactSetNextMXact(MultiXactId nextMulti, MultiXactOffset nextMultiOffset);
void MultiXactAdvanceNextMXact(MultiXactId minMulti, MultiXactOffset minMultiOffset);

void multixact_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void multixact_desc(StringInfo buf, uint8 xl_info, char *rec);

/* Replay of checkpoints: take the counters exactly (shutdown checkpoint) or
 * only move them forward (online checkpoint). */
void MultiXactSetNextMXact(MultiXactId nextMulti, MultiXactOffset nextMultiOffset);
void MultiXactAdvanceNextMXact(MultiXactId minMulti, MultiXactOffset minMultiOffset);

void multixact_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void multixact_desc(struct StringInfoData *buf, uint8 xl_info, char *rec);

#endif
