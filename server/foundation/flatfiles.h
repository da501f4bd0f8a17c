/*
 * The flat files of databases and roles: what the transaction manager asks
 * of them.  Least version in flatfiles_stub.cpp until they exist.
 */
#ifndef ZQ_FOUNDATION_FLATFILES_H
#define ZQ_FOUNDATION_FLATFILES_H

#include "server/foundation/c.h"

/* Rewrites the files the transaction marked as changed, at commit. */
void AtEOXact_UpdateFlatFiles(bool isCommit);
void AtEOSubXact_UpdateFlatFiles(bool isCommit, SubTransactionId mySubid,
                                 SubTransactionId parentSubid);
void AtPrepare_UpdateFlatFiles(void);

#endif
