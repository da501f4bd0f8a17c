/*
 * Sequences: CREATE and ALTER SEQUENCE, the value functions the SQL
 * function table calls (nextval_oid, currval_oid, setval_oid, setval3_oid,
 * lastval), and the WAL records of resource manager 15 with their replay
 * and description.
 */
#ifndef ZQ_COMMANDS_SEQUENCE_H
#define ZQ_COMMANDS_SEQUENCE_H

#include "server/foundation/fmgr.h"
#include "server/nodes/parsenodes.h"
#include "server/transam/xlog.h"

void DefineSequence(CreateSeqStmt *seq);
void AlterSequence(AlterSeqStmt *stmt);

/* nextval of a sequence named by a (possibly qualified) text name; kept for
 * loadable modules, SQL reaches nextval_oid. */
extern "C" Datum nextval(ZQ_FUNCTION_ARGS);

void seq_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void seq_desc(struct StringInfoData *buf, uint8 xl_info, char *rec);
#endif
