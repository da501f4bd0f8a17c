/*
 * libwz: the client connection library.  A client opens a connection
 * (WZconn) to the server, sends SQL and receives results (WZresult) over
 * the wire protocol 3.0, copies data in and out, receives notifications and
 * notices, cancels running queries and handles large objects.
 *
 * The interface is C: every function may be called from C or C++, memory
 * handed out comes from malloc, and no C++ exception ever leaves the
 * library.  Connection defaults come from the environment: ZQHOST (a host
 * name, or a socket directory when it starts with "/"; default "/tmp"),
 * ZQPORT ("5432"), ZQUSER (the operating-system user), ZQDATABASE (the user
 * name), ZQPASSWORD, ZQCLIENTENCODING (sent at startup when set) and
 * ZQSSLMODE ("disable", "prefer" (default) or "require"; TCP only).
 * Passwords are also looked up in ~/.zqpass, lines of
 * host:port:database:user:password.
 */
#ifndef LIBWZ_H
#define LIBWZ_H

#include <stddef.h>
#include <stdio.h>

#include "wzexpbuffer.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned int Oid;
#ifndef InvalidOid
#define InvalidOid ((Oid)0)
#endif

/* Modes of lo_open. */
#define INV_WRITE 0x00020000
#define INV_READ 0x00040000

typedef enum { CONNECTION_OK = 0, CONNECTION_BAD = 1 } ConnStatusType;

typedef enum {
    WZRES_EMPTY_QUERY = 0,  /* the query string held no command */
    WZRES_COMMAND_OK = 1,   /* a command that returns no rows succeeded */
    WZRES_TUPLES_OK = 2,    /* a query succeeded and its rows are here */
    WZRES_COPY_OUT = 3,     /* COPY TO STDOUT has started */
    WZRES_COPY_IN = 4,      /* COPY FROM STDIN has started */
    WZRES_BAD_RESPONSE = 5, /* the server's answer was not understood */
    WZRES_NONFATAL_ERROR = 6,
    WZRES_FATAL_ERROR = 7
} ExecStatusType;

typedef enum {
    WZTRANS_IDLE = 0,    /* connection idle, no transaction block */
    WZTRANS_ACTIVE = 1,  /* a command is in progress */
    WZTRANS_INTRANS = 2, /* idle, inside a transaction block */
    WZTRANS_INERROR = 3, /* idle, inside a failed transaction block */
    WZTRANS_UNKNOWN = 4  /* no usable connection */
} WZTransactionStatusType;

typedef enum { WZERRORS_TERSE = 0, WZERRORS_DEFAULT = 1, WZERRORS_VERBOSE = 2 } WZVerbosity;

/* Field codes of WZresultErrorField. */
#define WZ_DIAG_SEVERITY 'S'
#define WZ_DIAG_SQLSTATE 'C'
#define WZ_DIAG_MESSAGE_PRIMARY 'M'
#define WZ_DIAG_MESSAGE_DETAIL 'D'
#define WZ_DIAG_MESSAGE_HINT 'H'
#define WZ_DIAG_STATEMENT_POSITION 'P'
#define WZ_DIAG_INTERNAL_POSITION 'p'
#define WZ_DIAG_INTERNAL_QUERY 'q'
#define WZ_DIAG_CONTEXT 'W'
#define WZ_DIAG_SOURCE_FILE 'F'
#define WZ_DIAG_SOURCE_LINE 'L'
#define WZ_DIAG_SOURCE_FUNCTION 'R'

typedef struct wz_conn WZconn;
typedef struct wz_result WZresult;
/* What WZcancel needs, prepared by WZgetCancel. */
typedef struct wz_cancel_handle WZcancelHandle;

/* An asynchronous notification; one malloc block, freed with WZfreemem. */
typedef struct WZnotify {
    char *relname; /* the notification's name */
    int be_pid;    /* process id of the notifying server process */
    char *extra;   /* payload text ("" when none) */
} WZnotify;

/* Receives the text of each notice and warning (ends in a newline). */
typedef void (*WZnoticeProcessor)(void *arg, const char *message);

typedef void (*wzsigfunc)(int signo);

/* ---- Connecting ---- */

/* Opens a connection; null arguments (and empty texts) take the defaults.
 * The result is null only without memory; check WZstatus. */
WZconn *WZsetdbLogin(const char *host, const char *port, const char *options, const char *tty,
                     const char *dbName, const char *login, const char *pwd);
#define WZsetdb(host, port, options, tty, dbName)                                                  \
    WZsetdbLogin(host, port, options, tty, dbName, NULL, NULL)
ConnStatusType WZstatus(const WZconn *conn);
/* The last error, ending in a newline ("" when none). */
char *WZerrorMessage(const WZconn *conn);
/* Closes the connection and frees everything of it. */
void WZfinish(WZconn *conn);
/* Closes the connection and opens it again with the same parameters. */
void WZreset(WZconn *conn);
char *WZdb(const WZconn *conn);
char *WZuser(const WZconn *conn);
char *WZpass(const WZconn *conn);
/* The host name, or the socket directory of a Unix-domain connection. */
char *WZhost(const WZconn *conn);
char *WZport(const WZconn *conn);
/* A setting the server reported (server_version, client_encoding,
 * is_superuser, session_authorization, ...), or null. */
const char *WZparameterStatus(const WZconn *conn, const char *paramName);
/* The server version as major * 10000 + minor * 100 + revision; 0 unknown. */
int WZserverVersion(const WZconn *conn);
int WZbackendPID(const WZconn *conn);
WZTransactionStatusType WZtransactionStatus(const WZconn *conn);
/* The client encoding id; -1 without a connection. */
int WZclientEncoding(const WZconn *conn);
/* Sets the client encoding by name; 0 on success, -1 on failure. */
int WZsetClientEncoding(WZconn *conn, const char *encoding);
/* The encoding id named by ZQCLIENTENCODING, else SQL_ASCII (0). */
int WZenv2encoding(void);
WZVerbosity WZsetErrorVerbosity(WZconn *conn, WZVerbosity verbosity);
/* Installs a notice processor; returns the previous one. A null proc only
 * returns the current one. The default prints on standard error. */
WZnoticeProcessor WZsetNoticeProcessor(WZconn *conn, WZnoticeProcessor proc, void *arg);
/* The connection's OpenSSL object (an SSL *), or null when unencrypted. */
struct ssl_st *WZgetssl(WZconn *conn);
int WZsocket(const WZconn *conn);

/* ---- Non-blocking mode ---- */

/* 0 on success, -1 on failure. */
int WZsetnonblocking(WZconn *conn, int arg);
int WZisnonblocking(const WZconn *conn);
/* Sends buffered output: 0 all sent, 1 some left (non-blocking), -1 failed. */
int WZflush(WZconn *conn);

/* ---- Running queries ---- */

/* Runs a query and waits for its whole result; null only when the query
 * could not be sent (lost connection) or without memory. */
WZresult *WZexec(WZconn *conn, const char *query);
/* One statement with out-of-line parameters (text or binary, format 0 or
 * 1 each; null values are SQL nulls); resultFormat 0 text, 1 binary. */
WZresult *WZexecParams(WZconn *conn, const char *command, int nParams, const Oid *paramTypes,
                       const char *const *paramValues, const int *paramLengths,
                       const int *paramFormats, int resultFormat);
WZresult *WZprepare(WZconn *conn, const char *stmtName, const char *query, int nParams,
                    const Oid *paramTypes);
WZresult *WZexecPrepared(WZconn *conn, const char *stmtName, int nParams,
                         const char *const *paramValues, const int *paramLengths,
                         const int *paramFormats, int resultFormat);

/* Asynchronous: 1 when sent, 0 on failure. */
int WZsendQuery(WZconn *conn, const char *query);
int WZsendQueryParams(WZconn *conn, const char *command, int nParams, const Oid *paramTypes,
                      const char *const *paramValues, const int *paramLengths,
                      const int *paramFormats, int resultFormat);
/* The next result of the running command; null when it has finished. */
WZresult *WZgetResult(WZconn *conn);
/* 1 while WZgetResult would have to wait for the server. */
int WZisBusy(WZconn *conn);
/* Reads what the server has sent without waiting; 0 on failure. */
int WZconsumeInput(WZconn *conn);

/* ---- Notifications and cancelling ---- */

/* The oldest pending notification, or null; free it with WZfreemem. */
WZnotify *WZnotifies(WZconn *conn);
void WZfreemem(void *ptr);

WZcancelHandle *WZgetCancel(WZconn *conn);
void WZfreeCancel(WZcancelHandle *cancel);
/* Asks the server to cancel the connection's running command.  Safe in a
 * signal handler.  1 on success; 0 with the reason in errbuf. */
int WZcancel(WZcancelHandle *cancel, char *errbuf, int errbufsize);

/* ---- COPY ---- */

/* Reads one line of COPY OUT data without its newline: 0 a whole line,
 * 1 the buffer filled before the line ended (the rest comes next), -1 the
 * end of the data (the buffer then holds "\."). */
int WZgetline(WZconn *conn, char *string, int length);
/* Sends COPY IN data (the data end with the line "\."); 0 on success. */
int WZputline(WZconn *conn, const char *string);
/* Finishes a COPY; 0 when the command succeeded, nonzero on failure. */
int WZendcopy(WZconn *conn);

/* ---- Results ---- */

ExecStatusType WZresultStatus(const WZresult *res);
/* The name of a status ("WZRES_TUPLES_OK", ...). */
char *WZresStatus(ExecStatusType status);
char *WZresultErrorMessage(const WZresult *res);
/* One field of the error or notice (a WZ_DIAG_ code), or null. */
char *WZresultErrorField(const WZresult *res, int fieldcode);
int WZntuples(const WZresult *res);
int WZnfields(const WZresult *res);
char *WZfname(const WZresult *res, int field_num);
/* The column of a name (folded to lower case unless double-quoted); -1. */
int WZfnumber(const WZresult *res, const char *field_name);
Oid WZftype(const WZresult *res, int field_num);
int WZfmod(const WZresult *res, int field_num);
int WZfsize(const WZresult *res, int field_num);
int WZfformat(const WZresult *res, int field_num);
/* A value as text (or bytes in binary format); "" for a null; valid until
 * the result is cleared. */
char *WZgetvalue(const WZresult *res, int tup_num, int field_num);
int WZgetlength(const WZresult *res, int tup_num, int field_num);
int WZgetisnull(const WZresult *res, int tup_num, int field_num);
/* The command tag ("INSERT 0 1", "SELECT", ...). */
char *WZcmdStatus(WZresult *res);
/* The oid of a row inserted alone, else InvalidOid. */
Oid WZoidValue(const WZresult *res);
/* The count of rows the command touched, as text ("" when none). */
char *WZcmdTuples(WZresult *res);
void WZclear(WZresult *res);

/* ---- Large objects (inside a transaction) ---- */

int lo_open(WZconn *conn, Oid lobjId, int mode);
int lo_close(WZconn *conn, int fd);
int lo_read(WZconn *conn, int fd, char *buf, size_t len);
int lo_write(WZconn *conn, int fd, const char *buf, size_t len);
int lo_lseek(WZconn *conn, int fd, int offset, int whence);
int lo_tell(WZconn *conn, int fd);
Oid lo_creat(WZconn *conn, int mode);
/* Creates the object with this oid (0: the server chooses); 0 on failure. */
Oid lo_create(WZconn *conn, Oid lobjId);
int lo_unlink(WZconn *conn, Oid lobjId);
/* Copies a client file into a new object; its oid, or 0 on failure. */
Oid lo_import(WZconn *conn, const char *filename);
/* Copies an object into a client file; 1 on success, -1 on failure. */
int lo_export(WZconn *conn, Oid lobjId, const char *filename);

/* ---- Text helpers ---- */

/* Copies `length` bytes (stopping at a NUL) doubling quotes and
 * backslashes, NUL-terminates; `to` needs 2 * length + 1 bytes.  Returns
 * the length written.  It looks at single bytes: in an encoding whose
 * characters may end in a backslash byte (SJIS, BIG5, GBK, UHC, GB18030,
 * JOHAB) use WZescapeStringConn. */
size_t WZescapeString(char *to, const char *from, size_t length);
/* The same by whole characters of the connection's client encoding.  Text
 * that is not valid in it is not copied: `to` holds "", *error (when not
 * null) is 1 and WZerrorMessage says which bytes; else *error is 0.
 * Returns the length written. */
size_t WZescapeStringConn(WZconn *conn, char *to, const char *from, size_t length, int *error);
/* The bytes as bytea text for a string literal (malloc'd; *to_length
 * counts the NUL); null without memory. */
unsigned char *WZescapeBytea(const unsigned char *from, size_t from_length, size_t *to_length);
/* Length in bytes and display width of the character at s. */
int WZmblen(const unsigned char *s, int encoding);
int WZdsplen(const unsigned char *s, int encoding);
int zq_utf_mblen(const unsigned char *s);
/* Encoding id of a name, -1 when unknown. */
int zq_char_to_encoding(const char *name);
/* Name of an encoding id, "" when out of range. */
const char *zq_encoding_to_char(int encoding);
/* Encoding id of a name that may be a server encoding, else -1. */
int zq_valid_server_encoding(const char *name);
/* Installs a signal handler (restarting system calls, except for
 * SIGALRM); returns the previous one, or SIG_ERR. */
wzsigfunc wzsignal(int signo, wzsigfunc func);

#ifdef __cplusplus
}
#endif

#endif
