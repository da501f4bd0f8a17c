/*
 * Reading and writing xBase table files (".dbf", the dBASE III layout).
 *
 * A file is a 32-byte header, one 32-byte descriptor per field, the
 * terminator byte 0x0D, then fixed-length records (a deletion flag byte,
 * blank or "*", followed by every field's text), and after the last
 * record the end mark 0x1A.  Multi-byte numbers are little-endian and are
 * read and written byte by byte (get_long, put_long, get_short,
 * put_short), so the module works on any host byte order.
 *
 * Invariant of an open handle: 1 + the sum of the field lengths is at most
 * the record length, so every field of a record lies inside the record
 * buffer.  dbf_open refuses a header that breaks it.
 *
 * Every function reports failure by its return value only.
 */
#ifndef ZQ_CLIENTS_UTILITIES_DBF_H
#define ZQ_CLIENTS_UTILITIES_DBF_H

#include <cstdint>

/* What dbf_get_record returns: the flag byte of the record read (blank
 * for a valid record, "*" for a deleted one), or an error. */
constexpr int DBF_ERROR = -1;
constexpr int DBF_VALID = 32;
constexpr int DBF_DELETED = 42;

constexpr int DBF_HEADER_SIZE = 32;     /* the fixed header */
constexpr int DBF_DESCRIPTOR_SIZE = 32; /* one field descriptor */
constexpr int DBF_NAME_SIZE = 11;       /* the name of a descriptor, NUL-padded */
constexpr int DBF_MAX_FIELDS = 255;

/* A field: in the handle's list, and as one element of a record, where
 * value holds the field's text (length + 1 bytes). */
struct dbf_field {
    char name[DBF_NAME_SIZE];
    char type; /* C, N, D, L, M or any other letter, carried as it is */
    int length;
    int decimals;
    char *value;
};

/* An open table file. */
struct dbf_head {
    int fd;
    long offset; /* the current file position */
    bool memo;   /* the table has a memo file (type byte 0x83) */
    int year, month, day;
    int header_length;
    uint32_t records;
    uint32_t current_record;
    uint16_t record_length;
    uint8_t nfields;
    unsigned char *record; /* record_length bytes */
    dbf_field *fields;     /* nfields entries (value unused) */
};

uint32_t get_long(const unsigned char *p);
void put_long(unsigned char *p, uint32_t value);
int16_t get_short(const unsigned char *p);
void put_short(unsigned char *p, uint16_t value);

/* Reading. */
dbf_head *dbf_open(const char *path, int flags);
dbf_field *dbf_build_record(dbf_head *dbh);
int dbf_get_record(dbf_head *dbh, dbf_field *record, uint32_t number);
void dbf_free_record(dbf_head *dbh, dbf_field *record);
void dbf_close(dbf_head *dbh);

/* Writing. */
dbf_head *dbf_open_new(const char *path, int flags);
int dbf_add_field(dbf_head *dbh, const char *name, char type, int length, int decimals);
int dbf_write_head(dbf_head *dbh);
int dbf_put_fields(dbf_head *dbh);
int dbf_put_record(dbf_head *dbh, const dbf_field *record, uint32_t number);

#endif
