/*
 * Database names as the server stores them (see stored_dbname.h).  The
 * name is the parameter of the lookup, which the server converts from the
 * client encoding like any text it receives: no quoting, so the lookup
 * does not depend on the program's quoting encoding (zq_import's is its
 * archive's, which need not be its connection's).  A connection to a
 * SQL_ASCII database converts nothing: there the name is matched as its
 * bytes stand, and failing that converted by the server's convert() into
 * each database's own encoding, the one its creator most often used.
 */
#include "clients/common/stored_dbname.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

/* The one value of a result's one row, malloc'd, or null; clears res. */
char *singleValue(WZresult *res)
{
    char *value = nullptr;
    if (WZresultStatus(res) == WZRES_TUPLES_OK && WZntuples(res) == 1 && WZnfields(res) == 1)
        value = strdup(WZgetvalue(res, 0, 0));
    WZclear(res);
    return value;
}

/* Sets the connection's client encoding to an encoding name the server
 * reported (letters, digits and underscores only). */
bool setClientEncoding(WZconn *conn, const std::string &name)
{
    for (char c : name)
        if (!isalnum((unsigned char)c) && c != '_')
            return false;
    WZresult *res = WZexec(conn, ("SET client_encoding TO '" + name + "'").c_str());
    bool ok = WZresultStatus(res) == WZRES_COMMAND_OK;
    WZclear(res);
    return ok;
}

/* The stored bytes of the database whose oid is given: the server
 * converts nothing in SQL_ASCII.  The client encoding is set back after. */
char *storedNameOfOid(WZconn *conn, const char *oid, const std::string &clientEncoding,
                      const char *progname)
{
    if (!setClientEncoding(conn, "SQL_ASCII"))
        return nullptr;
    std::string query = std::string("SELECT datname FROM zq_catalog.zq_database WHERE oid = '") +
                        oid + "'::zq_catalog.oid";
    char *stored = singleValue(WZexec(conn, query.c_str()));
    if (!setClientEncoding(conn, clientEncoding)) {
        fprintf(stderr, "%s: could not set the client encoding back to %s: %s", progname,
                clientEncoding.c_str(), WZerrorMessage(conn));
        exit(1);
    }
    return stored;
}

/* The oid of the database whose stored name is `name`, as the connection
 * reads the parameter, or null. */
char *oidOfName(WZconn *conn, const char *name)
{
    const char *values[1] = {name};
    return singleValue(WZexecParams(conn,
                                    "SELECT oid FROM zq_catalog.zq_database "
                                    "WHERE datname = $1::zq_catalog.name",
                                    1, nullptr, values, nullptr, nullptr, 0));
}

/* The oid of the database of encoding `encoding` whose stored name is
 * `name` converted into it from encoding `client`, or null: also when the
 * server has no such conversion or the name is no text of `client`. */
char *oidOfNameConverted(WZconn *conn, const char *name, const char *client, const char *encoding)
{
    const char *values[3] = {name, client, encoding};
    return singleValue(WZexecParams(
        conn,
        "SELECT oid FROM zq_catalog.zq_database "
        "WHERE encoding = zq_catalog.zq_char_to_encoding($3) AND datname = "
        "zq_catalog.convert($1::zq_catalog.text, $2::zq_catalog.name, $3::zq_catalog.name)"
        "::zq_catalog.name",
        3, nullptr, values, nullptr, nullptr, 0));
}

/* The oid of the one database whose stored name is `name` converted from
 * encoding `client` into the database's own encoding, for a connection
 * that converts nothing; null when none or several match.  One query per
 * encoding the databases have, so that a conversion the server lacks
 * drops only that encoding. */
char *oidOfNameInOwnEncoding(WZconn *conn, const char *name, const char *client)
{
    const char *values[1] = {client};
    WZresult *encodings = WZexecParams(
        conn,
        "SELECT DISTINCT zq_catalog.zq_encoding_to_char(encoding) FROM zq_catalog.zq_database "
        "WHERE encoding <> zq_catalog.zq_char_to_encoding('SQL_ASCII') "
        "AND encoding <> zq_catalog.zq_char_to_encoding($1)",
        1, nullptr, values, nullptr, nullptr, 0);
    char *found = nullptr;
    int matches = 0;
    int candidates = WZresultStatus(encodings) == WZRES_TUPLES_OK ? WZntuples(encodings) : 0;
    for (int i = 0; i < candidates; i++) {
        char *oid = oidOfNameConverted(conn, name, client, WZgetvalue(encodings, i, 0));
        if (oid != nullptr && matches++ == 0)
            found = oid;
        else
            free(oid);
    }
    WZclear(encodings);
    if (matches > 1) {
        free(found);
        return nullptr;
    }
    return found;
}

} // namespace

bool nameOutsideAscii(const char *name)
{
    for (const char *p = name; *p != '\0'; p++)
        if ((*p & 0x80) != 0)
            return true;
    return false;
}

char *databaseNameAsStored(WZconn *conn, const char *name, const char *progname)
{
    const char *client = WZparameterStatus(conn, "client_encoding");
    const char *server = WZparameterStatus(conn, "server_encoding");
    if (!nameOutsideAscii(name) || client == nullptr || server == nullptr ||
        strcmp(client, server) == 0 || strcmp(client, "SQL_ASCII") == 0)
        return strdup(name);
    char *oid = oidOfName(conn, name);
    /* A failed conversion would end a transaction block the user has open
     * (zqsh's \connect). */
    if (oid == nullptr && strcmp(server, "SQL_ASCII") == 0 &&
        WZtransactionStatus(conn) == WZTRANS_IDLE)
        oid = oidOfNameInOwnEncoding(conn, name, client);
    char *stored = oid != nullptr ? storedNameOfOid(conn, oid, client, progname) : nullptr;
    free(oid);
    return stored != nullptr ? stored : strdup(name);
}

WZconn *loginByStoredName(const char *host, const char *port, const char *dbname,
                          const char *user, const char *password, const char *progname)
{
    char *stored = nullptr;
    if (dbname != nullptr && nameOutsideAscii(dbname)) {
        for (const char *maintenance : {"zequanto", "template1"}) {
            WZconn *conn = WZsetdbLogin(host, port, nullptr, nullptr, maintenance, user, password);
            bool up = WZstatus(conn) == CONNECTION_OK;
            if (up)
                stored = databaseNameAsStored(conn, dbname, progname);
            WZfinish(conn);
            if (up)
                break;
        }
    }
    WZconn *conn = WZsetdbLogin(host, port, nullptr, nullptr, stored != nullptr ? stored : dbname,
                                user, password);
    free(stored);
    return conn;
}
