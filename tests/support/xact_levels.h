/*
 * For tests of modules that only ask how deeply transactions are nested
 * (settings, pending file deletes): pretends that many levels are open
 * without starting any transaction.  Level 0 is outside any transaction.
 */
#ifndef ZQ_TESTS_SUPPORT_XACT_LEVELS_H
#define ZQ_TESTS_SUPPORT_XACT_LEVELS_H

#include "server/transam/xact_internal.h"

inline void zq_set_nest_level(int level)
{
    static zq_xact::TransactionStateData levels[16];
    Assert(level >= 0 && level < 16);
    zq_xact::TransactionState s = &zq_xact::TopTransactionStateData;
    s->nestlvl = level > 0 ? 1 : 0;
    for (int i = 2; i <= level; i++) {
        levels[i].nestlvl = i;
        levels[i].parent = s;
        s = &levels[i];
    }
    zq_xact::CurrentTransactionState = s;
}

#endif
