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
#include "server/foundation/mbutils.h"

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
    report_invalid_encoding(encoding, (const char *)s, (size_t)avail);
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

/*
 * The loop of an EUC -> MULE_INTERNAL conversion.  ASCII bytes pass as they
 * are; at a byte with the high bit set, put_char(s, len, p) checks the
 * character (report_invalid_source when cut short), writes its MULE form at
 * p, advancing p, and returns how many source bytes it took.
 */
template <typename PutChar>
static inline void conv_euc_to_mic(const unsigned char *euc, unsigned char *p, int len,
                                   PutChar put_char)
{
    while (len > 0 && *euc) {
        if (*euc & 0x80) {
            int l = put_char(euc, len, p);
            euc += l;
            len -= l;
        } else {
            *p++ = *euc++;
            len--;
        }
    }
    *p = '\0';
}

/*
 * The loop of a MULE_INTERNAL -> EUC conversion.  ASCII bytes pass as they
 * are; at a byte with the high bit set, put_char(s, len, p) writes the
 * character's EUC form at p (advancing p) and returns true, or returns false
 * when the charset has no equivalent or the character is cut short: an ERROR
 * (22P05) naming the encodings from and to.
 */
template <typename PutChar>
static inline void conv_mic_to_euc(const unsigned char *mic, unsigned char *p, int len, int from,
                                   int to, PutChar put_char)
{
    while (len > 0 && *mic) {
        unsigned char c1 = *mic;
        int l = zq_mic_mblen(mic);
        if (c1 & 0x80) {
            if (!put_char(mic, len, p))
                zq_report_untranslatable(from, to, mic, l < len ? l : len);
        } else {
            *p++ = c1;
        }
        mic += l;
        len -= l;
    }
    *p = '\0';
}

/* An EUC with one two-byte charset (EUC_CN, EUC_KR): two high-bit bytes
 * <-> lc + the two bytes. */
static inline void conv_euc_2byte_to_mic(const unsigned char *euc, unsigned char *p, int len,
                                         int encoding, unsigned char lc)
{
    conv_euc_to_mic(euc, p, len, [&](const unsigned char *s, int avail, unsigned char *&out) {
        if (!conv_have_bytes(s, avail, 2))
            report_invalid_source(encoding, s, avail);
        *out++ = lc;
        *out++ = s[0];
        *out++ = s[1];
        return 2;
    });
}

static inline void conv_mic_to_euc_2byte(const unsigned char *mic, unsigned char *p, int len,
                                         int from, int to, unsigned char lc)
{
    conv_mic_to_euc(mic, p, len, from, to,
                    [&](const unsigned char *s, int avail, unsigned char *&out) {
                        if (s[0] != lc || !conv_have_bytes(s, avail, 3))
                            return false;
                        *out++ = s[1];
                        *out++ = s[2];
                        return true;
                    });
}

#endif
