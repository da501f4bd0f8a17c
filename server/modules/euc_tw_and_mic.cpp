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
    conv_euc_to_mic(CONV_SRC, CONV_DEST, CONV_LEN,
                    [](const unsigned char *s, int avail, unsigned char *&out) {
                        if (s[0] != SS2) {
                            if (!conv_have_bytes(s, avail, 2))
                                report_invalid_source(ZQ_EUC_TW, s, avail);
                            *out++ = LC_CNS11643_1;
                            *out++ = s[0];
                            *out++ = s[1];
                            return 2;
                        }
                        if (!conv_have_bytes(s, avail, 4) || s[1] < 0xa1 || s[1] > 0xa7)
                            report_invalid_source(ZQ_EUC_TW, s, avail);
                        unsigned char plane = s[1];
                        if (plane == 0xa1) {
                            *out++ = LC_CNS11643_1;
                        } else if (plane == 0xa2) {
                            *out++ = LC_CNS11643_2;
                        } else {
                            *out++ = LCPRV2_B;
                            *out++ = (unsigned char)(LC_CNS11643_3 + plane - 0xa3);
                        }
                        *out++ = s[2];
                        *out++ = s[3];
                        return 4;
                    });
    ZQ_RETURN_VOID();
}

extern "C" Datum mic_to_euc_tw(ZQ_FUNCTION_ARGS)
{
    conv_mic_to_euc(CONV_SRC, CONV_DEST, CONV_LEN, CONV_FROM_ENC, CONV_TO_ENC,
                    [](const unsigned char *s, int avail, unsigned char *&out) {
                        if (s[0] == LC_CNS11643_1 && conv_have_bytes(s, avail, 3)) {
                            *out++ = s[1];
                            *out++ = s[2];
                        } else if (s[0] == LC_CNS11643_2 && conv_have_bytes(s, avail, 3)) {
                            *out++ = SS2;
                            *out++ = 0xa2;
                            *out++ = s[1];
                            *out++ = s[2];
                        } else if (s[0] == LCPRV2_B && conv_have_bytes(s, avail, 4) &&
                                   s[1] >= LC_CNS11643_3 && s[1] <= LC_CNS11643_3 + 4) {
                            *out++ = SS2;
                            *out++ = (unsigned char)(s[1] - LC_CNS11643_3 + 0xa3);
                            *out++ = s[2];
                            *out++ = s[3];
                        } else {
                            return false;
                        }
                        return true;
                    });
    ZQ_RETURN_VOID();
}
