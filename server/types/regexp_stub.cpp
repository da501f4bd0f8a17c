/*
 * Least version of the SQL-facing regular-expression functions: the
 * flavour setting is checked and stored; nothing reads it yet.
 */
#include "server/types/regexp.h"

#include <strings.h>

char *regex_flavor_string = nullptr;

/* "advanced", "extended" or "basic", case ignored; anything else is refused
 * without a message. */
const char *assign_regex_flavor(const char *value, bool, GucSource)
{
    if (strcasecmp(value, "advanced") == 0 || strcasecmp(value, "extended") == 0 ||
        strcasecmp(value, "basic") == 0)
        return value;
    return nullptr;
}
