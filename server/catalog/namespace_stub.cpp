/*
 * Least version of the search path: the setting, accepted as given (no
 * catalog to check the schemas against yet); no temporary schema exists for
 * a transaction's end to deal with.
 */
#include "server/catalog/namespace.h"

char *namespace_search_path = nullptr;

const char *assign_search_path(const char *newval, bool, GucSource)
{
    return newval;
}

void AtEOXact_Namespace(bool) {}

void AtEOSubXact_Namespace(bool, SubTransactionId, SubTransactionId) {}
