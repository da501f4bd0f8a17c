/*
 * Input and output of the pseudo-types: the type catalog's placeholders for
 * C strings, "any" argument positions, polymorphic arrays and elements,
 * trigger and language-handler results, internal pointers, the old untyped
 * placeholder and the empty result.
 *
 * Every type needs conversion functions; for most pseudo-types they exist
 * only to refuse (0A000), so that no value of the type can be typed in or
 * shown.  cstring converts as itself, void accepts anything and shows as
 * the empty string, and anyarray shows and sends like any array.
 */
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/wzformat.h"

[[noreturn]] static void refuse(const char *what, const char *type_name)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("cannot %s a value of type %s", what, type_name)));
}

/* Defines the pair of refusing input and output functions of a type. */
#define REFUSING_IO(in_name, out_name, type_name)                                                  \
    Datum in_name(ZQ_FUNCTION_ARGS)                                                                \
    {                                                                                              \
        (void)fcinfo;                                                                              \
        refuse("accept", type_name);                                                               \
    }                                                                                              \
    Datum out_name(ZQ_FUNCTION_ARGS)                                                               \
    {                                                                                              \
        (void)fcinfo;                                                                              \
        refuse("display", type_name);                                                              \
    }

REFUSING_IO(any_in, any_out, "any")
REFUSING_IO(anyelement_in, anyelement_out, "anyelement")
REFUSING_IO(trigger_in, trigger_out, "trigger")
REFUSING_IO(language_handler_in, language_handler_out, "language_handler")
REFUSING_IO(internal_in, internal_out, "internal")
REFUSING_IO(opaque_in, opaque_out, "opaque")

/* ---- cstring ---- */

Datum cstring_in(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_CSTRING(pstrdup(ZQ_GETARG_CSTRING(0)));
}

Datum cstring_out(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_CSTRING(pstrdup(ZQ_GETARG_CSTRING(0)));
}

/* The whole rest of the message is the string. */
Datum cstring_recv(ZQ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo)ZQ_GETARG_POINTER(0);
    int nbytes;
    ZQ_RETURN_CSTRING(wz_getmsgtext(buf, buf->len - buf->cursor, &nbytes));
}

Datum cstring_send(ZQ_FUNCTION_ARGS)
{
    const char *str = ZQ_GETARG_CSTRING(0);
    StringInfoData buf;
    wz_begintypsend(&buf);
    wz_sendtext(&buf, str, (int)strlen(str));
    ZQ_RETURN_BYTEA_P(wz_endtypsend(&buf));
}

/* ---- anyarray: shown and sent as the array it is ---- */

Datum anyarray_in(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    refuse("accept", "anyarray");
}

Datum anyarray_out(ZQ_FUNCTION_ARGS)
{
    return array_out(fcinfo);
}

Datum anyarray_recv(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    refuse("accept", "anyarray");
}

Datum anyarray_send(ZQ_FUNCTION_ARGS)
{
    return array_send(fcinfo);
}

/* ---- void ---- */

Datum void_in(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_VOID();
}

Datum void_out(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_CSTRING(pstrdup(""));
}
