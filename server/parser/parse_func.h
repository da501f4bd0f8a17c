/*
 * Function call resolution: choosing one function among the candidates of
 * a name by exact match or by the heuristics over coercibility, type
 * categories and preferred types; calls written as type conversions or as
 * column selections; exact lookups by signature for DDL.
 */
#ifndef ZQ_PARSER_PARSE_FUNC_H
#define ZQ_PARSER_PARSE_FUNC_H

#include "server/catalog/namespace.h"
#include "server/parser/parse_node.h"

typedef enum FuncLookupResult {
    FUNCDETAIL_NOTFOUND,  /* no matching function */
    FUNCDETAIL_MULTIPLE,  /* several equally good candidates */
    FUNCDETAIL_NORMAL,    /* an ordinary function */
    FUNCDETAIL_AGGREGATE, /* an aggregate */
    FUNCDETAIL_COERCION   /* a type conversion written as a function call */
} FuncLookupResult;

Node *ParseFuncOrColumn(ParseState *pstate, List *funcname, List *fargs, bool agg_star,
                        bool agg_distinct, bool is_column);
FuncLookupResult func_get_detail(List *funcname, List *fargs, int nargs, Oid *argtypes, Oid *funcid,
                                 Oid *rettype, bool *retset, Oid **true_typeids);
int func_match_argtypes(int nargs, Oid *input_typeids, NameCandidateList raw_candidates,
                        NameCandidateList *candidates);
NameCandidateList func_select_candidate(int nargs, Oid *input_typeids,
                                        NameCandidateList candidates);
void make_fn_arguments(ParseState *pstate, List *fargs, Oid *actual_arg_types,
                       Oid *declared_arg_types);

Oid find_aggregate_func(List *aggname, Oid basetype, bool noError);
Oid LookupFuncName(List *funcname, int nargs, const Oid *argtypes, bool noError);
Oid LookupFuncNameTypeNames(List *funcname, List *argtypes, bool noError);

const char *funcname_signature_string(const char *funcname, int nargs, const Oid *argtypes);
const char *func_signature_string(List *funcname, int nargs, const Oid *argtypes);

#endif
