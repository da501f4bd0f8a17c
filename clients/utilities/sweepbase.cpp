/*
 * sweepbase: VACUUM (optionally FULL, VERBOSE, ANALYZE) of one table, one
 * database, or every database that accepts connections.
 *
 * The table argument is written into the command as given, column list
 * and all, so that bare names fold as usual.  It must therefore be nothing
 * but [schema.]table with an optional parenthesised list of columns; each
 * name bare or double-quoted.  Anything else (a semicolon, a comment, a
 * second statement) is refused before connecting.
 */
#include <cstdio>
#include <cstdlib>

#include "clients/common/getopt_long.h"
#include "clients/common/wrapper_common.h"
#include "port/path.h"

namespace
{

const char *progname;
WrapperOptions opts;
bool full = false;
bool verbose = false;
bool analyze = false;

void help(const char *progname)
{
    constexpr int column = 35;
    printf("%s cleans and analyzes a ZequantoDB database.\n\n", progname);
    printf("Usage:\n");
    printf("  %s [OPTION]... [DBNAME]\n", progname);
    printf("\nOptions:\n");
    helpOption(column, "-a, --all", "vacuum all databases");
    helpOption(column, "-d, --dbname=DBNAME", "database to vacuum");
    helpOption(column, "-t, --table='TABLE[(COLUMNS)]'", "vacuum specific table only");
    helpOption(column, "-f, --full", "do full vacuuming");
    helpOption(column, "-z, --analyze", "update optimizer hints");
    helpOption(column, "-e, --echo", "show the commands being sent to the server");
    helpOption(column, "-q, --quiet", "don't write any messages");
    helpOption(column, "-v, --verbose", "write a lot of output");
    helpOption(column, "--help", "show this help, then exit");
    helpOption(column, "--version", "output version information, then exit");
    helpConnectionOptions(29, "user name to connect as", "prompt for password");
    printf("\nRead the description of the SQL command VACUUM for details.\n");
    helpBugReport();
}

void skipBlanks(const char **p)
{
    while (**p == ' ' || **p == '\t')
        (*p)++;
}

bool isIdentStart(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}

bool isIdentChar(unsigned char c)
{
    return isIdentStart(c) || (c >= '0' && c <= '9') || c == '$';
}

/* One name, bare or double-quoted ("" for a quote inside), with the blanks
 * around it; false when there is none. */
bool scanName(const char **p)
{
    skipBlanks(p);
    const char *s = *p;
    if (*s == '"') {
        s++;
        const char *start = s;
        for (;;) {
            if (*s == '\0')
                return false;
            if (*s == '"') {
                if (s[1] != '"')
                    break;
                s++;
            }
            s++;
        }
        if (s == start)
            return false; /* "" names nothing */
        s++;
    } else {
        if (!isIdentStart((unsigned char)*s))
            return false;
        while (isIdentChar((unsigned char)*s))
            s++;
    }
    *p = s;
    skipBlanks(p);
    return true;
}

/* [schema.]table [( column [, column]... )] and nothing else. */
bool validTableArgument(const char *arg)
{
    const char *p = arg;
    if (!scanName(&p))
        return false;
    if (*p == '.') {
        p++;
        if (!scanName(&p))
            return false;
    }
    if (*p == '(') {
        do {
            p++;
            if (!scanName(&p))
                return false;
        } while (*p == ',');
        if (*p != ')')
            return false;
        p++;
        skipBlanks(&p);
    }
    return *p == '\0';
}

void vacuumOne(const char *dbname, const char *table)
{
    WZExpBuffer sql = newSqlBuffer(progname);
    appendWZExpBufferStr(sql, "VACUUM");
    if (full)
        appendWZExpBufferStr(sql, " FULL");
    if (verbose)
        appendWZExpBufferStr(sql, " VERBOSE");
    if (analyze)
        appendWZExpBufferStr(sql, " ANALYZE");
    if (table != nullptr)
        appendWZExpBuffer(sql, " %s", table);
    appendWZExpBufferStr(sql, ";\n");
    runMaintenanceCommand(dbname, sql, "vacuuming", table != nullptr ? "table" : nullptr, table,
                          &opts, progname);
}

void vacuumDatabase(const char *dbname)
{
    vacuumOne(dbname, nullptr);
}

/* -f, -z and -v. */
bool ownSwitch(int c)
{
    switch (c) {
    case 'f':
        full = true;
        return true;
    case 'z':
        analyze = true;
        return true;
    case 'v':
        verbose = true;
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
        {"full", no_argument, nullptr, 'f'},
        {"analyze", no_argument, nullptr, 'z'},
        {"verbose", no_argument, nullptr, 'v'},
        {nullptr, 0, nullptr, 0},
    };

    progname = startWrapper(argc, argv, "sweepbase", help);

    MaintenanceArguments args;
    parseMaintenanceArguments(argc, argv, "h:p:U:Weqd:zat:fv", long_options, progname, &opts, &args,
                              ownSwitch);

    if (args.all) {
        refuseBesideAll(&args, "vacuum", nullptr, progname);
        forEachDatabase(&opts, progname, "vacuuming", vacuumDatabase);
    } else {
        if (args.table != nullptr && !validTableArgument(args.table)) {
            fprintf(stderr, "%s: invalid table specification \"%s\"\n", progname, args.table);
            exit(1);
        }
        vacuumOne(args.dbname != nullptr ? args.dbname : defaultDatabaseName(progname), args.table);
    }
    return 0;
}
