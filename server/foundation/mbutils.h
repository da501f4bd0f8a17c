/*
 * Encodings in the server: the database and client encodings of this
 * backend, conversion between them, and string measures in the database
 * encoding.  The per-encoding rules themselves are shared with the client
 * programs in port/zq_wchar.h and port/zq_encnames.h.
 */
#ifndef ZQ_FOUNDATION_MBUTILS_H
#define ZQ_FOUNDATION_MBUTILS_H

#include "port/zq_encnames.h"
#include "port/zq_mbtext.h"
#include "port/zq_wchar.h"
#include "server/foundation/fmgr.h"

/* ---- Names (ERROR for a name longer than 63 bytes) ---- */

const EncodingName *zq_char_to_encname_struct(const char *name);
/* Id of the name, -1 when null or unknown. */
int zq_char_to_encoding(const char *name);
/* Id when it may be a client encoding (0..34), else -1. */
int zq_valid_client_encoding(const char *name);
/* Id when it may be a database encoding (0..29), else -1. */
int zq_valid_server_encoding(const char *name);

/* ---- Encoding state of the backend ---- */

/* Settings client_encoding and server_encoding. */
extern char *client_encoding_string;
extern char *server_encoding_string;

void SetDatabaseEncoding(int encoding);
void SetDefaultClientEncoding(void);
int GetDatabaseEncoding(void);
const char *GetDatabaseEncodingName(void);
int zq_get_client_encoding(void);
const char *zq_get_client_encoding_name(void);
/* 0 when the encoding can be used (and, with doit, is now in effect), -1 not. */
int SetClientEncoding(int encoding, bool doit);
/* Once attached to the database: applies the pending client encoding. */
void InitializeClientEncoding(void);

/* ---- Text read by characters of the client encoding ----
 *
 * In a SQL_ASCII database the client's bytes are kept unconverted, so the
 * text of a session whose client encoding's characters may hold ASCII
 * bytes (SJIS, BIG5, GBK, UHC, GB18030, JOHAB) is made of that encoding's
 * characters: the readers and writers of SQL text and of the text of
 * values (the scanner, the literal, array and record writers, the input
 * functions that read escapes) step over them whole there, so that a
 * later byte 0x5C is never a backslash of its own
 * (zq_mb_text_by_client_characters).  Every other pairing converts the
 * text to the database encoding first, where bytes are the rule. */

/* That client encoding when the session's text is read by its
 * characters, else SQL_ASCII (by bytes). */
int zq_text_encoding(void);
/* The byte length of the character at s (len > 0 bytes left) of text in
 * text_encoding (zq_text_encoding): a whole valid multibyte character,
 * else the byte alone. */
inline int zq_text_char_len(int text_encoding, const char *s, size_t len)
{
    if (text_encoding == ZQ_SQL_ASCII || (unsigned char)*s < 0x80)
        return 1;
    return zq_mb_text_step(text_encoding, s, len);
}
/* zq_text_char_len of NUL-terminated text. */
inline int zq_text_cstr_char_len(int text_encoding, const char *s)
{
    if (text_encoding == ZQ_SQL_ASCII || (unsigned char)*s < 0x80)
        return 1;
    return zq_mb_text_step(text_encoding, s, strnlen(s, ZQ_MB_LONGEST));
}
/* The number of characters of the len bytes at s: those of the session's
 * text where it is read by characters of the client encoding, else of
 * the database encoding (zq_mbstrlen_with_len). */
int zq_text_strlen_with_len(const char *s, int len);
/* Bytes of s (len bytes long) that fit in limit bytes without splitting a
 * character of the session's text (zq_mbcliplen where it is read in the
 * database encoding). */
int zq_text_cliplen(const char *s, int len, int limit);

/* ---- Conversion ---- */

/* Text from the client, in the database encoding (the input itself when no
 * conversion is needed). */
char *zq_client_to_server(const char *s, int len);
char *zq_server_to_client(const char *s, int len);
/* Like zq_server_to_client, but never an ERROR for the text, for what must
 * reach the client whatever it holds (error and notice fields, reported
 * settings): a character the client encoding lacks is written as "\xhh"
 * for each of its bytes in the database encoding, a byte that does not
 * start a valid character of the database encoding as its own "\xhh", and
 * the rest is converted as zq_server_to_client converts it. */
char *zq_server_to_client_escaped(const char *s, int len);
unsigned char *zq_do_encoding_conversion(unsigned char *src, int len, int src_encoding,
                                         int dest_encoding);

/* ---- Measures in the database encoding ---- */

int zq_mb2wchar(const char *from, zq_wchar *to);
int zq_mb2wchar_with_len(const char *from, zq_wchar *to, int len);
int zq_mblen(const char *mbstr);
int zq_dsplen(const char *mbstr);
int zq_mbstrlen(const char *mbstr);
int zq_mbstrlen_with_len(const char *mbstr, int len);
/* Bytes of mbstr (len bytes long) that fit in limit bytes without
 * splitting a character. */
int zq_mbcliplen(const char *mbstr, int len, int limit);
/* Bytes taken by the first limit characters. */
int zq_mbcharcliplen(const char *mbstr, int len, int limit);
int zq_database_encoding_max_length(void);
/* Validation of incoming text (len bytes, a NUL among them is invalid); with
 * noError false an invalid string is an ERROR, else false is returned. */
bool zq_verifymbstr(const char *mbstr, int len, bool noError);
/* ERROR (22021) "invalid byte sequence for encoding ..." for the character
 * at bytes (len bytes left) that is not a valid one of the encoding, its
 * bytes named as every reader of text names them (port/zq_mbtext.h).
 * Validation and every conversion refuse text so alike, UTF-8 text that
 * is not well formed included. */
[[noreturn]] void report_invalid_encoding(int encoding, const char *bytes, size_t len);

/* ---- Hooks the catalog code provides ----
 *
 * The default conversion procedure for an encoding pair (0 when none),
 * whether a transaction is open (catalogs readable) and whether a function
 * row exists.  Until the catalogs exist, no conversion is found.
 */
typedef struct EncodingCatalogAccess {
    Oid (*find_default_conversion_proc)(int for_encoding, int to_encoding);
    bool (*is_transaction_state)(void);
    bool (*function_exists)(Oid functionId);
} EncodingCatalogAccess;

extern const EncodingCatalogAccess *encoding_catalog_access;

#endif
