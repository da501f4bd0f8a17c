/*
 * Portals: queries that have been defined and may be running or suspended
 * (the unnamed portal of a simple query, the portals of the extended query
 * protocol, SQL cursors).
 *
 * The portal manager keeps a backend's portals in a table by name, creates
 * and drops them, owns their memory contexts and resource owners, and
 * applies the transaction rules to them: portals created in a transaction
 * disappear with it, except cursors declared WITH HOLD, which are run to
 * completion into a tuple store at commit and survive.  How a portal's
 * queries run is the business of its caller.
 */
#ifndef ZQ_PROCESS_PORTAL_H
#define ZQ_PROCESS_PORTAL_H

#include "server/access/common/tupdesc.h"
#include "server/foundation/palloc.h"
#include "server/foundation/resowner.h"
#include "server/nodes/list.h"
#include "server/nodes/params.h"
#include "server/nodes/parsenodes.h" /* CURSOR_OPT_* */

struct QueryDesc;
struct TuplestoreState;

typedef enum PortalStrategy {
    PortalOneSelect = 0,
    PortalUtilSelect = 1,
    PortalMultiQuery = 2
} PortalStrategy;

typedef enum PortalStatus {
    PortalNew = 0,    /* created, queries maybe defined, not started */
    PortalReady = 1,  /* started, can be run */
    PortalActive = 2, /* running; cannot be dropped */
    PortalDone = 3,   /* finished */
    PortalFailed = 4  /* an error happened while it was active */
} PortalStatus;

typedef struct PortalData *Portal;

typedef struct PortalData {
    const char *name;               /* the copy in the portal table's entry */
    MemoryContext heap;             /* "PortalHeapMemory", owned */
    ResourceOwner resowner;         /* null once the transaction took over */
    void (*cleanup)(Portal portal); /* run when dropped; null once run */
    SubTransactionId createSubid;   /* 0 for a held cursor of a past transaction */
    const char *sourceText;         /* may be null */
    const char *commandTag;
    List *parseTrees;           /* Query nodes */
    List *planTrees;            /* plans or utility statements */
    MemoryContext queryContext; /* holds the trees; not owned */
    ParamListInfo portalParams; /* may be null */
    PortalStrategy strategy;
    int cursorOptions;
    PortalStatus status;
    bool portalUtilReady;              /* the utility statement has been run */
    struct QueryDesc *queryDesc;       /* non-null while the executor is active */
    TupleDesc tupDesc;                 /* when the portal returns rows */
    int16 *formats;                    /* one result format code per column */
    struct TuplestoreState *holdStore; /* rows of a held cursor or utility */
    MemoryContext holdContext;         /* "PortalHoldContext", owned */
    bool atStart;
    bool atEnd;
    bool posOverflow;
    int32 portalPos; /* last row fetched, 0 before the first */
} PortalData;

static inline bool PortalIsValid(Portal portal)
{
    return portal != nullptr;
}

void EnablePortalManager(void);
/* The portal of that name (cut to 63 characters), or null. */
Portal GetPortalByName(const char *name);
Portal CreatePortal(const char *name, bool allowDup, bool dupSilent);
/* A portal under a free generated name "<unnamed portal %u>". */
Portal CreateNewPortal(void);
void PortalDefineQuery(Portal portal, const char *sourceText, const char *commandTag,
                       List *parseTrees, List *planTrees, MemoryContext queryContext);
void PortalCreateHoldStore(Portal portal);
void PortalDrop(Portal portal, bool isTopCommit);
void DropDependentPortals(MemoryContext queryContext);
/* Whether some portal's queries live in that context. */
bool PortalsDependOn(MemoryContext queryContext);

/* Transaction hooks. */
bool CommitHoldablePortals(void);
void PrepareHoldablePortals(void);
void AtCommit_Portals(void);
void AtAbort_Portals(void);
void AtCleanup_Portals(void);
void AtSubCommit_Portals(SubTransactionId mySubid, SubTransactionId parentSubid,
                         ResourceOwner parentXactOwner);
void AtSubAbort_Portals(SubTransactionId mySubid, SubTransactionId parentSubid,
                        ResourceOwner parentXactOwner);
void AtSubCleanup_Portals(SubTransactionId mySubid);

#endif
