// Shared by the configuration tests.
#ifndef ZQ_TESTS_UNIT_GUC_TEST_UTIL_H
#define ZQ_TESTS_UNIT_GUC_TEST_UTIL_H

#include <vector>

#include "server/foundation/guc_tables.h"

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

#endif
