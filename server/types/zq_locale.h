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

#include "server/foundation/guc.h"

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
