/*
 * Least version of function resolution: the candidate of the name whose
 * argument types equal the named types exactly.
 */
#include "server/parser/parse_func.h"

#include <cstring>

#include "server/catalog/namespace.h"
#include "server/foundation/elog.h"
#include "server/foundation/stringinfo.h"
#include "server/parser/parse_type.h"
#include "server/types/format_type.h"

// Resolves the type names to ids first, then walks the candidates of that name and argument count
// and returns the first whose argument array is identical, with no implicit conversion tried; a
// miss gives InvalidOid under noError and otherwise an error showing the signature.
Oid LookupFuncNameTypeNames(List *funcname, List *argtypes, bool noError)
{
    int nargs = list_length(argtypes);
    Oid *argoids = palloc_array<Oid>(nargs > 0 ? nargs : 1);
    int i = 0;
    ListCell *l;
    foreach (l, argtypes)
        argoids[i++] = typenameTypeId((const TypeName *)lfirst(l));
    // With no arguments the comparison covers zero bytes and succeeds, so the first candidate is
    // returned.
    for (NameCandidateList c = FuncnameGetCandidates(funcname, nargs); c != nullptr; c = c->next)
        if (memcmp(c->args, argoids, nargs * sizeof(Oid)) == 0)
            return c->oid;
    if (noError)
        return InvalidOid;
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfo(&buf, "%s(", NameListToString(funcname));
    for (i = 0; i < nargs; i++)
        appendStringInfo(&buf, "%s%s", i > 0 ? ", " : "", format_type_be(argoids[i]));
    appendStringInfoChar(&buf, ')');
    ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                    errmsg("function %s does not exist", buf.data)));
    return InvalidOid;
}
