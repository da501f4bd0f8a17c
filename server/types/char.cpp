/*
 * The single-byte type "char", used for one-letter codes in the catalogs.
 * The byte 0 is the empty character.  Ordering treats the byte as unsigned;
 * the conversion to int4 as signed.
 */
#include "server/foundation/elog.h"
#include "server/foundation/errcodes.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc.h"
#include "server/foundation/wzformat.h"
#include "server/types/varlena.h"

Datum charin(ZQ_FUNCTION_ARGS)
{
    char *ch = ZQ_GETARG_CSTRING(0);
    // For an empty string the first byte is its terminator, so the result is byte 0; anything
    // after the first byte is ignored.
    ZQ_RETURN_CHAR(ch[0]);
}

Datum charout(ZQ_FUNCTION_ARGS)
{
    char ch = ZQ_GETARG_CHAR(0);
    // Two bytes suffice for every value: byte 0 puts a terminator first and so prints as an empty
    // string, which charin reads back as 0.
    char *result = (char *)palloc(2);
    result[0] = ch;
    result[1] = '\0';
    ZQ_RETURN_CSTRING(result);
}

Datum charrecv(ZQ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo)ZQ_GETARG_POINTER(0);
    ZQ_RETURN_CHAR(wz_getmsgbyte(buf));
}

Datum charsend(ZQ_FUNCTION_ARGS)
{
    char arg1 = ZQ_GETARG_CHAR(0);
    StringInfoData buf;
    wz_begintypsend(&buf);
    wz_sendbyte(&buf, arg1);
    ZQ_RETURN_BYTEA_P(wz_endtypsend(&buf));
}

// Plain char may be signed, so both operands are cast first: byte 0xE9 compares as 233 and sorts
// after 'A' (65), where a signed -23 would sort before it.
#define CHAR_CMP_OP(fname, op)                                                                     \
    Datum fname(ZQ_FUNCTION_ARGS)                                                                  \
    {                                                                                              \
        uint8 arg1 = (uint8)ZQ_GETARG_CHAR(0);                                                     \
        uint8 arg2 = (uint8)ZQ_GETARG_CHAR(1);                                                     \
        ZQ_RETURN_BOOL(arg1 op arg2);                                                              \
    }
CHAR_CMP_OP(chareq, ==)
CHAR_CMP_OP(charne, !=)
CHAR_CMP_OP(charlt, <)
CHAR_CMP_OP(charle, <=)
CHAR_CMP_OP(chargt, >)
CHAR_CMP_OP(charge, >=)

Datum chartoi4(ZQ_FUNCTION_ARGS)
{
    // The int8 cast fixes the sign whatever the platform's plain char is: 0xE9 gives -23.
    int8 arg1 = (int8)ZQ_GETARG_CHAR(0);
    ZQ_RETURN_INT32((int32)arg1);
}

Datum i4tochar(ZQ_FUNCTION_ARGS)
{
    int32 arg1 = ZQ_GETARG_INT32(0);
    // Accepts just the range chartoi4 produces, so values survive the round trip; 200 is an error
    // instead of wrapping to -56.
    if (arg1 < -128 || arg1 > 127)
        ereport(ERROR,
                (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("\"char\" out of range")));
    ZQ_RETURN_CHAR((int8)arg1);
}

Datum text_char(ZQ_FUNCTION_ARGS)
{
    text *arg1 = ZQ_GETARG_TEXT_P(0);
    // The length is tested first because an empty text has no data byte to read.
    ZQ_RETURN_CHAR(VARDATA_LEN(arg1) > 0 ? VARDATA(arg1)[0] : '\0');
}

Datum char_text(ZQ_FUNCTION_ARGS)
{
    char arg1 = ZQ_GETARG_CHAR(0);
    // Byte 0 becomes a zero-length text, which text_char turns back into 0.
    ZQ_RETURN_TEXT_P(text_from_bytes(&arg1, arg1 != '\0' ? 1 : 0));
}
