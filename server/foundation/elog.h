/*
 * Error reporting and the server log.
 *
 * A report is built in steps and carries a level:
 *
 *     ereport(ERROR, (errcode(ERRCODE_DIVISION_BY_ZERO), errmsg("division by zero")));
 *     elog(LOG, "checkpoint starting");      // SQLSTATE XX000 at ERROR and above
 *
 * Below ERROR the report goes to the server log and/or the client and control
 * returns.  ERROR throws a C++ exception (ZQErrorException) that unwinds to the
 * innermost catch point; inside a critical section it becomes PANIC, and with
 * no catch point (ZQ_exception_stack null) it becomes FATAL.  FATAL ends the
 * process through proc_exit; PANIC aborts it.
 *
 * A catch point:
 *
 *     ZQ_TRY();
 *     {
 *         ... code that may raise ERROR ...
 *     }
 *     ZQ_CATCH();
 *     {
 *         ... ZQ_exception_stack and error_context_stack are restored here;
 *         either ZQ_RE_THROW(), or recover: switch to a context of your own,
 *         EmitErrorReport() or CopyErrorData(), clean up, FlushErrorState() ...
 *     }
 *     ZQ_END_TRY();
 *
 * Leaving the protected block by return, break or continue is safe: the saved
 * stacks are restored by a guard object.  Never raise ERROR from a destructor
 * (destructors are noexcept: the process would terminate).
 */
#ifndef ZQ_FOUNDATION_ELOG_H
#define ZQ_FOUNDATION_ELOG_H

#include <cstdarg>
#include <exception>

#include "server/foundation/c.h"
#include "server/foundation/errcodes.h"

/* Report levels; the ordering matters. */
#define DEBUG5 10
#define DEBUG4 11
#define DEBUG3 12
#define DEBUG2 13
#define DEBUG1 14
#define LOG 15
#define COMMERROR 16 /* server log only, never sent to the client */
#define INFO 17      /* sent to the client whatever client_min_messages says */
#define NOTICE 18
#define WARNING 19
#define ERROR 20
#define FATAL 21
#define PANIC 22

/* ---- Building a report ---- */

bool errstart(int elevel, const char *filename, int lineno, const char *funcname);
void errfinish(int dummy, ...);

/* Tells the compiler that a report at a constant level >= ERROR never returns. */
#define ZQ_REPORT_NORETURN_IF_ERROR(elevel)                                                        \
    do {                                                                                           \
        if (__builtin_constant_p(elevel) && (elevel) >= ERROR)                                     \
            __builtin_unreachable();                                                               \
    } while (0)

#define ereport(elevel, rest)                                                                      \
    do {                                                                                           \
        if (errstart((elevel), __FILE__, __LINE__, __func__))                                      \
            errfinish rest;                                                                        \
        ZQ_REPORT_NORETURN_IF_ERROR(elevel);                                                       \
    } while (0)

int errcode(int sqlerrcode);
int errcode_for_file_access(void);
int errcode_for_socket_access(void);
int errmsg(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int errmsg_internal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int errdetail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int errhint(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int errcontext(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int errfunction(const char *funcname);
int errposition(int cursorpos);
int internalerrposition(int cursorpos);
int internalerrquery(const char *query);
int geterrposition(void);
int getinternalerrposition(void);

/* The short form: SQLSTATE stays the default (XX000 at ERROR and above). */
void elog_start(const char *filename, int lineno, const char *funcname);
void elog_finish(int elevel, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

#define elog(elevel, ...)                                                                          \
    do {                                                                                           \
        elog_start(__FILE__, __LINE__, __func__);                                                  \
        elog_finish((elevel), __VA_ARGS__);                                                        \
        ZQ_REPORT_NORETURN_IF_ERROR(elevel);                                                       \
    } while (0)

/* ---- One report ---- */

typedef struct ErrorData {
    int elevel;
    bool output_to_server;
    bool output_to_client;
    bool show_funcname;   /* protocol 2.0 messages put the function name first */
    const char *filename; /* source file, without directory */
    int lineno;
    const char *funcname;
    int sqlerrcode; /* packed SQLSTATE */
    char *message;
    char *detail;
    char *hint;
    char *context;   /* newline-separated context lines */
    int cursorpos;   /* 1-based position in the client's query, 0 = none */
    int internalpos; /* 1-based position in internalquery, 0 = none */
    char *internalquery;
    int saved_errno;
} ErrorData;

/* ---- Context callbacks ---- */

typedef struct ErrorContextFrame {
    struct ErrorContextFrame *previous;
    void (*callback)(void *arg);
    void *arg;
} ErrorContextFrame;

extern ErrorContextFrame *error_context_stack;

/* ---- Catch points ---- */

/* What ERROR throws.  The report itself stays on the error stack; what()
 * shows its message (for diagnostics such as a test framework's). */
struct ZQErrorException : std::exception {
    const char *what() const noexcept override;
};

/* One active catch point; ZQ_exception_stack points at the innermost one. */
typedef struct ZQCatchPoint {
    struct ZQCatchPoint *previous;
} ZQCatchPoint;

extern ZQCatchPoint *ZQ_exception_stack;

/* Installs a catch point for its lifetime and restores both stacks after. */
struct ZQCatchPointGuard {
    ZQCatchPoint point;
    ZQCatchPoint *saved_exception_stack;
    ErrorContextFrame *saved_context_stack;
    ZQCatchPointGuard()
        : saved_exception_stack(ZQ_exception_stack), saved_context_stack(error_context_stack)
    {
        point.previous = saved_exception_stack;
        ZQ_exception_stack = &point;
    }
    ~ZQCatchPointGuard()
    {
        ZQ_exception_stack = saved_exception_stack;
        error_context_stack = saved_context_stack;
    }
    ZQCatchPointGuard(const ZQCatchPointGuard &) = delete;
    ZQCatchPointGuard &operator=(const ZQCatchPointGuard &) = delete;
};

/* Plain blocks, not a loop, so that break and continue in the protected code
 * act on the caller's loop. */
#define ZQ_TRY()                                                                                   \
    {                                                                                              \
        try {                                                                                      \
            ZQCatchPointGuard zq_catch_guard_;

#define ZQ_CATCH()                                                                                 \
    }                                                                                              \
    catch (const ZQErrorException &)                                                               \
    {

#define ZQ_END_TRY()                                                                               \
    }                                                                                              \
    }

/* Passes the current error on to the next outer catch point. */
[[noreturn]] void zq_re_throw(void);
#define ZQ_RE_THROW() zq_re_throw()

/* ---- After an ERROR has been caught ---- */

void EmitErrorReport(void);
ErrorData *CopyErrorData(void);
void FreeErrorData(ErrorData *edata);
void FlushErrorState(void);
[[noreturn]] void ReThrowError(ErrorData *edata);

/* The five characters of a packed SQLSTATE (static buffer). */
char *unpack_sql_state(int sql_state);

/* Printed name of a level ("ERROR", "LOG", "???" ...). */
const char *error_severity(int elevel);

/*
 * Builds the ErrorResponse ('E') or NoticeResponse ('N') message of a report
 * into buf with the wire layer's message functions; the message type is left
 * in buf->cursor.  The field layout follows FrontendProtocol.
 */
struct StringInfoData;
void build_client_error_message(const ErrorData *edata, struct StringInfoData *buf);

/* Appends the expansion of log_line_prefix for the next log line to buf. */
void log_line_prefix(struct StringInfoData *buf);

/* ---- Other entry points ---- */

/* Formats directly onto standard error, for use before (or without) the
 * error machinery. */
void write_stderr(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* Redirects standard error (and maybe standard output) to OutputFileName. */
void DebugFileOpen(void);

/* Stores syslog ident and facility; reopens the connection when they change. */
void set_syslog_parameters(const char *ident, int facility);
/* The syslog facility in use (LOG_LOCAL0 .. LOG_LOCAL7). */
extern int syslog_facility;

/*
 * Sends one log text to syslog, split into numbered chunks of at most 128
 * bytes when it is longer or holds newlines.  The chunks go through
 * syslog_line_sender (by default the C library's syslog), which tests replace.
 */
void write_syslog(int level, const char *line);
typedef void (*syslog_line_sender_type)(int priority, const char *line);
extern syslog_line_sender_type syslog_line_sender;

/* ---- Settings read by the error machinery ---- */

typedef enum ZQErrorVerbosity {
    ZQERROR_TERSE = 0,
    ZQERROR_DEFAULT = 1,
    ZQERROR_VERBOSE = 2
} ZQErrorVerbosity;

#define LOG_DESTINATION_STDERR 1
#define LOG_DESTINATION_SYSLOG 2

extern int log_min_messages;
extern int client_min_messages;
extern int log_min_error_statement;
extern int Log_error_verbosity;
extern char *Log_line_prefix;
extern int Log_destination;
extern bool ExitOnAnyError;

#endif
