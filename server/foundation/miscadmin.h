/*
 * Process-wide globals: interrupt and critical-section state, the process's
 * identity and start-up settings, where results and reports go.
 */
#ifndef ZQ_FOUNDATION_MISCADMIN_H
#define ZQ_FOUNDATION_MISCADMIN_H

#include <csignal>

#include "server/foundation/c.h"

/* ---- Interrupts ---- */

/* Set by signal handlers; serviced at CHECK_FOR_INTERRUPTS points. */
extern volatile bool InterruptPending;
extern volatile bool QueryCancelPending;
extern volatile bool ProcDiePending;
/* True while a handler may service an interrupt at once (waiting for client
 * input or for a lock). */
extern volatile bool ImmediateInterruptOK;
/* Postpone interrupts while positive. */
extern volatile uint32 InterruptHoldoffCount;
/* Positive inside a critical section: any ERROR becomes PANIC. */
extern volatile uint32 CritSectionCount;

/* Services pending cancel or termination requests (the backend main loop). */
void ProcessInterrupts(void);

#define CHECK_FOR_INTERRUPTS()                                                                     \
    do {                                                                                           \
        if (InterruptPending)                                                                      \
            ProcessInterrupts();                                                                   \
    } while (0)

#define HOLD_INTERRUPTS() (InterruptHoldoffCount = InterruptHoldoffCount + 1)
#define RESUME_INTERRUPTS()                                                                        \
    do {                                                                                           \
        Assert(InterruptHoldoffCount > 0);                                                         \
        InterruptHoldoffCount = InterruptHoldoffCount - 1;                                         \
    } while (0)
#define START_CRIT_SECTION() (CritSectionCount = CritSectionCount + 1)
#define END_CRIT_SECTION()                                                                         \
    do {                                                                                           \
        Assert(CritSectionCount > 0);                                                              \
        CritSectionCount = CritSectionCount - 1;                                                   \
    } while (0)

/* ---- Stack depth (the backend main loop, server/process/zequanto.cpp) ---- */

/* Address of a local variable near the bottom of the process's stack,
 * recorded at process start; null until then (no check is made). */
extern char *stack_base_ptr;
/* The limit in bytes (the max_stack_depth setting, given in kilobytes). */
extern int max_stack_depth_bytes;

/* Records the caller's frame as the base the depth is measured from. */
#define set_stack_base() (stack_base_ptr = (char *)__builtin_frame_address(0))

/* ERROR "stack depth limit exceeded" (54001) when the stack in use exceeds
 * the limit.  Every recursive routine calls it on entry. */
void check_stack_depth(void);
/* The same test without raising anything, for code that may not throw (the
 * regular-expression engine fails with its own out-of-space code). */
bool stack_is_too_deep(void);

/* ---- Process identity and start-up globals ---- */

extern int MyProcPid;
extern pid_t ZequhubPid;          /* process id of the supervisor */
extern bool IsZequhubEnvironment; /* in the supervisor and all its children */
extern bool IsUnderZequhub;       /* this process was forked by the supervisor */
/* The supervisor's start-up process: its FATAL exits with status 1, which
 * the supervisor takes as failed recovery (a backend's FATAL exits with 0). */
extern bool AmStartupProcess;
extern bool ClientAuthInProgress; /* a new backend is authenticating its client */
extern char *DataDir;
extern char *DatabasePath;
extern Oid MyDatabaseId;
extern Oid MyDatabaseTableSpace;
/* Backend switch -o: file that standard error is redirected to. */
#define MAXZQPATH 1024
extern char OutputFileName[MAXZQPATH];
/* Absolute path of the server program (empty until looked up). */
extern char my_exec_path[MAXZQPATH];

/* Text of the client statement being executed (null when none). */
extern const char *debug_query_string;

/* Makes path absolute against the working directory and cleans it; malloc'd
 * result (datadir.cpp). */
char *make_absolute_path(const char *path);
/* Stores the data directory (absolute, cleaned) in DataDir. */
void SetDataDir(const char *dir);

/* ---- Settings every process reads ---- */

/* Most connections at once (setting max_connections). */
extern int MaxBackends;
/* Memory budgets in kilobytes of each sort or hash, and of maintenance
 * commands. */
extern int work_mem, maintenance_work_mem;
/* Cost-based delay of VACUUM and ANALYZE. */
extern int VacuumCostPageHit, VacuumCostPageMiss, VacuumCostPageDirty, VacuumCostLimit,
    VacuumCostDelay;

/* ---- Session and role identity (miscinit.cpp) ---- */

/* The role whose privileges apply now; security-definer calls set it. */
Oid GetUserId(void);
void SetUserId(Oid userid);
/* The role of SET ROLE, else the session role. */
Oid GetOuterUserId(void);
/* The role of SET SESSION AUTHORIZATION (at first the one that logged in). */
Oid GetSessionUserId(void);
/* Connection start under the supervisor: FATAL 28000 for a missing role
 * or one that may not log in, 53300 beyond its connection limit; applies
 * the role's settings. */
void InitializeSessionUserId(const char *rolename);
/* Bootstrap, stand-alone backends: the bootstrap superuser. */
void InitializeSessionUserIdStandalone(void);
/* At abort: the current role goes back to the outer role. */
void AtAbort_UserId(void);
/* SET SESSION AUTHORIZATION: ERROR 42501 unless the authenticated role is
 * the target or a superuser. */
void SetSessionAuthorization(Oid userid, bool is_superuser);
/* The role of SET ROLE, 0 when none is active. */
Oid GetCurrentRoleId(void);
/* SET ROLE (roleid 0: back to the session role). */
void SetCurrentRoleId(Oid roleid, bool is_superuser);
/* A new copy of the role's name; ERROR 42704 "invalid role OID: %u". */
char *GetUserNameFromId(Oid roleid);
/* Setting superuser_reserved_connections. */
extern int ReservedBackends;
/* Whether the outer role is a superuser (setting is_superuser). */
extern bool session_auth_is_superuser;

/* The start-up option that makes catalog reads avoid system indexes. */
void IgnoreSystemIndexes(bool mode);
bool IsIgnoringSystemIndexes(void);

/* ---- Processing mode ---- */

/* Bootstrap while a new cluster's catalogs are built, initialisation while
 * a process starts up, normal after that. */
typedef enum ProcessingMode {
    BootstrapProcessing = 0,
    InitProcessing = 1,
    NormalProcessing = 2
} ProcessingMode;

extern ProcessingMode Mode;

#define IsBootstrapProcessingMode() (Mode == BootstrapProcessing)
#define IsInitProcessingMode() (Mode == InitProcessing)
#define IsNormalProcessingMode() (Mode == NormalProcessing)
#define SetProcessingMode(mode) (Mode = (mode))

/* ---- Vacuum cost accounting ---- */

/* While VACUUM runs with a cost delay, page accesses add their cost (the
 * vacuum_cost_page_* settings) to the balance. */
extern bool VacuumCostActive;
extern int VacuumCostBalance;

/* ---- Where results and protocol replies go ---- */

typedef enum DestKind {
    DestNone = 0,          /* results are discarded */
    DestDebug = 1,         /* results go to standard output (stand-alone) */
    DestRemote = 2,        /* results go to the client */
    DestRemoteExecute = 3, /* client, extended-query Execute */
    DestSPI = 4,           /* results go to the server programming interface */
    DestTuplestore = 5     /* results go to a tuple store */
} DestKind;
typedef DestKind CommandDest;

extern DestKind whereToSendOutput;

#endif
