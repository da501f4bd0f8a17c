/*
 * The library's bridge to the shared encoding tables of port/.  Kept apart
 * from libwz.h because the library exports C functions of the same names
 * as port's C++ ones (zq_encoding_to_char, zq_utf_mblen), and one
 * translation unit cannot see both declarations.
 */
#ifndef WZ_ENCODING_H
#define WZ_ENCODING_H

/* Encoding id of a name (any alias), -1 when unknown. */
int wzEncodingId(const char *name);
/* Canonical name of an id, "" when out of range. */
const char *wzEncodingName(int encoding);
/* Id of a name that may be a database encoding, else -1. */
int wzValidServerEncoding(const char *name);
int wzEncodingMblen(const unsigned char *s, int encoding);
int wzEncodingDsplen(const unsigned char *s, int encoding);
int wzUtfMblen(const unsigned char *s);

#endif
