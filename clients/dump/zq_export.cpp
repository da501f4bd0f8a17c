/*
 * zq_export: writes one database of a running server as a logical dump,
 * a plain SQL script or an archive that zq_import reads.
 *
 * The main line: options; the archive; the connection; one serializable
 * transaction (never committed: the dump only reads, and the tables stay
 * locked until the program disconnects) in which every catalog is read
 * into object records; the dependency sort; one archive entry or more per
 * object (table data and large objects are read later, when the archive
 * layer calls their dumpers); for a plain script the archive is printed
 * as SQL; close.  Every failure prints its message and exits with 1.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clients/common/dumputils.h"
#include "clients/common/getopt_long.h"
#include "clients/common/sprompt.h"
#include "clients/dump/dump_queries.h"
#include "clients/dump/zq_export.h"
#include "port/path.h"
#include "zq_config.h"

namespace
{

/* "  forms" padded so the text starts at column 27; longer forms put the
 * text on the next line. */
void helpLine(const char *forms, const char *text)
{
    if (strlen(forms) < 25)
        printf("  %-25s%s\n", forms, text);
    else
        printf("  %s\n%27s%s\n", forms, "", text);
}

void helpMore(const char *text)
{
    printf("%27s%s\n", "", text);
}

void help(const char *name)
{
    printf("%s dumps a database as a text file or to other formats.\n\n", name);
    printf("Usage:\n");
    printf("  %s [OPTION]... [DBNAME]\n", name);

    printf("\nGeneral options:\n");
    helpLine("-f, --file=FILENAME", "output file name");
    helpLine("-F, --format=c|t|p", "output file format (custom, tar, plain text)");
    helpLine("-i, --ignore-version", "proceed even when server version mismatches");
    helpMore("zq_export version");
    helpLine("-v, --verbose", "verbose mode");
    helpLine("-Z, --compress=0-9", "compression level for compressed formats");
    helpLine("--help", "show this help, then exit");
    helpLine("--version", "output version information, then exit");

    printf("\nOptions controlling the output content:\n");
    helpLine("-a, --data-only", "dump only the data, not the schema");
    helpLine("-c, --clean", "clean (drop) schema prior to create");
    helpLine("-C, --create", "include commands to create database in dump");
    helpLine("-d, --inserts", "dump data as INSERT, rather than COPY, commands");
    helpLine("-D, --column-inserts", "dump data as INSERT commands with column names");
    helpLine("-E, --encoding=ENCODING", "dump the data in encoding ENCODING");
    helpLine("-n, --schema=SCHEMA", "dump the named schema only");
    helpLine("-o, --oids", "include OIDs in dump");
    helpLine("-O, --no-owner", "skip restoration of object ownership");
    helpMore("in plain text format");
    helpLine("-s, --schema-only", "dump only the schema, no data");
    helpLine("-S, --superuser=NAME", "specify the superuser user name to use in");
    helpMore("plain text format");
    helpLine("-t, --table=TABLE", "dump the named table only");
    helpLine("-x, --no-privileges", "do not dump privileges (grant/revoke)");
    helpLine("-X disable-dollar-quoting, --disable-dollar-quoting",
             "disable dollar quoting, use SQL standard quoting");
    helpLine("-X disable-triggers, --disable-triggers",
             "disable triggers during data-only restore");
    helpLine("-X use-set-session-authorization, --use-set-session-authorization",
             "use SESSION AUTHORIZATION commands instead of");
    helpMore("OWNER TO commands");

    printf("\nConnection options:\n");
    helpLine("-h, --host=HOSTNAME", "database server host or socket directory");
    helpLine("-p, --port=PORT", "database server port number");
    helpLine("-U, --username=NAME", "connect as specified database user");
    helpLine("-W, --password", "force password prompt (should happen automatically)");

    printf("\nIf no database name is supplied, then the ZQDATABASE environment\n"
           "variable value is used.\n\n");
    printf("Report bugs to <%s>.\n", ZQ_BUGREPORT);
}

[[noreturn]] void hintAndExit(void)
{
    fprintf(stderr, "Try \"%s --help\" for more information.\n", progname);
    exit(1);
}

/* Registers the two objects whose dumpers write the large objects. */
void registerBlobObjects(void)
{
    DumpableObject *blobobj = calloc_object<DumpableObject>(dumpCalloc);
    blobobj->objType = OBJ_BLOBS;
    blobobj->catId = nilCatalogId;
    AssignDumpId(blobobj);
    blobobj->name = dumpStrdup("BLOBS");

    DumpableObject *blobcobj = calloc_object<DumpableObject>(dumpCalloc);
    blobcobj->objType = OBJ_BLOB_COMMENTS;
    blobcobj->catId = nilCatalogId;
    AssignDumpId(blobcobj);
    blobcobj->name = dumpStrdup("BLOB COMMENTS");
}

} // namespace

int main(int argc, char **argv)
{
    set_zqlocale_zqservice(argv[0], "zq_export");
    progname = get_progname(argv[0]);

    const char *filename = nullptr;
    const char *format = strcmp(progname, "zq_backup") == 0 ? "c" : "p";
    int compressLevel = -1;
    const char *zqhost = nullptr;
    const char *zqport = nullptr;
    const char *username = nullptr;
    const char *dumpencoding = nullptr;
    const char *outputSuperuser = nullptr;
    bool forcePassword = false;
    bool ignore_version = false;
    bool oids = false;
    bool outputClean = false;
    bool outputCreate = false;
    bool outputNoOwner = false;
    bool outputBlobs = true;
    int disable_triggers = 0;
    int use_setsessauth = 0;
    int disable_dollar_quoting_flag = 0;

    if (argc > 1) {
        if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-?") == 0) {
            help(progname);
            exit(0);
        }
        if (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0) {
            puts("zq_export (ZequantoDB) " ZQ_VERSION);
            exit(0);
        }
    }

    static const struct option long_options[] = {
        {"data-only", no_argument, nullptr, 'a'},
        {"blobs", no_argument, nullptr, 'b'},
        {"clean", no_argument, nullptr, 'c'},
        {"create", no_argument, nullptr, 'C'},
        {"file", required_argument, nullptr, 'f'},
        {"format", required_argument, nullptr, 'F'},
        {"inserts", no_argument, nullptr, 'd'},
        {"attribute-inserts", no_argument, nullptr, 'D'},
        {"column-inserts", no_argument, nullptr, 'D'},
        {"encoding", required_argument, nullptr, 'E'},
        {"host", required_argument, nullptr, 'h'},
        {"ignore-version", no_argument, nullptr, 'i'},
        {"no-reconnect", no_argument, nullptr, 'R'},
        {"oids", no_argument, nullptr, 'o'},
        {"no-owner", no_argument, nullptr, 'O'},
        {"port", required_argument, nullptr, 'p'},
        {"schema", required_argument, nullptr, 'n'},
        {"schema-only", no_argument, nullptr, 's'},
        {"superuser", required_argument, nullptr, 'S'},
        {"table", required_argument, nullptr, 't'},
        {"password", no_argument, nullptr, 'W'},
        {"username", required_argument, nullptr, 'U'},
        {"verbose", no_argument, nullptr, 'v'},
        {"no-privileges", no_argument, nullptr, 'x'},
        {"no-acl", no_argument, nullptr, 'x'},
        {"compress", required_argument, nullptr, 'Z'},
        /* Long forms of the -X words. */
        {"disable-dollar-quoting", no_argument, &disable_dollar_quoting_flag, 1},
        {"disable-triggers", no_argument, &disable_triggers, 1},
        {"use-set-session-authorization", no_argument, &use_setsessauth, 1},
        {nullptr, 0, nullptr, 0}};

    int c, optindex;
    while ((c = getopt_long(argc, argv, "abcCdDE:f:F:h:in:oOp:RsS:t:uU:vWxX:Z:", long_options,
                            &optindex)) != -1) {
        switch (c) {
        case 'a':
            dataOnly = true;
            break;
        case 'b':
        case 'R':
            /* Accepted and ignored. */
            break;
        case 'c':
            outputClean = true;
            break;
        case 'C':
            outputCreate = true;
            break;
        case 'd':
            dumpInserts = true;
            break;
        case 'D':
            dumpInserts = true;
            attrNames = true;
            break;
        case 'E':
            dumpencoding = optarg;
            break;
        case 'f':
            filename = optarg;
            break;
        case 'F':
            format = optarg;
            break;
        case 'h':
            zqhost = optarg;
            break;
        case 'i':
            ignore_version = true;
            break;
        case 'n':
            selectSchemaName = dumpStrdup(optarg);
            break;
        case 'o':
            oids = true;
            break;
        case 'O':
            outputNoOwner = true;
            break;
        case 'p':
            zqport = optarg;
            break;
        case 's':
            schemaOnly = true;
            break;
        case 'S':
            outputSuperuser = dumpStrdup(optarg);
            break;
        case 't':
            selectTableName = dumpStrdup(optarg);
            break;
        case 'u':
            forcePassword = true;
            username = simple_prompt("User name: ", 100, true);
            if (username == nullptr)
                exit_horribly(nullptr, nullptr, "out of memory\n");
            break;
        case 'U':
            username = optarg;
            break;
        case 'v':
            g_verbose = true;
            break;
        case 'W':
            forcePassword = true;
            break;
        case 'x':
            aclsSkip = true;
            break;
        case 'X':
            if (strcmp(optarg, "disable-dollar-quoting") == 0)
                disable_dollar_quoting_flag = 1;
            else if (strcmp(optarg, "disable-triggers") == 0)
                disable_triggers = 1;
            else if (strcmp(optarg, "use-set-session-authorization") == 0)
                use_setsessauth = 1;
            else {
                fprintf(stderr, "%s: invalid -X option -- %s\n", progname, optarg);
                hintAndExit();
            }
            break;
        case 'Z':
            compressLevel = atoi(optarg);
            break;
        case 0:
            /* A long option that sets its flag. */
            break;
        default:
            hintAndExit();
        }
    }
    disable_dollar_quoting = disable_dollar_quoting_flag != 0;

    const char *dbname = nullptr;
    if (optind < argc - 1) {
        fprintf(stderr, "%s: too many command-line arguments (first is \"%s\")\n", progname,
                argv[optind + 1]);
        hintAndExit();
    }
    if (optind < argc)
        dbname = argv[optind];

    if (dataOnly && schemaOnly) {
        write_msg(nullptr, "options \"schema only\" (-s) and \"data only\" (-a) cannot be used "
                           "together\n");
        exit(1);
    }
    if (dataOnly && outputClean) {
        write_msg(nullptr, "options \"clean\" (-c) and \"data only\" (-a) cannot be used "
                           "together\n");
        exit(1);
    }
    if (selectTableName != nullptr || selectSchemaName != nullptr)
        outputBlobs = false;
    if (dumpInserts && oids) {
        write_msg(nullptr, "INSERT (-d, -D) and OID (-o) options cannot be used together\n");
        write_msg(nullptr, "(The INSERT command cannot set OIDs.)\n");
        exit(1);
    }
    if (schemaOnly)
        outputBlobs = false;

    bool plainText = false;
    switch (format[0]) {
    case 'c':
    case 'C':
        g_fout = CreateArchive(filename, archCustom, compressLevel);
        break;
    case 'f':
    case 'F':
        g_fout = CreateArchive(filename, archFiles, compressLevel);
        break;
    case 'p':
    case 'P':
        plainText = true;
        g_fout = CreateArchive(filename, archNull, 0);
        break;
    case 't':
    case 'T':
        g_fout = CreateArchive(filename, archTar, compressLevel);
        break;
    default:
        write_msg(nullptr, "invalid output format \"%s\" specified\n", format);
        exit(1);
    }
    if (g_fout == nullptr) {
        write_msg(nullptr, "could not open output file \"%s\" for writing\n",
                  filename != nullptr ? filename : "");
        exit(1);
    }

    g_fout->verbose = g_verbose;
    g_fout->minServerVersion = 70000;
    g_fout->maxServerVersion = parse_version(ZQ_VERSION);
    if (g_fout->maxServerVersion < 0) {
        write_msg(nullptr, "could not parse version string \"%s\"\n", ZQ_VERSION);
        exit(1);
    }

    g_conn =
        ConnectDatabase(g_fout, dbname, zqhost, zqport, username, forcePassword, ignore_version);

    /* One snapshot for everything read. */
    do_sql_command(g_conn, "BEGIN");
    do_sql_command(g_conn, "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE");
    do_sql_command(g_conn, "SET DATESTYLE = ISO");
    if (dumpencoding != nullptr) {
        WZExpBuffer q = newBuffer();
        appendWZExpBufferStr(q, "SET client_encoding = ");
        appendStringLiteral(q, dumpencoding, false);
        do_sql_command(g_conn, bufText(q));
        destroyWZExpBuffer(q);
    }
    username_subquery = ownerSubquery(remoteVersion());
    if (remoteVersion() >= 70400)
        do_sql_command(g_conn, "SET extra_float_digits TO 2");
    if (remoteVersion() < 70300) {
        if (remoteVersion() >= 70100)
            g_last_builtin_oid = findLastBuiltinOid_V71(WZdb(g_conn));
        else
            g_last_builtin_oid = findLastBuiltinOid_V70();
        if (g_verbose)
            write_msg(nullptr, "last built-in OID is %u\n", g_last_builtin_oid);
    }

    int numTables;
    TableObject *tblinfo = getSchemaData(&numTables, schemaOnly, dataOnly);
    if (!schemaOnly)
        getTableData(tblinfo, numTables, oids);
    if (outputBlobs && hasBlobs(g_fout))
        registerBlobObjects();
    getDependencies();

    DumpableObject **dobjs;
    int numObjs;
    getDumpableObjects(&dobjs, &numObjs);
    if (remoteVersion() >= 70300)
        sortDumpableObjectsByTypeName(dobjs, numObjs);
    else
        sortDumpableObjectsByTypeOid(dobjs, numObjs);
    sortDumpableObjects(dobjs, numObjs);

    dumpEncoding(g_fout);
    if (!dataOnly && selectTableName == nullptr && selectSchemaName == nullptr)
        dumpDatabase(g_fout);
    for (int i = 0; i < numObjs; i++)
        dumpDumpableObject(g_fout, dobjs[i]);

    if (plainText) {
        RestoreOptions *ropt = NewRestoreOptions();
        ropt->outputFile = filename != nullptr ? dumpStrdup(filename) : nullptr;
        ropt->dropFirst = outputClean;
        ropt->skipPrivileges = aclsSkip;
        ropt->superuser = outputSuperuser != nullptr ? dumpStrdup(outputSuperuser) : nullptr;
        ropt->createDatabase = outputCreate;
        ropt->noOwner = outputNoOwner;
        ropt->disableTriggers = disable_triggers;
        ropt->useSessionAuth = use_setsessauth;
        ropt->dataOnly = dataOnly;
        ropt->compression = compressLevel < 0 ? 0 : compressLevel;
        ropt->quietWarnings = true;
        RestoreArchive(g_fout, ropt);
    }

    CloseArchive(g_fout);
    WZfinish(g_conn);
    exit(0);
}
