/*
 * Stand-in for the describe commands until they are built: each reports
 * that its command is not available yet and fails.
 */
#include "clients/zqsh/command.h"
#include "clients/zqsh/describe.h"

// Answers the describe commands without touching the catalogs: patterns, the verbose flag and
// table types are left unnamed and unused. Every function passes its command's letters, without
// the backslash, to report_held_command and returns that result as its own, so callers see the
// usual success flag.
bool describeAggregates(const char *, bool)
{
    return report_held_command("da");
}

bool describeTablespaces(const char *, bool)
{
    return report_held_command("db");
}

bool describeFunctions(const char *, bool)
{
    return report_held_command("df");
}

bool describeTypes(const char *, bool)
{
    return report_held_command("dT");
}

bool describeOperators(const char *)
{
    return report_held_command("do");
}

bool describeRoles(const char *)
{
    return report_held_command("du");
}

bool permissionsList(const char *)
{
    return report_held_command("z");
}

bool objectDescription(const char *)
{
    return report_held_command("dd");
}

bool describeTableDetails(const char *, bool)
{
    return report_held_command("d");
}

bool listAllDbs(bool)
{
    return report_held_command("l");
}

bool listTables(const char *, const char *, bool)
{
    // The requested table types play no part here, so a call for tables and a call for views are
    // both reported under the plain letter d.
    return report_held_command("d");
}

bool listDomains(const char *)
{
    return report_held_command("dD");
}

bool listConversions(const char *)
{
    return report_held_command("dc");
}

bool listCasts(const char *)
{
    return report_held_command("dC");
}

bool listSchemas(const char *, bool)
{
    return report_held_command("dn");
}
