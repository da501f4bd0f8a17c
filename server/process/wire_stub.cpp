/*
 * Message construction and sending.
 *
 * Messages are assembled in a StringInfo.  Until the wire layer exists there
 * is no client connection: wz_putmessage discards what it is given.
 */
#include "server/foundation/palloc.h"
#include "server/process/wire.h"
#include "server/process/wzformat.h"

void wz_beginmessage(StringInfo buf, char msgtype)
{
    initStringInfo(buf);
    /* The type letter waits in the cursor field until wz_endmessage. */
    buf->cursor = (unsigned char)msgtype;
}

void wz_sendbyte(StringInfo buf, int byt)
{
    appendStringInfoChar(buf, (char)byt);
}

/* The text converted to the client encoding, with its terminating NUL. */
void wz_sendstring(StringInfo buf, const char *str)
{
    wz_sendtext(buf, str, (int)strlen(str));
    appendStringInfoChar(buf, '\0');
}

void wz_endmessage(StringInfo buf)
{
    (void)wz_putmessage((char)buf->cursor, buf->data, (size_t)buf->len);
    pfree(buf->data);
    buf->data = nullptr;
}

int wz_putmessage(char msgtype, const char *s, size_t len)
{
    (void)msgtype;
    (void)s;
    (void)len;
    return 0;
}

int wz_flush(void)
{
    return 0;
}

void wz_endcopyout(bool errorAbort)
{
    (void)errorAbort;
}

/* Without a connection socket the keepalive settings cannot be applied:
 * setting succeeds and the values in effect read as 0 (system default). */
int wz_setkeepalivesidle(int, struct Port *)
{
    return 0;
}

int wz_setkeepalivesinterval(int, struct Port *)
{
    return 0;
}

int wz_setkeepalivescount(int, struct Port *)
{
    return 0;
}

int wz_getkeepalivesidle(struct Port *)
{
    return 0;
}

int wz_getkeepalivesinterval(struct Port *)
{
    return 0;
}

int wz_getkeepalivescount(struct Port *)
{
    return 0;
}
