/* Encoding ids, canonical names and the alias table. */
#include "port/zq_encnames.h"

#include <cctype>
#include <cstring>

// Maps encoding ids to canonical names and user-supplied names back to ids. Going from id to name
// is a direct index into the first table, so row i must hold id i. Going from name to id first
// reduces the input to lower-case letters and digits, then binary-searches the alias table, so
// spellings such as "UTF-8" and "utf8" meet at one row. Both directions return pointers into
// static constant data, which the caller must not free.
const EncodingName zq_enc2name_tbl[] = {
    {"SQL_ASCII", ZQ_SQL_ASCII},
    {"EUC_JP", ZQ_EUC_JP},
    {"EUC_CN", ZQ_EUC_CN},
    {"EUC_KR", ZQ_EUC_KR},
    {"EUC_TW", ZQ_EUC_TW},
    {"JOHAB", ZQ_JOHAB},
    {"UTF8", ZQ_UTF8},
    {"MULE_INTERNAL", ZQ_MULE_INTERNAL},
    {"LATIN1", ZQ_LATIN1},
    {"LATIN2", ZQ_LATIN2},
    {"LATIN3", ZQ_LATIN3},
    {"LATIN4", ZQ_LATIN4},
    {"LATIN5", ZQ_LATIN5},
    {"LATIN6", ZQ_LATIN6},
    {"LATIN7", ZQ_LATIN7},
    {"LATIN8", ZQ_LATIN8},
    {"LATIN9", ZQ_LATIN9},
    {"LATIN10", ZQ_LATIN10},
    {"WIN1256", ZQ_WIN1256},
    {"WIN1258", ZQ_WIN1258},
    {"WIN866", ZQ_WIN866},
    {"WIN874", ZQ_WIN874},
    {"KOI8", ZQ_KOI8R},
    {"WIN1251", ZQ_WIN1251},
    {"WIN1252", ZQ_WIN1252},
    {"ISO_8859_5", ZQ_ISO_8859_5},
    {"ISO_8859_6", ZQ_ISO_8859_6},
    {"ISO_8859_7", ZQ_ISO_8859_7},
    {"ISO_8859_8", ZQ_ISO_8859_8},
    {"WIN1250", ZQ_WIN1250},
    {"SJIS", ZQ_SJIS},
    {"BIG5", ZQ_BIG5},
    {"GBK", ZQ_GBK},
    {"UHC", ZQ_UHC},
    {"GB18030", ZQ_GB18030},
};
// Proves only the row count; a swapped pair of rows would still compile and give wrong names,
// since the lookup by id never reads the encoding field.
static_assert(sizeof(zq_enc2name_tbl) / sizeof(zq_enc2name_tbl[0]) == ZQ_NUM_ENCODINGS);

/* Must stay sorted by name (strcmp order): the lookup is a binary search. */
const EncodingName zq_encname_tbl[] = {
    {"abc", ZQ_WIN1258},
    {"alt", ZQ_WIN866},
    {"big5", ZQ_BIG5},
    {"euccn", ZQ_EUC_CN},
    {"eucjp", ZQ_EUC_JP},
    {"euckr", ZQ_EUC_KR},
    {"euctw", ZQ_EUC_TW},
    {"gb18030", ZQ_GB18030},
    {"gbk", ZQ_GBK},
    {"iso88591", ZQ_LATIN1},
    {"iso885910", ZQ_LATIN6},
    {"iso885913", ZQ_LATIN7},
    {"iso885914", ZQ_LATIN8},
    {"iso885915", ZQ_LATIN9},
    {"iso885916", ZQ_LATIN10},
    {"iso88592", ZQ_LATIN2},
    {"iso88593", ZQ_LATIN3},
    {"iso88594", ZQ_LATIN4},
    {"iso88595", ZQ_ISO_8859_5},
    {"iso88596", ZQ_ISO_8859_6},
    {"iso88597", ZQ_ISO_8859_7},
    {"iso88598", ZQ_ISO_8859_8},
    {"iso88599", ZQ_LATIN5},
    {"johab", ZQ_JOHAB},
    {"koi8", ZQ_KOI8R},
    {"koi8r", ZQ_KOI8R},
    {"latin1", ZQ_LATIN1},
    {"latin10", ZQ_LATIN10},
    {"latin2", ZQ_LATIN2},
    {"latin3", ZQ_LATIN3},
    {"latin4", ZQ_LATIN4},
    {"latin5", ZQ_LATIN5},
    {"latin6", ZQ_LATIN6},
    {"latin7", ZQ_LATIN7},
    {"latin8", ZQ_LATIN8},
    {"latin9", ZQ_LATIN9},
    {"mskanji", ZQ_SJIS},
    {"muleinternal", ZQ_MULE_INTERNAL},
    {"shiftjis", ZQ_SJIS},
    {"sjis", ZQ_SJIS},
    {"sqlascii", ZQ_SQL_ASCII},
    {"tcvn", ZQ_WIN1258},
    {"tcvn5712", ZQ_WIN1258},
    {"uhc", ZQ_UHC},
    {"unicode", ZQ_UTF8},
    {"utf8", ZQ_UTF8},
    {"vscii", ZQ_WIN1258},
    {"win", ZQ_WIN1251},
    {"win1250", ZQ_WIN1250},
    {"win1251", ZQ_WIN1251},
    {"win1252", ZQ_WIN1252},
    {"win1256", ZQ_WIN1256},
    {"win1258", ZQ_WIN1258},
    {"win866", ZQ_WIN866},
    {"win874", ZQ_WIN874},
    {"win932", ZQ_SJIS},
    {"win936", ZQ_GBK},
    {"win949", ZQ_UHC},
    {"win950", ZQ_BIG5},
    {"windows1250", ZQ_WIN1250},
    {"windows1251", ZQ_WIN1251},
    {"windows1252", ZQ_WIN1252},
    {"windows1256", ZQ_WIN1256},
    {"windows1258", ZQ_WIN1258},
    {"windows866", ZQ_WIN866},
    {"windows874", ZQ_WIN874},
    {"windows932", ZQ_SJIS},
    {"windows936", ZQ_GBK},
    {"windows949", ZQ_UHC},
    {"windows950", ZQ_BIG5},
    {nullptr, ZQ_SQL_ASCII},
};

// The terminating null row is left out of the count, so the search never compares against its null
// name.
const unsigned int zq_encname_tbl_sz = sizeof(zq_encname_tbl) / sizeof(zq_encname_tbl[0]) - 1;
// Adding or removing an alias means changing this number too. The sort order is not checked here:
// a shorter name goes before its extensions, as in iso88591, iso885910, iso88592.
static_assert(sizeof(zq_encname_tbl) / sizeof(zq_encname_tbl[0]) - 1 == 70);

namespace
{

/* Copies the letters and digits of name, lower-cased, into buffer (which
 * must hold strlen(name) + 1 bytes); returns buffer. */
char *clean_encoding_name(const char *name, char *buffer)
{
    char *np = buffer;
    // The byte is widened through unsigned char because isalnum is undefined for negative values
    // other than EOF.
    for (const char *p = name; *p; p++) {
        unsigned char c = (unsigned char)*p;
        if (isalnum(c)) {
            if (c >= 'A' && c <= 'Z')
                c += 'a' - 'A';
            *np++ = (char)c;
        }
    }
    *np = '\0';
    return buffer;
}

} // namespace

const EncodingName *zq_encname_lookup(const char *name)
{
    if (name == nullptr || *name == '\0')
        return nullptr;
    // The limit applies to the raw name, punctuation included. Cleaning only drops or replaces
    // bytes, so a name that passes always fits the buffer below with its NUL.
    if (strlen(name) > ZQ_ENCNAME_MAXLEN)
        return nullptr;

    char buff[ZQ_ENCNAME_MAXLEN + 1];
    const char *key = clean_encoding_name(name, buff);

    const EncodingName *base = zq_encname_tbl;
    const EncodingName *last = base + zq_encname_tbl_sz - 1;
    // Both bounds are inclusive, and the range is empty once last falls below base. For "utf8" the
    // probes are rows 34 (latin8), 52 (win1258), 43 (uhc), 47 (win) and 45, the match.
    while (last >= base) {
        const EncodingName *position = base + ((last - base) >> 1);
        // The first bytes settle most probes without a strcmp call. A name with no letters or
        // digits cleans to "", whose NUL sorts below every alias, so it ends as not found.
        int result = key[0] - position->name[0];
        if (result == 0) {
            result = strcmp(key, position->name);
            if (result == 0)
                return position;
        }
        if (result < 0)
            last = position - 1;
        else
            base = position + 1;
    }
    return nullptr;
}

const char *zq_encoding_to_char(int encoding)
{
    // The range check must come first, as the id is used unchecked as the table index.
    if (ZQ_VALID_FE_ENCODING(encoding))
        return zq_enc2name_tbl[encoding].name;
    return "";
}
