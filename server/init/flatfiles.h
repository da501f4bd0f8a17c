/*
 * The flat files of databases and roles: plain-text copies of the shared
 * catalogs in the data directory's "global" directory, which the supervisor
 * (authentication) and starting backends read because they cannot read
 * catalogs; and what the transaction manager asks of them (flatfiles.cpp).
 */
#ifndef ZQ_INIT_FLATFILES_H
#define ZQ_INIT_FLATFILES_H

#include "server/foundation/c.h"

/* Newly allocated copies of "global/zq_database" and "global/zq_auth"
 * (relative to the data directory). */
char *database_getflatfilename(void);
char *auth_getflatfilename(void);

/* Marks the file for rewriting at the commit of the transaction; the
 * commands that change databases, respectively roles and memberships,
 * call these. */
void database_file_update_needed(void);
void auth_file_update_needed(void);

/* Rewrites both files (only the database list when database_only) from the
 * catalogs, after recovery, and removes the directories that belong to no
 * database (RemoveStrayDatabaseDirectories). */
void BuildFlatFiles(bool database_only);

/* Rewrites the files the transaction marked as changed, at commit. */
void AtEOXact_UpdateFlatFiles(bool isCommit);
void AtEOSubXact_UpdateFlatFiles(bool isCommit, SubTransactionId mySubid,
                                 SubTransactionId parentSubid);
void AtPrepare_UpdateFlatFiles(void);
/* COMMIT PREPARED: marks the files the prepared transaction changed. */
void flatfile_twophase_postcommit(TransactionId xid, uint16 info, void *recdata, uint32 len);

#endif
