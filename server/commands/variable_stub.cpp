/*
 * Least versions of the SET hooks until the utility commands exist: the
 * values are accepted as given, and the show hooks answer with the
 * defaults.
 */
#include "server/commands/variable.h"

const char *assign_datestyle(const char *newval, bool, GucSource)
{
    return newval;
}

const char *assign_role(const char *newval, bool, GucSource)
{
    return newval;
}

const char *show_role(void)
{
    return "none";
}

const char *assign_session_authorization(const char *newval, bool, GucSource)
{
    return newval;
}

const char *show_session_authorization(void)
{
    return "";
}

const char *assign_XactIsoLevel(const char *newval, bool, GucSource)
{
    return newval;
}

const char *show_XactIsoLevel(void)
{
    return "read committed";
}

const char *assign_client_encoding(const char *value, bool, GucSource)
{
    return value;
}
