/*
 * Turning the server's messages into results, connection state and
 * callbacks.  wzParseInput handles every whole message in the input buffer
 * that the connection's state allows, and leaves partial messages (and,
 * while a finished result waits for WZgetResult, everything) for later.
 *
 * Messages and what they do:
 *   'T' row description    a new rows result with its columns
 *   'D' data row           one row appended to it
 *   'C' command complete   the tag; the result becomes ready
 *   'I' empty query        an empty-query result, ready
 *   'E' error              an error result replaces whatever was built
 *   'N' notice             formatted and given to the notice processor
 *   'A' notification       queued for WZnotifies
 *   'S' parameter status   remembered (client_encoding, server_version)
 *   'K' backend key        process id and cancel key
 *   'G' / 'H'              COPY IN / COPY OUT starts
 *   'Z' ready for query    the transaction status; the command is over
 *   '1' '2' '3' 'n' 't' 's' extended-query acknowledgements
 * A malformed message becomes an error result and is skipped whole, so
 * the connection stays in step with the server.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clients/libwz/wz_int.h"

namespace
{

/* Replaces the result being built with a protocol-error result and skips
 * the rest of the message. */
void protocolError(WZconn *conn, const char *text)
{
    printfWZExpBuffer(&conn->errorMessage, "%s", text);
    WZclear(conn->result);
    conn->result = wzMakeResult(conn, WZRES_FATAL_ERROR);
    conn->inCursor = conn->inMsgEnd;
}

void setTransactionStatus(WZconn *conn, char code)
{
    switch (code) {
    case 'I':
        conn->xactStatus = WZTRANS_IDLE;
        break;
    case 'T':
        conn->xactStatus = WZTRANS_INTRANS;
        break;
    case 'E':
        conn->xactStatus = WZTRANS_INERROR;
        break;
    default:
        conn->xactStatus = WZTRANS_UNKNOWN;
        break;
    }
}

/* The server version as a number: "8.1.3" gives 80103, "8.1devel" 80100. */
int parseServerVersion(const char *text)
{
    int major = 0, minor = 0, rev = 0;
    int n = sscanf(text, "%d.%d.%d", &major, &minor, &rev);
    if (n < 2)
        return 0;
    if (n == 2)
        rev = 0;
    return (100 * major + minor) * 100 + rev;
}

int getRowDescriptions(WZconn *conn)
{
    WZresult *res = wzMakeResult(conn, WZRES_TUPLES_OK);
    int nfields;
    if (res == nullptr || wzGetInt(&nfields, 2, conn) || nfields < 0) {
        WZclear(res);
        return EOF;
    }
    res->numAttributes = nfields;
    if (nfields > 0) {
        res->attDescs = malloc_array<WZresAttDesc>((size_t)nfields, WZResultArena{res});
        if (res->attDescs == nullptr) {
            WZclear(res);
            return EOF;
        }
        memset(res->attDescs, 0, (size_t)nfields * sizeof(WZresAttDesc));
    }
    for (int i = 0; i < nfields; i++) {
        int tableid, columnid, typid, typlen, atttypmod, format;
        if (wzGets(&conn->workBuffer, conn) || wzGetInt(&tableid, 4, conn) ||
            wzGetInt(&columnid, 2, conn) || wzGetInt(&typid, 4, conn) ||
            wzGetInt(&typlen, 2, conn) || wzGetInt(&atttypmod, 4, conn) ||
            wzGetInt(&format, 2, conn)) {
            WZclear(res);
            return EOF;
        }
        WZresAttDesc *att = &res->attDescs[i];
        att->name = wzResultStrdup(res, conn->workBuffer.data);
        if (att->name == nullptr) {
            WZclear(res);
            return EOF;
        }
        att->tableid = (Oid)tableid;
        att->columnid = columnid;
        att->typid = (Oid)typid;
        att->typlen = typlen;
        att->atttypmod = atttypmod;
        att->format = format;
    }
    WZclear(conn->result);
    conn->result = res;
    return 0;
}

int getAnotherTuple(WZconn *conn)
{
    WZresult *res = conn->result;
    int nfields;
    if (wzGetInt(&nfields, 2, conn))
        return EOF;
    if (nfields != res->numAttributes) {
        protocolError(conn, "unexpected field count in \"D\" message\n");
        return 0;
    }
    WZresAttValue *tup =
        malloc_array<WZresAttValue>((size_t)(nfields > 0 ? nfields : 1), WZResultArena{res});
    if (tup == nullptr) {
        protocolError(conn, "out of memory for query result\n");
        return 0;
    }
    for (int i = 0; i < nfields; i++) {
        int len;
        if (wzGetInt(&len, 4, conn))
            return EOF;
        if (len < 0) {
            tup[i].len = -1;
            tup[i].value = (char *)wzResultAlloc(res, 1, true);
            if (tup[i].value != nullptr)
                tup[i].value[0] = '\0';
        } else {
            /* A length beyond the message is malformed: never allocate it. */
            if ((size_t)len > conn->inMsgEnd - conn->inCursor)
                return EOF;
            tup[i].len = len;
            tup[i].value = (char *)wzResultAlloc(res, (size_t)len + 1, true);
            if (tup[i].value != nullptr) {
                if (wzGetnchar(tup[i].value, (size_t)len, conn))
                    return EOF;
                tup[i].value[len] = '\0';
            }
        }
        if (tup[i].value == nullptr) {
            protocolError(conn, "out of memory for query result\n");
            return 0;
        }
    }
    if (!wzAddTuple(res, tup))
        protocolError(conn, "out of memory for query result\n");
    return 0;
}

/* 'G' or 'H': overall format, column count, one format per column.  The
 * result the caller sees is made by WZgetResult while the COPY lasts; the
 * command's own result comes after the data. */
int getCopyStart(WZconn *conn)
{
    char overall;
    int nfields, format;
    if (wzGetc(&overall, conn) || wzGetInt(&nfields, 2, conn) || nfields < 0)
        return EOF;
    for (int i = 0; i < nfields; i++)
        if (wzGetInt(&format, 2, conn))
            return EOF;
    WZclear(conn->result);
    conn->result = nullptr;
    return 0;
}

/* One message while a command is running. 0 handled; EOF malformed. */
int handleBusyMessage(WZconn *conn, char id, size_t bodyLen)
{
    switch (id) {
    case 'C':
        if (wzGets(&conn->workBuffer, conn))
            return EOF;
        if (conn->result == nullptr) {
            conn->result = wzMakeResult(conn, WZRES_COMMAND_OK);
            if (conn->result == nullptr) {
                protocolError(conn, "out of memory\n");
                break;
            }
        }
        snprintf(conn->result->cmdStatus, sizeof conn->result->cmdStatus, "%s",
                 conn->workBuffer.data);
        conn->asyncStatus = WZASYNC_READY;
        break;
    case 'E':
        if (wzGetErrorNotice(conn, true))
            return EOF;
        conn->asyncStatus = WZASYNC_READY;
        break;
    case 'I':
        if (conn->result == nullptr)
            conn->result = wzMakeResult(conn, WZRES_EMPTY_QUERY);
        conn->asyncStatus = WZASYNC_READY;
        break;
    case '1':
        /* Parse done: the answer of WZprepare. */
        if (conn->queryclass == WZQUERY_PREPARE && conn->result == nullptr) {
            conn->result = wzMakeResult(conn, WZRES_COMMAND_OK);
            conn->asyncStatus = WZASYNC_READY;
        }
        break;
    case '2': /* bind done */
    case '3': /* close done */
    case 'n': /* the statement returns no rows */
    case 't': /* parameter types (not asked for) */
        conn->inCursor = conn->inMsgEnd;
        break;
    case 's': /* portal suspended: the rows asked for have come */
        if (conn->result != nullptr)
            conn->asyncStatus = WZASYNC_READY;
        break;
    case 'T':
        if (getRowDescriptions(conn))
            return EOF;
        break;
    case 'D':
        if (conn->result == nullptr || conn->result->resultStatus != WZRES_TUPLES_OK) {
            /* Rows after an error are dropped quietly. */
            if (conn->result == nullptr || conn->result->resultStatus != WZRES_FATAL_ERROR)
                protocolError(conn, "server sent data (\"D\" message) without prior row "
                                    "description (\"T\" message)\n");
            conn->inCursor = conn->inMsgEnd;
            break;
        }
        if (getAnotherTuple(conn))
            return EOF;
        break;
    case 'G':
        if (getCopyStart(conn))
            return EOF;
        conn->asyncStatus = WZASYNC_COPY_IN;
        break;
    case 'H':
        if (getCopyStart(conn))
            return EOF;
        conn->asyncStatus = WZASYNC_COPY_OUT;
        conn->copyRemaining = 0;
        break;
    case 'd': /* copy data and done outside COPY OUT: nothing to do */
    case 'c':
        conn->inCursor = conn->inMsgEnd;
        break;
    default: {
        char text[128];
        snprintf(text, sizeof text,
                 "unexpected response from server; first received character was \"%c\"\n", id);
        protocolError(conn, text);
        conn->asyncStatus = WZASYNC_READY;
        break;
    }
    }
    (void)bodyLen;
    return 0;
}

} // namespace

void wzDefaultNoticeProcessor(void *, const char *message)
{
    fprintf(stderr, "%s", message);
}

namespace
{

/* Formats the fields of an error/notice result the way the server log does. */
void wzFormatErrorMessage(WZExpBuffer out, const WZresult *res, WZVerbosity verbosity)
{
    resetWZExpBuffer(out);
    const char *val = WZresultErrorField(res, WZ_DIAG_SEVERITY);
    if (val != nullptr)
        appendWZExpBuffer(out, "%s:  ", val);
    if (verbosity == WZERRORS_VERBOSE && (val = WZresultErrorField(res, WZ_DIAG_SQLSTATE)))
        appendWZExpBuffer(out, "%s: ", val);
    val = WZresultErrorField(res, WZ_DIAG_MESSAGE_PRIMARY);
    appendWZExpBufferStr(out, val != nullptr ? val : "missing error text");
    if ((val = WZresultErrorField(res, WZ_DIAG_STATEMENT_POSITION)) != nullptr ||
        (val = WZresultErrorField(res, WZ_DIAG_INTERNAL_POSITION)) != nullptr)
        appendWZExpBuffer(out, " at character %s", val);
    appendWZExpBufferChar(out, '\n');
    if (verbosity != WZERRORS_TERSE) {
        static const struct {
            char code;
            const char *label;
        } lines[] = {{WZ_DIAG_MESSAGE_DETAIL, "DETAIL"},
                     {WZ_DIAG_MESSAGE_HINT, "HINT"},
                     {WZ_DIAG_INTERNAL_QUERY, "QUERY"},
                     {WZ_DIAG_CONTEXT, "CONTEXT"}};
        for (const auto &line : lines)
            if ((val = WZresultErrorField(res, line.code)) != nullptr)
                appendWZExpBuffer(out, "%s:  %s\n", line.label, val);
    }
    if (verbosity == WZERRORS_VERBOSE) {
        const char *file = WZresultErrorField(res, WZ_DIAG_SOURCE_FILE);
        const char *line = WZresultErrorField(res, WZ_DIAG_SOURCE_LINE);
        const char *func = WZresultErrorField(res, WZ_DIAG_SOURCE_FUNCTION);
        if (file != nullptr || func != nullptr) {
            appendWZExpBufferStr(out, "LOCATION:  ");
            if (func != nullptr)
                appendWZExpBuffer(out, "%s, ", func);
            if (file != nullptr)
                appendWZExpBuffer(out, "%s:%s", file, line != nullptr ? line : "0");
            appendWZExpBufferChar(out, '\n');
        }
    }
}

} // namespace

int wzGetErrorNotice(WZconn *conn, bool isError)
{
    WZresult *res = wzMakeResult(conn, WZRES_EMPTY_QUERY);
    if (res == nullptr)
        return EOF;
    res->resultStatus = isError ? WZRES_FATAL_ERROR : WZRES_NONFATAL_ERROR;
    for (;;) {
        char id;
        if (wzGetc(&id, conn) || (id != '\0' && wzGets(&conn->workBuffer, conn))) {
            WZclear(res);
            return EOF;
        }
        if (id == '\0')
            break;
        wzSaveErrorField(res, id, conn->workBuffer.data);
    }
    WZExpBufferData text;
    initWZExpBuffer(&text);
    wzFormatErrorMessage(&text, res, conn->verbosity);
    wzSetResultError(res, text.data);
    if (isError) {
        WZclear(conn->result);
        conn->result = res;
        resetWZExpBuffer(&conn->errorMessage);
        appendWZExpBufferStr(&conn->errorMessage, text.data);
    } else {
        if (conn->noticeProc != nullptr)
            conn->noticeProc(conn->noticeArg, text.data);
        WZclear(res);
    }
    termWZExpBuffer(&text);
    return 0;
}

namespace
{

/* Reads two strings: the first as a malloc'd copy, the second left in the
 * work buffer.  EOF when the message is short or memory runs out. */
int getStringPair(WZconn *conn, char **first)
{
    *first = nullptr;
    if (wzGets(&conn->workBuffer, conn))
        return EOF;
    *first = strdup(conn->workBuffer.data);
    if (*first == nullptr)
        return EOF;
    if (wzGets(&conn->workBuffer, conn)) {
        free(*first);
        *first = nullptr;
        return EOF;
    }
    return 0;
}

} // namespace

int wzGetParameterStatus(WZconn *conn)
{
    char *name;
    if (getStringPair(conn, &name))
        return EOF;
    const char *value = conn->workBuffer.data;
    size_t nameLen = strlen(name), valueLen = conn->workBuffer.len;

    /* Replace any earlier value of the same name. */
    for (WZParamStatus **pp = &conn->pstatus; *pp != nullptr; pp = &(*pp)->next) {
        if (strcmp((*pp)->name, name) == 0) {
            WZParamStatus *old = *pp;
            *pp = old->next;
            free(old);
            break;
        }
    }
    WZParamStatus *ps = malloc_sized<WZParamStatus>(
        zq_size_add(sizeof(WZParamStatus), zq_size_add(zq_size_add(nameLen, valueLen), 2)));
    if (ps != nullptr) {
        ps->name = (char *)(ps + 1);
        memcpy(ps->name, name, nameLen + 1);
        ps->value = ps->name + nameLen + 1;
        memcpy(ps->value, value, valueLen + 1);
        ps->next = conn->pstatus;
        conn->pstatus = ps;
    }
    if (strcmp(name, "client_encoding") == 0)
        conn->client_encoding = wzEncodingId(value);
    else if (strcmp(name, "server_version") == 0)
        conn->server_version = parseServerVersion(value);
    free(name);
    return 0;
}

namespace
{

int wzGetNotify(WZconn *conn)
{
    int be_pid;
    char *name;
    if (wzGetInt(&be_pid, 4, conn) || getStringPair(conn, &name))
        return EOF;
    size_t nameLen = strlen(name), extraLen = conn->workBuffer.len;
    /* One block: the struct, then the name, then the payload. */
    WZnotify *n = malloc_sized<WZnotify>(
        zq_size_add(sizeof(WZnotify), zq_size_add(zq_size_add(nameLen, extraLen), 2)));
    auto *e = malloc_object<WZNotifyEntry>();
    if (n == nullptr || e == nullptr) {
        free(n);
        free(e);
        free(name);
        return 0; /* dropping a notification beats losing the connection */
    }
    n->relname = (char *)(n + 1);
    memcpy(n->relname, name, nameLen + 1);
    n->extra = n->relname + nameLen + 1;
    memcpy(n->extra, conn->workBuffer.data, extraLen + 1);
    n->be_pid = be_pid;
    e->notify = n;
    e->next = nullptr;
    if (conn->notifyTail != nullptr)
        conn->notifyTail->next = e;
    else
        conn->notifyHead = e;
    conn->notifyTail = e;
    free(name);
    return 0;
}

} // namespace

void wzParseInput(WZconn *conn)
{
    for (;;) {
        /* A finished result waits for WZgetResult; COPY OUT data wait for
         * WZgetline. */
        if (conn->asyncStatus == WZASYNC_READY)
            return;
        if (conn->asyncStatus == WZASYNC_COPY_OUT && conn->copyRemaining > 0)
            return;
        char id;
        size_t bodyLen;
        if (wzPeekMessage(conn, &id, &bodyLen) <= 0)
            return;

        int rc = 0;
        bool copy_out_started = false;
        if (id == 'A') {
            rc = wzGetNotify(conn);
        } else if (id == 'N') {
            rc = wzGetErrorNotice(conn, false);
        } else if (id == 'S') {
            rc = wzGetParameterStatus(conn);
        } else if (conn->asyncStatus == WZASYNC_IDLE) {
            /* Nothing runs: an error here is the server telling why it is
             * about to close the connection; show it as a notice. */
            if (id == 'E')
                rc = wzGetErrorNotice(conn, false);
            else {
                char text[128];
                snprintf(text, sizeof text, "message type 0x%02x arrived from server while idle\n",
                         (unsigned char)id);
                if (conn->noticeProc != nullptr)
                    conn->noticeProc(conn->noticeArg, text);
                conn->inCursor = conn->inMsgEnd;
            }
        } else if (id == 'Z') {
            if (conn->result != nullptr) {
                /* A result nobody marked complete: hand it out first. */
                conn->asyncStatus = WZASYNC_READY;
                return;
            }
            char status;
            if (wzGetc(&status, conn))
                rc = EOF;
            else {
                setTransactionStatus(conn, status);
                conn->asyncStatus = WZASYNC_IDLE;
            }
        } else if (id == 'K') {
            int pid, key;
            if (wzGetInt(&pid, 4, conn) || wzGetInt(&key, 4, conn))
                rc = EOF;
            else {
                conn->be_pid = pid;
                conn->be_key = key;
            }
        } else if (conn->asyncStatus == WZASYNC_COPY_OUT && id == 'd') {
            /* Leave the data to WZgetline, just behind the header. */
            conn->copyRemaining = bodyLen;
            conn->inStart += 5;
            conn->inCursor = conn->inStart;
            return;
        } else if (conn->asyncStatus == WZASYNC_COPY_OUT && id == 'c') {
            conn->asyncStatus = WZASYNC_BUSY;
        } else if ((conn->asyncStatus == WZASYNC_COPY_IN ||
                    conn->asyncStatus == WZASYNC_COPY_OUT) &&
                   id != 'E' && id != 'C') {
            /* Nothing else belongs inside COPY; skip it. */
            conn->inCursor = conn->inMsgEnd;
        } else {
            if (conn->asyncStatus == WZASYNC_COPY_IN || conn->asyncStatus == WZASYNC_COPY_OUT) {
                /* The server ended the COPY on its own (an error). */
                conn->asyncStatus = WZASYNC_BUSY;
            }
            rc = handleBusyMessage(conn, id, bodyLen);
            /* Stop at the start of COPY OUT, so that the caller gets its
             * result even when the end of the data (an empty copy) came in
             * the same read. */
            copy_out_started = rc == 0 && conn->asyncStatus == WZASYNC_COPY_OUT;
        }

        if (rc != 0 || conn->inCursor != conn->inMsgEnd) {
            char text[128];
            snprintf(text, sizeof text,
                     "message contents do not agree with length in message "
                     "type \"%c\"\n",
                     id);
            if (conn->asyncStatus == WZASYNC_IDLE || id == 'Z') {
                /* Nothing to attach it to; a broken ReadyForQuery still
                 * ends the command. */
                if (conn->noticeProc != nullptr)
                    conn->noticeProc(conn->noticeArg, text);
                if (id == 'Z') {
                    conn->xactStatus = WZTRANS_UNKNOWN;
                    conn->asyncStatus = WZASYNC_IDLE;
                }
            } else {
                protocolError(conn, text);
            }
        }
        wzConsumeMessage(conn, bodyLen);
        if (copy_out_started)
            return;
    }
}
