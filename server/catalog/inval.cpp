/*
 * Cache invalidation (see inval.h).
 *
 * Messages are 16 bytes: a catalog cache message (cache id, tid of the row,
 * database, hash of the row's keys), a relation cache message (-1,
 * database, relation) or a storage message (-2, the file node).  Per
 * transaction level the messages of the command in progress and those of
 * the level's finished commands are kept apart, each group as two chunk
 * lists (catalog cache messages; relation cache and storage messages),
 * catalog cache messages always processed first.  Relation cache and
 * storage messages are de-duplicated within a command; catalog cache
 * messages are not.
 *
 * Invariants: transInvalInfo is null outside a transaction and otherwise
 * the innermost level's state; the current-command group is applied
 * locally exactly once (at command end), the prior-commands group never
 * again except at abort; only commit sends.
 */
#include "server/catalog/inval.h"

#include <cstring>
#include <initializer_list>
#include <unistd.h>

#include "server/access/common/heaptuple.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/catcache.h"
#include "server/catalog/relcache.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc_typed.h"
#include "server/storage/smgr/smgr.h"
#include "server/transam/twophase.h"
#include "server/transam/xact.h"

namespace
{

/* The layouts of the three message kinds within the 16 bytes. */
typedef struct SharedInvalCatcacheMsg {
    int16 id;                 /* cache id */
    ItemPointerData tuplePtr; /* 6 bytes: the row */
    Oid dbId;                 /* 0 for a shared catalog */
    uint32 hashValue;
} SharedInvalCatcacheMsg;

typedef struct SharedInvalRelcacheMsg {
    int16 id; /* SHAREDINVALRELCACHE_ID */
    int16 unused;
    Oid dbId; /* 0 for a shared relation */
    Oid relId;
    // Fills the layout up to the common 16 bytes; it stays 0 because the message is cleared before
    // its fields are set.
    uint32 zero;
} SharedInvalRelcacheMsg;

typedef struct SharedInvalSmgrMsg {
    int16 id; /* SHAREDINVALSMGR_ID */
    int16 unused;
    RelFileNode rnode;
} SharedInvalSmgrMsg;

// The three layouts are cast onto the same 16 raw bytes, which are copied whole into lists, the
// shared queue and two-phase records, so sizes and offsets must not drift. For the catalog cache
// kind they add up as id 0 to 1, row 2 to 7, database 8 to 11, hash 12 to 15. The id comes first
// in each layout, so it can be read before the kind is known.
static_assert(sizeof(SharedInvalCatcacheMsg) == 16);
static_assert(offsetof(SharedInvalCatcacheMsg, tuplePtr) == 2);
static_assert(offsetof(SharedInvalCatcacheMsg, dbId) == 8);
static_assert(offsetof(SharedInvalCatcacheMsg, hashValue) == 12);
static_assert(sizeof(SharedInvalRelcacheMsg) == 16);
static_assert(offsetof(SharedInvalRelcacheMsg, relId) == 8);
static_assert(sizeof(SharedInvalSmgrMsg) == 16);
static_assert(offsetof(SharedInvalSmgrMsg, rnode) == 4);

// One block of a message list. The list header points at the newest block, the one that takes new
// messages; blocks behind it may be partly empty after lists were joined, so readers go by each
// block's own nitems.
typedef struct InvalMessageChunk {
    struct InvalMessageChunk *next; /* older chunk */
    int nitems;
    int maxitems;
    // Declared with one element but allocated with room for maxitems, so sizeof of the struct is
    // not the size of a chunk.
    SharedInvalidMessage msgs[1]; /* maxitems of them */
} InvalMessageChunk;

typedef struct InvalMessageGroup {
    InvalMessageChunk *cclist; /* catalog cache messages */
    InvalMessageChunk *rclist; /* relation cache and storage messages */
} InvalMessageGroup;

// One entry of a stack with a level per open (sub)transaction, linked through parent. The level
// number lets a subtransaction abort tell whether the top entry is really its own.
typedef struct TransInvalState {
    struct TransInvalState *parent;
    int my_level;
    InvalMessageGroup CurrentCmdInvalidMsgs;
    InvalMessageGroup PriorCmdInvalidMsgs;
    // Set once a message names a relation kept in the relation cache's init file. It passes to the
    // parent when a subtransaction commits, and is lost with the level when it aborts.
    bool initFileInval;
} TransInvalState;

TransInvalState *transInvalInfo = nullptr;

// Each further chunk of a list doubles the size of the one before: 16, 32, 64 messages.
constexpr int kFirstChunkSize = 16;
constexpr int kMaxCallbacks = 20;

struct CacheCallbackSlot {
    int16 id; /* cache id, or -1 for the relation cache */
    CacheCallbackFunction function;
    Datum arg;
};

// Belongs to this process and is filled from the front; nothing here takes an entry out again, so
// a registered function and its argument must stay valid from then on.
CacheCallbackSlot cache_callback_list[kMaxCallbacks];
int cache_callback_count = 0;

/* Two-phase record kinds of resource manager 2. */
constexpr uint16 kTwoPhaseInfoMessage = 0;
// These two records stand around the message records of a prepared transaction, and exist only if
// its initFileInval was set.
constexpr uint16 kTwoPhaseInfoFileBefore = 1;
constexpr uint16 kTwoPhaseInfoFileAfter = 2;

// Copies the message into the head chunk, putting a new chunk in front when there is none or it is
// full. The 17th message of a list thus opens a chunk of 32, and the 49th one of 64.
void AddInvalidationMessage(InvalMessageChunk **listHdr, const SharedInvalidMessage *msg)
{
    InvalMessageChunk *chunk = *listHdr;
    if (chunk == nullptr || chunk->nitems >= chunk->maxitems) {
        int size = chunk == nullptr ? kFirstChunkSize : chunk->maxitems * 2;
        // Chunks are handed to the parent level by relinking, not copying, so their memory has to
        // outlive the commit of the subtransaction that made them.
        auto *fresh = MemoryContextAlloc_sized<InvalMessageChunk>(
            CurTransactionContext,
            palloc_flex_size<SharedInvalidMessage>(offsetof(InvalMessageChunk, msgs), size));
        fresh->nitems = 0;
        fresh->maxitems = size;
        fresh->next = chunk;
        *listHdr = fresh;
        chunk = fresh;
    }
    chunk->msgs[chunk->nitems++] = *msg;
}

/* Links the source list in front of the destination list. */
void AppendInvalidationMessageList(InvalMessageChunk **destHdr, InvalMessageChunk **srcHdr)
{
    InvalMessageChunk *chunk = *srcHdr;
    if (chunk == nullptr)
        return;
    // Only the source list is walked, to find its oldest chunk, so the cost does not grow with
    // what the destination already holds. No message is copied.
    while (chunk->next != nullptr)
        chunk = chunk->next;
    chunk->next = *destHdr;
    *destHdr = *srcHdr;
    *srcHdr = nullptr;
}

// Moves both lists and leaves the source group empty, so that a message belongs to one group at a
// time and is not processed from two.
void AppendInvalidationMessages(InvalMessageGroup *dest, InvalMessageGroup *src)
{
    AppendInvalidationMessageList(&dest->cclist, &src->cclist);
    AppendInvalidationMessageList(&dest->rclist, &src->rclist);
}

// Serves as both search and loop: it stops with true at the first message the visitor accepts,
// while a visitor that returns false throughout sees every message.
template <typename Visit> bool AnyMessage(InvalMessageChunk *chunk, Visit visit)
{
    for (; chunk != nullptr; chunk = chunk->next)
        for (int i = 0; i < chunk->nitems; i++)
            if (visit(&chunk->msgs[i]))
                return true;
    return false;
}

/* Every catalog cache message first, then the others; chunks newest
 * first, messages in the order added. */
void ProcessInvalidationMessages(InvalMessageGroup *group, void (*func)(SharedInvalidMessage *msg))
{
    // Processing does not empty the group; callers move or drop it themselves. If one command
    // added 20 messages to a list, numbers 17 to 20 in the newer chunk come before 1 to 16.
    for (InvalMessageChunk *list : {group->cclist, group->rclist})
        AnyMessage(list, [func](SharedInvalidMessage *msg) {
            func(msg);
            return false;
        });
}

void AddCatcacheInvalidationMessage(InvalMessageGroup *group, int id, uint32 hashValue,
                                    ItemPointer tuplePtr, Oid dbId)
{
    SharedInvalidMessage msg;
    memset(&msg, 0, sizeof(msg));
    auto *cc = (SharedInvalCatcacheMsg *)&msg;
    // Cache ids are zero or more and the other kinds negative, which is how
    // LocalExecuteInvalidationMessage tells them apart.
    cc->id = (int16)id;
    // The row's position is copied, so the message does not depend on the caller's tuple
    // afterwards.
    cc->tuplePtr = *tuplePtr;
    cc->dbId = dbId;
    cc->hashValue = hashValue;
    AddInvalidationMessage(&group->cclist, &msg);
}

void AddRelcacheInvalidationMessage(InvalMessageGroup *group, Oid dbId, Oid relId)
{
    // Only the group passed in is searched, here the current command's. Changing ten columns of
    // one table in one command leaves a single message, but a later command that touches the table
    // adds another.
    bool present = AnyMessage(group->rclist, [relId](SharedInvalidMessage *m) {
        return m->id == SHAREDINVALRELCACHE_ID && ((SharedInvalRelcacheMsg *)m)->relId == relId;
    });
    if (present)
        return;
    SharedInvalidMessage msg;
    // Clearing the whole message keeps the unused fields at 0 rather than sending stray stack
    // bytes to other processes.
    memset(&msg, 0, sizeof(msg));
    auto *rc = (SharedInvalRelcacheMsg *)&msg;
    rc->id = SHAREDINVALRELCACHE_ID;
    rc->dbId = dbId;
    rc->relId = relId;
    AddInvalidationMessage(&group->rclist, &msg);
}

void AddSmgrInvalidationMessage(InvalMessageGroup *group, RelFileNode rnode)
{
    // All three parts of the file node must match, so the old and the new file of one relation
    // each keep their own message.
    bool present = AnyMessage(group->rclist, [&rnode](SharedInvalidMessage *m) {
        if (m->id != SHAREDINVALSMGR_ID)
            return false;
        RelFileNode other = ((SharedInvalSmgrMsg *)m)->rnode;
        return other.spcNode == rnode.spcNode && other.dbNode == rnode.dbNode &&
               other.relNode == rnode.relNode;
    });
    if (present)
        return;
    SharedInvalidMessage msg;
    memset(&msg, 0, sizeof(msg));
    auto *sm = (SharedInvalSmgrMsg *)&msg;
    sm->id = SHAREDINVALSMGR_ID;
    sm->rnode = rnode;
    AddInvalidationMessage(&group->rclist, &msg);
}

// Handed to PrepareToInvalidateCacheTuple as its callback. Like the other two Register functions
// it uses transInvalInfo without a null test, so it may run only inside a transaction.
void RegisterCatcacheInvalidation(int cacheId, uint32 hashValue, ItemPointer tuplePtr, Oid dbId)
{
    AddCatcacheInvalidationMessage(&transInvalInfo->CurrentCmdInvalidMsgs, cacheId, hashValue,
                                   tuplePtr, dbId);
}

void RegisterRelcacheInvalidation(Oid dbId, Oid relId)
{
    AddRelcacheInvalidationMessage(&transInvalInfo->CurrentCmdInvalidMsgs, dbId, relId);
    // The flag is raised even when the message itself was dropped as a duplicate; it concerns the
    // whole transaction, not one command.
    if (RelationIdIsInInitFile(relId))
        transInvalInfo->initFileInval = true;
}

void RegisterSmgrInvalidation(RelFileNode rnode)
{
    AddSmgrInvalidationMessage(&transInvalInfo->CurrentCmdInvalidMsgs, rnode);
}

/* The storage of a relation described by its class row. */
RelFileNode ClassRowFileNode(const FormData_zq_class *classtup, Oid dbId)
{
    RelFileNode rnode;
    // A zero reltablespace in the class row means the database's default tablespace, so it is
    // replaced by the real one; otherwise the node would not match that of the open file.
    rnode.spcNode =
        OidIsValid(classtup->reltablespace) ? classtup->reltablespace : MyDatabaseTableSpace;
    rnode.dbNode = dbId;
    rnode.relNode = classtup->relfilenode;
    return rnode;
}

// Turns one changed catalog row into messages: first those for the catalog caches that may hold
// it, then, for rows of zq_class and zq_attribute, those for the relation the row describes.
void PrepareForTupleInvalidation(Relation relation, HeapTuple tuple)
{
    if (IsBootstrapProcessingMode())
        return;
    // Rows of ordinary tables and of TOAST tables cause no messages, so writing to them costs
    // nothing here.
    if (!IsSystemRelation(relation) || IsToastRelation(relation))
        return;
    Assert(transInvalInfo != nullptr);
    PrepareToInvalidateCacheTuple(relation, tuple, RegisterCatcacheInvalidation);

    Oid tupleRelId = RelationGetRelid(relation);
    if (tupleRelId == ZQ_CLASS_RELATION_ID) {
        auto *classtup = (Form_zq_class)GETSTRUCT(tuple);
        Oid relationId = HeapTupleGetOid(tuple);
        Oid databaseId = classtup->relisshared ? InvalidOid : MyDatabaseId;
        // The file node comes from this version of the row. An update that changes relfilenode,
        // registered with both versions, therefore yields two storage messages, for the old and
        // the new file, but one relation cache message.
        RegisterSmgrInvalidation(ClassRowFileNode(classtup, databaseId));
        RegisterRelcacheInvalidation(databaseId, relationId);
    } else if (tupleRelId == ZQ_ATTRIBUTE_RELATION_ID) {
        auto *atttup = (Form_zq_attribute)GETSTRUCT(tuple);
        /* A shared catalog's column change too is announced for this
         * database only: the descriptor is rebuilt from the catalogs of the
         * database that reads it. */
        RegisterRelcacheInvalidation(MyDatabaseId, atttup->attrelid);
    }
}

/* Applies the current command's messages and keeps them with the
 * earlier ones of this level. */
void ApplyAndKeepCurrentCommand(void)
{
    // The messages must be applied before the move, because appending empties the current group.
    // Afterwards a second command end without new changes finds nothing to do.
    ProcessInvalidationMessages(&transInvalInfo->CurrentCmdInvalidMsgs,
                                LocalExecuteInvalidationMessage);
    AppendInvalidationMessages(&transInvalInfo->PriorCmdInvalidMsgs,
                               &transInvalInfo->CurrentCmdInvalidMsgs);
}

void SendOneMessage(SharedInvalidMessage *msg)
{
    SendSharedInvalidMessage(msg);
}

// Writes one record per message, which inval_twophase_postcommit later receives one at a time.
void StoreTwoPhaseMessage(SharedInvalidMessage *msg)
{
    RegisterTwoPhaseRecord(TWOPHASE_RMGR_INVAL, kTwoPhaseInfoMessage, msg,
                           sizeof(SharedInvalidMessage));
}

void RegisterCallback(int16 id, CacheCallbackFunction func, Datum arg)
{
    // The 20 slots are shared by catalog cache and relation cache callbacks together, and running
    // out ends the process. Registering the same function twice takes two slots and runs it twice.
    if (cache_callback_count >= kMaxCallbacks)
        elog(FATAL, "out of cache_callback_list slots");
    cache_callback_list[cache_callback_count].id = id;
    cache_callback_list[cache_callback_count].function = func;
    cache_callback_list[cache_callback_count].arg = arg;
    cache_callback_count++;
}

void RunCallbacks(int16 id, Oid relid)
{
    for (int i = 0; i < cache_callback_count; i++) {
        CacheCallbackSlot &slot = cache_callback_list[i];
        if (slot.id == id)
            (*slot.function)(slot.arg, relid);
    }
}

TransInvalState *NewTransInvalState(TransInvalState *parent)
{
    // Zeroed memory is already a valid empty state: null lists and no init file flag.
    auto *state = MemoryContextAllocZero_object<TransInvalState>(TopTransactionContext);
    state->parent = parent;
    // The nesting level must already be the new one when this runs, since AtEOSubXact_Inval
    // compares it with the level being aborted.
    state->my_level = GetCurrentTransactionNestLevel();
    return state;
}

} // namespace

void LocalExecuteInvalidationMessage(SharedInvalidMessage *msg)
{
    if (msg->id >= 0) {
        auto *cc = (SharedInvalCatcacheMsg *)msg;
        // Database 0 marks a shared catalog and concerns every process. In a process of database
        // 7, messages for 7 and 0 are applied and one for 5 is skipped.
        if (cc->dbId != MyDatabaseId && cc->dbId != InvalidOid)
            return;
        // The cached entry is invalidated before the callbacks run, so a callback that looks the
        // row up again does not start from the stale entry.
        CatalogCacheIdInvalidate(cc->id, cc->hashValue, &cc->tuplePtr);
        RunCallbacks(cc->id, InvalidOid);
    } else if (msg->id == SHAREDINVALRELCACHE_ID) {
        auto *rc = (SharedInvalRelcacheMsg *)msg;
        if (rc->dbId != MyDatabaseId && rc->dbId != InvalidOid)
            return;
        RelationCacheInvalidateEntry(rc->relId);
        RunCallbacks(SHAREDINVALRELCACHE_ID, rc->relId);
    } else if (msg->id == SHAREDINVALSMGR_ID) {
        // No database test is needed, because the file node itself names its database.
        smgrclosenode(((SharedInvalSmgrMsg *)msg)->rnode);
    } else {
        // An unknown kind means that some cache can no longer be kept correct, so the process ends
        // instead of skipping the message.
        elog(FATAL, "unrecognized SI message id: %d", msg->id);
    }
}

void InvalidateSystemCaches(void)
{
    // Catalog caches are reset before the relation cache, the same order as for single messages,
    // so that descriptors rebuilt through them do not use old rows.
    ResetCatalogCaches();
    RelationCacheInvalidate();
    for (int i = 0; i < cache_callback_count; i++) {
        CacheCallbackSlot &slot = cache_callback_list[i];
        (*slot.function)(slot.arg, InvalidOid);
    }
}

void AcceptInvalidationMessages(void)
{
    // Passes two handlers: one applies a single message, the other resets everything when single
    // messages cannot be relied on.
    ReceiveSharedInvalidMessages(LocalExecuteInvalidationMessage, InvalidateSystemCaches);
}

void CacheInvalidateHeapTuple(Relation relation, HeapTuple tuple)
{
    // Only registers messages; this process's own caches keep the old row until
    // CommandEndInvalidationMessages.
    PrepareForTupleInvalidation(relation, tuple);
}

void CacheInvalidateRelcache(Relation relation)
{
    Oid databaseId = relation->classRow->relisshared ? InvalidOid : MyDatabaseId;
    RegisterRelcacheInvalidation(databaseId, RelationGetRelid(relation));
    // The node is the one the descriptor holds at the time of the call, so it matters whether a
    // caller replacing the storage calls before or after the descriptor changes.
    RegisterSmgrInvalidation(relation->node);
}

void CacheInvalidateRelcacheByTuple(HeapTuple classTuple)
{
    // The tuple must be a zq_class row carrying its OID, since relation, database and file node
    // are all read from it. The relation need not be open.
    auto *classtup = (Form_zq_class)GETSTRUCT(classTuple);
    Oid databaseId = classtup->relisshared ? InvalidOid : MyDatabaseId;
    RegisterRelcacheInvalidation(databaseId, HeapTupleGetOid(classTuple));
    RegisterSmgrInvalidation(ClassRowFileNode(classtup, databaseId));
}

void CacheInvalidateRelcacheByRelid(Oid relid)
{
    HeapTuple tup = SearchSysCache(CACHE_REL_BY_OID, ObjectIdGetDatum(relid), 0, 0, 0);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "cache lookup failed for relation %u", relid);
    // The messages take copies of the row's values, so the cache entry can be released right
    // after.
    CacheInvalidateRelcacheByTuple(tup);
    ReleaseSysCache(tup);
}

void AtStart_Inval(void)
{
    // A state left over here would mean that the previous transaction did not pass through
    // AtEOXact_Inval.
    Assert(transInvalInfo == nullptr);
    transInvalInfo = NewTransInvalState(nullptr);
}

void AtSubStart_Inval(void)
{
    Assert(transInvalInfo != nullptr);
    transInvalInfo = NewTransInvalState(transInvalInfo);
}

void CommandEndInvalidationMessages(void)
{
    // Outside a transaction there is no state and nothing can have been registered.
    if (transInvalInfo == nullptr)
        return;
    ApplyAndKeepCurrentCommand();
}

void AtEOXact_Inval(bool isCommit)
{
    if (isCommit && transInvalInfo != nullptr) {
        Assert(transInvalInfo->parent == nullptr);
        // The init file is handled on both sides of the sending, with true before and false after,
        // so both calls must stay around the loop that sends.
        if (transInvalInfo->initFileInval)
            RelationCacheInitFileInvalidate(true);
        // Messages registered since the last command end are still in the current group and would
        // not be sent without this move.
        AppendInvalidationMessages(&transInvalInfo->PriorCmdInvalidMsgs,
                                   &transInvalInfo->CurrentCmdInvalidMsgs);
        ProcessInvalidationMessages(&transInvalInfo->PriorCmdInvalidMsgs, SendOneMessage);
        if (transInvalInfo->initFileInval)
            RelationCacheInitFileInvalidate(false);
    } else if (!isCommit && transInvalInfo != nullptr) {
        // Only finished commands are undone in the caches. The interrupted command's messages were
        // never applied here, and they are dropped with the state.
        ProcessInvalidationMessages(&transInvalInfo->PriorCmdInvalidMsgs,
                                    LocalExecuteInvalidationMessage);
    }
    /* The memory goes with the transaction's contexts. */
    transInvalInfo = nullptr;
}

void AtEOSubXact_Inval(bool isCommit)
{
    TransInvalState *myInfo = transInvalInfo;
    if (isCommit) {
        Assert(myInfo != nullptr && myInfo->parent != nullptr);
        CommandEndInvalidationMessages();
        // They go to the parent's prior group, not its current one, because the line above has
        // already applied them locally. If the parent aborts later, they are applied again with
        // its own.
        AppendInvalidationMessages(&myInfo->parent->PriorCmdInvalidMsgs,
                                   &myInfo->PriorCmdInvalidMsgs);
        if (myInfo->initFileInval)
            myInfo->parent->initFileInval = true;
        transInvalInfo = myInfo->parent;
        // Frees the level's record only; the message chunks now hang in the parent's lists.
        pfree(myInfo);
        return;
    }
    // An abort can come before AtSubStart_Inval has made this level's state. If level 3 fails that
    // early, the top entry still says 2 and is left alone; without the test the parent's messages
    // would be lost.
    if (myInfo != nullptr && myInfo->my_level == GetCurrentTransactionNestLevel()) {
        Assert(myInfo->parent != nullptr);
        // This also covers subtransactions that committed inside this one, since their messages
        // were moved into this group.
        ProcessInvalidationMessages(&myInfo->PriorCmdInvalidMsgs, LocalExecuteInvalidationMessage);
        transInvalInfo = myInfo->parent;
        pfree(myInfo);
    }
}

void AtPrepare_Inval(void)
{
    Assert(transInvalInfo != nullptr && transInvalInfo->parent == nullptr);
    // The records are stored in the order in which a plain commit acts: init file before,
    // messages, init file after.
    if (transInvalInfo->initFileInval)
        RegisterTwoPhaseRecord(TWOPHASE_RMGR_INVAL, kTwoPhaseInfoFileBefore, nullptr, 0);
    AppendInvalidationMessages(&transInvalInfo->PriorCmdInvalidMsgs,
                               &transInvalInfo->CurrentCmdInvalidMsgs);
    // The messages stay in the prior group after being stored, and PostPrepare_Inval still needs
    // them there.
    ProcessInvalidationMessages(&transInvalInfo->PriorCmdInvalidMsgs, StoreTwoPhaseMessage);
    if (transInvalInfo->initFileInval)
        RegisterTwoPhaseRecord(TWOPHASE_RMGR_INVAL, kTwoPhaseInfoFileAfter, nullptr, 0);
}

void PostPrepare_Inval(void)
{
    // After PREPARE the transaction's changes are no longer visible to this session, so its caches
    // are cleaned as for an abort. AtPrepare_Inval must have stored the messages first, because
    // this call drops the state.
    AtEOXact_Inval(false);
}

// Repeats the sending half of AtEOXact_Inval from the stored records, one per call, and does not
// use transInvalInfo, as the session need not be the one that prepared.
void inval_twophase_postcommit(TransactionId, uint16 info, void *recdata, uint32 len)
{
    switch (info) {
    case kTwoPhaseInfoMessage:
        Assert(len == sizeof(SharedInvalidMessage));
        (void)len;
        SendSharedInvalidMessage((SharedInvalidMessage *)recdata);
        break;
    case kTwoPhaseInfoFileBefore:
        RelationCacheInitFileInvalidate(true);
        break;
    case kTwoPhaseInfoFileAfter:
        RelationCacheInitFileInvalidate(false);
        break;
    default:
        break;
    }
}

// The function runs for any invalidation in that cache and always gets relation 0, so it cannot
// tell which row changed from its arguments.
void CacheRegisterSyscacheCallback(int cacheid, CacheCallbackFunction func, Datum arg)
{
    RegisterCallback((int16)cacheid, func, arg);
}

// The function gets the OID of the invalidated relation, but 0 after a full reset, which it must
// take as meaning every relation.
void CacheRegisterRelcacheCallback(CacheCallbackFunction func, Datum arg)
{
    RegisterCallback(SHAREDINVALRELCACHE_ID, func, arg);
}
