/*
 * zq_fullexport: a whole installation as one SQL script on standard
 * output.  It writes the roles with their settings and memberships, the
 * tablespaces and the CREATE DATABASE commands itself, then runs zq_export
 * (found beside it) once per database in plain-script mode, whose output
 * joins the same standard output.
 *
 * Everything taken from the catalogs is quoted for the script: names by
 * fmtId, values as literals, both by characters of the connection's
 * client encoding, which the script names after its first \connect so it
 * is read in the encoding it was written in; a search_path setting is
 * split into its identifiers and each is quoted, so no stored setting can
 * add SQL of its own to the script a superuser later runs.  zq_export runs
 * through the shell with every word of its command line, its own path
 * included, quoted by shell_quote, the database name after "--" so that a
 * name beginning with "-" is no option.  The comment lines written here
 * carry no names.  A database name that holds a CR or LF cannot follow
 * \connect (a meta-command ends at the line end whatever the quoting), so
 * such a name stops the program before any output.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "clients/common/dumputils.h"
#include "clients/common/getopt_long.h"
#include "clients/common/scriptlines.h"
#include "clients/common/sprompt.h"
#include "clients/common/wrapper_common.h"
#include "clients/dump/dump_cmdline.h"
#include "clients/libwz/libwz.h"
#include "port/exec.h"
#include "port/path.h"
#include "port/zq_mbtext.h"
#include "port/zq_strcasecmp.h"
#include "zq_config.h"

namespace
{

const char *progname;

/* The command line. */
struct FullExportOptions {
    const char *host = nullptr;     /* -h */
    const char *port = nullptr;     /* -p */
    const char *username = nullptr; /* -U */
    bool forcePassword = false;     /* -W */
    bool dataOnly = false;          /* -a */
    bool globalsOnly = false;       /* -g */
    bool clean = false;             /* -c */
    bool skipAcls = false;          /* -x */
    bool verbose = false;           /* -v */
    bool ignoreVersion = false;     /* -i */
    /* The words passed on to zq_export, each one argument. */
    std::vector<std::string> exportArgs;
};

FullExportOptions opts;

/* What is being written ("role \"x\"", ...), for the message when a text
 * of it is not valid in the script's encoding; empty: nothing named. */
std::string dumping;

/* kind "name", for the messages. */
std::string named(const char *kind, const char *name)
{
    return std::string(kind) + " \"" + name + "\"";
}

/* The session: the zq_export found beside this program, the server's
 * version and the password once asked for (it serves every connection). */
char zq_export_bin[MAXZQPATH];
int server_version;
char *password = nullptr;

void help()
{
    printf("%s extracts a ZequantoDB database cluster into an SQL script file.\n\n", progname);
    printf("Usage:\n");
    printf("  %s [OPTION]...\n", progname);
    printf("\nGeneral options:\n");
    printf("  -i, --ignore-version     proceed even when server version mismatches\n"
           "                           zq_fullexport version\n");
    printf("  --help                   show this help, then exit\n");
    printf("  --version                output version information, then exit\n");
    printf("\nOptions controlling the output content:\n");
    printf("  -a, --data-only          dump only the data, not the schema\n");
    printf("  -c, --clean              clean (drop) databases prior to create\n");
    printf("  -d, --inserts            dump data as INSERT, rather than COPY, commands\n");
    printf("  -D, --column-inserts     dump data as INSERT commands with column names\n");
    printf("  -g, --globals-only       dump only global objects, no databases\n");
    printf("  -o, --oids               include OIDs in dump\n");
    printf("  -O, --no-owner           skip restoration of object ownership\n");
    printf("  -s, --schema-only        dump only the schema, no data\n");
    printf("  -S, --superuser=NAME     specify the superuser user name to use in the dump\n");
    printf("  -x, --no-privileges      do not dump privileges (grant/revoke)\n");
    printf("  -X disable-dollar-quoting, --disable-dollar-quoting\n"
           "                           disable dollar quoting, use SQL standard quoting\n");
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
    printf("\nThe SQL script will be written to the standard output.\n\n");
    printf("Report bugs to <%s>.\n", ZQ_BUGREPORT);
}

char *promptPassword()
{
    char *p = simple_prompt("Password: ", 100, false);
    if (p == nullptr) {
        fprintf(stderr, "%s: out of memory\n", progname);
        exit(1);
    }
    return p;
}

/* A connection to dbname, or null when it fails and failure is allowed.
 * The password, once asked for, serves every later connection. */
WZconn *connectToDatabase(const char *dbname, const char *host, const char *port, const char *user,
                        bool askPassword, bool failOk)
{
    if (askPassword && password == nullptr)
        password = promptPassword();
    WZconn *conn;
    for (;;) {
        conn = WZsetdbLogin(host, port, nullptr, nullptr, dbname, user, password);
        if (conn == nullptr) {
            fprintf(stderr, "%s: could not connect to database \"%s\"\n", progname, dbname);
            exit(1);
        }
        if (WZstatus(conn) == CONNECTION_BAD &&
            strcmp(WZerrorMessage(conn), "fe_sendauth: no password supplied\n") == 0 &&
            !feof(stdin)) {
            WZfinish(conn);
            free(password);
            password = promptPassword();
            continue;
        }
        break;
    }
    if (WZstatus(conn) == CONNECTION_BAD) {
        if (failOk) {
            WZfinish(conn);
            return nullptr;
        }
        fprintf(stderr, "%s: could not connect to database \"%s\": %s\n", progname, dbname,
                WZerrorMessage(conn));
        exit(1);
    }

    const char *remote = WZparameterStatus(conn, "server_version");
    if (remote == nullptr) {
        fprintf(stderr, "%s: could not get server version\n", progname);
        exit(1);
    }
    server_version = parse_version(remote);
    if (server_version < 0) {
        fprintf(stderr, "%s: could not parse server version \"%s\"\n", progname, remote);
        exit(1);
    }
    if (server_version != ZQ_VERSION_NUM && (server_version < 70000 || server_version > ZQ_VERSION_NUM)) {
        fprintf(stderr, "server version: %s; %s version: %s\n", remote, progname, ZQ_VERSION);
        if (opts.ignoreVersion)
            fprintf(stderr, "proceeding despite version mismatch\n");
        else {
            fprintf(stderr, "aborting because of version mismatch  (Use the -i option to proceed "
                            "anyway.)\n");
            exit(1);
        }
    }
    if (server_version >= 70300)
        executeCommand(conn, "SET search_path = zq_catalog", progname, false);
    return conn;
}

WZresult *runQuery(WZconn *conn, const std::string &query)
{
    if (opts.verbose)
        fprintf(stderr, "%s: executing %s\n", progname, query.c_str());
    return executeQuery(conn, query.c_str(), progname, false);
}

/* The text as a literal in the script's encoding, which is the
 * connection's client encoding (also for the queries run here). */
std::string literal(const char *text, bool escapeAll)
{
    WZExpBuffer buf = createWZExpBuffer();
    appendStringLiteral(buf, text, escapeAll);
    std::string s = buf->data;
    destroyWZExpBuffer(buf);
    return s;
}

/* Splits a list of identifiers as the server does ("a, \"B c\""):
 * unquoted names are lower-cased, quoted ones taken as written with ""
 * for a quote; multibyte characters are taken whole (a later byte of one
 * may look like a capital, a quote or a comma).  False when the text is
 * not such a list. */
bool splitIdentifierList(const char *text, std::vector<std::string> &names)
{
    const char *p = text;
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (isSpace(*p))
        p++;
    if (*p == '\0')
        return false;
    for (;;) {
        std::string name;
        if (*p == '"') {
            for (p++;;) {
                if (*p == '\0')
                    return false;
                if (*p == '"') {
                    if (p[1] != '"')
                        break;
                    p++;
                }
                int len = checkedCharLength(p);
                name.append(p, (size_t)len);
                p += len;
            }
            p++;
        } else {
            while (*p != '\0' && *p != ',' && !isSpace(*p) && *p != '"') {
                int len = checkedCharLength(p);
                if (len == 1)
                    name += (char)zq_tolower((unsigned char)*p);
                else
                    name.append(p, (size_t)len);
                p += len;
            }
        }
        if (name.empty())
            return false;
        names.push_back(name);
        while (isSpace(*p))
            p++;
        if (*p == '\0')
            return true;
        if (*p != ',')
            return false;
        p++;
        while (isSpace(*p))
            p++;
    }
}

/* "ALTER <type> <name> SET <setting> TO <value>;" for one "setting=value"
 * of a role's or database's settings; nothing for an item without "=". */
void makeAlterConfigCommand(const char *item, const char *type, const char *name)
{
    std::string setting = item;
    size_t eq = setting.find('=');
    if (eq == std::string::npos)
        return;
    std::string value = setting.substr(eq + 1);
    setting.resize(eq);

    std::string cmd = std::string("ALTER ") + type + " " + fmtId(name) + " ";
    cmd += std::string("SET ") + fmtId(setting.c_str()) + " TO ";
    std::vector<std::string> names;
    if (zq_strcasecmp(setting.c_str(), "search_path") == 0 &&
        splitIdentifierList(value.c_str(), names)) {
        for (size_t i = 0; i < names.size(); i++) {
            if (i > 0)
                cmd += ", ";
            cmd += fmtId(names[i].c_str());
        }
    } else
        cmd += literal(value.c_str(), false);
    cmd += ";\n";
    printf("%s", cmd.c_str());
}

void dumpConfig(WZconn *conn, const char *queryPrefix, const char *type, const char *name)
{
    for (int count = 1;; count++) {
        std::string query = std::string(queryPrefix);
        char index[16];
        snprintf(index, sizeof index, "%d", count);
        size_t at = query.find("%d");
        query.replace(at, 2, index);
        query += literal(name, true);
        if (strcmp(type, "DATABASE") == 0)
            query += ";";
        WZresult *res = runQuery(conn, query);
        bool done = WZntuples(res) != 1 || WZgetisnull(res, 0, 0);
        if (!done)
            makeAlterConfigCommand(WZgetvalue(res, 0, 0), type, name);
        WZclear(res);
        if (done)
            break;
    }
}

void dumpUserConfig(WZconn *conn, const char *role)
{
    dumpConfig(conn,
               server_version >= 80100 ? "SELECT rolconfig[%d] FROM zq_authid WHERE rolname = "
                                       : "SELECT useconfig[%d] FROM zq_shadow WHERE usename = ",
               "ROLE", role);
}

void dumpDatabaseConfig(WZconn *conn, const char *dbname)
{
    dumpConfig(conn, "SELECT datconfig[%d] FROM zq_database WHERE datname = ", "DATABASE", dbname);
}

void dumpRoles(WZconn *conn)
{
    const char *query =
        server_version >= 80100
            ? "SELECT rolname, rolsuper, rolinherit, rolcreaterole, rolnewbase, rolcatupdate, "
              "rolcanlogin, rolconnlimit, rolpassword, rolvaliduntil FROM zq_authid"
            : "SELECT usename as rolname, usesuper as rolsuper, true as rolinherit, usesuper as "
              "rolcreaterole, usenewbase as rolnewbase, usecatupd as rolcatupdate, true as "
              "rolcanlogin, -1 as rolconnlimit, passwd as rolpassword, valuntil as rolvaliduntil "
              "FROM zq_shadow UNION ALL SELECT groname as rolname, false as rolsuper, true as "
              "rolinherit, false as rolcreaterole, false as rolnewbase, false as rolcatupdate, "
              "false as rolcanlogin, -1 as rolconnlimit, null::text as rolpassword, "
              "null::abstime as rolvaliduntil FROM zq_group";
    WZresult *res = runQuery(conn, query);
    int i_rolname = WZfnumber(res, "rolname");
    int i_rolsuper = WZfnumber(res, "rolsuper");
    int i_rolinherit = WZfnumber(res, "rolinherit");
    int i_rolcreaterole = WZfnumber(res, "rolcreaterole");
    int i_rolnewbase = WZfnumber(res, "rolnewbase");
    int i_rolcanlogin = WZfnumber(res, "rolcanlogin");
    int i_rolconnlimit = WZfnumber(res, "rolconnlimit");
    int i_rolpassword = WZfnumber(res, "rolpassword");
    int i_rolvaliduntil = WZfnumber(res, "rolvaliduntil");

    if (WZntuples(res) > 0)
        printf("--\n-- Roles\n--\n\n");
    for (int i = 0; i < WZntuples(res); i++) {
        const char *rolename = WZgetvalue(res, i, i_rolname);
        dumping = named("role", rolename);
        auto flag = [&](int col, const char *yes, const char *no) {
            return strcmp(WZgetvalue(res, i, col), "t") == 0 ? yes : no;
        };
        std::string buf;
        if (opts.clean)
            buf += std::string("DROP ROLE ") + fmtId(rolename) + ";\n";
        buf += std::string("CREATE ROLE ") + fmtId(rolename) + ";\n";
        buf += std::string("ALTER ROLE ") + fmtId(rolename) + " WITH";
        buf += flag(i_rolsuper, " SUPERUSER", " NOSUPERUSER");
        buf += flag(i_rolinherit, " INHERIT", " NOINHERIT");
        buf += flag(i_rolcreaterole, " CREATEROLE", " NOCREATEROLE");
        buf += flag(i_rolnewbase, " NEWBASE", " NONEWBASE");
        buf += flag(i_rolcanlogin, " LOGIN", " NOLOGIN");
        if (strcmp(WZgetvalue(res, i, i_rolconnlimit), "-1") != 0)
            buf += std::string(" CONNECTION LIMIT ") + WZgetvalue(res, i, i_rolconnlimit);
        if (!WZgetisnull(res, i, i_rolpassword))
            buf += " PASSWORD " + literal(WZgetvalue(res, i, i_rolpassword), true);
        if (!WZgetisnull(res, i, i_rolvaliduntil))
            buf += " VALID UNTIL " + literal(WZgetvalue(res, i, i_rolvaliduntil), false);
        buf += ";\n";
        printf("%s", buf.c_str());
        if (server_version >= 70300)
            dumpUserConfig(conn, rolename);
    }
    dumping.clear();
    WZclear(res);
    printf("\n\n");
}

void dumpRoleMembership(WZconn *conn)
{
    WZresult *res = runQuery(
        conn, "SELECT ur.rolname AS roleid, um.rolname AS member, ug.rolname AS grantor, "
              "a.admin_option FROM zq_auth_members a LEFT JOIN zq_authid ur on ur.oid = a.roleid "
              "LEFT JOIN zq_authid um on um.oid = a.member LEFT JOIN zq_authid ug on ug.oid = "
              "a.grantor");
    if (WZntuples(res) > 0)
        printf("--\n-- Role memberships\n--\n\n");
    for (int i = 0; i < WZntuples(res); i++) {
        dumping = "the membership of " + named("role", WZgetvalue(res, i, 1)) + " in " +
                  named("role", WZgetvalue(res, i, 0));
        printf("GRANT %s", fmtId(WZgetvalue(res, i, 0)));
        printf(" TO %s", fmtId(WZgetvalue(res, i, 1)));
        if (WZgetvalue(res, i, 3)[0] == 't')
            printf(" WITH ADMIN OPTION");
        printf(" GRANTED BY %s;\n", fmtId(WZgetvalue(res, i, 2)));
    }
    dumping.clear();
    WZclear(res);
    printf("\n\n");
}

void dumpGroups(WZconn *conn)
{
    WZresult *res = runQuery(conn, "SELECT groname, grolist FROM zq_group");
    if (WZntuples(res) > 0)
        printf("--\n-- Role memberships\n--\n\n");
    for (int i = 0; i < WZntuples(res); i++) {
        std::string group = WZgetvalue(res, i, 0);
        std::string list = WZgetvalue(res, i, 1);
        for (char &c : list)
            if (c == '{' || c == '}')
                c = ',';
        size_t start = 0;
        while (start <= list.size()) {
            size_t end = list.find(',', start);
            if (end == std::string::npos)
                end = list.size();
            std::string id = list.substr(start, end - start);
            start = end + 1;
            if (id.empty())
                continue;
            std::string q = "SELECT usename FROM zq_shadow WHERE usesysid = " + id;
            WZresult *r2 = runQuery(conn, q);
            if (WZntuples(r2) == 1) {
                printf("GRANT %s", fmtId(group.c_str()));
                printf(" TO %s;\n", fmtId(WZgetvalue(r2, 0, 0)));
            }
            WZclear(r2);
        }
    }
    WZclear(res);
    printf("\n\n");
}

/* The privilege commands of a tablespace or database (quoted name given);
 * an ACL that cannot be read ends the program. */
std::string aclCommands(WZconn *conn, const std::string &quoted, const char *type, const char *acl,
                        const char *owner, const char *name)
{
    WZExpBuffer acls = createWZExpBuffer();
    if (!buildACLCommands(quoted.c_str(), type, acl, owner, server_version, acls)) {
        fprintf(stderr, "%s: could not parse ACL list (%s) for %s \"%s\"\n", progname, acl,
                strcmp(type, "DATABASE") == 0 ? "database" : "tablespace", name);
        WZfinish(conn);
        exit(1);
    }
    std::string commands = acls->data;
    destroyWZExpBuffer(acls);
    return commands;
}

void dumpTablespaces(WZconn *conn)
{
    WZresult *res = runQuery(
        conn, "SELECT spcname, zq_catalog.zq_get_userbyid(spcowner) AS spcowner, spclocation, "
              "spcacl FROM zq_catalog.zq_tablespace WHERE spcname NOT LIKE 'zq!_%' ESCAPE '!'");
    if (WZntuples(res) > 0)
        printf("--\n-- Tablespaces\n--\n\n");
    for (int i = 0; i < WZntuples(res); i++) {
        const char *name = WZgetvalue(res, i, 0);
        const char *owner = WZgetvalue(res, i, 1);
        const char *location = WZgetvalue(res, i, 2);
        const char *acl = WZgetvalue(res, i, 3);
        dumping = named("tablespace", name);
        std::string fspcname = fmtId(name);
        std::string buf;
        if (opts.clean)
            buf += "DROP TABLESPACE " + fspcname + ";\n";
        buf += "CREATE TABLESPACE " + fspcname;
        buf += std::string(" OWNER ") + fmtId(owner);
        buf += " LOCATION " + literal(location, true) + ";\n";
        if (!opts.skipAcls)
            buf += aclCommands(conn, fspcname, "TABLESPACE", acl, owner, name);
        printf("%s", buf.c_str());
    }
    dumping.clear();
    WZclear(res);
    printf("\n\n");
}

void dumpCreateDB(WZconn *conn)
{
    printf("--\n-- Database creation\n--\n\n");
    const char *query;
    if (server_version >= 80100)
        query = "SELECT datname, coalesce(rolname, (select rolname from zq_authid where "
                "oid=(select datdba from zq_database where datname='template0'))), "
                "zq_encoding_to_char(d.encoding), datistemplate, datacl, datconnlimit, (SELECT "
                "spcname FROM zq_tablespace t WHERE t.oid = d.dattablespace) AS dattablespace "
                "FROM zq_database d LEFT JOIN zq_authid u ON (datdba = u.oid) WHERE "
                "datallowconn ORDER BY 1";
    else if (server_version >= 80000)
        query = "SELECT datname, coalesce(usename, (select usename from zq_shadow where "
                "usesysid=(select datdba from zq_database where datname='template0'))), "
                "zq_encoding_to_char(d.encoding), datistemplate, datacl, -1 as datconnlimit, "
                "(SELECT spcname FROM zq_tablespace t WHERE t.oid = d.dattablespace) AS "
                "dattablespace FROM zq_database d LEFT JOIN zq_shadow u ON (datdba = usesysid) "
                "WHERE datallowconn ORDER BY 1";
    else if (server_version >= 70300)
        query = "SELECT datname, coalesce(usename, (select usename from zq_shadow where "
                "usesysid=(select datdba from zq_database where datname='template0'))), "
                "zq_encoding_to_char(d.encoding), datistemplate, datacl, -1 as datconnlimit, "
                "'zq_default' AS dattablespace FROM zq_database d LEFT JOIN zq_shadow u ON "
                "(datdba = usesysid) WHERE datallowconn ORDER BY 1";
    else if (server_version >= 70100)
        query = "SELECT datname, coalesce((select usename from zq_shadow where usesysid=datdba), "
                "(select usename from zq_shadow where usesysid=(select datdba from zq_database "
                "where datname='template0'))), zq_encoding_to_char(d.encoding), datistemplate, "
                "'' as datacl, -1 as datconnlimit, 'zq_default' AS dattablespace FROM zq_database "
                "d WHERE datallowconn ORDER BY 1";
    else
        query = "SELECT datname, (select usename from zq_shadow where usesysid=datdba), "
                "zq_encoding_to_char(d.encoding), 'f' as datistemplate, '' as datacl, -1 as "
                "datconnlimit, 'zq_default' AS dattablespace FROM zq_database d ORDER BY 1";
    WZresult *res = runQuery(conn, query);
    for (int i = 0; i < WZntuples(res); i++) {
        const char *dbname = WZgetvalue(res, i, 0);
        const char *owner = WZgetvalue(res, i, 1);
        const char *encoding = WZgetvalue(res, i, 2);
        const char *istemplate = WZgetvalue(res, i, 3);
        const char *acl = WZgetvalue(res, i, 4);
        const char *connlimit = WZgetvalue(res, i, 5);
        const char *tablespace = WZgetvalue(res, i, 6);
        dumping = named("database", dbname);
        std::string fdbname = fmtId(dbname);
        std::string buf;
        if (strcmp(dbname, "template1") != 0 && strcmp(dbname, "zequanto") != 0) {
            if (opts.clean)
                buf += "DROP DATABASE " + fdbname + ";\n";
            buf += "CREATE DATABASE " + fdbname + " WITH TEMPLATE = template0";
            if (owner[0] != '\0')
                buf += std::string(" OWNER = ") + fmtId(owner);
            buf += " ENCODING = " + literal(encoding, true);
            if (strcmp(tablespace, "zq_default") != 0)
                buf += std::string(" TABLESPACE = ") + fmtId(tablespace);
            if (strcmp(connlimit, "-1") != 0)
                buf += std::string(" CONNECTION LIMIT = ") + connlimit;
            buf += ";\n";
            if (strcmp(istemplate, "t") == 0)
                buf += "UPDATE zq_database SET datistemplate = 't' WHERE datname = " +
                       literal(dbname, true) + ";\n";
        }
        if (!opts.skipAcls)
            buf += aclCommands(conn, fdbname, "DATABASE", acl, owner, dbname);
        printf("%s", buf.c_str());
    }
    dumping.clear();
    WZclear(res);
    printf("\n\n");
}

/* Writes out what the script holds so far; a script that could not be
 * written is a failure, told with the system's reason. */
void flushScript()
{
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "%s: could not write to standard output: %s\n", progname, strerror(errno));
        exit(1);
    }
}

/* Runs zq_export on one database through the shell: every word quoted
 * by the one shell quoter, so no byte of a path, a value or a name is
 * shell syntax.  Its section is written in the script's encoding (-E),
 * whatever client encoding the database's own settings would give its
 * sessions. */
int runZqExport(const char *dbname)
{
    std::string cmd = shell_quote(zq_export_bin);
    for (const std::string &arg : opts.exportArgs)
        cmd += " " + shell_quote(arg.c_str());
    cmd += " -E " + shell_quote(zq_encoding_to_char(quotingEncoding()));
    cmd += " -Fp -- " + shell_quote(dbname);
    if (opts.verbose)
        fprintf(stderr, "%s: running \"%s\"\n", progname, cmd.c_str());
    /* Its script follows this one's on the same output. */
    flushScript();
    fflush(stderr);
    return system(cmd.c_str());
}

/* The databases whose contents are dumped, each reached by a \connect
 * line: read before any output, so that a name the line cannot hold, or
 * a database whose text the script's encoding would not read back as the
 * server writes it (see zq_mb_text_reads_alike), ends the program before
 * it has written anything.  Column 0 is the name, column 1 the encoding. */
WZresult *databasesToDump(WZconn *conn)
{
    WZresult *res = runQuery(conn, server_version >= 70100
                                       ? "SELECT datname, encoding FROM zq_database "
                                         "WHERE datallowconn ORDER BY 1"
                                       : "SELECT datname, encoding FROM zq_database ORDER BY 1");
    for (int i = 0; i < WZntuples(res); i++) {
        const char *dbname = WZgetvalue(res, i, 0);
        WZExpBuffer msg = createWZExpBuffer();
        if (nameBreaksLine(dbname)) {
            appendWZExpBuffer(msg, "%s: ", progname);
            appendLineBreakRefusal(msg, "database", dbname);
        }
        int encoding = atoi(WZgetvalue(res, i, 1));
        if (!zq_mb_text_reads_alike(encoding, quotingEncoding()))
            appendDumpEncodingRefusal(msg, progname, dbname, encoding, quotingEncoding(),
                                      "ZQCLIENTENCODING=SQL_ASCII");
        if (msg->len > 0) {
            fputs(msg->data, stderr);
            WZfinish(conn);
            exit(1);
        }
        destroyWZExpBuffer(msg);
    }
    return res;
}

/* Each database's \connect line, its contents by zq_export, then its own
 * settings.  Both name the database in the script's encoding: the
 * restore's zqsh and zq_export each look such a name up as the server
 * stores it (the startup packet's name is not converted from the client
 * encoding), zq_export through connections in the script's encoding,
 * which it gets here.  The settings (ALTER DATABASE ... SET, which its
 * owner may make) come last, for the sessions after the restore: set
 * before, they would be the restoring session's too, and a read-only
 * default, a statement timeout or a default tablespace of the owner's
 * choosing would lose or move what the section restores. */
void dumpDatabases(WZconn *conn, WZresult *res)
{
    setenv("ZQCLIENTENCODING", zq_encoding_to_char(quotingEncoding()), 1);
    for (int i = 0; i < WZntuples(res); i++) {
        const char *dbname = WZgetvalue(res, i, 0);
        if (opts.verbose)
            fprintf(stderr, "%s: dumping database \"%s\"...\n", progname, dbname);
        dumping = named("database", dbname);
        printf("\\connect %s\n\n", fmtId(dbname));
        dumping.clear();
        int status = runZqExport(dbname);
        if (status != 0) {
            fprintf(stderr, "%s: zq_export failed on database \"%s\", exiting\n", progname, dbname);
            exit(1);
        }
        if (!opts.dataOnly && server_version >= 70300) {
            dumping = named("database", dbname);
            dumpDatabaseConfig(conn, dbname);
            dumping.clear();
        }
    }
}

void dumpTimestamp(const char *label)
{
    time_t now = time(nullptr);
    char buf[256];
    if (strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %Z", localtime(&now)) != 0)
        printf("-- %s %s\n\n", label, buf);
}

/* The program's messages name it; a text the quoting helpers refuse ends
 * it like any other failure, naming what was being written. */
void quotingFailed(const char *message)
{
    if (dumping.empty())
        fprintf(stderr, "%s: %s\n", progname, message);
    else
        fprintf(stderr, "%s: cannot dump %s: %s\n", progname, dumping.c_str(), message);
    exit(1);
}

/* "--help" or "--version" as the first argument. */
void handleHelpVersion(int argc, char *argv[])
{
    if (argc <= 1)
        return;
    if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-?") == 0) {
        help();
        exit(0);
    }
    if (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0) {
        printf("zq_fullexport (ZequantoDB) %s\n", ZQ_VERSION);
        exit(0);
    }
}

/* zq_export beside this program, of the same version, or the end. */
void findZqExport(const char *argv0)
{
    int ret = find_other_exec(argv0, "zq_export", "zq_export (ZequantoDB) " ZQ_VERSION "\n",
                              zq_export_bin);
    if (ret >= 0)
        return;
    char full_path[MAXZQPATH];
    if (find_my_exec(argv0, full_path) < 0)
        snprintf(full_path, sizeof full_path, "%s", progname);
    if (ret == -1)
        fprintf(stderr,
                "The program \"zq_export\" is needed by %s but was not found in the\n"
                "same directory as \"%s\".\nCheck your installation.\n",
                progname, full_path);
    else
        fprintf(stderr,
                "The program \"zq_export\" was found by \"%s\"\nbut was not the same "
                "version as %s.\nCheck your installation.\n",
                full_path, progname);
    exit(1);
}

/* Passes an option and its value on to zq_export. */
void passOn(FullExportOptions &o, const char *option, const char *value = nullptr)
{
    o.exportArgs.push_back(option);
    if (value != nullptr)
        o.exportArgs.push_back(value);
}

FullExportOptions parseOptions(int argc, char *argv[])
{
    static int disable_dollar_quoting = 0;
    static int disable_triggers = 0;
    static int use_setsessauth = 0;
    static const struct option long_options[] = {
        {"data-only", no_argument, nullptr, 'a'},
        {"clean", no_argument, nullptr, 'c'},
        {"inserts", no_argument, nullptr, 'd'},
        {"attribute-inserts", no_argument, nullptr, 'D'},
        {"column-inserts", no_argument, nullptr, 'D'},
        {"globals-only", no_argument, nullptr, 'g'},
        {"host", required_argument, nullptr, 'h'},
        {"ignore-version", no_argument, nullptr, 'i'},
        {"oids", no_argument, nullptr, 'o'},
        {"no-owner", no_argument, nullptr, 'O'},
        {"port", required_argument, nullptr, 'p'},
        {"password", no_argument, nullptr, 'W'},
        {"schema-only", no_argument, nullptr, 's'},
        {"superuser", required_argument, nullptr, 'S'},
        {"username", required_argument, nullptr, 'U'},
        {"verbose", no_argument, nullptr, 'v'},
        {"no-privileges", no_argument, nullptr, 'x'},
        {"no-acl", no_argument, nullptr, 'x'},
        {"disable-dollar-quoting", no_argument, &disable_dollar_quoting, 1},
        {"disable-triggers", no_argument, &disable_triggers, 1},
        {"use-set-session-authorization", no_argument, &use_setsessauth, 1},
        {nullptr, 0, nullptr, 0},
    };

    FullExportOptions o;
    int c;
    while ((c = getopt_long(argc, argv, "acdDgh:ioOp:sS:U:vWxX:", long_options, nullptr)) != -1) {
        switch (c) {
        case 'a':
            o.dataOnly = true;
            passOn(o, "-a");
            break;
        case 'c':
            o.clean = true;
            break;
        case 'd':
            passOn(o, "-d");
            break;
        case 'D':
            passOn(o, "-D");
            break;
        case 'g':
            o.globalsOnly = true;
            break;
        case 'h':
            o.host = optarg;
            passOn(o, "-h", optarg);
            break;
        case 'i':
            o.ignoreVersion = true;
            passOn(o, "-i");
            break;
        case 'o':
            passOn(o, "-o");
            break;
        case 'O':
            passOn(o, "-O");
            break;
        case 'p':
            o.port = optarg;
            passOn(o, "-p", optarg);
            break;
        case 's':
            passOn(o, "-s");
            break;
        case 'S':
            passOn(o, "-S", optarg);
            break;
        case 'U':
            o.username = optarg;
            passOn(o, "-U", optarg);
            break;
        case 'v':
            o.verbose = true;
            passOn(o, "-v");
            break;
        case 'W':
            o.forcePassword = true;
            passOn(o, "-W");
            break;
        case 'x':
            o.skipAcls = true;
            passOn(o, "-x");
            break;
        case 'X': {
            /* Passed on where given; use-set-session-authorization as its
             * long form is, after all options. */
            int dollar = 0, triggers = 0;
            setXWord(progname, optarg,
                     {{"disable-dollar-quoting", &dollar},
                      {"disable-triggers", &triggers},
                      {"use-set-session-authorization", &use_setsessauth}});
            if (dollar)
                passOn(o, "-X", "disable-dollar-quoting");
            if (triggers)
                passOn(o, "-X", "disable-triggers");
            break;
        }
        case 0:
            break;
        default:
            hintAndExit(progname);
        }
    }
    if (disable_dollar_quoting)
        passOn(o, "-X", "disable-dollar-quoting");
    if (disable_triggers)
        passOn(o, "-X", "disable-triggers");
    if (use_setsessauth)
        passOn(o, "-X", "use-set-session-authorization");

    if (optind < argc)
        refuseSurplusArgument(progname, argv[optind]);
    return o;
}

/* The connection to the maintenance database (template1 when that is not
 * there); its client encoding becomes the script's. */
WZconn *connectToCluster()
{
    WZconn *conn = connectToDatabase("zequanto", opts.host, opts.port, opts.username,
                                     opts.forcePassword, true);
    if (conn == nullptr)
        conn = connectToDatabase("template1", opts.host, opts.port, opts.username,
                                 opts.forcePassword, false);
    const char *name = WZparameterStatus(conn, "client_encoding");
    int encoding = name != nullptr ? zq_char_to_encoding(name) : -1;
    if (encoding < 0) {
        fprintf(stderr, "%s: unrecognized client encoding \"%s\"\n", progname,
                name != nullptr ? name : "");
        WZfinish(conn);
        exit(1);
    }
    setQuotingEncoding(encoding);
    return conn;
}

/* The script's head: its title, the first \connect and the encoding the
 * rest of this program's text is in. */
void writeHeader()
{
    printf("--\n-- ZequantoDB database cluster dump\n--\n\n");
    if (opts.verbose)
        dumpTimestamp("Started on");
    printf("\\connect zequanto\n\n");
    printf("SET client_encoding = %s;\n\n",
           literal(zq_encoding_to_char(quotingEncoding()), false).c_str());
}

/* Roles, their memberships, tablespaces and (unless -g) the databases. */
void dumpGlobals(WZconn *conn)
{
    dumpRoles(conn);
    if (server_version >= 80100)
        dumpRoleMembership(conn);
    else
        dumpGroups(conn);
    if (server_version >= 80000)
        dumpTablespaces(conn);
    if (!opts.globalsOnly)
        dumpCreateDB(conn);
}

/* The script's end; a script that could not be written out is a failure. */
int finish(WZconn *conn)
{
    WZfinish(conn);
    if (opts.verbose)
        dumpTimestamp("Completed on");
    printf("--\n-- ZequantoDB database cluster dump complete\n--\n\n");
    flushScript();
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    set_zqlocale_zqservice(argv[0], "zq_export");
    progname = get_progname(argv[0]);
    quoting_failure_hook = quotingFailed;
    handleHelpVersion(argc, argv);
    findZqExport(argv[0]);
    opts = parseOptions(argc, argv);

    WZconn *conn = connectToCluster();
    WZresult *databases = opts.globalsOnly ? nullptr : databasesToDump(conn);
    writeHeader();
    if (!opts.dataOnly)
        dumpGlobals(conn);
    if (!opts.globalsOnly) {
        dumpDatabases(conn, databases);
        WZclear(databases);
    }
    return finish(conn);
}
