/*
 * Run-time configuration variables: the public interface.
 *
 * Every setting of the server is a configuration variable whose value lives
 * in an ordinary global of the module that uses it.  Values arrive from the
 * built-in defaults, the environment, the configuration file, switches, the
 * startup packet, per-database and per-role settings and SET, each tagged
 * with its source; a value replaces the current one only when its source
 * ranks at least as high.  Changes made inside a transaction are stacked and
 * undone or kept at its end (AtEOXact_GUC).
 */
#ifndef ZQ_FOUNDATION_GUC_H
#define ZQ_FOUNDATION_GUC_H

/* When a variable may change (and, for requests, who asks). */
enum GucContext {
    GUC_INTERNAL = 0,  /* "internal": never, set only by the server */
    GUC_ZEQUHUB = 1,   /* "zequhub": at supervisor start */
    GUC_SIGHUP = 2,    /* "sighup": at start or on re-reading the file */
    GUC_BACKEND = 3,   /* "backend": up to connection start */
    GUC_SUPERUSER = 4, /* "superuser": any time, by a superuser */
    GUC_USER = 5       /* "user": any time */
};

/* Where a value came from, in rising priority. */
enum GucSource {
    GUC_S_DEFAULT = 0,     /* "default" */
    GUC_S_ENV_VAR = 1,     /* "environment variable" */
    GUC_S_FILE = 2,        /* "configuration file" */
    GUC_S_ARGV = 3,        /* "command line" */
    GUC_S_DATABASE = 4,    /* "database" */
    GUC_S_USER = 5,        /* "user" */
    GUC_S_CLIENT = 6,      /* "client" */
    GUC_S_OVERRIDE = 7,    /* "override" */
    GUC_S_INTERACTIVE = 8, /* "interactive" */
    GUC_S_TEST = 9,        /* "test": check-only calls */
    GUC_S_SESSION = 10     /* "session" */
};

/* Assign hooks: called before a value is installed, with apply (doit)
 * false for a check only.  Boolean, integer and real hooks accept or
 * refuse; a string hook returns null to refuse, newval to accept, or a
 * malloc'd replacement that the registry takes over. */
typedef bool (*GucBoolAssignHook)(bool newval, bool doit, GucSource source);
typedef bool (*GucIntAssignHook)(int newval, bool doit, GucSource source);
typedef bool (*GucRealAssignHook)(double newval, bool doit, GucSource source);
typedef const char *(*GucStringAssignHook)(const char *newval, bool doit, GucSource source);
/* Show hook: the display text (may be a static buffer). */
typedef const char *(*GucShowHook)(void);

struct GucVariable;

/* Settings owned by the registry itself. */
extern char *ConfigFileName;
extern char *HbaFileName;
extern char *IdentFileName;
extern char *external_pid_file;
extern char *data_directory;
extern char *custom_variable_classes;
extern bool phony_autocommit;

/* Per-process flags: some variable has stack entries; ParameterStatus
 * messages may be sent. */
extern bool guc_dirty;
extern bool reporting_enabled;

/* Line of the configuration file being read (for messages). */
extern int ConfigFileLineno;

void InitializeGUCOptions(void);
void build_guc_variables(void);
bool set_config_option(const char *name, const char *value, GucContext context, GucSource source,
                       bool isLocal, bool changeVal);
void SetConfigOption(const char *name, const char *value, GucContext context, GucSource source);
const char *GetConfigOption(const char *name);
const char *GetConfigOptionResetString(const char *name);
bool IsSuperuserConfigOption(const char *name);
void ResetAllOptions(void);
void AtEOXact_GUC(bool isCommit, bool isSubXact);
void BeginReportingGUCOptions(void);
void ReportGUCOption(struct GucVariable *record);
char *_ShowOption(struct GucVariable *record);

struct GucVariable *find_option(const char *name, int elevel);
int guc_name_compare(const char *namea, const char *nameb);
bool parse_bool(const char *value, bool *result);
bool parse_int(const char *value, int *result);
bool parse_real(const char *value, double *result);

struct GucVariable **get_guc_variables(void);
int GetNumConfigOptions(void);

/* The configuration file (guc_file.l). */
bool SelectConfigFiles(const char *userDoption, const char *progname);
void ProcessConfigFile(GucContext context);
char *GUC_scanstr(const char *s);

/* Statement-level access (server/commands/guc_set.cpp). */
char *GetConfigOptionByName(const char *name, const char **varname);
void GetConfigOptionByNum(int varnum, const char **values, bool *noshow);
struct List;
char *flatten_set_variable_args(const char *name, struct List *args);
void SetZQVariable(const char *name, struct List *args, bool is_local);
void ResetZQVariable(const char *name);
/* SHOW (server/commands/guc_show.cpp): rows of text to a result
 * destination; "all" lists every setting. */
struct DestReceiver;
struct TupleDescData;
void GetZQVariable(const char *name, struct DestReceiver *dest);
struct TupleDescData *GetZQVariableResultDesc(const char *name);
void ShowGUCConfigOption(const char *name, struct DestReceiver *dest);
void ShowAllGUCConfig(struct DestReceiver *dest);
void ParseLongOption(const char *string, char **name, char **value);
void EmitWarningsOnPlaceholders(const char *className);

/* Per-database and per-role settings: text arrays of "name=value"
 * (guc_array.cpp). */
struct ArrayValue;
void ProcessGUCArray(struct ArrayValue *array, GucSource source);
struct ArrayValue *GUCArrayAdd(struct ArrayValue *array, const char *name, const char *value);
struct ArrayValue *GUCArrayDelete(struct ArrayValue *array, const char *name);

void DefineCustomBoolVariable(const char *name, const char *short_desc, const char *long_desc,
                              bool *valueAddr, GucContext context, GucBoolAssignHook assign_hook,
                              GucShowHook show_hook);
void DefineCustomIntVariable(const char *name, const char *short_desc, const char *long_desc,
                             int *valueAddr, int minValue, int maxValue, GucContext context,
                             GucIntAssignHook assign_hook, GucShowHook show_hook);
void DefineCustomRealVariable(const char *name, const char *short_desc, const char *long_desc,
                              double *valueAddr, double minValue, double maxValue,
                              GucContext context, GucRealAssignHook assign_hook,
                              GucShowHook show_hook);
void DefineCustomStringVariable(const char *name, const char *short_desc, const char *long_desc,
                                char **valueAddr, GucContext context,
                                GucStringAssignHook assign_hook, GucShowHook show_hook);

/* Registry-owned assign and show hooks. */
const char *assign_canonical_path(const char *newval, bool doit, GucSource source);

#endif
