/*
 * Constant selectivity estimators of the geometric operators.
 *
 * The planner calls an operator's restriction estimator with (planner
 * state, operator, arguments, relation index) and its join estimator with
 * (planner state, operator, arguments, join type).  These look at none of
 * them: geometric columns keep no statistics to estimate from, so each
 * family of operators gets a fixed fraction of rows.  The catalog names
 * which operator uses which: areasel for comparisons of areas and overlap,
 * positionsel for positional relations, contsel for containment and
 * sameness.
 */
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"

Datum areasel(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_FLOAT8(0.005);
}

Datum areajoinsel(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_FLOAT8(0.005);
}

Datum positionsel(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_FLOAT8(0.1);
}

Datum positionjoinsel(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_FLOAT8(0.1);
}

Datum contsel(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_FLOAT8(0.001);
}

Datum contjoinsel(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_FLOAT8(0.001);
}
