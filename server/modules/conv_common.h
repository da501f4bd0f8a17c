/*
 * Shared by the conversion modules: argument access of a conversion
 * procedure and the error for a malformed source.  A character the target
 * lacks is reported with zq_report_untranslatable (mb_conversion.h).
 */
#ifndef ZQ_MODULES_CONV_COMMON_H
#define ZQ_MODULES_CONV_COMMON_H

#include <cstdio>
#include <cstdlib>

#include "port/zq_wchar.h"
#include "server/foundation/elog.h"
#include "server/foundation/errcodes.h"
#include "server/foundation/mb_conversion.h"

/* (source id, target id, source, target buffer, source length) */
#define CONV_FROM_ENC ZQ_GETARG_INT32(0)
#define CONV_TO_ENC ZQ_GETARG_INT32(1)
#define CONV_SRC ((const unsigned char *)ZQ_GETARG_CSTRING(2))
#define CONV_DEST ((unsigned char *)ZQ_GETARG_CSTRING(3))
#define CONV_LEN ZQ_GETARG_INT32(4)

/* A multi-byte character cut short by the end of the source. */
[[noreturn]] static inline void report_invalid_source(int encoding, const unsigned char *s,
                                                      int avail)
{
    char buf[8 * 2 + 1];
    char *p = buf;
    for (int j = 0; j < avail && j < 8 && s[j]; j++) {
        snprintf(p, 3, "%02x", s[j]);
        p += 2;
    }
    *p = '\0';
    ereport(ERROR, (errcode(ERRCODE_CHARACTER_NOT_IN_REPERTOIRE),
                    errmsg("invalid byte sequence for encoding \"%s\": 0x%s",
                           zq_encoding_to_char(encoding), buf)));
    abort();
}

/* True when the n bytes at s are all present (no NUL, within len). */
static inline bool conv_have_bytes(const unsigned char *s, int len, int n)
{
    if (len < n)
        return false;
    for (int i = 0; i < n; i++)
        if (s[i] == '\0')
            return false;
    return true;
}

#endif
