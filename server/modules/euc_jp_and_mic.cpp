/*
 * EUC_JP <-> MULE_INTERNAL.
 *   SS2 + kana byte          <-> LC_JISX0201K + byte
 *   SS3 + two bytes (JIS X 0212) <-> LC_JISX0212 + two bytes
 *   two high-bit bytes (JIS X 0208) <-> LC_JISX0208 + two bytes
 * A MULE character of another charset has no equivalent: an ERROR (22P05).
 */
#include "server/modules/conv_common.h"

ZQ_FUNCTION_INFO_V1(euc_jp_to_mic)
ZQ_FUNCTION_INFO_V1(mic_to_euc_jp)

#define SS2 0x8e
#define SS3 0x8f

/* Checks that n bytes are there, writes lc and the n - skip bytes after the
 * first skip ones, and returns n. */
static int put_with_lead(const unsigned char *s, int avail, unsigned char *&out, int n, int skip,
                         unsigned char lc)
{
    if (!conv_have_bytes(s, avail, n))
        report_invalid_source(ZQ_EUC_JP, s, avail);
    *out++ = lc;
    for (int i = skip; i < n; i++)
        *out++ = s[i];
    return n;
}

extern "C" Datum euc_jp_to_mic(ZQ_FUNCTION_ARGS)
{
    conv_euc_to_mic(CONV_SRC, CONV_DEST, CONV_LEN,
                    [](const unsigned char *s, int avail, unsigned char *&out) {
                        if (s[0] == SS2)
                            return put_with_lead(s, avail, out, 2, 1, LC_JISX0201K);
                        if (s[0] == SS3)
                            return put_with_lead(s, avail, out, 3, 1, LC_JISX0212);
                        return put_with_lead(s, avail, out, 2, 0, LC_JISX0208);
                    });
    ZQ_RETURN_VOID();
}

extern "C" Datum mic_to_euc_jp(ZQ_FUNCTION_ARGS)
{
    conv_mic_to_euc(CONV_SRC, CONV_DEST, CONV_LEN, CONV_FROM_ENC, CONV_TO_ENC,
                    [](const unsigned char *s, int avail, unsigned char *&out) {
                        if (s[0] == LC_JISX0201K && conv_have_bytes(s, avail, 2)) {
                            *out++ = SS2;
                            *out++ = s[1];
                        } else if (s[0] == LC_JISX0212 && conv_have_bytes(s, avail, 3)) {
                            *out++ = SS3;
                            *out++ = s[1];
                            *out++ = s[2];
                        } else if (s[0] == LC_JISX0208 && conv_have_bytes(s, avail, 3)) {
                            *out++ = s[1];
                            *out++ = s[2];
                        } else {
                            return false;
                        }
                        return true;
                    });
    ZQ_RETURN_VOID();
}
