/* Encoding lookups for the library, answered from port's tables. */
#include "clients/libwz/wz_encoding.h"

#include "port/zq_encnames.h"
#include "port/zq_wchar.h"

int wzEncodingId(const char *name)
{
    const EncodingName *row = zq_encname_lookup(name);
    // An unmatched name has no row to read, so null is tested first.
    return row != nullptr ? (int)row->encoding : -1;
}

const char *wzEncodingName(int encoding)
{
    return zq_encoding_to_char(encoding);
}

int wzValidServerEncoding(const char *name)
{
    int enc = wzEncodingId(name);
    // An unknown name yields -1 on either branch, since enc is already -1.
    return ZQ_VALID_BE_ENCODING(enc) ? enc : -1;
}

int wzEncodingMblen(const unsigned char *s, int encoding)
{
    // The port function takes the encoding first, so the arguments swap places here.
    return zq_encoding_mblen(encoding, (const char *)s);
}

int wzEncodingDsplen(const unsigned char *s, int encoding)
{
    return zq_encoding_dsplen(encoding, (const char *)s);
}

int wzUtfMblen(const unsigned char *s)
{
    return zq_utf_mblen(s);
}
