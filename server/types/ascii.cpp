/*
 * to_ascii: replaces the accented and special letters of four single-byte
 * character sets by plain ASCII look-alikes.
 *
 * Each supported encoding has a table of replacement characters indexed by
 * (byte - first byte of its range); bytes below 0x80 never change, and
 * bytes between 0x80 and the start of a table beginning at 0xA0 become
 * blanks.  The value is copied and changed in place, byte for byte, so the
 * result has the length of the argument.
 */
#include "server/foundation/elog.h"
#include "server/foundation/errcodes.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/mbutils.h"
#include "server/types/varlena.h"

namespace
{

struct AsciiTable {
    int encoding;
    unsigned char first; /* byte of the table's first entry */
    const char *map;     /* one replacement per byte from first to 0xFF */
};

/* Rows of 16 bytes: 0xA0-0xAF, 0xB0-0xBF, ... */
constexpr char latin1_map[] = "  cL Y  \"Ca  -R "
                              "    'u .,      ?"
                              "AAAAAAACEEEEIIII"
                              " NOOOOOxOUUUUYTB"
                              "aaaaaaaceeeeiiii"
                              " nooooo/ouuuuyty";

constexpr char latin2_map[] = " A L LS \"SSTZ-ZZ"
                              " a,l'ls ,sstz\"zz"
                              "RAAAALCCCEEEEIID"
                              "DNNOOOOxRUUUUYTB"
                              "raaaalccceeeeiid"
                              "dnnoooo/ruuuuyt.";

constexpr char latin9_map[] = "  cL YS sCa  -R "
                              "    Zu .z   EeY?"
                              "AAAAAAACEEEEIIII"
                              " NOOOOOxOUUUUYTB"
                              "aaaaaaaceeeeiiii"
                              " nooooo/ouuuuyty";

/* Rows from 0x80. */
constexpr char win1250_map[] = "  ' \"    %S<STZZ"
                               " `'\"\".--  s>stzz"
                               "   L A  \"CS  -RZ"
                               "  ,l'u .,as L\"lz"
                               "RAAAALCCCEEEEIID"
                               "DNNOOOOxRUUUUYTB"
                               "raaaalccceeeeiid"
                               "dnnoooo/ruuuuyt ";

static_assert(sizeof(latin1_map) == 0x60 + 1 && sizeof(latin2_map) == 0x60 + 1 &&
              sizeof(latin9_map) == 0x60 + 1 && sizeof(win1250_map) == 0x80 + 1);

const AsciiTable ascii_tables[] = {
    {ZQ_LATIN1, 0xA0, latin1_map},
    {ZQ_LATIN2, 0xA0, latin2_map},
    {ZQ_LATIN9, 0xA0, latin9_map},
    {ZQ_WIN1250, 0x80, win1250_map},
};

/* Transliterates the bytes from src to end into dest (which may be src). */
void zq_to_ascii(const unsigned char *src, const unsigned char *end, unsigned char *dest,
                 int enc)
{
    const AsciiTable *table = nullptr;
    for (const AsciiTable &t : ascii_tables)
        if (t.encoding == enc)
            table = &t;
    if (table == nullptr)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("encoding conversion from %s to ASCII not supported",
                               zq_encoding_to_char(enc))));
    for (const unsigned char *x = src; x < end; x++) {
        if (*x < 0x80)
            *dest++ = *x;
        else if (*x < table->first)
            *dest++ = ' ';
        else
            *dest++ = (unsigned char)table->map[*x - table->first];
    }
}

text *encode_to_ascii(text *data, int enc)
{
    unsigned char *p = (unsigned char *)VARDATA(data);
    zq_to_ascii(p, p + VARDATA_LEN(data), p, enc);
    return data;
}

} // namespace

Datum to_ascii_encname(ZQ_FUNCTION_ARGS)
{
    text *data = ZQ_GETARG_TEXT_P_COPY(0);
    int enc = zq_char_to_encoding(NameStr(*ZQ_GETARG_NAME(1)));
    ZQ_RETURN_TEXT_P(encode_to_ascii(data, enc));
}

Datum to_ascii_enc(ZQ_FUNCTION_ARGS)
{
    text *data = ZQ_GETARG_TEXT_P_COPY(0);
    ZQ_RETURN_TEXT_P(encode_to_ascii(data, ZQ_GETARG_INT32(1)));
}

Datum to_ascii_default(ZQ_FUNCTION_ARGS)
{
    text *data = ZQ_GETARG_TEXT_P_COPY(0);
    ZQ_RETURN_TEXT_P(encode_to_ascii(data, GetDatabaseEncoding()));
}
