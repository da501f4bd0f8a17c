/*
 * Growable text and byte buffers.
 *
 * The buffer lives in the memory context that was current when it was
 * initialised and is always NUL-terminated after its valid bytes (which may
 * themselves contain NULs).  cursor is a read position for message parsers.
 * The allocated size never exceeds 0x3FFFFFFF bytes.
 */
#ifndef ZQ_FOUNDATION_STRINGINFO_H
#define ZQ_FOUNDATION_STRINGINFO_H

#include <cstdarg>

#include "server/foundation/c.h"

typedef struct StringInfoData {
    char *data;
    int len;    /* valid bytes, without the terminating NUL */
    int maxlen; /* allocated size */
    int cursor;
} StringInfoData;

typedef StringInfoData *StringInfo;

StringInfo makeStringInfo(void);
void initStringInfo(StringInfo str);
/* Empties the buffer (keeps its allocation). */
void resetStringInfo(StringInfo str);
void appendStringInfo(StringInfo str, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
/* One formatting attempt; false means "enlarge and call again". */
bool appendStringInfoVA(StringInfo str, const char *fmt, va_list args)
    __attribute__((format(printf, 2, 0)));
void appendStringInfoString(StringInfo str, const char *s);
void appendStringInfoChar(StringInfo str, char ch);
void appendBinaryStringInfo(StringInfo str, const char *data, int datalen);
void enlargeStringInfo(StringInfo str, int needed);

/* Fast path for a single byte when room is known to be there. */
#define appendStringInfoCharMacro(str, ch)                                                         \
    (((str)->len + 1 >= (str)->maxlen)                                                             \
         ? appendStringInfoChar(str, ch)                                                           \
         : (void)((str)->data[(str)->len] = (ch), (str)->data[++(str)->len] = '\0'))

#endif
