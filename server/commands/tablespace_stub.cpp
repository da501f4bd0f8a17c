/*
 * Least version of the tablespace commands: the setting, accepted as given
 * (no catalog to check the name against yet).
 */
#include "server/commands/tablespace.h"

char *default_tablespace = nullptr;

const char *assign_default_tablespace(const char *newval, bool, GucSource)
{
    return newval;
}
