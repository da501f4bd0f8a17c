/*
 * EUC_KR <-> MULE_INTERNAL: two high-bit bytes <-> LC_KS5601 + the two bytes.
 * A MULE character of another charset has no equivalent: an ERROR (22P05).
 */
#include "server/modules/conv_common.h"

ZQ_FUNCTION_INFO_V1(euc_kr_to_mic)
ZQ_FUNCTION_INFO_V1(mic_to_euc_kr)

extern "C" Datum euc_kr_to_mic(ZQ_FUNCTION_ARGS)
{
    const unsigned char *euc = CONV_SRC;
    unsigned char *p = CONV_DEST;
    int len = CONV_LEN;

    while (len > 0 && *euc) {
        unsigned char c1 = *euc;
        if (c1 & 0x80) {
            if (!conv_have_bytes(euc, len, 2))
                report_invalid_source(ZQ_EUC_KR, euc, len);
            *p++ = LC_KS5601;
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

extern "C" Datum mic_to_euc_kr(ZQ_FUNCTION_ARGS)
{
    const unsigned char *mic = CONV_SRC;
    unsigned char *p = CONV_DEST;
    int len = CONV_LEN;

    while (len > 0 && *mic) {
        unsigned char c1 = *mic;
        int l = zq_mic_mblen(mic);
        if (c1 == LC_KS5601 && conv_have_bytes(mic, len, 3)) {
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
