/*
 * SHOW and SHOW ALL: the values of settings as rows of text sent to a
 * result destination, and the row descriptions they have.
 *
 * SHOW of one setting is one row of one text column named with the
 * setting's canonical name; SHOW ALL is one row per setting in name order
 * (name, setting, description), without the hidden ones and, for other
 * users than superusers, without the ones only superusers may read.
 */
#include "server/access/common/tupdesc.h"
#include "server/catalog/catalog_oids.h"
#include "server/executor/executor.h"
#include "server/foundation/guc.h"
#include "server/foundation/guc_tables.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc.h"
#include "server/foundation/ps_status.h"

namespace
{

TupleDesc show_all_descriptor(void)
{
    TupleDesc tupdesc = CreateTemplateTupleDesc(3, false);
    TupleDescInitEntry(tupdesc, 1, "name", TEXTOID, -1, 0);
    TupleDescInitEntry(tupdesc, 2, "setting", TEXTOID, -1, 0);
    TupleDescInitEntry(tupdesc, 3, "description", TEXTOID, -1, 0);
    return tupdesc;
}

TupleDesc show_one_descriptor(const char *varname)
{
    TupleDesc tupdesc = CreateTemplateTupleDesc(1, false);
    TupleDescInitEntry(tupdesc, 1, varname, TEXTOID, -1, 0);
    return tupdesc;
}

} // namespace

void ShowGUCConfigOption(const char *name, DestReceiver *dest)
{
    const char *varname;
    char *value = GetConfigOptionByName(name, &varname);
    TupOutputState *tstate = begin_tup_output_tupdesc(dest, show_one_descriptor(varname));
    const char *values[1] = {value};
    do_tup_output(tstate, values);
    end_tup_output(tstate);
}

void ShowAllGUCConfig(DestReceiver *dest)
{
    bool am_superuser = superuser();
    TupOutputState *tstate = begin_tup_output_tupdesc(dest, show_all_descriptor());
    GucVariable **variables = get_guc_variables();
    int count = GetNumConfigOptions();
    for (int i = 0; i < count; i++) {
        GucVariable *conf = variables[i];
        if ((conf->flags & GUCFLAG_HIDE_IN_SHOW_ALL) ||
            ((conf->flags & GUCFLAG_SUPERUSER_VIEW) && !am_superuser))
            continue;
        const char *values[3] = {conf->name, _ShowOption(conf), conf->short_desc};
        do_tup_output(tstate, values);
    }
    end_tup_output(tstate);
}

void GetZQVariable(const char *name, DestReceiver *dest)
{
    if (guc_name_compare(name, "all") == 0)
        ShowAllGUCConfig(dest);
    else
        ShowGUCConfigOption(name, dest);
}

TupleDesc GetZQVariableResultDesc(const char *name)
{
    if (guc_name_compare(name, "all") == 0)
        return show_all_descriptor();
    const char *varname;
    (void)GetConfigOptionByName(name, &varname);
    return show_one_descriptor(varname);
}
