// Shared by the configuration tests.
#ifndef ZQ_TESTS_UNIT_GUC_TEST_UTIL_H
#define ZQ_TESTS_UNIT_GUC_TEST_UTIL_H

#include <vector>

#include "server/catalog/catalog_oids.h"
#include "server/foundation/guc.h"
#include "server/foundation/guc_tables.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/transam/xact.h"
#include "tests/support/xact_levels.h"
#include "tests/support/zq_test.h"

// The built-in tables as compiled: setting a default during a test changes
// the rows' reset values, so each test starts from this copy.
template <typename T> struct TableCopy {
    T *table;
    std::vector<T> rows;
    explicit TableCopy(T *t) : table(t)
    {
        for (int i = 0; t[i].gen.name != nullptr; i++)
            rows.push_back(t[i]);
    }
    void restore()
    {
        for (size_t i = 0; i < rows.size(); i++)
            table[i] = rows[i];
    }
};

inline void restore_builtin_tables()
{
    static TableCopy<GucBoolVariable> bools(ConfigureNamesBool);
    static TableCopy<GucIntVariable> ints(ConfigureNamesInt);
    static TableCopy<GucRealVariable> reals(ConfigureNamesReal);
    static TableCopy<GucStringVariable> strings(ConfigureNamesString);
    bools.restore();
    ints.restore();
    reals.restore();
    strings.restore();
}

// Where every configuration test starts: a transaction context, no open
// transaction level, the session's superuser flag, the built-in tables as
// compiled and their defaults installed.
inline void start_guc_test(bool superuser)
{
    /* The transaction's context lives as long as the process. */
    if (TopTransactionContext == nullptr)
        zq_process_lifetime([] {
            TopTransactionContext = AllocSetContextCreate(
                TopMemoryContext, "TopTransactionContext", ALLOCSET_DEFAULT_MINSIZE,
                ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
        });
    zq_set_nest_level(0);
    /* The bootstrap superuser is one outside the supervisor; role 0 is
     * nobody. */
    SetUserId(superuser ? BOOTSTRAP_SUPERUSERID : InvalidOid);
    restore_builtin_tables();
    InitializeGUCOptions();
}

#endif
