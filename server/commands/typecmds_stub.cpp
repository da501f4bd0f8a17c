/*
 * Least version of domain constraints: none exist yet.
 */
#include "server/commands/typecmds.h"

#include "server/nodes/list.h"

List *GetDomainConstraints(Oid)
{
    return NIL;
}
