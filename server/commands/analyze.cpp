/*
 * ANALYZE of one table (see analyze.h): which columns, a random sample of
 * the live rows, the columns' statistics from it, and the estimates of
 * zq_class when no VACUUM stored them.
 *
 * The sample is drawn in two stages: Knuth's algorithm S picks up to
 * targrows blocks with equal probability, and Vitter's reservoir
 * algorithms (X while few rows have been seen, Z afterwards) pick rows
 * from them, so memory does not grow with the table.  Random numbers come
 * from the C library's random(), which the seed setting reseeds: the same
 * seed on an unchanged table gives the same sample.
 *
 * Everything the pass allocates lives in anl_context (the caller's
 * context at entry), which the caller resets or deletes afterwards; the
 * locks on the table and its indexes are kept until commit so that the
 * table cannot be dropped before its zq_statistic rows are written.
 */
#include "server/commands/analyze.h"

#include <algorithm>
#include <cmath>

#include "port/zq_sort.h"
#include "server/access/common/indextuple.h"
#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/index.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/relcache.h"
#include "server/catalog/syscache.h"
#include "server/commands/vacuum.h"
#include "server/commands/vacuum_internal.h"
#include "server/executor/executor.h"
#include "server/executor/tuptable.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/parsenodes.h"
#include "server/nodes/value.h"
#include "server/parser/parse_expr.h"
#include "server/parser/parse_relation.h"
#include "server/process/zqstat.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/page/bufpage.h"
#include "server/types/datum.h"

int default_statistics_target = 10;

namespace
{

constexpr long MAX_RANDOM_VALUE = 0x7FFFFFFF;

MemoryContext anl_context = nullptr;
int elevel = -1;

/* Knuth's algorithm S over the blocks of the table. */
typedef struct BlockSamplerData {
    BlockNumber N; /* blocks in the table */
    int n;         /* blocks wanted */
    BlockNumber t; /* blocks passed */
    int m;         /* blocks chosen */
} BlockSamplerData;
typedef BlockSamplerData *BlockSampler;

/* A random number strictly between 0 and 1. */
double random_fract(void)
{
    long z;
    do {
        z = random();
    } while (z <= 0 || z >= MAX_RANDOM_VALUE);
    return (double)z / (double)MAX_RANDOM_VALUE;
}

void BlockSampler_Init(BlockSampler bs, BlockNumber nblocks, int samplesize)
{
    bs->N = nblocks;
    bs->n = samplesize;
    bs->t = 0;
    bs->m = 0;
}

bool BlockSampler_HasMore(BlockSampler bs)
{
    return bs->t < bs->N && bs->m < bs->n;
}

BlockNumber BlockSampler_Next(BlockSampler bs)
{
    BlockNumber K = bs->N - bs->t;
    int k = bs->n - bs->m;
    Assert(BlockSampler_HasMore(bs));
    if ((BlockNumber)k >= K) {
        bs->m++;
        return bs->t++;
    }
    double V = random_fract();
    double p = 1.0 - (double)k / (double)K;
    while (V < p) {
        bs->t++;
        K--;
        p *= 1.0 - (double)k / (double)K;
    }
    bs->m++;
    return bs->t++;
}

double init_selection_state(int n)
{
    return exp(-log(random_fract()) / n);
}

/* How many live rows to skip before the next one replaces a reservoir row,
 * with t rows seen and a reservoir of n (Vitter's X and Z). */
double get_next_S(double t, int n, double *stateptr)
{
    double S;
    if (t <= 22.0 * n) {
        double V = random_fract();
        S = 0;
        t += 1;
        double quot = (t - (double)n) / t;
        while (quot > V) {
            S += 1;
            t += 1;
            quot *= (t - (double)n) / t;
        }
        return S;
    }
    double W = *stateptr;
    double term = t - (double)n + 1;
    for (;;) {
        double U = random_fract();
        double X = t * (W - 1.0);
        S = floor(X);
        double tmp = (t + 1) / term;
        double lhs = exp(log(((U * tmp * tmp) * (term + S)) / (t + X)) / n);
        double rhs = (((t + X) / (term + S)) * term) / t;
        if (lhs <= rhs) {
            W = rhs / lhs;
            break;
        }
        double y = (((U * (t + 1)) / term) * (t + S + 1)) / (t + X);
        double denom, numer_lim;
        if ((double)n < S) {
            denom = t;
            numer_lim = term + S;
        } else {
            denom = t - (double)n + S;
            numer_lim = t + 1;
        }
        for (double numer = t + S; numer >= numer_lim; numer -= 1) {
            y *= numer / denom;
            denom -= 1;
        }
        W = exp(-log(random_fract()) / n);
        if (exp(log(y) / n) <= (t + X) / t)
            break;
    }
    *stateptr = W;
    return S;
}

int compare_rows(const void *a, const void *b)
{
    HeapTuple ha = *(const HeapTuple *)a;
    HeapTuple hb = *(const HeapTuple *)b;
    return zq_vacuum::compare_tids(&ha->t_self, &hb->t_self);
}

/* Up to targrows live rows, in tid order, and the estimated live and dead
 * row totals of the table; the number of rows got. */
int acquire_sample_rows(Relation onerel, HeapTuple *rows, int targrows, double *totalrows,
                        double *totaldeadrows)
{
    int numrows = 0;
    double liverows = 0, deadrows = 0, rowstoskip = -1;
    BlockNumber totalblocks = RelationGetNumberOfBlocks(onerel);
    BlockSamplerData bs;
    BlockSampler_Init(&bs, totalblocks, targrows);
    double rstate = init_selection_state(targrows);

    while (BlockSampler_HasMore(&bs)) {
        BlockNumber targblock = BlockSampler_Next(&bs);
        vacuum_delay_point();
        Buffer targbuffer = ReadBuffer(onerel, targblock);
        LockBuffer(targbuffer, BUF_SHARE);
        /* Rows added after this are not looked at; the pin keeps the count
         * valid. */
        OffsetNumber maxoffset = PageGetMaxOffsetNumber(BufferGetPage(targbuffer));
        LockBuffer(targbuffer, BUF_UNLOCK);
        for (OffsetNumber targoffset = FirstOffsetNumber; targoffset <= maxoffset; targoffset++) {
            HeapTupleData targtuple;
            ItemPointerSet(&targtuple.t_self, targblock, targoffset);
            if (!heap_release_fetch(onerel, SnapshotNow, &targtuple, &targbuffer, true, nullptr)) {
                if (targtuple.t_data != nullptr)
                    deadrows += 1;
                continue;
            }
            if (numrows < targrows) {
                rows[numrows++] = heap_copytuple(&targtuple);
            } else {
                if (rowstoskip < 0)
                    rowstoskip = get_next_S(liverows, targrows, &rstate);
                if (rowstoskip <= 0) {
                    int k = (int)(targrows * random_fract());
                    Assert(k >= 0 && k < targrows);
                    heap_freetuple(rows[k]);
                    rows[k] = heap_copytuple(&targtuple);
                }
                rowstoskip -= 1;
            }
            liverows += 1;
        }
        ReleaseBuffer(targbuffer);
    }

    /* Replacements shuffled the reservoir; the statistics want tid order. */
    if (numrows == targrows)
        zq_qsort(rows, numrows, sizeof(HeapTuple), compare_rows);
    if (bs.m > 0) {
        *totalrows = floor((liverows * totalblocks) / bs.m + 0.5);
        *totaldeadrows = floor((deadrows * totalblocks) / bs.m + 0.5);
    } else {
        *totalrows = 0.0;
        *totaldeadrows = 0.0;
    }
    ereport(elevel, (errmsg("\"%s\": scanned %d of %u pages, containing %.0f live rows and %.0f "
                            "dead rows; %d rows in sample, %.0f estimated total rows",
                            RelationGetRelationName(onerel), bs.m, totalblocks, liverows, deadrows,
                            numrows, *totalrows)));
    return numrows;
}

/* The statistics record of a column, or null when it is not analysed. */
AnalyzeAttrStats *examine_attribute(Relation onerel, int attnum)
{
    Form_zq_attribute attr = onerel->tupleDesc->attrs[attnum - 1];
    if (attr->attisdropped || attr->attstattarget == 0)
        return nullptr;
    auto *stats = palloc0_object(AnalyzeAttrStats);
    stats->attr = (Form_zq_attribute)palloc(sizeof(FormData_zq_attribute));
    memcpy(stats->attr, attr, sizeof(FormData_zq_attribute));
    HeapTuple typtuple =
        SearchSysCache(CACHE_TYPE_BY_OID, ObjectIdGetDatum(attr->atttypid), 0, 0, 0);
    if (!HeapTupleIsValid(typtuple))
        elog(ERROR, "cache lookup failed for type %u", attr->atttypid);
    stats->attrtype = (Form_zq_type)palloc(sizeof(FormData_zq_type));
    memcpy(stats->attrtype, GETSTRUCT(typtuple), sizeof(FormData_zq_type));
    ReleaseSysCache(typtuple);
    stats->anl_context = anl_context;
    stats->tupattnum = attnum;

    bool ok;
    if (OidIsValid(stats->attrtype->typanalyze))
        ok = DatumGetBool(OidFunctionCall1(stats->attrtype->typanalyze, PointerGetDatum(stats)));
    else
        ok = std_typanalyze(stats);
    if (!ok || stats->compute_stats == nullptr || stats->minrows <= 0) {
        pfree(stats->attrtype);
        pfree(stats->attr);
        pfree(stats);
        return nullptr;
    }
    return stats;
}

Datum std_fetch_func(AnalyzeAttrStats *stats, int rownum, bool *isNull)
{
    return heap_getattr(stats->rows[rownum], stats->tupattnum, stats->tupDesc, isNull);
}

/* The statistics records of the named columns, or of every column. */
AnalyzeAttrStats **examine_columns(Relation onerel, List *columns, int *attr_cnt)
{
    int n = 0;
    AnalyzeAttrStats **vacattrstats;
    if (columns != NIL) {
        vacattrstats = palloc_array(AnalyzeAttrStats *, list_length(columns));
        ListCell *le;
        foreach (le, columns) {
            char *col = strVal(lfirst(le));
            int i = attnameAttNum(onerel, col, false);
            vacattrstats[n] = examine_attribute(onerel, i);
            if (vacattrstats[n] != nullptr)
                n++;
        }
    } else {
        int natts = onerel->tupleDesc->natts;
        vacattrstats = palloc_array(AnalyzeAttrStats *, natts > 0 ? natts : 1);
        for (int i = 1; i <= natts; i++) {
            vacattrstats[n] = examine_attribute(onerel, i);
            if (vacattrstats[n] != nullptr)
                n++;
        }
    }
    *attr_cnt = n;
    return vacattrstats;
}

/* One index of the analysed table: its key description, the share of
 * sample rows its predicate accepts, and its analysed expression columns. */
struct AnalyzeIndexData {
    IndexInfo *indexInfo;
    double tupleFract;
    AnalyzeAttrStats **vacattrstats;
    int attr_cnt;
};

/* The statistics records of an index's expression columns. */
void examine_index(Relation index, AnalyzeIndexData *thisdata)
{
    IndexInfo *indexInfo = thisdata->indexInfo;
    if (indexInfo->ii_Expressions == NIL)
        return;
    thisdata->vacattrstats = palloc0_array(AnalyzeAttrStats *, indexInfo->ii_NumIndexAttrs);
    ListCell *indexpr_item = list_head(indexInfo->ii_Expressions);
    for (int i = 0; i < indexInfo->ii_NumIndexAttrs; i++) {
        if (indexInfo->ii_KeyAttrNumbers[i] != 0)
            continue;
        if (indexpr_item == nullptr)
            elog(ERROR, "too few entries in indexprs list");
        Node *indexkey = (Node *)lfirst(indexpr_item);
        indexpr_item = lnext(indexpr_item);
        /* A column stored in another type than the expression's (an
         * operator class with a storage type) cannot be analysed. */
        if (exprType(indexkey) != index->tupleDesc->attrs[i]->atttypid)
            continue;
        AnalyzeAttrStats *stats = examine_attribute(index, i + 1);
        if (stats != nullptr)
            thisdata->vacattrstats[thisdata->attr_cnt++] = stats;
    }
}

/* The value of an index expression column in passing sample row rownum. */
Datum ind_fetch_func(AnalyzeAttrStats *stats, int rownum, bool *isNull)
{
    int i = rownum * stats->rowstride;
    *isNull = stats->exprnulls[i];
    return stats->exprvals[i];
}

/* Applies each index's predicate to the sample and computes the statistics
 * of its expression columns from the rows that pass. */
void compute_index_stats(Relation onerel, double totalrows, AnalyzeIndexData *indexdata,
                         int nindexes, HeapTuple *rows, int numrows, MemoryContext col_context)
{
    MemoryContext ind_context =
        AllocSetContextCreate(anl_context, "Analyze Index", 0, 8192, 8 * 1024 * 1024);
    MemoryContext old_context = MemoryContextSwitchTo(ind_context);
    for (int ind = 0; ind < nindexes; ind++) {
        AnalyzeIndexData *thisdata = &indexdata[ind];
        IndexInfo *indexInfo = thisdata->indexInfo;
        int attr_cnt = thisdata->attr_cnt;
        if (attr_cnt == 0 && indexInfo->ii_Predicate == NIL)
            continue;
        ExecutorState *estate = CreateExecutorState();
        ExprContext *econtext = GetPerTupleExprContext(estate);
        TupleTableSlot *slot = MakeSingleTupleTableSlot(RelationGetDescr(onerel));
        econtext->ecxt_scantuple = slot;
        List *predicate = (List *)ExecPrepareExpr((Expr *)indexInfo->ii_Predicate, estate);
        /* Row-major: the analysed columns of one passing row side by side. */
        Datum *exprvals = palloc_array(Datum, numrows * attr_cnt + 1);
        bool *exprnulls = palloc_array(bool, numrows * attr_cnt + 1);
        int numindexrows = 0;
        int tcnt = 0;
        for (int rowno = 0; rowno < numrows; rowno++) {
            CHECK_FOR_INTERRUPTS();
            ResetPerTupleExprContext(estate);
            ExecStoreTuple(rows[rowno], slot, InvalidBuffer, false);
            if (predicate != NIL && !ExecQual(predicate, econtext, false))
                continue;
            numindexrows++;
            if (attr_cnt == 0)
                continue;
            Datum values[INDEX_MAX_KEYS];
            bool isnull[INDEX_MAX_KEYS];
            FormIndexDatum(indexInfo, slot, estate, values, isnull);
            for (int i = 0; i < attr_cnt; i++) {
                AnalyzeAttrStats *stats = thisdata->vacattrstats[i];
                int attnum = stats->attr->attnum;
                /* By-reference values must outlive the per-row context. */
                exprvals[tcnt] = isnull[attnum - 1]
                                     ? (Datum)0
                                     : datumCopy(values[attnum - 1], stats->attrtype->typbyval,
                                                 stats->attrtype->typlen);
                exprnulls[tcnt] = isnull[attnum - 1];
                tcnt++;
            }
        }
        thisdata->tupleFract = numrows > 0 ? (double)numindexrows / (double)numrows : 1.0;
        double totalindexrows = ceil(thisdata->tupleFract * totalrows);
        if (numindexrows > 0) {
            MemoryContextSwitchTo(col_context);
            for (int i = 0; i < attr_cnt; i++) {
                AnalyzeAttrStats *stats = thisdata->vacattrstats[i];
                stats->exprvals = exprvals + i;
                stats->exprnulls = exprnulls + i;
                stats->rowstride = attr_cnt;
                (*stats->compute_stats)(stats, ind_fetch_func, numindexrows, totalindexrows);
                MemoryContextResetAndDeleteChildren(col_context);
            }
            MemoryContextSwitchTo(ind_context);
        }
        ExecDropSingleTupleTableSlot(slot);
        FreeExecutorState(estate);
        MemoryContextResetAndDeleteChildren(ind_context);
    }
    MemoryContextSwitchTo(old_context);
    MemoryContextDelete(ind_context);
}

/* Lets every analysed column, of the table and of its expression indexes,
 * compute its statistics from the sample. */
void compute_column_stats(Relation onerel, AnalyzeAttrStats **vacattrstats, int attr_cnt,
                          AnalyzeIndexData *indexdata, int nindexes, HeapTuple *rows,
                          int numrows, double totalrows)
{
    MemoryContext col_context =
        AllocSetContextCreate(anl_context, "Analyze Column", 0, 8192, 8 * 1024 * 1024);
    MemoryContext old_context = MemoryContextSwitchTo(col_context);
    for (int i = 0; i < attr_cnt; i++) {
        AnalyzeAttrStats *stats = vacattrstats[i];
        stats->rows = rows;
        stats->tupDesc = onerel->tupleDesc;
        (*stats->compute_stats)(stats, std_fetch_func, numrows, totalrows);
        MemoryContextResetAndDeleteChildren(col_context);
    }
    MemoryContextSwitchTo(old_context);
    if (nindexes > 0)
        compute_index_stats(onerel, totalrows, indexdata, nindexes, rows, numrows, col_context);
    MemoryContextDelete(col_context);
}

} // namespace

void analyze_rel(Oid relid, VacuumStmt *vacstmt)
{
    elevel = vacstmt->isVerbose ? INFO : DEBUG2;
    anl_context = CurrentMemoryContext;
    CHECK_FOR_INTERRUPTS();

    if (!SearchSysCacheExists(CACHE_REL_BY_OID, ObjectIdGetDatum(relid), 0, 0, 0))
        return;
    Relation onerel = relation_open(relid, AccessShareLock);
    /* A VACUUM ANALYZE already warned about a relation it skipped. */
    if (!zq_vacuum::may_process(onerel)) {
        if (!vacstmt->doVacuum)
            ereport(WARNING, (errmsg("skipping \"%s\" --- only table or database owner can "
                                     "analyze it",
                                     RelationGetRelationName(onerel))));
        relation_close(onerel, AccessShareLock);
        return;
    }
    if (onerel->classRow->relkind != 'r') {
        if (!vacstmt->doVacuum)
            ereport(WARNING, (errmsg("skipping \"%s\" --- cannot analyze indexes, views, or "
                                     "special system tables",
                                     RelationGetRelationName(onerel))));
        relation_close(onerel, AccessShareLock);
        return;
    }
    /* Statistics of the statistics would be rewritten while read. */
    if (isOtherTempNamespace(RelationGetNamespace(onerel)) ||
        RelationGetRelid(onerel) == ZQ_STATISTIC_RELATION_ID) {
        relation_close(onerel, AccessShareLock);
        return;
    }
    ereport(elevel, (errmsg("analyzing \"%s.%s\"", get_namespace_name(RelationGetNamespace(onerel)),
                            RelationGetRelationName(onerel))));

    int attr_cnt;
    AnalyzeAttrStats **vacattrstats = examine_columns(onerel, vacstmt->columns, &attr_cnt);
    int nindexes;
    Relation *Irel;
    vac_open_indexes(onerel, AccessShareLock, &nindexes, &Irel);
    bool hasindex = nindexes > 0;
    AnalyzeIndexData *indexdata = nindexes > 0 ? palloc0_array(AnalyzeIndexData, nindexes) : nullptr;
    bool analyzableindex = false;
    for (int ind = 0; ind < nindexes; ind++) {
        indexdata[ind].indexInfo = BuildIndexInfo(Irel[ind]);
        indexdata[ind].tupleFract = 1.0;
        if (vacstmt->columns == NIL)
            examine_index(Irel[ind], &indexdata[ind]);
        analyzableindex = analyzableindex || indexdata[ind].attr_cnt > 0;
    }

    if (attr_cnt <= 0 && !analyzableindex) {
        if (!vacstmt->doVacuum)
            zqstat_report_analyze(RelationGetRelid(onerel), onerel->classRow->relisshared, 0, 0);
        vac_close_indexes(nindexes, Irel, AccessShareLock);
        relation_close(onerel, AccessShareLock);
        return;
    }

    int targrows = 100;
    for (int i = 0; i < attr_cnt; i++)
        targrows = std::max(targrows, vacattrstats[i]->minrows);
    for (int ind = 0; ind < nindexes; ind++)
        for (int i = 0; i < indexdata[ind].attr_cnt; i++)
            targrows = std::max(targrows, indexdata[ind].vacattrstats[i]->minrows);
    auto *rows = palloc_array(HeapTuple, targrows);
    double totalrows, totaldeadrows;
    int numrows = acquire_sample_rows(onerel, rows, targrows, &totalrows, &totaldeadrows);
    if (numrows > 0) {
        compute_column_stats(onerel, vacattrstats, attr_cnt, indexdata, nindexes, rows, numrows,
                             totalrows);
        update_attstats(relid, attr_cnt, vacattrstats);
        for (int ind = 0; ind < nindexes; ind++)
            update_attstats(RelationGetRelid(Irel[ind]), indexdata[ind].attr_cnt,
                            indexdata[ind].vacattrstats);
    }

    if (!vacstmt->doVacuum) {
        vac_update_relstats(RelationGetRelid(onerel), RelationGetNumberOfBlocks(onerel), totalrows,
                            hasindex);
        for (int ind = 0; ind < nindexes; ind++)
            vac_update_relstats(RelationGetRelid(Irel[ind]), RelationGetNumberOfBlocks(Irel[ind]),
                                ceil(indexdata[ind].tupleFract * totalrows), false);
        zqstat_report_analyze(RelationGetRelid(onerel), onerel->classRow->relisshared, totalrows,
                              totaldeadrows);
    }
    /* The locks stay until commit. */
    vac_close_indexes(nindexes, Irel, NoLock);
    relation_close(onerel, NoLock);
}
