/*
 * Connections and transactions.
 *
 * Connections are kept newest first; the current one serves statements
 * without a name.  A target's parts reach the client library as separate
 * parameters, never pasted into a connection string.  With autocommit off
 * a statement run outside a transaction block first sends BEGIN, so that
 * nothing is committed until COMMIT.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include "clients/zqpc/runtime/zqpc_runtime.h"

namespace zq_libzqpc
{

namespace
{

std::vector<Connection *> connections; /* newest first */
Connection *current = nullptr;

/* The parts of a connection target. */
struct Target {
    // Each part has a flag that parse_target sets only when the part came out non-empty.
    // ZQPCconnect passes nullptr for a part whose flag is false, so an absent part never reaches
    // the client library as an empty string.
    std::string dbname, host, port, options;
    bool has_dbname = false, has_host = false, has_port = false, has_options = false;
};

/* A text given as a string constant keeps its single quotes: they go. */
std::string unquote(const char *text)
{
    std::string s = text;
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    // 'shop' in quotes has six characters and becomes substr(1, 4), shop.
    if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'')
        s = s.substr(1, s.size() - 2);
    return s;
}

// Splits a target into its parts without connecting. False is returned only after raise_error has
// been called, so the caller just returns.
bool parse_target(int lineno, const std::string &text, Target &t)
{
    size_t proto_end = std::string::npos;
    bool unix_socket = false;
    for (const char *prefix :
         {"tcp:zequantodb://", "tcp:zequanto://", "unix:zequantodb://", "unix:zequanto://"}) {
        if (text.compare(0, strlen(prefix), prefix) == 0) {
            proto_end = strlen(prefix);
            unix_socket = prefix[0] == 'u';
            break;
        }
    }
    if (proto_end == std::string::npos) {
        /* dbname[@host][:port] */
        size_t at = text.find('@');
        // The search for the port's colon starts at the @, so a colon before it stays in the
        // database name. For shop@db1:6000, at is 4 and colon is 8: the name is the first 4
        // characters, the host the 3 after the @, the port the rest.
        size_t colon = text.find(':', at == std::string::npos ? 0 : at);
        // npos is the largest size_t, so min picks whichever separator exists; with neither,
        // substr takes the whole text as the database name.
        size_t end_db = std::min(at, colon);
        t.dbname = text.substr(0, end_db);
        t.has_dbname = !t.dbname.empty();
        if (at != std::string::npos) {
            t.host = text.substr(at + 1,
                                 colon == std::string::npos ? std::string::npos : colon - at - 1);
            t.has_host = !t.host.empty();
        }
        if (colon != std::string::npos) {
            t.port = text.substr(colon + 1);
            t.has_port = !t.port.empty();
        }
        return true;
    }
    /* proto://host[:port]/db[?options] */
    std::string rest = text.substr(proto_end);
    size_t slash = rest.find('/');
    std::string hostport = rest.substr(0, slash);
    std::string dbpart = slash == std::string::npos ? "" : rest.substr(slash + 1);
    size_t colon = hostport.find(':');
    std::string host = hostport.substr(0, colon);
    if (colon != std::string::npos) {
        t.port = hostport.substr(colon + 1);
        t.has_port = !t.port.empty();
    }
    size_t q = dbpart.find('?');
    t.dbname = dbpart.substr(0, q);
    t.has_dbname = !t.dbname.empty();
    if (q != std::string::npos) {
        t.options = dbpart.substr(q + 1);
        t.has_options = !t.options.empty();
    }
    // A Unix-domain target must name the local machine, and an empty host is refused too. On
    // success t.host stays unset, so nullptr is passed as the host, while a port given in the
    // target is still passed on.
    if (unix_socket) {
        if (host != "localhost" && host != "127.0.0.1") {
            raise_error(lineno, ZQPC_CONNECT_FAILED, "08001",
                        "Unix-domain sockets only work on \"localhost\" but not on \"%.9s\"",
                        host.c_str());
            return false;
        }
        /* the client library's socket directory */
    } else {
        t.host = host;
        t.has_host = !host.empty();
    }
    return true;
}

/* Server warnings mark sqlca; notices are dropped. */
void notice_processor(void *, const char *message)
{
    if (strncmp(message, "WARNING", 7) == 0)
        set_server_warning();
}

// Ends the connection and frees the object, so the caller must not use c afterwards. If c was
// current, the newest one left takes its place, or nullptr when none remain.
void close_connection(Connection *c)
{
    for (auto it = connections.begin(); it != connections.end(); ++it)
        if (*it == c) {
            // erase invalidates the iterator, so the loop has to stop here.
            connections.erase(it);
            break;
        }
    if (c->conn)
        WZfinish(c->conn);
    if (current == c)
        current = connections.empty() ? nullptr : connections.front();
    delete c;
}

// Returns a result the caller must clear, or nullptr once the error has been raised. A null result
// from WZexec counts as a fatal error.
WZresult *exec_checked(int lineno, Connection *con, const char *text)
{
    WZresult *res = WZexec(con->conn, text);
    ExecStatusType st = res ? WZresultStatus(res) : WZRES_FATAL_ERROR;
    if (st == WZRES_FATAL_ERROR || st == WZRES_NONFATAL_ERROR || st == WZRES_BAD_RESPONSE) {
        // The error is raised from res, so this has to come before WZclear.
        raise_server_error(lineno, res, con->conn);
        WZclear(res);
        return nullptr;
    }
    return res;
}

Connection *find_connection(const char *name)
{
    // The null test also protects the comparison below, since a std::string must not be compared
    // with a null pointer. The result is nullptr when nothing is connected.
    if (name == nullptr || strcmp(name, "CURRENT") == 0)
        return current;
    // Names are not required to be unique; the newest connection with a matching name wins.
    for (Connection *c : connections)
        if (c->name == name)
            return c;
    return nullptr;
}

} // namespace

Connection *current_connection()
{
    return current;
}

std::vector<Connection *> &all_connections()
{
    return connections;
}

// Looks up the connection for an entry point and raises 08003 when there is none, so callers only
// test for nullptr.
Connection *statement_connection(int lineno, const char *name)
{
    Connection *c = find_connection(name);
    if (c == nullptr)
        raise_error(lineno, ZQPC_NO_CONNECTION, "08003", "connection \"%s\" does not exist",
                    name ? name : "NULL");
    return c;
}

WZresult *run_statement(int lineno, Connection *con, const std::string &text, bool open_transaction)
{
    // BEGIN goes out only when the server reports an idle session; inside a block, even a failed
    // one, the text is sent alone. If BEGIN fails, the statement is not sent.
    if (open_transaction && !con->autocommit && WZtransactionStatus(con->conn) == WZTRANS_IDLE) {
        WZresult *res = exec_checked(lineno, con, "begin transaction");
        if (res == nullptr)
            return nullptr;
        WZclear(res);
    }
    return exec_checked(lineno, con, text.c_str());
}

} // namespace zq_libzqpc

using namespace zq_libzqpc;

extern "C" bool ZQPCconnect(int lineno, int, const char *target, const char *user,
                            const char *password, const char *connection_name, int autocommit)
{
    init_sqlca();
    Target t;
    if (target != nullptr && !parse_target(lineno, unquote(target), t))
        return false;
    // These copies must live until WZsetdbLogin returns, because it is handed pointers into them.
    // A null user or password is passed on as null, not as an empty string.
    std::string u = user ? unquote(user) : "";
    std::string pw = password ? unquote(password) : "";
    WZconn *conn =
        WZsetdbLogin(t.has_host ? t.host.c_str() : nullptr, t.has_port ? t.port.c_str() : nullptr,
                     t.has_options ? t.options.c_str() : nullptr, nullptr,
                     t.has_dbname ? t.dbname.c_str() : nullptr, user ? u.c_str() : nullptr,
                     password ? pw.c_str() : nullptr);
    if (conn == nullptr || WZstatus(conn) == CONNECTION_BAD) {
        // The message is copied before WZfinish releases the connection it came from, and its
        // trailing newlines and blanks are trimmed for the error text.
        std::string msg = conn ? WZerrorMessage(conn) : "out of memory";
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' '))
            msg.pop_back();
        raise_error(lineno, ZQPC_CONNECT_FAILED, "08001",
                    "could not connect to database \"%s\": %s",
                    t.has_dbname ? t.dbname.c_str() : "", msg.c_str());
        if (conn)
            WZfinish(conn);
        return false;
    }
    WZsetNoticeProcessor(conn, notice_processor, nullptr);
    /* dates, times and intervals come back in the form the library reads */
    WZresult *res = WZexec(conn, "SET datestyle TO ISO");
    WZclear(res);

    // The object is created only after the login succeeded, so a failed attempt leaves the list
    // and the current connection as they were.
    auto *c = new Connection;
    c->conn = conn;
    c->autocommit = autocommit != 0;
    // Without an explicit name, the target shop@db1 gives a connection called shop.
    if (connection_name != nullptr)
        c->name = unquote(connection_name);
    else if (t.has_dbname)
        c->name = t.dbname;
    else
        c->name = "DEFAULT";
    // Inserting at the front keeps the order that find_connection and close_connection depend on.
    connections.insert(connections.begin(), c);
    current = c;
    return true;
}

extern "C" bool ZQPCdisconnect(int lineno, const char *connection_name)
{
    init_sqlca();
    if (connection_name != nullptr && strcmp(connection_name, "ALL") == 0) {
        // close_connection removes its argument from the list, so the loop ends. With nothing
        // open, ALL still succeeds.
        while (!connections.empty())
            close_connection(connections.front());
        return true;
    }
    Connection *c = statement_connection(lineno, connection_name);
    if (c == nullptr)
        return false;
    close_connection(c);
    return true;
}

extern "C" bool ZQPCsetconn(int lineno, const char *connection_name)
{
    init_sqlca();
    Connection *c = statement_connection(lineno, connection_name);
    if (c == nullptr)
        return false;
    current = c;
    return true;
}

/* Turning autocommit on commits an open transaction first. */
extern "C" bool ZQPCsetcommit(int lineno, const char *mode, const char *connection_name)
{
    init_sqlca();
    Connection *c = statement_connection(lineno, connection_name);
    if (c == nullptr)
        return false;
    // Only the exact text "on" enables autocommit; other text disables it. Disabling sends
    // nothing: run_statement opens the transaction when one is next needed.
    bool on = strcmp(mode, "on") == 0;
    if (on && !c->autocommit && WZtransactionStatus(c->conn) != WZTRANS_IDLE) {
        WZresult *res = exec_checked(lineno, c, "commit");
        // After a failed commit the autocommit setting is left unchanged.
        if (res == nullptr)
            return false;
        WZclear(res);
    }
    c->autocommit = on;
    return true;
}

/* A transaction statement; a savepoint outside a transaction opens one
 * first when autocommit is off. */
extern "C" bool ZQPCtrans(int lineno, const char *connection_name, const char *transaction)
{
    init_sqlca();
    Connection *c = statement_connection(lineno, connection_name);
    if (c == nullptr)
        return false;
    // The match is case-sensitive and on the first nine characters. "savepoint a" may be preceded
    // by BEGIN, whereas "commit" is sent by itself.
    bool savepoint = strncmp(transaction, "savepoint", 9) == 0;
    WZresult *res = run_statement(lineno, c, transaction, savepoint);
    if (res == nullptr)
        return false;
    WZclear(res);
    return true;
}
