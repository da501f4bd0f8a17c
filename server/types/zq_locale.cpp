/*
 * Locale settings: permanent per-process settings exported to the
 * environment, the assign hooks of the locale configuration variables, the
 * "is it C" tests used on every text comparison, and the cached monetary and
 * numeric conventions.
 */
#include "server/types/zq_locale.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "server/foundation/elog.h"
#include "server/foundation/errcodes.h"

char *locale_collate = nullptr;
char *locale_ctype = nullptr;
char *locale_messages = nullptr;
char *locale_monetary = nullptr;
char *locale_numeric = nullptr;
char *locale_time = nullptr;

bool CurrentLocaleConvValid = false;

namespace
{

/* The environment keeps pointing into these after putenv. */
constexpr int LC_ENV_BUFSIZE = 148;
char lc_collate_envbuf[LC_ENV_BUFSIZE];
char lc_ctype_envbuf[LC_ENV_BUFSIZE];
char lc_messages_envbuf[LC_ENV_BUFSIZE];
char lc_monetary_envbuf[LC_ENV_BUFSIZE];
char lc_numeric_envbuf[LC_ENV_BUFSIZE];
char lc_time_envbuf[LC_ENV_BUFSIZE];

int collate_is_c_flag = -1;
int ctype_is_c_flag = -1;

struct lconv CurrentLocaleConv;

/* Tests a locale name for a category without changing the process's
 * setting; true when the C library accepts it. */
bool locale_acceptable(int category, const char *value)
{
    const char *current = setlocale(category, nullptr);
    if (current == nullptr)
        return false;
    std::string save(current);
    bool ok = setlocale(category, value) != nullptr;
    setlocale(category, save.c_str());
    return ok;
}

const char *locale_xxx_assign(int category, const char *value, bool doit)
{
    if (value == nullptr || !locale_acceptable(category, value))
        return nullptr;
    if (doit)
        CurrentLocaleConvValid = false;
    return value;
}

bool locale_is_c(int category, int *flag, const char *errtext)
{
    if (*flag < 0) {
        const char *name = setlocale(category, nullptr);
        if (name == nullptr)
            elog(ERROR, "%s", errtext);
        *flag = (strcmp(name, "C") == 0 || strcmp(name, "POSIX") == 0) ? 1 : 0;
    }
    return *flag != 0;
}

void free_conv_strings(struct lconv *s)
{
    char **fields[] = {&s->decimal_point,     &s->thousands_sep,   &s->grouping,
                       &s->int_curr_symbol,   &s->currency_symbol, &s->mon_decimal_point,
                       &s->mon_thousands_sep, &s->mon_grouping,    &s->positive_sign,
                       &s->negative_sign};
    for (char **f : fields) {
        free(*f);
        *f = nullptr;
    }
}

void dup_conv_strings(struct lconv *s)
{
    char **fields[] = {&s->decimal_point,     &s->thousands_sep,   &s->grouping,
                       &s->int_curr_symbol,   &s->currency_symbol, &s->mon_decimal_point,
                       &s->mon_thousands_sep, &s->mon_grouping,    &s->positive_sign,
                       &s->negative_sign};
    for (char **f : fields)
        *f = strdup(*f != nullptr ? *f : "");
}

} // namespace

char *zq_perm_setlocale(int category, const char *locale)
{
    /* The category is checked first, so that an unknown one is refused
     * before anything changes (the C library knows more of them, LC_ALL
     * among them, and refuses some that are not its own at all). */
    const char *envvar;
    char *envbuf;
    switch (category) {
    case LC_CTYPE:
        envvar = "LC_CTYPE";
        envbuf = lc_ctype_envbuf;
        break;
    case LC_NUMERIC:
        envvar = "LC_NUMERIC";
        envbuf = lc_numeric_envbuf;
        break;
    case LC_TIME:
        envvar = "LC_TIME";
        envbuf = lc_time_envbuf;
        break;
    case LC_COLLATE:
        envvar = "LC_COLLATE";
        envbuf = lc_collate_envbuf;
        break;
    case LC_MONETARY:
        envvar = "LC_MONETARY";
        envbuf = lc_monetary_envbuf;
        break;
    case LC_MESSAGES:
        envvar = "LC_MESSAGES";
        envbuf = lc_messages_envbuf;
        break;
    default:
        elog(FATAL, "unrecognized LC category: %d", category);
        return nullptr;
    }

    char *result = setlocale(category, locale);
    if (result == nullptr)
        return nullptr;

    snprintf(envbuf, LC_ENV_BUFSIZE, "%s=%s", envvar, result);
    if (putenv(envbuf) != 0)
        return nullptr;
    return result;
}

const char *locale_monetary_assign(const char *value, bool doit, GucSource)
{
    return locale_xxx_assign(LC_MONETARY, value, doit);
}

const char *locale_numeric_assign(const char *value, bool doit, GucSource)
{
    return locale_xxx_assign(LC_NUMERIC, value, doit);
}

const char *locale_time_assign(const char *value, bool doit, GucSource)
{
    return locale_xxx_assign(LC_TIME, value, doit);
}

const char *locale_messages_assign(const char *value, bool doit, GucSource)
{
    if (value == nullptr)
        return nullptr;
    if (doit)
        return zq_perm_setlocale(LC_MESSAGES, value) != nullptr ? value : nullptr;
    return locale_acceptable(LC_MESSAGES, value) ? value : nullptr;
}

bool lc_collate_is_c(void)
{
    return locale_is_c(LC_COLLATE, &collate_is_c_flag, "invalid LC_COLLATE setting");
}

bool lc_ctype_is_c(void)
{
    return locale_is_c(LC_CTYPE, &ctype_is_c_flag, "invalid LC_CTYPE setting");
}

struct lconv *ZQLC_localeconv(void)
{
    if (CurrentLocaleConvValid)
        return &CurrentLocaleConv;

    free_conv_strings(&CurrentLocaleConv);

    const char *cur = setlocale(LC_MONETARY, nullptr);
    char *save_monetary = cur != nullptr ? strdup(cur) : nullptr;
    cur = setlocale(LC_NUMERIC, nullptr);
    char *save_numeric = cur != nullptr ? strdup(cur) : nullptr;

    if (locale_monetary != nullptr)
        setlocale(LC_MONETARY, locale_monetary);
    if (locale_numeric != nullptr)
        setlocale(LC_NUMERIC, locale_numeric);

    /* Copy the record whole, then take private copies of its strings
     * before the locale is switched back. */
    CurrentLocaleConv = *localeconv();
    dup_conv_strings(&CurrentLocaleConv);

    if (save_monetary != nullptr) {
        setlocale(LC_MONETARY, save_monetary);
        free(save_monetary);
    }
    if (save_numeric != nullptr) {
        setlocale(LC_NUMERIC, save_numeric);
        free(save_numeric);
    }

    CurrentLocaleConvValid = true;
    return &CurrentLocaleConv;
}
