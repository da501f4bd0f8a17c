/*
 * xBase table files: the header and field descriptors, records as text
 * values per field, and the writing side (see dbf.h for the layout).
 *
 * dbf_open checks the header before it reads any record: the header
 * length must leave room for the terminator, the record length must hold
 * the flag byte and every field, and there are at most 255 fields.  A
 * record that cannot be read whole is an error, never the bytes of the
 * record read before it.
 */
#include "clients/utilities/dbf.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "port/typed_alloc.h"

namespace
{

constexpr unsigned char kTerminator = 0x0D;
constexpr unsigned char kEndMark = 0x1A;

/* Reads exactly n bytes at the current position; false on an error or
 * an early end of file. */
bool readFully(int fd, unsigned char *buf, size_t n)
{
    // read may deliver fewer bytes than asked, so the loop goes on from where it stopped. An
    // interrupted call is repeated, while a result of 0 means end of file and fails.
    while (n > 0) {
        ssize_t got = read(fd, buf, n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        buf += got;
        n -= (size_t)got;
    }
    return true;
}

// Repeats partial and interrupted writes until all n bytes are out. A result of 0 counts as
// failure, so the loop cannot spin without progress.
bool writeFully(int fd, const unsigned char *buf, size_t n)
{
    while (n > 0) {
        ssize_t done = write(fd, buf, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        buf += done;
        n -= (size_t)done;
    }
    return true;
}

bool seekTo(dbf_head *dbh, off_t offset)
{
    // After a failed seek the file is rewound and offset set to 0, so the two are meant to agree
    // again.
    if (lseek(dbh->fd, offset, SEEK_SET) < 0) {
        dbh->offset = 0;
        lseek(dbh->fd, 0, SEEK_SET);
        return false;
    }
    dbh->offset = (long)offset;
    return true;
}

// Records count from 0. With a header of 97 bytes and records of 19, record 2 starts at 97 + 2 *
// 19 = 135. The cast to off_t comes before the multiplication, which could otherwise overflow 32
// bits in a large table.
off_t recordOffset(const dbf_head *dbh, uint32_t number)
{
    return (off_t)dbh->header_length + (off_t)number * dbh->record_length;
}

// Also serves half-built handles, since free ignores a null pointer. It leaves the descriptor
// open; closing is up to the caller.
void freeHead(dbf_head *dbh)
{
    free(dbh->fields);
    free(dbh->record);
    free(dbh);
}

} // namespace

uint32_t get_long(const unsigned char *p)
{
    // Each byte is widened to unsigned before the shift, so a high top byte does not shift into
    // the sign bit of an int.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void put_long(unsigned char *p, uint32_t value)
{
    p[0] = (unsigned char)(value & 0xFF);
    p[1] = (unsigned char)((value >> 8) & 0xFF);
    p[2] = (unsigned char)((value >> 16) & 0xFF);
    p[3] = (unsigned char)((value >> 24) & 0xFF);
}

// The result is signed: stored values from 0x8000 up come out negative, and dbf_open then refuses
// them as lengths.
int16_t get_short(const unsigned char *p)
{
    return (int16_t)(uint16_t)(p[0] | p[1] << 8);
}

void put_short(unsigned char *p, uint16_t value)
{
    p[0] = (unsigned char)(value & 0xFF);
    p[1] = (unsigned char)((value >> 8) & 0xFF);
}

dbf_head *dbf_open(const char *path, int flags)
{
    dbf_head *dbh = calloc_object<dbf_head>();
    if (dbh == nullptr)
        return nullptr;
    dbh->fd = open(path, flags);
    if (dbh->fd < 0) {
        free(dbh);
        return nullptr;
    }

    unsigned char head[DBF_HEADER_SIZE];
    // Declared before the first goto, because C++ forbids a jump past an initialised variable
    // still in scope at the label. The inner block further down serves the same end.
    int header_length = 0;
    int record_length = 0;
    // At least one of the two low bits of the type byte must be set; both 0x03 and 0x83 pass.
    if (!readFully(dbh->fd, head, sizeof head) || (head[0] & 0x03) == 0)
        goto fail;
    header_length = get_short(head + 8);
    record_length = get_short(head + 10);
    /* The terminator needs one byte after the fixed header; a record
     * needs its flag byte; the count of fields must fit its 8 bits. */
    if (header_length < DBF_HEADER_SIZE + 1 || record_length < 1 ||
        (header_length - DBF_HEADER_SIZE) / DBF_DESCRIPTOR_SIZE > DBF_MAX_FIELDS)
        goto fail;

    dbh->memo = (head[0] & 0x80) != 0;
    dbh->year = head[1] + 1900;
    dbh->month = head[2];
    dbh->day = head[3];
    dbh->records = get_long(head + 4);
    dbh->header_length = header_length;
    dbh->record_length = (uint16_t)record_length;
    {
        // The division drops the terminator byte: a header of 97 bytes gives 65 / 32 = 2
        // descriptors.
        int nfields = (header_length - DBF_HEADER_SIZE) / DBF_DESCRIPTOR_SIZE;
        // At least one element is requested, because an allocation of size 0 may return null and
        // look like a failure.
        dbh->fields = calloc_array<dbf_field>(nfields > 0 ? (size_t)nfields : 1);
        if (dbh->fields == nullptr)
            goto fail;
        long needed = 1; /* the flag byte */
        int n = 0;
        for (; n < nfields; n++) {
            unsigned char desc[DBF_DESCRIPTOR_SIZE];
            if (!readFully(dbh->fd, desc, sizeof desc))
                goto fail;
            // A terminator ahead of the computed end closes the list early, and nfields then takes
            // the number actually read.
            if (desc[0] == kTerminator)
                break;
            dbf_field *f = &dbh->fields[n];
            memcpy(f->name, desc, DBF_NAME_SIZE);
            f->name[DBF_NAME_SIZE - 1] = '\0'; /* at most 10 characters */
            f->type = (char)desc[11];
            f->length = desc[16];
            f->decimals = desc[17];
            needed += f->length;
        }
        // Keeps later copies inside the record buffer. A record longer than the sum is accepted,
        // and its extra bytes are ignored.
        if (needed > record_length)
            goto fail;
        dbh->nfields = (uint8_t)n;
    }
    dbh->record = malloc_array<unsigned char>((size_t)record_length);
    if (dbh->record == nullptr)
        goto fail;
    dbh->offset = DBF_HEADER_SIZE;
    return dbh;

fail:
    close(dbh->fd);
    freeHead(dbh);
    return nullptr;
}

// Gives the caller a record to pass to dbf_get_record again and again. Release it with
// dbf_free_record while the handle is still open, as the number of values is taken from there.
dbf_field *dbf_build_record(dbf_head *dbh)
{
    dbf_field *record = calloc_array<dbf_field>(dbh->nfields > 0 ? dbh->nfields : 1);
    if (record == nullptr)
        return nullptr;
    for (int i = 0; i < dbh->nfields; i++) {
        record[i] = dbh->fields[i];
        // One byte more than the field length leaves room for the NUL. If this fails, the later
        // elements are still null from calloc, so the partial record can be freed normally.
        record[i].value = (char *)calloc((size_t)dbh->fields[i].length + 1, 1);
        if (record[i].value == nullptr) {
            dbf_free_record(dbh, record);
            return nullptr;
        }
    }
    return record;
}

int dbf_get_record(dbf_head *dbh, dbf_field *record, uint32_t number)
{
    if (!seekTo(dbh, recordOffset(dbh, number)))
        return DBF_ERROR;
    if (!readFully(dbh->fd, dbh->record, dbh->record_length))
        return DBF_ERROR;
    dbh->offset += dbh->record_length;
    dbh->current_record = number;
    // A deleted record returns before unpacking, so the caller's values still hold what an earlier
    // call left there.
    if (dbh->record[0] == '*')
        return DBF_DELETED;

    const unsigned char *p = dbh->record + 1;
    for (int i = 0; i < dbh->nfields; i++) {
        int length = record[i].length;
        const unsigned char *start = p;
        const unsigned char *end = p + length;
        // Character fields lose unprintable bytes at the end, other types at the front. isprint
        // accepts a blank, so blank padding stays in the value.
        if (record[i].type == 'C') {
            while (end > start && !isprint(end[-1]))
                end--;
        } else {
            while (start < end && !isprint(*start))
                start++;
        }
        memcpy(record[i].value, start, (size_t)(end - start));
        record[i].value[end - start] = '\0';
        p += length;
    }
    return DBF_VALID;
}

void dbf_free_record(dbf_head *dbh, dbf_field *record)
{
    if (record == nullptr)
        return;
    for (int i = 0; i < dbh->nfields; i++)
        free(record[i].value);
    free(record);
}

void dbf_close(dbf_head *dbh)
{
    close(dbh->fd);
    freeHead(dbh);
}

// Sets up an empty table in memory: a 33-byte header and a record of just the flag byte. Nothing
// is written yet; flags must ask for write access, and O_CREAT is added here.
dbf_head *dbf_open_new(const char *path, int flags)
{
    dbf_head *dbh = calloc_object<dbf_head>();
    if (dbh == nullptr)
        return nullptr;
    dbh->record = malloc_array<unsigned char>(1);
    if (dbh->record == nullptr) {
        free(dbh);
        return nullptr;
    }
    dbh->fd = open(path, flags | O_CREAT, 0644);
    if (dbh->fd < 0) {
        freeHead(dbh);
        return nullptr;
    }
    dbh->record_length = 1;
    dbh->header_length = DBF_HEADER_SIZE + 1;
    return dbh;
}

// Changes only the handle; dbf_put_fields stores the result. Add every field before writing
// records, since each one moves the start of the records. Fields of 10 and 8 give a record length
// of 1 + 10 + 8 = 19 and a header length of 33 + 2 * 32 = 97.
int dbf_add_field(dbf_head *dbh, const char *name, char type, int length, int decimals)
{
    if (dbh->nfields >= DBF_MAX_FIELDS || length < 0 || length > 255 ||
        dbh->record_length + length > 0x7FFF)
        return -1;
    dbf_field *fields = realloc_array(dbh->fields, (size_t)dbh->nfields + 1);
    if (fields == nullptr)
        return -1;
    // Stored at once because the old block may be gone. If the next allocation fails, nfields is
    // unchanged and the handle still describes the old list.
    dbh->fields = fields;
    unsigned char *buffer = realloc_array(dbh->record, (size_t)dbh->record_length + (size_t)length);
    if (buffer == nullptr)
        return -1;
    dbh->record = buffer;

    dbf_field *f = &fields[dbh->nfields];
    memset(f, 0, sizeof *f);
    memcpy(f->name, name, strnlen(name, DBF_NAME_SIZE - 1));
    f->type = type;
    f->length = length;
    f->decimals = decimals;
    dbh->nfields++;
    dbh->header_length += DBF_DESCRIPTOR_SIZE;
    dbh->record_length = (uint16_t)(dbh->record_length + length);
    return 0;
}

// Seeks to the start itself, so it can be called again after records are added; that is how the
// new count reaches the file. The date written is today's, with the year counted from 1900.
int dbf_write_head(dbf_head *dbh)
{
    unsigned char head[DBF_HEADER_SIZE] = {};
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    head[0] = dbh->memo ? 0x83 : 0x03;
    head[1] = (unsigned char)local.tm_year;
    head[2] = (unsigned char)(local.tm_mon + 1);
    head[3] = (unsigned char)local.tm_mday;
    put_long(head + 4, dbh->records);
    put_short(head + 8, (uint16_t)dbh->header_length);
    put_short(head + 10, dbh->record_length);
    if (!seekTo(dbh, 0) || !writeFully(dbh->fd, head, sizeof head))
        return -1;
    dbh->offset += DBF_HEADER_SIZE;
    return 0;
}

// Writes the descriptors right behind the fixed header, then the terminator. The zeroed descriptor
// supplies the NUL padding of the name.
int dbf_put_fields(dbf_head *dbh)
{
    if (!seekTo(dbh, DBF_HEADER_SIZE))
        return -1;
    for (int i = 0; i < dbh->nfields; i++) {
        const dbf_field *f = &dbh->fields[i];
        unsigned char desc[DBF_DESCRIPTOR_SIZE] = {};
        memcpy(desc, f->name, strnlen(f->name, DBF_NAME_SIZE - 1));
        desc[11] = (unsigned char)f->type;
        desc[16] = (unsigned char)f->length;
        desc[17] = (unsigned char)f->decimals;
        if (!writeFully(dbh->fd, desc, sizeof desc))
            return -1;
    }
    unsigned char end = kTerminator;
    if (!writeFully(dbh->fd, &end, 1))
        return -1;
    dbh->offset = dbh->header_length;
    return 0;
}

int dbf_put_record(dbf_head *dbh, const dbf_field *record, uint32_t number)
{
    // A number past the end becomes the next free one, so no gap arises: with 5 records, number 9
    // writes record 5.
    bool append = number >= dbh->records;
    if (append)
        number = dbh->records;

    // Blanks mark the record as valid and pad every field; a null or empty value leaves its field
    // blank.
    memset(dbh->record, ' ', dbh->record_length);
    int position = 1;
    for (int i = 0; i < dbh->nfields; i++) {
        const dbf_field *f = &record[i];
        const char *value = f->value;
        int length = dbh->fields[i].length;
        if (value != nullptr && value[0] != '\0') {
            char number_text[512];
            // Numbers with decimals are rewritten to that precision: "3.14159" with 2 decimals
            // becomes "3.14", which in a field of 8 is placed 4 bytes in, against the right edge.
            if (f->type == 'N' && f->decimals > 0) {
                char format[32];
                snprintf(format, sizeof format, "%%.%df", f->decimals);
                snprintf(number_text, sizeof number_text, format, strtod(value, nullptr));
                value = number_text;
            }
            int vlen = (int)strlen(value);
            // Character text starts at the left edge, everything else ends at the right. Text that
            // is too long keeps its first length bytes, so neighbouring fields are not touched.
            if (f->type == 'C')
                memcpy(dbh->record + position, value, (size_t)(vlen < length ? vlen : length));
            else if (vlen >= length)
                memcpy(dbh->record + position, value, (size_t)length);
            else
                memcpy(dbh->record + position + (length - vlen), value, (size_t)vlen);
        }
        position += length;
    }

    if (!seekTo(dbh, recordOffset(dbh, number)) ||
        !writeFully(dbh->fd, dbh->record, dbh->record_length))
        return -1;
    dbh->offset += dbh->record_length;
    // Counted only after the write succeeded, and only in memory until dbf_write_head runs.
    if (append)
        dbh->records++;
    // Writing the last record puts the end mark behind it, and the next append overwrites that
    // mark. Rewriting an earlier record must skip this, or the mark would land on the flag byte of
    // the one after it.
    if (number + 1 == dbh->records) {
        unsigned char end = kEndMark;
        if (!writeFully(dbh->fd, &end, 1))
            return -1;
        dbh->offset++;
    }
    return 0;
}
