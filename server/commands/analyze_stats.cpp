/*
 * The statistics of one column from ANALYZE's sample (see analyze.h): the
 * null fraction, the average width, the number of distinct values (the
 * Haas-Stokes estimator when the sample cannot tell), the most common
 * values, an equal-frequency histogram of the others and the correlation
 * of value order with physical order; and their zq_statistic rows.
 *
 * Types with only "=" get compute_minimal_stats (a bounded track list,
 * quadratic in the target); sortable types get compute_scalar_stats, which
 * sorts once and finds groups of equal values from the comparisons the
 * sort itself makes.  Comparison functions may raise an ERROR, so the sort
 * is the exception-safe one of port/.  Values wider than
 * WIDTH_THRESHOLD bytes are counted but never compared.
 */
#include <algorithm>
#include <cmath>

#include "port/zq_sort.h"
#include "server/access/heap/heapam.h"
#include "server/access/heap/tuptoaster.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/indexing.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/syscache.h"
#include "server/commands/analyze.h"
#include "server/commands/vacuum.h"
#include "server/executor/sort/tuplesort.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/memutils.h"
#include "server/parser/parse_oper.h"
#include "server/types/array.h"
#include "server/types/datum.h"

namespace
{

/* Values wider than this (uncompressed) are not compared. */
constexpr Size WIDTH_THRESHOLD = 1024;

typedef struct StdAnalyzeData {
    Oid eqopr;  /* "=" of the type */
    Oid eqfunc; /* its function */
    Oid ltopr;  /* "<" of the type, 0 when none */
} StdAnalyzeData;

typedef struct ScalarItem {
    Datum value;
    int tupno; /* position in the sample */
} ScalarItem;

typedef struct ScalarMCVItem {
    int count;
    int first; /* first index of the group in the sorted values */
} ScalarMCVItem;

/* What compare_scalars needs besides the two items. */
typedef struct CompareScalarsContext {
    FmgrInfo *cmpFn;
    SortFunctionKind cmpFlag;
    int *tupnoLink;
} CompareScalarsContext;

/* What the first pass over the sample found of one value. */
struct ValueScan {
    int null_cnt = 0;
    int nonnull_cnt = 0;
    int toowide_cnt = 0;
    double total_width = 0;
};

/* Reads row i's value, counts nulls and widths, and returns whether the
 * value is to be compared; *value is then detoasted. */
bool scan_value(AnalyzeAttrStats *stats, AnalyzeAttrFetchFunc fetchfunc, int i, ValueScan *scan,
                Datum *value)
{
    bool is_varlena = !stats->attrtype->typbyval && stats->attrtype->typlen == -1;
    bool is_varwidth = !stats->attrtype->typbyval && stats->attrtype->typlen < 0;
    bool isnull;
    vacuum_delay_point();
    *value = fetchfunc(stats, i, &isnull);
    if (isnull) {
        scan->null_cnt++;
        return false;
    }
    scan->nonnull_cnt++;
    if (is_varlena) {
        scan->total_width += VARSIZE(DatumGetPointer(*value));
        if (toast_raw_datum_size(*value) > WIDTH_THRESHOLD) {
            scan->toowide_cnt++;
            return false;
        }
        *value = PointerGetDatum(ZQ_DETOAST_DATUM(*value));
    } else if (is_varwidth) {
        scan->total_width += strlen(DatumGetCString(*value)) + 1;
    }
    return true;
}

/* Null fraction and width of the column from the first pass. */
void set_width_stats(AnalyzeAttrStats *stats, const ValueScan &scan, int samplerows)
{
    bool is_varwidth = !stats->attrtype->typbyval && stats->attrtype->typlen < 0;
    stats->stanullfrac = (float4)((double)scan.null_cnt / (double)samplerows);
    if (is_varwidth)
        stats->stawidth =
            scan.nonnull_cnt > 0 ? (int32)(scan.total_width / (double)scan.nonnull_cnt) : 0;
    else
        stats->stawidth = stats->attrtype->typlen;
}

/* A column that held only nulls. */
void set_all_null_stats(AnalyzeAttrStats *stats)
{
    bool is_varwidth = !stats->attrtype->typbyval && stats->attrtype->typlen < 0;
    stats->stats_valid = true;
    stats->stanullfrac = 1.0;
    stats->stawidth = is_varwidth ? 0 : stats->attrtype->typlen;
    stats->stadistinct = 0.0;
}

/* The Haas-Stokes estimate of distinct values from d distinct values in
 * the sample of which f1 occurred once, clamped to [d, totalrows]. */
double haas_stokes(int samplerows, double totalrows, int f1, int d)
{
    double numer = (double)samplerows * (double)d;
    double denom = (double)(samplerows - f1) + (double)f1 * (double)samplerows / totalrows;
    double stadistinct = numer / denom;
    if (stadistinct < (double)d)
        stadistinct = (double)d;
    if (stadistinct > totalrows)
        stadistinct = totalrows;
    return floor(stadistinct + 0.5);
}

/* An estimate above a tenth of the rows scales with the table. */
float4 scale_distinct(double stadistinct, double totalrows)
{
    if (stadistinct > 0.1 * totalrows)
        return (float4)(-(stadistinct / totalrows));
    return (float4)stadistinct;
}

/* The least count an MCV needs: 1.25 x the average count, at least 2. */
double min_mcv_count(float4 stadistinct, int samplerows, double totalrows)
{
    double ndistinct = stadistinct;
    if (ndistinct < 0)
        ndistinct = -ndistinct * totalrows;
    double avgcount = (double)samplerows / ndistinct;
    double mincount = avgcount * 1.25;
    if (mincount < 2)
        mincount = 2;
    return mincount;
}

/* Fills slot `slot` with the MCV list (values copied into anl_context). */
void store_mcv_slot(AnalyzeAttrStats *stats, int slot, const Oid eqopr, Datum *values,
                    const int *counts, int num_mcv, int samplerows)
{
    MemoryContext old_context = MemoryContextSwitchTo(stats->anl_context);
    auto *mcv_values = palloc_array(Datum, num_mcv);
    auto *mcv_freqs = palloc_array(float4, num_mcv);
    for (int i = 0; i < num_mcv; i++) {
        mcv_values[i] = datumCopy(values[i], stats->attrtype->typbyval, stats->attrtype->typlen);
        mcv_freqs[i] = (float4)((double)counts[i] / (double)samplerows);
    }
    MemoryContextSwitchTo(old_context);
    stats->stakind[slot] = STATISTIC_KIND_MCV;
    stats->staop[slot] = eqopr;
    stats->stanumbers[slot] = mcv_freqs;
    stats->numnumbers[slot] = num_mcv;
    stats->stavalues[slot] = mcv_values;
    stats->numvalues[slot] = num_mcv;
}

typedef struct TrackItem {
    Datum value;
    int count;
} TrackItem;

void compute_minimal_stats(AnalyzeAttrStats *stats, AnalyzeAttrFetchFunc fetchfunc, int samplerows,
                           double totalrows)
{
    auto *mystats = (StdAnalyzeData *)stats->extra_data;
    int num_mcv = stats->attr->attstattarget;
    int track_max = std::max(2 * num_mcv, 10);
    auto *track = palloc_array(TrackItem, track_max);
    int track_cnt = 0;
    FmgrInfo f_cmpeq;
    fmgr_info(mystats->eqfunc, &f_cmpeq);

    ValueScan scan;
    for (int i = 0; i < samplerows; i++) {
        Datum value;
        if (!scan_value(stats, fetchfunc, i, &scan, &value))
            continue;
        bool match = false;
        int firstcount1 = track_cnt;
        int j;
        for (j = 0; j < track_cnt; j++) {
            if (DatumGetBool(FunctionCall2(&f_cmpeq, value, track[j].value))) {
                match = true;
                break;
            }
            if (j < firstcount1 && track[j].count == 1)
                firstcount1 = j;
        }
        if (match) {
            track[j].count++;
            /* Keep the list in descending count order. */
            while (j > 0 && track[j].count > track[j - 1].count) {
                std::swap(track[j], track[j - 1]);
                j--;
            }
        } else {
            if (track_cnt < track_max)
                track_cnt++;
            for (j = track_cnt - 1; j > firstcount1; j--)
                track[j] = track[j - 1];
            if (firstcount1 < track_cnt) {
                track[firstcount1].value = value;
                track[firstcount1].count = 1;
            }
        }
    }

    if (scan.nonnull_cnt == 0) {
        if (scan.null_cnt > 0)
            set_all_null_stats(stats);
        return;
    }
    stats->stats_valid = true;
    set_width_stats(stats, scan, samplerows);

    int nmultiple = 0, summultiple = 0;
    for (int i = 0; i < track_cnt; i++) {
        if (track[i].count == 1)
            break;
        nmultiple++;
        summultiple += track[i].count;
    }
    if (nmultiple == 0) {
        stats->stadistinct = -1.0;
    } else if (track_cnt < track_max && scan.toowide_cnt == 0 && nmultiple == track_cnt) {
        stats->stadistinct = (float4)track_cnt;
    } else {
        int f1 = scan.nonnull_cnt - summultiple;
        int d = f1 + nmultiple;
        stats->stadistinct = scale_distinct(haas_stokes(samplerows, totalrows, f1, d), totalrows);
    }

    if (track_cnt < track_max && scan.toowide_cnt == 0 && stats->stadistinct > 0 &&
        track_cnt <= num_mcv) {
        num_mcv = track_cnt;
    } else {
        double mincount = min_mcv_count(stats->stadistinct, samplerows, totalrows);
        num_mcv = std::min(num_mcv, track_cnt);
        for (int i = 0; i < num_mcv; i++) {
            if (track[i].count < mincount) {
                num_mcv = i;
                break;
            }
        }
    }
    if (num_mcv > 0) {
        auto *values = palloc_array(Datum, num_mcv);
        auto *counts = palloc_array(int, num_mcv);
        for (int i = 0; i < num_mcv; i++) {
            values[i] = track[i].value;
            counts[i] = track[i].count;
        }
        store_mcv_slot(stats, 0, mystats->eqopr, values, counts, num_mcv, samplerows);
    }
}

/* Orders by value; equal values record the later position in each other's
 * duplicate link and fall back to sample order, so that afterwards the
 * last item of each group is the one whose link points to itself. */
int compare_scalars(const void *a, const void *b, void *arg)
{
    auto *cxt = (CompareScalarsContext *)arg;
    auto *ia = (const ScalarItem *)a;
    auto *ib = (const ScalarItem *)b;
    int32 compare = ApplySortFunction(cxt->cmpFn, cxt->cmpFlag, ia->value, false, ib->value, false);
    if (compare != 0)
        return compare;
    int ta = ia->tupno, tb = ib->tupno;
    if (cxt->tupnoLink[ta] < tb)
        cxt->tupnoLink[ta] = tb;
    if (cxt->tupnoLink[tb] < ta)
        cxt->tupnoLink[tb] = ta;
    return ta - tb;
}

int compare_mcvs(const void *a, const void *b)
{
    int da = ((const ScalarMCVItem *)a)->first;
    int db = ((const ScalarMCVItem *)b)->first;
    return da - db;
}

/* The MCV groups of the sorted values: groups of more than one value, the
 * most frequent first; also the number of distinct and of repeated values
 * and the x-y sum for the correlation. */
int find_groups(ScalarItem *values, int values_cnt, const int *tupnoLink, ScalarMCVItem *track,
                int num_mcv, int *ndistinct, int *nmultiple, double *corr_xysum)
{
    int track_cnt = 0, dups_cnt = 0;
    *ndistinct = 0;
    *nmultiple = 0;
    *corr_xysum = 0;
    for (int i = 0; i < values_cnt; i++) {
        int tupno = values[i].tupno;
        *corr_xysum += ((double)i) * ((double)tupno);
        dups_cnt++;
        if (tupnoLink[tupno] != tupno)
            continue;
        /* The end of a group of dups_cnt equal values. */
        (*ndistinct)++;
        if (dups_cnt > 1) {
            (*nmultiple)++;
            if (track_cnt < num_mcv || dups_cnt > track[track_cnt - 1].count) {
                int j;
                if (track_cnt < num_mcv)
                    track_cnt++;
                for (j = track_cnt - 1; j > 0; j--) {
                    if (dups_cnt <= track[j - 1].count)
                        break;
                    track[j] = track[j - 1];
                }
                track[j].count = dups_cnt;
                track[j].first = i + 1 - dups_cnt;
            }
        }
        dups_cnt = 0;
    }
    return track_cnt;
}

/* The histogram bounds of the values left after removing the MCV groups;
 * values is compacted in place. */
void store_histogram_slot(AnalyzeAttrStats *stats, int slot, Oid ltopr, ScalarItem *values,
                          int values_cnt, ScalarMCVItem *track, int num_mcv, int num_hist)
{
    if (num_mcv > 0) {
        zq_qsort(track, num_mcv, sizeof(ScalarMCVItem), compare_mcvs);
        int src = 0, dest = 0, j = 0;
        while (src < values_cnt) {
            int ncopy;
            if (j < num_mcv) {
                int first = track[j].first;
                if (src >= first) {
                    src = first + track[j].count;
                    j++;
                    continue;
                }
                ncopy = first - src;
            } else {
                ncopy = values_cnt - src;
            }
            memmove(&values[dest], &values[src], ncopy * sizeof(ScalarItem));
            src += ncopy;
            dest += ncopy;
        }
        values_cnt = dest;
    }
    MemoryContext old_context = MemoryContextSwitchTo(stats->anl_context);
    auto *hist_values = palloc_array(Datum, num_hist);
    for (int i = 0; i < num_hist; i++) {
        int pos = (int)(((double)i * (values_cnt - 1)) / (num_hist - 1));
        hist_values[i] =
            datumCopy(values[pos].value, stats->attrtype->typbyval, stats->attrtype->typlen);
    }
    MemoryContextSwitchTo(old_context);
    stats->stakind[slot] = STATISTIC_KIND_HISTOGRAM;
    stats->staop[slot] = ltopr;
    stats->stavalues[slot] = hist_values;
    stats->numvalues[slot] = num_hist;
}

void store_correlation_slot(AnalyzeAttrStats *stats, int slot, Oid ltopr, int values_cnt,
                            double corr_xysum)
{
    double corrs = ((double)(values_cnt - 1)) * ((double)values_cnt) / 2.0;
    double corr_x2sum =
        ((double)(values_cnt - 1)) * ((double)values_cnt) * (double)(2 * values_cnt - 1) / 6.0;
    MemoryContext old_context = MemoryContextSwitchTo(stats->anl_context);
    auto *corrs_arr = palloc_array(float4, 1);
    MemoryContextSwitchTo(old_context);
    corrs_arr[0] = (float4)((values_cnt * corr_xysum - corrs * corrs) /
                            (values_cnt * corr_x2sum - corrs * corrs));
    stats->stakind[slot] = STATISTIC_KIND_CORRELATION;
    stats->staop[slot] = ltopr;
    stats->stanumbers[slot] = corrs_arr;
    stats->numnumbers[slot] = 1;
}

void compute_scalar_stats(AnalyzeAttrStats *stats, AnalyzeAttrFetchFunc fetchfunc, int samplerows,
                          double totalrows)
{
    auto *mystats = (StdAnalyzeData *)stats->extra_data;
    int num_mcv = stats->attr->attstattarget;
    int num_bins = stats->attr->attstattarget;
    auto *values = palloc_array(ScalarItem, samplerows);
    auto *tupnoLink = palloc_array(int, samplerows);
    auto *track = palloc_array(ScalarMCVItem, num_mcv);

    RegProcedure cmpFn;
    SortFunctionKind cmpFlag;
    SelectSortFunction(mystats->ltopr, &cmpFn, &cmpFlag);
    FmgrInfo f_cmpfn;
    fmgr_info(cmpFn, &f_cmpfn);

    ValueScan scan;
    int values_cnt = 0;
    for (int i = 0; i < samplerows; i++) {
        Datum value;
        if (!scan_value(stats, fetchfunc, i, &scan, &value))
            continue;
        values[values_cnt].value = value;
        values[values_cnt].tupno = values_cnt;
        tupnoLink[values_cnt] = values_cnt;
        values_cnt++;
    }

    if (values_cnt == 0) {
        /* Only nulls: valid; only too-wide values: nothing to say. */
        if (scan.nonnull_cnt == 0 && scan.null_cnt > 0)
            set_all_null_stats(stats);
        return;
    }
    stats->stats_valid = true;
    set_width_stats(stats, scan, samplerows);

    CompareScalarsContext cxt = {&f_cmpfn, cmpFlag, tupnoLink};
    zq_qsort_arg(values, values_cnt, sizeof(ScalarItem), compare_scalars, &cxt);

    int ndistinct, nmultiple;
    double corr_xysum;
    int track_cnt = find_groups(values, values_cnt, tupnoLink, track, num_mcv, &ndistinct,
                                &nmultiple, &corr_xysum);
    if (nmultiple == 0) {
        stats->stadistinct = -1.0;
    } else if (scan.toowide_cnt == 0 && nmultiple == ndistinct) {
        stats->stadistinct = (float4)ndistinct;
    } else {
        int f1 = ndistinct - nmultiple + scan.toowide_cnt;
        int d = f1 + nmultiple;
        stats->stadistinct = scale_distinct(haas_stokes(samplerows, totalrows, f1, d), totalrows);
    }

    if (track_cnt == ndistinct && scan.toowide_cnt == 0 && stats->stadistinct > 0 &&
        track_cnt <= num_mcv) {
        num_mcv = track_cnt;
    } else {
        double mincount = min_mcv_count(stats->stadistinct, samplerows, totalrows);
        /* Values frequent enough to fill a histogram bin stay MCVs. */
        double maxmincount = (double)samplerows / (double)num_bins;
        if (mincount > maxmincount)
            mincount = maxmincount;
        num_mcv = std::min(num_mcv, track_cnt);
        for (int i = 0; i < num_mcv; i++) {
            if (track[i].count < mincount) {
                num_mcv = i;
                break;
            }
        }
    }

    int slot_idx = 0;
    if (num_mcv > 0) {
        auto *mcv_values = palloc_array(Datum, num_mcv);
        auto *counts = palloc_array(int, num_mcv);
        for (int i = 0; i < num_mcv; i++) {
            mcv_values[i] = values[track[i].first].value;
            counts[i] = track[i].count;
        }
        store_mcv_slot(stats, slot_idx++, mystats->eqopr, mcv_values, counts, num_mcv, samplerows);
    }
    int num_hist = ndistinct - num_mcv;
    if (num_hist > num_bins)
        num_hist = num_bins + 1;
    if (num_hist >= 2)
        store_histogram_slot(stats, slot_idx++, mystats->ltopr, values, values_cnt, track, num_mcv,
                             num_hist);
    if (values_cnt > 1)
        store_correlation_slot(stats, slot_idx++, mystats->ltopr, values_cnt, corr_xysum);
}

/* A float4[] of the numbers. */
Datum float4_array(const float4 *numbers, int n)
{
    auto *numdatums = palloc_array(Datum, n);
    for (int i = 0; i < n; i++)
        numdatums[i] = Float4GetDatum(numbers[i]);
    int16 typlen;
    bool typbyval;
    char typalign;
    get_typlenbyvalalign(FLOAT4OID, &typlen, &typbyval, &typalign);
    return PointerGetDatum(construct_array(numdatums, n, FLOAT4OID, typlen, typbyval, typalign));
}

/* The 21 columns of the column's zq_statistic row. */
void form_statistic_values(Oid relid, AnalyzeAttrStats *stats, Datum *values, char *nulls)
{
    for (int i = 0; i < Natts_zq_statistic; i++) {
        values[i] = 0;
        nulls[i] = ' ';
    }
    int i = 0;
    values[i++] = ObjectIdGetDatum(relid);
    values[i++] = Int16GetDatum(stats->attr->attnum);
    values[i++] = Float4GetDatum(stats->stanullfrac);
    values[i++] = Int32GetDatum(stats->stawidth);
    values[i++] = Float4GetDatum(stats->stadistinct);
    for (int k = 0; k < STATISTIC_NUM_SLOTS; k++)
        values[i++] = Int16GetDatum(stats->stakind[k]);
    for (int k = 0; k < STATISTIC_NUM_SLOTS; k++)
        values[i++] = ObjectIdGetDatum(stats->staop[k]);
    for (int k = 0; k < STATISTIC_NUM_SLOTS; k++, i++) {
        if (stats->numnumbers[k] > 0)
            values[i] = float4_array(stats->stanumbers[k], stats->numnumbers[k]);
        else
            nulls[i] = 'n';
    }
    for (int k = 0; k < STATISTIC_NUM_SLOTS; k++, i++) {
        if (stats->numvalues[k] > 0)
            values[i] = PointerGetDatum(construct_array(
                stats->stavalues[k], stats->numvalues[k], stats->attr->atttypid,
                stats->attrtype->typlen, stats->attrtype->typbyval, stats->attrtype->typalign));
        else
            nulls[i] = 'n';
    }
    Assert(i == Natts_zq_statistic);
}

} // namespace

bool std_typanalyze(AnalyzeAttrStats *stats)
{
    Form_zq_attribute attr = stats->attr;
    if (attr->attstattarget < 0)
        attr->attstattarget = default_statistics_target;

    Operator func_operator = equality_oper(attr->atttypid, true);
    if (func_operator == nullptr)
        return false;
    Oid eqopr = oprid(func_operator);
    Oid eqfunc = oprfuncid(func_operator);
    ReleaseSysCache(func_operator);
    if (!OidIsValid(eqfunc))
        return false;
    Oid ltopr = InvalidOid;
    func_operator = ordering_oper(attr->atttypid, true);
    if (func_operator != nullptr) {
        ltopr = oprid(func_operator);
        ReleaseSysCache(func_operator);
    }

    auto *mystats = palloc_object(StdAnalyzeData);
    mystats->eqopr = eqopr;
    mystats->eqfunc = eqfunc;
    mystats->ltopr = ltopr;
    stats->extra_data = mystats;
    stats->compute_stats = OidIsValid(ltopr) ? compute_scalar_stats : compute_minimal_stats;
    stats->minrows = 300 * attr->attstattarget;
    return true;
}

void update_attstats(Oid relid, int natts, AnalyzeAttrStats **vacattrstats)
{
    if (natts <= 0)
        return;
    Relation sd = heap_open(ZQ_STATISTIC_RELATION_ID, RowExclusiveLock);
    for (int attno = 0; attno < natts; attno++) {
        AnalyzeAttrStats *stats = vacattrstats[attno];
        if (!stats->stats_valid)
            continue;
        Datum values[Natts_zq_statistic];
        char nulls[Natts_zq_statistic];
        char replaces[Natts_zq_statistic];
        form_statistic_values(relid, stats, values, nulls);
        memset(replaces, 'r', sizeof(replaces));

        HeapTuple oldtup = SearchSysCache(CACHE_STAT_BY_REL_ATT, ObjectIdGetDatum(relid),
                                          Int16GetDatum(stats->attr->attnum), 0, 0);
        HeapTuple stup;
        if (HeapTupleIsValid(oldtup)) {
            stup = heap_modifytuple(oldtup, RelationGetDescr(sd), values, nulls, replaces);
            ReleaseSysCache(oldtup);
            simple_heap_update(sd, &stup->t_self, stup);
        } else {
            stup = heap_formtuple(RelationGetDescr(sd), values, nulls);
            simple_heap_insert(sd, stup);
        }
        CatalogUpdateIndexes(sd, stup);
        heap_freetuple(stup);
    }
    heap_close(sd, RowExclusiveLock);
}
