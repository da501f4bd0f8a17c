/*
 * Large objects, through the server's SQL functions run with out-of-line
 * parameters (so no value is ever spliced into command text), named with
 * their schema so a user's function of the same name cannot stand in for
 * them.  Data travel as binary bytea.  Descriptors are the server's and
 * live until the end of the transaction.  lo_import and lo_export move
 * data between a client file and the server in 8192-byte pieces.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <string>
#include <unistd.h>

#include "clients/libwz/wz_int.h"

namespace
{

constexpr size_t LO_BUFSIZE = 8192;
constexpr Oid INT4OID = 23;
constexpr Oid OIDOID = 26;
constexpr Oid BYTEAOID = 17;

/* Integer arguments of one call, as the text parameters of the command. */
struct Args {
    int count;
    char text[3][24];
    const char *values[3];
    Args(std::initializer_list<long long> args) : count(0)
    {
        for (long long a : args) {
            snprintf(text[count], sizeof text[count], "%lld", a);
            values[count] = text[count];
            count++;
        }
    }
};

/* Runs one function call; its single value, or null (message set). */
WZresult *callFunction(WZconn *conn, const char *sql, const Oid *types, const Args &args)
{
    WZresult *res = WZexecParams(conn, sql, args.count, types, args.values, nullptr, nullptr, 0);
    if (res == nullptr)
        return nullptr;
    if (res->resultStatus != WZRES_TUPLES_OK || res->ntups != 1 || res->numAttributes != 1 ||
        WZgetisnull(res, 0, 0)) {
        if (res->resultStatus == WZRES_TUPLES_OK)
            printfWZExpBuffer(&conn->errorMessage, "unexpected result of %s\n", sql);
        WZclear(res);
        return nullptr;
    }
    return res;
}

/* The integer answer of a function call, or -1. */
int callInt(WZconn *conn, const char *sql, const Oid *types, const Args &args)
{
    WZresult *res = callFunction(conn, sql, types, args);
    if (res == nullptr)
        return -1;
    int value = atoi(WZgetvalue(res, 0, 0));
    WZclear(res);
    return value;
}

Oid callOid(WZconn *conn, const char *sql, const Oid *types, const Args &args)
{
    WZresult *res = callFunction(conn, sql, types, args);
    if (res == nullptr)
        return InvalidOid;
    Oid value = (Oid)strtoul(WZgetvalue(res, 0, 0), nullptr, 10);
    WZclear(res);
    return value;
}

/* Closes a descriptor after a failure on the client's side (a file that
 * cannot be opened, read or written).  The close is a command of its own,
 * which clears the connection's error message: the failure's message is
 * put back, so the caller reports what went wrong rather than nothing. */
void closeAfterFailure(WZconn *conn, int lobj)
{
    std::string message(conn->errorMessage.data, conn->errorMessage.len);
    lo_close(conn, lobj);
    printfWZExpBuffer(&conn->errorMessage, "%s", message.c_str());
}

const Oid ONE_INT[] = {INT4OID};
const Oid TWO_INTS[] = {INT4OID, INT4OID};
const Oid ONE_OID[] = {OIDOID};

} // namespace

extern "C" {

int lo_open(WZconn *conn, Oid lobjId, int mode)
{
    static const Oid types[] = {OIDOID, INT4OID};
    return callInt(conn, "SELECT zq_catalog.lo_open($1, $2)", types, {lobjId, mode});
}

int lo_close(WZconn *conn, int fd)
{
    return callInt(conn, "SELECT zq_catalog.lo_close($1)", ONE_INT, {fd});
}

int lo_read(WZconn *conn, int fd, char *buf, size_t len)
{
    if (len > 0x3FFFFFFF)
        len = 0x3FFFFFFF;
    Args args{fd, (long long)len};
    WZresult *res = WZexecParams(conn, "SELECT zq_catalog.loread($1, $2)", 2, TWO_INTS, args.values,
                                 nullptr, nullptr, 1);
    if (res == nullptr)
        return -1;
    if (res->resultStatus != WZRES_TUPLES_OK || res->ntups != 1 || WZgetisnull(res, 0, 0)) {
        WZclear(res);
        return -1;
    }
    size_t got = (size_t)WZgetlength(res, 0, 0);
    if (got > len)
        got = len;
    memcpy(buf, WZgetvalue(res, 0, 0), got);
    WZclear(res);
    return (int)got;
}

int lo_write(WZconn *conn, int fd, const char *buf, size_t len)
{
    if (len > 0x3FFFFFFF)
        return -1;
    Args args{fd};
    const char *values[] = {args.values[0], buf};
    const int lengths[] = {0, (int)len};
    const int formats[] = {0, 1};
    const Oid types[] = {INT4OID, BYTEAOID};
    WZresult *res = WZexecParams(conn, "SELECT zq_catalog.lowrite($1, $2)", 2, types, values,
                                 lengths, formats, 0);
    if (res == nullptr)
        return -1;
    int written = -1;
    if (res->resultStatus == WZRES_TUPLES_OK && res->ntups == 1 && !WZgetisnull(res, 0, 0))
        written = atoi(WZgetvalue(res, 0, 0));
    WZclear(res);
    return written;
}

int lo_lseek(WZconn *conn, int fd, int offset, int whence)
{
    static const Oid types[] = {INT4OID, INT4OID, INT4OID};
    return callInt(conn, "SELECT zq_catalog.lo_lseek($1, $2, $3)", types, {fd, offset, whence});
}

int lo_tell(WZconn *conn, int fd)
{
    return callInt(conn, "SELECT zq_catalog.lo_tell($1)", ONE_INT, {fd});
}

Oid lo_creat(WZconn *conn, int mode)
{
    return callOid(conn, "SELECT zq_catalog.lo_creat($1)", ONE_INT, {mode});
}

Oid lo_create(WZconn *conn, Oid lobjId)
{
    return callOid(conn, "SELECT zq_catalog.lo_create($1)", ONE_OID, {lobjId});
}

int lo_unlink(WZconn *conn, Oid lobjId)
{
    return callInt(conn, "SELECT zq_catalog.lo_unlink($1)", ONE_OID, {lobjId});
}

Oid lo_import(WZconn *conn, const char *filename)
{
    if (conn == nullptr)
        return InvalidOid;
    int fd = open(filename, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        printfWZExpBuffer(&conn->errorMessage, "could not open file \"%s\": %s\n", filename,
                          strerror(errno));
        return InvalidOid;
    }
    Oid lobjOid = lo_creat(conn, INV_READ | INV_WRITE);
    if (lobjOid == InvalidOid) {
        if (conn->errorMessage.len == 0)
            printfWZExpBuffer(&conn->errorMessage,
                              "could not create large object for file \"%s\"\n", filename);
        close(fd);
        return InvalidOid;
    }
    int lobj = lo_open(conn, lobjOid, INV_WRITE);
    if (lobj < 0) {
        close(fd);
        return InvalidOid;
    }
    char buf[LO_BUFSIZE];
    ssize_t nbytes;
    while ((nbytes = read(fd, buf, sizeof buf)) != 0) {
        if (nbytes < 0) {
            if (errno == EINTR)
                continue;
            printfWZExpBuffer(&conn->errorMessage, "could not read file \"%s\": %s\n", filename,
                              strerror(errno));
            close(fd);
            closeAfterFailure(conn, lobj);
            return InvalidOid;
        }
        if (lo_write(conn, lobj, buf, (size_t)nbytes) != nbytes) {
            close(fd);
            return InvalidOid;
        }
    }
    close(fd);
    if (lo_close(conn, lobj) != 0)
        return InvalidOid;
    return lobjOid;
}

int lo_export(WZconn *conn, Oid lobjId, const char *filename)
{
    if (conn == nullptr)
        return -1;
    int lobj = lo_open(conn, lobjId, INV_READ);
    if (lobj < 0)
        return -1;
    int fd = open(filename, O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        printfWZExpBuffer(&conn->errorMessage, "could not open file \"%s\": %s\n", filename,
                          strerror(errno));
        closeAfterFailure(conn, lobj);
        return -1;
    }
    char buf[LO_BUFSIZE];
    int nbytes;
    while ((nbytes = lo_read(conn, lobj, buf, sizeof buf)) > 0) {
        size_t done = 0;
        while (done < (size_t)nbytes) {
            ssize_t w = write(fd, buf + done, (size_t)nbytes - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                printfWZExpBuffer(&conn->errorMessage, "could not write file \"%s\": %s\n",
                                  filename, w < 0 ? strerror(errno) : "short write");
                close(fd);
                closeAfterFailure(conn, lobj);
                return -1;
            }
            done += (size_t)w;
        }
    }
    if (nbytes < 0) {
        close(fd);
        return -1;
    }
    if (close(fd) != 0) {
        printfWZExpBuffer(&conn->errorMessage, "could not write file \"%s\": %s\n", filename,
                          strerror(errno));
        closeAfterFailure(conn, lobj);
        return -1;
    }
    if (lo_close(conn, lobj) != 0)
        return -1;
    return 1;
}

} // extern "C"
