/*
 * The control file "global/zq_control": the fixed record every start of the
 * server begins from.
 *
 * The stored record is 388 bytes, byte-exact and little-endian: integers in
 * the machine's order, the double floatFormat at offset 92 (so the record is
 * declared with 4-byte packing), and a CRC over bytes 0..383 in the last
 * four.  The file is created 8192 bytes long (the record, then zeros); later
 * rewrites write only the record.  The same layout is read by zq_stateinfo
 * and rewritten by zq_walclear.
 *
 * Every process sees the current copy through ControlFile, which points into
 * shared memory ("Control File").  Once the system runs it is changed only
 * under ControlFileLock; cluster creation and start-up run alone.  Every I/O
 * failure on the file is a PANIC; a record that does not fit this server is
 * FATAL for the starting process.
 */
#ifndef ZQ_TRANSAM_ZQ_CONTROL_H
#define ZQ_TRANSAM_ZQ_CONTROL_H

#include <cstddef>

#include "server/transam/xlog.h"

#define ZQ_CONTROL_VERSION 812
/* The catalog version: the date of the last change to what a new cluster's
 * catalogs hold (the shipped rows under server/catalog/data/, the catalogs'
 * columns, the stored text form of the node kinds, the objects setupbase
 * creates), followed by a digit for the change of that day.  A cluster
 * made with another value is refused at start, so every such change
 * raises it. */
#define CATALOG_VERSION_NO 202612191

/* Build constants the data files depend on. */
#define FLOATFORMAT_VALUE 1234567.0
#define RELSEG_SIZE 131072
#define INDEX_MAX_KEYS 32
#define LOCALE_NAME_BUFLEN 128

#define XLOG_CONTROL_FILE "global/zq_control"

/* The file is created this long; only the record is rewritten. */
#define ZQ_CONTROL_SIZE 8192

typedef enum ClusterState {
    CLUSTER_STARTING_UP = 0,
    CLUSTER_SHUT_DOWN = 1,
    CLUSTER_SHUTTING_DOWN = 2,
    CLUSTER_IN_RECOVERY = 3,
    CLUSTER_IN_PRODUCTION = 4
} ClusterState;

#pragma pack(push, 4)
typedef struct ControlFileRecord {
    uint64 systemIdentifier;   /* chosen once at cluster creation */
    uint32 controlVersion;     /* ZQ_CONTROL_VERSION */
    uint32 catalogVersion;     /* CATALOG_VERSION_NO */
    uint32 state;              /* ClusterState */
    int32 time;                /* seconds since 1970 of the last update */
    uint32 logId;              /* log id of the segment being written */
    uint32 logSeg;             /* one more than that segment's number */
    XLogRecPtr checkPoint;     /* last checkpoint record */
    XLogRecPtr prevCheckPoint; /* the checkpoint record before it */
    CheckPoint checkPointCopy; /* the last checkpoint's data */
    uint32 maxAlign;
    double floatFormat;
    uint32 blockSize;
    uint32 relSegSize;
    uint32 xlogSegSize;
    uint32 nameDataLen;
    uint32 indexMaxKeys;
    uint32 intTimestamps;
    uint32 localeBufLen;
    char lcCollate[LOCALE_NAME_BUFLEN];
    char lcCtype[LOCALE_NAME_BUFLEN];
    uint32 crc; /* CRC of bytes 0..383 */
} ControlFileRecord;
#pragma pack(pop)

static_assert(offsetof(ControlFileRecord, controlVersion) == 8);
static_assert(offsetof(ControlFileRecord, state) == 16);
static_assert(offsetof(ControlFileRecord, logSeg) == 28);
static_assert(offsetof(ControlFileRecord, checkPoint) == 32);
static_assert(offsetof(ControlFileRecord, checkPointCopy) == 48);
static_assert(offsetof(ControlFileRecord, maxAlign) == 88);
static_assert(offsetof(ControlFileRecord, floatFormat) == 92);
static_assert(offsetof(ControlFileRecord, blockSize) == 100);
static_assert(offsetof(ControlFileRecord, localeBufLen) == 124);
static_assert(offsetof(ControlFileRecord, lcCollate) == 128);
static_assert(offsetof(ControlFileRecord, lcCtype) == 256);
static_assert(offsetof(ControlFileRecord, crc) == 384);

/* The stored size of the record and the part its CRC covers. */
constexpr Size SizeOfControlFile = 388;
constexpr Size ControlFileCrcOffset = 384;
static_assert(sizeof(ControlFileRecord) == SizeOfControlFile);

/* The shared copy (null until shared memory is set up). */
extern ControlFileRecord *ControlFile;

/* The printed name of a cluster state ("unrecognized status code" for a
 * value outside the table).  Inline: the control-file tools use it too. */
inline const char *ClusterStateName(uint32 state)
{
    switch (state) {
    case CLUSTER_STARTING_UP:
        return "starting up";
    case CLUSTER_SHUT_DOWN:
        return "shut down";
    case CLUSTER_SHUTTING_DOWN:
        return "shutting down";
    case CLUSTER_IN_RECOVERY:
        return "in recovery";
    case CLUSTER_IN_PRODUCTION:
        return "in production";
    }
    return "unrecognized status code";
}

/* Fills the build constants and the current locale names of rec and
 * computes its CRC (the first steps of WriteControlFile). */
void InitControlFileConstants(ControlFileRecord *rec);
/* Stores a locale name in a field of LOCALE_NAME_BUFLEN bytes, cut to
 * 127 bytes when longer; the last byte is always NUL. */
void SetControlFileLocale(char *field, const char *name);
/* CRC of bytes 0..383 of rec. */
uint32 ControlFileChecksum(const ControlFileRecord *rec);

void WriteControlFile(void);
void ReadControlFile(void);
void UpdateControlFile(void);
TransactionId GetRecentNextXid(void);

#endif
