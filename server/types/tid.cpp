/*
 * tid, the position of a row version: a block number and a 1-based line
 * pointer offset, written "(block,offset)".  An offset of 0 marks an
 * invalid tid, which prints as "()".
 *
 * The block number is stored as two 16-bit halves, high half first, so a
 * tid is 6 bytes aligned to 2 wherever it sits.
 */
#include "server/types/tid.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "server/access/heap/heapam.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/namespace.h"
#include "server/catalog/rel.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc.h"
#include "server/nodes/parsenodes.h"
#include "server/nodes/primnodes.h"
#include "server/foundation/wzformat.h"
#include "server/transam/snapshot.h"
#include "server/types/acl.h"
#include "server/types/name.h"

/* The tid of the row this backend inserted last. */
static ItemPointerData last_inserted_tid = {{0xFFFF, 0xFFFF}, InvalidOffsetNumber};

void setLastTid(const ItemPointerData *tid)
{
    last_inserted_tid = *tid;
}

static ItemPointerData *tid_make(uint32 block, uint16 offset)
{
    ItemPointerData *tid = palloc_object(ItemPointerData);
    ItemPointerSet(tid, block, offset);
    return tid;
}

[[noreturn]] static void tid_syntax_error(const char *str)
{
    ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                    errmsg("invalid input syntax for type tid: \"%s\"", str)));
}

Datum tidin(ZQ_FUNCTION_ARGS)
{
    const char *str = ZQ_GETARG_CSTRING(0);

    /* A coordinate starts after a "," or after the first "(". */
    const char *coord[2];
    int ncoords = 0;
    for (const char *p = str; *p && *p != ')' && ncoords < 2; p++)
        if (*p == ',' || (*p == '(' && ncoords == 0))
            coord[ncoords++] = p + 1;
    if (ncoords < 2)
        tid_syntax_error(str);

    /* The block number fits 32 bits and has no sign. */
    const char *s = coord[0];
    while (isspace((unsigned char)*s))
        s++;
    if (*s == '-')
        tid_syntax_error(str);
    char *end;
    errno = 0;
    unsigned long block = strtoul(s, &end, 10);
    if (errno == ERANGE || block > UINT32_MAX || *end != ',')
        tid_syntax_error(str);

    errno = 0;
    long offset = strtol(coord[1], &end, 10);
    if (errno == ERANGE || *end != ')' || offset < 0 || offset > USHRT_MAX)
        tid_syntax_error(str);

    ZQ_RETURN_POINTER(tid_make((uint32)block, (uint16)offset));
}

Datum tidout(ZQ_FUNCTION_ARGS)
{
    const ItemPointerData *tid = (const ItemPointerData *)ZQ_GETARG_POINTER(0);
    if (!ItemPointerIsValid(tid))
        ZQ_RETURN_CSTRING(pstrdup("()"));
    char buf[32];
    snprintf(buf, sizeof(buf), "(%u,%u)", ItemPointerGetBlockNumber(tid),
             (unsigned int)ItemPointerGetOffsetNumber(tid));
    ZQ_RETURN_CSTRING(pstrdup(buf));
}

Datum tidrecv(ZQ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo)ZQ_GETARG_POINTER(0);
    uint32 block = wz_getmsgint(buf, sizeof(uint32));
    uint16 offset = (uint16)wz_getmsgint(buf, sizeof(uint16));
    ZQ_RETURN_POINTER(tid_make(block, offset));
}

Datum tidsend(ZQ_FUNCTION_ARGS)
{
    const ItemPointerData *tid = (const ItemPointerData *)ZQ_GETARG_POINTER(0);
    StringInfoData buf;
    wz_begintypsend(&buf);
    wz_sendint(&buf, (int)ItemPointerGetBlockNumber(tid), sizeof(uint32));
    wz_sendint(&buf, ItemPointerGetOffsetNumber(tid), sizeof(uint16));
    ZQ_RETURN_BYTEA_P(wz_endtypsend(&buf));
}

Datum tideq(ZQ_FUNCTION_ARGS)
{
    const ItemPointerData *a = (const ItemPointerData *)ZQ_GETARG_POINTER(0);
    const ItemPointerData *b = (const ItemPointerData *)ZQ_GETARG_POINTER(1);
    ZQ_RETURN_BOOL(ItemPointerEquals(a, b));
}

/* ---- the latest version of a row ---- */

namespace
{

ItemPointerData *latest_tid(Relation rel, const ItemPointerData *tid);

/* A view answers for the table its "ctid" column comes from: the column
 * must be that table's ctid, passed straight through its SELECT rule. */
ItemPointerData *currtid_for_view(Relation view, const ItemPointerData *tid)
{
    TupleDesc desc = RelationGetDescr(view);
    int ctidpos = -1;
    for (int i = 0; i < desc->natts; i++) {
        if (strcmp(NameStr(desc->attrs[i]->attname), "ctid") == 0) {
            if (desc->attrs[i]->atttypid != TIDOID)
                elog(ERROR, "ctid isn't of type TID");
            ctidpos = i;
            break;
        }
    }
    if (ctidpos < 0)
        elog(ERROR, "currtid cannot handle views with no CTID");
    RuleLock *rulelock = view->rules;
    if (rulelock == nullptr)
        elog(ERROR, "the view has no rules");
    for (int i = 0; i < rulelock->numLocks; i++) {
        RewriteRule *rule = rulelock->rules[i];
        if (rule->event != CMD_SELECT)
            continue;
        if (list_length(rule->actions) != 1)
            elog(ERROR, "only one select rule is allowed in views");
        Query *query = (Query *)linitial(rule->actions);
        TargetEntry *tle = (TargetEntry *)list_nth(query->targetList, ctidpos);
        if (tle != nullptr && tle->expr != nullptr && IsA(tle->expr, Var)) {
            Var *var = (Var *)tle->expr;
            if (var->varno > 0 && var->varno < INNER && var->varattno == SelfItemPointerAttributeNumber) {
                RangeTblEntry *rte = (RangeTblEntry *)list_nth(query->rtable, var->varno - 1);
                if (rte != nullptr && OidIsValid(rte->relid)) {
                    Oid relid = rte->relid;
                    heap_close(view, AccessShareLock);
                    Relation rel = heap_open(relid, AccessShareLock);
                    return latest_tid(rel, tid);
                }
            }
        }
        break;
    }
    elog(ERROR, "currtid cannot handle this view");
    return nullptr;
}

/* Follows the update chain of tid in rel (closed here) to the latest
 * version visible now; the caller needs SELECT on the relation, since the
 * answer tells about its rows. */
ItemPointerData *latest_tid(Relation rel, const ItemPointerData *tid)
{
    AclResult aclresult = zq_class_aclcheck(RelationGetRelid(rel), GetUserId(), ACL_SELECT);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_CLASS, RelationGetRelationName(rel));
    if (rel->classRow->relkind == 'v')
        return currtid_for_view(rel, tid);
    ItemPointerData *result = palloc_object(ItemPointerData);
    *result = *tid;
    heap_get_latest_tid(rel, SnapshotNow, result);
    heap_close(rel, AccessShareLock);
    return result;
}

} // namespace

Datum currtid_byreloid(ZQ_FUNCTION_ARGS)
{
    Oid reloid = ZQ_GETARG_OID(0);
    const ItemPointerData *tid = (const ItemPointerData *)ZQ_GETARG_POINTER(1);
    if (reloid == InvalidOid) {
        ItemPointerData *result = palloc_object(ItemPointerData);
        *result = last_inserted_tid;
        ZQ_RETURN_POINTER(result);
    }
    ZQ_RETURN_POINTER(latest_tid(heap_open(reloid, AccessShareLock), tid));
}

Datum currtid_byrelname(ZQ_FUNCTION_ARGS)
{
    text *relname = ZQ_GETARG_TEXT_P(0);
    const ItemPointerData *tid = (const ItemPointerData *)ZQ_GETARG_POINTER(1);
    RangeVar *relrv = makeRangeVarFromNameList(textToQualifiedNameList(relname));
    ZQ_RETURN_POINTER(latest_tid(heap_openrv(relrv, AccessShareLock), tid));
}
