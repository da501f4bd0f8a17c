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
#include "clients/dump/dump_cmdline.h"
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

/* The -X words and their long forms, which getopt_long sets as ints. */
struct XFlags {
    int disableDollarQuoting = 0;
    int disableTriggers = 0;
    int useSessionAuth = 0;
};

/* One option letter (with its argument in optarg). */
void setOption(int c, ExportOptions *opts, XFlags *x)
{
    switch (c) {
    case 'a':
        opts->dataOnly = true;
        break;
    case 'b':
    case 'R':
        /* Accepted and ignored. */
        break;
    case 'c':
        opts->outputClean = true;
        break;
    case 'C':
        opts->outputCreate = true;
        break;
    case 'd':
        opts->dumpInserts = true;
        break;
    case 'D':
        opts->dumpInserts = true;
        opts->attrNames = true;
        break;
    case 'E':
        opts->encoding = optarg;
        break;
    case 'f':
        opts->filename = optarg;
        break;
    case 'F':
        opts->format = optarg;
        break;
    case 'h':
        opts->host = optarg;
        break;
    case 'i':
        opts->ignoreVersion = true;
        break;
    case 'n':
        opts->selectSchemaName = optarg;
        break;
    case 'o':
        opts->oids = true;
        break;
    case 'O':
        opts->outputNoOwner = true;
        break;
    case 'p':
        opts->port = optarg;
        break;
    case 's':
        opts->schemaOnly = true;
        break;
    case 'S':
        opts->outputSuperuser = optarg;
        break;
    case 't':
        opts->selectTableName = optarg;
        break;
    case 'u':
        opts->forcePassword = true;
        opts->username = simple_prompt("User name: ", 100, true);
        if (opts->username == nullptr)
            exit_horribly(nullptr, nullptr, "out of memory\n");
        break;
    case 'U':
        opts->username = optarg;
        break;
    case 'v':
        opts->verbose = true;
        break;
    case 'W':
        opts->forcePassword = true;
        break;
    case 'x':
        opts->aclsSkip = true;
        break;
    case 'X':
        setXWord(progname, optarg,
                 {{"disable-dollar-quoting", &x->disableDollarQuoting},
                  {"disable-triggers", &x->disableTriggers},
                  {"use-set-session-authorization", &x->useSessionAuth}});
        break;
    case 'Z':
        opts->compressLevel = atoi(optarg);
        break;
    case 0:
        /* A long option that sets its flag. */
        break;
    default:
        hintAndExit(progname);
    }
}

/* The command line: --help and --version end the program here, and so
 * does an option that is not known. */
ExportOptions parseOptions(int argc, char **argv)
{
    ExportOptions opts;
    if (strcmp(progname, "zq_backup") == 0)
        opts.format = "c";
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

    XFlags x;
    const struct option long_options[] = {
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
        {"disable-dollar-quoting", no_argument, &x.disableDollarQuoting, 1},
        {"disable-triggers", no_argument, &x.disableTriggers, 1},
        {"use-set-session-authorization", no_argument, &x.useSessionAuth, 1},
        {nullptr, 0, nullptr, 0}};

    int c, optindex;
    while ((c = getopt_long(argc, argv, "abcCdDE:f:F:h:in:oOp:RsS:t:uU:vWxX:Z:", long_options,
                            &optindex)) != -1)
        setOption(c, &opts, &x);
    opts.disableDollarQuoting = x.disableDollarQuoting != 0;
    opts.disableTriggers = x.disableTriggers != 0;
    opts.useSessionAuth = x.useSessionAuth != 0;

    if (optind < argc - 1)
        refuseSurplusArgument(progname, argv[optind + 1]);
    if (optind < argc)
        opts.dbname = argv[optind];
    return opts;
}

/* Refuses the options that cannot go together; a selection of tables or
 * schemas, or the schema alone, leaves the large objects out. */
void validateOptions(ExportOptions *opts)
{
    if (opts->dataOnly && opts->schemaOnly) {
        write_msg(nullptr, "options \"schema only\" (-s) and \"data only\" (-a) cannot be used "
                           "together\n");
        exit(1);
    }
    if (opts->dataOnly && opts->outputClean) {
        write_msg(nullptr, "options \"clean\" (-c) and \"data only\" (-a) cannot be used "
                           "together\n");
        exit(1);
    }
    if (opts->selectTableName != nullptr || opts->selectSchemaName != nullptr)
        opts->outputBlobs = false;
    if (opts->dumpInserts && opts->oids) {
        write_msg(nullptr, "INSERT (-d, -D) and OID (-o) options cannot be used together\n");
        write_msg(nullptr, "(The INSERT command cannot set OIDs.)\n");
        exit(1);
    }
    if (opts->schemaOnly)
        opts->outputBlobs = false;
}

/* The archive of the -F format, to write; a plain script is an archive of
 * the null format, printed as SQL when the dump is complete. */
Archive *createOutputArchive(const ExportOptions &opts)
{
    Archive *fout;
    switch (opts.format[0]) {
    case 'c':
    case 'C':
        fout = CreateArchive(opts.filename, archCustom, opts.compressLevel);
        break;
    case 'f':
    case 'F':
        fout = CreateArchive(opts.filename, archFiles, opts.compressLevel);
        break;
    case 'p':
    case 'P':
        fout = CreateArchive(opts.filename, archNull, 0);
        break;
    case 't':
    case 'T':
        fout = CreateArchive(opts.filename, archTar, opts.compressLevel);
        break;
    default:
        write_msg(nullptr, "invalid output format \"%s\" specified\n", opts.format);
        exit(1);
    }
    if (fout == nullptr) {
        write_msg(nullptr, "could not open output file \"%s\" for writing\n",
                  opts.filename != nullptr ? opts.filename : "");
        exit(1);
    }
    fout->verbose = opts.verbose;
    fout->minServerVersion = 70000;
    fout->maxServerVersion = parse_version(ZQ_VERSION);
    if (fout->maxServerVersion < 0) {
        write_msg(nullptr, "could not parse version string \"%s\"\n", ZQ_VERSION);
        exit(1);
    }
    return fout;
}

bool plainText(const ExportOptions &opts)
{
    return opts.format[0] == 'p' || opts.format[0] == 'P';
}

/* The session's client encoding becomes the dump's: the server sends
 * every text in it, and every literal and name is quoted by its
 * characters. */
void takeDumpEncoding(ExportSession &session)
{
    WZresult *res = executeOneRowQuery("SHOW client_encoding");
    const char *name = WZgetvalue(res, 0, 0);
    int encoding = zq_char_to_encoding(name);
    if (encoding < 0) {
        write_msg(nullptr, "unrecognized client encoding \"%s\"\n", name);
        exit_nicely();
    }
    session.encodingName = dumpStrdup(name);
    WZclear(res);
    session.fout->encoding = encoding;
    setQuotingEncoding(encoding);
    const char *server = WZparameterStatus(session.conn, "server_encoding");
    refuseDumpEncoding(server != nullptr ? zq_char_to_encoding(server) : -1, encoding);
}

/* Connects, and opens the one serializable transaction everything is read
 * in, with the session settings the dump's text relies on. */
void connectAndBegin(const ExportOptions &opts)
{
    ExportSession &session = exportSession;
    session.conn = ConnectDatabase(session.fout, opts.dbname, opts.host, opts.port, opts.username,
                                   opts.forcePassword, opts.ignoreVersion);

    /* One snapshot for everything read. */
    do_sql_command(session.conn, "BEGIN");
    do_sql_command(session.conn, "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE");
    do_sql_command(session.conn, "SET DATESTYLE = ISO");
    if (opts.encoding != nullptr) {
        /* Sent before the dump's encoding is known: in the session's. */
        setQuotingEncoding(WZclientEncoding(session.conn));
        WZExpBuffer q = newBuffer();
        appendWZExpBufferStr(q, "SET client_encoding = ");
        appendStringLiteral(q, opts.encoding, false);
        do_sql_command(session.conn, bufText(q));
        destroyWZExpBuffer(q);
    }
    takeDumpEncoding(session);
    session.ownerSubquery = ownerSubquery(remoteVersion());
    if (remoteVersion() >= 70400)
        do_sql_command(session.conn, "SET extra_float_digits TO 2");
    if (remoteVersion() < 70300) {
        if (remoteVersion() >= 70100)
            session.lastBuiltinOid = findLastBuiltinOid_V71(WZdb(session.conn));
        else
            session.lastBuiltinOid = findLastBuiltinOid_V70();
        if (opts.verbose)
            write_msg(nullptr, "last built-in OID is %u\n", session.lastBuiltinOid);
    }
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

/* Reads every object, sorts them by their dependencies and makes their
 * archive entries. */
void dumpDatabaseObjects(const ExportOptions &opts)
{
    Archive *fout = exportSession.fout;
    int numTables;
    TableObject *tblinfo = getSchemaData(&numTables);
    if (!opts.schemaOnly)
        getTableData(tblinfo, numTables, opts.oids);
    if (opts.outputBlobs && hasBlobs(fout))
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

    {
        DumpingScope scope({"database", nullptr, dumpedDatabaseName()});
        dumpEncoding(fout);
        if (!opts.dataOnly && opts.selectTableName == nullptr && opts.selectSchemaName == nullptr)
            dumpDatabase(fout);
    }
    for (int i = 0; i < numObjs; i++) {
        DumpingScope scope(dumpingObject(dobjs[i]));
        dumpDumpableObject(fout, dobjs[i]);
    }
}

/* Prints the archive of the null format as the plain script. */
void writePlainScript(const ExportOptions &opts)
{
    RestoreOptions *ropt = NewRestoreOptions();
    ropt->outputFile = opts.filename != nullptr ? dumpStrdup(opts.filename) : nullptr;
    ropt->dropFirst = opts.outputClean;
    ropt->skipPrivileges = opts.aclsSkip;
    ropt->superuser = opts.outputSuperuser != nullptr ? dumpStrdup(opts.outputSuperuser) : nullptr;
    ropt->createDatabase = opts.outputCreate;
    ropt->noOwner = opts.outputNoOwner;
    ropt->disableTriggers = opts.disableTriggers;
    ropt->useSessionAuth = opts.useSessionAuth;
    ropt->dataOnly = opts.dataOnly;
    ropt->compression = opts.compressLevel < 0 ? 0 : opts.compressLevel;
    ropt->quietWarnings = true;
    RestoreArchive(exportSession.fout, ropt);
}

} // namespace

int main(int argc, char **argv)
{
    set_zqlocale_zqservice(argv[0], "zq_export");
    progname = get_progname(argv[0]);

    ExportOptions parsed = parseOptions(argc, argv);
    validateOptions(&parsed);
    setExportOptions(parsed);
    const ExportOptions &opts = exportOptions;

    exportSession.fout = createOutputArchive(opts);
    installDumpTextCheck();
    connectAndBegin(opts);
    dumpDatabaseObjects(opts);
    if (plainText(opts))
        writePlainScript(opts);

    CloseArchive(exportSession.fout);
    WZfinish(exportSession.conn);
    exit(0);
}
