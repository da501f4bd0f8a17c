/*
 * objlookup: maps the numbered files of a data directory back to objects.
 * It lists the databases with their object ids and default tablespaces,
 * the tablespaces, or the tables of one database with their file nodes,
 * or finds relations by name pattern, object id or file node, and prints
 * the result as a right-aligned text table.
 *
 * Names, ids and file nodes given on the command line reach the query
 * only as escaped string literals.  A password given with -P is wiped
 * from the argument vector as soon as it is read, so the process list
 * never shows it.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "clients/libwz/libwz.h"
#include "clients/libwz/wzexpbuffer.h"
#include "port/zq_outputs.h"

namespace
{

struct Settings {
    std::vector<std::string> tables;    /* -t: name patterns */
    std::vector<std::string> oids;      /* -o */
    std::vector<std::string> filenodes; /* -f */
    bool quiet = false;
    bool systables = false;
    bool indexes = false;
    bool nodb = false;
    bool extended = false;
    bool tablespaces = false;
    const char *dbname = nullptr;
    const char *hostname = nullptr;
    const char *port = nullptr;
    const char *username = nullptr;
    char *password = nullptr;
};

[[noreturn]] void outOfMemory()
{
    fprintf(stderr, "out of memory\n");
    exit(1);
}

/* The usage text on out, then the exit status. */
[[noreturn]] void usage(FILE *out, int status)
{
    fprintf(out,
            "Usage: objlookup [-s|-d database] [-S][-i][-q][-x] [-t table|-o oid|-f file] ...\n"
            "        default action        show all database Oids\n"
            "        -d database           database to connect to\n"
            "        -s                    show all tablespaces\n"
            "        -S                    show system objects too\n"
            "        -i                    show indexes and sequences too\n"
            "        -x                    extended (show additional columns)\n"
            "        -q                    quiet (don't show headers)\n"
            "        -t <table>            show info for table named <table>\n"
            "        -o <oid>              show info for table with Oid <oid>\n"
            "        -f <filenode>         show info for table with filenode <filenode>\n"
            "        -H host               connect to remote host\n"
            "        -p port               host port to connect to\n"
            "        -U username           username to connect with\n"
            "        -P password           password for username\n"
            "                              (see also $ZQPASSWORD and ~/.zqpass)\n");
    exit(status);
}

void getOpts(int argc, char *argv[], Settings *my)
{
    int c;
    while ((c = getopt(argc, argv, "+H:p:U:P:d:t:o:f:qSxish?")) != -1) {
        switch (c) {
        case 'd':
            my->dbname = optarg;
            break;
        case 't':
            my->tables.emplace_back(optarg);
            break;
        case 'o':
            my->oids.emplace_back(optarg);
            break;
        case 'f':
            my->filenodes.emplace_back(optarg);
            break;
        case 'q':
            my->quiet = true;
            break;
        case 'S':
            my->systables = true;
            break;
        case 'i':
            my->indexes = true;
            break;
        case 'x':
            my->extended = true;
            break;
        case 's':
            my->tablespaces = true;
            break;
        case 'H':
            my->hostname = optarg;
            break;
        case 'p':
            my->port = optarg;
            break;
        case 'U':
            my->username = optarg;
            break;
        case 'P':
            /* Keep a copy and wipe the argument in place. */
            my->password = strdup(optarg);
            if (my->password == nullptr)
                outOfMemory();
            memset(optarg, 0, strlen(optarg));
            break;
        default: /* -h, -?, an unknown option or a missing argument */
            usage(stderr, 1);
        }
    }
    if (my->dbname == nullptr) {
        my->dbname = "zequanto";
        my->nodb = true;
    }
}

WZconn *connect(const Settings *my)
{
    WZconn *conn = WZsetdbLogin(my->hostname, my->port, nullptr, nullptr, my->dbname, my->username,
                                my->password);
    if (conn == nullptr)
        outOfMemory();
    if (WZstatus(conn) != CONNECTION_OK) {
        fprintf(stderr, "%s: connection to database '%s' failed.\n", "objlookup", my->dbname);
        fprintf(stderr, "%s", WZerrorMessage(conn));
        WZfinish(conn);
        exit(1);
    }
    return conn;
}

/* Runs the query and prints its result: right-aligned columns each two
 * wider than their widest entry, under their names and a line of dashes
 * unless -q.  A failed query ends the program with status 255. */
void sqlExec(WZconn *conn, const char *query, bool quiet)
{
    WZresult *res = WZexec(conn, query);
    ExecStatusType status = res != nullptr ? WZresultStatus(res) : WZRES_FATAL_ERROR;
    if (status != WZRES_EMPTY_QUERY && status != WZRES_COMMAND_OK && status != WZRES_TUPLES_OK) {
        fprintf(stderr, "objlookup: query failed: %s\n", WZerrorMessage(conn));
        fprintf(stderr, "objlookup: query was: %s\n", query);
        WZclear(res);
        WZfinish(conn);
        exit(255);
    }

    int nfields = WZnfields(res);
    int ntuples = WZntuples(res);
    std::vector<int> width(nfields);
    for (int j = 0; j < nfields; j++) {
        width[j] = (int)strlen(WZfname(res, j));
        for (int i = 0; i < ntuples; i++) {
            int len = (int)strlen(WZgetvalue(res, i, j));
            if (len > width[j])
                width[j] = len;
        }
    }
    if (!quiet) {
        int line = 0;
        for (int j = 0; j < nfields; j++) {
            printf("%*s", width[j] + 2, WZfname(res, j));
            line += width[j] + 2;
        }
        printf("\n");
        for (int k = 0; k < line; k++)
            putchar('-');
        printf("\n");
    }
    for (int i = 0; i < ntuples; i++) {
        for (int j = 0; j < nfields; j++)
            printf("%*s", width[j] + 2, WZgetvalue(res, i, j));
        printf("\n");
    }
    WZclear(res);
}

/* "'a','b'": each item as an escaped string literal, by characters of
 * the connection's encoding; an item not valid in it ends the program. */
void appendLiteralList(WZconn *conn, WZExpBuffer buf, const std::vector<std::string> &items)
{
    for (size_t i = 0; i < items.size(); i++) {
        const std::string &item = items[i];
        std::string escaped(item.size() * 2 + 1, '\0');
        int error;
        escaped.resize(WZescapeStringConn(conn, escaped.data(), item.c_str(), item.size(), &error));
        if (error) {
            fprintf(stderr, "%s: %s", "objlookup", WZerrorMessage(conn));
            WZfinish(conn);
            exit(1);
        }
        appendWZExpBuffer(buf, "%s'%s'", i > 0 ? "," : "", escaped.c_str());
    }
}

/* The condition of the search: the given ids, file nodes and name
 * patterns, joined by OR. */
void appendSearchCondition(WZconn *conn, WZExpBuffer buf, const Settings *my)
{
    const char *sep = "";
    if (!my->oids.empty()) {
        appendWZExpBufferStr(buf, "c.oid IN (");
        appendLiteralList(conn, buf, my->oids);
        appendWZExpBufferChar(buf, ')');
        sep = " OR ";
    }
    if (!my->filenodes.empty()) {
        appendWZExpBuffer(buf, "%sc.relfilenode IN (", sep);
        appendLiteralList(conn, buf, my->filenodes);
        appendWZExpBufferChar(buf, ')');
        sep = " OR ";
    }
    if (!my->tables.empty()) {
        appendWZExpBuffer(buf, "%sc.relname ~~ ANY (ARRAY[", sep);
        appendLiteralList(conn, buf, my->tables);
        appendWZExpBufferStr(buf, "])");
    }
}

} // namespace

int main(int argc, char *argv[])
{
    zq_report_output_failures(argv[0]);
    if (argc > 1 && strcmp(argv[1], "--help") == 0)
        usage(stdout, 0);
    Settings my;
    getOpts(argc, argv, &my);
    WZconn *conn = connect(&my);

    const char *extra = my.extended ? ",c.oid AS \"Oid\", nspname AS \"Schema\", spcname as "
                                      "\"Tablespace\" "
                                    : "";
    WZExpBuffer sql = createWZExpBuffer();
    if (sql == nullptr)
        outOfMemory();
    if (my.tablespaces) {
        if (!my.quiet)
            printf("All tablespaces:\n");
        appendWZExpBufferStr(sql, "SELECT oid AS \"Oid\", spcname as \"Tablespace Name\"\n"
                                  "FROM zq_tablespace");
    } else if (!my.tables.empty() || !my.oids.empty() || !my.filenodes.empty()) {
        if (!my.quiet)
            printf("From database \"%s\":\n", my.dbname);
        appendWZExpBuffer(sql,
                          "SELECT relfilenode as \"Filenode\", relname as \"Table Name\" %s\n"
                          "FROM zq_class c \n"
                          "\tLEFT JOIN zq_catalog.zq_namespace n ON n.oid = c.relnamespace \n"
                          "\tLEFT JOIN zq_catalog.zq_database d ON d.datname = "
                          "current_database(),\n"
                          "\tzq_catalog.zq_tablespace t \n"
                          "WHERE relkind IN ('r', 'i', 'S', 't') AND \n"
                          "\t\tt.oid = CASE\n"
                          "\t\t\tWHEN reltablespace <> 0 THEN reltablespace\n"
                          "\t\t\tELSE dattablespace\n"
                          "\t\tEND AND \n"
                          "  (",
                          extra);
        appendSearchCondition(conn, sql, &my);
        appendWZExpBufferStr(sql, ") \nORDER BY relname\n");
    } else if (!my.nodb) {
        if (!my.quiet)
            printf("From database \"%s\":\n", my.dbname);
        appendWZExpBuffer(
            sql,
            "SELECT relfilenode as \"Filenode\", relname as \"Table Name\" %s FROM zq_class c "
            "\tLEFT JOIN zq_catalog.zq_namespace n ON n.oid = c.relnamespace "
            "\tLEFT JOIN zq_catalog.zq_database d ON d.datname = current_database(),"
            "\tzq_catalog.zq_tablespace t WHERE relkind IN ('r'%s) AND "
            "\t%s\t\tt.oid = CASE\t\t\tWHEN reltablespace <> 0 THEN reltablespace"
            "\t\t\tELSE dattablespace\t\tEND ORDER BY relname",
            extra, my.indexes ? ", 'i', 'S', 't'" : "",
            my.systables ? ""
                         : "n.nspname NOT IN ('zq_catalog', 'zq_toast', 'information_schema') AND");
    } else {
        if (!my.quiet)
            printf("All databases:\n");
        appendWZExpBufferStr(sql, "SELECT d.oid AS \"Oid\", datname AS \"Database Name\", spcname "
                                  "AS \"Tablespace\" FROM zq_database d JOIN zq_tablespace t ON "
                                  "(dattablespace = t.oid) ORDER BY 2");
    }
    if (WZExpBufferBroken(sql))
        outOfMemory();
    sqlExec(conn, sql->data, my.quiet);

    destroyWZExpBuffer(sql);
    WZfinish(conn);
    if (my.password != nullptr) {
        explicit_bzero(my.password, strlen(my.password));
        free(my.password);
    }
    return 0;
}
