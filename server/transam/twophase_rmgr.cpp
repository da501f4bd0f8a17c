/*
 * The resources that keep records in a prepared transaction's state file,
 * and what each does with its records at start-up and when the transaction
 * is finished (indexed by TWOPHASE_RMGR_*).
 */
#include "server/catalog/inval.h"
#include "server/commands/async.h"
#include "server/init/flatfiles.h"
#include "server/storage/lmgr/lock.h"
#include "server/transam/multixact.h"
#include "server/transam/twophase.h"

const TwoPhaseCallback twophase_prescan_callbacks[TWOPHASE_RMGR_MAX + 1] = {
    nullptr,                    /* END */
    nullptr,                    /* LOCK */
    nullptr,                    /* INVAL */
    nullptr,                    /* FLATFILES */
    nullptr,                    /* NOTIFY */
    multixact_twophase_prescan, /* MULTIXACT */
};

const TwoPhaseCallback twophase_recover_callbacks[TWOPHASE_RMGR_MAX + 1] = {
    nullptr,                    /* END */
    lock_twophase_recover,      /* LOCK */
    nullptr,                    /* INVAL */
    nullptr,                    /* FLATFILES */
    nullptr,                    /* NOTIFY */
    multixact_twophase_recover, /* MULTIXACT */
};

const TwoPhaseCallback twophase_postcommit_callbacks[TWOPHASE_RMGR_MAX + 1] = {
    nullptr,                       /* END */
    lock_twophase_postcommit,      /* LOCK */
    inval_twophase_postcommit,     /* INVAL */
    flatfile_twophase_postcommit,  /* FLATFILES */
    notify_twophase_postcommit,    /* NOTIFY */
    multixact_twophase_postcommit, /* MULTIXACT */
};

const TwoPhaseCallback twophase_postabort_callbacks[TWOPHASE_RMGR_MAX + 1] = {
    nullptr,                      /* END */
    lock_twophase_postabort,      /* LOCK */
    nullptr,                      /* INVAL */
    nullptr,                      /* FLATFILES */
    nullptr,                      /* NOTIFY */
    multixact_twophase_postabort, /* MULTIXACT */
};
