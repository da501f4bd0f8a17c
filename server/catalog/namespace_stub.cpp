/*
 * Least version of the search path: the setting, accepted as given (no
 * catalog to check the schemas against yet).
 */
#include "server/catalog/namespace.h"

char *namespace_search_path = nullptr;

const char *assign_search_path(const char *newval, bool, GucSource)
{
    return newval;
}
