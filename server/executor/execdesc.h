/*
 * The query descriptor lives with the portal code (pquery.h): the caller
 * fills its first eight fields (CreateQueryDesc); ExecutorStart fills the
 * last three and ExecutorEnd clears them.
 */
#ifndef ZQ_EXECUTOR_EXECDESC_H
#define ZQ_EXECUTOR_EXECDESC_H

#include "server/process/pquery.h"

#endif
