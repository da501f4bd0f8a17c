/*
 * ixrebuild: REINDEX of one index, one table, the system catalogs or a
 * whole database, or of every database that accepts connections.  Names
 * are written as identifiers.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    printf("%s reindexes a ZequantoDB database.\n\n", progname);
    printf("Usage:\n");
    printf("  %s [OPTION]... [DBNAME]\n", progname);
    printf("\nOptions:\n");
    helpOption(column, "-a, --all", "reindex all databases");
    helpOption(column, "-s, --system", "reindex system catalogs");
    helpOption(column, "-d, --dbname=DBNAME", "database to reindex");
    helpOption(column, "-t, --table=TABLE", "reindex specific table only");
    helpOption(column, "-i, --index=INDEX", "recreate specific index only");
    helpOption(column, "-e, --echo", "show the commands being sent to the server");
    helpOption(column, "-q, --quiet", "don't write any messages");
    helpOption(column, "--help", "show this help, then exit");
    helpOption(column, "--version", "output version information, then exit");
    helpConnectionOptions(column, "user name to connect as", "prompt for password");
    printf("\nRead the description of the SQL command REINDEX for details.\n");
    helpBugReport();
}

/* REINDEX <kind> <name> on a connection of its own; kind is INDEX, TABLE
 * or DATABASE, and word names it in the failure message. */
void reindexOne(const char *dbname, const char *kind, const char *word, const char *name)
{
    bool whole = strcmp(kind, "DATABASE") == 0;
    WZExpBuffer sql = newSqlBuffer(progname);
    appendWZExpBuffer(sql, "REINDEX %s %s;\n", kind, fmtId(name));
    WZconn *conn = connectWrapper(dbname, &opts, progname);
    if (whole)
        runWrapperCommand(conn, sqlText(sql, progname), nullptr, &opts,
                          "%s: reindexing of database \"%s\" failed: ", progname, dbname);
    else
        runWrapperCommand(conn, sqlText(sql, progname), nullptr, &opts,
                          "%s: reindexing of %s \"%s\" in database \"%s\" failed: ", progname, word,
                          name, dbname);
    WZfinish(conn);
    destroyWZExpBuffer(sql);
}

void reindexDatabase(const char *dbname)
{
    reindexOne(dbname, "DATABASE", "database", dbname);
}

void reindexSystem(const char *dbname)
{
    WZExpBuffer sql = newSqlBuffer(progname);
    appendWZExpBuffer(sql, "REINDEX SYSTEM %s;\n", fmtId(dbname));
    WZconn *conn = connectWrapper(dbname, &opts, progname);
    runWrapperCommand(conn, sqlText(sql, progname), nullptr, &opts,
                      "%s: reindexing of system catalogs failed: ", progname);
    WZfinish(conn);
    destroyWZExpBuffer(sql);
}

[[noreturn]] void refuse(const char *what)
{
    fprintf(stderr, "%s: cannot reindex %s at the same time\n", progname, what);
    exit(1);
}

} // namespace

int main(int argc, char *argv[])
{
    static const struct option long_options[] = {
        WRAPPER_LONG_OPTIONS,
        {"dbname", required_argument, nullptr, 'd'},
        {"all", no_argument, nullptr, 'a'},
        {"system", no_argument, nullptr, 's'},
        {"table", required_argument, nullptr, 't'},
        {"index", required_argument, nullptr, 'i'},
        {nullptr, 0, nullptr, 0},
    };

    progname = get_progname(argv[0]);
    set_zqlocale_zqservice(argv[0], "zqscripts");
    handle_help_version_opts(argc, argv, "ixrebuild", help);

    const char *dbname = nullptr;
    const char *table = nullptr;
    const char *index = nullptr;
    bool all = false;
    bool syscatalog = false;
    int c;
    while ((c = getopt_long(argc, argv, "h:p:U:Weqd:ast:i:", long_options, nullptr)) != -1) {
        if (takeWrapperOption(c, &opts))
            continue;
        switch (c) {
        case 'd':
            dbname = optarg;
            break;
        case 'a':
            all = true;
            break;
        case 's':
            syscatalog = true;
            break;
        case 't':
            table = optarg;
            break;
        case 'i':
            index = optarg;
            break;
        default:
            exitBadOption(progname);
        }
    }
    dbname = databaseArgument(argc, argv, dbname, progname);

    if (all) {
        if (dbname != nullptr)
            refuse("all databases and a specific one");
        if (syscatalog)
            refuse("all databases and system catalogs");
        if (table != nullptr) {
            fprintf(stderr, "%s: cannot reindex a specific table in all databases\n", progname);
            exit(1);
        }
        if (index != nullptr) {
            fprintf(stderr, "%s: cannot reindex a specific index in all databases\n", progname);
            exit(1);
        }
        forEachDatabase(&opts, progname, "reindexing", reindexDatabase);
        return 0;
    }
    if (syscatalog) {
        if (table != nullptr)
            refuse("a specific table and system catalogs");
        if (index != nullptr)
            refuse("a specific index and system catalogs");
    }

    if (dbname == nullptr)
        dbname = defaultDatabaseName(progname);
    if (syscatalog) {
        reindexSystem(dbname);
        return 0;
    }
    if (index != nullptr)
        reindexOne(dbname, "INDEX", "index", index);
    if (table != nullptr)
        reindexOne(dbname, "TABLE", "table", table);
    if (index == nullptr && table == nullptr)
        reindexDatabase(dbname);
    return 0;
}
