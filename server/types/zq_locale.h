/*
 * Locale settings of the server process.
 *
 * Collation and character classification follow the process's LC_COLLATE
 * and LC_CTYPE, fixed for the life of a cluster; the messages locale may be
 * changed by a superuser; the monetary, numeric and time categories stay "C"
 * in the process while the session's lc_monetary/lc_numeric/lc_time values
 * are applied only inside ZQLC_localeconv, which caches the conventions.
 */
#ifndef ZQ_TYPES_ZQ_LOCALE_H
#define ZQ_TYPES_ZQ_LOCALE_H

#include <clocale>

#if __has_include("server/foundation/guc.h")
#include "server/foundation/guc.h"
#else
/* Where a configuration value came from (the registry's own definition
 * replaces this one once it is present). */
enum GucSource {
    GUC_S_DEFAULT = 0,
    GUC_S_ENV_VAR = 1,
    GUC_S_FILE = 2,
    GUC_S_ARGV = 3,
    GUC_S_DATABASE = 4,
    GUC_S_USER = 5,
    GUC_S_CLIENT = 6,
    GUC_S_OVERRIDE = 7,
    GUC_S_INTERACTIVE = 8,
    GUC_S_TEST = 9,
    GUC_S_SESSION = 10
};
#endif

/* Values of lc_collate, lc_ctype (shown only), lc_messages, lc_monetary,
 * lc_numeric and lc_time, as the configuration registry stores them. */
extern char *locale_collate;
extern char *locale_ctype;
extern char *locale_messages;
extern char *locale_monetary;
extern char *locale_numeric;
extern char *locale_time;

/* Conventions cache valid; cleared when a monetary, numeric or time value is
 * applied. */
extern bool CurrentLocaleConvValid;

/* setlocale(category, locale) that also exports the resulting setting to the
 * environment, so that child processes inherit it; returns the new setting
 * or null when the locale is not known.  An unknown category is FATAL. */
char *zq_perm_setlocale(int category, const char *locale);

/* Assign hooks: null refuses the value; doit false only checks. */
const char *locale_messages_assign(const char *value, bool doit, GucSource source);
const char *locale_monetary_assign(const char *value, bool doit, GucSource source);
const char *locale_numeric_assign(const char *value, bool doit, GucSource source);
const char *locale_time_assign(const char *value, bool doit, GucSource source);

/* Is the collation (character-type) locale "C" or "POSIX"?  Computed once. */
bool lc_collate_is_c(void);
bool lc_ctype_is_c(void);

/* Monetary and numeric conventions of the session's lc_monetary and
 * lc_numeric; the caller must not modify or free the record. */
struct lconv *ZQLC_localeconv(void);

#endif
