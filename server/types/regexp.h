/*
 * The SQL-facing side of the regular-expression engine (regexp.cpp): the
 * pattern flavour (setting regex_flavor), the per-process cache of
 * compiled patterns, and the replacement step of regexp_replace.
 */
#ifndef ZQ_TYPES_REGEXP_H
#define ZQ_TYPES_REGEXP_H

#include "server/foundation/c.h"
#include "server/foundation/guc.h"
#include "server/types/regex/regex.h"

/* The compile flags of every pattern: ZQ_REG_ADVANCED, ZQ_REG_EXTENDED or
 * ZQ_REG_BASIC, as the setting regex_flavor says. */
extern int regex_flavor;
extern char *regex_flavor_string;
const char *assign_regex_flavor(const char *value, bool doit, GucSource source);

/* The compiled form of pattern under cflags, from the cache or compiled
 * into it (ERROR when it does not compile; the cache is then unchanged).
 * Valid until the next call, which may move or evict the entry. */
zq_regex_t *RE_compile_and_cache(const text *text_re, int cflags);

/* The cache, most recently used first (for diagnostics and tests): the
 * number of entries, and entry i's pattern and flags. */
int RE_cache_entries(void);
const text *RE_cache_entry(int i, int *cflags);

#endif
