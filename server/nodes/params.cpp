/*
 * Parameter lists handed to a query (see params.h).
 */
#include "server/nodes/params.h"

#include "server/catalog/lsyscache.h"
#include "server/foundation/elog.h"
#include "server/types/datum.h"

// Copies and searches parameter arrays that carry no length, only a closing PARAM_INVALID entry,
// so both functions walk until they meet it. A copy has its own names and non-null by-reference
// values, independent of the source list. A lookup returns a pointer into the caller's array, not
// a copy, and a miss becomes null or an error as the caller chooses.
ParamListInfo copyParamList(ParamListInfo from)
{
    if (from == NULL)
        return NULL;
    int n = 0;
    while (from[n].kind != PARAM_INVALID)
        n++;
    // One slot beyond the entries counted holds the terminator: two parameters take three slots.
    ParamListInfo result = palloc0_array<ParamListInfoData>((Size)n + 1);
    for (int i = 0; i < n; i++) {
        ParamListInfo src = &from[i];
        ParamListInfo dst = &result[i];
        dst->kind = src->kind;
        dst->name = (src->kind == PARAM_NAMED && src->name) ? pstrdup(src->name) : NULL;
        dst->id = src->id;
        dst->ptype = src->ptype;
        dst->isnull = src->isnull;
        if (src->isnull) {
            // A null's value word need not be meaningful, and datumCopy could follow it as a
            // pointer, so it is carried over as it stands.
            dst->value = src->value;
        } else {
            int16 typLen;
            bool typByVal;
            get_typlenbyval(src->ptype, &typLen, &typByVal);
            dst->value = datumCopy(src->value, typByVal, typLen);
        }
    }
    result[n].kind = PARAM_INVALID;
    return result;
}

ParamListInfo lookupParam(ParamListInfo paramList, int thisParamKind, const char *thisParamName,
                          int thisParamId, bool noError)
{
    if (paramList != NULL) {
        for (; paramList->kind != PARAM_INVALID; paramList++) {
            if (paramList->kind != thisParamKind)
                continue;
            switch (thisParamKind) {
            case PARAM_NAMED:
                // Either name may be null, and strcmp must not be given a null.
                if (paramList->name && thisParamName && strcmp(paramList->name, thisParamName) == 0)
                    return paramList;
                break;
            case PARAM_NUM:
                if (paramList->id == thisParamId)
                    return paramList;
                break;
            default:
                elog(ERROR, "unrecognized paramkind: %d", thisParamKind);
            }
        }
    }
    if (!noError) {
        if (thisParamKind == PARAM_NAMED)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                            errmsg("no value found for parameter \"%s\"", thisParamName)));
        else
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                            errmsg("no value found for parameter %d", thisParamId)));
    }
    return NULL;
}
