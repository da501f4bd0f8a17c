/*
 * The storage manager: the only way the server touches relation files.
 *
 * A relation's storage is named by its RelFileNode; this process keeps one
 * handle (SMgrRelation) per relation in use, from smgropen until smgrclose,
 * in the hash table "smgr relation table".  Every request goes through the
 * operations table smgrsw to the one storage manager there is, the
 * magnetic disk manager (md.cpp): relations as chains of 1 GB segment files.
 *
 * File creation and removal are transactional: a file created in a
 * (sub)transaction is removed if it aborts, and a dropped relation's files
 * are removed only when the dropping transaction commits.  The pending
 * deletes that carry this live in a per-process list, each tagged with the
 * nesting level that made it.  A dropped database's directory is one such
 * entry too: its node has the tablespace and database and relation 0, so
 * it travels in the commit record like a relation's files and its replay
 * removes the directory.  Creation and truncation are WAL-logged
 * (resource manager 2, "Storage").  The SQL type smgr (smgrtype.cpp) names
 * storage managers.
 */
#ifndef ZQ_STORAGE_SMGR_SMGR_H
#define ZQ_STORAGE_SMGR_SMGR_H

#include "server/foundation/stringinfo.h"
#include "server/storage/block.h"
#include "server/storage/relfilenode.h"
#include "server/transam/xlog.h"

struct MdSegment;

typedef struct SMgrRelationData {
    RelFileNode node;                /* hash key; must be first */
    struct SMgrRelationData **owner; /* the variable pointing here, or null */
    int which;                       /* storage manager: index into smgrsw */
    struct MdSegment *segments;      /* open segment files (md), or null */
} SMgrRelationData;

typedef SMgrRelationData *SMgrRelation;

/* Storage manager ids. */
#define NStorageManagers 1
extern const char *const StorageManager[NStorageManagers];

/* ---- Handles ---- */
void smgrinit(void);
SMgrRelation smgropen(RelFileNode rnode);
void smgrsetowner(SMgrRelation *owner, SMgrRelation reln);
void smgrclose(SMgrRelation reln);
void smgrcloseall(void);
void smgrclosenode(RelFileNode rnode);

/* ---- Files ---- */
void smgrcreate(SMgrRelation reln, bool isTemp, bool isRedo);
void smgrscheduleunlink(SMgrRelation reln, bool isTemp);
/* Removes the database's directory in the tablespace (and forgets its
 * buffers and free space) when the transaction commits. */
void smgrscheduledbunlink(Oid spcNode, Oid dbNode);
void smgrdounlink(SMgrRelation reln, bool isTemp, bool isRedo);
void smgrextend(SMgrRelation reln, BlockNumber blocknum, char *buffer, bool isTemp);
/* smgrextend of nblocks consecutive blocks from blocknum on, their pages one
 * after another in buffer: one write per segment instead of one a block. */
void smgrextendrun(SMgrRelation reln, BlockNumber blocknum, char *buffer, BlockNumber nblocks,
                   bool isTemp);
void smgrread(SMgrRelation reln, BlockNumber blocknum, char *buffer);
/* Reads blocks blocknum .. blocknum + nblocks - 1 (at most MD_MAX_READV,
 * all in one segment) into buffers in one call and returns how many, from
 * the first on, were read whole; the first always is (zeros past the end,
 * as smgrread), or the error is smgrread's. */
int smgrreadv(SMgrRelation reln, BlockNumber blocknum, char *const *buffers, int nblocks);
void smgrwrite(SMgrRelation reln, BlockNumber blocknum, char *buffer, bool isTemp);
/* Writes blocks blocknum .. blocknum + nblocks - 1 (at most MD_MAX_READV,
 * all in one segment) from buffers in one call; when that fails, each
 * block alone, so that the error is smgrwrite's for the block that fails. */
void smgrwritev(SMgrRelation reln, BlockNumber blocknum, char *const *buffers, int nblocks,
                bool isTemp);
BlockNumber smgrnblocks(SMgrRelation reln);
/* Whether the relation's file is there (false when it is gone, say with
 * its database's directory); any other failure to open it is an error. */
bool smgrexists(SMgrRelation reln);
BlockNumber smgrtruncate(SMgrRelation reln, BlockNumber nblocks, bool isTemp);
void smgrimmedsync(SMgrRelation reln);
/* Starts writing out blocks [blocknum, blocknum + nblocks), all written
 * before, ahead of a later smgrimmedsync; a hint that never fails. */
void smgrwriteback(SMgrRelation reln, BlockNumber blocknum, BlockNumber nblocks);

/* ---- Transaction end ---- */
void smgrDoPendingDeletes(bool isCommit);
int smgrGetPendingDeletes(bool forCommit, RelFileNode **ptr);
void AtSubCommit_smgr(void);
void AtSubAbort_smgr(void);
void PostPrepare_smgr(void);
void smgrcommit(void);
void smgrabort(void);
void smgrsync(void);

/* ---- WAL (resource manager 2) ---- */
#define SMGR_WAL_CREATE 0x10
#define SMGR_WAL_TRUNCATE 0x20

/* The records' bodies, all u32. */
typedef struct SmgrCreateRecord {
    RelFileNode node;
} SmgrCreateRecord;
typedef struct SmgrTruncateRecord {
    BlockNumber blkno;
    RelFileNode node;
} SmgrTruncateRecord;
static_assert(sizeof(SmgrCreateRecord) == 12 && sizeof(SmgrTruncateRecord) == 16);

void smgr_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void smgr_desc(StringInfo buf, uint8 xl_info, char *rec);

/* ---- The magnetic disk manager (md.cpp) ---- */
bool mdinit(void);
bool mdclose(SMgrRelation reln);
bool mdcreate(SMgrRelation reln, bool isRedo);
bool mdunlink(RelFileNode rnode, bool isRedo);
bool mdextend(SMgrRelation reln, BlockNumber blocknum, char *buffer, bool isTemp);
bool mdextendrun(SMgrRelation reln, BlockNumber blocknum, char *buffer, BlockNumber nblocks,
                 bool isTemp);
bool mdread(SMgrRelation reln, BlockNumber blocknum, char *buffer);
/* Reads nblocks consecutive blocks of one segment in one system call: how
 * many were read whole from the first on (at least 1: the first block has
 * mdread's outcome, zeros at or past the end), or -1 when the first block
 * could not be read. */
int mdreadv(SMgrRelation reln, BlockNumber blocknum, char *const *buffers, int nblocks);
bool mdwrite(SMgrRelation reln, BlockNumber blocknum, char *buffer, bool isTemp);
/* Writes nblocks consecutive blocks of one segment in one system call. */
bool mdwritev(SMgrRelation reln, BlockNumber blocknum, char *const *buffers, int nblocks,
              bool isTemp);
BlockNumber mdnblocks(SMgrRelation reln);
bool mdexists(SMgrRelation reln);
BlockNumber mdtruncate(SMgrRelation reln, BlockNumber nblocks, bool isTemp);
bool mdimmedsync(SMgrRelation reln);
void mdwriteback(SMgrRelation reln, BlockNumber blocknum, BlockNumber nblocks);
bool mdsync(void);
/* The background writer hands each queued fsync request here. */
void RememberFsyncRequest(RelFileNode rnode, uint32 segno);
/* Segments written since the last checkpoint that this process will fsync
 * (-1 when it forwards its requests instead). */
long PendingFsyncCount(void);

/* Blocks per segment file (1 GB). */
#define RELSEG_SIZE 131072
/* The most blocks one mdreadv reads or mdwritev writes. */
#define MD_MAX_READV 32

#endif
