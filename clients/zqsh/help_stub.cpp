/*
 * Stand-in for the backslash-command summary and the SQL syntax help until
 * they are built: both report that they are not available yet.
 */
#include "clients/zqsh/command.h"
#include "clients/zqsh/help.h"

void slashUsage(unsigned short)
{
    report_held_command("?");
}

void showSqlHelp(const char *, unsigned short)
{
    report_held_command("h");
}
