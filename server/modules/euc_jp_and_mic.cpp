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

extern "C" Datum euc_jp_to_mic(ZQ_FUNCTION_ARGS)
{
    const unsigned char *euc = CONV_SRC;
    unsigned char *p = CONV_DEST;
    int len = CONV_LEN;

    while (len > 0 && *euc) {
        unsigned char c1 = *euc;
        if (c1 == SS2) {
            if (!conv_have_bytes(euc, len, 2))
                report_invalid_source(ZQ_EUC_JP, euc, len);
            *p++ = LC_JISX0201K;
            *p++ = euc[1];
            euc += 2;
            len -= 2;
        } else if (c1 == SS3) {
            if (!conv_have_bytes(euc, len, 3))
                report_invalid_source(ZQ_EUC_JP, euc, len);
            *p++ = LC_JISX0212;
            *p++ = euc[1];
            *p++ = euc[2];
            euc += 3;
            len -= 3;
        } else if (c1 & 0x80) {
            if (!conv_have_bytes(euc, len, 2))
                report_invalid_source(ZQ_EUC_JP, euc, len);
            *p++ = LC_JISX0208;
            *p++ = euc[0];
            *p++ = euc[1];
            euc += 2;
            len -= 2;
        } else {
            *p++ = c1;
            euc++;
            len--;
        }
    }
    *p = '\0';
    ZQ_RETURN_VOID();
}

extern "C" Datum mic_to_euc_jp(ZQ_FUNCTION_ARGS)
{
    const unsigned char *mic = CONV_SRC;
    unsigned char *p = CONV_DEST;
    int len = CONV_LEN;

    while (len > 0 && *mic) {
        unsigned char c1 = *mic;
        int l = zq_mic_mblen(mic);
        if (c1 == LC_JISX0201K && conv_have_bytes(mic, len, 2)) {
            *p++ = SS2;
            *p++ = mic[1];
        } else if (c1 == LC_JISX0212 && conv_have_bytes(mic, len, 3)) {
            *p++ = SS3;
            *p++ = mic[1];
            *p++ = mic[2];
        } else if (c1 == LC_JISX0208 && conv_have_bytes(mic, len, 3)) {
            *p++ = mic[1];
            *p++ = mic[2];
        } else if (c1 & 0x80) {
            /* Another charset, or a character cut short. */
            zq_report_untranslatable(CONV_FROM_ENC, CONV_TO_ENC, mic, l < len ? l : len);
        } else {
            *p++ = c1;
        }
        mic += l;
        len -= l;
    }
    *p = '\0';
    ZQ_RETURN_VOID();
}
