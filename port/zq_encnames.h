/*
 * Character encodings: ids, canonical names and the alias table.
 *
 * The ids are stored in catalogs (a database's encoding, a conversion's source
 * and target) and index the per-encoding tables, so their values are fixed.
 * Ids 0..ZQ_ENCODING_BE_LAST may be database encodings; the rest are accepted
 * only from clients.  Shared by the server and the client programs; nothing
 * here reports errors (the server wraps the lookups, see mbutils.h).
 */
#ifndef ZQ_PORT_ENCNAMES_H
#define ZQ_PORT_ENCNAMES_H

enum zq_enc {
    ZQ_SQL_ASCII = 0,
    ZQ_EUC_JP = 1,
    ZQ_EUC_CN = 2,
    ZQ_EUC_KR = 3,
    ZQ_EUC_TW = 4,
    ZQ_JOHAB = 5,
    ZQ_UTF8 = 6,
    ZQ_MULE_INTERNAL = 7,
    ZQ_LATIN1 = 8,
    ZQ_LATIN2 = 9,
    ZQ_LATIN3 = 10,
    ZQ_LATIN4 = 11,
    ZQ_LATIN5 = 12,
    ZQ_LATIN6 = 13,
    ZQ_LATIN7 = 14,
    ZQ_LATIN8 = 15,
    ZQ_LATIN9 = 16,
    ZQ_LATIN10 = 17,
    ZQ_WIN1256 = 18,
    ZQ_WIN1258 = 19,
    ZQ_WIN866 = 20,
    ZQ_WIN874 = 21,
    ZQ_KOI8R = 22,
    ZQ_WIN1251 = 23,
    ZQ_WIN1252 = 24,
    ZQ_ISO_8859_5 = 25,
    ZQ_ISO_8859_6 = 26,
    ZQ_ISO_8859_7 = 27,
    ZQ_ISO_8859_8 = 28,
    ZQ_WIN1250 = 29,
    /* client-only encodings */
    ZQ_SJIS = 30,
    ZQ_BIG5 = 31,
    ZQ_GBK = 32,
    ZQ_UHC = 33,
    ZQ_GB18030 = 34,
    _ZQ_LAST_ENCODING_
};

#define ZQ_ENCODING_BE_LAST ZQ_WIN1250
#define ZQ_NUM_ENCODINGS ((int)_ZQ_LAST_ENCODING_)

#define ZQ_VALID_BE_ENCODING(e) ((e) >= 0 && (e) <= ZQ_ENCODING_BE_LAST)
#define ZQ_VALID_FE_ENCODING(e) ((e) >= 0 && (e) < ZQ_NUM_ENCODINGS)
#define ZQ_VALID_ENCODING(e) ZQ_VALID_FE_ENCODING(e)

/* Longest encoding name accepted (bytes, without the terminating NUL). */
#define ZQ_ENCNAME_MAXLEN 63

struct EncodingName {
    const char *name;
    zq_enc encoding;
};

/* Canonical names indexed by id (ZQ_NUM_ENCODINGS rows). */
extern const EncodingName zq_enc2name_tbl[];

/* Aliases in their cleaned form, sorted in byte order, ended by a null name. */
extern const EncodingName zq_encname_tbl[];
extern const unsigned int zq_encname_tbl_sz;

/* The alias row for a user-supplied name, or null when the name is null,
 * empty, longer than ZQ_ENCNAME_MAXLEN or unknown. */
const EncodingName *zq_encname_lookup(const char *name);

/* The canonical name of an id, or "" for an id outside 0..34. */
const char *zq_encoding_to_char(int encoding);

#endif
