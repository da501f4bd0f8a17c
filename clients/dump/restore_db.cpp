/*
 * The database side of the archive layer: opening, reopening and checking
 * the connection, and, when a restore goes straight into a database,
 * cutting the script text into statements and COPY data lines.
 *
 * Script text arrives in arbitrary pieces (ahwrite).  The splitter keeps
 * its scanning state and the statement collected so far in the handle, so
 * a statement runs exactly once, when its terminating ";" (outside quotes,
 * identifiers, comments, dollar quotes and parentheses) arrives; COPY data
 * is passed on line by line, a partial line kept until its newline comes.
 * A COPY the server refuses is an error of its table's entry like a failed
 * statement: the rest of that table's lines are passed over and the
 * connection is ready for the next entry.
 *
 * Both scanners read the text as the server will (the encoding rules of
 * port/zq_mbtext.h, one for every reader).  In SJIS, BIG5, GBK, UHC,
 * GB18030 and JOHAB a character's later bytes may equal a quote, a
 * backslash or a semicolon, and taking such a byte for itself would end a
 * literal or a statement where the server does not: the splitter steps
 * over whole characters of the connection's client encoding there (the
 * script's SET client_encoding runs through the splitter), byte by byte
 * in the others.  COPY data is cut into lines as the server cuts it: by
 * characters where it reads them so (which asks for the connection's
 * server_encoding too), by single bytes in the others.  A character
 * stepped over must be whole and valid: one that is not ends the restore
 * before anything of its statement or COPY line is sent.
 */
#include "clients/dump/archive_internal.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "clients/common/dumputils.h"
#include "clients/common/sprompt.h"
#include "clients/common/stored_dbname.h"
#include "port/zq_mbtext_copy.h"

namespace
{

constexpr const char *DB_MODULE = "archiver (db)";
constexpr const char *NO_PASSWORD = "fe_sendauth: no password supplied\n";

void notice_processor(void *, const char *message)
{
    write_msg(nullptr, "%s", message);
}

char *promptPassword(ArchiveHandle *AH)
{
    char *password = simple_prompt("Password: ", 100, false);
    if (password == nullptr)
        die_horribly(AH, DB_MODULE, "out of memory\n");
    return password;
}

void checkDatabaseVersion(ArchiveHandle *AH, bool ignoreVersion)
{
    int myversion = parse_version(DUMPER_VERSION);
    if (myversion < 0)
        die_horribly(AH, DB_MODULE, "could not parse version string \"%s\"\n", DUMPER_VERSION);
    const char *remote = WZparameterStatus(AH->connection, "server_version");
    if (remote == nullptr)
        die_horribly(AH, DB_MODULE, "could not get server_version from libwz\n");
    int remoteversion = parse_version(remote);
    if (remoteversion < 0)
        die_horribly(AH, DB_MODULE, "could not parse version string \"%s\"\n", remote);
    free(AH->serverVersionText);
    AH->serverVersionText = ah_strdup(remote);
    AH->serverVersion = remoteversion;
    if (myversion != remoteversion &&
        (remoteversion < AH->minServerVersion || remoteversion > AH->maxServerVersion)) {
        write_msg(DB_MODULE, "server version: %s; %s version: %s\n", remote, progname,
                  DUMPER_VERSION);
        if (ignoreVersion)
            write_msg(DB_MODULE, "proceeding despite version mismatch\n");
        else
            die_horribly(AH, DB_MODULE,
                         "aborting because of version mismatch  (Use the -i option to proceed "
                         "anyway.)\n");
    }
}

/* A new connection to dbname as user on the current connection's server. */
WZconn *connectDB(ArchiveHandle *AH, const char *dbname, const char *user)
{
    ahlog(AH, 1, "connecting to database \"%s\" as user \"%s\"\n", dbname, user);
    char *password = AH->passwordRequired ? promptPassword(AH) : nullptr;
    WZconn *conn;
    for (;;) {
        conn = WZsetdbLogin(WZhost(AH->connection), WZport(AH->connection), nullptr, nullptr,
                            dbname, user, password);
        if (conn == nullptr)
            die_horribly(AH, DB_MODULE, "failed to reconnect to database\n");
        if (WZstatus(conn) != CONNECTION_BAD)
            break;
        const char *msg = WZerrorMessage(conn);
        bool noPassword = strcmp(msg, NO_PASSWORD) == 0;
        bool badPassword = strncmp(msg, "Password authentication failed for user", 39) == 0;
        /* Asking again makes sense only while someone can answer. */
        if (!(noPassword || badPassword) || feof(stdin))
            die_horribly(AH, DB_MODULE, "could not reconnect to database: %s", msg);
        if (badPassword)
            fprintf(stderr, "Password incorrect\n");
        fprintf(stderr, "Connecting to %s as %s\n", dbname, user);
        WZfinish(conn);
        free(password);
        password = promptPassword(AH);
    }
    free(password);
    return conn;
}

/* Runs the collected statement when it is complete. */
void runStatement(ArchiveHandle *AH)
{
    RunSqlCommand(AH, AH->statementBuffer->data, "could not execute query");
    resetWZExpBuffer(AH->statementBuffer);
    AH->splitter.lastChar = '\0';
}

bool isIdentChar(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '$' || c >= 0x80;
}

bool isDQChar(unsigned char c, bool atStart)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80)
        return true;
    return !atStart && c >= '0' && c <= '9';
}

/* A character that is not whole and valid ends the restore, naming the
 * entry whose text holds it by kind, tag and schema ("table data "t" in
 * schema "public"", "comment "TABLE t" in schema "public""). */
[[noreturn]] void refuseBrokenCharacter(ArchiveHandle *AH, const char *message)
{
    const TocEntry *te = AH->currentEntry;
    if (te == nullptr)
        die_horribly(AH, DB_MODULE, "%s\n", message);
    std::string kind = te->kind;
    for (char &c : kind)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    std::string where;
    if (te->schema != nullptr && te->schema[0] != '\0')
        where = std::string(" in schema \"") + te->schema + "\"";
    die_horribly(AH, DB_MODULE, "cannot restore %s \"%s\"%s: %s\n", kind.c_str(), te->tag,
                 where.c_str(), message);
}

/* Whether c is a later byte of a multibyte character, which no scanner
 * examines.  A byte that starts a character is examined itself (one that
 * starts a multibyte character as a byte with the high bit set).  A
 * character that is not whole and valid ends the restore: where its
 * reader would cut the text nobody can say, and nothing of its statement
 * has run. */
bool laterByteOfCharacter(ArchiveHandle *AH, ZqMbStep *character, unsigned char c, int encoding)
{
    /* Most bytes: a character of their own (text holds no NUL). */
    if (character->taken == 0 && (c < 0x80 || encoding == 0))
        return false;
    ZqMbByte step = zq_mb_step(character, encoding, c);
    if (step == ZQ_MB_INVALID) {
        char message[ZQ_MB_MESSAGE_SIZE];
        zq_mb_step_message(character, encoding, message);
        refuseBrokenCharacter(AH, message);
    }
    return step == ZQ_MB_LATER;
}

/* The statement splitter: takes characters until a statement ends (runs
 * it and returns the position after its ";" and newlines) or the text
 * ends. */
const char *sendSQLLine(ArchiveHandle *AH, const char *pos, const char *eos)
{
    SplitterState &st = AH->splitter;
    WZExpBuffer buf = AH->statementBuffer;
    /* By characters where their later bytes may be ASCII; else byte by
     * byte, as the server reads such text (a byte with the high bit set
     * is never special to either). */
    int encoding = WZclientEncoding(AH->connection);
    if (!zq_mb_embeds_ascii(encoding))
        encoding = 0; /* SQL_ASCII */
    for (; pos < eos; pos++) {
        char c = *pos;
        appendWZExpBufferChar(buf, c);
        if (laterByteOfCharacter(AH, &st.character, (unsigned char)c, encoding)) {
            /* A dollar-quote tag takes its characters whole. */
            if (st.scanState == SPLIT_DOLLAR_TAG)
                appendWZExpBufferChar(st.dollarTag, c);
            continue;
        }
    examine:
        switch (st.scanState) {
        case SPLIT_NORMAL:
            if (c == ';' && st.parenDepth == 0) {
                runStatement(AH);
                pos++;
                while (pos < eos && *pos == '\n')
                    pos++;
                return pos;
            } else if (c == '\'') {
                st.scanState = st.lastChar == 'E' ? SPLIT_E_QUOTE : SPLIT_QUOTE;
                st.backslashPending = false;
            } else if (c == '"') {
                st.scanState = SPLIT_IDENT;
            } else if (c == '$' && !isIdentChar((unsigned char)st.lastChar)) {
                st.scanState = SPLIT_DOLLAR_TAG;
                if (st.dollarTag == nullptr)
                    st.dollarTag = createWZExpBuffer();
                resetWZExpBuffer(st.dollarTag);
                appendWZExpBufferChar(st.dollarTag, '$');
            } else if (c == '-' && st.lastChar == '-') {
                st.scanState = SPLIT_LINE_COMMENT;
            } else if (c == '*' && st.lastChar == '/') {
                st.scanState = SPLIT_BLOCK_COMMENT;
            } else if (c == '(') {
                st.parenDepth++;
            } else if (c == ')') {
                st.parenDepth--;
            }
            break;
        case SPLIT_LINE_COMMENT:
            if (c == '\n')
                st.scanState = SPLIT_NORMAL;
            break;
        case SPLIT_BLOCK_COMMENT:
            if (c == '/' && st.lastChar == '*')
                st.scanState = SPLIT_NORMAL;
            break;
        case SPLIT_QUOTE:
        case SPLIT_E_QUOTE:
            if (c == '\'' && !st.backslashPending)
                st.scanState = SPLIT_NORMAL;
            else if (c == '\\')
                st.backslashPending = !st.backslashPending;
            else
                st.backslashPending = false;
            break;
        case SPLIT_IDENT:
            if (c == '"')
                st.scanState = SPLIT_NORMAL;
            break;
        case SPLIT_DOLLAR_TAG:
            if (c == '$') {
                st.scanState = SPLIT_DOLLAR_BODY;
                st.minTagEnd = buf->len + st.dollarTag->len + 1;
            } else if (isDQChar((unsigned char)c, st.dollarTag->len == 1)) {
                appendWZExpBufferChar(st.dollarTag, c);
            } else {
                /* Not a dollar quote after all: look at c again. */
                st.scanState = SPLIT_NORMAL;
                goto examine;
            }
            break;
        case SPLIT_DOLLAR_BODY:
            if (c == '$' && buf->len >= st.minTagEnd) {
                size_t tl = st.dollarTag->len;
                if (memcmp(buf->data + buf->len - tl - 1, st.dollarTag->data, tl) == 0)
                    st.scanState = SPLIT_NORMAL;
            }
            break;
        }
        st.lastChar = c;
    }
    return eos;
}

constexpr size_t COPY_BLOCK_SIZE = 65536;

/* The first newline in [pos, eos) that ends a COPY line, or null: where
 * the server ends it (port/zq_mbtext_copy.h), which may be after an
 * unpaired backslash in byte-escaped data.  The scan's state carries over
 * to the next piece while the line is incomplete.  A character that is
 * not whole and valid ends the restore, as it ends the server's COPY. */
const char *findCopyLineEnd(ArchiveHandle *AH, const char *pos, const char *eos)
{
    for (; pos < eos; pos++) {
        unsigned char c = (unsigned char)*pos;
        ZqCopyByte role = zq_copy_line_step(&AH->copyLine, c);
        if (role == ZQ_COPY_INVALID) {
            char message[ZQ_MB_MESSAGE_SIZE];
            zq_copy_line_message(&AH->copyLine, message);
            refuseBrokenCharacter(AH, message);
        }
        if (role == ZQ_COPY_PLAIN && c == '\n')
            return pos;
    }
    return nullptr;
}

/* COPY data starts: its lines are read by the rule of the connection's
 * encodings. */
void startCopyLines(ArchiveHandle *AH)
{
    int client = WZclientEncoding(AH->connection);
    int server = zq_char_to_encoding(WZparameterStatus(AH->connection, "server_encoding"));
    zq_copy_line_start(&AH->copyLine, client, server);
}

void holdNotice(void *held, const char *message)
{
    static_cast<std::vector<std::string> *>(held)->push_back(message);
}

/* Ends the COPY in progress; the connection is then ready for the next
 * statement.  The client library hands a failed COPY's error to the
 * notice routine too; that copy is held back, so the error is shown once,
 * with its entry.  Returns false, with the server's message in *error,
 * when the COPY failed. */
bool endCopy(ArchiveHandle *AH, std::string *error)
{
    std::vector<std::string> held;
    WZsetNoticeProcessor(AH->connection, holdNotice, &held);
    bool ok = WZendcopy(AH->connection) == 0;
    WZsetNoticeProcessor(AH->connection, notice_processor, nullptr);
    *error = WZerrorMessage(AH->connection);
    for (const std::string &notice : held)
        if (ok || notice != *error)
            notice_processor(nullptr, notice.c_str());
    AH->copyInProgress = false;
    return ok;
}

/* After a failed WZputline: whether the server ended the COPY (it refused
 * a row); what it still has to say is then read, so that the connection is
 * ready for the next statement.  Otherwise the COPY is still open on the
 * server, and only closing the connection abandons it without keeping the
 * rows sent so far. */
bool copyEndedByServer(ArchiveHandle *AH)
{
    WZresult *res = WZgetResult(AH->connection);
    bool ended = res == nullptr || WZresultStatus(res) != WZRES_COPY_IN;
    while (ended && res != nullptr) {
        WZclear(res);
        res = WZgetResult(AH->connection);
    }
    WZclear(res);
    return ended;
}

/* A failed COPY is an error of its entry like a failed statement: counted
 * (or, with -e, the end), the rest of the table's data passed over, and
 * the restore going on.  Only a connection that is gone ends it. */
void copyFailed(ArchiveHandle *AH, const char *call, const std::string &message)
{
    AH->copyInProgress = false;
    if (WZstatus(AH->connection) == CONNECTION_BAD)
        die_horribly(AH, DB_MODULE, "error returned by %s: %s", call, message.c_str());
    warn_or_die_horribly(AH, DB_MODULE, "error returned by %s: %s", call, message.c_str());
}

/* Sends the complete COPY lines collected (when the server waits for
 * them) and keeps the partial line after them. */
void sendCollectedCopyLines(ArchiveHandle *AH)
{
    WZExpBuffer buf = AH->copyLineBuffer;
    size_t complete = AH->copyLineStart;
    if (complete == 0)
        return;
    if (AH->copyInProgress) {
        char saved = buf->data[complete];
        buf->data[complete] = '\0';
        int res = WZputline(AH->connection, buf->data);
        buf->data[complete] = saved;
        if (res != 0) {
            std::string message = WZerrorMessage(AH->connection);
            if (!copyEndedByServer(AH))
                die_horribly(AH, DB_MODULE, "error returned by WZputline: %s", message.c_str());
            copyFailed(AH, "WZputline", message);
        }
    }
    memmove(buf->data, buf->data + complete, buf->len - complete + 1);
    buf->len -= complete;
    AH->copyLineStart = 0;
}

/* Passes COPY data on: complete lines are collected and sent in blocks of
 * about 64 kB, which the server takes far quicker than a message per
 * line; the line "\\." sends what is left and ends the COPY.  Returns the
 * position after that line, or the end of the bytes. */
const char *sendCopyLine(ArchiveHandle *AH, const char *pos, const char *eos)
{
    WZExpBuffer buf = AH->copyLineBuffer;
    while (pos < eos) {
        const char *nl = findCopyLineEnd(AH, pos, eos);
        if (nl == nullptr) {
            appendBinaryWZExpBuffer(buf, pos, (size_t)(eos - pos));
            if (WZExpBufferBroken(buf))
                die_horribly(AH, DB_MODULE, "out of memory\n");
            return eos;
        }
        appendBinaryWZExpBuffer(buf, pos, (size_t)(nl + 1 - pos));
        if (WZExpBufferBroken(buf))
            die_horribly(AH, DB_MODULE, "out of memory\n");
        bool end = buf->len - AH->copyLineStart == 3 &&
                   memcmp(buf->data + AH->copyLineStart, "\\.\n", 3) == 0;
        AH->copyLineStart = buf->len;
        pos = nl + 1;
        if (end || buf->len >= COPY_BLOCK_SIZE)
            sendCollectedCopyLines(AH);
        if (end) {
            std::string error;
            if (AH->copyInProgress && !endCopy(AH, &error))
                copyFailed(AH, "WZendcopy", error);
            return pos;
        }
    }
    return eos;
}

} // namespace

WZconn *ConnectDatabase(Archive *archive, const char *dbname, const char *host, const char *port,
                        const char *user, bool askPassword, bool ignoreVersion)
{
    ArchiveHandle *AH = static_cast<ArchiveHandle *>(archive);
    if (AH->connection != nullptr)
        die_horribly(AH, DB_MODULE, "already connected to a database\n");

    char *password = nullptr;
    AH->passwordRequired = askPassword;
    if (askPassword)
        password = promptPassword(AH);
    for (;;) {
        /* The name the user gave is in the client encoding. */
        AH->connection = loginByStoredName(host, port, dbname, user, password, progname);
        if (AH->connection == nullptr)
            die_horribly(AH, DB_MODULE, "failed to connect to database\n");
        if (WZstatus(AH->connection) == CONNECTION_BAD &&
            strcmp(WZerrorMessage(AH->connection), NO_PASSWORD) == 0 && !feof(stdin)) {
            WZfinish(AH->connection);
            AH->connection = nullptr;
            free(password);
            password = promptPassword(AH);
            AH->passwordRequired = true;
            continue;
        }
        break;
    }
    free(password);

    if (WZstatus(AH->connection) == CONNECTION_BAD)
        die_horribly(AH, DB_MODULE, "connection to database \"%s\" failed: %s",
                     WZdb(AH->connection), WZerrorMessage(AH->connection));
    checkDatabaseVersion(AH, ignoreVersion);
    WZsetNoticeProcessor(AH->connection, notice_processor, nullptr);
    return AH->connection;
}

int ReconnectToServer(ArchiveHandle *AH, const char *dbname, const char *user)
{
    /* A database the archive names is named in its encoding, which the
     * connection's client encoding is by now. */
    char *stored = dbname != nullptr ? databaseNameAsStored(AH->connection, dbname, progname)
                                     : nullptr;
    const char *newdb = stored != nullptr ? stored : WZdb(AH->connection);
    const char *newuser = user != nullptr ? user : WZuser(AH->connection);
    if (strcmp(newdb, WZdb(AH->connection)) == 0 && strcmp(newuser, WZuser(AH->connection)) == 0) {
        free(stored);
        return 1;
    }
    WZconn *conn = connectDB(AH, newdb, newuser);
    free(stored);
    WZconn *old = AH->connection;
    AH->connection = conn;
    checkDatabaseVersion(AH, true);
    WZsetNoticeProcessor(conn, notice_processor, nullptr);
    WZfinish(old);
    return 1;
}

bool RunSqlCommand(ArchiveHandle *AH, const char *sql, const char *description)
{
    WZresult *res = WZexec(AH->connection, sql);
    if (res == nullptr)
        die_horribly(AH, DB_MODULE, "%s: no result from server\n", description);
    ExecStatusType status = WZresultStatus(res);
    bool ok = true;
    /* The data lines of a COPY follow its statement (and are passed over
     * line by line when it failed). */
    startCopyLines(AH);
    if (status == WZRES_COPY_IN) {
        AH->copyInProgress = true;
    } else if (status != WZRES_COMMAND_OK && status != WZRES_TUPLES_OK &&
               foundNothingToDrop(AH, res)) {
        AH->dropsFoundNothing++;
        ok = false;
    } else if (status != WZRES_COMMAND_OK && status != WZRES_TUPLES_OK) {
        /* Long statements are shown cut, so the message stays readable. */
        char shown[128];
        if (strlen(sql) >= 128)
            snprintf(shown, sizeof shown, "%.124s...", sql);
        else
            snprintf(shown, sizeof shown, "%s", sql);
        warn_or_die_horribly(AH, DB_MODULE, "%s: %s    Command was: %s\n", description,
                             WZerrorMessage(AH->connection), shown);
        ok = false;
    }
    WZclear(res);
    return ok;
}

void SendCopyData(ArchiveHandle *AH)
{
    sendCollectedCopyLines(AH);
}

int ExecuteSqlCommandBuf(ArchiveHandle *AH, const char *data, size_t length)
{
    const char *pos = data;
    const char *eos = data + length;
    while (pos < eos) {
        if (AH->copyInProgress || AH->inCopyData)
            pos = sendCopyLine(AH, pos, eos);
        else
            pos = sendSQLLine(AH, pos, eos);
    }
    if (WZExpBufferBroken(AH->statementBuffer))
        die_horribly(AH, DB_MODULE, "out of memory\n");
    return 1;
}

void StartTransaction(ArchiveHandle *AH)
{
    RunSqlCommand(AH, "BEGIN", "could not start database transaction");
}

void CommitTransaction(ArchiveHandle *AH)
{
    RunSqlCommand(AH, "COMMIT", "could not commit database transaction");
}
