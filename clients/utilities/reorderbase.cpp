/*
 * reorderbase: CLUSTER of one table, of one database, or of every database
 * that accepts connections.  The table is written as an identifier.
 */
#include <cstdio>
#include <cstdlib>

#include "clients/common/dumputils.h"
#include "clients/common/getopt_long.h"
#include "clients/common/wrapper_common.h"
#include "port/path.h"

namespace
{

// File scope because clusterDatabase receives only a database name, yet clusterOne needs the
// program name and opts too. main must set this before clusterOne runs.
const char *progname;
WrapperOptions opts;

void help(const char *progname)
{
    constexpr int column = 29;
    printf("%s clusters all previously clustered tables in a database.\n\n", progname);
    printf("Usage:\n");
    printf("  %s [OPTION]... [DBNAME]\n", progname);
    printf("\nOptions:\n");
    helpOption(column, "-a, --all", "cluster all databases");
    helpOption(column, "-d, --dbname=DBNAME", "database to cluster");
    helpOption(column, "-t, --table=TABLE", "cluster specific table only");
    helpOption(column, "-e, --echo", "show the commands being sent to the server");
    helpOption(column, "-q, --quiet", "don't write any messages");
    helpOption(column, "--help", "show this help, then exit");
    helpOption(column, "--version", "output version information, then exit");
    helpConnectionOptions(column, "user name to connect as", "prompt for password");
    printf("\nRead the description of the SQL command CLUSTER for details.\n");
    helpBugReport();
}

// Sends one CLUSTER command to dbname. A null table leaves the name out, giving "CLUSTER;" for the
// whole database, while a table foo gives "CLUSTER foo;". The same null test picks the object kind
// passed on with the command, so the two stay in step.
void clusterOne(const char *dbname, const char *table)
{
    WZExpBuffer sql = newSqlBuffer(progname);
    appendWZExpBufferStr(sql, "CLUSTER");
    if (table != nullptr)
        appendWZExpBuffer(sql, " %s", fmtId(table));
    appendWZExpBufferStr(sql, ";\n");
    runMaintenanceCommand(dbname, sql, "clustering", table != nullptr ? "table" : nullptr, table,
                          &opts, progname);
}

// Adapts clusterOne to the one-argument callback that forEachDatabase takes.
void clusterDatabase(const char *dbname)
{
    clusterOne(dbname, nullptr);
}

// Claims no switch letter, as this program adds none to the shared maintenance set.
bool noOwnSwitch(int)
{
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    // The all-zero last entry marks the end of the array for getopt_long.
    static const struct option long_options[] = {
        WRAPPER_MAINTENANCE_LONG_OPTIONS,
        {nullptr, 0, nullptr, 0},
    };

    progname = startWrapper(argc, argv, "reorderbase", help);

    MaintenanceArguments args;
    parseMaintenanceArguments(argc, argv, "h:p:U:Weqd:at:", long_options, progname, &opts, &args,
                              noOwnSwitch);

    if (args.all) {
        // Comes before the loop because the callback cannot carry args.table or args.dbname, so
        // either one given beside -a would otherwise go unused.
        refuseBesideAll(&args, "cluster", nullptr, progname);
        forEachDatabase(&opts, progname, "clustering", clusterDatabase);
    } else {
        // The default name is looked up only when no database was given.
        clusterOne(args.dbname != nullptr ? args.dbname : defaultDatabaseName(progname),
                   args.table);
    }
    return 0;
}
