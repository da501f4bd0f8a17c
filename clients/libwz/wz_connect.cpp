/*
 * Opening a connection: defaults from the environment, the server's
 * address (a Unix-domain socket "<dir>/.s.ZQSQL.<port>" when the host
 * starts with "/", else the host's TCP addresses, IPv4 first), SSL
 * negotiation, the startup packet, the authentication exchange, and the
 * messages up to the first ReadyForQuery.  Also closing, resetting and the
 * connection accessors.
 *
 * Connecting blocks.  Each TCP address is tried in turn until one accepts
 * the connection; from then on that server's answer decides (an
 * authentication failure does not move on to the next address), and the
 * error message holds only what that server said, so callers can compare
 * it with "fe_sendauth: no password supplied\n".
 */
#include <arpa/inet.h>
#include <cerrno>
#include <crypt.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "clients/libwz/wz_int.h"
#include "port/md5.h"

namespace
{

/* Text for the "no password" case, which callers compare literally. */
constexpr const char NO_PASSWORD_TEXT[] = "fe_sendauth: no password supplied\n";

// strdup may not be given null, so a setting that is absent stays null. A null from a non-null
// argument means no memory, which setParameters detects by testing the fields that must be
// present.
char *dupOrNull(const char *s)
{
    return s != nullptr ? strdup(s) : nullptr;
}

/* The argument when given and not empty, else the environment variable's
 * value when set and not empty, else the fallback (may be null). */
const char *pickSetting(const char *arg, const char *envName, const char *fallback)
{
    // The result is borrowed from the argument, the environment or the fallback, so setParameters
    // copies what it keeps.
    if (arg != nullptr && arg[0] != '\0')
        return arg;
    // A null envName means that the setting has no variable to consult.
    const char *env = envName != nullptr ? getenv(envName) : nullptr;
    if (env != nullptr && env[0] != '\0')
        return env;
    return fallback;
}

/* The name of the effective operating-system user (malloc'd), or null. */
char *osUserName()
{
    // getpwuid_r places the entry's strings in tmp, so the name is copied before this frame goes
    // away. An entry too large for the 1024 bytes is an error to it and gives null, just like a
    // user without an entry.
    struct passwd pwbuf, *pw = nullptr;
    char tmp[1024];
    if (getpwuid_r(geteuid(), &pwbuf, tmp, sizeof tmp, &pw) != 0 || pw == nullptr)
        return nullptr;
    return strdup(pw->pw_name);
}

// Accepts one to five decimal digits with a value from 1 to 65535; the length limit also keeps
// atoi from overflowing. "00080" passes as 80, while "0", "65536" and "+80" are refused.
bool validPort(const char *port)
{
    if (port[0] == '\0' || strlen(port) > 5)
        return false;
    for (const char *p = port; *p != '\0'; p++)
        if (*p < '0' || *p > '9')
            return false;
    int n = atoi(port);
    return n >= 1 && n <= 65535;
}

/* Fills the connection's parameters; false (message set) on bad input. */
bool setParameters(WZconn *conn, const char *host, const char *port, const char *options,
                   const char *dbName, const char *login, const char *pwd)
{
    conn->host = dupOrNull(pickSetting(host, "ZQHOST", "/tmp"));
    conn->port = dupOrNull(pickSetting(port, "ZQPORT", "5432"));
    conn->options = dupOrNull(pickSetting(options, nullptr, nullptr));
    // Kept apart from conn->user so that a failure can be told by its cause below: when user is
    // null the system lookup gave no name, otherwise the copy ran out of memory.
    const char *user = pickSetting(login, "ZQUSER", nullptr);
    conn->user = user != nullptr ? strdup(user) : osUserName();
    // No variable is consulted for the password here, and password_given records whether the
    // caller passed one. findPassword turns to ZQPASSWORD and ~/.zqpass only when the server asks
    // for a password.
    conn->password = dupOrNull(pickSetting(pwd, nullptr, nullptr));
    conn->password_given = conn->password != nullptr;
    conn->client_encoding_initial = dupOrNull(pickSetting(nullptr, "ZQCLIENTENCODING", nullptr));
    if (conn->user == nullptr && user == nullptr) {
        printfWZExpBuffer(&conn->errorMessage, "could not get the name of the current user\n");
        return false;
    }
    // Comes after the user because that name is the last fallback: for user "ann", with no
    // argument and no ZQDATABASE, the database is "ann".
    conn->dbName = dupOrNull(pickSetting(dbName, "ZQDATABASE", conn->user));
    if (conn->host == nullptr || conn->port == nullptr || conn->user == nullptr ||
        conn->dbName == nullptr) {
        printfWZExpBuffer(&conn->errorMessage, "out of memory\n");
        return false;
    }
    if (!validPort(conn->port)) {
        printfWZExpBuffer(&conn->errorMessage, "invalid port number: \"%s\"\n", conn->port);
        return false;
    }
    // Compared exactly, so "Require" is refused; an unset or empty variable means "prefer".
    const char *sslmode = pickSetting(nullptr, "ZQSSLMODE", "prefer");
    if (strcmp(sslmode, "disable") == 0)
        conn->sslmode = WZSSL_DISABLE;
    else if (strcmp(sslmode, "prefer") == 0)
        conn->sslmode = WZSSL_PREFER;
    else if (strcmp(sslmode, "require") == 0)
        conn->sslmode = WZSSL_REQUIRE;
    else {
        printfWZExpBuffer(&conn->errorMessage, "invalid sslmode value: \"%s\"\n", sslmode);
        return false;
    }
    return true;
}

/* Connects the non-blocking socket to one address; 0 or the errno. */
int connectSocket(int sock, const struct sockaddr *addr, socklen_t len)
{
    // On a non-blocking socket connect normally reports EINPROGRESS. After EINTR the attempt
    // likewise goes on in the kernel, so both cases wait for its outcome instead of calling
    // connect again.
    if (connect(sock, addr, len) == 0)
        return 0;
    if (errno != EINPROGRESS && errno != EINTR)
        return errno;
    struct pollfd pfd = {sock, POLLOUT, 0};
    for (;;) {
        // The timeout of -1 sets no limit, so the wait lasts until the system settles the attempt.
        // A poll interrupted by a signal is repeated.
        int rc = poll(&pfd, 1, -1);
        if (rc > 0)
            break;
        if (rc < 0 && errno != EINTR)
            return errno;
    }
    // A ready socket only says that the attempt is over. SO_ERROR tells how it ended: 0 when
    // connected, else an errno such as ECONNREFUSED.
    int err = 0;
    socklen_t errlen = sizeof err;
    if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &errlen) < 0)
        return errno;
    return err;
}

// Returns a non-blocking socket, or -1 with errno set. On TCP, TCP_NODELAY sends small messages
// without holding them back to be merged, and keepalive lets the system notice a peer that has
// vanished. The connection works without either, so a failure to set them is ignored.
int newSocket(int family)
{
    int sock = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (sock < 0)
        return -1;
    if (family != AF_UNIX) {
        int on = 1;
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    }
    return sock;
}

bool connectUnix(WZconn *conn)
{
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // snprintf returns the length it wanted without the NUL, so a result equal to the array size
    // is already too long. Host "/tmp" and port "5432" give "/tmp/.s.ZQSQL.5432", 18 characters.
    int n = snprintf(addr.sun_path, sizeof addr.sun_path, "%s/.s.ZQSQL.%s", conn->host, conn->port);
    if (n < 0 || (size_t)n >= sizeof addr.sun_path) {
        printfWZExpBuffer(&conn->errorMessage,
                          "Unix-domain socket path \"%s/.s.ZQSQL.%s\" is too long (maximum %d "
                          "bytes)\n",
                          conn->host, conn->port, (int)sizeof addr.sun_path - 1);
        return false;
    }
    conn->is_unix = true;
    int sock = newSocket(AF_UNIX);
    if (sock < 0) {
        printfWZExpBuffer(&conn->errorMessage, "could not create socket: %s\n", strerror(errno));
        return false;
    }
    int err = connectSocket(sock, (struct sockaddr *)&addr, sizeof addr);
    if (err != 0) {
        // err holds its own copy of the error, so close cannot disturb the reason reported below.
        close(sock);
        printfWZExpBuffer(&conn->errorMessage,
                          "could not connect to server: %s\n"
                          "\tIs the server running locally and accepting\n"
                          "\tconnections on Unix domain socket \"%s\"?\n",
                          strerror(err), addr.sun_path);
        return false;
    }
    // The address is kept along with the socket because WZgetCancel copies it to reach the same
    // server over a second connection.
    conn->sock = sock;
    memcpy(&conn->raddr, &addr, sizeof addr);
    conn->raddr_len = sizeof addr;
    return true;
}

/* Tries the host's addresses, IPv4 ones first. */
bool connectTcp(WZconn *conn)
{
    // AF_UNSPEC asks for addresses of every family, and SOCK_STREAM avoids a duplicate of each for
    // other socket types. AI_NUMERICSERV skips the service name lookup, which validPort has made
    // needless by admitting digits only.
    struct addrinfo hints, *list = nullptr;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    int rc = getaddrinfo(conn->host, conn->port, &hints, &list);
    if (rc != 0 || list == nullptr) {
        printfWZExpBuffer(&conn->errorMessage,
                          "could not translate host name \"%s\" to address: %s\n", conn->host,
                          gai_strerror(rc));
        return false;
    }
    conn->is_unix = false;
    // Cleared so that each failed address can append its own text; if none accepts, the message
    // lists the attempts in the order they were made.
    resetWZExpBuffer(&conn->errorMessage);
    bool connected = false;
    for (int pass = 0; pass < 2 && !connected; pass++) {
        for (struct addrinfo *ai = list; ai != nullptr && !connected; ai = ai->ai_next) {
            if ((ai->ai_family == AF_INET) != (pass == 0))
                continue;
            int sock = newSocket(ai->ai_family);
            if (sock < 0) {
                appendWZExpBuffer(&conn->errorMessage, "could not create socket: %s\n",
                                  strerror(errno));
                continue;
            }
            int err = connectSocket(sock, ai->ai_addr, ai->ai_addrlen);
            if (err != 0) {
                close(sock);
                appendWZExpBuffer(&conn->errorMessage,
                                  "could not connect to server: %s\n"
                                  "\tIs the server running on host \"%s\" and accepting\n"
                                  "\tTCP/IP connections on port %s?\n",
                                  strerror(err), conn->host, conn->port);
                continue;
            }
            conn->sock = sock;
            // Copied because freeaddrinfo below releases the list that ai points into.
            memcpy(&conn->raddr, ai->ai_addr, ai->ai_addrlen);
            conn->raddr_len = ai->ai_addrlen;
            connected = true;
        }
    }
    freeaddrinfo(list);
    if (connected)
        resetWZExpBuffer(&conn->errorMessage);
    return connected;
}

// Puts the packet into the output buffer, returning nonzero on failure; connectDB does the flush.
// It has no type byte, hence the 0 for wzPutMsgStart, and carries the protocol version, name and
// value pairs, and a zero byte that ends the list.
int sendStartupPacket(WZconn *conn)
{
    struct {
        const char *name;
        const char *value;
    } pairs[] = {{"user", conn->user},
                 {"database", conn->dbName},
                 {"options", conn->options},
                 {"client_encoding", conn->client_encoding_initial}};
    if (wzPutMsgStart(0, conn) || wzPutInt((int)WZ_PROTOCOL_3_0, 4, conn))
        return EOF;
    for (const auto &p : pairs) {
        // A setting that is absent is left out altogether, so that the server applies its own
        // default instead of receiving an empty value.
        if (p.value == nullptr)
            continue;
        if (wzPuts(p.name, conn) || wzPuts(p.value, conn))
            return EOF;
    }
    if (wzPutc('\0', conn) || wzPutMsgEnd(conn))
        return EOF;
    return 0;
}

/* The password for authentication: given, ZQPASSWORD, or ~/.zqpass. */
const char *findPassword(WZconn *conn)
{
    // A non-empty password already held wins, then the variable, and the file is read only if the
    // variable is unset or empty.
    if (conn->password != nullptr && conn->password[0] != '\0')
        return conn->password;
    const char *env = getenv("ZQPASSWORD");
    char *found = nullptr;
    if (env != nullptr && env[0] != '\0')
        found = strdup(env);
    else
        found = wzPasswordFromFile(conn->host, conn->port, conn->dbName, conn->user);
    if (found == nullptr)
        return nullptr;
    // The connection takes ownership of the password found: WZpass returns it, WZreset uses it
    // without another search, and WZfinish wipes it.
    free(conn->password);
    conn->password = found;
    return found;
}

/* Answers one authentication request.  0 sent (or nothing to send),
 * -1 failure with the message set. */
int answerAuthRequest(WZconn *conn, int areq)
{
    if (areq == AUTH_REQ_OK)
        return 0;
    if (areq == AUTH_REQ_KRB5) {
        printfWZExpBuffer(&conn->errorMessage,
                          "Kerberos 5 authentication was requested by the server, but this "
                          "client does not support it\n");
        return -1;
    }
    // A method that cannot be answered is refused before the password search, so it is not
    // mistaken for the "no password" case that callers look for.
    if (areq != AUTH_REQ_PASSWORD && areq != AUTH_REQ_CRYPT && areq != AUTH_REQ_MD5) {
        printfWZExpBuffer(&conn->errorMessage, "authentication method %d not supported\n", areq);
        return -1;
    }
    const char *password = findPassword(conn);
    if (password == nullptr) {
        printfWZExpBuffer(&conn->errorMessage, "%s", NO_PASSWORD_TEXT);
        return -1;
    }

    char md5buf[2][MD5_PASSWD_LEN + 1];
    // For AUTH_REQ_PASSWORD this stays the password itself. The other two methods point it at
    // md5buf[1], which is declared outside their blocks so that it is still alive when the message
    // is built.
    const char *response = password;
    if (areq == AUTH_REQ_MD5) {
        char salt[4];
        // The salt follows the request code in the same message. Below, the + 3 steps over the
        // "md5" prefix of the first result, so that only its hex digits enter the second hash.
        if (wzGetnchar(salt, 4, conn)) {
            printfWZExpBuffer(&conn->errorMessage, "invalid md5 authentication request\n");
            return -1;
        }
        /* "md5" + md5(md5(password + user) + salt) */
        if (!zq_md5_encrypt(password, conn->user, strlen(conn->user), md5buf[0]) ||
            !zq_md5_encrypt(md5buf[0] + 3, salt, 4, md5buf[1])) {
            printfWZExpBuffer(&conn->errorMessage, "out of memory\n");
            return -1;
        }
        response = md5buf[1];
    } else if (areq == AUTH_REQ_CRYPT) {
        // Two characters come from the server; the third stays 0 to end the string for crypt_r.
        char salt[3] = {0, 0, 0};
        if (wzGetnchar(salt, 2, conn)) {
            printfWZExpBuffer(&conn->errorMessage, "invalid crypt authentication request\n");
            return -1;
        }
        struct crypt_data data;
        memset(&data, 0, sizeof data);
        const char *crypted = crypt_r(password, salt, &data);
        // crypt_r may report failure either by null or by a string that starts with '*', which
        // must not be sent as a hash.
        if (crypted == nullptr || crypted[0] == '*') {
            printfWZExpBuffer(&conn->errorMessage, "crypt() failed for the crypt password\n");
            return -1;
        }
        /* Copied because the crypt data are on this stack frame. */
        snprintf(md5buf[1], sizeof md5buf[1], "%s", crypted);
        response = md5buf[1];
    }
    if (wzPutMsgStart('p', conn) || wzPuts(response, conn) || wzPutMsgEnd(conn) ||
        wzFlushBlocking(conn) < 0) {
        // The lower layers may have set a more exact message already, so this text only fills an
        // empty or broken one.
        if (WZExpBufferBroken(&conn->errorMessage) || conn->errorMessage.len == 0)
            printfWZExpBuffer(&conn->errorMessage, "could not send the password\n");
        return -1;
    }
    return 0;
}

/* Reads the server's messages up to the first ReadyForQuery. */
bool readStartupReplies(WZconn *conn)
{
    for (;;) {
        char id;
        size_t bodyLen;
        // Negative means failure, 0 that no whole message has arrived yet. The cases below
        // therefore work on a complete message, and a read that fails there means malformed
        // contents, not data still on the way.
        int rc = wzPeekMessage(conn, &id, &bodyLen);
        if (rc < 0)
            return false;
        if (rc == 0) {
            if (wzWait(true, false, conn) < 0 || wzReadData(conn) < 0)
                return false;
            continue;
        }
        switch (id) {
        case 'R': {
            int areq;
            if (wzGetInt(&areq, 4, conn)) {
                printfWZExpBuffer(&conn->errorMessage, "invalid authentication request\n");
                return false;
            }
            // This case can run more than once in a start-up: first for a password request and,
            // once the answer is accepted, for AUTH_REQ_OK, which needs no reply.
            if (answerAuthRequest(conn, areq) < 0)
                return false;
            break;
        }
        case 'E':
            if (wzGetErrorNotice(conn, true)) {
                printfWZExpBuffer(&conn->errorMessage, "invalid error message from server\n");
                return false;
            }
            // A failed start-up is reported through errorMessage, so no result object is left
            // behind. The message itself need not be consumed, as connectDB closes the socket and
            // a new attempt resets the buffer positions.
            WZclear(conn->result);
            conn->result = nullptr;
            return false;
        case 'N':
            if (wzGetErrorNotice(conn, false))
                return false;
            break;
        case 'S':
            if (wzGetParameterStatus(conn))
                return false;
            break;
        case 'K':
            // The process id and key are what WZgetCancel later packs into a cancel request.
            if (wzGetInt(&conn->be_pid, 4, conn) || wzGetInt(&conn->be_key, 4, conn))
                return false;
            break;
        case 'Z': {
            char status;
            if (wzGetc(&status, conn))
                return false;
            // A status letter other than 'T' or 'E' counts as idle.
            conn->xactStatus = status == 'T'   ? WZTRANS_INTRANS
                               : status == 'E' ? WZTRANS_INERROR
                                               : WZTRANS_IDLE;
            // The return bypasses the call at the end of the loop. Without consuming here, this
            // message would still be in the buffer and be read as part of the answer to the first
            // query.
            wzConsumeMessage(conn, bodyLen);
            return true;
        }
        default:
            printfWZExpBuffer(&conn->errorMessage,
                              "expected authentication request from server, but received %c\n", id);
            return false;
        }
        wzConsumeMessage(conn, bodyLen);
    }
}

/* Connects, negotiates, authenticates.  On failure the connection is
 * closed and its status bad, with the message set. */
void connectDB(WZconn *conn)
{
    // Stays bad until the whole start-up has succeeded, so the early returns below need not set
    // it.
    conn->status = CONNECTION_BAD;
    conn->asyncStatus = WZASYNC_IDLE;
    conn->xactStatus = WZTRANS_IDLE;
    // WZreset comes through here too, so what the previous session left must go. The positions
    // return to 0, while the buffers themselves stay allocated for reuse.
    conn->inStart = conn->inCursor = conn->inEnd = conn->inMsgEnd = 0;
    conn->outCount = 0;
    conn->copyRemaining = 0;
    conn->be_pid = conn->be_key = 0;
    conn->client_encoding = 0;
    conn->server_version = 0;
    // The old session's settings are dropped; the new one's arrive as 'S' messages in
    // readStartupReplies.
    while (conn->pstatus != nullptr) {
        WZParamStatus *next = conn->pstatus->next;
        free(conn->pstatus);
        conn->pstatus = next;
    }
    // Reads host without a null test, which is why setParameters and WZreset both check it before
    // calling connectDB.
    bool ok = conn->host[0] == '/' ? connectUnix(conn) : connectTcp(conn);
    if (!ok)
        return;
    // The order matters, and || keeps it: SSL is settled before the startup packet is queued, and
    // the packet is flushed before its replies are awaited. The first failure skips the rest.
    if (wzNegotiateSsl(conn) < 0 || sendStartupPacket(conn) || wzFlushBlocking(conn) < 0 ||
        !readStartupReplies(conn)) {
        // Some failures, such as a malformed 'S' or 'K' message, return without text; this gives
        // the caller a reason in those cases too.
        if (conn->errorMessage.len == 0)
            printfWZExpBuffer(&conn->errorMessage, "could not connect to server\n");
        wzCloseSocket(conn);
        return;
    }
    conn->status = CONNECTION_OK;
    resetWZExpBuffer(&conn->errorMessage);
}

/* Sends Terminate when the session is up, then closes the socket. */
void closeConnection(WZconn *conn)
{
    // Terminate makes sense only once the start-up has completed. Output still unsent is discarded
    // first, so it is not queued behind an abandoned command.
    if (conn->sock >= 0 && conn->status == CONNECTION_OK) {
        conn->outCount = 0;
        bool wasNonblocking = conn->nonblocking;
        conn->nonblocking = true; /* never wait for a server that is gone */
        // A best effort: the socket is closed whether or not the message got out, so the flush
        // result is ignored.
        if (wzPutMsgStart('X', conn) == 0 && wzPutMsgEnd(conn) == 0)
            (void)wzFlush(conn);
        conn->nonblocking = wasNonblocking;
    }
    wzCloseSocket(conn);
    conn->status = CONNECTION_BAD;
    conn->asyncStatus = WZASYNC_IDLE;
    WZclear(conn->result);
    conn->result = nullptr;
    // A notification that was not fetched takes two blocks, the entry and the WZnotify it points
    // to. The parameter list is not freed here; connectDB and WZfinish do that.
    while (conn->notifyHead != nullptr) {
        WZNotifyEntry *next = conn->notifyHead->next;
        free(conn->notifyHead->notify);
        free(conn->notifyHead);
        conn->notifyHead = next;
    }
    conn->notifyTail = nullptr;
}

} // namespace

extern "C" {

WZconn *WZsetdbLogin(const char *host, const char *port, const char *options, const char *tty,
                     const char *dbName, const char *login, const char *pwd)
{
    (void)tty; /* protocol 3.0 has no debug terminal */
    WZconn *conn = calloc_object<WZconn>();
    if (conn == nullptr)
        return nullptr;
    // calloc has zeroed the structure, but 0 is a valid descriptor, so "no socket" has to be set
    // explicitly.
    conn->sock = -1;
    conn->status = CONNECTION_BAD;
    conn->verbosity = WZERRORS_DEFAULT;
    conn->noticeProc = wzDefaultNoticeProcessor;
    conn->xactStatus = WZTRANS_IDLE;
    initWZExpBuffer(&conn->errorMessage);
    initWZExpBuffer(&conn->workBuffer);
    // WZfinish can take the half-built connection because the socket of -1 keeps closeConnection
    // from sending anything.
    if (WZExpBufferBroken(&conn->errorMessage) || WZExpBufferBroken(&conn->workBuffer)) {
        WZfinish(conn);
        return nullptr;
    }
    // Bad parameters still yield a connection, with status CONNECTION_BAD and the reason in its
    // message. The caller therefore has to check WZstatus, and must call WZfinish even after a
    // failure.
    if (setParameters(conn, host, port, options, dbName, login, pwd))
        connectDB(conn);
    return conn;
}

ConnStatusType WZstatus(const WZconn *conn)
{
    return conn != nullptr ? conn->status : CONNECTION_BAD;
}

char *WZerrorMessage(const WZconn *conn)
{
    // A writable static array because the interface returns char *. For a real connection the text
    // belongs to its message buffer and changes with later calls.
    static char noConnection[] = "connection pointer is NULL\n";
    return conn != nullptr ? conn->errorMessage.data : noConnection;
}

void WZfinish(WZconn *conn)
{
    if (conn == nullptr)
        return;
    // Comes before the buffers are freed, since Terminate is still written through outBuffer.
    closeConnection(conn);
    while (conn->pstatus != nullptr) {
        WZParamStatus *next = conn->pstatus->next;
        free(conn->pstatus);
        conn->pstatus = next;
    }
    free(conn->host);
    free(conn->port);
    free(conn->options);
    free(conn->dbName);
    free(conn->user);
    if (conn->password != nullptr) {
        /* Do not leave the password behind in freed memory. */
        explicit_bzero(conn->password, strlen(conn->password));
        free(conn->password);
    }
    free(conn->client_encoding_initial);
    free(conn->inBuffer);
    free(conn->outBuffer);
    termWZExpBuffer(&conn->errorMessage);
    termWZExpBuffer(&conn->workBuffer);
    free(conn);
}

void WZreset(WZconn *conn)
{
    if (conn == nullptr)
        return;
    closeConnection(conn);
    resetWZExpBuffer(&conn->errorMessage);
    // setParameters may have failed and left one of these null, and connectDB uses them unchecked.
    // In that case the connection just stays closed.
    if (conn->host != nullptr && conn->port != nullptr && conn->user != nullptr &&
        conn->dbName != nullptr)
        connectDB(conn);
}

// Like the four accessors below, hands out the connection's own string: the caller must not free
// it, and it is gone after WZfinish.
char *WZdb(const WZconn *conn)
{
    return conn != nullptr ? conn->dbName : nullptr;
}

char *WZuser(const WZconn *conn)
{
    return conn != nullptr ? conn->user : nullptr;
}

// After a login that took its password from ZQPASSWORD or ~/.zqpass this returns that one, as
// findPassword stored it; null when none was given or needed.
char *WZpass(const WZconn *conn)
{
    return conn != nullptr ? conn->password : nullptr;
}

char *WZhost(const WZconn *conn)
{
    return conn != nullptr ? conn->host : nullptr;
}

char *WZport(const WZconn *conn)
{
    return conn != nullptr ? conn->port : nullptr;
}

const char *WZparameterStatus(const WZconn *conn, const char *paramName)
{
    if (conn == nullptr || paramName == nullptr)
        return nullptr;
    // Names are compared exactly, including case. The value belongs to the list entry, so it does
    // not survive WZreset or WZfinish.
    for (const WZParamStatus *ps = conn->pstatus; ps != nullptr; ps = ps->next)
        if (strcmp(ps->name, paramName) == 0)
            return ps->value;
    return nullptr;
}

int WZserverVersion(const WZconn *conn)
{
    // The status test hides the number that a closed session left behind in the structure.
    return conn != nullptr && conn->status == CONNECTION_OK ? conn->server_version : 0;
}

int WZbackendPID(const WZconn *conn)
{
    return conn != nullptr && conn->status == CONNECTION_OK ? conn->be_pid : 0;
}

WZTransactionStatusType WZtransactionStatus(const WZconn *conn)
{
    if (conn == nullptr || conn->status != CONNECTION_OK)
        return WZTRANS_UNKNOWN;
    // Checked first because xactStatus reflects what the server last reported and says nothing
    // about a command still running.
    if (conn->asyncStatus != WZASYNC_IDLE)
        return WZTRANS_ACTIVE;
    return conn->xactStatus;
}

int WZclientEncoding(const WZconn *conn)
{
    // The failure value is -1 and not 0, since 0 is itself an encoding id, SQL_ASCII.
    if (conn == nullptr || conn->status != CONNECTION_OK)
        return -1;
    return conn->client_encoding;
}

WZVerbosity WZsetErrorVerbosity(WZconn *conn, WZVerbosity verbosity)
{
    if (conn == nullptr)
        return WZERRORS_DEFAULT;
    WZVerbosity old = conn->verbosity;
    conn->verbosity = verbosity;
    return old;
}

WZnoticeProcessor WZsetNoticeProcessor(WZconn *conn, WZnoticeProcessor proc, void *arg)
{
    if (conn == nullptr)
        return nullptr;
    WZnoticeProcessor old = conn->noticeProc;
    // The argument is replaced only together with the function, so a query with a null proc leaves
    // the installed pair intact.
    if (proc != nullptr) {
        conn->noticeProc = proc;
        conn->noticeArg = arg;
    }
    return old;
}

int WZsocket(const WZconn *conn)
{
    return conn != nullptr ? conn->sock : -1;
}

} // extern "C"
