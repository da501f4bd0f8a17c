/*
 * Error reporting and the server log.
 *
 * Reports are built on a small stack of ErrorData records (several can be
 * open at once, e.g. a NOTICE raised while a context line is formatted).
 * errstart decides, from the level and the settings, whether the report goes
 * to the server log and/or the client and pushes a record; the err* calls fill
 * it in ErrorContext; errfinish runs the context callbacks and then acts on the
 * level: below ERROR the report is emitted and popped, ERROR throws
 * ZQErrorException to the innermost catch point (the report stays on the
 * stack for it), FATAL emits and ends the process through proc_exit, PANIC
 * emits and aborts.
 *
 * The machinery must work when memory is exhausted (ErrorContext keeps an
 * 8 KB block), while another report is being made (recursion_depth), and
 * before the configuration has been read (the settings below start at their
 * built-in defaults).
 */
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include "server/foundation/elog.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/stringinfo.h"
#include "server/process/libzq_be.h"
#include "server/process/syslogger.h"
#include "server/process/wire.h"
#include "server/foundation/wzformat.h"
#include "server/storage/ipc.h"
#include "server/transam/xact.h"

// Head of a linked list of frames, innermost first. errfinish walks it through the previous
// pointers and calls each callback; code that must keep callbacks from running sets it to null.
ErrorContextFrame *error_context_stack = nullptr;
// While this is null there is nobody to throw to, so errstart turns an ERROR into a FATAL and
// zq_re_throw ends the process.
ZQCatchPoint *ZQ_exception_stack = nullptr;

/* Settings (pointed at by the configuration table); built-in defaults. */
int log_min_messages = NOTICE;
// INFO ignores this threshold and COMMERROR is withheld whatever its value; see
// is_client_level_output.
int client_min_messages = NOTICE;
// With PANIC as the default, the STATEMENT line appears only for PANIC reports until the setting
// is lowered.
int log_min_error_statement = PANIC;
int Log_error_verbosity = ZQERROR_VERBOSE;
char *Log_line_prefix = nullptr;
// A set of bits, tested one by one, so syslog and stderr can both be active.
int Log_destination = LOG_DESTINATION_STDERR;
// When set, errstart promotes each ERROR to FATAL, even if a catch point exists.
bool ExitOnAnyError = false;

// Allocated with strdup and owned by set_syslog_parameters, which frees it only after closing the
// connection.
static char *syslog_ident = nullptr; /* null means "zequanto" */
/* The facility in use; changed only through set_syslog_parameters, which
 * reopens the syslog connection when it differs. */
int syslog_facility = LOG_LOCAL0;
// The connection is opened by the first line sent. Clearing this flag makes the next line open it
// again with the current name and facility.
static bool openlog_done = false;

// Open reports occupy indexes 0 to 4; a sixth nested one is treated as an error loop and becomes a
// PANIC.
#define ERRORDATA_STACK_SIZE 5
static ErrorData errordata[ERRORDATA_STACK_SIZE];
// Index of the innermost open report, which the err* calls work on; -1 means that none is open.
static int errordata_stack_depth = -1;
// Counts how many of the reporting functions are active inside one another. It is raised while
// they work and lowered before they return or throw, so a non-zero value in errstart means the
// machinery itself raised the new report.
static int recursion_depth = 0;

/* Longest text sent to syslog in one message. */
#define ZQ_SYSLOG_LIMIT 128

static void send_message_to_server_log(ErrorData *edata);
static void send_message_to_frontend(ErrorData *edata);
static char *expand_fmt_string(const char *fmt, const ErrorData *edata);
static const char *useful_strerror(int errnum);
static void append_with_tabs(StringInfo buf, const char *str);
static void default_syslog_sender(int priority, const char *line);

// write_syslog sends its finished, numbered lines through this pointer, so another sender can be
// put in place without touching the splitting code.
syslog_line_sender_type syslog_line_sender = default_syslog_sender;

/* Every report-building call first checks that a report is open. */
#define CHECK_STACK_DEPTH()                                                                        \
    do {                                                                                           \
        if (errordata_stack_depth < 0) {                                                           \
            errordata_stack_depth = -1;                                                            \
            ereport(ERROR, (errmsg_internal("errstart was not called")));                          \
        }                                                                                          \
    } while (0)

// The exception object carries no text of its own; the message is read from the top of the report
// stack at the time of the call. After FlushErrorState the answer is just "ERROR", and a pointer
// obtained earlier no longer refers to live memory.
const char *ZQErrorException::what() const noexcept
{
    if (errordata_stack_depth >= 0 && errordata[errordata_stack_depth].message != nullptr)
        return errordata[errordata_stack_depth].message;
    return "ERROR";
}

/* ---- Routing decisions ---- */

static bool is_log_level_output(int elevel)
{
    // LOG needs its own rule here because its rank for the server log differs from its numeric
    // place. With log_min_messages at ERROR, a LOG report is still written.
    if (IsZequhubEnvironment) {
        /* For the server log LOG ranks between ERROR and FATAL. */
        if (elevel == LOG || elevel == COMMERROR)
            return log_min_messages == LOG || log_min_messages <= ERROR;
        // With the threshold at LOG, an ERROR is left out while FATAL and PANIC are written, since
        // LOG ranks above ERROR here.
        if (log_min_messages == LOG)
            return elevel >= FATAL;
        return elevel >= log_min_messages;
    }
    // Outside that environment the plain numeric order of the levels decides, for LOG too.
    return elevel >= log_min_messages;
}

static bool is_client_level_output(int elevel)
{
    // COMMERROR is kept from the client in every case, and nothing is sent unless output goes to a
    // remote client.
    if (whereToSendOutput != DestRemote || elevel == COMMERROR)
        return false;
    /* A client that is not yet authenticated learns only of errors. */
    if (ClientAuthInProgress)
        return elevel >= ERROR;
    // INFO passes even when client_min_messages is set higher, for instance to ERROR.
    return elevel >= client_min_messages || elevel == INFO;
}

static const char *strip_directory(const char *filename)
{
    if (filename == nullptr)
        return nullptr;
    // "server/foundation/elog.cpp" becomes "elog.cpp". The result points into the given string, so
    // nothing is allocated and the string must outlive the result.
    const char *slash = strrchr(filename, '/');
    return slash ? slash + 1 : filename;
}

/* ---- Building a report ---- */

bool errstart(int elevel, const char *filename, int lineno, const char *funcname)
{
    // Taken before anything else, because the calls below may change errno, while "%m" and the
    // errcode_for_* functions need the value the caller failed with.
    int saved_errno = errno;

    /* Reports made before the program set up its contexts still work. */
    if (ErrorContext == nullptr)
        MemoryContextInit();

    // The level is settled before routing, because promotion changes who gets to see the report.
    // The critical section test comes first: an ERROR there becomes a PANIC and so skips the test
    // for a catch point.
    if (elevel >= ERROR) {
        if (CritSectionCount > 0)
            elevel = PANIC;
        if (elevel == ERROR &&
            (ZQ_exception_stack == nullptr || ExitOnAnyError || proc_exit_inprogress))
            elevel = FATAL;
        /* Never downgrade a FATAL or PANIC that this report interrupts. */
        for (int i = 0; i <= errordata_stack_depth; i++) {
            // A plain ERROR raised while a FATAL report is still open becomes FATAL itself, so it
            // cannot be thrown to a catch point and let the process carry on.
            if (errordata[i].elevel > elevel)
                elevel = errordata[i].elevel;
        }
    }

    // Both decisions are stored in the entry, and EmitErrorReport acts on them later without
    // looking at the settings again.
    bool output_to_server = is_log_level_output(elevel);
    bool output_to_client = is_client_level_output(elevel);

    // On false nothing has been pushed, so the caller must skip the err* calls and errfinish.
    // ERROR and above go on even if nobody would see the report, since errfinish still has to
    // throw or end the process.
    if (elevel < ERROR && !output_to_server && !output_to_client)
        return false;

    // The depth is raised for every level, the reset is for errors only. Take a callback that
    // keeps failing: errfinish makes the depth 1 and the nested errstart 2, then back to 1; the
    // nested errfinish makes it 2, and the next failure reaches 3, which drops the callbacks.
    if (recursion_depth++ > 0 && elevel >= ERROR) {
        /* The report being made will never be finished. */
        MemoryContextReset(ErrorContext);
        /* A failing context callback is not called again. */
        if (recursion_depth > 2)
            error_context_stack = nullptr;
    }

    // The depth goes back to -1 before the PANIC is raised, so that report finds room in slot 0
    // instead of overflowing again.
    if (++errordata_stack_depth >= ERRORDATA_STACK_SIZE) {
        /* A loop of errors during error recovery. */
        errordata_stack_depth = -1;
        ereport(PANIC, (errmsg_internal("ERRORDATA_STACK_SIZE exceeded")));
    }

    ErrorData *edata = &errordata[errordata_stack_depth];
    // Zero is the "not given" state of every field: null texts are skipped and positions of 0 are
    // not printed.
    memset(edata, 0, sizeof(ErrorData));
    edata->elevel = elevel;
    edata->output_to_server = output_to_server;
    edata->output_to_client = output_to_client;
    // Only the pointers to the file and function names are kept, not copies, so both strings must
    // outlive the report.
    edata->filename = strip_directory(filename);
    edata->lineno = lineno;
    edata->funcname = funcname;
    // A default by level that holds unless errcode or one of the errcode_for_* calls replaces it.
    if (elevel >= ERROR)
        edata->sqlerrcode = ERRCODE_INTERNAL_ERROR;
    else if (elevel == WARNING)
        edata->sqlerrcode = ERRCODE_WARNING;
    else
        edata->sqlerrcode = ERRCODE_SUCCESSFUL_COMPLETION;
    edata->saved_errno = saved_errno;

    // Undoes the increment above, so that an error raised while the caller evaluates its arguments
    // does not count as a failure of the machinery.
    recursion_depth--;
    return true;
}

// Frees only the five texts that are allocated for a report. The file and function names are
// borrowed pointers and must stay out of this list.
static void free_report_strings(ErrorData *edata)
{
    if (edata->message)
        pfree(edata->message);
    if (edata->detail)
        pfree(edata->detail);
    if (edata->hint)
        pfree(edata->hint);
    if (edata->context)
        pfree(edata->context);
    if (edata->internalquery)
        pfree(edata->internalquery);
}

// Completes the top entry. It returns to the caller only for levels below ERROR; otherwise control
// leaves by a throw, by proc_exit or by abort.
void errfinish(int dummy, ...)
{
    (void)dummy;
    // Held up while the callbacks and the output run, so that errstart recognises an error raised
    // by them as recursion.
    recursion_depth++;
    CHECK_STACK_DEPTH();
    ErrorData *edata = &errordata[errordata_stack_depth];
    // The callbacks run with ErrorContext current, so what they allocate there by default goes
    // away when that context is reset.
    MemoryContext oldcontext = MemoryContextSwitchTo(ErrorContext);

    /* Context lines, innermost first. */
    for (ErrorContextFrame *econtext = error_context_stack; econtext != nullptr;
         econtext = econtext->previous)
        (*econtext->callback)(econtext->arg);

    // Kept in a local because the tests further down run after the entry has been freed and
    // popped.
    int elevel = edata->elevel;

    if (elevel == ERROR) {
        if (ZQ_exception_stack != nullptr) {
            // The throw leaves the code that raised these counts without running the matching
            // decrements, so they are put back to their resting values here.
            ImmediateInterruptOK = false;
            InterruptHoldoffCount = 0;
            CritSectionCount = 0;
            recursion_depth--;
            /* ErrorContext stays current; the report stays for the catch point. */
            throw ZQErrorException();
        }
        /* The catch point went away while the report was being made. */
        elevel = edata->elevel = FATAL;
    }

    /* Let a fatal message get through an old-protocol COPY OUT. */
    if (elevel >= FATAL && whereToSendOutput == DestRemote)
        wz_endcopyout(true);

    // Works on the top of the stack, so it has to come before the texts are freed and the entry is
    // popped.
    EmitErrorReport();

    free_report_strings(edata);
    errordata_stack_depth--;
    MemoryContextSwitchTo(oldcontext);
    recursion_depth--;

    if (elevel == FATAL) {
        ImmediateInterruptOK = false;
        /* A start-up failure: the client disconnects on receipt. */
        if (ZQ_exception_stack == nullptr && whereToSendOutput == DestRemote)
            whereToSendOutput = DestNone;
        // Buffered output is pushed out before the process starts to shut down.
        fflush(stdout);
        fflush(stderr);
        // The status is 0 only for a process under the zequhub that is not the startup process and
        // was not already exiting; in the other cases it is 1.
        proc_exit((proc_exit_inprogress || !IsUnderZequhub || AmStartupProcess) ? 1 : 0);
    }

    // abort raises SIGABRT and does not go through proc_exit, hence the explicit flushes first.
    if (elevel >= PANIC) {
        ImmediateInterruptOK = false;
        fflush(stdout);
        fflush(stderr);
        abort();
    }
}

// Like the other err* calls it returns a dummy 0, so that it can stand in the parenthesised comma
// list given to ereport.
int errcode(int sqlerrcode)
{
    CHECK_STACK_DEPTH();
    errordata[errordata_stack_depth].sqlerrcode = sqlerrcode;
    return 0;
}

// Chooses the SQL state from the errno saved by errstart, not from the live one, which other calls
// in the same ereport may have changed. An errno not listed gives ERRCODE_INTERNAL_ERROR.
int errcode_for_file_access(void)
{
    CHECK_STACK_DEPTH();
    ErrorData *edata = &errordata[errordata_stack_depth];
    switch (edata->saved_errno) {
    case EPERM:
    case EACCES:
    case EROFS:
        edata->sqlerrcode = ERRCODE_INSUFFICIENT_PRIVILEGE;
        break;
    case ENOENT:
        edata->sqlerrcode = ERRCODE_UNDEFINED_FILE;
        break;
    case EEXIST:
        edata->sqlerrcode = ERRCODE_DUPLICATE_FILE;
        break;
    case ENOTDIR:
    case EISDIR:
    case ENOTEMPTY:
        edata->sqlerrcode = ERRCODE_WRONG_OBJECT_TYPE;
        break;
    case ENOSPC:
        edata->sqlerrcode = ERRCODE_DISK_FULL;
        break;
    case ENFILE:
    case EMFILE:
        edata->sqlerrcode = ERRCODE_INSUFFICIENT_RESOURCES;
        break;
    case EIO:
        edata->sqlerrcode = ERRCODE_IO_ERROR;
        break;
    default:
        edata->sqlerrcode = ERRCODE_INTERNAL_ERROR;
        break;
    }
    return 0;
}

// The same scheme for socket calls: a broken pipe or a reset connection counts as a connection
// failure, all else as an internal error.
int errcode_for_socket_access(void)
{
    CHECK_STACK_DEPTH();
    ErrorData *edata = &errordata[errordata_stack_depth];
    switch (edata->saved_errno) {
    case EPIPE:
    case ECONNRESET:
        edata->sqlerrcode = ERRCODE_CONNECTION_FAILURE;
        break;
    default:
        edata->sqlerrcode = ERRCODE_INTERNAL_ERROR;
        break;
    }
    return 0;
}

/*
 * Formats fmt with args into a new string in ErrorContext, "%m" standing for
 * the text of the report's saved errno.
 */
static char *format_report_text(const ErrorData *edata, const char *fmt, va_list args)
{
    // "%m" is expanded first, so the formatter below meets only conversions that match the
    // arguments.
    char *expanded = expand_fmt_string(fmt, edata);
    StringInfoData buf;
    initStringInfo(&buf);
    // Retries with a bigger buffer until the text fits. Formatting uses up a va_list, so each
    // attempt works on a fresh copy and args itself stays usable for the next round.
    for (;;) {
        va_list attempt;
        va_copy(attempt, args);
        bool success = appendStringInfoVA(&buf, expanded, attempt);
        va_end(attempt);
        if (success)
            break;
        enlargeStringInfo(&buf, buf.maxlen);
    }
    // Keeps a copy of just the needed size and gives back the working buffer. Everything lands in
    // ErrorContext because set_report_field has made it current.
    char *result = pstrdup(buf.data);
    pfree(buf.data);
    pfree(expanded);
    return result;
}

/* Sets (or, for context, appends a line to) one text field of the report. */
static void set_report_field(char **field, bool append_line, const char *fmt, va_list args)
{
    CHECK_STACK_DEPTH();
    ErrorData *edata = &errordata[errordata_stack_depth];
    // An error while formatting, such as running out of memory, must look like recursion to
    // errstart.
    recursion_depth++;
    MemoryContext oldcontext = MemoryContextSwitchTo(ErrorContext);

    char *text = format_report_text(edata, fmt, args);
    // Context grows from one call to the next: "a" followed by "b" gives "a\nb". The callbacks run
    // innermost first, so the innermost line ends up on top.
    if (append_line && *field != nullptr) {
        StringInfoData buf;
        initStringInfo(&buf);
        appendStringInfo(&buf, "%s\n%s", *field, text);
        pfree(text);
        text = pstrdup(buf.data);
        pfree(buf.data);
    }
    // The old text can go only now, since the append above still reads it.
    if (*field != nullptr)
        pfree(*field);
    *field = text;

    MemoryContextSwitchTo(oldcontext);
    recursion_depth--;
}

// A macro because va_start must run in the variadic function itself; it expects that function's
// last named parameter to be called fmt. The depth check comes before the field's address is
// taken, as an index of -1 would point outside the array.
#define SET_FIELD(field_name, append_line)                                                         \
    do {                                                                                           \
        CHECK_STACK_DEPTH();                                                                       \
        va_list args;                                                                              \
        va_start(args, fmt);                                                                       \
        set_report_field(&errordata[errordata_stack_depth].field_name, (append_line), fmt, args);  \
        va_end(args);                                                                              \
    } while (0)

int errmsg(const char *fmt, ...)
{
    SET_FIELD(message, false);
    return 0;
}

// Does exactly what errmsg does at this point; the difference is only in the name used at the call
// site.
int errmsg_internal(const char *fmt, ...)
{
    SET_FIELD(message, false);
    return 0;
}

int errdetail(const char *fmt, ...)
{
    SET_FIELD(detail, false);
    return 0;
}

int errhint(const char *fmt, ...)
{
    SET_FIELD(hint, false);
    return 0;
}

// The one text call that adds to its field instead of replacing it, so several callbacks can each
// contribute a line.
int errcontext(const char *fmt, ...)
{
    SET_FIELD(context, true);
    return 0;
}

// Replaces the name recorded by errstart and marks it for display. Only the old-protocol client
// message looks at that mark.
int errfunction(const char *funcname)
{
    CHECK_STACK_DEPTH();
    ErrorData *edata = &errordata[errordata_stack_depth];
    edata->funcname = funcname;
    edata->show_funcname = true;
    return 0;
}

// Positions count from 1 as far as the output is concerned: a value of 0 or less is treated as
// absent and not printed.
int errposition(int cursorpos)
{
    CHECK_STACK_DEPTH();
    errordata[errordata_stack_depth].cursorpos = cursorpos;
    return 0;
}

// In the server log and the old-protocol message this position is used only if errposition gave
// none; the newer protocol sends both.
int internalerrposition(int cursorpos)
{
    CHECK_STACK_DEPTH();
    errordata[errordata_stack_depth].internalpos = cursorpos;
    return 0;
}

// Passing null clears a query set earlier. The copy goes to ErrorContext whatever context is
// current, so it lasts as long as the other texts of the report.
int internalerrquery(const char *query)
{
    CHECK_STACK_DEPTH();
    ErrorData *edata = &errordata[errordata_stack_depth];
    if (edata->internalquery) {
        pfree(edata->internalquery);
        edata->internalquery = nullptr;
    }
    if (query)
        edata->internalquery = MemoryContextStrdup(ErrorContext, query);
    return 0;
}

// Gives 0 if no position has been set, because errstart zeroes the entry.
int geterrposition(void)
{
    CHECK_STACK_DEPTH();
    return errordata[errordata_stack_depth].cursorpos;
}

int getinternalerrposition(void)
{
    CHECK_STACK_DEPTH();
    return errordata[errordata_stack_depth].internalpos;
}

/* ---- The short form ---- */

void elog_start(const char *filename, int lineno, const char *funcname)
{
    // The arguments of the message are evaluated between elog_start and elog_finish and may change
    // errno, so it is saved here.
    int saved_errno = errno;
    if (ErrorContext == nullptr)
        MemoryContextInit();
    // Reserves a slot that only carries the source location and errno until elog_finish takes them
    // out. Each elog_start therefore needs its elog_finish.
    if (++errordata_stack_depth >= ERRORDATA_STACK_SIZE) {
        errordata_stack_depth = -1;
        ereport(PANIC, (errmsg_internal("ERRORDATA_STACK_SIZE exceeded")));
    }
    /* Nothing else of an earlier report in this slot may show through: a
     * report raised while the arguments are evaluated reads the levels of
     * the entries below it. */
    ErrorData *edata = &errordata[errordata_stack_depth];
    memset(edata, 0, sizeof(ErrorData));
    edata->filename = filename;
    edata->lineno = lineno;
    edata->funcname = funcname;
    edata->saved_errno = saved_errno;
}

void elog_finish(int elevel, const char *fmt, ...)
{
    CHECK_STACK_DEPTH();
    ErrorData *edata = &errordata[errordata_stack_depth];
    // Copied out first, because errstart will push into this same slot and zero it.
    const char *filename = edata->filename;
    int lineno = edata->lineno;
    const char *funcname = edata->funcname;

    errordata_stack_depth--;
    // errstart saves errno as its first step, so putting the old value back makes "%m" show the
    // error that was current at elog_start.
    errno = edata->saved_errno;
    // A report nobody wants ends here, with the reserved slot already released and the text not
    // formatted.
    if (!errstart(elevel, filename, lineno, funcname))
        return;

    va_list args;
    va_start(args, fmt);
    set_report_field(&errordata[errordata_stack_depth].message, false, fmt, args);
    va_end(args);

    errfinish(0);
}

/* ---- After an ERROR has been caught ---- */

void EmitErrorReport(void)
{
    recursion_depth++;
    CHECK_STACK_DEPTH();
    ErrorData *edata = &errordata[errordata_stack_depth];
    MemoryContext oldcontext = MemoryContextSwitchTo(ErrorContext);

    // The log is written before the client is contacted, so the report is already recorded if
    // sending it fails. The entry stays on the stack; errfinish or the code that caught the error
    // removes it.
    if (edata->output_to_server)
        send_message_to_server_log(edata);
    if (edata->output_to_client)
        send_message_to_frontend(edata);

    MemoryContextSwitchTo(oldcontext);
    recursion_depth--;
}

// Makes a copy that survives FlushErrorState. It is allocated in the current context, and
// errfinish leaves ErrorContext current when it throws, so the caller must switch to a
// longer-lived context before calling this.
ErrorData *CopyErrorData(void)
{
    CHECK_STACK_DEPTH();
    const ErrorData *edata = &errordata[errordata_stack_depth];
    ErrorData *newedata = palloc_object(ErrorData);
    // The structure copy shares its text pointers with the stack entry; each text is then
    // duplicated so that the two can be freed separately.
    memcpy(newedata, edata, sizeof(ErrorData));
    if (newedata->message)
        newedata->message = pstrdup(newedata->message);
    if (newedata->detail)
        newedata->detail = pstrdup(newedata->detail);
    if (newedata->hint)
        newedata->hint = pstrdup(newedata->hint);
    if (newedata->context)
        newedata->context = pstrdup(newedata->context);
    if (newedata->internalquery)
        newedata->internalquery = pstrdup(newedata->internalquery);
    return newedata;
}

// For copies made by CopyErrorData. An entry of the report stack must not be passed, since it lies
// in a static array that pfree cannot release.
void FreeErrorData(ErrorData *edata)
{
    free_report_strings(edata);
    pfree(edata);
}

// Closes all open reports at once, not only the top one, and ends error recovery. Whatever is
// still needed from a report must be emitted or copied beforehand.
void FlushErrorState(void)
{
    errordata_stack_depth = -1;
    recursion_depth = 0;
    MemoryContextResetAndDeleteChildren(ErrorContext);
}

// Pushes a saved report back on the stack and throws it to the next catch point. It does not go
// through errfinish when there is one, so the context callbacks do not run a second time. The
// caller's copy is not freed.
void ReThrowError(ErrorData *edata)
{
    recursion_depth++;
    // Not switched back, which leaves the catch point in the same state as a throw from errfinish.
    MemoryContextSwitchTo(ErrorContext);

    if (++errordata_stack_depth >= ERRORDATA_STACK_SIZE) {
        errordata_stack_depth = -1;
        ereport(PANIC, (errmsg_internal("ERRORDATA_STACK_SIZE exceeded")));
    }
    ErrorData *newedata = &errordata[errordata_stack_depth];
    memcpy(newedata, edata, sizeof(ErrorData));
    if (newedata->message)
        newedata->message = pstrdup(newedata->message);
    if (newedata->detail)
        newedata->detail = pstrdup(newedata->detail);
    if (newedata->hint)
        newedata->hint = pstrdup(newedata->hint);
    if (newedata->context)
        newedata->context = pstrdup(newedata->context);
    if (newedata->internalquery)
        newedata->internalquery = pstrdup(newedata->internalquery);

    // Lowered before the call, because zq_re_throw does not return here.
    recursion_depth--;
    zq_re_throw();
}

// Needs the report still on the stack, as the exception itself carries nothing, and
// ZQ_exception_stack must already point at the outer catch point.
void zq_re_throw(void)
{
    if (ZQ_exception_stack != nullptr)
        throw ZQErrorException();

    /* No outer catch point: the error ends the process.  Its context lines
     * have been added already. */
    CHECK_STACK_DEPTH();
    ErrorData *edata = &errordata[errordata_stack_depth];
    // The routing was decided for a plain ERROR, so it is worked out again for the raised level.
    // With the level now above ERROR, errfinish cannot throw.
    edata->elevel = CritSectionCount > 0 ? PANIC : FATAL;
    edata->output_to_server = is_log_level_output(edata->elevel);
    edata->output_to_client = is_client_level_output(edata->elevel);
    error_context_stack = nullptr;
    errfinish(0);
    abort(); /* not reached: FATAL and PANIC do not return */
}

/* ---- Text helpers ---- */

/* Copies fmt, with every "%m" replaced by the saved errno's text (its '%'
 * doubled so that it prints literally); other "%x" pairs are kept as they are. */
static char *expand_fmt_string(const char *fmt, const ErrorData *edata)
{
    StringInfoData buf;
    initStringInfo(&buf);
    for (const char *cp = fmt; *cp; cp++) {
        // A '%' is taken together with the character after it, so "%%m" stays "%%m" and is not
        // mistaken for "%m". A single '%' at the very end goes through the other branch unchanged.
        if (cp[0] == '%' && cp[1] != '\0') {
            cp++;
            if (*cp == 'm') {
                for (const char *cp2 = useful_strerror(edata->saved_errno); *cp2; cp2++) {
                    if (*cp2 == '%')
                        appendStringInfoCharMacro(&buf, '%');
                    appendStringInfoCharMacro(&buf, *cp2);
                }
            } else {
                appendStringInfoCharMacro(&buf, '%');
                appendStringInfoCharMacro(&buf, *cp);
            }
        } else {
            appendStringInfoCharMacro(&buf, *cp);
        }
    }
    // The buffer belongs to the caller, which frees it with pfree.
    return buf.data;
}

static const char *useful_strerror(int errnum)
{
    // Reused by the next call that needs it. The fixed words take 23 characters, an int at most 11
    // and the terminator one, 35 in all, so 48 is enough.
    static char errorstr_buf[48];
    const char *str = strerror(errnum);
    if (str == nullptr || *str == '\0') {
        snprintf(errorstr_buf, sizeof(errorstr_buf), "operating system error %d", errnum);
        str = errorstr_buf;
    }
    return str;
}

// The five debug levels share one word and COMMERROR shows as LOG. The results are string
// constants and must not be freed.
const char *error_severity(int elevel)
{
    switch (elevel) {
    case DEBUG1:
    case DEBUG2:
    case DEBUG3:
    case DEBUG4:
    case DEBUG5:
        return "DEBUG";
    case LOG:
    case COMMERROR:
        return "LOG";
    case INFO:
        return "INFO";
    case NOTICE:
        return "NOTICE";
    case WARNING:
        return "WARNING";
    case ERROR:
        return "ERROR";
    case FATAL:
        return "FATAL";
    case PANIC:
        return "PANIC";
    default:
        return "???";
    }
}

// The code packs five characters at six bits each, the first in the lowest bits, so the loop
// shifts right after each one. The result is a static buffer that the next call overwrites.
char *unpack_sql_state(int sql_state)
{
    static char buf[12];
    for (int i = 0; i < 5; i++) {
        buf[i] = (char)ZQ_UNSIXBIT(sql_state);
        sql_state >>= 6;
    }
    buf[5] = '\0';
    return buf;
}

/* Appends str, following every newline in it with a tab. */
static void append_with_tabs(StringInfo buf, const char *str)
{
    char ch;
    // "a\nb" comes out as "a\n\tb", so a continuation line of one text can be told from the start
    // of the next entry.
    while ((ch = *str++) != '\0') {
        appendStringInfoCharMacro(buf, ch);
        if (ch == '\n')
            appendStringInfoCharMacro(buf, '\t');
    }
}

/* ---- The server log ---- */

/* Top-level transaction id for %x: 0 outside a transaction. */
static TransactionId current_top_transaction_id(void)
{
    return IsTransactionState() ? GetTopTransactionId() : InvalidTransactionId;
}

static void append_formatted_time(StringInfo buf, time_t stamp, const char *format)
{
    char strfbuf[128];
    struct tm *tm = localtime(&stamp);
    // strftime returns 0 when the result does not fit; its buffer is then undefined and nothing is
    // appended.
    if (tm == nullptr || strftime(strfbuf, sizeof(strfbuf), format, tm) == 0)
        return;
    appendStringInfoString(buf, strfbuf);
}

// Called once for each labelled part of a report, not once per report: a message with a DETAIL
// part uses up two values of the line counter.
void log_line_prefix(StringInfo buf)
{
    /* The counter restarts in each new process (a forked child starts at 1). */
    static long log_line_number = 0;
    static int log_my_pid = 0;

    // A forked child inherits the static counter, and the changed process id is what shows that it
    // has to start over.
    if (log_my_pid != MyProcPid) {
        log_line_number = 0;
        log_my_pid = MyProcPid;
    }
    // Counted even when no prefix is configured, so the numbers stay in step if one is set later.
    log_line_number++;

    if (Log_line_prefix == nullptr)
        return;

    int format_len = (int)strlen(Log_line_prefix);
    for (int i = 0; i < format_len; i++) {
        if (Log_line_prefix[i] != '%') {
            appendStringInfoChar(buf, Log_line_prefix[i]);
            continue;
        }
        i++;
        if (i >= format_len)
            break; /* a '%' at the end produces nothing */

        switch (Log_line_prefix[i]) {
        case 'c':
            // Session start and process id, both in hexadecimal and joined by a dot. Processes
            // without a client connection print nothing here.
            if (MyProcPort)
                appendStringInfo(buf, "%lx.%x", (long)MyProcPort->session_start.tv_sec,
                                 (unsigned)MyProcPid);
            break;
        case 'd':
            if (MyProcPort) {
                const char *dbname = MyProcPort->database_name;
                appendStringInfoString(buf, (dbname == nullptr || *dbname == '\0') ? "[unknown]"
                                                                                   : dbname);
            }
            break;
        case 'h':
            if (MyProcPort && MyProcPort->remote_host)
                appendStringInfoString(buf, MyProcPort->remote_host);
            break;
        case 'i':
            /* The process title's activity part is not kept on this platform. */
            break;
        case 'l':
            appendStringInfo(buf, "%ld", log_line_number);
            break;
        case 'm': {
            struct timeval tv;
            gettimeofday(&tv, nullptr);
            time_t stamp = tv.tv_sec;
            char strfbuf[128];
            struct tm *tm = localtime(&stamp);
            // Date and time take 19 characters and the spaces another 5, so a result under 24 is
            // incomplete and is dropped.
            if (tm != nullptr &&
                strftime(strfbuf, sizeof(strfbuf), "%Y-%m-%d %H:%M:%S     %Z", tm) >= 24) {
                /* Milliseconds go over the first four of the five spaces. */
                char msbuf[8];
                snprintf(msbuf, sizeof(msbuf), ".%03d", (int)(tv.tv_usec / 1000));
                // Copies four characters without a terminator, which keeps the rest of the string
                // intact. With tv_usec at 7250 they are ".007", stored at offsets 19 to 22; the
                // space at 23 still separates the time zone.
                memcpy(strfbuf + 19, msbuf, 4);
                appendStringInfoString(buf, strfbuf);
            }
            break;
        }
        case 'p':
            appendStringInfo(buf, "%d", MyProcPid);
            break;
        case 'q':
            /* The rest of the prefix is only for processes with a client. */
            if (MyProcPort == nullptr)
                i = format_len;
            break;
        case 'r':
            if (MyProcPort && MyProcPort->remote_host) {
                appendStringInfoString(buf, MyProcPort->remote_host);
                if (MyProcPort->remote_port && MyProcPort->remote_port[0] != '\0')
                    appendStringInfo(buf, "(%s)", MyProcPort->remote_port);
            }
            break;
        case 's':
            if (MyProcPort)
                append_formatted_time(buf, MyProcPort->session_start.tv_sec,
                                      "%Y-%m-%d %H:%M:%S %Z");
            break;
        case 't':
            append_formatted_time(buf, time(nullptr), "%Y-%m-%d %H:%M:%S %Z");
            break;
        case 'u':
            if (MyProcPort) {
                const char *username = MyProcPort->user_name;
                appendStringInfoString(buf, (username == nullptr || *username == '\0') ? "[unknown]"
                                                                                       : username);
            }
            break;
        case 'x':
            if (MyProcPort)
                appendStringInfo(buf, "%u", current_top_transaction_id());
            break;
        case '%':
            appendStringInfoChar(buf, '%');
            break;
        default:
            break;
        }
    }
}

// Builds the whole report in one buffer, each part with its own prefix, and then hands the same
// text to every destination that applies.
static void send_message_to_server_log(ErrorData *edata)
{
    StringInfoData buf;
    initStringInfo(&buf);

    log_line_prefix(&buf);
    appendStringInfo(&buf, "%s:  ", error_severity(edata->elevel));
    if (Log_error_verbosity >= ZQERROR_VERBOSE)
        appendStringInfo(&buf, "%s: ", unpack_sql_state(edata->sqlerrcode));
    append_with_tabs(&buf, edata->message ? edata->message : "missing error text");
    // The position in the client's statement wins; the one in an internal query is used only when
    // the first is absent.
    if (edata->cursorpos > 0)
        appendStringInfo(&buf, " at character %d", edata->cursorpos);
    else if (edata->internalpos > 0)
        appendStringInfo(&buf, " at character %d", edata->internalpos);
    appendStringInfoChar(&buf, '\n');

    // Below this verbosity only the first line is written, and possibly the STATEMENT part, whose
    // test stands outside this block.
    if (Log_error_verbosity >= ZQERROR_DEFAULT) {
        const struct {
            const char *label;
            const char *text;
        } extras[] = {{"DETAIL:  ", edata->detail},
                      {"HINT:  ", edata->hint},
                      {"QUERY:  ", edata->internalquery},
                      {"CONTEXT:  ", edata->context}};
        // The order of the table is the order in the log, and parts that were not supplied take
        // neither a line nor a line number.
        for (const auto &extra : extras) {
            if (extra.text == nullptr)
                continue;
            log_line_prefix(&buf);
            appendStringInfoString(&buf, extra.label);
            append_with_tabs(&buf, extra.text);
            appendStringInfoChar(&buf, '\n');
        }
        if (Log_error_verbosity >= ZQERROR_VERBOSE) {
            if (edata->funcname && edata->filename) {
                log_line_prefix(&buf);
                appendStringInfo(&buf, "LOCATION:  %s, %s:%d\n", edata->funcname, edata->filename,
                                 edata->lineno);
            } else if (edata->filename) {
                log_line_prefix(&buf);
                appendStringInfo(&buf, "LOCATION:  %s:%d\n", edata->filename, edata->lineno);
            }
        }
    }

    // This is a plain numeric comparison, without the special rank that LOG has in
    // is_log_level_output.
    if (edata->elevel >= log_min_error_statement && debug_query_string != nullptr) {
        log_line_prefix(&buf);
        appendStringInfoString(&buf, "STATEMENT:  ");
        append_with_tabs(&buf, debug_query_string);
        appendStringInfoChar(&buf, '\n');
    }

    if (Log_destination & LOG_DESTINATION_SYSLOG) {
        int syslog_level;
        // The server's levels map to milder syslog ones: ERROR goes out as LOG_WARNING, FATAL as
        // LOG_ERR, and only PANIC, or a level not listed, as LOG_CRIT.
        switch (edata->elevel) {
        case DEBUG5:
        case DEBUG4:
        case DEBUG3:
        case DEBUG2:
        case DEBUG1:
            syslog_level = LOG_DEBUG;
            break;
        case LOG:
        case COMMERROR:
        case INFO:
            syslog_level = LOG_INFO;
            break;
        case NOTICE:
        case WARNING:
            syslog_level = LOG_NOTICE;
            break;
        case ERROR:
            syslog_level = LOG_WARNING;
            break;
        case FATAL:
            syslog_level = LOG_ERR;
            break;
        case PANIC:
        default:
            syslog_level = LOG_CRIT;
            break;
        }
        write_syslog(syslog_level, buf.data);
    }

    // With DestDebug the report goes to stderr even if that destination is not configured.
    if ((Log_destination & LOG_DESTINATION_STDERR) || whereToSendOutput == DestDebug) {
        // One write for the whole report helps to keep its lines together when several processes
        // share stderr.
        fwrite(buf.data, 1, (size_t)buf.len, stderr);
        fflush(stderr);
    }

    if (am_syslogger)
        write_syslogger_file(buf.data, buf.len);

    pfree(buf.data);
}

/* ---- Syslog ---- */

static void default_syslog_sender(int priority, const char *line)
{
    // Opened on first use. openlog may keep the pointer to the name instead of copying it, so
    // syslog_ident must stay allocated while the connection is open.
    if (!openlog_done) {
        openlog(syslog_ident ? syslog_ident : "zequanto", LOG_PID | LOG_NDELAY | LOG_NOWAIT,
                syslog_facility);
        openlog_done = true;
    }
    // The line is passed as an argument, not as the format, since a '%' in it would otherwise be
    // read as a conversion.
    syslog(priority, "%s", line);
}

void set_syslog_parameters(const char *ident, int facility)
{
    // Comparing the null states first means strcmp runs only when both names exist.
    bool ident_differs = (ident == nullptr) != (syslog_ident == nullptr) ||
                         (ident != nullptr && strcmp(ident, syslog_ident) != 0);
    if (!ident_differs && facility == syslog_facility)
        return;
    // Closing has to come before the free below, as the open connection may still refer to the old
    // name.
    if (openlog_done) {
        closelog();
        openlog_done = false;
    }
    free(syslog_ident);
    // Allocated outside the memory contexts, so no context reset can take it away. If strdup fails
    // the result is null, which means the default name.
    syslog_ident = ident ? strdup(ident) : nullptr;
    syslog_facility = facility;
}

// Sends a text as one or more syslog messages of at most ZQ_SYSLOG_LIMIT bytes each, not counting
// the number in front. All pieces of one text share a sequence number, so "[7-1]" and "[7-2]" can
// be put together again.
void write_syslog(int level, const char *line)
{
    /* Numbered per process: a forked child starts again at 1. */
    static unsigned long seq = 0;
    static int seq_pid = 0;
    // The extra 64 bytes hold the bracketed sequence and chunk numbers, at most 35 characters with
    // 64-bit longs.
    char text[ZQ_SYSLOG_LIMIT + 64];

    if (seq_pid != MyProcPid) {
        seq = 0;
        seq_pid = MyProcPid;
    }
    seq++;
    int len = (int)strlen(line);

    // Reports from send_message_to_server_log end in a newline and so take the long way below,
    // even when they are short.
    if (len <= ZQ_SYSLOG_LIMIT && strchr(line, '\n') == nullptr) {
        snprintf(text, sizeof(text), "[%lu] %s", seq, line);
        (*syslog_line_sender)(level, text);
        return;
    }

    int chunk_nr = 0;
    while (len > 0) {
        char buf[ZQ_SYSLOG_LIMIT + 1];

        /* A newline ends a chunk and is not sent. */
        if (line[0] == '\n') {
            line++;
            len--;
            continue;
        }

        int buflen = 0;
        while (buflen < ZQ_SYSLOG_LIMIT && buflen < len && line[buflen] != '\n') {
            buf[buflen] = line[buflen];
            buflen++;
        }
        /* Never split a character of the database encoding. */
        buflen = zq_mbcliplen(buf, buflen, buflen);
        // Without a whole character to send the loop would make no progress, so the rest of the
        // text is given up.
        if (buflen <= 0)
            return;
        buf[buflen] = '\0';

        /* Prefer to break at white space. */
        if (line[buflen] != '\0' && !isspace((unsigned char)line[buflen])) {
            int i;
            for (i = buflen - 1; i >= 0; i--) {
                if (isspace((unsigned char)buf[i]))
                    break;
            }
            // If there is no white space, or only at position 0, the chunk keeps its full length;
            // breaking at 0 would send nothing and loop forever. A word of 200 single-byte
            // characters goes out as 128 and 72.
            if (i > 0) {
                buflen = i;
                buf[i] = '\0';
            }
        }

        chunk_nr++;
        snprintf(text, sizeof(text), "[%lu-%d] %s", seq, chunk_nr, buf);
        (*syslog_line_sender)(level, text);

        // Advances by the bytes actually sent. The white space at the break was not sent and
        // starts the next chunk.
        line += buflen;
        len -= buflen;
    }
}

/* ---- The client message ---- */

/*
 * Every text goes out with wz_sendstring_escaped: a report often quotes
 * the very text that failed (a value, a name, bytes that are not valid),
 * and an ERROR raised while converting it would interrupt this report and
 * end the session.  What the client encoding cannot hold is escaped for
 * the client; the server log keeps the text as it is.
 */
void build_client_error_message(const ErrorData *edata, StringInfo buf)
{
    // This also sets up buf, which the caller passes in uninitialised. The type byte tells the
    // client whether it gets an error or a notice.
    wz_beginmessage(buf, edata->elevel >= ERROR ? 'E' : 'N');

    // From protocol 3 on the message is a list of fields, each a one-letter code and a string.
    // Severity, SQL state and message text are sent in every case, the other fields only when they
    // are set.
    if (ZQ_PROTOCOL_MAJOR(FrontendProtocol) >= 3) {
        // Room for the longest 32-bit int, 11 characters with its sign, and the terminator.
        char tbuf[12];

        wz_sendbyte(buf, 'S');
        wz_sendstring_escaped(buf, error_severity(edata->elevel));
        wz_sendbyte(buf, 'C');
        wz_sendstring_escaped(buf, unpack_sql_state(edata->sqlerrcode));
        wz_sendbyte(buf, 'M');
        wz_sendstring_escaped(buf, edata->message ? edata->message : "missing error text");
        if (edata->detail) {
            wz_sendbyte(buf, 'D');
            wz_sendstring_escaped(buf, edata->detail);
        }
        if (edata->hint) {
            wz_sendbyte(buf, 'H');
            wz_sendstring_escaped(buf, edata->hint);
        }
        if (edata->context) {
            wz_sendbyte(buf, 'W');
            wz_sendstring_escaped(buf, edata->context);
        }
        if (edata->cursorpos > 0) {
            snprintf(tbuf, sizeof(tbuf), "%d", edata->cursorpos);
            wz_sendbyte(buf, 'P');
            wz_sendstring_escaped(buf, tbuf);
        }
        if (edata->internalpos > 0) {
            snprintf(tbuf, sizeof(tbuf), "%d", edata->internalpos);
            wz_sendbyte(buf, 'p');
            wz_sendstring_escaped(buf, tbuf);
        }
        if (edata->internalquery) {
            wz_sendbyte(buf, 'q');
            wz_sendstring_escaped(buf, edata->internalquery);
        }
        if (edata->filename) {
            wz_sendbyte(buf, 'F');
            wz_sendstring_escaped(buf, edata->filename);
        }
        if (edata->lineno > 0) {
            snprintf(tbuf, sizeof(tbuf), "%d", edata->lineno);
            wz_sendbyte(buf, 'L');
            wz_sendstring_escaped(buf, tbuf);
        }
        if (edata->funcname) {
            wz_sendbyte(buf, 'R');
            wz_sendstring_escaped(buf, edata->funcname);
        }
        // A zero byte where a field code would stand ends the list; the client reads fields until
        // it finds it.
        wz_sendbyte(buf, '\0');
    } else {
        /* Older protocols: one line of text. */
        StringInfoData text;
        initStringInfo(&text);
        appendStringInfo(&text, "%s:  ", error_severity(edata->elevel));
        // Here the function name appears only if errfunction set it, whereas the newer protocol
        // sends any recorded name.
        if (edata->show_funcname && edata->funcname)
            appendStringInfo(&text, "%s: ", edata->funcname);
        appendStringInfoString(&text, edata->message ? edata->message : "missing error text");
        if (edata->cursorpos > 0)
            appendStringInfo(&text, " at character %d", edata->cursorpos);
        else if (edata->internalpos > 0)
            appendStringInfo(&text, " at character %d", edata->internalpos);
        appendStringInfoChar(&text, '\n');
        wz_sendstring_escaped(buf, text.data);
        pfree(text.data);
    }
}

static void send_message_to_frontend(ErrorData *edata)
{
    StringInfoData msgbuf;
    build_client_error_message(edata, &msgbuf);
    wz_endmessage(&msgbuf);
    /* Reports reach the client at once, not with the next result. */
    wz_flush();
}

/* ---- Other entry points ---- */

void write_stderr(const char *fmt, ...)
{
    // Writes straight to stderr without the report stack or the memory contexts, so it also works
    // before they exist or when they are in doubt.
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    fflush(stderr);
}

void ExceptionalCondition(const char *conditionName, const char *errorType, const char *fileName,
                          int lineNumber)
{
    // The arguments are checked because printing a null string with "%s" is undefined. Output goes
    // through write_stderr, so a failed check inside the reporting code does not lead back into
    // it.
    if (conditionName == nullptr || fileName == nullptr || errorType == nullptr)
        write_stderr("TRAP: ExceptionalCondition: bad arguments\n");
    else
        write_stderr("TRAP: %s(\"%s\", File: \"%s\", Line: %d)\n", errorType, conditionName,
                     fileName, lineNumber);
    abort();
}

void DebugFileOpen(void)
{
    // An empty name means no redirection, and stderr stays where it is.
    if (OutputFileName[0] == '\0')
        return;

    /* Test that the file can be opened before redirecting anything. */
    int fd = open(OutputFileName, O_CREAT | O_APPEND | O_WRONLY, 0666);
    // freopen closes the old stream before it opens the new one. Trying the name with open first
    // lets this message still reach the original stderr.
    if (fd < 0)
        ereport(FATAL, (errcode_for_file_access(),
                        errmsg("could not open file \"%s\": %m", OutputFileName)));
    // Has to be asked while the descriptor is open; the answer is used further down for stdout.
    int istty = isatty(fd);
    close(fd);

    if (!freopen(OutputFileName, "a", stderr))
        ereport(FATAL, (errcode_for_file_access(),
                        errmsg("could not reopen file \"%s\" as stderr: %m", OutputFileName)));

    // stdout follows only if the file is a terminal and the process runs under the zequhub;
    // otherwise it keeps its target.
    if (istty && IsUnderZequhub) {
        if (!freopen(OutputFileName, "a", stdout))
            ereport(FATAL, (errcode_for_file_access(),
                            errmsg("could not reopen file \"%s\" as stdout: %m", OutputFileName)));
    }
}
