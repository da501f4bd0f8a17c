/*
 * Building blocks of the encoding conversion procedures.
 *
 * Conversion procedures live in loadable modules (server/modules/) and are
 * called through the function manager with five arguments: source encoding
 * id, target encoding id, NUL-terminated source, target buffer (room for 4
 * bytes per source byte plus a NUL), source length.  The functions here are
 * what they call: conversion through the internal multi-language encoding
 * (MULE_INTERNAL, "MIC") and table-driven conversion to and from UTF-8.
 * All stop at the first NUL or when the length is used up, and end the
 * output with a NUL.  Modules find them by name, hence C linkage.
 */
#ifndef ZQ_FOUNDATION_MB_CONVERSION_H
#define ZQ_FOUNDATION_MB_CONVERSION_H

#include "server/foundation/fmgr.h"
#include "port/zq_encnames.h"

/* Leading bytes of MULE_INTERNAL character sets. */
#define LC_ISO8859_1 0x81  /* ISO 8859 Latin 1 */
#define LC_ISO8859_2 0x82  /* Latin 2 */
#define LC_ISO8859_3 0x83  /* Latin 3 */
#define LC_ISO8859_4 0x84  /* Latin 4 */
#define LC_TIS620 0x85     /* Thai */
#define LC_ISO8859_7 0x86  /* Greek */
#define LC_ISO8859_6 0x87  /* Arabic */
#define LC_ISO8859_8 0x88  /* Hebrew */
#define LC_JISX0201K 0x89  /* Japanese half-width kana */
#define LC_JISX0201R 0x8a  /* Japanese Roman */
#define LC_KOI8_R 0x8b     /* Cyrillic KOI8-R */
#define LC_ISO8859_5 0x8c  /* Cyrillic */
#define LC_ISO8859_9 0x8d  /* Latin 5 */
#define LC_GB2312_80 0x91  /* Chinese */
#define LC_JISX0208 0x92   /* Japanese kanji */
#define LC_KS5601 0x93     /* Korean */
#define LC_JISX0212 0x94   /* Japanese supplementary kanji */
#define LC_CNS11643_1 0x95 /* CNS 11643-1992 plane 1 */
#define LC_CNS11643_2 0x96 /* CNS 11643-1992 plane 2 */
#define LC_CNS11643_3 0xf6 /* plane 3 (private) */
#define LCPRV1_A 0x9a
#define LCPRV1_B 0x9b
#define LCPRV2_A 0x9c
#define LCPRV2_B 0x9d

/* One pair of a conversion map: codes are a character's bytes packed
 * big-endian (E2 82 AC is 0xE282AC). */
typedef struct {
    uint32 utf;  /* UTF-8 code */
    uint32 code; /* local code */
} zq_utf_to_local;

typedef struct {
    uint32 code; /* local code */
    uint32 utf;  /* UTF-8 code */
} zq_local_to_utf;

extern "C" {

/*
 * Raises the ERROR (22P05) for a character of src_encoding that has no
 * equivalent in dest_encoding.  The character is the len bytes at mbstr (no
 * more than 4, and none from a NUL on), shown as one big-endian number:
 * E2 82 AC is 0xe282ac.  Every conversion refuses such a character rather
 * than drop or replace it: either would silently change stored text.
 */
[[noreturn]] void zq_report_untranslatable(int src_encoding, int dest_encoding,
                                           const unsigned char *mbstr, int len);

/*
 * Called by every reporter of a conversion failure (a character without
 * equivalent, a source that is not valid text) before it raises its ERROR.
 * While zq_server_to_client_escaped converts, it does not return: the
 * conversion is abandoned there and the text escaped instead.
 */
void zq_on_conversion_failure(void);

/*
 * Conversion through MULE_INTERNAL.  lc is the charset byte of the other
 * side's character set and encoding its encoding id (named in the error).
 * From MULE_INTERNAL, a character of another charset, or one cut short by
 * the end of the source, has no equivalent.  The _with_table forms map each
 * high-bit byte through tab (indexed by byte - 0x80, 0 for none).
 */
void latin2mic(const unsigned char *l, unsigned char *p, int len, int lc);
void mic2latin(const unsigned char *mic, unsigned char *p, int len, int lc, int encoding);
/* SQL_ASCII <-> MULE_INTERNAL: only bytes below 0x80 pass. */
void zq_ascii2mic(const unsigned char *l, unsigned char *p, int len);
void zq_mic2ascii(const unsigned char *mic, unsigned char *p, int len);
void latin2mic_with_table(const unsigned char *l, unsigned char *p, int len, int lc, int encoding,
                          const unsigned char *tab);
void mic2latin_with_table(const unsigned char *mic, unsigned char *p, int len, int lc, int encoding,
                          const unsigned char *tab);

/*
 * Table-driven conversion between UTF8 and encoding.  A character without an
 * entry in the map is an ERROR (22P05) naming both encodings; UTF-8 input
 * that is not well formed is the validation's ERROR (22021).
 */
void UtfToLocal(const unsigned char *utf, unsigned char *iso, const zq_utf_to_local *map, int size,
                int encoding, int len);
void LocalToUtf(const unsigned char *iso, unsigned char *utf, const zq_local_to_utf *map, int size,
                int encoding, int len);
}

#endif
