/*
 * Running commands.  A command is sent whole (the simple 'Q' message, or
 * Parse/Bind/Describe/Execute/Sync of the extended protocol) and its
 * results are collected by WZgetResult until the server's ReadyForQuery;
 * WZexec is the blocking loop over both.  The same state machine serves
 * non-blocking callers, who poll the socket, call WZconsumeInput and ask
 * WZisBusy before WZgetResult.  COPY data flow through WZgetline /
 * WZputline while the connection is in a COPY state, and WZendcopy
 * collects the command's final result.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clients/libwz/wz_int.h"

namespace
{

/* Checks that a new command may be sent; clears the previous error. */
bool startCommand(WZconn *conn)
{
    if (conn == nullptr)
        return false;
    resetWZExpBuffer(&conn->errorMessage);
    if (conn->status != CONNECTION_OK) {
        printfWZExpBuffer(&conn->errorMessage, "no connection to the server\n");
        return false;
    }
    if (conn->asyncStatus != WZASYNC_IDLE) {
        printfWZExpBuffer(&conn->errorMessage, "another command is already in progress\n");
        return false;
    }
    return true;
}

/* Sends what was built: everything in blocking mode, what the socket takes
 * in non-blocking mode.  Marks the command as running. */
bool finishSend(WZconn *conn, WZQueryClass queryclass)
{
    int rc = conn->nonblocking ? wzFlush(conn) : wzFlushBlocking(conn);
    if (rc < 0)
        return false;
    conn->queryclass = queryclass;
    conn->asyncStatus = WZASYNC_BUSY;
    WZclear(conn->result);
    conn->result = nullptr;
    return true;
}

/* Drops a half-built message after a failure to build it. */
bool buildFailed(WZconn *conn, size_t outCountBefore)
{
    conn->outCount = outCountBefore;
    if (conn->errorMessage.len == 0)
        printfWZExpBuffer(&conn->errorMessage, "out of memory\n");
    return false;
}

bool checkParamCount(WZconn *conn, int nParams)
{
    if (nParams >= 0 && nParams <= 65535)
        return true;
    printfWZExpBuffer(&conn->errorMessage, "number of parameters must be between 0 and 65535\n");
    return false;
}

/* Appends a Parse message; false without memory. */
bool putParse(WZconn *conn, const char *stmtName, const char *query, int nParams,
              const Oid *paramTypes)
{
    if (wzPutMsgStart('P', conn) || wzPuts(stmtName, conn) || wzPuts(query, conn) ||
        wzPutInt(nParams, 2, conn))
        return false;
    for (int i = 0; i < nParams; i++)
        if (wzPutInt(paramTypes != nullptr ? (int)paramTypes[i] : 0, 4, conn))
            return false;
    return wzPutMsgEnd(conn) == 0;
}

/* Waits for and reads more input while a command runs. */
bool waitForInput(WZconn *conn)
{
    if (conn->nonblocking && conn->outCount > 0 && wzFlush(conn) < 0)
        return false;
    if (!conn->nonblocking && conn->outCount > 0 && wzFlushBlocking(conn) < 0)
        return false;
    if (wzWait(true, false, conn) < 0)
        return false;
    return wzReadData(conn) >= 0;
}

/* Before a blocking call: finishes what the previous command left. */
bool execStart(WZconn *conn)
{
    if (conn == nullptr)
        return false;
    WZresult *res;
    while ((res = WZgetResult(conn)) != nullptr) {
        ExecStatusType st = res->resultStatus;
        WZclear(res);
        if (st == WZRES_COPY_IN || st == WZRES_COPY_OUT) {
            printfWZExpBuffer(&conn->errorMessage, "COPY state must be terminated first\n");
            return false;
        }
        if (conn->status != CONNECTION_OK)
            break;
    }
    return true;
}

/* Collects the results of the command just sent; returns the last one,
 * except that an error is never replaced (later errors are added to it). */
WZresult *execFinish(WZconn *conn)
{
    WZresult *last = nullptr;
    WZresult *res;
    while ((res = WZgetResult(conn)) != nullptr) {
        if (last != nullptr && last->resultStatus == WZRES_FATAL_ERROR &&
            res->resultStatus != WZRES_FATAL_ERROR && res->resultStatus != WZRES_COPY_IN &&
            res->resultStatus != WZRES_COPY_OUT) {
            WZclear(res);
            continue;
        }
        if (last != nullptr && last->resultStatus == WZRES_FATAL_ERROR &&
            res->resultStatus == WZRES_FATAL_ERROR) {
            /* Keep the first error; add what came after it. */
            WZExpBufferData joined;
            initWZExpBuffer(&joined);
            appendWZExpBufferStr(&joined, WZresultErrorMessage(last));
            appendWZExpBufferStr(&joined, WZresultErrorMessage(res));
            wzSetResultError(last, joined.data);
            termWZExpBuffer(&joined);
            resetWZExpBuffer(&conn->errorMessage);
            appendWZExpBufferStr(&conn->errorMessage, last->errMsg);
            WZclear(res);
            continue;
        }
        WZclear(last);
        last = res;
        if (res->resultStatus == WZRES_COPY_IN || res->resultStatus == WZRES_COPY_OUT ||
            conn->status != CONNECTION_OK)
            break;
    }
    return last;
}

/* One CopyData piece into the caller's buffer; see WZgetline. */
int copyLinePiece(WZconn *conn, char *s, int maxlen)
{
    int room = maxlen - 1;
    int n = 0;
    while (conn->copyRemaining > 0 && n < room) {
        char c = conn->inBuffer[conn->inStart];
        conn->inStart++;
        conn->copyRemaining--;
        if (c == '\n') {
            s[n] = '\0';
            conn->inCursor = conn->inStart;
            return 0;
        }
        s[n++] = c;
    }
    s[n] = '\0';
    /* A full buffer right before the newline still ends the line. */
    if (conn->copyRemaining > 0 && conn->inBuffer[conn->inStart] == '\n') {
        conn->inStart++;
        conn->copyRemaining--;
        conn->inCursor = conn->inStart;
        return 0;
    }
    conn->inCursor = conn->inStart;
    return 1;
}

} // namespace

extern "C" {

int WZsendQuery(WZconn *conn, const char *query)
{
    if (!startCommand(conn))
        return 0;
    if (query == nullptr) {
        printfWZExpBuffer(&conn->errorMessage, "command string is a null pointer\n");
        return 0;
    }
    size_t before = conn->outCount;
    if (wzPutMsgStart('Q', conn) || wzPuts(query, conn) || wzPutMsgEnd(conn))
        return buildFailed(conn, before);
    return finishSend(conn, WZQUERY_SIMPLE);
}

namespace
{

/* Sends a command of the extended protocol (Parse/Bind/Describe/Execute/Sync). */
int wzSendQueryGuts(WZconn *conn, const char *command, const char *stmtName, int nParams,
                    const Oid *paramTypes, const char *const *paramValues, const int *paramLengths,
                    const int *paramFormats, int resultFormat)
{
    if (!checkParamCount(conn, nParams))
        return 0;
    size_t before = conn->outCount;
    /* Parse, unless a prepared statement is executed. */
    if (command != nullptr && !putParse(conn, stmtName, command, nParams, paramTypes))
        return buildFailed(conn, before);
    /* Bind: unnamed portal, the statement, formats, values, result format. */
    if (wzPutMsgStart('B', conn) || wzPuts("", conn) || wzPuts(stmtName, conn))
        return buildFailed(conn, before);
    if (nParams > 0 && paramFormats != nullptr) {
        if (wzPutInt(nParams, 2, conn))
            return buildFailed(conn, before);
        for (int i = 0; i < nParams; i++)
            if (wzPutInt(paramFormats[i], 2, conn))
                return buildFailed(conn, before);
    } else if (wzPutInt(0, 2, conn)) {
        return buildFailed(conn, before);
    }
    if (wzPutInt(nParams, 2, conn))
        return buildFailed(conn, before);
    for (int i = 0; i < nParams; i++) {
        const char *value = paramValues != nullptr ? paramValues[i] : nullptr;
        if (value == nullptr) {
            if (wzPutInt(-1, 4, conn))
                return buildFailed(conn, before);
            continue;
        }
        bool binary = paramFormats != nullptr && paramFormats[i] != 0;
        if (binary && paramLengths == nullptr) {
            conn->outCount = before;
            printfWZExpBuffer(&conn->errorMessage, "length must be given for binary parameter\n");
            return 0;
        }
        size_t len = binary ? (size_t)(paramLengths[i] < 0 ? 0 : paramLengths[i]) : strlen(value);
        if (len > 0x3FFFFFFF || wzPutInt((int)len, 4, conn) || wzPutnchar(value, len, conn))
            return buildFailed(conn, before);
    }
    if (wzPutInt(1, 2, conn) || wzPutInt(resultFormat, 2, conn) || wzPutMsgEnd(conn))
        return buildFailed(conn, before);
    /* Describe the portal (for the row description), Execute it, Sync. */
    if (wzPutMsgStart('D', conn) || wzPutc('P', conn) || wzPuts("", conn) || wzPutMsgEnd(conn) ||
        wzPutMsgStart('E', conn) || wzPuts("", conn) || wzPutInt(0, 4, conn) || wzPutMsgEnd(conn) ||
        wzPutMsgStart('S', conn) || wzPutMsgEnd(conn))
        return buildFailed(conn, before);
    return finishSend(conn, WZQUERY_EXTENDED);
}

} // namespace

int WZsendQueryParams(WZconn *conn, const char *command, int nParams, const Oid *paramTypes,
                      const char *const *paramValues, const int *paramLengths,
                      const int *paramFormats, int resultFormat)
{
    if (!startCommand(conn))
        return 0;
    if (command == nullptr) {
        printfWZExpBuffer(&conn->errorMessage, "command string is a null pointer\n");
        return 0;
    }
    return wzSendQueryGuts(conn, command, "", nParams, paramTypes, paramValues, paramLengths,
                           paramFormats, resultFormat);
}

WZresult *WZgetResult(WZconn *conn)
{
    if (conn == nullptr)
        return nullptr;
    wzParseInput(conn);
    while (conn->asyncStatus == WZASYNC_BUSY) {
        if (conn->sock < 0 || !waitForInput(conn)) {
            /* The connection is gone: the command ends with an error. */
            conn->asyncStatus = WZASYNC_IDLE;
            WZclear(conn->result);
            conn->result = nullptr;
            return wzErrorResult(conn);
        }
        wzParseInput(conn);
    }
    WZresult *res = nullptr;
    switch (conn->asyncStatus) {
    case WZASYNC_IDLE:
        break;
    case WZASYNC_READY:
        res = conn->result;
        conn->result = nullptr;
        if (res == nullptr)
            res = wzErrorResult(conn);
        conn->asyncStatus = WZASYNC_BUSY;
        break;
    case WZASYNC_COPY_IN:
        res = wzMakeResult(conn, WZRES_COPY_IN);
        break;
    case WZASYNC_COPY_OUT:
        res = wzMakeResult(conn, WZRES_COPY_OUT);
        break;
    case WZASYNC_BUSY:
        WzAssert(false);
        break;
    }
    return res;
}

int WZisBusy(WZconn *conn)
{
    if (conn == nullptr)
        return 0;
    wzParseInput(conn);
    /* A lost connection is not busy: WZgetResult reports it at once. */
    return conn->asyncStatus == WZASYNC_BUSY && conn->sock >= 0;
}

int WZconsumeInput(WZconn *conn)
{
    if (conn == nullptr)
        return 0;
    if (conn->sock < 0) {
        printfWZExpBuffer(&conn->errorMessage, "connection not open\n");
        return 0;
    }
    if (conn->outCount > 0 && wzFlush(conn) < 0)
        return 0;
    if (wzReadData(conn) < 0)
        return 0;
    wzParseInput(conn);
    return 1;
}

WZresult *WZexec(WZconn *conn, const char *query)
{
    if (!execStart(conn) || !WZsendQuery(conn, query))
        return nullptr;
    return execFinish(conn);
}

WZresult *WZexecParams(WZconn *conn, const char *command, int nParams, const Oid *paramTypes,
                       const char *const *paramValues, const int *paramLengths,
                       const int *paramFormats, int resultFormat)
{
    if (!execStart(conn) || !WZsendQueryParams(conn, command, nParams, paramTypes, paramValues,
                                               paramLengths, paramFormats, resultFormat))
        return nullptr;
    return execFinish(conn);
}

WZresult *WZprepare(WZconn *conn, const char *stmtName, const char *query, int nParams,
                    const Oid *paramTypes)
{
    if (!execStart(conn) || !startCommand(conn))
        return nullptr;
    if (stmtName == nullptr || query == nullptr) {
        printfWZExpBuffer(&conn->errorMessage, "statement name or query is a null pointer\n");
        return nullptr;
    }
    if (!checkParamCount(conn, nParams))
        return nullptr;
    size_t before = conn->outCount;
    if (!putParse(conn, stmtName, query, nParams, paramTypes) || wzPutMsgStart('S', conn) ||
        wzPutMsgEnd(conn)) {
        buildFailed(conn, before);
        return nullptr;
    }
    if (!finishSend(conn, WZQUERY_PREPARE))
        return nullptr;
    return execFinish(conn);
}

WZresult *WZexecPrepared(WZconn *conn, const char *stmtName, int nParams,
                         const char *const *paramValues, const int *paramLengths,
                         const int *paramFormats, int resultFormat)
{
    if (!execStart(conn) || !startCommand(conn))
        return nullptr;
    if (stmtName == nullptr) {
        printfWZExpBuffer(&conn->errorMessage, "statement name is a null pointer\n");
        return nullptr;
    }
    if (!wzSendQueryGuts(conn, nullptr, stmtName, nParams, nullptr, paramValues, paramLengths,
                         paramFormats, resultFormat))
        return nullptr;
    return execFinish(conn);
}

int WZsetnonblocking(WZconn *conn, int arg)
{
    if (conn == nullptr || conn->status != CONNECTION_OK)
        return -1;
    bool wanted = arg != 0;
    if (wanted == conn->nonblocking)
        return 0;
    /* Output buffered under the old mode goes out before switching. */
    if (wzFlushBlocking(conn) < 0)
        return -1;
    conn->nonblocking = wanted;
    return 0;
}

int WZisnonblocking(const WZconn *conn)
{
    return conn != nullptr && conn->nonblocking;
}

int WZflush(WZconn *conn)
{
    if (conn == nullptr || conn->status != CONNECTION_OK)
        return -1;
    return conn->nonblocking ? wzFlush(conn) : wzFlushBlocking(conn);
}

WZnotify *WZnotifies(WZconn *conn)
{
    if (conn == nullptr)
        return nullptr;
    wzParseInput(conn);
    WZNotifyEntry *e = conn->notifyHead;
    if (e == nullptr)
        return nullptr;
    conn->notifyHead = e->next;
    if (conn->notifyHead == nullptr)
        conn->notifyTail = nullptr;
    WZnotify *n = e->notify;
    free(e);
    return n;
}

void WZfreemem(void *ptr)
{
    free(ptr);
}

int WZgetline(WZconn *conn, char *s, int maxlen)
{
    if (s == nullptr || maxlen <= 0)
        return EOF;
    *s = '\0';
    if (conn == nullptr || maxlen < 3)
        return EOF;
    for (;;) {
        if (conn->asyncStatus == WZASYNC_COPY_OUT && conn->copyRemaining > 0)
            return copyLinePiece(conn, s, maxlen);
        if (conn->asyncStatus != WZASYNC_COPY_OUT) {
            /* CopyDone (or an error) ended the data: the old end marker. */
            strcpy(s, "\\.");
            return EOF;
        }
        wzParseInput(conn);
        if (conn->asyncStatus == WZASYNC_COPY_OUT && conn->copyRemaining == 0) {
            if (conn->sock < 0 || !waitForInput(conn)) {
                conn->asyncStatus = WZASYNC_BUSY;
                strcpy(s, "\\.");
                return EOF;
            }
        }
    }
}

int WZputline(WZconn *conn, const char *s)
{
    if (conn == nullptr || s == nullptr)
        return EOF;
    if (conn->asyncStatus != WZASYNC_COPY_IN) {
        /* An error the server sent during the copy is already the message. */
        if (conn->result == nullptr || conn->result->resultStatus != WZRES_FATAL_ERROR)
            printfWZExpBuffer(&conn->errorMessage, "no COPY in progress\n");
        return EOF;
    }
    size_t before = conn->outCount;
    if (wzPutMsgStart('d', conn) || wzPutnchar(s, strlen(s), conn) || wzPutMsgEnd(conn)) {
        buildFailed(conn, before);
        return EOF;
    }
    /* Send in pieces of a useful size; read what the server says meanwhile. */
    if (conn->outCount >= 8192) {
        int rc = conn->nonblocking ? wzFlush(conn) : wzFlushBlocking(conn);
        if (rc < 0)
            return EOF;
        if (conn->sock >= 0 && wzReadData(conn) >= 0)
            wzParseInput(conn);
    }
    return 0;
}

int WZendcopy(WZconn *conn)
{
    if (conn == nullptr)
        return 1;
    if (conn->asyncStatus == WZASYNC_IDLE) {
        printfWZExpBuffer(&conn->errorMessage, "no COPY in progress\n");
        return 1;
    }
    if (conn->asyncStatus == WZASYNC_COPY_IN) {
        size_t before = conn->outCount;
        if (wzPutMsgStart('c', conn) || wzPutMsgEnd(conn)) {
            buildFailed(conn, before);
            return 1;
        }
        /* A COPY run through the extended protocol still needs its Sync. */
        if (conn->queryclass != WZQUERY_SIMPLE && (wzPutMsgStart('S', conn) || wzPutMsgEnd(conn))) {
            buildFailed(conn, before);
            return 1;
        }
        conn->asyncStatus = WZASYNC_BUSY;
        resetWZExpBuffer(&conn->errorMessage);
    }
    if (wzFlushBlocking(conn) < 0) {
        WZresult *res;
        while ((res = WZgetResult(conn)) != nullptr)
            WZclear(res);
        return 1;
    }
    /* Data the caller did not read are skipped. */
    while (conn->asyncStatus == WZASYNC_COPY_OUT) {
        char buf[256];
        WZgetline(conn, buf, sizeof buf);
    }
    bool ok = true;
    bool any = false;
    WZresult *res;
    while ((res = WZgetResult(conn)) != nullptr) {
        any = true;
        if (res->resultStatus != WZRES_COMMAND_OK) {
            if (ok && res->errMsg != nullptr && res->errMsg[0] != '\0') {
                resetWZExpBuffer(&conn->errorMessage);
                appendWZExpBufferStr(&conn->errorMessage, res->errMsg);
                /* Callers that only test the result still show why. */
                if (conn->noticeProc != nullptr)
                    conn->noticeProc(conn->noticeArg, res->errMsg);
            }
            ok = false;
        }
        WZclear(res);
        if (conn->status != CONNECTION_OK)
            break;
    }
    return ok && any ? 0 : 1;
}

int WZsetClientEncoding(WZconn *conn, const char *encoding)
{
    if (conn == nullptr || conn->status != CONNECTION_OK || encoding == nullptr)
        return -1;
    /* Only a known name made of letters, digits, "_" and "-" goes into the
     * command text. */
    for (const char *p = encoding; *p != '\0'; p++)
        if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
              *p == '_' || *p == '-'))
            return -1;
    if (wzEncodingId(encoding) < 0)
        return -1;
    char query[128];
    snprintf(query, sizeof query, "set client_encoding to '%s'", encoding);
    WZresult *res = WZexec(conn, query);
    if (res == nullptr)
        return -1;
    int status = res->resultStatus == WZRES_COMMAND_OK ? 0 : -1;
    WZclear(res);
    return status;
}

} // extern "C"
