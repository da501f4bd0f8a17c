/*
 * Least version of the lock manager's two-phase commit hooks until prepared
 * transactions exist: moving a transaction's locks to a prepared
 * transaction's record, and restoring or releasing them later, answers that
 * the feature is not there yet.
 */
#include "server/foundation/elog.h"
#include "server/storage/lmgr/lock.h"

namespace
{

[[noreturn]] void two_phase_not_available(void)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("two-phase commit is not available yet")));
}

} // namespace

void AtPrepare_Locks(void)
{
    two_phase_not_available();
}

void PostPrepare_Locks(TransactionId)
{
    two_phase_not_available();
}

void lock_twophase_recover(TransactionId, uint16, void *, uint32)
{
    two_phase_not_available();
}

void lock_twophase_postcommit(TransactionId, uint16, void *, uint32)
{
    two_phase_not_available();
}

void lock_twophase_postabort(TransactionId, uint16, void *, uint32)
{
    two_phase_not_available();
}
