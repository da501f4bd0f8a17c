#include "server/types/zq_locale.h"

#include <clocale>
#include <cstdlib>

char *zq_perm_setlocale(int category, const char *locale)
{
    char *result = setlocale(category, locale);
    if (result == nullptr)
        return nullptr;

    const char *envvar = nullptr;
    switch (category) {
    case LC_COLLATE: envvar = "LC_COLLATE"; break;
    case LC_CTYPE: envvar = "LC_CTYPE"; break;
#ifdef LC_MESSAGES
    case LC_MESSAGES: envvar = "LC_MESSAGES"; break;
#endif
    case LC_MONETARY: envvar = "LC_MONETARY"; break;
    case LC_NUMERIC: envvar = "LC_NUMERIC"; break;
    case LC_TIME: envvar = "LC_TIME"; break;
    default: break;
    }
    if (envvar != nullptr)
        setenv(envvar, result, 1);
    return result;
}
