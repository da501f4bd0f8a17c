/*
 * Folds the case of single bytes and compares strings through that folding. Both comparisons fold
 * only where the raw bytes differ, and return the difference of the first pair that still differs.
 */
#include "port/zq_strcasecmp.h"

#include <cctype>

unsigned char zq_toupper(unsigned char ch)
{
    if (ch >= 'a' && ch <= 'z')
        ch += 'A' - 'a';
    else if ((ch & 0x80) && islower(ch))
        ch = static_cast<unsigned char>(toupper(ch));
    return ch;
}

unsigned char zq_tolower(unsigned char ch)
{
    if (ch >= 'A' && ch <= 'Z')
        ch += 'a' - 'A';
    else if ((ch & 0x80) && isupper(ch))
        ch = static_cast<unsigned char>(tolower(ch));
    return ch;
}

int zq_strcasecmp(const char *s1, const char *s2)
{
    for (;;) {
        unsigned char ch1 = static_cast<unsigned char>(*s1++);
        unsigned char ch2 = static_cast<unsigned char>(*s2++);
        if (ch1 != ch2) {
            // Folding goes to lower case, which decides the order against punctuation: '_' (95)
            // against 'A' (folded to 97) gives -2.
            ch1 = zq_tolower(ch1);
            ch2 = zq_tolower(ch2);
            if (ch1 != ch2)
                return int(ch1) - int(ch2);
        }
        // Both bytes are equal here after folding, so this one test finds the end of both strings.
        if (ch1 == 0)
            return 0;
    }
}

int zq_strncasecmp(const char *s1, const char *s2, size_t n)
{
    while (n-- > 0) {
        unsigned char ch1 = static_cast<unsigned char>(*s1++);
        unsigned char ch2 = static_cast<unsigned char>(*s2++);
        if (ch1 != ch2) {
            ch1 = zq_tolower(ch1);
            ch2 = zq_tolower(ch2);
            if (ch1 != ch2)
                return int(ch1) - int(ch2);
        }
        if (ch1 == 0)
            break;
    }
    return 0;
}
