/*
 * The flat files of databases and roles: plain-text copies of the shared
 * catalogs in the data directory's "global" directory, which the supervisor
 * (authentication) and starting backends read because they cannot read
 * catalogs; and what the transaction manager asks of them.  Least versions
 * in flatfiles_stub.cpp until the catalogs write them: the names are known,
 * nothing rewrites the files.
 */
#ifndef ZQ_FOUNDATION_FLATFILES_H
#define ZQ_FOUNDATION_FLATFILES_H

#include "server/foundation/c.h"

/* Newly allocated copies of "global/zq_database" and "global/zq_auth"
 * (relative to the data directory). */
char *database_getflatfilename(void);
char *auth_getflatfilename(void);

/* Rewrites both files (only the database list when database_only) from the
 * catalogs, after recovery. */
void BuildFlatFiles(bool database_only);

/* Rewrites the files the transaction marked as changed, at commit. */
void AtEOXact_UpdateFlatFiles(bool isCommit);
void AtEOSubXact_UpdateFlatFiles(bool isCommit, SubTransactionId mySubid,
                                 SubTransactionId parentSubid);
void AtPrepare_UpdateFlatFiles(void);

#endif
