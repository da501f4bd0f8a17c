/*
 * Inside the client library: the connection and result records and the
 * routines the library's modules share.  Never installed.
 *
 * Module map:
 *   wz_connect.cpp   connection parameters, connecting, startup and
 *                    authentication, reset, finish, connection accessors
 *   wz_passfile.cpp  the ~/.zqpass password file
 *   wz_secure.cpp    SSL negotiation and every socket read and write
 *   wz_io.cpp        the input and output buffers, message framing, waiting
 *   wz_protocol.cpp  parsing the server's messages into results
 *   wz_exec.cpp      simple and extended queries, non-blocking mode, COPY,
 *                    notifications
 *   wz_result.cpp    results: building (arena allocation) and accessors
 *   wz_cancel.cpp    the async-signal-safe cancel request
 *   wz_lobj.cpp      large objects through SQL functions
 *   wz_text.cpp      escaping, encodings, signals
 *   wz_encoding.cpp  encoding lookups from port/'s tables
 *
 * Invariants of a connection:
 *   - the socket is non-blocking from the moment it is created; blocking
 *     calls wait in poll (wzWait), so a signal never leaves a half-done
 *     read or write behind;
 *   - inStart <= inCursor <= inEnd <= inBufSize; bytes before inStart are
 *     consumed; a message is consumed only when it has been handled whole;
 *   - asyncStatus says what the caller may do next: IDLE (send a command),
 *     BUSY (results still to come), READY (conn->result is complete and
 *     waits for WZgetResult), COPY_IN / COPY_OUT (COPY data flow);
 *   - sock < 0 exactly when status is CONNECTION_BAD or the connection was
 *     never opened; a lost connection keeps its unread input so that a
 *     final error message can still be parsed.
 */
#ifndef WZ_INT_H
#define WZ_INT_H

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>

#include "clients/libwz/libwz.h"
#include "clients/libwz/wz_encoding.h"
#include "port/typed_alloc.h"

/* Library-internal assertions: on in debug builds only. */
#ifdef NDEBUG
#define WzAssert(cond) ((void)0)
#else
#include <cassert>
#define WzAssert(cond) assert(cond)
#endif

/* Protocol constants. */
constexpr uint32_t WZ_PROTOCOL_3_0 = 3u << 16;
constexpr uint32_t WZ_CANCEL_REQUEST_CODE = (1234u << 16) | 5678u;
constexpr uint32_t WZ_SSL_REQUEST_CODE = (1234u << 16) | 5679u;
/* Authentication request codes. */
enum : int32_t {
    AUTH_REQ_OK = 0,
    AUTH_REQ_KRB5 = 2,
    AUTH_REQ_PASSWORD = 3,
    AUTH_REQ_CRYPT = 4,
    AUTH_REQ_MD5 = 5
};

/* The text used when the server goes away. */
#define WZ_LOST_CONNECTION_TEXT                                                                    \
    "server closed the connection unexpectedly\n"                                                  \
    "\tThis probably means the server terminated abnormally\n"                                     \
    "\tbefore or while processing the request.\n"

enum WZAsyncStatus { WZASYNC_IDLE, WZASYNC_BUSY, WZASYNC_READY, WZASYNC_COPY_IN, WZASYNC_COPY_OUT };

/* What the command in flight was sent as (decides how its replies end). */
enum WZQueryClass { WZQUERY_SIMPLE, WZQUERY_EXTENDED, WZQUERY_PREPARE };

enum WZSslMode { WZSSL_DISABLE, WZSSL_PREFER, WZSSL_REQUIRE };

/* One ParameterStatus setting; name and value live in the same block. */
struct WZParamStatus {
    WZParamStatus *next;
    char *name;
    char *value;
};

struct WZNotifyEntry {
    WZNotifyEntry *next;
    WZnotify *notify; /* handed to the caller as is */
};

struct ssl_st;
struct ssl_ctx_st;

struct wz_conn {
    /* Parameters, as given or defaulted (malloc'd; null when absent). */
    char *host; /* host name, or socket directory when it starts with '/' */
    char *port;
    char *options;
    char *dbName;
    char *user;
    char *password; /* as given, or as found when the server asked */
    bool password_given;
    char *client_encoding_initial; /* ZQCLIENTENCODING */
    WZSslMode sslmode;

    ConnStatusType status;
    WZAsyncStatus asyncStatus;
    WZTransactionStatusType xactStatus; /* from the last ReadyForQuery */
    WZQueryClass queryclass;
    bool nonblocking;
    WZVerbosity verbosity;
    WZnoticeProcessor noticeProc;
    void *noticeArg;

    int sock;
    struct sockaddr_storage raddr; /* the server's address (also for cancel) */
    socklen_t raddr_len;
    bool is_unix;
    int be_pid;
    int be_key;
    WZParamStatus *pstatus;
    int client_encoding;
    int server_version;
    WZNotifyEntry *notifyHead;
    WZNotifyEntry *notifyTail;

    /* Input: bytes [inStart, inEnd) are unread; inCursor walks a message. */
    char *inBuffer;
    size_t inBufSize;
    size_t inStart;
    size_t inCursor;
    size_t inEnd;
    size_t inMsgEnd; /* end of the message being read (set by wzPeekMessage) */
    /* Bytes of the current CopyData message not yet given to WZgetline,
     * starting at inStart. */
    size_t copyRemaining;

    /* Output: outCount bytes to send; outMsgStart is where the message
     * being built begins (its length word follows the type byte). */
    char *outBuffer;
    size_t outBufSize;
    size_t outCount;
    size_t outMsgStart;
    bool outMsgTyped;

    WZresult *result; /* the result being built */
    WZExpBufferData errorMessage;
    WZExpBufferData workBuffer;

    struct ssl_ctx_st *ssl_ctx;
    struct ssl_st *ssl;
};

/* ---- wz_result.cpp ---- */

struct WZresAttDesc {
    char *name;
    Oid tableid;
    int columnid;
    int format;
    Oid typid;
    int typlen;
    int atttypmod;
};

struct WZresAttValue {
    int len;     /* -1 for null */
    char *value; /* NUL-terminated (also binary values) */
};

struct WZresErrorField {
    WZresErrorField *next;
    char code;
    char *contents;
};

struct wz_result {
    ExecStatusType resultStatus;
    int ntups;
    int numAttributes;
    WZresAttDesc *attDescs;
    WZresAttValue **tuples;
    int tupArrSize;
    char cmdStatus[64];
    char *errMsg;
    WZresErrorField *errFields;
    int client_encoding;
    /* Arena: blocks chained through their first word. */
    char *curBlock;
    size_t curOffset;
    size_t spaceLeft;
};

WZresult *wzMakeResult(WZconn *conn, ExecStatusType status);
/* Allocates from the result's arena (aligned unless binary); null without memory. */
void *wzResultAlloc(WZresult *res, size_t nBytes, bool isBinary);
/* The arena as an allocator for the typed helpers of port/typed_alloc.h:
 * malloc_array<WZresAttDesc>(n, WZResultArena{res}). */
struct WZResultArena {
    WZresult *res;
    void *operator()(size_t bytes) const { return wzResultAlloc(res, bytes, false); }
};
char *wzResultStrdup(WZresult *res, const char *str);
bool wzSetResultError(WZresult *res, const char *msg);
bool wzAddTuple(WZresult *res, WZresAttValue *tup);
void wzSaveErrorField(WZresult *res, char code, const char *value);
/* A fatal-error result holding the connection's current error message. */
WZresult *wzErrorResult(WZconn *conn);

/* ---- wz_io.cpp ---- */

int wzGetc(char *result, WZconn *conn);
int wzGets(WZExpBuffer buf, WZconn *conn);
int wzGetnchar(char *s, size_t len, WZconn *conn);
int wzGetInt(int *result, size_t bytes, WZconn *conn);
/* Starts a message (type 0: the untyped startup and cancel packets). */
int wzPutMsgStart(char msg_type, WZconn *conn);
int wzPutc(char c, WZconn *conn);
int wzPuts(const char *s, WZconn *conn);
int wzPutnchar(const char *s, size_t len, WZconn *conn);
int wzPutInt(int value, size_t bytes, WZconn *conn);
int wzPutMsgEnd(WZconn *conn);
/* Reads what is available: 1 got data, 0 nothing yet, -1 lost. */
int wzReadData(WZconn *conn);
/* Sends buffered output: 0 done, 1 data left (non-blocking), -1 lost. */
int wzFlush(WZconn *conn);
/* Sends everything, waiting as long as needed. */
int wzFlushBlocking(WZconn *conn);
/* Waits until the socket is readable / writable; -1 on failure. */
int wzWait(bool forRead, bool forWrite, WZconn *conn);
/* Frames the next message: 1 whole message at inStart (type and body
 * length out, inCursor at the body), 0 more data needed, -1 broken. */
int wzPeekMessage(WZconn *conn, char *type, size_t *bodyLen);
/* Marks the message at inStart consumed (body ends at inCursor). */
void wzConsumeMessage(WZconn *conn, size_t bodyLen);
/* Closes the socket and any SSL state. */
void wzCloseSocket(WZconn *conn);

/* ---- wz_secure.cpp ---- */

ssize_t wzSecureRead(WZconn *conn, void *ptr, size_t len);
ssize_t wzSecureWrite(WZconn *conn, const void *ptr, size_t len);
/* The SSL request and handshake: 0 ok (maybe unencrypted), -1 failure. */
int wzNegotiateSsl(WZconn *conn);
void wzCloseSsl(WZconn *conn);
/* The user's home directory into buf; false when unknown. */
bool wzHomeDirectory(char *buf, size_t bufsize);

/* ---- wz_protocol.cpp ---- */

/* Handles whole messages in the input buffer as far as the state allows. */
void wzParseInput(WZconn *conn);
/* Reads one ErrorResponse / NoticeResponse body at inCursor. */
int wzGetErrorNotice(WZconn *conn, bool isError);
int wzGetParameterStatus(WZconn *conn);
void wzDefaultNoticeProcessor(void *arg, const char *message);

/* ---- wz_passfile.cpp ---- */

/* The password for these connection values from ~/.zqpass (malloc'd), or null. */
char *wzPasswordFromFile(const char *host, const char *port, const char *dbname, const char *user);

/* ---- wz_exec.cpp ---- */

#endif
