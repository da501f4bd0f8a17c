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

// These are at file scope because reindexDatabase, which forEachDatabase calls back, gets only a
// database name. main must fill both before any of the functions below runs.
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
    // For a whole database the name is already the database's, so a null word is passed instead of
    // naming an object inside it. With kind TABLE and name t, word is "table" and the command is
    // REINDEX TABLE t.
    bool whole = strcmp(kind, "DATABASE") == 0;
    WZExpBuffer sql = newSqlBuffer(progname);
    appendWZExpBuffer(sql, "REINDEX %s %s;\n", kind, fmtId(name));
    runMaintenanceCommand(dbname, sql, "reindexing", whole ? nullptr : word, name, &opts, progname);
}

// Has the one-argument form that forEachDatabase expects, and also serves main for a single
// database. The same name is both where to connect and what to reindex.
void reindexDatabase(const char *dbname)
{
    reindexOne(dbname, "DATABASE", "database", dbname);
}

// REINDEX SYSTEM takes the name of the database it runs in, so dbname is used for the connection
// and again in the statement.
void reindexSystem(const char *dbname)
{
    WZExpBuffer sql = newSqlBuffer(progname);
    appendWZExpBuffer(sql, "REINDEX SYSTEM %s;\n", fmtId(dbname));
    runOnDatabase(dbname, sql, &opts, progname,
                  "%s: reindexing of system catalogs failed: ", progname);
}

// Called only for pairs of switches that exclude each other, before anything has been sent.
[[noreturn]] void refuse(const char *what)
{
    fprintf(stderr, "%s: cannot reindex %s at the same time\n", progname, what);
    exit(1);
}

// Set by ownSwitch during option parsing, which receives only the switch letter and so has nowhere
// else to store them. Read them only after parseMaintenanceArguments has returned; index_name then
// points into argv, and null means no -i.
const char *index_name = nullptr;
bool syscatalog = false;

/* -s and -i. */
bool ownSwitch(int c)
{
    // Returning false tells the shared parser that the letter is not one of this program's. A
    // switch added here also needs its letter in the option string and, for a long form, a row in
    // long_options.
    switch (c) {
    case 's':
        syscatalog = true;
        return true;
    case 'i':
        index_name = optarg;
        return true;
    default:
        return false;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    static const struct option long_options[] = {
        WRAPPER_MAINTENANCE_LONG_OPTIONS,
        {"system", no_argument, nullptr, 's'},
        {"index", required_argument, nullptr, 'i'},
        {nullptr, 0, nullptr, 0},
    };

    progname = startWrapper(argc, argv, "ixrebuild", help);

    MaintenanceArguments args;
    parseMaintenanceArguments(argc, argv, "h:p:U:Weqd:ast:i:", long_options, progname, &opts, &args,
                              ownSwitch);
    const char *dbname = args.dbname;
    const char *table = args.table;

    if (args.all) {
        // refuseBesideAll is told about -s through its text argument, null when -s is absent. It
        // knows nothing of -i, hence the separate test of index_name below.
        refuseBesideAll(&args, "reindex", syscatalog ? "system catalogs" : nullptr, progname);
        if (index_name != nullptr) {
            fprintf(stderr, "%s: cannot reindex a specific index in all databases\n", progname);
            exit(1);
        }
        forEachDatabase(&opts, progname, "reindexing", reindexDatabase);
        return 0;
    }
    if (syscatalog) {
        if (table != nullptr)
            refuse("a specific table and system catalogs");
        if (index_name != nullptr)
            refuse("a specific index and system catalogs");
    }

    // The default is looked up only now, after the conflicts are ruled out and only when no name
    // was given.
    if (dbname == nullptr)
        dbname = defaultDatabaseName(progname);
    if (syscatalog) {
        reindexSystem(dbname);
        return 0;
    }
    // -i and -t may be combined: the index is rebuilt first, then the table, each on a connection
    // of its own. With neither, the whole database is reindexed, so exactly one of these paths or
    // both object paths run.
    if (index_name != nullptr)
        reindexOne(dbname, "INDEX", "index", index_name);
    if (table != nullptr)
        reindexOne(dbname, "TABLE", "table", table);
    if (index_name == nullptr && table == nullptr)
        reindexDatabase(dbname);
    return 0;
}
