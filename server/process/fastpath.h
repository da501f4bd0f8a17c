/*
 * Fast-path function calls: the 'F' message and its 'V' reply, in both
 * protocol versions.
 */
#ifndef ZQ_PROCESS_FASTPATH_H
#define ZQ_PROCESS_FASTPATH_H

#include "server/foundation/stringinfo.h"

/* Runs one call; 0, or EOF when the client went away while a protocol 2
 * call was being read. */
int HandleFunctionRequest(StringInfo msgBuf);

#endif
