/*
 * The server programming interface's row, memory and cursor functions and
 * the names of its result codes (see spi.h; the connection stack is in
 * spi.cpp).
 *
 * Upper memory: rows and values a procedure gets back to return to its own
 * caller (SPI_copytuple, SPI_returntuple, SPI_modifytuple, SPI_palloc) are
 * allocated in the context that was current when it connected, so that
 * they survive SPI_finish; but only when the procedure calls at its own
 * level.  Called from anywhere else (an inner execution, no connection)
 * they allocate in the current context.
 *
 * Column numbers are user columns 1..natts and system columns -1..-7;
 * they are checked against the descriptor, and a column the stored row
 * does not have reads as null.
 */
#include <cstdio>

#include "server/catalog/catalog_oids.h"
#include "server/catalog/heap.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/syscache.h"
#include "server/catalog/typcache.h"
#include "server/executor/executor.h"
#include "server/executor/spi_internal.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/nodes/plannodes.h"
#include "server/process/pquery.h"
#include "server/process/utility.h"
#include "server/transam/xact.h"

using namespace zq_spi;

namespace
{

/* The context results for the procedure's own caller go to. */
MemoryContext upper_context()
{
    if (curid + 1 != connected)
        return CurrentMemoryContext;
    if (current == nullptr)
        elog(ERROR, "SPI stack corrupted");
    return current->savedcxt;
}

/* A valid column number of the descriptor: 1..natts or a system column. */
bool valid_column(TupleDesc tupdesc, int fnumber)
{
    return fnumber <= tupdesc->natts && fnumber != 0 &&
           fnumber > FirstLowInvalidHeapAttributeNumber;
}

Form_zq_attribute column_definition(TupleDesc tupdesc, int fnumber)
{
    if (fnumber > 0)
        return tupdesc->attrs[fnumber - 1];
    return SystemAttributeDefinition((AttrNumber)fnumber, true);
}

/* Fetch and move: count rows through the receiver (inside a call). */
void cursor_operation(Portal portal, bool forward, int count, DestReceiver *dest)
{
    if (!PortalIsValid(portal))
        elog(ERROR, "invalid portal in SPI cursor operation");
    if (begin_call(true) < 0)
        elog(ERROR, "SPI cursor operation called while not connected");
    SPI_processed = 0;
    SPI_tuptable = nullptr;
    current->processed = 0;
    current->tuptable = nullptr;
    int32 nfetched =
        PortalRunFetch(portal, forward ? FETCH_FORWARD : FETCH_BACKWARD, (int32)count, dest);
    current->processed = (uint32)nfetched;
    if (dest->mydest == DestSPI && !tuptable_consistent(current))
        elog(ERROR, "consistency check on SPI tuple count failed");
    SPI_processed = current->processed;
    SPI_tuptable = current->tuptable;
    current->tuptable = nullptr;
    end_call(true);
}

/* The one statement a cursor may be opened on, or an ERROR. */
Query *cursor_query(SPIPlan *plan, Plan **planTree)
{
    if (list_length(plan->statements) != 1)
        ereport(ERROR, (errcode(ERRCODE_INVALID_CURSOR_DEFINITION),
                        errmsg("cannot open multi-query plan as cursor")));
    auto *stmt = (SPIStatement *)linitial(plan->statements);
    /* The cursor gets a copy of the plan as it is made now. */
    refresh_statement(plan, stmt);
    if (list_length(stmt->query_list) != 1)
        ereport(ERROR, (errcode(ERRCODE_INVALID_CURSOR_DEFINITION),
                        errmsg("cannot open multi-query plan as cursor")));
    Query *queryTree = (Query *)linitial(stmt->query_list);
    *planTree = (Plan *)linitial(stmt->plan_list);
    if (queryTree->commandType == CMD_SELECT) {
        if (queryTree->into != nullptr)
            ereport(ERROR, (errcode(ERRCODE_INVALID_CURSOR_DEFINITION),
                            errmsg("cannot open SELECT INTO query as cursor")));
        return queryTree;
    }
    if (queryTree->commandType == CMD_UTILITY && UtilityReturnsTuples(queryTree->utilityStmt))
        return queryTree;
    ereport(ERROR, (errcode(ERRCODE_INVALID_CURSOR_DEFINITION),
                    errmsg("cannot open non-SELECT query as cursor")));
    return nullptr;
}

} // namespace

/* ---- Rows and columns ---- */

HeapTuple SPI_copytuple(HeapTuple tuple)
{
    if (tuple == nullptr) {
        SPI_result = SPI_ERROR_ARGUMENT;
        return nullptr;
    }
    MemoryContext oldcxt = MemoryContextSwitchTo(upper_context());
    HeapTuple ctuple = heap_copytuple(tuple);
    MemoryContextSwitchTo(oldcxt);
    return ctuple;
}

HeapTupleHeader SPI_returntuple(HeapTuple tuple, TupleDesc tupdesc)
{
    if (tuple == nullptr || tupdesc == nullptr) {
        SPI_result = SPI_ERROR_ARGUMENT;
        return nullptr;
    }
    /* An anonymous row type gets a typmod that names its descriptor. */
    if (tupdesc->tdtypeid == RECORDOID && tupdesc->tdtypmod < 0)
        assign_record_type_typmod(tupdesc);
    MemoryContext oldcxt = MemoryContextSwitchTo(upper_context());
    Datum value = heap_copy_tuple_as_datum(tuple, tupdesc->tdtypeid, tupdesc->tdtypmod);
    MemoryContextSwitchTo(oldcxt);
    return (HeapTupleHeader)DatumGetPointer(value);
}

HeapTuple SPI_modifytuple(Relation rel, HeapTuple tuple, int natts, int *attnum, Datum *Values,
                          const char *Nulls)
{
    if (rel == nullptr || tuple == nullptr || natts < 0 || attnum == nullptr ||
        Values == nullptr) {
        SPI_result = SPI_ERROR_ARGUMENT;
        return nullptr;
    }
    TupleDesc tupdesc = RelationGetDescr(rel);
    int numberOfAttributes = tupdesc->natts;
    for (int i = 0; i < natts; i++) {
        if (attnum[i] <= 0 || attnum[i] > numberOfAttributes) {
            SPI_result = SPI_ERROR_NOATTRIBUTE;
            return nullptr;
        }
    }
    MemoryContext oldcxt = MemoryContextSwitchTo(upper_context());
    Datum *v = palloc_array<Datum>(numberOfAttributes);
    char *n = palloc_array<char>(numberOfAttributes);
    char *replace = palloc_array<char>(numberOfAttributes);
    memset(replace, ' ', numberOfAttributes);
    for (int i = 0; i < natts; i++) {
        int k = attnum[i] - 1;
        v[k] = Values[i];
        n[k] = (Nulls != nullptr && Nulls[i] == 'n') ? 'n' : ' ';
        replace[k] = 'r';
    }
    /* heap_modifytuple keeps the old row's ctid, own tid, table oid and
     * oid. */
    HeapTuple mtuple = heap_modifytuple(tuple, tupdesc, v, n, replace);
    pfree(v);
    pfree(n);
    pfree(replace);
    MemoryContextSwitchTo(oldcxt);
    SPI_result = 0;
    return mtuple;
}

int SPI_fnumber(TupleDesc tupdesc, const char *fname)
{
    for (int i = 0; i < tupdesc->natts; i++) {
        if (strcmp(NameStr(tupdesc->attrs[i]->attname), fname) == 0)
            return i + 1;
    }
    /* The oid column is assumed to be there. */
    Form_zq_attribute sysatt = SystemAttributeByName(fname, true);
    if (sysatt != nullptr)
        return sysatt->attnum;
    return SPI_ERROR_NOATTRIBUTE;
}

char *SPI_fname(TupleDesc tupdesc, int fnumber)
{
    SPI_result = 0;
    if (!valid_column(tupdesc, fnumber)) {
        SPI_result = SPI_ERROR_NOATTRIBUTE;
        return nullptr;
    }
    return pstrdup(NameStr(column_definition(tupdesc, fnumber)->attname));
}

char *SPI_getvalue(HeapTuple tuple, TupleDesc tupdesc, int fnumber)
{
    SPI_result = 0;
    if (!valid_column(tupdesc, fnumber)) {
        SPI_result = SPI_ERROR_NOATTRIBUTE;
        return nullptr;
    }
    bool isnull;
    Datum origval = heap_getattr(tuple, fnumber, tupdesc, &isnull);
    if (isnull)
        return nullptr;
    Oid typoid = column_definition(tupdesc, fnumber)->atttypid;
    Oid foutoid;
    bool typisvarlena;
    getTypeOutputInfo(typoid, &foutoid, &typisvarlena);
    /* A toasted value is detoasted for the output function and the copy
     * freed afterwards. */
    Datum val = typisvarlena ? PointerGetDatum(ZQ_DETOAST_DATUM(origval)) : origval;
    char *result = DatumGetCString(OidFunctionCall1(foutoid, val));
    if (DatumGetPointer(val) != DatumGetPointer(origval))
        pfree(DatumGetPointer(val));
    return result;
}

Datum SPI_getbinval(HeapTuple tuple, TupleDesc tupdesc, int fnumber, bool *isnull)
{
    SPI_result = 0;
    if (!valid_column(tupdesc, fnumber)) {
        SPI_result = SPI_ERROR_NOATTRIBUTE;
        *isnull = true;
        return (Datum)0;
    }
    return heap_getattr(tuple, fnumber, tupdesc, isnull);
}

char *SPI_gettype(TupleDesc tupdesc, int fnumber)
{
    SPI_result = 0;
    if (!valid_column(tupdesc, fnumber)) {
        SPI_result = SPI_ERROR_NOATTRIBUTE;
        return nullptr;
    }
    Oid typoid = column_definition(tupdesc, fnumber)->atttypid;
    HeapTuple typeTuple = SearchSysCache(CACHE_TYPE_BY_OID, ObjectIdGetDatum(typoid), 0, 0, 0);
    if (!HeapTupleIsValid(typeTuple)) {
        SPI_result = SPI_ERROR_TYPUNKNOWN;
        return nullptr;
    }
    char *result = pstrdup(NameStr(((Form_zq_type)GETSTRUCT(typeTuple))->typname));
    ReleaseSysCache(typeTuple);
    return result;
}

Oid SPI_gettypeid(TupleDesc tupdesc, int fnumber)
{
    SPI_result = 0;
    if (!valid_column(tupdesc, fnumber)) {
        SPI_result = SPI_ERROR_NOATTRIBUTE;
        return InvalidOid;
    }
    return column_definition(tupdesc, fnumber)->atttypid;
}

char *SPI_getrelname(Relation rel)
{
    return pstrdup(RelationGetRelationName(rel));
}

char *SPI_getnspname(Relation rel)
{
    return get_namespace_name(RelationGetNamespace(rel));
}

/* ---- Memory ---- */

void *SPI_palloc(Size size)
{
    return MemoryContextAlloc(upper_context(), size);
}

void *SPI_repalloc(void *pointer, Size size)
{
    return repalloc(pointer, size);
}

void SPI_pfree(void *pointer)
{
    pfree(pointer);
}

void SPI_freetuple(HeapTuple tuple)
{
    heap_freetuple(tuple);
}

void SPI_freetuptable(SPITupleTable *tuptable)
{
    if (tuptable != nullptr)
        MemoryContextDelete(tuptable->tuptabcxt);
}

/* ---- Cursors ---- */

Portal SPI_cursor_open(const char *name, SPIPlan *plan, Datum *Values, const char *Nulls,
                       bool read_only)
{
    if (plan == nullptr) {
        SPI_result = SPI_ERROR_ARGUMENT;
        return nullptr;
    }
    /* Parameters without values would be read from a null array. */
    if (plan->nargs > 0 && Values == nullptr) {
        SPI_result = SPI_ERROR_PARAM;
        return nullptr;
    }
    /* Before the plan is looked at: it must see the changes of the
     * statements before. */
    if (!read_only)
        CommandCounterIncrement();
    Plan *planTree;
    Query *queryTree = cursor_query(plan, &planTree);

    SPI_processed = 0;
    SPI_tuptable = nullptr;
    if (current != nullptr) {
        current->processed = 0;
        current->tuptable = nullptr;
    }

    Portal portal = (name != nullptr && name[0] != '\0') ? CreatePortal(name, false, false)
                                                         : CreateNewPortal();

    /* The query, its plan and its parameter values live with the portal. */
    MemoryContext oldcxt = MemoryContextSwitchTo(portal->heap);
    queryTree = copyObject(queryTree);
    planTree = copyObject(planTree);
    ParamListInfo paramLI = build_params(plan, Values, Nulls, true);
    MemoryContextSwitchTo(oldcxt);

    PortalDefineQuery(portal, nullptr, "SELECT", list_make1(queryTree), list_make1(planTree),
                      portal->heap);
    portal->cursorOptions &= ~(CURSOR_OPT_SCROLL | CURSOR_OPT_NO_SCROLL);
    if (planTree == nullptr || ExecSupportsBackwardScan(planTree))
        portal->cursorOptions |= CURSOR_OPT_SCROLL;
    else
        portal->cursorOptions |= CURSOR_OPT_NO_SCROLL;

    Snapshot snapshot = read_only ? ActiveSnapshot : GetTransactionSnapshot();
    PortalStart(portal, paramLI, snapshot);
    return portal;
}

Portal SPI_cursor_find(const char *name)
{
    return GetPortalByName(name);
}

void SPI_cursor_fetch(Portal portal, bool forward, int count)
{
    cursor_operation(portal, forward, count, CreateDestReceiver(DestSPI, nullptr));
}

void SPI_cursor_move(Portal portal, bool forward, int count)
{
    cursor_operation(portal, forward, count, None_Receiver);
}

void SPI_cursor_close(Portal portal)
{
    if (!PortalIsValid(portal))
        elog(ERROR, "invalid portal in SPI cursor operation");
    PortalDrop(portal, false);
}

/* ---- Names of the result codes ---- */

const char *SPI_result_code_string(int code)
{
    static char buf[64];
    switch (code) {
    case SPI_ERROR_CONNECT:
        return "SPI_ERROR_CONNECT";
    case SPI_ERROR_COPY:
        return "SPI_ERROR_COPY";
    case SPI_ERROR_OPUNKNOWN:
        return "SPI_ERROR_OPUNKNOWN";
    case SPI_ERROR_UNCONNECTED:
        return "SPI_ERROR_UNCONNECTED";
    case SPI_ERROR_CURSOR:
        return "SPI_ERROR_CURSOR";
    case SPI_ERROR_ARGUMENT:
        return "SPI_ERROR_ARGUMENT";
    case SPI_ERROR_PARAM:
        return "SPI_ERROR_PARAM";
    case SPI_ERROR_TRANSACTION:
        return "SPI_ERROR_TRANSACTION";
    case SPI_ERROR_NOATTRIBUTE:
        return "SPI_ERROR_NOATTRIBUTE";
    case SPI_ERROR_NOOUTFUNC:
        return "SPI_ERROR_NOOUTFUNC";
    case SPI_ERROR_TYPUNKNOWN:
        return "SPI_ERROR_TYPUNKNOWN";
    case SPI_OK_CONNECT:
        return "SPI_OK_CONNECT";
    case SPI_OK_FINISH:
        return "SPI_OK_FINISH";
    case SPI_OK_FETCH:
        return "SPI_OK_FETCH";
    case SPI_OK_UTILITY:
        return "SPI_OK_UTILITY";
    case SPI_OK_SELECT:
        return "SPI_OK_SELECT";
    case SPI_OK_SELINTO:
        return "SPI_OK_SELINTO";
    case SPI_OK_INSERT:
        return "SPI_OK_INSERT";
    case SPI_OK_DELETE:
        return "SPI_OK_DELETE";
    case SPI_OK_UPDATE:
        return "SPI_OK_UPDATE";
    case SPI_OK_CURSOR:
        return "SPI_OK_CURSOR";
    }
    snprintf(buf, sizeof(buf), "Unrecognized SPI code %d", code);
    return buf;
}
