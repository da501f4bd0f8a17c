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

void clusterOne(const char *dbname, const char *table)
{
    WZExpBuffer sql = newSqlBuffer(progname);
    appendWZExpBufferStr(sql, "CLUSTER");
    if (table != nullptr)
        appendWZExpBuffer(sql, " %s", fmtId(table));
    appendWZExpBufferStr(sql, ";\n");
    WZconn *conn = connectWrapper(dbname, &opts, progname);
    if (table != nullptr)
        runWrapperCommand(conn, sqlText(sql, progname), nullptr, &opts,
                          "%s: clustering of table \"%s\" in database \"%s\" failed: ", progname,
                          table, dbname);
    else
        runWrapperCommand(conn, sqlText(sql, progname), nullptr, &opts,
                          "%s: clustering of database \"%s\" failed: ", progname, dbname);
    WZfinish(conn);
    destroyWZExpBuffer(sql);
}

void clusterDatabase(const char *dbname)
{
    clusterOne(dbname, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    static const struct option long_options[] = {
        WRAPPER_LONG_OPTIONS,
        {"dbname", required_argument, nullptr, 'd'},
        {"all", no_argument, nullptr, 'a'},
        {"table", required_argument, nullptr, 't'},
        {nullptr, 0, nullptr, 0},
    };

    progname = get_progname(argv[0]);
    set_zqlocale_zqservice(argv[0], "zqscripts");
    handle_help_version_opts(argc, argv, "reorderbase", help);

    const char *dbname = nullptr;
    const char *table = nullptr;
    bool all = false;
    int c;
    while ((c = getopt_long(argc, argv, "h:p:U:Weqd:at:", long_options, nullptr)) != -1) {
        if (takeWrapperOption(c, &opts))
            continue;
        switch (c) {
        case 'd':
            dbname = optarg;
            break;
        case 'a':
            all = true;
            break;
        case 't':
            table = optarg;
            break;
        default:
            exitBadOption(progname);
        }
    }
    dbname = databaseArgument(argc, argv, dbname, progname);

    if (all) {
        if (dbname != nullptr) {
            fprintf(stderr,
                    "%s: cannot cluster all databases and a specific one at the same time\n",
                    progname);
            exit(1);
        }
        if (table != nullptr) {
            fprintf(stderr, "%s: cannot cluster a specific table in all databases\n", progname);
            exit(1);
        }
        forEachDatabase(&opts, progname, "clustering", clusterDatabase);
    } else {
        clusterOne(dbname != nullptr ? dbname : defaultDatabaseName(progname), table);
    }
    return 0;
}
