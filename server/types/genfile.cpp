/*
 * Reading files and directories of the server from SQL: zq_read_file,
 * zq_stat_file, zq_ls_dir.  Superuser only.
 *
 * Every path must stay inside the data directory (or inside the log
 * directory when that is configured as an absolute path): a ".."
 * component anywhere is refused, the path is cleaned, an absolute path is
 * admitted only when one of those directories is a prefix of it by whole
 * components (so /d/data does not admit /d/data2/x), and a relative path
 * is taken below the data directory.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "port/path.h"
#include "server/access/common/heaptuple.h"
#include "server/access/common/tupdesc.h"
#include "server/catalog/catalog_oids.h"
#include "server/executor/tuptable.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/executor/funcapi.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/ps_status.h"
#include "server/process/syslogger.h"
#include "server/storage/file/fd.h"
#include "server/types/timestamp.h"
#include "server/types/varlena.h"

namespace
{

/* The largest value a text can hold, less its length word. */
constexpr int64 MAX_READ_LENGTH = 1073741819;

// Does not return when the caller lacks the privilege, since ereport at ERROR leaves the function.
// The SQL functions below therefore call it before they look at a path. The message goes through
// "%s" so that a percent sign in it is never read as a format.
void require_superuser(const char *message)
{
    if (!superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("%s", message)));
}

/* The checked absolute form of a file-name argument (rules at the top). */
char *check_and_make_absolute(Datum arg)
{
    // The string from textout is edited in place by the cleaning below, and for an admitted
    // absolute path it is also the result. In both cases the caller gets a palloc'd string, which
    // two of the callers pfree.
    char *filename = DatumGetCString(DirectFunctionCall1(textout, arg));
    /* ".." is refused as written, before cleaning could fold it away. */
    bool parent_reference = path_contains_parent_reference(filename);
    canonicalize_path(filename);
    if (parent_reference || path_contains_parent_reference(filename))
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("reference to parent directory (\"..\") not allowed")));
    if (filename[0] == '/') {
        if (path_is_prefix_of_path(DataDir, filename))
            return filename;
        // Log_directory may be unset or relative; only an absolute setting can admit a path
        // outside DataDir.
        if (Log_directory && Log_directory[0] == '/' &&
            path_is_prefix_of_path(Log_directory, filename))
            return filename;
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("absolute path not allowed")));
    }
    // The 2 extra bytes are the slash and the terminating zero: "/d/data" (7) with "base/1" (6)
    // needs 15 bytes for the 14 characters of "/d/data/base/1".
    char *abs = static_cast<char *>(palloc(strlen(DataDir) + strlen(filename) + 2));
    sprintf(abs, "%s/%s", DataDir, filename);
    return abs;
}

// What a directory listing keeps between calls of zq_ls_dir: the checked path, which ReadDir is
// given each time, and the open handle, which holds the position reached.
struct DirState {
    char *location;
    DIR *dirdesc;
};

} // namespace

// Arguments are the path, an offset and a length; the result is a text of at most that many bytes.
// Both length checks come before the file is opened, so a bad request fails without touching it.
Datum zq_read_file(ZQ_FUNCTION_ARGS)
{
    require_superuser("must be superuser to read files");
    char *filename = check_and_make_absolute(ZQ_GETARG_DATUM(0));
    int64 seek_offset = ZQ_GETARG_INT64(1);
    int64 bytes_to_read = ZQ_GETARG_INT64(2);

    if (bytes_to_read < 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("requested length may not be negative")));
    // With a 4-byte length word the limit comes to 1073741823, one byte short of 1 GB. It also
    // keeps the int32 arithmetic on the size word below from overflowing.
    if (bytes_to_read > MAX_READ_LENGTH)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("requested length too large")));

    FILE *file = AllocateFile(filename, "r");
    if (file == nullptr)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not open file \"%s\" for reading: %m", filename)));
    // A negative offset counts back from the end: -100 starts 100 bytes before it, and fails if
    // the file is shorter than that. An offset past the end is no error; the read then finds
    // nothing and the result is an empty text.
    if (fseeko(file, (off_t)seek_offset, seek_offset >= 0 ? SEEK_SET : SEEK_END) != 0)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not seek in file \"%s\": %m", filename)));

    auto *buf = palloc_sized<text>((Size)bytes_to_read + VARHDRSZ);
    size_t nread = fread(VARDATA(buf), 1, (size_t)bytes_to_read, file);
    // A short count from fread may mean end of file or a failure, and only ferror tells them
    // apart. End of file is accepted.
    if (ferror(file))
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not read file \"%s\": %m", filename)));
    // The size comes from what was read, not from what was asked for: a request for 100 bytes with
    // 30 left gives a 30-byte value, and the unused tail of the buffer is not part of it.
    SET_VARSIZE(buf, (int32)nread + VARHDRSZ);
    FreeFile(file);
    pfree(filename);
    ZQ_RETURN_TEXT_P(buf);
}

Datum zq_stat_file(ZQ_FUNCTION_ARGS)
{
    require_superuser("must be superuser to get file information");
    char *filename = check_and_make_absolute(ZQ_GETARG_DATUM(0));
    struct stat fst;
    if (stat(filename, &fst) < 0)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not stat file \"%s\": %m", filename)));

    // The order and types of these entries must match the values array below, position by
    // position. The descriptor is blessed before its tdtypeid and tdtypmod are read for the
    // returned row.
    TupleDesc tupdesc = CreateTemplateTupleDesc(6, false);
    TupleDescInitEntry(tupdesc, 1, "size", INT8OID, -1, 0);
    TupleDescInitEntry(tupdesc, 2, "access", TIMESTAMPTZOID, -1, 0);
    TupleDescInitEntry(tupdesc, 3, "modification", TIMESTAMPTZOID, -1, 0);
    TupleDescInitEntry(tupdesc, 4, "change", TIMESTAMPTZOID, -1, 0);
    TupleDescInitEntry(tupdesc, 5, "creation", TIMESTAMPTZOID, -1, 0);
    TupleDescInitEntry(tupdesc, 6, "isdir", BOOLOID, -1, 0);
    BlessTupleDesc(tupdesc);

    Datum values[6];
    // The fifth column, creation, is always null, because the classic stat fields carry no
    // creation time. st_ctime is the last change of the file's status, hence the column "change".
    bool isnull[6] = {false, false, false, false, true, false};
    values[0] = Int64GetDatum((int64)fst.st_size);
    values[1] = TimestampTzGetDatum(time_t_to_timestamptz(fst.st_atime));
    values[2] = TimestampTzGetDatum(time_t_to_timestamptz(fst.st_mtime));
    values[3] = TimestampTzGetDatum(time_t_to_timestamptz(fst.st_ctime));
    values[4] = (Datum)0;
    values[5] = BoolGetDatum(S_ISDIR(fst.st_mode));
    HeapTuple tuple = heap_form_tuple(tupdesc, values, isnull);
    pfree(filename);
    return heap_copy_tuple_as_datum(tuple, tupdesc->tdtypeid, tupdesc->tdtypmod);
}

// Returns one entry name per call. The first call opens the directory, each call hands out the
// next name, and the call that finds no more closes it and reports the end.
Datum zq_ls_dir(ZQ_FUNCTION_ARGS)
{
    require_superuser("must be superuser to get directory listings");
    if (fcinfo->flinfo->fn_extra == nullptr) {
        MultiFuncCallContext *funcctx = init_MultiFuncCall(fcinfo);
        // The state and the path string must outlive this call, so they are allocated in the
        // multi-call context. The old context is restored before any name is built.
        MemoryContext oldcontext = MemoryContextSwitchTo(funcctx->multi_call_memory_ctx);
        auto *fctx = palloc_object(DirState);
        fctx->location = check_and_make_absolute(ZQ_GETARG_DATUM(0));
        fctx->dirdesc = AllocateDir(fctx->location);
        if (fctx->dirdesc == nullptr)
            ereport(ERROR, (errcode_for_file_access(),
                            errmsg("could not open directory \"%s\": %m", fctx->location)));
        funcctx->user_fctx = fctx;
        MemoryContextSwitchTo(oldcontext);
    }
    MultiFuncCallContext *funcctx = per_MultiFuncCall(fcinfo);
    auto *fctx = static_cast<DirState *>(funcctx->user_fctx);
    auto *rsi = reinterpret_cast<SetResultInfo *>(fcinfo->resultinfo);
    struct dirent *de;
    // The loop repeats only to skip "." and ".."; any other entry leaves the function at once, and
    // the next call resumes from the handle's position.
    while ((de = ReadDir(fctx->dirdesc, fctx->location)) != nullptr) {
        if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0)
            continue;
        funcctx->call_cntr++;
        rsi->isDone = ExprMultipleResult;
        ZQ_RETURN_TEXT_P(text_from_bytes(de->d_name, (int)strlen(de->d_name)));
    }
    // The handle is reached through fctx, so it is closed before the multi-call state is ended.
    FreeDir(fctx->dirdesc);
    end_MultiFuncCall(fcinfo, funcctx);
    rsi->isDone = ExprEndResult;
    ZQ_RETURN_NULL();
}
