/*
 * WZExpBuffer: a growable, always NUL-terminated string buffer for client
 * code (the library itself and every client program).
 *
 * Memory comes from malloc.  When memory runs out the buffer is marked
 * broken: its data become the empty string, later appends are ignored, and
 * WZExpBufferBroken says so, so a caller can check once after building a
 * whole text instead of after every append.  This header is C.
 */
#ifndef WZEXPBUFFER_H
#define WZEXPBUFFER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WZExpBufferData {
    char *data;    /* the text, NUL-terminated */
    size_t len;    /* bytes in data, without the NUL */
    size_t maxlen; /* bytes allocated for data; 0 when broken */
} WZExpBufferData;

typedef WZExpBufferData *WZExpBuffer;

/* Initial allocation of a buffer. */
#define INITIAL_WZEXPBUFFER_SIZE 256

/* True when a buffer ran out of memory (or is null). */
#define WZExpBufferBroken(str) ((str) == NULL || (str)->maxlen == 0)

/* Allocates and initialises a buffer; null without memory. */
WZExpBuffer createWZExpBuffer(void);
/* Initialises a buffer the caller allocated (for example on the stack). */
void initWZExpBuffer(WZExpBuffer str);
/* Frees the data and the buffer of createWZExpBuffer. */
void destroyWZExpBuffer(WZExpBuffer str);
/* Frees the data of initWZExpBuffer; the struct stays the caller's. */
void termWZExpBuffer(WZExpBuffer str);
/* Empties the buffer (a broken one becomes usable again if it can). */
void resetWZExpBuffer(WZExpBuffer str);
/* Makes room for `needed` more bytes; 1 on success, 0 (and broken) else. */
int enlargeWZExpBuffer(WZExpBuffer str, size_t needed);
/* Replaces / extends the contents with printf-style text. */
void printfWZExpBuffer(WZExpBuffer str, const char *fmt, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 2, 3)))
#endif
    ;
void appendWZExpBuffer(WZExpBuffer str, const char *fmt, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 2, 3)))
#endif
    ;
void appendWZExpBufferStr(WZExpBuffer str, const char *data);
void appendWZExpBufferChar(WZExpBuffer str, char ch);
/* Appends `datalen` bytes (which may hold NULs) and keeps a trailing NUL. */
void appendBinaryWZExpBuffer(WZExpBuffer str, const char *data, size_t datalen);

#ifdef __cplusplus
}
#endif

#endif
