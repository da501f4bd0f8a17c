/*
 * Process title, superuser test and resource-usage report.
 */
#include "server/foundation/ps_status.h"

#include <cstdio>

#include "server/foundation/miscadmin.h"

/* ---- Process title ---- */

static int save_argc = 0;
static char **save_argv = nullptr;
/* Title buffer and the length of its fixed part; both stay empty here. */
static char ps_buffer[256];
// This is the offset at which the activity part starts. At 0, get_ps_display returns the buffer
// from its first byte.
static size_t ps_buffer_fixed_size = 0;

char **save_ps_display_args(int argc, char **argv)
{
    save_argc = argc;
    save_argv = argv;
    return argv;
}

void init_ps_display(const char *username, const char *dbname, const char *host_info)
{
    (void)username;
    (void)dbname;
    (void)host_info;
}

void set_ps_display(const char *activity)
{
    (void)activity;
}

const char *get_ps_display(int *displen)
{
    size_t len = strlen(ps_buffer);
    *displen = (int)(len > ps_buffer_fixed_size ? len - ps_buffer_fixed_size : 0);
    return ps_buffer + ps_buffer_fixed_size;
}

/* ---- Superuser test ---- */

static const SuperuserCatalogAccess no_superuser_catalog_access = {nullptr, nullptr};
// It points at a table of null functions rather than being null itself, so superuser_arg can test
// the members without first testing the pointer.
const SuperuserCatalogAccess *superuser_catalog_access = &no_superuser_catalog_access;

static Oid last_roleid = InvalidOid;
static bool last_roleid_is_super = false;
static bool roleid_callback_registered = false;

#define BOOTSTRAP_SUPERUSER_ID 10

// Whichever entry changed, the single cached answer is dropped. InvalidOid fails the OidIsValid
// test in superuser_arg, so the next call reads the catalog again.
static void RoleidCallback(Datum arg, Oid relid)
{
    (void)arg;
    (void)relid;
    last_roleid = InvalidOid;
}

bool superuser_arg(Oid roleid)
{
    if (OidIsValid(last_roleid) && last_roleid == roleid)
        return last_roleid_is_super;

    /* Outside the supervisor the bootstrap superuser is always one, so a
     * damaged role catalog can still be repaired; not cached. */
    if (!IsUnderZequhub && roleid == BOOTSTRAP_SUPERUSER_ID)
        return true;

    bool result = false;
    // When the lookup finds no role, result is set back to false, whatever the lookup may have
    // stored in it.
    if (superuser_catalog_access->fetch_rolsuper == nullptr ||
        !superuser_catalog_access->fetch_rolsuper(roleid, &result))
        result = false;

    // One registration serves the whole process. While no register function is supplied the flag
    // stays false, so a later cache miss tries again.
    if (!roleid_callback_registered && superuser_catalog_access->register_role_callback) {
        superuser_catalog_access->register_role_callback(RoleidCallback, (Datum)0);
        roleid_callback_registered = true;
    }

    last_roleid = roleid;
    last_roleid_is_super = result;
    return result;
}

/* ---- Resource usage ---- */

void zq_rusage_init(RusageSnapshot *ru0)
{
    getrusage(RUSAGE_SELF, &ru0->ru);
    gettimeofday(&ru0->tv, nullptr);
}

const char *zq_rusage_show(const RusageSnapshot *ru0)
{
    static char result[100];
    RusageSnapshot ru1;
    zq_rusage_init(&ru1);

    // The times are passed by value, so the borrow leaves the snapshots unchanged. For 5.200000
    // minus 3.900000, a becomes 4 s and 1200000 us, giving 1 s and 300000 us.
    auto diff = [](struct timeval a, struct timeval b, long *sec, long *usec) {
        if (a.tv_usec < b.tv_usec) {
            a.tv_sec--;
            a.tv_usec += 1000000;
        }
        *sec = (long)(a.tv_sec - b.tv_sec);
        *usec = (long)(a.tv_usec - b.tv_usec);
    };
    // Despite its name, usec_s holds whole seconds of user time; uusec holds the microseconds.
    long ssec, susec, usec_s, uusec, esec, eusec;
    diff(ru1.ru.ru_stime, ru0->ru.ru_stime, &ssec, &susec);
    diff(ru1.ru.ru_utime, ru0->ru.ru_utime, &usec_s, &uusec);
    diff(ru1.tv, ru0->tv, &esec, &eusec);

    // Dividing by 10000 cuts microseconds to hundredths: 300000 prints as 30, and 999999 as 99,
    // never 100.
    snprintf(result, sizeof(result), "CPU %d.%02ds/%d.%02du sec elapsed %d.%02d sec", (int)ssec,
             (int)(susec / 10000), (int)usec_s, (int)(uusec / 10000), (int)esec,
             (int)(eusec / 10000));
    return result;
}
