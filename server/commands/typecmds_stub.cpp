/*
 * Least version of the domain constraints the executor checks: no domain
 * has constraints yet.
 */
#include "server/commands/typecmds.h"

List *GetDomainConstraints(Oid)
{
    return NIL;
}
