/*
 * EUC_TW <-> MULE_INTERNAL.  Both carry CNS 11643 planes, so the conversion
 * is structural:
 *   two high-bit bytes (plane 1)            <-> LC_CNS11643_1 + the two bytes
 *   SS2, 0xa2, two bytes (plane 2)          <-> LC_CNS11643_2 + the two bytes
 *   SS2, 0xa1, two bytes (plane 1 again)    --> LC_CNS11643_1 + the two bytes
 *   SS2, 0xa3..0xa7, two bytes (planes 3-7) <-> LCPRV2_B, 0xf6..0xfa, the two bytes
 * A MULE character of another charset has no equivalent: an ERROR (22P05).
 */
#include "server/modules/conv_common.h"

ZQ_FUNCTION_INFO_V1(euc_tw_to_mic)
ZQ_FUNCTION_INFO_V1(mic_to_euc_tw)

#define SS2 0x8e

extern "C" Datum euc_tw_to_mic(ZQ_FUNCTION_ARGS)
{
    const unsigned char *euc = CONV_SRC;
    unsigned char *p = CONV_DEST;
    int len = CONV_LEN;

    while (len > 0 && *euc) {
        unsigned char c1 = *euc;
        if (c1 == SS2) {
            if (!conv_have_bytes(euc, len, 4) || euc[1] < 0xa1 || euc[1] > 0xa7)
                report_invalid_source(ZQ_EUC_TW, euc, len);
            unsigned char plane = euc[1];
            if (plane == 0xa1) {
                *p++ = LC_CNS11643_1;
            } else if (plane == 0xa2) {
                *p++ = LC_CNS11643_2;
            } else {
                *p++ = LCPRV2_B;
                *p++ = (unsigned char)(LC_CNS11643_3 + plane - 0xa3);
            }
            *p++ = euc[2];
            *p++ = euc[3];
            euc += 4;
            len -= 4;
        } else if (c1 & 0x80) {
            if (!conv_have_bytes(euc, len, 2))
                report_invalid_source(ZQ_EUC_TW, euc, len);
            *p++ = LC_CNS11643_1;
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

extern "C" Datum mic_to_euc_tw(ZQ_FUNCTION_ARGS)
{
    const unsigned char *mic = CONV_SRC;
    unsigned char *p = CONV_DEST;
    int len = CONV_LEN;

    while (len > 0 && *mic) {
        unsigned char c1 = *mic;
        int l = zq_mic_mblen(mic);
        if (c1 == LC_CNS11643_1 && conv_have_bytes(mic, len, 3)) {
            *p++ = mic[1];
            *p++ = mic[2];
        } else if (c1 == LC_CNS11643_2 && conv_have_bytes(mic, len, 3)) {
            *p++ = SS2;
            *p++ = 0xa2;
            *p++ = mic[1];
            *p++ = mic[2];
        } else if (c1 == LCPRV2_B && conv_have_bytes(mic, len, 4) && mic[1] >= LC_CNS11643_3 &&
                   mic[1] <= LC_CNS11643_3 + 4) {
            *p++ = SS2;
            *p++ = (unsigned char)(mic[1] - LC_CNS11643_3 + 0xa3);
            *p++ = mic[2];
            *p++ = mic[3];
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
