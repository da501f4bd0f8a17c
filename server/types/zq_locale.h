/* Locale categories of the server process. */
#ifndef ZQ_TYPES_ZQ_LOCALE_H
#define ZQ_TYPES_ZQ_LOCALE_H

/* setlocale(category, locale) that also exports the resulting setting to the
 * environment, so that child processes inherit it; returns the new setting
 * or null when the locale is not known. */
char *zq_perm_setlocale(int category, const char *locale);

#endif
