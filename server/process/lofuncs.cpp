/*
 * The large-object SQL functions: open an object and get an integer
 * descriptor, read, write, seek and close through it, create and delete
 * objects, and (superusers only) copy an object from or to a file of the
 * server.  The storage itself is server/storage/large_object/inv_api.cpp.
 *
 * Descriptors belong to the backend and live until lo_close, lo_unlink of
 * their object, the abort of the subtransaction that opened them, or the
 * end of the transaction.  They, their snapshot copies and the table of
 * them ("cookies", indexed by descriptor number, lowest free slot reused)
 * live in the memory context "Filesystem", made on first need and deleted
 * at transaction end.  Whatever a read, write or seek allocates belongs to
 * the calling statement's context, so a long transaction does not collect
 * it.
 *
 * Invariant: while fscxt is null no descriptor is open and the catalog is
 * not open for large objects (every entry that may open it makes fscxt
 * first), so the end-of-transaction hooks have nothing to do.
 */
#include "server/process/lofuncs.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/memutils.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/ps_status.h"
#include "server/storage/file/fd.h"
#include "server/storage/large_object/inv_api.h"

namespace
{

/* Pieces in which server files are read and written. */
constexpr int BUFSIZE = 8192;

MemoryContext fscxt = nullptr;
LargeObjectDescriptor **cookies = nullptr;
int cookies_size = 0;

void CreateFSContext(void)
{
    if (fscxt == nullptr)
        fscxt = AllocSetContextCreate(TopMemoryContext, "Filesystem", ALLOCSET_DEFAULT_MINSIZE,
                                      ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
}

/* Enters the descriptor in the lowest free slot, growing the table (64
 * slots first, then doubled) in the current context; the slot number. */
int newLOfd(LargeObjectDescriptor *lobjCookie)
{
    for (int i = 0; i < cookies_size; i++) {
        if (cookies[i] == nullptr) {
            cookies[i] = lobjCookie;
            return i;
        }
    }
    int first_new = cookies_size;
    if (cookies_size == 0) {
        cookies = palloc_array<LargeObjectDescriptor *>(64);
        cookies_size = 64;
    } else {
        if (cookies_size > INT32_MAX / 2)
            ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                            errmsg("too many large-object descriptors")));
        cookies = repalloc_array(cookies, size_t(cookies_size) * 2);
        cookies_size *= 2;
    }
    memset(cookies + first_new, 0, size_t(cookies_size - first_new) * sizeof(cookies[0]));
    cookies[first_new] = lobjCookie;
    return first_new;
}

void deleteLOfd(int fd)
{
    cookies[fd] = nullptr;
}

/* The open descriptor numbered fd. */
LargeObjectDescriptor *lookup_fd(int fd)
{
    if (fd < 0 || fd >= cookies_size || cookies[fd] == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("invalid large-object descriptor: %d", fd)));
    return cookies[fd];
}

/* The whole file name: a name cut short would name another file. */
char *file_name_arg(FunctionCallInfo fcinfo, int argno)
{
    return DatumGetCString(DirectFunctionCall1(textout, ZQ_GETARG_DATUM(argno)));
}

void require_superuser(const char *function)
{
    if (!superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be superuser to use server-side %s()", function),
                        errhint("Anyone can use the client-side %s() provided by libwz.",
                                function)));
}

} // namespace

int lo_read(int fd, char *buf, int len)
{
    return inv_read(lookup_fd(fd), buf, len);
}

int lo_write(int fd, const char *buf, int len)
{
    LargeObjectDescriptor *desc = lookup_fd(fd);
    if (!(desc->flags & IFS_WRLOCK))
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("large object descriptor %d was not opened for writing", fd)));
    return inv_write(desc, buf, len);
}

Datum lo_open(ZQ_FUNCTION_ARGS)
{
    Oid lobjId = ZQ_GETARG_OID(0);
    int32 mode = ZQ_GETARG_INT32(1);
    CreateFSContext();
    MemoryContext currentContext = MemoryContextSwitchTo(fscxt);
    LargeObjectDescriptor *lobjDesc = inv_open(lobjId, mode);
    int fd = newLOfd(lobjDesc);
    MemoryContextSwitchTo(currentContext);
    ZQ_RETURN_INT32(fd);
}

Datum lo_close(ZQ_FUNCTION_ARGS)
{
    int32 fd = ZQ_GETARG_INT32(0);
    LargeObjectDescriptor *desc = lookup_fd(fd);
    inv_close(desc);
    deleteLOfd(fd);
    ZQ_RETURN_INT32(0);
}

Datum loread(ZQ_FUNCTION_ARGS)
{
    int32 fd = ZQ_GETARG_INT32(0);
    int32 len = ZQ_GETARG_INT32(1);
    lookup_fd(fd);
    /* A read may return fewer bytes than asked for: at most what a value
     * can hold. */
    len = int32(std::clamp<int64>(len, 0, int64(MaxAllocSize) - VARHDRSZ));
    auto *retval = palloc_sized<bytea>(VARHDRSZ + Size(len));
    int totalread = lo_read(fd, VARDATA(retval), len);
    SET_VARSIZE(retval, totalread + VARHDRSZ);
    ZQ_RETURN_BYTEA_P(retval);
}

Datum lowrite(ZQ_FUNCTION_ARGS)
{
    int32 fd = ZQ_GETARG_INT32(0);
    bytea *wbuf = ZQ_GETARG_BYTEA_P(1);
    int bytestowrite = int(VARSIZE(wbuf)) - VARHDRSZ;
    ZQ_RETURN_INT32(lo_write(fd, VARDATA(wbuf), bytestowrite));
}

Datum lo_lseek(ZQ_FUNCTION_ARGS)
{
    int32 fd = ZQ_GETARG_INT32(0);
    int32 offset = ZQ_GETARG_INT32(1);
    int32 whence = ZQ_GETARG_INT32(2);
    ZQ_RETURN_INT32(inv_seek(lookup_fd(fd), offset, whence));
}

Datum lo_tell(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(inv_tell(lookup_fd(ZQ_GETARG_INT32(0))));
}

/* The mode is accepted and not used. */
Datum lo_creat(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    CreateFSContext();
    ZQ_RETURN_OID(inv_create(InvalidOid));
}

Datum lo_create(ZQ_FUNCTION_ARGS)
{
    Oid lobjId = ZQ_GETARG_OID(0);
    CreateFSContext();
    ZQ_RETURN_OID(inv_create(lobjId));
}

Datum lo_unlink(ZQ_FUNCTION_ARGS)
{
    Oid lobjId = ZQ_GETARG_OID(0);
    /* This backend's descriptors of the object go with it. */
    for (int i = 0; i < cookies_size; i++) {
        if (cookies[i] != nullptr && cookies[i]->id == lobjId) {
            inv_close(cookies[i]);
            deleteLOfd(i);
        }
    }
    ZQ_RETURN_INT32(inv_drop(lobjId));
}

Datum lo_import(ZQ_FUNCTION_ARGS)
{
    require_superuser("lo_import");
    CreateFSContext();
    char *fnamebuf = file_name_arg(fcinfo, 0);
    File fd = PathNameOpenFile(fnamebuf, O_RDONLY, 0666);
    if (fd < 0)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not open server file \"%s\": %m", fnamebuf)));
    Oid lobjOid;
    /* The virtual file is not closed by an abort: close it here. */
    ZQ_TRY();
    {
        lobjOid = inv_create(InvalidOid);
        LargeObjectDescriptor *lobj = inv_open(lobjOid, INV_WRITE);
        char buf[BUFSIZE];
        int nbytes;
        while ((nbytes = FileRead(fd, buf, BUFSIZE)) > 0)
            inv_write(lobj, buf, nbytes);
        if (nbytes < 0)
            ereport(ERROR, (errcode_for_file_access(),
                            errmsg("could not read server file \"%s\": %m", fnamebuf)));
        inv_close(lobj);
    }
    ZQ_CATCH();
    {
        FileClose(fd);
        ZQ_RE_THROW();
    }
    ZQ_END_TRY();
    FileClose(fd);
    ZQ_RETURN_OID(lobjOid);
}

Datum lo_export(ZQ_FUNCTION_ARGS)
{
    Oid lobjId = ZQ_GETARG_OID(0);
    require_superuser("lo_export");
    CreateFSContext();
    /* Opened first: a missing object creates no file.  Read-only, so the
     * export sees the object as of the statement's snapshot. */
    LargeObjectDescriptor *lobj = inv_open(lobjId, INV_READ);
    char *fnamebuf = file_name_arg(fcinfo, 1);

    /* The file gets mode 0644, whatever the server's umask. */
    mode_t oumask = umask(S_IWGRP | S_IWOTH);
    File fd;
    ZQ_TRY();
    {
        fd = PathNameOpenFile(fnamebuf, O_CREAT | O_WRONLY | O_TRUNC, 0666);
    }
    ZQ_CATCH();
    {
        umask(oumask);
        ZQ_RE_THROW();
    }
    ZQ_END_TRY();
    umask(oumask);
    if (fd < 0)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not create server file \"%s\": %m", fnamebuf)));

    ZQ_TRY();
    {
        char buf[BUFSIZE];
        int nbytes;
        while ((nbytes = inv_read(lobj, buf, BUFSIZE)) > 0) {
            if (FileWrite(fd, buf, nbytes) != nbytes)
                ereport(ERROR, (errcode_for_file_access(),
                                errmsg("could not write server file \"%s\": %m", fnamebuf)));
        }
    }
    ZQ_CATCH();
    {
        FileClose(fd);
        ZQ_RE_THROW();
    }
    ZQ_END_TRY();
    FileClose(fd);
    inv_close(lobj);
    ZQ_RETURN_INT32(1);
}

void AtEOXact_LargeObject(bool isCommit)
{
    if (fscxt == nullptr) {
        Assert(cookies == nullptr);
        return;
    }
    MemoryContext currentContext = MemoryContextSwitchTo(fscxt);
    /* On abort the descriptors are only forgotten: their memory goes with
     * the context. */
    for (int i = 0; i < cookies_size; i++) {
        if (cookies[i] != nullptr) {
            if (isCommit)
                inv_close(cookies[i]);
            deleteLOfd(i);
        }
    }
    cookies = nullptr;
    cookies_size = 0;
    MemoryContextSwitchTo(currentContext);
    MemoryContextDelete(fscxt);
    fscxt = nullptr;
    close_lo_relation(isCommit);
}

void AtEOSubXact_LargeObject(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid)
{
    if (fscxt == nullptr)
        return;
    for (int i = 0; i < cookies_size; i++) {
        LargeObjectDescriptor *lo = cookies[i];
        if (lo == nullptr || lo->subid != mySubid)
            continue;
        if (isCommit) {
            lo->subid = parentSubid;
        } else {
            /* Freed first, so a failure while closing cannot close it
             * twice. */
            deleteLOfd(i);
            inv_close(lo);
        }
    }
}
