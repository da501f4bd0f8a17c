/*
 * blobsweep: removes the large objects of a database that no column of
 * any user table refers to.
 *
 * A column refers to large objects when its type is oid or lo, a domain
 * over one of them (followed down typbasetype to any depth), or an array
 * of any of these (or a domain over such an array): then its values, or
 * every element of its arrays, are ids of objects that stay.  For each
 * database named, in order: every large object id goes into a temporary
 * table, every id found in such a column is struck out, and the rest are
 * unlinked inside one transaction.  That transaction commits only
 * when every unlink succeeded; a failed one aborts it, so nothing of that
 * database is removed, and the sweep counts as failed.  The exit status is
 * the number of databases whose sweep failed.
 */
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>

#include "clients/common/dumputils.h"
#include "clients/common/sprompt.h"
#include "clients/libwz/libwz.h"
#include "clients/libwz/wzexpbuffer.h"
#include "port/zq_outputs.h"

namespace
{

struct Settings {
    const char *username = nullptr;
    bool use_password = false;
    const char *hostname = nullptr;
    const char *port = nullptr;
    bool verbose = false;
    bool dry_run = false;
};

void usage(void)
{
    printf("blobsweep removes unreferenced large objects from databases\n\n");
    printf("Usage:\n  blobsweep [options] dbname [dbname ...]\n\n");
    printf("Options:\n");
    printf("  -v\t\tWrite a lot of progress messages\n");
    printf("  -n\t\tDon't remove large objects, just show what would be done\n");
    printf("  -U username\tUsername to connect as\n");
    printf("  -W\t\tPrompt for password\n");
    printf("  -h hostname\tDatabase server host\n");
    printf("  -p port\tDatabase server port\n\n");
}

/* Reports a failed step with the server's message. */
void report(WZconn *conn, const char *message)
{
    fprintf(stderr, "%s", message);
    fprintf(stderr, "%s", WZerrorMessage(conn));
}

/* Runs a statement that must end with the given status; else reports the
 * message and gives false. */
bool run_step(WZconn *conn, const char *sql, ExecStatusType want, const char *message)
{
    WZresult *res = WZexec(conn, sql);
    bool ok = WZresultStatus(res) == want;
    if (!ok)
        report(conn, message);
    WZclear(res);
    return ok;
}

/* How a column refers to large objects: by its values, or by the
 * elements of its arrays. */
enum class Reference { NONE, VALUES, ELEMENTS };

struct TypeRow {
    std::string name;
    char typtype;
    Oid basetype;
    Oid elem;
    int len;
};

/* How a column of the type refers to large objects.  Domains are followed
 * down to their base type; a catalog that makes a loop of them ends the
 * walk after kMaxDomainDepth steps. */
Reference reference_of(Oid type, const std::map<Oid, TypeRow> &types)
{
    constexpr int kMaxDomainDepth = 100;
    for (int depth = 0; depth < kMaxDomainDepth; depth++) {
        auto it = types.find(type);
        if (it == types.end())
            return Reference::NONE;
        const TypeRow &t = it->second;
        /* Not the row type of a table that happens to be named so. */
        if ((t.name == "oid" || t.name == "lo") && (t.typtype == 'b' || t.typtype == 'd'))
            return Reference::VALUES;
        if (t.typtype == 'd') {
            type = t.basetype;
            continue;
        }
        bool is_array = t.elem != InvalidOid && t.len == -1;
        if (is_array && reference_of(t.elem, types) == Reference::VALUES)
            return Reference::ELEMENTS;
        return Reference::NONE;
    }
    return Reference::NONE;
}

/* The types whose columns refer to large objects; false on failure. */
bool reference_types(WZconn *conn, std::map<Oid, Reference> *refs)
{
    WZresult *res = WZexec(conn, "SELECT oid, typname, typtype, typbasetype, typelem, typlen "
                                 "FROM zq_type");
    if (WZresultStatus(res) != WZRES_TUPLES_OK) {
        report(conn, "Failed to read the types:\n");
        WZclear(res);
        return false;
    }
    std::map<Oid, TypeRow> types;
    for (int i = 0; i < WZntuples(res); i++) {
        auto oid_at = [&](int col) { return Oid(strtoul(WZgetvalue(res, i, col), nullptr, 10)); };
        types[oid_at(0)] = TypeRow{WZgetvalue(res, i, 1), WZgetvalue(res, i, 2)[0], oid_at(3),
                                   oid_at(4), atoi(WZgetvalue(res, i, 5))};
    }
    WZclear(res);
    for (const auto &entry : types) {
        Reference ref = reference_of(entry.first, types);
        if (ref != Reference::NONE)
            (*refs)[entry.first] = ref;
    }
    return true;
}

/* Strikes out of vacuum_l every id found in one column; false on failure. */
bool check_column(WZconn *conn, const char *schema, const char *table, const char *field,
                  Reference ref)
{
    assert(ref != Reference::NONE);
    WZExpBuffer sql = createWZExpBuffer();
    if (ref == Reference::VALUES) {
        appendWZExpBuffer(sql, "DELETE FROM vacuum_l WHERE lo IN (SELECT ");
        appendQuotedIdentifier(sql, field);
        appendWZExpBuffer(sql, " FROM ");
    } else {
        /* The table gets a name of its own, so that vacuum_l means the
         * temporary table whatever the user's table is called. */
        appendWZExpBuffer(sql, "DELETE FROM vacuum_l WHERE EXISTS (SELECT 1 FROM ");
    }
    appendQuotedIdentifier(sql, schema);
    appendWZExpBufferChar(sql, '.');
    appendQuotedIdentifier(sql, table);
    if (ref == Reference::ELEMENTS) {
        appendWZExpBuffer(sql, " AS referring WHERE vacuum_l.lo = ANY (referring.");
        appendQuotedIdentifier(sql, field);
        appendWZExpBufferChar(sql, ')');
    }
    appendWZExpBufferChar(sql, ')');
    WZresult *res = WZexec(conn, sql->data);
    destroyWZExpBuffer(sql);
    bool ok = WZresultStatus(res) == WZRES_COMMAND_OK;
    if (!ok) {
        fprintf(stderr, "Failed to check %s in table %s.%s:\n", field, schema, table);
        fprintf(stderr, "%s", WZerrorMessage(conn));
    }
    WZclear(res);
    return ok;
}

/* Collects the orphans of the connected database into vacuum_l. */
bool collect_orphans(WZconn *conn, const Settings &settings)
{
    if (!run_step(conn, "SET search_path = zq_catalog", WZRES_COMMAND_OK,
                  "Failed to set search_path:\n"))
        return false;
    if (!run_step(conn,
                  "CREATE TEMP TABLE vacuum_l AS "
                  "SELECT DISTINCT loid AS lo FROM zq_largeobject ",
                  WZRES_COMMAND_OK, "Failed to create temp table:\n"))
        return false;
    if (!run_step(conn, "VACUUM ANALYZE vacuum_l", WZRES_COMMAND_OK,
                  "Failed to vacuum temp table:\n"))
        return false;

    std::map<Oid, Reference> refs;
    if (!reference_types(conn, &refs))
        return false;
    WZExpBuffer sql = createWZExpBuffer();
    appendWZExpBufferStr(sql, "SELECT s.nspname, c.relname, a.attname, a.atttypid "
                              "FROM zq_class c, zq_attribute a, zq_namespace s "
                              "WHERE a.attnum > 0 AND NOT a.attisdropped "
                              "      AND a.attrelid = c.oid "
                              "      AND c.relnamespace = s.oid "
                              "      AND c.relkind = 'r'"
                              "      AND s.nspname NOT LIKE 'zq\\\\_%' "
                              "      AND a.atttypid IN (");
    for (auto it = refs.begin(); it != refs.end(); ++it)
        appendWZExpBuffer(sql, "%s%u", it == refs.begin() ? "" : ", ", it->first);
    appendWZExpBufferChar(sql, ')');
    WZresult *res = WZexec(conn, sql->data);
    destroyWZExpBuffer(sql);
    if (WZresultStatus(res) != WZRES_TUPLES_OK) {
        report(conn, "Failed to find OID columns:\n");
        WZclear(res);
        return false;
    }
    bool ok = true;
    for (int i = 0; ok && i < WZntuples(res); i++) {
        const char *schema = WZgetvalue(res, i, 0);
        const char *table = WZgetvalue(res, i, 1);
        const char *field = WZgetvalue(res, i, 2);
        Oid type = Oid(strtoul(WZgetvalue(res, i, 3), nullptr, 10));
        if (settings.verbose)
            printf("Checking %s in %s.%s\n", field, schema, table);
        ok = check_column(conn, schema, table, field, refs[type]);
    }
    WZclear(res);
    return ok;
}

/* Removes the orphans in one transaction; false when it did not commit
 * (nothing was removed then). */
bool remove_orphans(WZconn *conn, const Settings &settings, const char *database)
{
    WZclear(WZexec(conn, "begin"));
    WZresult *res = WZexec(conn, "SELECT lo FROM vacuum_l");
    if (WZresultStatus(res) != WZRES_TUPLES_OK) {
        report(conn, "Failed to read temp table:\n");
        WZclear(res);
        return false;
    }
    int deleted = 0;
    bool unlinks_ok = true;
    for (int i = 0; i < WZntuples(res); i++) {
        Oid lo = Oid(strtoul(WZgetvalue(res, i, 0), nullptr, 10));
        if (settings.verbose) {
            printf("\rRemoving lo %6u   ", lo);
            fflush(stdout);
        }
        if (settings.dry_run) {
            deleted++;
            continue;
        }
        if (lo_unlink(conn, lo) < 0) {
            fprintf(stderr, "\nFailed to remove lo %u: ", lo);
            fprintf(stderr, "%s", WZerrorMessage(conn));
            /* The transaction is aborted: no later unlink can succeed. */
            unlinks_ok = false;
            break;
        }
        deleted++;
    }
    WZclear(res);

    /* Only a commit removes anything. */
    res = WZexec(conn, "end");
    bool committed = WZresultStatus(res) == WZRES_COMMAND_OK &&
                     strcmp(WZcmdStatus(res), "COMMIT") == 0;
    if (!committed && unlinks_ok)
        report(conn, "Failed to commit the removal:\n");
    WZclear(res);
    if (!unlinks_ok || !committed)
        return false;
    if (settings.verbose)
        printf("\r%s %d large objects from %s.\n", settings.dry_run ? "Would remove" : "Removed",
               deleted, database);
    return true;
}

/* Sweeps one database; false when the sweep failed. */
bool sweep_database(const char *database, const Settings &settings)
{
    char *password = nullptr;
    if (settings.use_password) {
        password = simple_prompt("Password: ", 32, false);
        if (password == nullptr) {
            fprintf(stderr, "failed to get password\n");
            exit(1);
        }
    }
    WZconn *conn = WZsetdbLogin(settings.hostname, settings.port, nullptr, nullptr, database,
                                settings.username, password);
    if (password != nullptr) {
        memset(password, 0, strlen(password));
        free(password);
    }
    if (WZstatus(conn) == CONNECTION_BAD) {
        fprintf(stderr, "Connection to database '%s' failed:\n", database);
        fprintf(stderr, "%s", WZerrorMessage(conn));
        WZfinish(conn);
        return false;
    }
    setQuotingEncoding(WZclientEncoding(conn)); /* the names it quotes come from this server */
    if (settings.verbose) {
        printf("Connected to %s\n", database);
        if (settings.dry_run)
            printf("Test run: no large objects will be removed!\n");
    }
    bool ok = collect_orphans(conn, settings) && remove_orphans(conn, settings, database);
    WZfinish(conn);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    zq_report_output_failures(argv[0]);
    if (argc > 1 && strcmp(argv[1], "--help") == 0) {
        usage();
        return 0;
    }
    Settings settings;
    const char *progname = argv[0];
    int c;
    for (;;) {
        /* getopt sets optopt only for an option it rejects, so a '?' with
         * optopt still 0 is the help option itself. */
        optopt = 0;
        c = getopt(argc, argv, "+?h:U:p:vnW");
        if (c == -1)
            break;
        switch (c) {
        case '?':
            if (optopt != 0)
                exit(1);
            usage();
            exit(0);
        case 'U':
            settings.username = optarg;
            break;
        case 'W':
            settings.use_password = true;
            break;
        case 'v':
            settings.verbose = true;
            break;
        case 'n':
            settings.dry_run = true;
            settings.verbose = true;
            break;
        case 'h':
            settings.hostname = optarg;
            break;
        case 'p': {
            char *end;
            errno = 0;
            long port = strtol(optarg, &end, 10);
            if (errno != 0 || end == optarg || *end != '\0' || port < 1 || port > 65535) {
                fprintf(stderr, "[%s]: invalid port number '%s'\n", progname, optarg);
                exit(1);
            }
            settings.port = optarg;
            break;
        }
        default:
            exit(1);
        }
    }

    if (optind >= argc) {
        fprintf(stderr, "blobsweep: missing required argument: database name\n");
        fprintf(stderr, "Try 'blobsweep -?' for help.\n");
        exit(1);
    }

    int failed = 0;
    for (; optind < argc; optind++)
        if (!sweep_database(argv[optind], settings))
            failed++;
    return failed;
}
