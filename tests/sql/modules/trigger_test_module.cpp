/*
 * Trigger functions for the SQL tests of triggers:
 * - trig_log reports each call (trigger, timing, level, operation, rows and
 *   arguments) as a NOTICE and lets the row through unchanged; constraint
 *   triggers, whose names hold their OID, are shown as "constraint";
 * - trig_append(column, suffix) appends suffix to a text column of the row
 *   to be stored, so that chained BEFORE ROW triggers show their order and
 *   what each one received;
 * - trig_skip suppresses the row (returns no row);
 * - trig_return_row returns a row even from a statement call;
 * - trig_sql runs its first argument as SQL, so that a trigger can cause
 *   further events.
 */
#include <cstring>

#include "server/access/common/heaptuple.h"
#include "server/access/common/tupdesc.h"
#include "server/commands/trigger.h"
#include "server/executor/spi.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/stringinfo.h"

namespace
{

TriggerCallData *trigger_data(FunctionCallInfo fcinfo, const char *fname)
{
    if (!CALLED_AS_TRIGGER(fcinfo))
        elog(ERROR, "%s: not called by the trigger manager", fname);
    return (TriggerCallData *)fcinfo->context;
}

/* "(v1,v2,...)" of a row. */
void append_row(StringInfo buf, HeapTuple tuple, TupleDesc tupdesc)
{
    appendStringInfoChar(buf, '(');
    for (int i = 1; i <= tupdesc->natts; i++) {
        char *value = SPI_getvalue(tuple, tupdesc, i);
        appendStringInfo(buf, "%s%s", i > 1 ? "," : "", value != nullptr ? value : "null");
    }
    appendStringInfoChar(buf, ')');
}

/* The row a BEFORE ROW trigger hands on: the new row of an UPDATE, else
 * the trigger row; none for statement calls. */
HeapTuple row_to_return(TriggerCallData *data)
{
    if (!TRIGGER_FIRED_FOR_ROW(data->tg_event))
        return nullptr;
    return TRIGGER_FIRED_BY_UPDATE(data->tg_event) ? data->tg_newtuple : data->tg_trigtuple;
}

const char *operation_name(TriggerEvent event)
{
    if (TRIGGER_FIRED_BY_INSERT(event))
        return "INSERT";
    if (TRIGGER_FIRED_BY_DELETE(event))
        return "DELETE";
    return "UPDATE";
}

} // namespace

ZQ_FUNCTION_INFO_V1(trig_log)
extern "C" Datum trig_log(ZQ_FUNCTION_ARGS)
{
    TriggerCallData *data = trigger_data(fcinfo, "trig_log");
    TupleDesc tupdesc = RelationGetDescr(data->tg_relation);
    StringInfoData buf;
    initStringInfo(&buf);
    const char *name = data->tg_trigger->tgisconstraint ? "constraint" : data->tg_trigger->tgname;
    appendStringInfo(&buf, "%s %s %s %s on %s", name,
                     TRIGGER_FIRED_BEFORE(data->tg_event) ? "BEFORE" : "AFTER",
                     TRIGGER_FIRED_FOR_ROW(data->tg_event) ? "ROW" : "STATEMENT",
                     operation_name(data->tg_event), RelationGetRelationName(data->tg_relation));
    if (data->tg_trigtuple != nullptr) {
        appendStringInfoChar(&buf, ' ');
        append_row(&buf, data->tg_trigtuple, tupdesc);
    }
    if (data->tg_newtuple != nullptr) {
        appendStringInfoString(&buf, " -> ");
        append_row(&buf, data->tg_newtuple, tupdesc);
    }
    for (int i = 0; i < data->tg_trigger->tgnargs; i++)
        appendStringInfo(&buf, " [%s]", data->tg_trigger->tgargs[i]);
    ereport(NOTICE, (errmsg("%s", buf.data)));
    return PointerGetDatum(row_to_return(data));
}

ZQ_FUNCTION_INFO_V1(trig_append)
extern "C" Datum trig_append(ZQ_FUNCTION_ARGS)
{
    TriggerCallData *data = trigger_data(fcinfo, "trig_append");
    HeapTuple row = row_to_return(data);
    if (row == nullptr || data->tg_trigger->tgnargs != 2)
        elog(ERROR, "trig_append: a BEFORE ROW trigger with a column and a suffix");
    TupleDesc tupdesc = RelationGetDescr(data->tg_relation);
    const char *column = data->tg_trigger->tgargs[0];
    int attnum = SPI_fnumber(tupdesc, column);
    if (attnum <= 0)
        elog(ERROR, "trig_append: no column \"%s\"", column);
    char *value = SPI_getvalue(row, tupdesc, attnum);
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfo(&buf, "%s%s", value != nullptr ? value : "", data->tg_trigger->tgargs[1]);
    Datum newval = DirectFunctionCall1(textin, CStringGetDatum(buf.data));
    char nulls = ' ';
    if (SPI_connect() < 0)
        elog(ERROR, "trig_append: SPI_connect failed");
    HeapTuple result = SPI_modifytuple(data->tg_relation, row, 1, &attnum, &newval, &nulls);
    /* The new row must outlive the connection's memory. */
    SPI_finish();
    if (result == nullptr)
        elog(ERROR, "trig_append: SPI_modifytuple failed");
    return PointerGetDatum(result);
}

ZQ_FUNCTION_INFO_V1(trig_skip)
extern "C" Datum trig_skip(ZQ_FUNCTION_ARGS)
{
    trigger_data(fcinfo, "trig_skip");
    return PointerGetDatum(nullptr);
}

ZQ_FUNCTION_INFO_V1(trig_return_row)
extern "C" Datum trig_return_row(ZQ_FUNCTION_ARGS)
{
    TriggerCallData *data = trigger_data(fcinfo, "trig_return_row");
    HeapTuple row = row_to_return(data);
    if (row != nullptr)
        return PointerGetDatum(row);
    /* A row of no columns. */
    return PointerGetDatum(heap_formtuple(CreateTemplateTupleDesc(0, false), nullptr, nullptr));
}

ZQ_FUNCTION_INFO_V1(trig_sql)
extern "C" Datum trig_sql(ZQ_FUNCTION_ARGS)
{
    TriggerCallData *data = trigger_data(fcinfo, "trig_sql");
    if (data->tg_trigger->tgnargs < 1)
        elog(ERROR, "trig_sql: a statement to run is needed");
    if (SPI_connect() < 0)
        elog(ERROR, "trig_sql: SPI_connect failed");
    if (SPI_exec(data->tg_trigger->tgargs[0], 0) < 0)
        elog(ERROR, "trig_sql: \"%s\" failed", data->tg_trigger->tgargs[0]);
    SPI_finish();
    return PointerGetDatum(row_to_return(data));
}
