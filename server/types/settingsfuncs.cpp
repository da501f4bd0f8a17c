/*
 * show_all_settings(): every setting not hidden from SHOW ALL as a row of
 * ten text columns (name, setting, category, short_desc, extra_desc,
 * context, vartype, source, min_val, max_val), the rows of the zq_settings
 * view.  A setting shown only to superusers is left out for other roles.
 */
#include <cstring>

#include "server/access/common/heaptuple.h"
#include "server/access/common/tupdesc.h"
#include "server/catalog/catalog_oids.h"
#include "server/executor/tuptable.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/executor/funcapi.h"
#include "server/foundation/guc.h"
#include "server/foundation/memutils.h"

namespace
{

constexpr int kSettingColumns = 10;

TupleDesc settings_tupdesc()
{
    static const char *const names[kSettingColumns] = {
        "name",       "setting", "category", "short_desc", "extra_desc",
        "context",    "vartype", "source",   "min_val",    "max_val"};
    TupleDesc tupdesc = CreateTemplateTupleDesc(kSettingColumns, false);
    for (int i = 0; i < kSettingColumns; i++)
        TupleDescInitEntry(tupdesc, (AttrNumber)(i + 1), names[i], TEXTOID, -1, 0);
    return BlessTupleDesc(tupdesc);
}

/* The next setting to show at or after *next, or -1. */
int next_shown_setting(int *next, const char **values)
{
    int count = GetNumConfigOptions();
    while (*next < count) {
        int varnum = (*next)++;
        bool noshow;
        GetConfigOptionByNum(varnum, values, &noshow);
        if (!noshow)
            return varnum;
    }
    return -1;
}

} // namespace

Datum show_all_settings(ZQ_FUNCTION_ARGS)
{
    if (fcinfo->flinfo->fn_extra == nullptr) {
        MultiFuncCallContext *funcctx = init_MultiFuncCall(fcinfo);
        MemoryContext oldcontext = MemoryContextSwitchTo(funcctx->multi_call_memory_ctx);
        funcctx->attinmeta = TupleDescGetAttInMetadata(settings_tupdesc());
        funcctx->user_fctx = palloc0(sizeof(int));
        MemoryContextSwitchTo(oldcontext);
    }
    MultiFuncCallContext *funcctx = per_MultiFuncCall(fcinfo);
    auto *next = static_cast<int *>(funcctx->user_fctx);
    auto *rsi = reinterpret_cast<SetResultInfo *>(fcinfo->resultinfo);
    const char *values[kSettingColumns] = {};
    if (next_shown_setting(next, values) >= 0) {
        funcctx->call_cntr++;
        rsi->isDone = ExprMultipleResult;
        auto *attinmeta = static_cast<AttInMetadata *>(funcctx->attinmeta);
        HeapTuple tuple = BuildTupleFromCStrings(attinmeta, const_cast<char **>(values));
        return heap_copy_tuple_as_datum(tuple, attinmeta->tupdesc->tdtypeid,
                                        attinmeta->tupdesc->tdtypmod);
    }
    end_MultiFuncCall(fcinfo, funcctx);
    rsi->isDone = ExprEndResult;
    ZQ_RETURN_NULL();
}
