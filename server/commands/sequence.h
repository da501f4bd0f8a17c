/*
 * Sequences: what the WAL's resource manager table asks of it.
 */
#ifndef ZQ_COMMANDS_SEQUENCE_H
#define ZQ_COMMANDS_SEQUENCE_H

#include "server/transam/xlog.h"

void seq_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void seq_desc(struct StringInfoData *buf, uint8 xl_info, char *rec);
#endif
