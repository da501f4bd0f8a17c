/*
 * Least version of marking a buffer dirty for hint bits, until the buffer
 * pool exists: there are no buffers to mark, so the hint lives only in the
 * caller's copy of the row.
 */
#include "server/storage/buffer/bufmgr.h"

void SetBufferCommitInfoNeedsSave(Buffer) {}
