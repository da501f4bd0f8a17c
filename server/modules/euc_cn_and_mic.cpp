/*
 * EUC_CN <-> MULE_INTERNAL: two high-bit bytes <-> LC_GB2312_80 + the two bytes.
 * A MULE character of another charset has no equivalent: an ERROR (22P05).
 */
#include "server/modules/conv_common.h"

ZQ_FUNCTION_INFO_V1(euc_cn_to_mic)
ZQ_FUNCTION_INFO_V1(mic_to_euc_cn)

extern "C" Datum euc_cn_to_mic(ZQ_FUNCTION_ARGS)
{
    conv_euc_2byte_to_mic(CONV_SRC, CONV_DEST, CONV_LEN, ZQ_EUC_CN, LC_GB2312_80);
    ZQ_RETURN_VOID();
}

extern "C" Datum mic_to_euc_cn(ZQ_FUNCTION_ARGS)
{
    conv_mic_to_euc_2byte(CONV_SRC, CONV_DEST, CONV_LEN, CONV_FROM_ENC, CONV_TO_ENC, LC_GB2312_80);
    ZQ_RETURN_VOID();
}
