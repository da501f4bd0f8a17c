/*
 * The control file: creating, reading and checking, and rewriting it.
 *
 * The shared copy (ControlFile, 388 bytes) is the truth while the system
 * runs; the file is rewritten in place from it (no temporary file and
 * rename), so a crash during the write can leave a file whose CRC does not
 * match, which the next start refuses.  Reading checks the format version
 * before the CRC, so a file of another version gets the version message even
 * when its CRC (computed over another layout) does not match.
 */
#include "server/transam/zq_control.h"

#include <cerrno>
#include <clocale>
#include <fcntl.h>
#include <unistd.h>

#include "port/zq_crc.h"
#include "server/foundation/elog.h"
#include "server/foundation/guc.h"
#include "server/storage/file/fd.h"
#include "server/types/zq_locale.h"

// Creates, loads and rewrites the control file through one record that ControlFile points to.
// WriteControlFile fills in the build constants, locales and checksum and creates the file;
// ReadControlFile loads it back, refuses one this server cannot use, then adopts its locales;
// UpdateControlFile stores later changes. The pointer starts null, and code elsewhere must aim it
// at storage before any of these run. Failures of file access end in PANIC and mismatches in
// FATAL, so a caller that gets control back can rely on the step having succeeded.
ControlFileRecord *ControlFile = nullptr;

namespace {

/* A write that fails without setting errno ran out of space. */
void report_short_write(void)
{
    // A partial write, say 100 bytes of a longer record, returns a count and leaves errno alone.
    // It is then still the 0 the caller stored, and without this the %m below would describe no
    // error at all.
    if (errno == 0)
        errno = ENOSPC;
    ereport(PANIC, (errcode_for_file_access(), errmsg("could not write to control file: %m")));
}

// Syncs before closing, since close alone does not force the data to disk. Both results are
// checked because a write error may surface only at either step.
void sync_and_close(int fd)
{
    if (zq_fsync(fd) != 0)
        ereport(PANIC, (errcode_for_file_access(), errmsg("could not fsync control file: %m")));
    if (close(fd) != 0)
        ereport(PANIC, (errcode_for_file_access(), errmsg("could not close control file: %m")));
}

/* The process's current locale of the category (LC_COLLATE or LC_CTYPE). */
const char *current_locale(int category)
{
    // A null locale argument only queries the setting and changes nothing.
    const char *setting = setlocale(category, nullptr);
    if (setting == nullptr)
        ereport(PANIC, (errmsg(category == LC_COLLATE ? "invalid LC_COLLATE setting"
                                                      : "invalid LC_CTYPE setting")));
    return setting;
}

// The attribute needs a declaration of its own because GCC does not accept it after the declarator
// of a definition. The 0 says there are no variadic arguments to check, so each fmt must itself
// take exactly two ints, the stored value first.
[[noreturn]] void incompatible(const char *fmt, int stored, int compiled, const char *hint)
    __attribute__((format(printf, 1, 0)));

void incompatible(const char *fmt, int stored, int compiled, const char *hint)
{
    ereport(FATAL, (errmsg("database files are incompatible with server"),
                    errdetail(fmt, stored, compiled), errhint("%s", hint)));
}

constexpr const char *HINT_SETUPBASE = "It looks like you need to setupbase.";
// Used for the sizes and limits that a rebuild of the server could bring into line with the
// cluster; the hint above offers only a new cluster.
constexpr const char *HINT_RECOMPILE = "It looks like you need to recompile or setupbase.";

/* The build constants other than the version and the CRC. */
void check_build_constants(const ControlFileRecord *cf)
{
    // The first mismatch ends the process, so the order of these tests decides which message is
    // seen when several constants differ.
    if (cf->catalogVersion != CATALOG_VERSION_NO)
        incompatible("The database cluster was initialized with CATALOG_VERSION_NO %d, but the "
                     "server was compiled with CATALOG_VERSION_NO %d.",
                     int(cf->catalogVersion), CATALOG_VERSION_NO, HINT_SETUPBASE);
    if (cf->maxAlign != MAXIMUM_ALIGNOF)
        incompatible("The database cluster was initialized with MAXALIGN %d, but the server was "
                     "compiled with MAXALIGN %d.",
                     int(cf->maxAlign), MAXIMUM_ALIGNOF, HINT_SETUPBASE);
    // Exact comparison is intended: the same constant was stored at creation, and its bytes read
    // under another number format give a different value.
    if (cf->floatFormat != FLOATFORMAT_VALUE)
        ereport(FATAL, (errmsg("database files are incompatible with server"),
                        errdetail("The database cluster appears to use a different floating-point "
                                  "number format than the server executable."),
                        errhint("%s", HINT_SETUPBASE)));
    if (cf->blockSize != BLCKSZ)
        incompatible("The database cluster was initialized with BLCKSZ %d, but the server was "
                     "compiled with BLCKSZ %d.",
                     int(cf->blockSize), BLCKSZ, HINT_RECOMPILE);
    if (cf->relSegSize != RELSEG_SIZE)
        incompatible("The database cluster was initialized with RELSEG_SIZE %d, but the server "
                     "was compiled with RELSEG_SIZE %d.",
                     int(cf->relSegSize), RELSEG_SIZE, HINT_RECOMPILE);
    if (cf->xlogSegSize != XLogSegSize)
        incompatible("The database cluster was initialized with XLOG_SEG_SIZE %d, but the server "
                     "was compiled with XLOG_SEG_SIZE %d.",
                     int(cf->xlogSegSize), int(XLogSegSize), HINT_RECOMPILE);
    if (cf->nameDataLen != NAMEDATALEN)
        incompatible("The database cluster was initialized with NAMEDATALEN %d, but the server "
                     "was compiled with NAMEDATALEN %d.",
                     int(cf->nameDataLen), NAMEDATALEN, HINT_RECOMPILE);
    if (cf->indexMaxKeys != INDEX_MAX_KEYS)
        incompatible("The database cluster was initialized with INDEX_MAX_KEYS %d, but the server "
                     "was compiled with INDEX_MAX_KEYS %d.",
                     int(cf->indexMaxKeys), INDEX_MAX_KEYS, HINT_RECOMPILE);
    // InitControlFileConstants stores 0 here, so the mismatch has only one direction and the
    // message needs no numbers.
    if (cf->intTimestamps != 0)
        ereport(FATAL, (errmsg("database files are incompatible with server"),
                        errdetail("The database cluster was initialized with HAVE_INT64_TIMESTAMP "
                                  "but the server was compiled without HAVE_INT64_TIMESTAMP."),
                        errhint("%s", HINT_RECOMPILE)));
    if (cf->localeBufLen != LOCALE_NAME_BUFLEN)
        incompatible("The database cluster was initialized with LOCALE_NAME_BUFLEN %d, but the "
                     "server was compiled with LOCALE_NAME_BUFLEN %d.",
                     int(cf->localeBufLen), LOCALE_NAME_BUFLEN, HINT_RECOMPILE);
}

/* Makes the cluster's locale the process's permanent one. */
void adopt_locale(int category, const char *name, const char *detail_fmt)
{
    // detail_fmt must hold exactly one %s, which receives name.
    if (zq_perm_setlocale(category, name) == nullptr)
        ereport(FATAL, (errmsg("database files are incompatible with operating system"),
                        errdetail(detail_fmt, name),
                        errhint("It looks like you need to setupbase or install locale support.")));
}

} // namespace

// field must have room for LOCALE_NAME_BUFLEN bytes.
void SetControlFileLocale(char *field, const char *name)
{
    StrNCpy(field, name, LOCALE_NAME_BUFLEN);
}

// Covers the bytes before ControlFileCrcOffset. The stored crc must stay outside that range, or
// storing it would change the sum it is checked against.
uint32 ControlFileChecksum(const ControlFileRecord *rec)
{
    return zq_crc32(rec, ControlFileCrcOffset);
}

// Sets only the constants, locales and crc; all other fields keep what the caller put there.
void InitControlFileConstants(ControlFileRecord *rec)
{
    rec->controlVersion = ZQ_CONTROL_VERSION;
    rec->catalogVersion = CATALOG_VERSION_NO;
    rec->maxAlign = MAXIMUM_ALIGNOF;
    rec->floatFormat = FLOATFORMAT_VALUE;
    rec->blockSize = BLCKSZ;
    rec->relSegSize = RELSEG_SIZE;
    rec->xlogSegSize = XLogSegSize;
    rec->nameDataLen = NAMEDATALEN;
    rec->indexMaxKeys = INDEX_MAX_KEYS;
    rec->intTimestamps = 0;
    rec->localeBufLen = LOCALE_NAME_BUFLEN;
    /* Copied before the second query: the answer may live in a buffer the
     * next call reuses. */
    SetControlFileLocale(rec->lcCollate, current_locale(LC_COLLATE));
    SetControlFileLocale(rec->lcCtype, current_locale(LC_CTYPE));
    // Has to come last, since a covered field changed afterwards would no longer match the sum.
    rec->crc = ControlFileChecksum(rec);
}

void WriteControlFile(void)
{
    Assert(ControlFile != nullptr);
    InitControlFileConstants(ControlFile);

    // The file is padded with zeros to ZQ_CONTROL_SIZE, which must not be smaller than
    // SizeOfControlFile.
    char buffer[ZQ_CONTROL_SIZE] = {};
    memcpy(buffer, ControlFile, SizeOfControlFile);

    // O_EXCL makes an existing control file an error, so a cluster's file is never overwritten
    // here.
    int fd = BasicOpenFile(XLOG_CONTROL_FILE, O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (fd < 0)
        ereport(PANIC, (errcode_for_file_access(),
                        errmsg("could not create control file \"%s\": %m", XLOG_CONTROL_FILE)));
    // Clears any value left by an earlier call, which report_short_write would otherwise report as
    // the cause.
    errno = 0;
    if (write(fd, buffer, ZQ_CONTROL_SIZE) != ZQ_CONTROL_SIZE)
        report_short_write();
    sync_and_close(fd);
}

void ReadControlFile(void)
{
    Assert(ControlFile != nullptr);
    int fd = BasicOpenFile(XLOG_CONTROL_FILE, O_RDWR, S_IRUSR | S_IWUSR);
    if (fd < 0)
        ereport(PANIC, (errcode_for_file_access(),
                        errmsg("could not open control file \"%s\": %m", XLOG_CONTROL_FILE)));
    errno = 0;
    // Takes only the record and ignores the padding after it. The bytes land directly in the
    // shared record, before any check.
    if (read(fd, ControlFile, SizeOfControlFile) != ssize_t(SizeOfControlFile))
        ereport(PANIC,
                (errcode_for_file_access(), errmsg("could not read from control file: %m")));
    close(fd);

    if (ControlFile->controlVersion != ZQ_CONTROL_VERSION)
        incompatible("The database cluster was initialized with ZQ_CONTROL_VERSION %d, but the "
                     "server was compiled with ZQ_CONTROL_VERSION %d.",
                     int(ControlFile->controlVersion), ZQ_CONTROL_VERSION, HINT_SETUPBASE);
    // Tested ahead of the other constants, so a damaged field is reported as a bad checksum and
    // not as a build mismatch.
    if (ControlFileChecksum(ControlFile) != ControlFile->crc)
        ereport(FATAL, (errmsg("incorrect checksum in control file")));
    check_build_constants(ControlFile);

    /* The fields are NUL-terminated in a valid file; make sure of it before
     * handing them to the platform. */
    ControlFile->lcCollate[LOCALE_NAME_BUFLEN - 1] = '\0';
    ControlFile->lcCtype[LOCALE_NAME_BUFLEN - 1] = '\0';
    adopt_locale(LC_COLLATE, ControlFile->lcCollate,
                 "The database cluster was initialized with LC_COLLATE \"%s\", which is not "
                 "recognized by setlocale().");
    adopt_locale(LC_CTYPE, ControlFile->lcCtype,
                 "The database cluster was initialized with LC_CTYPE \"%s\", which is not "
                 "recognized by setlocale().");
    // Set only after both locales were accepted, so the settings show names the platform knows.
    SetConfigOption("lc_collate", ControlFile->lcCollate, GUC_INTERNAL, GUC_S_OVERRIDE);
    SetConfigOption("lc_ctype", ControlFile->lcCtype, GUC_INTERNAL, GUC_S_OVERRIDE);
}

// Takes no lock itself. A change to the record by another process between the checksum and the
// write would put a mismatched CRC on disk, so callers must keep others out.
void UpdateControlFile(void)
{
    Assert(ControlFile != nullptr);
    ControlFile->crc = ControlFileChecksum(ControlFile);

    // Without O_CREAT a missing file is an error, and without O_TRUNC the padding written at
    // creation stays in place.
    int fd = BasicOpenFile(XLOG_CONTROL_FILE, O_RDWR, S_IRUSR | S_IWUSR);
    if (fd < 0)
        ereport(PANIC, (errcode_for_file_access(),
                        errmsg("could not open control file \"%s\": %m", XLOG_CONTROL_FILE)));
    errno = 0;
    if (write(fd, ControlFile, SizeOfControlFile) != ssize_t(SizeOfControlFile))
        report_short_write();
    sync_and_close(fd);
}

// Returns the counter as stored with the latest checkpoint, so it can lag behind the ids handed
// out since.
TransactionId GetRecentNextXid(void)
{
    /* Read without a lock: the caller only judges wraparound from it. */
    return __atomic_load_n(&ControlFile->checkPointCopy.nextXid, __ATOMIC_RELAXED);
}
