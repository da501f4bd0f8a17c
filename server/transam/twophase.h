/*
 * Two-phase commit: PREPARE TRANSACTION ends a transaction's work without
 * committing it; COMMIT PREPARED or ROLLBACK PREPARED finishes it later,
 * from any session of its owner (or a superuser) in its database.
 *
 * A prepared transaction lives in shared memory as an entry of the
 * "Prepared Transaction Table" whose dummy process record stands for it in
 * the process array (so it stays in progress) and holds its heavyweight
 * locks.  Everything needed to finish it is in its state file
 * "zq_twophase/%08X" (the xid) and in the PREPARE WAL record, so that it
 * survives crashes: start-up recreates the entry from the file.
 *
 * The state file (integers in machine byte order, every item padded to 4
 * bytes): the 240-byte TwoPhaseFileHeader, the committed subtransaction
 * ids, the files to delete at commit and at abort, the records of the
 * resources (each a TwoPhaseRecordHeader and its data), an end record
 * (resource id 0), and the CRC-32 of everything before it.
 */
#ifndef ZQ_TRANSAM_TWOPHASE_H
#define ZQ_TRANSAM_TWOPHASE_H

#include <cstddef>

#include "server/foundation/c.h"
#include "server/transam/xlogdefs.h"
#include "server/types/timestamp.h"

struct ZQPROC;

Size TwoPhaseShmemSize(void);
void TwoPhaseShmemInit(void);

/* Setting max_prepared_transactions. */
extern int max_prepared_xacts;

/* The entry of one prepared transaction. */
typedef struct GlobalTransactionData *GlobalTransaction;

/* Longest gid plus its NUL. */
#define GIDSIZE 200

/* The directory of the state files. */
#define TWOPHASE_DIR "zq_twophase"

#define TWOPHASE_MAGIC 0x57F94531u

/* The fixed start of a state file. */
typedef struct TwoPhaseFileHeader {
    uint32 magic;
    uint32 totalLength; /* of the whole file, the CRC included */
    TransactionId xid;
    Oid database;
    TimestampTz preparedAt;
    Oid owner;
    int32 subxactCount;
    int32 commitRelCount;
    int32 abortRelCount;
    char gid[GIDSIZE]; /* NUL-padded */
} TwoPhaseFileHeader;
static_assert(sizeof(TwoPhaseFileHeader) == 240);
static_assert(offsetof(TwoPhaseFileHeader, preparedAt) == 16);
static_assert(offsetof(TwoPhaseFileHeader, owner) == 24);
static_assert(offsetof(TwoPhaseFileHeader, subxactCount) == 28);
static_assert(offsetof(TwoPhaseFileHeader, commitRelCount) == 32);
static_assert(offsetof(TwoPhaseFileHeader, abortRelCount) == 36);
static_assert(offsetof(TwoPhaseFileHeader, gid) == 40);

/* The header of a resource's record; its data follows, padded to 4. */
typedef struct TwoPhaseRecordHeader {
    uint32 len; /* of the data, unpadded */
    uint8 rmid; /* TWOPHASE_RMGR_* */
    uint8 unused;
    uint16 info; /* the resource's own kind of record */
} TwoPhaseRecordHeader;
static_assert(sizeof(TwoPhaseRecordHeader) == 8);
static_assert(offsetof(TwoPhaseRecordHeader, rmid) == 4);
static_assert(offsetof(TwoPhaseRecordHeader, info) == 6);

/* The smallest valid file: header, end record, CRC. */
constexpr uint32 MinTwoPhaseFileSize =
    uint32(sizeof(TwoPhaseFileHeader) + sizeof(TwoPhaseRecordHeader) + sizeof(uint32));

/* The resources that keep records in a state file. */
#define TWOPHASE_RMGR_END 0
#define TWOPHASE_RMGR_LOCK 1
#define TWOPHASE_RMGR_INVAL 2
#define TWOPHASE_RMGR_FLATFILES 3
#define TWOPHASE_RMGR_NOTIFY 4
#define TWOPHASE_RMGR_MULTIXACT 5
#define TWOPHASE_RMGR_MAX 5

/* What a resource does with one of its records: (prepared xid, info,
 * data, length of the data). */
typedef void (*TwoPhaseCallback)(TransactionId xid, uint16 info, void *recdata, uint32 len);

/* Per resource id (twophase_rmgr.cpp): at start-up before the commit log
 * is up (prescan), when the transaction is recreated (recover), and after
 * COMMIT PREPARED or ROLLBACK PREPARED. */
extern const TwoPhaseCallback twophase_prescan_callbacks[TWOPHASE_RMGR_MAX + 1];
extern const TwoPhaseCallback twophase_recover_callbacks[TWOPHASE_RMGR_MAX + 1];
extern const TwoPhaseCallback twophase_postcommit_callbacks[TWOPHASE_RMGR_MAX + 1];
extern const TwoPhaseCallback twophase_postabort_callbacks[TWOPHASE_RMGR_MAX + 1];

/* PREPARE TRANSACTION: reserves the entry, collects the state records
 * between StartPrepare and EndPrepare, which writes the state file and the
 * PREPARE record and makes the entry valid. */
GlobalTransaction MarkAsPreparing(TransactionId xid, const char *gid, TimestampTz prepared_at,
                                  Oid owner, Oid databaseid);
void StartPrepare(GlobalTransaction gxact);
void EndPrepare(GlobalTransaction gxact);
/* Adds a record of a resource manager's state (between StartPrepare and
 * EndPrepare); info tells the kind, data and len its content.  State that
 * could not be read back (beyond the allocation limit) is ERROR 54000. */
void RegisterTwoPhaseRecord(uint8 rmid, uint16 info, const void *data, uint32 len);

/* COMMIT PREPARED (isCommit) or ROLLBACK PREPARED of gid. */
void FinishPreparedTransaction(const char *gid, bool isCommit);

/* Whether xid is a (valid) prepared transaction. */
bool TransactionIdIsPrepared(TransactionId xid);
/* The process record of the entry of xid; ERROR when there is none. */
struct ZQPROC *TwoPhaseGetDummyProc(TransactionId xid);
/* The per-process slot number a prepared transaction uses in arrays
 * indexed by backend id (they have max_prepared_transactions entries
 * after MaxBackends): MaxBackends + 1 + the entry's position. */
int TwoPhaseGetDummyBackendId(TransactionId xid);

/* Checkpoints sync the state files of transactions prepared before redo. */
void CheckPointTwoPhase(XLogRecPtr redo_horizon);

/* Start-up: the oldest xid of a prepared transaction's state file (the
 * next xid when there is none), and the prepared transactions restored.
 * replayStart is the next xid of the checkpoint replay started from when
 * replay went through all of the WAL written since its redo point (crash
 * recovery), else InvalidTransactionId: a damaged state file of a later
 * transaction is removed (its PREPARE never finished), any other set
 * aside. */
TransactionId PrescanPreparedTransactions(TransactionId replayStart);
void RecoverPreparedTransactions(void);

/* Replay of the PREPARE and COMMIT/ROLLBACK PREPARED records. */
void RecreateTwoPhaseFile(TransactionId xid, void *content, int len);
void RemoveTwoPhaseFile(TransactionId xid, bool giveWarning);

/* The whole state file of xid, palloc'd, when it passes its checks (size,
 * magic, length, CRC); null otherwise (problems opening or reading it are
 * WARNINGs). */
char *ReadTwoPhaseFile(TransactionId xid);

#endif
