/*
 * Locale settings: the cached "is it C" answers, permanent settings that
 * reach the environment, the assign hooks (which leave the process locale
 * alone), and the conventions cache.  Anything that changes the process
 * locale or environment runs in a child process.
 */
#include <clocale>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "server/foundation/miscadmin.h"
#include "server/types/zq_locale.h"
#include "tests/support/zq_test.h"

namespace
{

/* Makes a locale from the system's sources into a temporary directory
 * (found through LOCPATH, which stays set); its name, or "" when that is not
 * possible. */
std::string compile_locale(const char *source, const char *name)
{
    char tmpl[] = "/tmp/zq_loc_XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        return "";
    std::string cmd = std::string("localedef -i ") + source + " -f UTF-8 " + tmpl + "/" + name +
                      " >/dev/null 2>&1";
    if (system(cmd.c_str()) != 0)
        return "";
    setenv("LOCPATH", tmpl, 1);
    return name;
}

} // namespace

TEST(Locale, CollationAndCtypeAreCInTheTestEnvironment)
{
    EXPECT_TRUE(lc_collate_is_c());
    EXPECT_TRUE(lc_ctype_is_c());
}

/* The answers are computed once per process, so each case runs in a
 * freshly executed child. */
TEST(LocaleDeathTest, CollationIsCOnlyForCAndPosix)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct {
        const char *name;
        int expect;
    } cases[] = {{"POSIX", 1}, {"C", 1}, {"C.utf8", 0}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                if (setlocale(LC_COLLATE, c.name) == nullptr ||
                    setlocale(LC_CTYPE, c.name) == nullptr)
                    exit(3);
                exit((lc_collate_is_c() ? 1 : 0) + (lc_ctype_is_c() ? 10 : 0));
            },
            testing::ExitedWithCode(c.expect * 11), "");
    }
}

TEST(LocaleDeathTest, PermanentSettingReachesTheEnvironment)
{
    EXPECT_EXIT(
        {
            /* The empty name takes the locale from the environment; what is
             * exported is the name actually chosen. */
            setenv("LC_ALL", "C.utf8", 1);
            const char *r = zq_perm_setlocale(LC_COLLATE, "");
            const char *env = getenv("LC_COLLATE");
            if (r == nullptr || env == nullptr || strcmp(env, r) != 0 || strcmp(env, "") == 0 ||
                strcmp(setlocale(LC_COLLATE, nullptr), r) != 0)
                exit(2);
            /* An unknown locale changes nothing. */
            if (zq_perm_setlocale(LC_TIME, "no_such_locale") != nullptr || getenv("LC_TIME"))
                exit(3);
            exit(0);
        },
        testing::ExitedWithCode(0), "");
    /* Categories other than the six are FATAL, also those the C library
     * itself refuses. */
    for (int category : {LC_ALL, 99, -1}) {
        SCOPED_TRACE(category);
        EXPECT_EXIT(
            {
                whereToSendOutput = DestDebug; /* the report goes to standard error */
                zq_perm_setlocale(category, "C");
            },
            testing::ExitedWithCode(1),
            "FATAL:  .*unrecognized LC category: " + std::to_string(category));
    }
}

TEST(Locale, AssignHooksCheckNamesWithoutChangingTheProcess)
{
    using Hook = const char *(*)(const char *, bool, GucSource);
    struct {
        Hook hook;
        int category;
    } hooks[] = {{locale_monetary_assign, LC_MONETARY},
                 {locale_numeric_assign, LC_NUMERIC},
                 {locale_time_assign, LC_TIME}};
    for (auto &h : hooks) {
        SCOPED_TRACE(h.category);
        EXPECT_EQ(h.hook("no_such_locale", true, GUC_S_SESSION), nullptr);
        (void)ZQLC_localeconv();
        ASSERT_TRUE(CurrentLocaleConvValid);
        /* Checking only leaves the cache alone. */
        const char *v = "C.utf8";
        EXPECT_EQ(h.hook(v, false, GUC_S_TEST), v);
        EXPECT_TRUE(CurrentLocaleConvValid);
        EXPECT_EQ(h.hook(v, true, GUC_S_SESSION), v);
        EXPECT_FALSE(CurrentLocaleConvValid);
        EXPECT_STREQ(setlocale(h.category, nullptr), "C");
    }
    EXPECT_EQ(locale_messages_assign("no_such_locale", false, GUC_S_TEST), nullptr);
    EXPECT_STREQ(locale_messages_assign("C", false, GUC_S_TEST), "C");
}

TEST(Locale, ConventionsAreCachedUntilASettingChanges)
{
    struct lconv *a = ZQLC_localeconv();
    struct lconv *b = ZQLC_localeconv();
    EXPECT_EQ(a, b);
    EXPECT_STREQ(a->decimal_point, ".");
}

TEST(LocaleDeathTest, ConventionsFollowTheSessionSettings)
{
    if (access("/usr/share/i18n/locales/de_DE", R_OK) != 0)
        GTEST_SKIP() << "no locale sources to build a locale from";
    EXPECT_EXIT(
        {
            std::string de = compile_locale("de_DE", "zq_de");
            if (de.empty())
                exit(1);
            locale_numeric = strdup(de.c_str());
            locale_monetary = strdup(de.c_str());
            if (locale_numeric_assign(locale_numeric, true, GUC_S_SESSION) == nullptr)
                exit(2);
            struct lconv *lc = ZQLC_localeconv();
            if (strcmp(lc->decimal_point, ",") != 0 || strcmp(lc->mon_decimal_point, ",") != 0 ||
                strcmp(lc->int_curr_symbol, "EUR ") != 0)
                exit(3);
            /* The process keeps "C" between calls. */
            if (strcmp(setlocale(LC_NUMERIC, nullptr), "C") != 0 ||
                strcmp(setlocale(LC_MONETARY, nullptr), "C") != 0)
                exit(4);
            /* Back to C after the next change. */
            locale_numeric = strdup("C");
            locale_monetary = strdup("C");
            locale_monetary_assign("C", true, GUC_S_SESSION);
            if (strcmp(ZQLC_localeconv()->decimal_point, ".") != 0)
                exit(5);
            /* Messages: applied for real and exported. */
            if (locale_messages_assign("C.utf8", true, GUC_S_SESSION) == nullptr ||
                getenv("LC_MESSAGES") == nullptr)
                exit(6);
            exit(0);
        },
        testing::ExitedWithCode(0), "");
}
