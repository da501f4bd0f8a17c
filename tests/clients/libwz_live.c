/*
 * The client library against a real server.  Written in C, so it also
 * proves the public header is C.
 *
 * The server is given by the environment (nothing is started here):
 *   ZQ_LIVE_PORT          port of the server (unset: the test is skipped)
 *   ZQ_LIVE_SOCKET_DIR    its Unix-domain socket directory
 *   ZQ_LIVE_TCP_HOST      a TCP address of it (default 127.0.0.1)
 *   ZQ_LIVE_USER          a role that connects without password
 *   ZQ_LIVE_DATABASE      database to connect to (default: the role's name)
 *   ZQ_LIVE_MD5_USER, ZQ_LIVE_MD5_PASSWORD
 *                         a role the access file gives md5 over TCP
 *                         (unset: the password checks are skipped)
 *   ZQ_LIVE_SSL=1         the server has ssl on
 * tests/clients/libwz_live.sh runs it under the unprivileged account.
 * Exit status 0 when every check passes, 1 otherwise, 77 when skipped.
 */
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "libwz.h"

/* The two counters feed the last line of output and the exit status: check() raises one of them
   per call, and main() also raises failures when its cleanup command fails. A single failure makes
   main() return 1. */
static int failures = 0;
static int passes = 0;

/* Counts instead of aborting, so the checks after a failed one still run and callers must guard
   later steps themselves. The detail may be null and is printed just on failure. Both texts go
   through %s, so a percent sign in an SQL statement passed as the name does no harm. */
static void check(int ok, const char *what, const char *detail)
{
    if (ok) {
        passes++;
        return;
    }
    failures++;
    printf("FAIL %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
}

/* A variable that is set but empty counts as unset: ZQ_LIVE_PORT="" skips the test just as a
   missing one does. The result may be the environment's own string rather than a copy. */
static const char *env(const char *name, const char *dflt)
{
    const char *v = getenv(name);
    return v != NULL && v[0] != '\0' ? v : dflt;
}

/* Filled in once by main() before the first connection. The user and the database may stay null,
   and are then passed on as null for the library to settle. */
static const char *port, *socketDir, *tcpHost, *user, *database;

/* A null host leaves the choice to ZQHOST, which main() sets for the Unix-socket part. A null
   password makes the library look elsewhere, first exercised with ZQPASSWORD and then with the
   .zqpass file. A failed attempt also yields a connection: callers look at WZstatus and
   WZerrorMessage and still call WZfinish. */
static WZconn *connectAs(const char *host, const char *login, const char *password)
{
    return WZsetdbLogin(host, port, NULL, NULL, database, login, password);
}

/* Writes into $HOME, which main() has pointed at its temporary directory by then. Opening with "w"
   replaces earlier contents but keeps the mode of an existing file, and a new file's mode depends
   on the umask, so chmod sets the wanted mode explicitly. That is how a second call turns 0600
   into 0644. */
static void writePassfile(const char *contents, int mode)
{
    char path[1024];
    snprintf(path, sizeof path, "%s/.zqpass", getenv("HOME"));
    FILE *f = fopen(path, "w");
    fputs(contents, f);
    fclose(f);
    chmod(path, (mode_t)mode);
}

/* Set to zero right before the COMMIT that should warn, so the expected value is exactly 1. */
static int noticeCount;
/* Matches on part of the text, so the severity prefix doesn't matter and unrelated notices are not
   counted. */
static void countNotice(void *arg, const char *message)
{
    (void)arg;
    if (strstr(message, "there is no transaction in progress") != NULL)
        noticeCount++;
}

/* Global because a signal handler receives no argument of the caller's choosing; the handle must
   be set before the timer is armed. */
static WZcancelHandle *cancelHandle;
static char cancelErr[256];
/* Runs while the same thread is blocked inside WZexec. The return value is dropped: success is
   judged by the SQLSTATE of the interrupted query, and cancelErr is printed as the detail if that
   check fails. */
static void cancelOnAlarm(int signo)
{
    (void)signo;
    WZcancel(cancelHandle, cancelErr, sizeof cancelErr);
}

/* Leaves the connection idle and in blocking mode, which extendedChecks() and the later steps
   count on. The notice processor installed here stays in place for the rest of this connection. */
static void basicChecks(WZconn *conn)
{
    const char *version = WZparameterStatus(conn, "server_version");
    check(version != NULL && strcmp(version, "8.1.3") == 0, "server_version is 8.1.3", version);
    /* The number packs the three parts with two digits for each of the last two: 8 * 10000 + 1 *
       100 + 3 = 80103. */
    check(WZserverVersion(conn) == 80103, "WZserverVersion is 80103", NULL);

    /* Transaction status: idle, in transaction, failed, idle again. */
    check(WZtransactionStatus(conn) == WZTRANS_IDLE, "idle at start", NULL);
    WZclear(WZexec(conn, "BEGIN"));
    check(WZtransactionStatus(conn) == WZTRANS_INTRANS, "in transaction after BEGIN", NULL);
    /* The error happens inside the BEGIN block, so the transaction is marked failed and stays that
       way until the ROLLBACK. */
    WZresult *res = WZexec(conn, "SELECT nosuchcolumn FROM zq_class");
    check(WZresultStatus(res) == WZRES_FATAL_ERROR, "bad column fails", WZresultErrorMessage(res));
    WZclear(res);
    check(WZtransactionStatus(conn) == WZTRANS_INERROR, "failed transaction", NULL);
    WZclear(WZexec(conn, "ROLLBACK"));
    /* A syntax error carries its position in the statement. */
    res = WZexec(conn, "SELECT * FROM;");
    /* Positions count characters from 1: SELECT takes 1 to 6, the star is 8, FROM takes 10 to 13,
       and the semicolon where the parser gives up is 14. */
    const char *position = WZresultErrorField(res, WZ_DIAG_STATEMENT_POSITION);
    check(position != NULL && strcmp(position, "14") == 0, "syntax error at position 14",
          position);
    check(strcmp(WZresultErrorField(res, WZ_DIAG_SQLSTATE), "42601") == 0, "syntax error 42601",
          WZresultErrorMessage(res));
    WZclear(res);
    WZclear(WZexec(conn, "BEGIN"));
    WZclear(WZexec(conn, "SELECT nosuchcolumn FROM zq_class"));
    check(WZtransactionStatus(conn) == WZTRANS_INERROR, "failed transaction", NULL);
    WZclear(WZexec(conn, "ROLLBACK"));
    check(WZtransactionStatus(conn) == WZTRANS_IDLE, "idle after ROLLBACK", NULL);

    /* Notices reach the notice processor: COMMIT outside a transaction
     * warns. */
    WZsetNoticeProcessor(conn, countNotice, NULL);
    noticeCount = 0;
    WZclear(WZexec(conn, "COMMIT"));
    check(noticeCount == 1, "the warning reached the notice processor", NULL);

    /* Non-blocking gives the same result as blocking. */
    const char *q = "SELECT relname, relnatts FROM zq_class ORDER BY relname LIMIT 20";
    /* The blocking result is the reference. ORDER BY gives both runs the same row order, without
       which the comparison row by row would mean nothing. */
    WZresult *blocking = WZexec(conn, q);
    WZsetnonblocking(conn, 1);
    check(WZsendQuery(conn, q) == 1, "non-blocking send", WZerrorMessage(conn));
    /* WZflush returns 1 while part of the query is still unsent; waiting for POLLOUT avoids
       spinning until the socket takes more. */
    while (WZflush(conn) == 1) {
        struct pollfd p = {WZsocket(conn), POLLOUT, 0};
        poll(&p, 1, -1);
    }
    /* Once WZisBusy turns false, WZgetResult can return without blocking. A failed read leaves the
       loop, since polling on with a broken connection could wait forever; the comparison below
       then reports the failure. */
    while (WZisBusy(conn)) {
        struct pollfd p = {WZsocket(conn), POLLIN, 0};
        poll(&p, 1, -1);
        if (!WZconsumeInput(conn))
            break;
    }
    WZresult *nb = WZgetResult(conn);
    /* The null test comes first so that a missing result fails the check instead of being read.
       The outer loop stops after the first row that differs. A null and an empty string compare
       equal here, because WZgetvalue gives "" for both. */
    int same =
        nb != NULL && WZntuples(nb) == WZntuples(blocking) && WZnfields(nb) == WZnfields(blocking);
    for (int r = 0; same && r < WZntuples(nb); r++)
        for (int c = 0; c < WZnfields(nb); c++)
            same = same && strcmp(WZgetvalue(nb, r, c), WZgetvalue(blocking, r, c)) == 0;
    check(same, "non-blocking result equals WZexec's", NULL);
    /* The null also marks the end of the command, after which the connection can take the next
       one. */
    check(WZgetResult(conn) == NULL, "one result", NULL);
    WZclear(nb);
    WZclear(blocking);
    WZsetnonblocking(conn, 0);

    /* Cancel from a signal handler. */
    cancelHandle = WZgetCancel(conn);
    /* With the structure zeroed, SA_RESTART is not set, so the alarm can interrupt a system call
       that WZexec is blocked in, and the library has to carry on waiting for the reply afterwards. */
    struct sigaction act;
    memset(&act, 0, sizeof act);
    act.sa_handler = cancelOnAlarm;
    sigaction(SIGALRM, &act, NULL);
    /* The first pair is the interval, zero for a single shot; the second fires once after 500000
       microseconds, half a second. Counting a hundred million rows is meant to be still running
       then. */
    struct itimerval timer = {{0, 0}, {0, 500000}};
    setitimer(ITIMER_REAL, &timer, NULL);
    res = WZexec(conn, "SELECT count(*) FROM generate_series(1,100000000)");
    /* The code 'C' selects the SQLSTATE field; 57014 is the state for a cancelled query. */
    const char *state = WZresultErrorField(res, 'C');
    check(state != NULL && strcmp(state, "57014") == 0, "cancel gives 57014", cancelErr);
    WZclear(res);
    WZfreeCancel(cancelHandle);
}

/* The extended query protocol: out-of-line parameters, named statements,
 * and an error that the library turns into a failed result. */
static void extendedChecks(WZconn *conn)
{
    /* Type 23 is the server's int4. The null lengths and formats in the call mean that the value
       travels as text, so "41" is parsed by the server and 41 + 1 comes back as the text "42". */
    const Oid int4[1] = {23};
    const char *values[1] = {"41"};
    WZresult *res = WZexecParams(conn, "SELECT $1 + 1", 1, int4, values, NULL, NULL, 0);
    check(WZresultStatus(res) == WZRES_TUPLES_OK && WZntuples(res) == 1 &&
              strcmp(WZgetvalue(res, 0, 0), "42") == 0,
          "WZexecParams", WZresultErrorMessage(res));
    WZclear(res);

    /* No parameter type is given although there is one parameter: the ::text cast lets the server
       work it out. */
    res = WZprepare(conn, "live_stmt", "SELECT $1::text || 'b'", 1, NULL);
    check(WZresultStatus(res) == WZRES_COMMAND_OK, "WZprepare", WZresultErrorMessage(res));
    WZclear(res);
    values[0] = "a";
    res = WZexecPrepared(conn, "live_stmt", 1, values, NULL, NULL, 0);
    check(WZresultStatus(res) == WZRES_TUPLES_OK && strcmp(WZgetvalue(res, 0, 0), "ab") == 0,
          "WZexecPrepared", WZresultErrorMessage(res));
    WZclear(res);

    /* A Parse message may hold a single statement, so the extended protocol refuses this string,
       whereas a simple query may carry several commands. */
    res = WZexecParams(conn, "SELECT 1; SELECT 2", 0, NULL, NULL, NULL, NULL, 0);
    const char *state = WZresultErrorField(res, 'C');
    check(WZresultStatus(res) == WZRES_FATAL_ERROR && state != NULL &&
              strcmp(state, "42601") == 0,
          "two statements in one Parse fail", WZresultErrorMessage(res));
    WZclear(res);
    /* The error came outside a transaction block, so there is nothing to roll back and the
       connection must be idle again. */
    check(WZtransactionStatus(conn) == WZTRANS_IDLE, "idle after the failed Parse", NULL);
}

/* Runs a command that must succeed. */
static void run(WZconn *conn, const char *sql)
{
    WZresult *res = WZexec(conn, sql);
    /* Commands without rows end in COMMAND_OK and those with rows in TUPLES_OK; either will do.
       The statement itself serves as the name of the check. A failure is counted but does not stop
       the caller's next steps. */
    check(WZresultStatus(res) == WZRES_COMMAND_OK || WZresultStatus(res) == WZRES_TUPLES_OK, sql,
          WZresultErrorMessage(res));
    WZclear(res);
}

/* One row, one column of text from WZexecParams with one text parameter. */
static void checkParamRead(WZconn *conn, const char *sql, const char *param, const char *expected)
{
    const char *values[1] = {param};
    /* The null type list leaves the parameter's type to the server, which takes it from the
       context: "1" becomes an integer in a = $1 and text in tablename = $1. */
    WZresult *res = WZexecParams(conn, sql, 1, NULL, values, NULL, NULL, 0);
    /* The row count is tested before the value, because WZgetvalue returns null for a row that
       doesn't exist and strcmp must not see that. */
    check(WZresultStatus(res) == WZRES_TUPLES_OK && WZntuples(res) == 1 &&
              strcmp(WZgetvalue(res, 0, 0), expected) == 0,
          sql, WZresultErrorMessage(res));
    WZclear(res);
}

/* WZexecParams over relations whose planning adds range-table entries: an
 * inheritance parent, a view and a system view, each read twice. */
static void parameterisedReadChecks(WZconn *conn)
{
    /* These are not wrapped in a transaction, so each statement commits by itself. Tables left
       behind by an interrupted run would make the CREATE statements fail. */
    run(conn, "CREATE TABLE live_parent (a int, b text)");
    run(conn, "CREATE TABLE live_child (c int) INHERITS (live_parent)");
    run(conn, "INSERT INTO live_parent VALUES (1, 'in the parent')");
    run(conn, "INSERT INTO live_child VALUES (2, 'in the child', 0)");
    run(conn, "CREATE VIEW live_view AS SELECT a * 10 AS ten, b FROM live_parent");
    checkParamRead(conn, "SELECT b FROM live_parent WHERE a = $1", "1", "in the parent");
    /* The row with a = 2 was inserted into the child, so finding it through the parent proves that
       the inheritance was expanded. */
    checkParamRead(conn, "SELECT b FROM live_parent WHERE a = $1", "2", "in the child");
    /* The view computes ten as a * 10, so 20 selects a = 2, the child's row, through both the view
       and the inheritance. */
    checkParamRead(conn, "SELECT b FROM live_view WHERE ten = $1", "20", "in the child");
    checkParamRead(conn, "SELECT b FROM live_view WHERE ten = $1", "10", "in the parent");
    checkParamRead(conn, "SELECT tablename FROM zq_tables WHERE tablename = $1", "live_child",
                   "live_child");
    /* The view and the child depend on the parent, so they have to be dropped before it. */
    run(conn, "DROP VIEW live_view");
    run(conn, "DROP TABLE live_child");
    run(conn, "DROP TABLE live_parent");
}

/* Writes a file of n bytes of every value; 0 on failure. */
static int writeTestFile(const char *path, size_t n)
{
    FILE *f = fopen(path, "wb");
    if (f == NULL)
        return 0;
    /* The i / 251 term shifts the pattern so that it doesn't simply repeat every 256 bytes: byte 0
       is 0, byte 1 is 7, and byte 256 is (1792 + 1) & 0xFF = 1. A lost or swapped block therefore
       shows up in the comparison. */
    for (size_t i = 0; i < n; i++)
        fputc((int)((i * 7 + i / 251) & 0xFF), f);
    /* Buffered bytes may reach the disk only on closing, so a write error can first appear here. */
    return fclose(f) == 0;
}

/* Whether two files hold the same bytes. */
static int sameFiles(const char *a, const char *b)
{
    FILE *fa = fopen(a, "rb"), *fb = fopen(b, "rb");
    int same = fa != NULL && fb != NULL;
    /* End of file takes part in the comparison: if one file is shorter, EOF meets a byte, they
       differ and the result is 0. The loop ends with 1 only when both files end together. */
    while (same) {
        int ca = fgetc(fa), cb = fgetc(fb);
        same = ca == cb;
        if (ca == EOF)
            break;
    }
    if (fa != NULL)
        fclose(fa);
    if (fb != NULL)
        fclose(fb);
    return same;
}

/* Large objects: every call, client-side import and export of a 1 MB
 * file, the server's message for a missing object, and what a read-only
 * and a writable descriptor see of another session's change. */
static void largeObjectChecks(WZconn *conn, WZconn *other, const char *dir)
{
    /* Each group of large-object calls here runs between a BEGIN and a COMMIT or ROLLBACK;
       descriptors are used within the transaction that opened them. */
    run(conn, "BEGIN");
    Oid a = lo_creat(conn, INV_READ | INV_WRITE);
    /* Zero asks the server to choose the number; the next call asks for a definite one, which must
       be free for the check to pass. */
    Oid b = lo_create(conn, 0);
    check(a != InvalidOid && b != InvalidOid && a != b, "lo_creat and lo_create(0)",
          WZerrorMessage(conn));
    Oid c = lo_create(conn, b + 100000);
    check(c == b + 100000, "lo_create with an oid", WZerrorMessage(conn));
    int fd = lo_open(conn, a, INV_WRITE);
    check(fd == 0, "lo_open for writing", WZerrorMessage(conn));
    check(lo_write(conn, fd, "hello, world", 12) == 12, "lo_write", WZerrorMessage(conn));
    /* The object holds the 12 bytes "hello, world", so offset 7 is the "w". */
    check(lo_lseek(conn, fd, 7, SEEK_SET) == 7 && lo_tell(conn, fd) == 7, "lo_lseek, lo_tell",
          WZerrorMessage(conn));
    char buf[64] = "";
    /* The buffer has room for 64 bytes but just 12 - 7 = 5 remain, so a short count is the normal
       result at the end. The descriptor was opened with INV_WRITE and can be read as well. */
    int got = lo_read(conn, fd, buf, sizeof buf);
    check(got == 5 && memcmp(buf, "world", 5) == 0, "lo_read to the end", WZerrorMessage(conn));
    /* Counted back from the end: 12 - 5 = 7. */
    check(lo_lseek(conn, fd, -5, SEEK_END) == 7, "lo_lseek from the end", WZerrorMessage(conn));
    check(lo_close(conn, fd) == 0, "lo_close", WZerrorMessage(conn));
    /* The object a is kept for the two-session part below, while b is used next as an object that
       no longer exists. */
    check(lo_unlink(conn, b) == 1 && lo_unlink(conn, c) == 1, "lo_unlink", WZerrorMessage(conn));
    run(conn, "COMMIT");

    /* A missing object: -1 and the server's message. */
    run(conn, "BEGIN");
    check(lo_open(conn, b, INV_READ) == -1, "lo_open of a missing object fails", NULL);
    char expected[128];
    snprintf(expected, sizeof expected, "ERROR:  large object %u does not exist\n", b);
    check(strcmp(WZerrorMessage(conn), expected) == 0, "the server's message",
          WZerrorMessage(conn));
    /* The failed lo_open put the transaction into the failed state, so it is rolled back. */
    run(conn, "ROLLBACK");

    /* Client-side files, 1 MB of every byte value, unchanged. */
    char in[512], out[512];
    snprintf(in, sizeof in, "%s/lo_in.bin", dir);
    snprintf(out, sizeof out, "%s/lo_out.bin", dir);
    check(writeTestFile(in, 1024 * 1024), "test file written", in);
    run(conn, "BEGIN");
    /* Import and export run in separate transactions, so the export reads what the first one
       committed. */
    Oid imported = lo_import(conn, in);
    check(imported != InvalidOid, "lo_import", WZerrorMessage(conn));
    run(conn, "COMMIT");
    run(conn, "BEGIN");
    check(lo_export(conn, imported, out) == 1, "lo_export", WZerrorMessage(conn));
    run(conn, "COMMIT");
    check(sameFiles(in, out), "lo_import and lo_export round-trip", out);

    /* Another session changes the first bytes and commits: a read-only
     * descriptor opened before keeps the old bytes, a writable one sees
     * the change. */
    run(conn, "BEGIN");
    /* Must be opened before the other session commits, as the check depends on which state this
       descriptor sees. */
    int ro = lo_open(conn, a, INV_READ);
    run(other, "BEGIN");
    /* A new descriptor starts at offset 0, so writing 5 bytes turns "hello, world" into "HELLO,
       world". */
    int ofd = lo_open(other, a, INV_WRITE);
    check(ofd >= 0 && lo_write(other, ofd, "HELLO", 5) == 5, "the other session writes",
          WZerrorMessage(other));
    run(other, "COMMIT");
    int rw = lo_open(conn, a, INV_WRITE);
    /* The read fills 5 bytes and adds no terminator; the zeros behind them let buf be printed as
       the detail. */
    memset(buf, 0, sizeof buf);
    check(lo_read(conn, ro, buf, 5) == 5 && memcmp(buf, "hello", 5) == 0,
          "a read-only descriptor keeps its snapshot", buf);
    memset(buf, 0, sizeof buf);
    check(lo_read(conn, rw, buf, 5) == 5 && memcmp(buf, "HELLO", 5) == 0,
          "a writable descriptor sees the change", buf);
    check(lo_unlink(conn, a) == 1 && lo_unlink(conn, imported) == 1, "objects removed",
          WZerrorMessage(conn));
    run(conn, "COMMIT");
    unlink(in);
    unlink(out);
}

/* Sets up the environment the library reads before each connection, so the order of the steps
   matters: each variable is removed again once its check is done. Failed checks don't end the run. */
int main(void)
{
    port = env("ZQ_LIVE_PORT", NULL);
    if (port == NULL) {
        printf("skipped: no server given (ZQ_LIVE_PORT)\n");
        /* Exit status 77 tells the test runner that the test was skipped rather than passed. */
        return 77;
    }
    socketDir = env("ZQ_LIVE_SOCKET_DIR", "/tmp");
    tcpHost = env("ZQ_LIVE_TCP_HOST", "127.0.0.1");
    user = env("ZQ_LIVE_USER", NULL);
    database = env("ZQ_LIVE_DATABASE", NULL);
    char home[] = "/tmp/zqlive.XXXXXX";
    /* mkdtemp writes the final name over the X characters, so home has to be a writable array. */
    if (mkdtemp(home) == NULL)
        return 1;
    setenv("HOME", home, 1); /* never touch the account's own files */
    /* An inherited password would otherwise be used by the connections that are meant to supply
       none. */
    unsetenv("ZQPASSWORD");

    /* Unix-domain socket found through ZQHOST. */
    setenv("ZQHOST", socketDir, 1);
    WZconn *conn = connectAs(NULL, user, NULL);
    check(WZstatus(conn) == CONNECTION_OK, "connect over the Unix socket", WZerrorMessage(conn));
    if (WZstatus(conn) == CONNECTION_OK) {
        basicChecks(conn);
        extendedChecks(conn);
        parameterisedReadChecks(conn);
        WZconn *other = connectAs(NULL, user, NULL);
        check(WZstatus(other) == CONNECTION_OK, "a second connection", WZerrorMessage(other));
        if (WZstatus(other) == CONNECTION_OK)
            largeObjectChecks(conn, other, home);
        WZfinish(other);
    }
    WZfinish(conn);
    unsetenv("ZQHOST");

    conn = connectAs(tcpHost, user, NULL);
    check(WZstatus(conn) == CONNECTION_OK, "connect over TCP", WZerrorMessage(conn));
    WZfinish(conn);

    /* Uses getenv directly, so any value, even an empty one, turns this check on. */
    if (getenv("ZQ_LIVE_SSL") != NULL) {
        setenv("ZQSSLMODE", "require", 1);
        conn = connectAs(tcpHost, user, NULL);
        /* A connection alone would not prove encryption; the SSL object being present does. */
        check(WZstatus(conn) == CONNECTION_OK && WZgetssl(conn) != NULL,
              "ZQSSLMODE=require encrypts", WZerrorMessage(conn));
        WZfinish(conn);
        unsetenv("ZQSSLMODE");
    }

    const char *md5user = env("ZQ_LIVE_MD5_USER", NULL);
    const char *md5pass = env("ZQ_LIVE_MD5_PASSWORD", NULL);
    if (md5user != NULL && md5pass != NULL) {
        conn = connectAs(tcpHost, md5user, md5pass);
        check(WZstatus(conn) == CONNECTION_OK, "md5 with the right password", WZerrorMessage(conn));
        WZfinish(conn);

        conn = connectAs(tcpHost, md5user, "certainly wrong");
        char expected[256];
        /* The whole text is compared, including the two spaces after the severity and the final
           newline. */
        snprintf(expected, sizeof expected,
                 "FATAL:  password authentication failed for user \"%s\"\n", md5user);
        check(strcmp(WZerrorMessage(conn), expected) == 0, "md5 with a wrong password",
              WZerrorMessage(conn));
        WZfinish(conn);

        /* Has to run before ZQPASSWORD is set and before the password file is written, as no
           source may offer a password here. */
        conn = connectAs(tcpHost, md5user, NULL);
        check(strcmp(WZerrorMessage(conn), "fe_sendauth: no password supplied\n") == 0,
              "md5 without password", WZerrorMessage(conn));
        WZfinish(conn);

        setenv("ZQPASSWORD", md5pass, 1);
        conn = connectAs(tcpHost, md5user, NULL);
        check(WZstatus(conn) == CONNECTION_OK, "ZQPASSWORD", WZerrorMessage(conn));
        WZfinish(conn);
        /* Removed so that the password file is the one remaining source for the next connections. */
        unsetenv("ZQPASSWORD");

        char line[512];
        /* The fields are host, port, database, user and password; a star matches anything, so the
           line applies to whichever server is under test. */
        snprintf(line, sizeof line, "*:*:*:%s:%s\n", md5user, md5pass);
        writePassfile(line, 0600);
        conn = connectAs(tcpHost, md5user, NULL);
        check(WZstatus(conn) == CONNECTION_OK, ".zqpass with mode 0600", WZerrorMessage(conn));
        WZfinish(conn);
        /* The contents stay the same and just the mode changes, so the failure that follows comes
           from the file being readable by others. */
        writePassfile(line, 0644);
        conn = connectAs(tcpHost, md5user, NULL);
        check(WZstatus(conn) == CONNECTION_BAD, ".zqpass with mode 0644 is ignored", NULL);
        WZfinish(conn);
    } else {
        printf("note: md5 checks skipped (ZQ_LIVE_MD5_USER / ZQ_LIVE_MD5_PASSWORD)\n");
    }

    char cmd[64];
    /* The command takes 8 + 18 + 1 = 27 characters, well within the 64. It also removes the
       password file written above. */
    snprintf(cmd, sizeof cmd, "rm -rf '%s'", home);
    if (system(cmd) != 0)
        failures++;
    printf("%d passed, %d failed\n", passes, failures);
    return failures == 0 ? 0 : 1;
}
