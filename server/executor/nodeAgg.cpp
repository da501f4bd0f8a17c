/*
 * The Agg node.
 *
 * Each distinct aggregate call has a per-aggregate record (its catalog
 * definition looked up once) and, per group, a transition state (value,
 * null flag, and "no value yet" for strict transition functions with a
 * null initial value, which take the first non-null input as is).
 * Identical calls (e.g. in the target list and HAVING) share one record.
 * Per-input-row work runs in tmpcontext's memory, reset after each row;
 * transition values that must survive live in "AggContext" and are copied
 * there only when a by-reference transition function returns a new value.
 *
 * Plain and sorted strategies keep one set of transition states and the
 * copied first row of the next group; the hashed strategy keeps one set
 * per hash-table entry, reads all input before returning anything, and
 * has no memory limit (out of memory is an ERROR).  A DISTINCT aggregate
 * sorts its inputs per group and feeds each distinct non-null value once.
 *
 * A transition function of the table of in-place transitions
 * (agg_inplace.h) is stepped without a call: count and the integer sums in
 * their stored int8, a numeric sum or numeric_accum state unpacked between
 * rows and made the stored value when the group is finalised, the same
 * value the transition function would have built.  A plain aggregation
 * whose every aggregate counts rows (count(*)) over a sequential scan that
 * returns its rows as they are adds the number of rows after the first to
 * the counts at once (counts_rows_only): the result is the same, without a
 * slot, a node call and a transition step per row.
 */
#include "server/executor/nodeAgg.h"

#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/syscache.h"
#include "server/executor/agg_inplace.h"
#include "server/executor/executor.h"
#include "server/executor/nodeSeqscan.h"
#include "server/executor/sort/tuplesort.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/hsearch.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/list.h"
#include "server/nodes/nodeFuncs.h"
#include "server/optimizer/clauses.h"
#include "server/parser/parse_agg.h"
#include "server/parser/parse_coerce.h"
#include "server/parser/parse_expr.h"
#include "server/parser/parse_oper.h"
#include "server/types/acl.h"
#include "server/types/datum.h"

struct AggStatePerAggData {
    AggrefExprState *aggrefstate;
    Aggref *aggref;
    Oid transfn_oid;
    Oid finalfn_oid; /* 0: none */
    FmgrInfo transfn;
    FmgrInfo finalfn;
    /* DISTINCT */
    Oid inputType;
    Oid sortOperator;
    FmgrInfo equalfn;
    int16 inputtypeLen;
    bool inputtypeByVal;
    Datum initValue;
    bool initValueIsNull;
    int16 resulttypeLen, transtypeLen;
    bool resulttypeByVal, transtypeByVal;
    TuplesortState *sortstate; /* the running DISTINCT sort, or null */
    /* The transition function's in-place transition, or null: the running
     * value is stepped without a call (and, unpacked, made a stored value
     * when finalised). */
    const AggInPlace *inplace;
};
typedef AggStatePerAggData *AggStatePerAgg;

struct AggStatePerGroupData {
    Datum transValue;
    bool transValueIsNull;
    bool noTransValue; /* waiting for the first non-null input */
};
typedef AggStatePerGroupData *AggStatePerGroup;

/* A hash table entry: the group's first row, then its transition states. */
struct AggHashEntryData {
    TupleHashEntryData shared;
    AggStatePerGroupData pergroup[1];
};
typedef AggHashEntryData *AggHashEntry;

/* Whether the running value has a working form of its own (agg_inplace.h),
 * always of a by-reference transition type. */
static bool is_unpacked(AggStatePerAgg peraggstate)
{
    if (peraggstate->inplace == nullptr || !peraggstate->inplace->unpacked)
        return false;
    Assert(!peraggstate->transtypeByVal);
    return true;
}

/* A transition value made from a stored one (the initial value or a first
 * input), in the current memory context. */
static Datum copy_transition_value(AggStatePerAgg peraggstate, Datum value)
{
    if (is_unpacked(peraggstate)) {
        Datum running = peraggstate->inplace->begin(value);
        /* The initial value was probed; a first input is a plain numeric. */
        Assert(running != 0);
        return running;
    }
    return datumCopy(value, peraggstate->transtypeByVal, peraggstate->transtypeLen);
}

static void free_transition_value(AggStatePerAgg peraggstate, Datum value)
{
    if (is_unpacked(peraggstate))
        peraggstate->inplace->end(value);
    else
        pfree(DatumGetPointer(value));
}

static void initialize_aggregates(AggState *aggstate, AggStatePerAgg peragg,
                                  AggStatePerGroup pergroup)
{
    for (int aggno = 0; aggno < aggstate->numaggs; aggno++) {
        AggStatePerAgg peraggstate = &peragg[aggno];
        AggStatePerGroup pergroupstate = &pergroup[aggno];
        if (peraggstate->aggref->aggdistinct) {
            /* One sort serves every group: emptied, not set up again. */
            if (peraggstate->sortstate)
                tuplesort_reset(peraggstate->sortstate);
            else
                peraggstate->sortstate = tuplesort_begin_datum(
                    peraggstate->inputType, peraggstate->sortOperator, work_mem, false);
        }
        if (!peraggstate->transtypeByVal && !pergroupstate->transValueIsNull &&
            DatumGetPointer(pergroupstate->transValue) != nullptr)
            free_transition_value(peraggstate, pergroupstate->transValue);
        if (peraggstate->initValueIsNull) {
            pergroupstate->transValue = peraggstate->initValue;
        } else {
            MemoryContext oldContext = MemoryContextSwitchTo(aggstate->aggcontext);
            pergroupstate->transValue = copy_transition_value(peraggstate, peraggstate->initValue);
            MemoryContextSwitchTo(oldContext);
        }
        pergroupstate->transValueIsNull = peraggstate->initValueIsNull;
        pergroupstate->noTransValue = peraggstate->initValueIsNull;
    }
}

/* Folds one input value into the group's transition value; runs in the
 * per-input-row memory. */
static void advance_transition_function(AggState *aggstate, AggStatePerAgg peraggstate,
                                        AggStatePerGroup pergroupstate, Datum newVal, bool isNull)
{
    if (peraggstate->transfn.fn_strict) {
        if (isNull)
            return;
        if (pergroupstate->noTransValue) {
            /* The first non-null input becomes the transition value. */
            MemoryContext oldContext = MemoryContextSwitchTo(aggstate->aggcontext);
            pergroupstate->transValue = copy_transition_value(peraggstate, newVal);
            MemoryContextSwitchTo(oldContext);
            pergroupstate->transValueIsNull = false;
            pergroupstate->noTransValue = false;
            return;
        }
        if (pergroupstate->transValueIsNull)
            return; /* a strict function returned null: it stays null */
    }
    if (peraggstate->inplace != nullptr && !isNull && !pergroupstate->transValueIsNull) {
        /* The step the call would make, without the call. */
        Assert(!peraggstate->transtypeByVal);
        MemoryContext oldContext =
            MemoryContextSwitchTo(aggstate->tmpcontext->ecxt_per_tuple_memory);
        peraggstate->inplace->step(pergroupstate->transValue, newVal);
        MemoryContextSwitchTo(oldContext);
        return;
    }
    /* An unpacked running value never reaches the function: its function is
     * strict, so a null input or value returned above. */
    Assert(!is_unpacked(peraggstate));
    MemoryContext oldContext =
        MemoryContextSwitchTo(aggstate->tmpcontext->ecxt_per_tuple_memory);
    FunctionCallInfoData fcinfo;
    InitFunctionCallInfoData(fcinfo, &peraggstate->transfn, 2, (Node *)aggstate, nullptr);
    fcinfo.arg[0] = pergroupstate->transValue;
    fcinfo.argnull[0] = pergroupstate->transValueIsNull;
    fcinfo.arg[1] = newVal;
    fcinfo.argnull[1] = isNull;
    Datum newTransValue = FunctionCallInvoke(&fcinfo);
    if (!peraggstate->transtypeByVal &&
        DatumGetPointer(newTransValue) != DatumGetPointer(pergroupstate->transValue)) {
        if (!fcinfo.isnull) {
            MemoryContextSwitchTo(aggstate->aggcontext);
            newTransValue =
                datumCopy(newTransValue, peraggstate->transtypeByVal, peraggstate->transtypeLen);
        }
        if (!pergroupstate->transValueIsNull)
            pfree(DatumGetPointer(pergroupstate->transValue));
    }
    pergroupstate->transValue = newTransValue;
    pergroupstate->transValueIsNull = fcinfo.isnull;
    MemoryContextSwitchTo(oldContext);
}

/* Feeds the current input row (tmpcontext's scan tuple) to every aggregate. */
static void advance_aggregates(AggState *aggstate, AggStatePerGroup pergroup)
{
    ExprContext *econtext = aggstate->tmpcontext;
    for (int aggno = 0; aggno < aggstate->numaggs; aggno++) {
        AggStatePerAgg peraggstate = &aggstate->peragg[aggno];
        AggrefExprState *aggrefstate = peraggstate->aggrefstate;
        bool isNull;
        Datum newVal;
        if (!ExecEvalPlain(aggrefstate->target, econtext, &newVal, &isNull))
            newVal = ExecEvalExprSwitchContext(aggrefstate->target, econtext, &isNull, nullptr);
        if (peraggstate->aggref->aggdistinct) {
            /* Nulls never reach a DISTINCT aggregate. */
            if (isNull)
                continue;
            tuplesort_putdatum(peraggstate->sortstate, newVal, isNull);
        } else {
            advance_transition_function(aggstate, peraggstate, &pergroup[aggno], newVal, isNull);
        }
    }
}

/* Feeds each distinct sorted value of a DISTINCT aggregate once. */
static void process_sorted_aggregate(AggState *aggstate, AggStatePerAgg peraggstate,
                                     AggStatePerGroup pergroupstate)
{
    MemoryContext workcontext = aggstate->tmpcontext->ecxt_per_tuple_memory;
    Datum oldVal = 0;
    bool haveOldVal = false;
    tuplesort_performsort(peraggstate->sortstate);
    Datum newVal;
    bool isNull;
    while (tuplesort_getdatum(peraggstate->sortstate, true, &newVal, &isNull)) {
        if (isNull)
            continue;
        MemoryContextReset(workcontext);
        MemoryContext oldContext = MemoryContextSwitchTo(workcontext);
        bool equal = haveOldVal &&
                     DatumGetBool(FunctionCall2(&peraggstate->equalfn, oldVal, newVal));
        MemoryContextSwitchTo(oldContext);
        if (equal) {
            if (!peraggstate->inputtypeByVal)
                pfree(DatumGetPointer(newVal));
            continue;
        }
        advance_transition_function(aggstate, peraggstate, pergroupstate, newVal, false);
        if (haveOldVal && !peraggstate->inputtypeByVal)
            pfree(DatumGetPointer(oldVal));
        oldVal = newVal;
        haveOldVal = true;
    }
    if (haveOldVal && !peraggstate->inputtypeByVal)
        pfree(DatumGetPointer(oldVal));
    /* Its memory goes now; the sort stays for the next group. */
    tuplesort_reset(peraggstate->sortstate);
}

/* The aggregate's result, in the current (output row) memory. */
static void finalize_aggregate(AggState *aggstate, AggStatePerAgg peraggstate,
                               AggStatePerGroup pergroupstate, Datum *resultVal,
                               bool *resultIsNull)
{
    /* An unpacked running value becomes the stored one the transition
     * function would have left. */
    Datum transValue = pergroupstate->transValue;
    if (is_unpacked(peraggstate) && !pergroupstate->transValueIsNull)
        transValue = peraggstate->inplace->result(transValue);
    if (OidIsValid(peraggstate->finalfn_oid)) {
        if (peraggstate->finalfn.fn_strict && pergroupstate->transValueIsNull) {
            *resultVal = 0;
            *resultIsNull = true;
        } else {
            FunctionCallInfoData fcinfo;
            InitFunctionCallInfoData(fcinfo, &peraggstate->finalfn, 1, (Node *)aggstate, nullptr);
            fcinfo.arg[0] = transValue;
            fcinfo.argnull[0] = pergroupstate->transValueIsNull;
            *resultVal = FunctionCallInvoke(&fcinfo);
            *resultIsNull = fcinfo.isnull;
        }
    } else {
        *resultVal = transValue;
        *resultIsNull = pergroupstate->transValueIsNull;
    }
    /* The result must outlive the transition value's context. */
    if (!peraggstate->resulttypeByVal && !*resultIsNull &&
        !MemoryContextContains(CurrentMemoryContext, DatumGetPointer(*resultVal)))
        *resultVal = datumCopy(*resultVal, peraggstate->resulttypeByVal, peraggstate->resulttypeLen);
}

/* Finishes DISTINCT sorts and computes every aggregate of the group into
 * the output context's arrays. */
static void finalize_group(AggState *aggstate, AggStatePerGroup pergroup, bool distinctToo)
{
    ExprContext *econtext = aggstate->exprContext;
    MemoryContext oldContext = MemoryContextSwitchTo(econtext->ecxt_per_tuple_memory);
    for (int aggno = 0; aggno < aggstate->numaggs; aggno++) {
        AggStatePerAgg peraggstate = &aggstate->peragg[aggno];
        if (distinctToo && peraggstate->aggref->aggdistinct)
            process_sorted_aggregate(aggstate, peraggstate, &pergroup[aggno]);
        finalize_aggregate(aggstate, peraggstate, &pergroup[aggno], &econtext->ecxt_aggvalues[aggno],
                           &econtext->ecxt_aggnulls[aggno]);
    }
    MemoryContextSwitchTo(oldContext);
}

/* The projection of the group when the HAVING qualification holds. */
static TupleTableSlot *ProjectGroup(AggState *aggstate)
{
    ExprContext *econtext = aggstate->exprContext;
    econtext->ecxt_scantuple = aggstate->scanSlot;
    if (!ExecQual(aggstate->qual, econtext, false))
        return nullptr;
    return ExecProject(aggstate->projInfo, nullptr);
}

static void build_hash_table(AggState *aggstate)
{
    Agg *node = (Agg *)aggstate->plan;
    Size entrysize = offsetof(AggHashEntryData, pergroup) +
                     (Size)aggstate->numaggs * sizeof(AggStatePerGroupData);
    if (entrysize < sizeof(AggHashEntryData))
        entrysize = sizeof(AggHashEntryData);
    aggstate->hashtable = BuildTupleHashTable(
        node->numCols, node->grpColIdx, aggstate->eqfunctions, aggstate->hashfunctions,
        node->numGroups > 0 ? (int)node->numGroups : 1, entrysize, aggstate->aggcontext,
        aggstate->tmpcontext->ecxt_per_tuple_memory);
}

Size hash_agg_entry_size(int numAggs)
{
    /* The entry (the first row's pointer and 8 bytes per aggregate) plus
     * the table's two pointers of overhead. */
    return 8 * (Size)numAggs + 12;
}

static AggHashEntry lookup_hash_entry(AggState *aggstate, TupleTableSlot *slot)
{
    bool isnew;
    AggHashEntry entry = (AggHashEntry)LookupTupleHashEntry(aggstate->hashtable, slot, &isnew);
    if (isnew)
        initialize_aggregates(aggstate, aggstate->peragg, entry->pergroup);
    return entry;
}

static void agg_fill_hash_table(AggState *aggstate)
{
    ExprContext *tmpcontext = aggstate->tmpcontext;
    for (;;) {
        TupleTableSlot *outerslot = ExecProcNode(aggstate->lefttree);
        if (TupIsNull(outerslot))
            break;
        tmpcontext->ecxt_scantuple = outerslot;
        AggHashEntry entry = lookup_hash_entry(aggstate, outerslot);
        advance_aggregates(aggstate, entry->pergroup);
        ResetExprContext(tmpcontext);
    }
    aggstate->table_filled = true;
    hash_seq_init(aggstate->hashiter, aggstate->hashtable->hashtab);
}

static TupleTableSlot *agg_retrieve_hash_table(AggState *aggstate)
{
    while (!aggstate->agg_done) {
        AggHashEntry entry = (AggHashEntry)hash_seq_search(aggstate->hashiter);
        if (entry == nullptr) {
            aggstate->agg_done = true;
            return nullptr;
        }
        ResetExprContext(aggstate->exprContext);
        ExecStoreTuple(entry->shared.firstTuple, aggstate->scanSlot, InvalidBuffer, false);
        finalize_group(aggstate, entry->pergroup, false);
        TupleTableSlot *result = ProjectGroup(aggstate);
        if (result != nullptr)
            return result;
    }
    return nullptr;
}

/*
 * Whether the rest of a plain aggregation's input may be counted instead of
 * read row by row: every aggregate counts a non-null constant (count(*),
 * count(1)) and the input is a sequential scan that returns its rows as
 * they are.  Every such row would add one to every count, so the counts
 * grow by the number of rows the scan has left.
 */
static bool counts_rows_only(AggState *aggstate)
{
    if (((Agg *)aggstate->plan)->aggstrategy != AGG_PLAIN || aggstate->numaggs == 0 ||
        !IsA(aggstate->lefttree, SeqScanState) ||
        !ExecSeqScanCanCount((SeqScanState *)aggstate->lefttree))
        return false;
    for (int aggno = 0; aggno < aggstate->numaggs; aggno++) {
        AggStatePerAgg peraggstate = &aggstate->peragg[aggno];
        Expr *target = peraggstate->aggref->target;
        if (peraggstate->aggref->aggdistinct || peraggstate->inplace == nullptr ||
            !peraggstate->inplace->countsRows || peraggstate->initValueIsNull ||
            !IsA(target, Const) || ((Const *)target)->constisnull)
            return false;
    }
    return true;
}

/* Adds the rows the scan under a counts_rows_only aggregation has left to
 * every count. */
static void count_rest_of_input(AggState *aggstate)
{
    int64 n = ExecSeqScanCountRest((SeqScanState *)aggstate->lefttree);
    for (int aggno = 0; aggno < aggstate->numaggs; aggno++) {
        Assert(!aggstate->pergroup[aggno].transValueIsNull);
        agg_inplace_add_rows(aggstate->peragg[aggno].inplace, aggstate->pergroup[aggno].transValue,
                             n);
    }
}

static TupleTableSlot *agg_retrieve_direct(AggState *aggstate)
{
    Agg *node = (Agg *)aggstate->plan;
    ExprContext *tmpcontext = aggstate->tmpcontext;
    TupleTableSlot *firstSlot = aggstate->scanSlot;
    while (!aggstate->agg_done) {
        if (aggstate->grp_firstTuple == nullptr) {
            TupleTableSlot *outerslot = ExecProcNode(aggstate->lefttree);
            if (!TupIsNull(outerslot)) {
                aggstate->grp_firstTuple = ExecCopySlotTuple(outerslot);
            } else {
                aggstate->agg_done = true;
                /* Grouped input that is empty has no groups at all. */
                if (node->aggstrategy != AGG_PLAIN)
                    return nullptr;
            }
        }
        ResetExprContext(aggstate->exprContext);
        initialize_aggregates(aggstate, aggstate->peragg, aggstate->pergroup);
        if (aggstate->grp_firstTuple != nullptr) {
            ExecStoreTuple(aggstate->grp_firstTuple, firstSlot, InvalidBuffer, true);
            aggstate->grp_firstTuple = nullptr;
            tmpcontext->ecxt_scantuple = firstSlot;
            bool count_rest = counts_rows_only(aggstate);
            for (;;) {
                advance_aggregates(aggstate, aggstate->pergroup);
                ResetExprContext(tmpcontext);
                if (count_rest) {
                    count_rest_of_input(aggstate);
                    aggstate->agg_done = true;
                    break;
                }
                TupleTableSlot *outerslot = ExecProcNode(aggstate->lefttree);
                if (TupIsNull(outerslot)) {
                    aggstate->agg_done = true;
                    break;
                }
                tmpcontext->ecxt_scantuple = outerslot;
                if (node->aggstrategy == AGG_SORTED &&
                    !execTuplesMatch(firstSlot, outerslot, node->numCols, node->grpColIdx,
                                     aggstate->eqfunctions, tmpcontext->ecxt_per_tuple_memory)) {
                    aggstate->grp_firstTuple = ExecCopySlotTuple(outerslot);
                    break;
                }
            }
        }
        finalize_group(aggstate, aggstate->pergroup, true);
        /* No input at all: input columns read as nulls. */
        if (TupIsNull(firstSlot))
            ExecStoreAllNullTuple(firstSlot);
        TupleTableSlot *result = ProjectGroup(aggstate);
        if (result != nullptr)
            return result;
    }
    return nullptr;
}

TupleTableSlot *ExecAgg(AggState *node)
{
    if (node->agg_done)
        return nullptr;
    if (((Agg *)node->plan)->aggstrategy == AGG_HASHED) {
        if (!node->table_filled)
            agg_fill_hash_table(node);
        return agg_retrieve_hash_table(node);
    }
    return agg_retrieve_direct(node);
}

/* The initial value, from its text form. */
static Datum GetAggInitVal(Datum textInitVal, Oid transtype)
{
    Oid typinput, typioparam;
    getTypeInputInfo(transtype, &typinput, &typioparam);
    char *strInitVal = DatumGetCString(DirectFunctionCall1(textout, textInitVal));
    Datum initVal = OidFunctionCall3(typinput, CStringGetDatum(strInitVal),
                                     ObjectIdGetDatum(typioparam), Int32GetDatum(-1));
    pfree(strInitVal);
    return initVal;
}

static void CheckExecute(Oid funcid, Oid roleid)
{
    AclResult aclresult = zq_proc_aclcheck(funcid, roleid, ACL_EXECUTE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_PROC, get_func_name(funcid));
}

/* The in-place transition of the aggregate's transition function, when
 * one applies to its types, strictness and initial value. */
static const AggInPlace *find_inplace(AggStatePerAgg peraggstate, Oid inputType, Oid transtype)
{
    const AggInPlace *entry = agg_inplace_for(peraggstate->transfn.fn_addr);
    if (entry == nullptr ||
        !agg_inplace_fits(entry, inputType, transtype, peraggstate->transfn.fn_strict,
                          peraggstate->initValue, peraggstate->initValueIsNull))
        return nullptr;
    return entry;
}

/* Fills a per-aggregate record from the catalog. */
static void InitPerAgg(AggStatePerAgg peraggstate, AggrefExprState *aggrefstate)
{
    Aggref *aggref = (Aggref *)aggrefstate->expr;
    peraggstate->aggrefstate = aggrefstate;
    peraggstate->aggref = aggref;
    Oid inputType = exprType((Node *)aggref->target);
    HeapTuple aggTuple =
        SearchSysCache(CACHE_AGG_BY_FN, ObjectIdGetDatum(aggref->aggfnoid), 0, 0, 0);
    if (!HeapTupleIsValid(aggTuple))
        elog(ERROR, "cache lookup failed for aggregate %u", aggref->aggfnoid);
    Form_zq_aggregate aggform = (Form_zq_aggregate)GETSTRUCT(aggTuple);

    CheckExecute(aggref->aggfnoid, GetUserId());
    HeapTuple procTuple =
        SearchSysCache(CACHE_PROC_BY_OID, ObjectIdGetDatum(aggref->aggfnoid), 0, 0, 0);
    if (!HeapTupleIsValid(procTuple))
        elog(ERROR, "cache lookup failed for function %u", aggref->aggfnoid);
    Form_zq_proc procform = (Form_zq_proc)GETSTRUCT(procTuple);
    Oid aggOwner = procform->proowner;
    Oid declaredArgType = procform->pronargs > 0 ? procform->proargtypes.values[0] : InvalidOid;
    ReleaseSysCache(procTuple);

    Oid transfn_oid = peraggstate->transfn_oid = aggform->aggtransfn;
    Oid finalfn_oid = peraggstate->finalfn_oid = aggform->aggfinalfn;
    CheckExecute(transfn_oid, aggOwner);
    if (OidIsValid(finalfn_oid))
        CheckExecute(finalfn_oid, aggOwner);

    Oid aggtranstype = aggform->aggtranstype;
    if (aggtranstype == ANYARRAYOID || aggtranstype == ANYELEMENTOID)
        aggtranstype = resolve_generic_type(aggtranstype, inputType, declaredArgType);

    Expr *transfnexpr, *finalfnexpr;
    build_aggregate_fnexprs(inputType, aggtranstype, aggref->aggtype, transfn_oid, finalfn_oid,
                            &transfnexpr, &finalfnexpr);
    fmgr_info(transfn_oid, &peraggstate->transfn);
    peraggstate->transfn.fn_expr = (Node *)transfnexpr;
    if (OidIsValid(finalfn_oid)) {
        fmgr_info(finalfn_oid, &peraggstate->finalfn);
        peraggstate->finalfn.fn_expr = (Node *)finalfnexpr;
    }
    get_typlenbyval(aggref->aggtype, &peraggstate->resulttypeLen, &peraggstate->resulttypeByVal);
    get_typlenbyval(aggtranstype, &peraggstate->transtypeLen, &peraggstate->transtypeByVal);

    bool isNull;
    Datum textInitVal = SysCacheGetAttr(CACHE_AGG_BY_FN, aggTuple, Anum_zq_aggregate_agginitval,
                                        &isNull);
    peraggstate->initValueIsNull = isNull;
    peraggstate->initValue = isNull ? (Datum)0 : GetAggInitVal(textInitVal, aggtranstype);

    /* A strict transition function starting from null takes the first
     * input as its value, so the input must be usable as one. */
    if (peraggstate->transfn.fn_strict && peraggstate->initValueIsNull &&
        !IsBinaryCoercible(inputType, aggtranstype))
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("aggregate %u needs to have compatible input type and transition "
                               "type",
                               aggref->aggfnoid)));

    peraggstate->inplace = find_inplace(peraggstate, inputType, aggtranstype);

    if (aggref->aggdistinct) {
        peraggstate->inputType = inputType;
        get_typlenbyval(inputType, &peraggstate->inputtypeLen, &peraggstate->inputtypeByVal);
        fmgr_info(equality_oper_funcid(inputType), &peraggstate->equalfn);
        peraggstate->sortOperator = ordering_oper_opid(inputType);
        peraggstate->sortstate = nullptr;
    }
    ReleaseSysCache(aggTuple);
}

/* Gives each collected call its result index, sharing records between
 * identical non-volatile calls; returns the number of records. */
static int InitAggregates(AggState *aggstate, AggStatePerAgg peragg)
{
    int aggno = -1;
    ListCell *l;
    foreach (l, aggstate->aggs) {
        AggrefExprState *aggrefstate = (AggrefExprState *)lfirst(l);
        Aggref *aggref = (Aggref *)aggrefstate->expr;
        int existing = -1;
        if (!contain_volatile_functions((Node *)aggref))
            for (int i = 0; i <= aggno && existing < 0; i++)
                if (equal(aggref, peragg[i].aggref))
                    existing = i;
        if (existing >= 0) {
            aggrefstate->aggno = existing;
            continue;
        }
        aggrefstate->aggno = ++aggno;
        InitPerAgg(&peragg[aggno], aggrefstate);
    }
    return aggno + 1;
}

static MemoryContext AggContext()
{
    return AllocSetContextCreate(CurrentMemoryContext, "AggContext", ALLOCSET_DEFAULT_MINSIZE,
                                 ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
}

AggState *ExecInitAgg(Agg *node, ExecutorState *estate)
{
    AggState *aggstate = makeNode(AggState);
    aggstate->plan = (Plan *)node;
    aggstate->state = estate;
    aggstate->aggs = NIL;
    aggstate->numaggs = 0;
    /* The first context is the per-input-row one, the second the node's own. */
    ExecAssignExprContext(estate, aggstate);
    aggstate->tmpcontext = aggstate->exprContext;
    ExecAssignExprContext(estate, aggstate);
    aggstate->aggcontext = AggContext();
    ExecInitScanTupleSlot(estate, aggstate);
    ExecInitResultTupleSlot(estate, aggstate);
    /* Preparing the expressions collects the aggregate calls. */
    aggstate->targetlist = (List *)ExecInitExpr((Expr *)node->targetlist, aggstate);
    aggstate->qual = (List *)ExecInitExpr((Expr *)node->qual, aggstate);
    int numaggs = aggstate->numaggs;
    aggstate->lefttree = ExecInitNode(node->lefttree, estate);
    ExecAssignScanTypeFromOuterPlan(aggstate);
    ExecAssignResultTypeFromTL(aggstate);
    ExecAssignProjectionInfo(aggstate);

    if (node->numCols > 0) {
        if (node->aggstrategy == AGG_HASHED)
            execTuplesHashPrepare(ExecGetScanType(aggstate), node->numCols, node->grpColIdx,
                                  &aggstate->eqfunctions, &aggstate->hashfunctions);
        else
            aggstate->eqfunctions =
                execTuplesMatchPrepare(ExecGetScanType(aggstate), node->numCols, node->grpColIdx);
    }

    int nslots = numaggs > 0 ? numaggs : 1;
    ExprContext *econtext = aggstate->exprContext;
    econtext->ecxt_aggvalues = palloc0_array<Datum>(nslots);
    econtext->ecxt_aggnulls = palloc0_array<bool>(nslots);
    AggStatePerAgg peragg = palloc0_array<AggStatePerAggData>(nslots);
    aggstate->peragg = peragg;
    aggstate->numaggs = InitAggregates(aggstate, peragg);
    if (node->aggstrategy == AGG_HASHED) {
        build_hash_table(aggstate);
        aggstate->table_filled = false;
        aggstate->hashiter = palloc0_object(DynaHashSeqStatus);
    } else {
        aggstate->pergroup = palloc0_array<AggStatePerGroupData>(nslots);
    }
    return aggstate;
}

int ExecCountSlotsAgg(Agg *node)
{
    return ExecCountSlotsNode(node->lefttree) + ExecCountSlotsNode(node->righttree) + 2;
}

static void EndDistinctSorts(AggState *node)
{
    for (int aggno = 0; aggno < node->numaggs; aggno++) {
        AggStatePerAgg peraggstate = &node->peragg[aggno];
        if (peraggstate->sortstate)
            tuplesort_end(peraggstate->sortstate);
        peraggstate->sortstate = nullptr;
    }
}

void ExecEndAgg(AggState *node)
{
    EndDistinctSorts(node);
    /* Both expression contexts go: the node's own, then the input one. */
    ExecFreeExprContext(node);
    FreeExprContext(node->tmpcontext);
    ExecClearTuple(node->scanSlot);
    MemoryContextDelete(node->aggcontext);
    ExecEndNode(node->lefttree);
}

void ExecReScanAgg(AggState *node, ExprContext *exprCtxt)
{
    Agg *plan = (Agg *)node->plan;
    node->agg_done = false;
    if (plan->aggstrategy == AGG_HASHED) {
        if (!node->table_filled)
            return;
        /* Same input: read the groups again from the table. */
        if (node->lefttree->chgParam == nullptr) {
            hash_seq_init(node->hashiter, node->hashtable->hashtab);
            return;
        }
    }
    EndDistinctSorts(node);
    if (node->grp_firstTuple != nullptr) {
        heap_freetuple(node->grp_firstTuple);
        node->grp_firstTuple = nullptr;
    }
    int nslots = node->numaggs > 0 ? node->numaggs : 1;
    ExprContext *econtext = node->exprContext;
    memset(econtext->ecxt_aggvalues, 0, sizeof(Datum) * nslots);
    memset(econtext->ecxt_aggnulls, 0, sizeof(bool) * nslots);
    MemoryContextReset(node->aggcontext);
    if (plan->aggstrategy == AGG_HASHED) {
        build_hash_table(node);
        node->table_filled = false;
    } else {
        memset(node->pergroup, 0, sizeof(AggStatePerGroupData) * nslots);
    }
    if (node->lefttree->chgParam == nullptr)
        ExecReScan(node->lefttree, exprCtxt);
}

Datum aggregate_dummy(ZQ_FUNCTION_ARGS)
{
    elog(ERROR, "aggregate function %u called as normal function",
         fcinfo->flinfo != nullptr ? fcinfo->flinfo->fn_oid : InvalidOid);
    return (Datum)0;
}
