/* LATIN1..LATIN4 <-> MULE_INTERNAL: each byte with the high bit set is led
 * by the charset byte of its ISO 8859 part.  A MULE character of another
 * charset has no equivalent: an ERROR (22P05). */
#include "server/modules/conv_common.h"

#define LATIN_PAIR(n, lc)                                                                          \
    ZQ_FUNCTION_INFO_V1(latin##n##_to_mic)                                                         \
    ZQ_FUNCTION_INFO_V1(mic_to_latin##n)                                                           \
    extern "C" Datum latin##n##_to_mic(ZQ_FUNCTION_ARGS)                                           \
    {                                                                                              \
        latin2mic(CONV_SRC, CONV_DEST, CONV_LEN, lc);                                              \
        ZQ_RETURN_VOID();                                                                          \
    }                                                                                              \
    extern "C" Datum mic_to_latin##n(ZQ_FUNCTION_ARGS)                                             \
    {                                                                                              \
        mic2latin(CONV_SRC, CONV_DEST, CONV_LEN, lc, CONV_TO_ENC);                                 \
        ZQ_RETURN_VOID();                                                                          \
    }

LATIN_PAIR(1, LC_ISO8859_1)
LATIN_PAIR(2, LC_ISO8859_2)
LATIN_PAIR(3, LC_ISO8859_3)
LATIN_PAIR(4, LC_ISO8859_4)
