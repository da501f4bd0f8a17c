/*
 * COPY text data by characters: in which pairings of client and database
 * encoding the server reads and writes it by whole characters of the
 * client encoding, and the one line scanner that finds where the server
 * ends each line of it, used by the server's COPY reader and by every
 * client that cuts COPY data into lines as the server will.
 */
#ifndef ZQ_PORT_MBTEXT_COPY_H
#define ZQ_PORT_MBTEXT_COPY_H

#include "port/zq_mbtext.h"

/* Whether COPY text and CSV data in client_encoding, for a database in
 * server_encoding, is read and written by whole characters of the client
 * encoding rather than by single bytes: by the server's COPY (its writer
 * escapes, its line scanners cut the data so) and by every client that
 * writes COPY data or cuts it into lines as the server will.  So it is
 * where the client encoding's characters may hold ASCII bytes and the
 * server has always read it so (the client-only encodings), reads all
 * text so (JOHAB on a SQL_ASCII database, zq_mb_text_by_client_characters)
 * or converts it (JOHAB against another database encoding): a converted
 * line's escapes are read in the database encoding, where such a byte is
 * part of its character, so a writer stepping byte by byte would double
 * it apart from its character.  Only where nothing is converted and the
 * database's own encoding is JOHAB (a database an earlier build made) are
 * the escapes read in single bytes of the very bytes written.  A
 * server_encoding that is no database encoding (a server that did not
 * say) counts as SQL_ASCII. */
bool zq_mb_copy_by_characters(int client_encoding, int server_encoding);

/* Whether COPY text data read by characters (zq_mb_copy_by_characters)
 * may still be what servers wrote when they escaped it byte by byte:
 * JOHAB, where they doubled a character's 0x5C later byte (archives of
 * earlier builds, also of SQL_ASCII databases dumped in JOHAB, and of
 * JOHAB databases).  Such data is read as it was cut into lines: within
 * the run of backslashes that follows a character ending in 0x5C, a
 * backslash at an odd place (the second of a doubled byte, as those
 * servers read it) does not escape a line end or a period after it, so
 * the line ends there and no end marker starts.  Data written by
 * characters never holds such a backslash (its writer escapes line ends,
 * and a backslash it writes before a period is doubled).  Within a line
 * the two forms cannot be told apart: a field of such data is read as
 * written by characters. */
bool zq_mb_copy_reads_byte_escaped(int client_encoding, int server_encoding);

/*
 * The line scanner of COPY text data: fed one byte at a time from a
 * line's start, it says what each byte is to the line's reader.  It steps
 * over characters of its encoding (single bytes for SQL_ASCII, as where
 * the data goes by bytes), whole and valid ones only, and knows which
 * backslashes escape what follows.  Line ends and the end marker are the
 * caller's: a CR or LF that is PLAIN ends the line, a backslash ESCAPE
 * followed by a period ESCAPED starts the end marker.
 */
enum ZqCopyByte {
    ZQ_COPY_PLAIN,   /* the first byte of a character nothing escapes */
    ZQ_COPY_ESCAPE,  /* a backslash escaping the character after it */
    ZQ_COPY_ESCAPED, /* the first byte of an escaped character: data, a line end too */
    ZQ_COPY_LATER,   /* a later byte of a multibyte character */
    ZQ_COPY_INVALID  /* the end of a character that is not valid */
};
struct ZqCopyLineScan {
    int encoding;
    bool by_bytes;     /* the encoding is SQL_ASCII: every byte a character */
    bool byte_escaped; /* zq_mb_copy_reads_byte_escaped */
    ZqMbStep character;
    bool escape_pending; /* the last character was an escaping backslash */
    bool weak_escape;    /* ... the second of a byte-escaped later byte */
    bool escaping;       /* the character in progress is the escaped one */
    bool doubled;        /* a backslash now would be such a second byte */
};

/* A scan of lines in client_encoding for a database in server_encoding,
 * at a line's start (the state at each line end is that too). */
void zq_copy_line_start(ZqCopyLineScan *scan, int client_encoding, int server_encoding);
ZqCopyByte zq_copy_line_step_character(ZqCopyLineScan *scan, unsigned char c);

/* The role of the next byte.  Most bytes of COPY data begin a character
 * of one byte with no backslash before them and are no backslash: those
 * are plain, and all they change is that no run of backslashes goes on;
 * the readers take them without a call. */
inline ZqCopyByte zq_copy_line_step(ZqCopyLineScan *scan, unsigned char c)
{
    if (scan->character.taken == 0 && !scan->escape_pending && c != '\\' &&
        (c < 0x80 || scan->by_bytes)) {
        scan->doubled = false;
        return ZQ_COPY_PLAIN;
    }
    return zq_copy_line_step_character(scan, c);
}
/* Whether data that ends now ends inside a character. */
bool zq_copy_line_pending(const ZqCopyLineScan *scan);
/* The message for the character found invalid (or cut by the end). */
void zq_copy_line_message(const ZqCopyLineScan *scan, char *buf);

#endif
