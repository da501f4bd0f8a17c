#include "port/keywords.h"

#include <cstring>

/* zq_keyword_table, generated into the build tree. */
#include "port/kwlist_d.h"

const ScanKeyword *const ScanKeywords = zq_keyword_table;
const int ScanKeywordsCount = ZQ_NUM_KEYWORDS;

/* NAMEDATALEN: no keyword is as long as the longest name. */
static constexpr size_t KEYWORD_MAX_LEN = 64;

const ScanKeyword *ScanKeywordLookup(const char *text)
{
    size_t len = strlen(text);
    if (len >= KEYWORD_MAX_LEN)
        return nullptr;

    /* Fold ASCII only: a locale's case rules must not turn a non-ASCII
     * letter into a keyword. */
    char word[KEYWORD_MAX_LEN];
    for (size_t i = 0; i < len; i++) {
        char ch = text[i];
        if (ch >= 'A' && ch <= 'Z')
            ch += 'a' - 'A';
        word[i] = ch;
    }
    word[len] = '\0';

    int low = 0;
    int high = ZQ_NUM_KEYWORDS - 1;
    while (low <= high) {
        int middle = low + (high - low) / 2;
        int cmp = strcmp(zq_keyword_table[middle].name, word);
        if (cmp == 0)
            return &zq_keyword_table[middle];
        if (cmp < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return nullptr;
}
