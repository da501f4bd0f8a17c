/* SQL_ASCII <-> MULE_INTERNAL: ASCII passes both ways; a byte above 0x7f
 * (a MULE character, or a SQL_ASCII byte of unknown meaning) has no
 * equivalent: an ERROR (22P05). */
#include "server/modules/conv_common.h"

ZQ_FUNCTION_INFO_V1(ascii_to_mic)
ZQ_FUNCTION_INFO_V1(mic_to_ascii)

extern "C" Datum ascii_to_mic(ZQ_FUNCTION_ARGS)
{
    zq_ascii2mic(CONV_SRC, CONV_DEST, CONV_LEN);
    ZQ_RETURN_VOID();
}

extern "C" Datum mic_to_ascii(ZQ_FUNCTION_ARGS)
{
    zq_mic2ascii(CONV_SRC, CONV_DEST, CONV_LEN);
    ZQ_RETURN_VOID();
}
