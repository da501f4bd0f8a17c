// Superuser test with its one-entry cache, the resource-usage report and
// the process title.
#include <cstdio>
#include <map>

#include "server/foundation/miscadmin.h"
#include "server/foundation/ps_status.h"
#include "tests/support/zq_test.h"

namespace
{

std::map<Oid, bool> roles;
int lookups = 0;
void (*role_callback)(Datum, Oid) = nullptr;

bool fetch_rolsuper(Oid roleid, bool *rolsuper)
{
    lookups++;
    auto it = roles.find(roleid);
    if (it == roles.end())
        return false;
    *rolsuper = it->second;
    return true;
}

void register_cb(void (*cb)(Datum, Oid), Datum)
{
    role_callback = cb;
}

const SuperuserCatalogAccess role_access = {fetch_rolsuper, register_cb};

} // namespace

TEST(Superuser, CacheAndInvalidation)
{
    superuser_catalog_access = &role_access;
    roles = {{10, false}, {20, true}, {30, false}};

    // Outside the supervisor role 10 is a superuser whatever its row says.
    IsUnderZequhub = false;
    lookups = 0;
    EXPECT_TRUE(superuser_arg(10));
    EXPECT_EQ(lookups, 0);

    IsUnderZequhub = true;
    EXPECT_FALSE(superuser_arg(10));
    EXPECT_TRUE(superuser_arg(20));
    int before = lookups;
    EXPECT_TRUE(superuser_arg(20)); // cached
    EXPECT_EQ(lookups, before);
    EXPECT_FALSE(superuser_arg(99)); // no such role

    // A change to the role catalog empties the cache.
    ASSERT_NE(role_callback, nullptr);
    EXPECT_FALSE(superuser_arg(30));
    roles[30] = true;
    EXPECT_FALSE(superuser_arg(30)); // still the cached answer
    role_callback(0, 0);
    EXPECT_TRUE(superuser_arg(30));
    IsUnderZequhub = false;
}

TEST(Rusage, ReportFormat)
{
    RusageSnapshot start;
    zq_rusage_init(&start);
    // Pretend the snapshot was taken 1.25 s ago with 0.5 s user and 0.1 s
    // system CPU used since (borrowing a second where needed).
    auto back = [](struct timeval &tv, long usec) {
        tv.tv_sec -= usec / 1000000;
        tv.tv_usec -= usec % 1000000;
        if (tv.tv_usec < 0) {
            tv.tv_sec--;
            tv.tv_usec += 1000000;
        }
    };
    back(start.tv, 1250000);
    back(start.ru.ru_utime, 500000);
    back(start.ru.ru_stime, 100000);
    int ss, sh, us, uh, es, eh;
    const char *text = zq_rusage_show(&start);
    ASSERT_EQ(sscanf(text, "CPU %d.%ds/%d.%du sec elapsed %d.%d sec", &ss, &sh, &us, &uh, &es, &eh),
              6)
        << text;
    EXPECT_EQ(ss * 100 + sh >= 10 && ss * 100 + sh < 20, true) << text;
    EXPECT_EQ(us * 100 + uh >= 50 && us * 100 + uh < 60, true) << text;
    EXPECT_EQ(es * 100 + eh >= 125 && es * 100 + eh < 135, true) << text;
}

TEST(ProcessTitle, NoVisibleTitle)
{
    char arg0[] = "zequanto";
    char *argv[] = {arg0, nullptr};
    EXPECT_EQ(save_ps_display_args(1, argv), argv);
    init_ps_display("u", "db", "host");
    set_ps_display("SELECT");
    int len = -1;
    EXPECT_STREQ(get_ps_display(&len), "");
    EXPECT_EQ(len, 0);
}
