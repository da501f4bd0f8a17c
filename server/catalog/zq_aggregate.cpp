/*
 * zq_aggregate rows.  The transition function takes the transition value
 * (and the input unless the aggregate takes any input) and returns the
 * transition type; the final function, when there is one, takes the
 * transition value and gives the result type.  Polymorphic transition and
 * result types are only allowed over a polymorphic input, whose actual
 * type then fixes them at each call.
 */
#include "server/catalog/zq_aggregate.h"

#include "server/access/heap/heapam.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/indexing.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/zq_proc.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/fmgrprotos.h"
#include "server/nodes/list.h"
#include "server/parser/parse_coerce.h"
#include "server/parser/parse_func.h"
#include "server/parser/parse_oper.h"
#include "server/types/format_type.h"

namespace
{

// Recognizes exactly these two types. ANYOID is not one of them, so AggregateCreate rejects a
// polymorphic transition or result type for an aggregate that takes any input.
bool is_polymorphic(Oid type)
{
    return type == ANYARRAYOID || type == ANYELEMENTOID;
}

/* The function of that name taking exactly these types (polymorphic
 * declarations resolved against them); its result type in *rettype. */
Oid lookup_agg_function(List *fnName, int nargs, Oid *input_types, Oid *rettype)
{
    Oid fnOid;
    bool retset;
    Oid *true_oid_array;
    // NIL passes no argument expressions, so the match rests on the types alone. Afterwards
    // rettype and true_oid_array hold the declared types of the function found, which may still be
    // polymorphic.
    FuncLookupResult fdresult = func_get_detail(fnName, NIL, nargs, input_types, &fnOid, rettype,
                                                &retset, &true_oid_array);
    if (fdresult != FUNCDETAIL_NORMAL || !OidIsValid(fnOid))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("function %s does not exist",
                               func_signature_string(fnName, nargs, input_types))));
    if (retset)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("function %s returns a set",
                               func_signature_string(fnName, nargs, input_types))));
    // With only polymorphic inputs there is no actual type to resolve against, so the declared
    // result type stands. An anyarray transition over anyelement input with array_append keeps
    // anyarray, while int4[] over int4 goes through the resolution below and gets int4[].
    bool allPolymorphic = true;
    for (int i = 0; i < nargs; i++)
        allPolymorphic &= is_polymorphic(input_types[i]);
    if (!allPolymorphic)
        *rettype = enforce_generic_type_consistency(input_types, true_oid_array, nargs, *rettype);
    for (int i = 0; i < nargs; i++) {
        // The arguments are to be passed to the function as they are, with no cast in between, so
        // each input type must already have the representation the function declares. Polymorphic
        // parameters accept the actual type directly and are skipped.
        if (!is_polymorphic(true_oid_array[i]) && !IsBinaryCoercible(input_types[i], true_oid_array[i]))
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("function %s requires run-time type coercion",
                                   func_signature_string(fnName, nargs, true_oid_array))));
    }
    // Both the transition and the final function are looked up here, so the current user needs
    // EXECUTE on each of them to create the aggregate.
    AclResult aclresult = zq_proc_aclcheck(fnOid, GetUserId(), ACL_EXECUTE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_PROC, get_func_name(fnOid));
    return fnOid;
}

} // namespace

// Every lookup and check comes before the first write. The zq_proc entry is then made before the
// zq_aggregate row because its OID is that row's key, and the dependencies come last.
void AggregateCreate(const char *aggName, Oid aggNamespace, Oid aggBaseType,
                     List *aggtransfnName, List *aggfinalfnName, List *aggsortopName,
                     Oid aggTransType, const char *agginitval)
{
    if (aggName == nullptr)
        elog(ERROR, "no aggregate name supplied");
    if (aggtransfnName == NIL)
        elog(ERROR, "aggregate must have a transition function");
    if (is_polymorphic(aggTransType) && !is_polymorphic(aggBaseType))
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("cannot determine transition data type"),
                        errdetail("An aggregate using \"anyarray\" or \"anyelement\" as "
                                  "transition type must have one of them as its base type.")));

    // The transition value comes first, then the input. For ANYOID only the first element is
    // passed: a bigint transition type then needs a function taking one bigint, but over int4
    // input one taking (bigint, int4).
    Oid fnArgs[2] = {aggTransType, aggBaseType};
    int nargs = aggBaseType == ANYOID ? 1 : 2;
    Oid rettype;
    Oid transfn = lookup_agg_function(aggtransfnName, nargs, fnArgs, &rettype);
    // The result becomes the transition value of the next call, so the types must be identical;
    // binary compatibility is not enough here.
    if (rettype != aggTransType)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("return type of transition function %s is not %s",
                               NameListToString(aggtransfnName), format_type_be(aggTransType))));
    // A strict function is not called with a null transition value, so without an initial value
    // the first input has to serve as the starting state. That works for int4 input with an int4
    // state, but not with a bigint state.
    if (func_strict(transfn) && agginitval == nullptr &&
        !IsBinaryCoercible(aggBaseType, aggTransType))
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("must not omit initial value when transition function is strict "
                               "and transition type is not compatible with input type")));

    Oid finalfn = InvalidOid;
    // Without a final function the last transition value is itself the result, so the aggregate
    // returns the transition type.
    Oid finaltype = aggTransType;
    if (aggfinalfnName != NIL) {
        fnArgs[0] = aggTransType;
        finalfn = lookup_agg_function(aggfinalfnName, 1, fnArgs, &finaltype);
    }
    if (is_polymorphic(finaltype) && !is_polymorphic(aggBaseType))
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("cannot determine result data type"),
                        errdetail("An aggregate returning \"anyarray\" or \"anyelement\" must "
                                  "have one of them as its base type.")));
    // The operator compares two input values, hence the base type on both sides. When none is
    // named, 0 is stored.
    Oid sortop = aggsortopName != NIL
                     ? LookupOperName(aggsortopName, aggBaseType, aggBaseType, false)
                     : InvalidOid;

    // The entry has one argument even for ANYOID, although the transition function then receives
    // no input.
    oidvector *argtypes = buildoidvector(&aggBaseType, 1);
    Oid procOid = ProcedureCreate(aggName, aggNamespace, false, false, finaltype,
                                  INTERNALlanguageId, InvalidOid, "aggregate_dummy", "-", true,
                                  false, false, 'i', argtypes, 0, 0, 0);

    Datum values[Natts_zq_aggregate];
    bool nulls[Natts_zq_aggregate] = {};
    values[Anum_zq_aggregate_aggfnoid - 1] = ObjectIdGetDatum(procOid);
    values[Anum_zq_aggregate_aggtransfn - 1] = ObjectIdGetDatum(transfn);
    values[Anum_zq_aggregate_aggfinalfn - 1] = ObjectIdGetDatum(finalfn);
    values[Anum_zq_aggregate_aggsortop - 1] = ObjectIdGetDatum(sortop);
    values[Anum_zq_aggregate_aggtranstype - 1] = ObjectIdGetDatum(aggTransType);
    // When there is no initial value its slot in values stays unset, and this flag keeps it from
    // being read.
    nulls[Anum_zq_aggregate_agginitval - 1] = agginitval == nullptr;
    // The initial value is kept as text; nothing here checks that it is valid input for the
    // transition type.
    if (agginitval != nullptr)
        values[Anum_zq_aggregate_agginitval - 1] =
            DirectFunctionCall1(textin, CStringGetDatum(agginitval));
    Relation aggdesc = heap_open(ZQ_AGGREGATE_RELATION_ID, RowExclusiveLock);
    HeapTuple tup = heap_form_tuple(RelationGetDescr(aggdesc), values, nulls);
    simple_heap_insert(aggdesc, tup);
    // The heap insert does not maintain indexes, so this must follow it, while the tuple still
    // carries its new position.
    CatalogUpdateIndexes(aggdesc, tup);
    heap_freetuple(tup);
    heap_close(aggdesc, RowExclusiveLock);

    // Dependencies hang on the zq_proc entry, which stands for the whole aggregate.
    ObjectAddress myself = {ZQ_PROC_RELATION_ID, procOid, 0};
    const struct {
        Oid classId, objectId;
    } refs[] = {{ZQ_PROC_RELATION_ID, transfn},
                {ZQ_PROC_RELATION_ID, finalfn},
                {ZQ_OPERATOR_RELATION_ID, sortop}};
    for (const auto &r : refs) {
        // The final function and sort operator are optional, and an OID of 0 must not become a
        // dependency.
        if (!OidIsValid(r.objectId))
            continue;
        ObjectAddress referenced = {r.classId, r.objectId, 0};
        recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    }
}
