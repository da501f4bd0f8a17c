/*
 * zq_import: reads an archive written by zq_export (custom, tar or files
 * format) and restores it into a database (-d), writes it as an SQL
 * script (-f or standard output), or lists its table of contents (-l).
 * Everything but the options is the archive layer's.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clients/common/getopt_long.h"
#include "clients/common/sprompt.h"
#include "clients/dump/archive.h"
#include "clients/dump/dump_cmdline.h"
#include "port/path.h"
#include "zq_config.h"

namespace
{

// Prints the help on standard output and returns; parseOptions does the exit. Each line is a
// printf format, so a literal percent sign added here has to be doubled. Nothing ties this text to
// the option string and table in parseOptions, so a new option has to be added here, there and in
// setOption.
void usage(const char *name)
{
    printf("%s restores a ZequantoDB database from an archive created by zq_export.\n\n", name);
    printf("Usage:\n");
    printf("  %s [OPTION]... [FILE]\n", name);
    printf("\nGeneral options:\n");
    printf("  -d, --dbname=NAME        connect to database name\n");
    printf("  -f, --file=FILENAME      output file name\n");
    printf("  -F, --format=c|t         specify backup file format\n");
    printf("  -i, --ignore-version     proceed even when server version mismatches\n");
    printf("  -l, --list               print summarized TOC of the archive\n");
    printf("  -v, --verbose            verbose mode\n");
    printf("  --help                   show this help, then exit\n");
    printf("  --version                output version information, then exit\n");
    printf("\nOptions controlling the restore:\n");
    printf("  -a, --data-only          restore only the data, no schema\n");
    printf("  -c, --clean              clean (drop) schema prior to create\n");
    printf("  -C, --create             create the target database\n");
    printf("  -I, --index=NAME         restore named index\n");
    printf("  -L, --use-list=FILENAME  use specified table of contents for ordering\n"
           "                           output from this file\n");
    printf("  -n, --schema=NAME        restore only objects in this schema\n");
    printf("  -O, --no-owner           skip restoration of object ownership\n");
    printf("  -P, --function=NAME(args)\n"
           "                           restore named function\n");
    printf("  -s, --schema-only        restore only the schema, no data\n");
    printf("  -S, --superuser=NAME     specify the superuser user name to use for\n"
           "                           disabling triggers\n");
    printf("  -t, --table=NAME         restore named table\n");
    printf("  -T, --trigger=NAME       restore named trigger\n");
    printf("  -x, --no-privileges      skip restoration of access privileges (grant/revoke)\n");
    printf("  -X disable-triggers, --disable-triggers\n"
           "                           disable triggers during data-only restore\n");
    printf("  -X use-set-session-authorization, --use-set-session-authorization\n"
           "                           use SESSION AUTHORIZATION commands instead of\n"
           "                           OWNER TO commands\n");
    printf("\nConnection options:\n");
    printf("  -h, --host=HOSTNAME      database server host or socket directory\n");
    printf("  -p, --port=PORT          database server port number\n");
    printf("  -U, --username=NAME      connect as specified database user\n");
    printf("  -W, --password           force password prompt (should happen automatically)\n");
    printf("  -e, --exit-on-error      exit on error, default is to continue\n");
    printf("\nIf no input file name is supplied, then standard input is used.\n\n");
    printf("Report bugs to <%s>.\n", ZQ_BUGREPORT);
}

// Copies an argument into malloc'd memory or ends the program with status 1, so callers store the
// result without a null check. An empty string gives a non-null pointer, which matters where a
// later step tests for null.
char *copyOf(const char *text)
{
    char *p = strdup(text);
    if (p == nullptr) {
        fprintf(stderr, "%s: out of memory\n", progname);
        exit(1);
    }
    return p;
}

/* The -X words and their long forms, which getopt_long sets as ints. */
struct XFlags {
    // Plain ints because getopt_long stores a long option's value through an int pointer; starting
    // at 0 leaves an option that was not given switched off.
    int disableTriggers = 0;
    int useSessionAuth = 0;
};

/* One option letter (with its argument in optarg). */
void setOption(int c, RestoreOptions *opts, XFlags *x)
{
    // An option with an argument that is given twice overwrites its earlier value, so the last one
    // on the command line counts.
    switch (c) {
    case 'a':
        opts->dataOnly = 1;
        break;
    case 'c':
        opts->dropFirst = 1;
        break;
    case 'C':
        opts->createDatabase = 1;
        break;
    case 'd':
        // Kept even when empty: -d "" still leaves a non-null name, and validateOptions takes that
        // as a request to restore into a database.
        opts->dbName = copyOf(optarg);
        break;
    case 'e':
        opts->stopOnError = true;
        break;
    case 'f':
        opts->outputFile = copyOf(optarg);
        break;
    case 'F':
        // An empty -F counts as not given. Stored, it would reach validateOptions as a format
        // without a first letter and be refused there.
        if (optarg[0] != '\0')
            opts->formatName = copyOf(optarg);
        break;
    case 'h':
        // An empty host is skipped and leaves the value NewRestoreOptions set, so a script may
        // pass -h with an unset variable in quotes; -p and -S follow the same rule.
        if (optarg[0] != '\0')
            opts->host = copyOf(optarg);
        break;
    case 'i':
        opts->ignoreVersion = 1;
        break;
    case 'l':
        opts->listOnly = 1;
        break;
    case 'L':
        opts->listFile = copyOf(optarg);
        break;
    case 'n':
        // selectByName records that some name was given. -n adds only the schema to it, while -P,
        // -I, -T and -t also set the flag of their own kind, so several kinds can be named in one
        // run.
        opts->selectByName = 1;
        opts->schemaName = copyOf(optarg);
        break;
    case 'O':
        opts->noOwner = 1;
        break;
    case 'p':
        if (optarg[0] != '\0')
            opts->port = copyOf(optarg);
        break;
    case 'R':
        // -R and --no-reconnect are accepted without effect, so command lines that carry them
        // still run.
        break;
    case 'P':
        opts->selectByName = 1;
        opts->selectFunctions = 1;
        opts->functionName = copyOf(optarg);
        break;
    case 'I':
        opts->selectByName = 1;
        opts->selectIndexes = 1;
        opts->indexName = copyOf(optarg);
        break;
    case 'T':
        opts->selectByName = 1;
        opts->selectTriggers = 1;
        opts->triggerName = copyOf(optarg);
        break;
    case 's':
        opts->schemaOnly = 1;
        break;
    case 'S':
        if (optarg[0] != '\0')
            opts->superuser = copyOf(optarg);
        break;
    case 't':
        opts->selectByName = 1;
        opts->selectTables = 1;
        opts->tableName = copyOf(optarg);
        break;
    case 'u':
        // The prompt appears as soon as the scan reaches -u, so a bad option further along is
        // reported only after the name has been typed. The password is merely flagged as wanted
        // here.
        opts->promptPassword = 1;
        opts->userName = simple_prompt("User name: ", 100, true);
        if (opts->userName == nullptr) {
            fprintf(stderr, "%s: out of memory\n", progname);
            exit(1);
        }
        break;
    case 'U':
        // Points into argv, which lasts as long as the program, whereas -u stores the string that
        // the prompt returned. Code that wants to free userName would have to know which of the
        // two set it.
        opts->userName = optarg;
        break;
    case 'v':
        opts->verbose = 1;
        break;
    case 'W':
        opts->promptPassword = 1;
        break;
    case 'x':
        opts->skipPrivileges = 1;
        break;
    case 'X':
        // The word after -X sets the same int as the long option of that name, so both spellings
        // meet in x.
        setXWord(progname, optarg,
                 {{"use-set-session-authorization", &x->useSessionAuth},
                  {"disable-triggers", &x->disableTriggers}});
        break;
    // getopt_long returns 0 when it has stored the value itself, as it does for the two table
    // entries with a flag pointer; nothing is left to do.
    case 0:
        break;
    // getopt_long answers an unknown option or a missing argument with '?', which ends up here.
    default:
        hintAndExit(progname);
    }
}

/* The command line into a restore's options and the archive's file name
 * (null: standard input).  --help and --version end the program here, and
 * so does an option that is not known. */
RestoreOptions *parseOptions(int argc, char *argv[], const char **inputFile)
{
    // Only the first argument is examined. Further along, --help, --version and -V are in neither
    // the option string nor the table, so they end in setOption's default case like an unknown
    // option.
    if (argc > 1) {
        if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-?") == 0) {
            usage(progname);
            exit(0);
        }
        if (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0) {
            printf("zq_import (ZequantoDB) %s\n", ZQ_VERSION);
            exit(0);
        }
    }

    RestoreOptions *opts = NewRestoreOptions();
    XFlags x;
    // Not static, because two entries hold addresses inside the local x. In those, the last field
    // is the value to store; in the others the flag is null and the last field is the letter to
    // return, so setOption handles the short and long spelling in one case. The row of zeros ends
    // the table.
    const struct option long_options[] = {
        {"clean", no_argument, nullptr, 'c'},
        {"create", no_argument, nullptr, 'C'},
        {"data-only", no_argument, nullptr, 'a'},
        {"dbname", required_argument, nullptr, 'd'},
        {"exit-on-error", no_argument, nullptr, 'e'},
        {"file", required_argument, nullptr, 'f'},
        {"format", required_argument, nullptr, 'F'},
        {"function", required_argument, nullptr, 'P'},
        {"host", required_argument, nullptr, 'h'},
        {"ignore-version", no_argument, nullptr, 'i'},
        {"index", required_argument, nullptr, 'I'},
        {"list", no_argument, nullptr, 'l'},
        {"no-privileges", no_argument, nullptr, 'x'},
        {"no-acl", no_argument, nullptr, 'x'},
        {"no-owner", no_argument, nullptr, 'O'},
        {"no-reconnect", no_argument, nullptr, 'R'},
        {"port", required_argument, nullptr, 'p'},
        {"password", no_argument, nullptr, 'W'},
        {"schema", required_argument, nullptr, 'n'},
        {"schema-only", no_argument, nullptr, 's'},
        {"superuser", required_argument, nullptr, 'S'},
        {"table", required_argument, nullptr, 't'},
        {"trigger", required_argument, nullptr, 'T'},
        {"use-list", required_argument, nullptr, 'L'},
        {"username", required_argument, nullptr, 'U'},
        {"verbose", no_argument, nullptr, 'v'},
        {"disable-triggers", no_argument, &x.disableTriggers, 1},
        {"use-set-session-authorization", no_argument, &x.useSessionAuth, 1},
        {nullptr, 0, nullptr, 0},
    };

    int c;
    // A colon marks a letter that takes an argument. It has to agree with required_argument in the
    // table, since setOption reads optarg without testing it for null. Afterwards optind is the
    // index of the first argument that is not an option: for "zq_import -l a.dump b" argc is 4 and
    // optind 2, so 2 < 3 holds below and b is refused.
    while ((c = getopt_long(argc, argv, "acCd:ef:F:h:iI:lL:n:Op:P:RsS:t:T:uU:vWxX:", long_options,
                            nullptr)) != -1)
        setOption(c, opts, &x);
    // Copied only after the scan, when either spelling has had its chance to set them, and before
    // x goes out of scope.
    opts->disableTriggers = x.disableTriggers;
    opts->useSessionAuth = x.useSessionAuth;
    /* Options come before the archive's name: one after it would be
     * ignored, and the restore would not be the one asked for. */
    if (optind < argc - 1)
        refuseSurplusArgument(progname, argv[optind + 1]);
    *inputFile = optind < argc ? argv[optind] : nullptr;
    return opts;
}

/* Refuses -d with -f (a restore goes to a database or to a script) and a
 * format that is not known. */
void validateOptions(RestoreOptions *opts)
{
    // The tests are for null, not for empty text, so the mere presence of both options is a
    // conflict. Without -d, toDatabase is left alone.
    if (opts->dbName != nullptr) {
        if (opts->outputFile != nullptr) {
            fprintf(stderr, "%s: cannot specify both -d and -f output\n", progname);
            hintAndExit(progname);
        }
        opts->toDatabase = 1;
    }
    if (opts->formatName == nullptr)
        return;
    // Only the first letter counts, in either case, so "c", "custom" and "Custom" all select
    // archCustom. Without -F the return above leaves opts->format as NewRestoreOptions set it.
    switch (opts->formatName[0]) {
    case 'c':
    case 'C':
        opts->format = archCustom;
        break;
    case 'f':
    case 'F':
        opts->format = archFiles;
        break;
    case 't':
    case 'T':
        opts->format = archTar;
        break;
    default:
        write_msg(nullptr, "unrecognized archive format \"%s\"; please specify \"c\" or \"t\"\n",
                  opts->formatName);
        exit(1);
    }
}

/* Lists or restores the archive (the restore connects when it goes into a
 * database); the program's exit status. */
int run(Archive *archive, RestoreOptions *opts)
{
    // The list file is applied before the choice below, so -L comes into play for a listing as
    // well as for a restore, and the test for an empty selection runs after it.
    if (opts->listFile != nullptr)
        SortTocFromFile(archive, opts);
    if (opts->listOnly)
        PrintTOCSummary(archive, opts);
    else if (TocSelectionEmpty(archive, opts)) {
        /* Nothing to restore is not a restore that succeeded. */
        write_msg(nullptr, "warning: no entry of the archive matched the selection\n");
        CloseArchive(archive);
        return 1;
    } else
        RestoreArchive(archive, opts);

    // Read before CloseArchive, after which the archive must not be touched. A restore that went
    // on past errors still gives exit status 1, so a calling script can tell it from a complete
    // one.
    int errors = archive->errorCount;
    if (errors > 0)
        fprintf(stderr, "WARNING: errors ignored on restore: %d\n", errors);
    CloseArchive(archive);
    return errors > 0 ? 1 : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    set_zqlocale_zqservice(argv[0], "zq_export");
    // Has to be set before parseOptions, since the help and the error messages from there on print
    // progname.
    progname = get_progname(argv[0]);

    const char *inputFile;
    RestoreOptions *opts = parseOptions(argc, argv, &inputFile);
    validateOptions(opts);

    // The format must be settled by validateOptions before the archive is opened with it. The two
    // settings below are copied onto the archive before run starts any work on it.
    Archive *archive = OpenArchive(inputFile, opts->format);
    archive->verbose = opts->verbose;
    archive->stopOnError = opts->stopOnError;
    return run(archive, opts);
}
