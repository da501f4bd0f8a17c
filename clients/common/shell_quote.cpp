/*
 * Builds one single-quoted shell word: a'b becomes 'a'\''b', and empty text becomes ''.
 */
#include "clients/common/shell_quote.h"

std::string shell_quote(const char *text)
{
    std::string out = "'";
    for (const char *p = text; *p != '\0'; p++) {
        if (*p == '\'')
            out += "'\\''";
        else
            out += *p;
    }
    out += "'";
    return out;
}
