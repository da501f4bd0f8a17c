/*
 * Creation of parse states.  A state is a plain record in the current
 * memory context; child states for sub-selects are made and freed around
 * each sub-analysis.
 */
#include "server/parser/parse_node.h"

#include "server/foundation/palloc.h"

ParseState *make_parsestate(ParseState *parentState)
{
    ParseState *pstate = palloc0_object(ParseState);
    pstate->parentState = parentState;
    pstate->nextResno = 1;
    if (parentState != nullptr)
        pstate->variableParams = parentState->variableParams;
    return pstate;
}
