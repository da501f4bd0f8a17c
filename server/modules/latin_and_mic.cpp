/* LATIN1..LATIN4 <-> MULE_INTERNAL: each byte with the high bit set is led
 * by the charset byte of its ISO 8859 part.  A MULE character of another
 * charset has no equivalent: an ERROR (22P05). */
#include "server/modules/conv_common.h"

/* to_mic and from_mic: the two conversions of one LATIN charset lc. */
#define LATIN_PAIR(lc, to_mic, from_mic)                                                           \
    ZQ_FUNCTION_INFO_V1(to_mic)                                                                    \
    ZQ_FUNCTION_INFO_V1(from_mic)                                                                  \
    extern "C" Datum to_mic(ZQ_FUNCTION_ARGS)                                                      \
    {                                                                                              \
        latin2mic(CONV_SRC, CONV_DEST, CONV_LEN, lc);                                              \
        ZQ_RETURN_VOID();                                                                          \
    }                                                                                              \
    extern "C" Datum from_mic(ZQ_FUNCTION_ARGS)                                                    \
    {                                                                                              \
        mic2latin(CONV_SRC, CONV_DEST, CONV_LEN, lc, CONV_TO_ENC);                                 \
        ZQ_RETURN_VOID();                                                                          \
    }

LATIN_PAIR(LC_ISO8859_1, latin1_to_mic, mic_to_latin1)
LATIN_PAIR(LC_ISO8859_2, latin2_to_mic, mic_to_latin2)
LATIN_PAIR(LC_ISO8859_3, latin3_to_mic, mic_to_latin3)
LATIN_PAIR(LC_ISO8859_4, latin4_to_mic, mic_to_latin4)
