/*
 * Stand-in for the large-object commands until they are built: each
 * reports that it is not available yet and fails.
 */
#include "clients/zqsh/command.h"
#include "clients/zqsh/large_obj.h"

bool do_lo_export(const char *, const char *)
{
    return report_held_command("lo_export");
}

bool do_lo_import(const char *, const char *)
{
    return report_held_command("lo_import");
}

bool do_lo_unlink(const char *)
{
    return report_held_command("lo_unlink");
}

bool do_lo_list(void)
{
    return report_held_command("lo_list");
}
