/*
 * Parameter lists: the values handed to a query for its Param nodes.
 *
 * A contiguous array of entries ended by one whose kind is PARAM_INVALID.
 * Entries of kind PARAM_NAMED are found by name, PARAM_NUM by id.
 */
#ifndef ZQ_NODES_PARAMS_H
#define ZQ_NODES_PARAMS_H

#include "server/nodes/nodestructs.h"

typedef struct ParamListInfoData {
    int kind;   /* PARAM_NAMED, PARAM_NUM, or PARAM_INVALID at the end */
    char *name; /* PARAM_NAMED only */
    int id;     /* PARAM_NUM only */
    Oid ptype;  /* the parameter's type */
    bool isnull;
    Datum value;
} ParamListInfoData;

typedef ParamListInfoData *ParamListInfo;

/* Deep copy (by-reference values duplicated); null gives null. */
ParamListInfo copyParamList(ParamListInfo from);

/* The first entry of the kind with that name or id; null (with noError) or
 * ERROR "no value found for parameter ..." when there is none. */
ParamListInfo lookupParam(ParamListInfo paramList, int thisParamKind, const char *thisParamName,
                          int thisParamId, bool noError);

#endif
