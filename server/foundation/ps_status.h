/*
 * The process title and other small process helpers: the superuser test
 * with its one-entry cache, and the resource-usage report of verbose
 * messages.
 */
#ifndef ZQ_FOUNDATION_PS_STATUS_H
#define ZQ_FOUNDATION_PS_STATUS_H

#include <sys/resource.h>
#include <sys/time.h>

#include "server/foundation/c.h"

/* ---- Process title ----
 * No visible title is kept on this platform: the calls mark the points where
 * it would change, and get_ps_display returns the (empty) activity part. */

/* Remembers the program's arguments; returns the vector every later step
 * must use. */
char **save_ps_display_args(int argc, char **argv);
void init_ps_display(const char *username, const char *dbname, const char *host_info);
void set_ps_display(const char *activity);
/* The activity part of the title and its length. */
const char *get_ps_display(int *displen);

/* ---- Superuser test ---- */

/* Whether the current user is a superuser: superuser_arg(GetUserId())
 * (miscinit.cpp). */
bool superuser(void);
bool superuser_arg(Oid roleid);

/* What the test needs of the role catalog; filled by the catalog caches.
 * fetch_rolsuper gives false when there is no such role. */
typedef struct SuperuserCatalogAccess {
    bool (*fetch_rolsuper)(Oid roleid, bool *rolsuper);
    /* Registers cb for invalidations of the role catalog cache. */
    void (*register_role_callback)(void (*cb)(Datum arg, Oid relid), Datum arg);
} SuperuserCatalogAccess;

extern const SuperuserCatalogAccess *superuser_catalog_access;

/* ---- Resource usage ---- */

typedef struct RusageSnapshot {
    struct timeval tv;
    struct rusage ru;
} RusageSnapshot;

void zq_rusage_init(RusageSnapshot *ru0);
/* "CPU %d.%02ds/%d.%02du sec elapsed %d.%02d sec" since ru0, in a static
 * buffer overwritten by the next call. */
const char *zq_rusage_show(const RusageSnapshot *ru0);

#endif
