/*
 * Records of the configuration variable registry: the common head, the four
 * typed records, the per-transaction stack entries, and the built-in tables.
 */
#ifndef ZQ_FOUNDATION_GUC_TABLES_H
#define ZQ_FOUNDATION_GUC_TABLES_H

#include <cstddef>

#include "server/foundation/guc.h"

/* Variable types; their names are "bool", "integer", "real", "string". */
enum GucVarType { GUCT_BOOL = 0, GUCT_INT = 1, GUCT_REAL = 2, GUCT_STRING = 3 };

/* Flags. */
#define GUCFLAG_LIST 0x001             /* SET accepts several comma-separated values */
#define GUCFLAG_QUOTE_LIST 0x002       /* SET quotes identifier-like list elements */
#define GUCFLAG_HIDE_IN_SHOW_ALL 0x004 /* not in SHOW ALL nor describe-config */
#define GUCFLAG_KEEP_ON_RESET_ALL 0x008
#define GUCFLAG_REPORT 0x010 /* changes are reported to the client */
#define GUCFLAG_NOT_IN_SAMPLE 0x020
#define GUCFLAG_NOT_IN_FILE 0x040
#define GUCFLAG_PLACEHOLDER 0x080    /* stands for a custom variable not yet defined */
#define GUCFLAG_SUPERUSER_VIEW 0x100 /* only superusers may read it */
#define GUCFLAG_NAME_VALUE 0x200     /* cut to the identifier length */

/* Status bits of the current transaction's changes. */
#define GUC_HAVE_TENTATIVE 0x0001 /* a plain SET happened */
#define GUC_HAVE_LOCAL 0x0002     /* a SET LOCAL happened */
#define GUC_HAVE_STACK 0x0004     /* a saved-value entry exists */

/* Group indexes used by the registry itself. */
#define GUC_GROUP_UNGROUPED 0
#define GUC_GROUP_CUSTOM 34

union GucValue {
    bool boolval;
    int intval;
    double realval;
    char *stringval;
};

/* One saved state per variable and transaction nesting level at which it
 * changed; allocated in TopTransactionContext. */
struct GucStackEntry {
    GucStackEntry *prev;
    int nest_level; /* 1 for the top transaction */
    int status;
    GucSource tentative_source;
    GucSource source;
    GucValue tentative_val;
    GucValue value;
};

/* The head shared by every variable record. */
struct GucVariable {
    const char *name;
    GucContext context;
    int group;
    const char *short_desc;
    const char *long_desc;
    int flags;
    int vartype; /* GucVarType */
    int status;
    GucSource reset_source;
    GucSource tentative_source;
    GucSource source;
    GucStackEntry *stack;
};

struct GucBoolVariable {
    GucVariable gen;
    bool *variable;
    bool reset_val;
    GucBoolAssignHook assign_hook;
    GucShowHook show_hook;
    bool tentative_val;
};

struct GucIntVariable {
    GucVariable gen;
    int *variable;
    int reset_val;
    int min;
    int max;
    GucIntAssignHook assign_hook;
    GucShowHook show_hook;
    int tentative_val;
};

struct GucRealVariable {
    GucVariable gen;
    double *variable;
    double reset_val;
    double min;
    double max;
    GucRealAssignHook assign_hook;
    GucShowHook show_hook;
    double tentative_val;
};

struct GucStringVariable {
    GucVariable gen;
    char **variable;
    const char *boot_val; /* built-in default, may be null */
    GucStringAssignHook assign_hook;
    GucShowHook show_hook;
    char *reset_val;
    char *tentative_val;
};

/* Display names, indexed by the enum values. */
extern const char *const GucContext_Names[];
extern const char *const GucSource_Names[];
extern const char *const config_group_names[];
extern const char *const config_type_names[];

/* The built-in tables, each ending with an all-zero row. */
extern GucBoolVariable ConfigureNamesBool[];
extern GucIntVariable ConfigureNamesInt[];
extern GucRealVariable ConfigureNamesReal[];
extern GucStringVariable ConfigureNamesString[];

/* Registry internals shared by the registry's source files. */
void *guc_malloc(int elevel, size_t size);
void *guc_realloc(int elevel, void *old, size_t size);
char *guc_strdup(int elevel, const char *src);
bool add_guc_variable(GucVariable *var, int elevel);

#endif
