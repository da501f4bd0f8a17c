/*
 * Least version of rule deparsing: identifier quoting.  A name needs quotes
 * unless it starts with a lower-case ASCII letter or underscore, holds only
 * those and digits, and is not a keyword of the grammar.
 */
#include "server/types/ruleutils.h"

#include <cstring>

#include "port/keywords.h"
#include "server/foundation/palloc.h"

const char *quote_identifier(const char *ident)
{
    bool safe = (ident[0] >= 'a' && ident[0] <= 'z') || ident[0] == '_';
    int nquotes = 0;
    for (const char *p = ident; *p; p++) {
        char c = *p;
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            safe = false;
        if (c == '"')
            nquotes++;
    }
    if (safe && ScanKeywordLookup(ident) == nullptr)
        return ident;
    char *result = static_cast<char *>(palloc(strlen(ident) + nquotes + 3));
    char *optr = result;
    *optr++ = '"';
    for (const char *p = ident; *p; p++) {
        if (*p == '"')
            *optr++ = '"';
        *optr++ = *p;
    }
    *optr++ = '"';
    *optr = '\0';
    return result;
}
