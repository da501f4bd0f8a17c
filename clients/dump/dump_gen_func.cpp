/*
 * SQL generators of zq_export for functions, casts, operators, operator
 * classes, conversions and aggregates.  Each runs detail queries for its
 * object and builds CREATE and DROP text from the forms in which the
 * server prints types, functions and operators (qualified only outside
 * the schema the search path names).
 */
#include <cstdlib>
#include <cstring>

#include "clients/common/dumputils.h"
#include "clients/dump/dump_queries.h"
#include "clients/dump/zq_export.h"

namespace
{

/* "name(type, ...)" with the input types only. */
char *format_function_signature(FunctionObject *finfo, bool honor_quotes)
{
    // The result is a heap copy that the caller frees. With honor_quotes the name is quoted for
    // use in SQL; without it the raw name is kept, the form used for archive tags. A function My
    // Func with arguments integer and text gives "My Func"(integer, text) quoted and My
    // Func(integer, text) raw.
    WZExpBuffer fn = newBuffer();
    appendWZExpBuffer(fn, "%s(", honor_quotes ? fmtId(finfo->dobj.name) : finfo->dobj.name);
    for (int j = 0; j < finfo->nargs; j++) {
        // Each formatted type name belongs to this loop and is freed once appended. A type OID of
        // 0 is printed as opaque, so an old function declared without a real type still gets a
        // usable signature.
        char *typname = getFormattedTypeName(finfo->argtypes[j], zeroAsOpaque);
        appendWZExpBuffer(fn, "%s%s", j > 0 ? ", " : "", typname);
        free(typname);
    }
    appendWZExpBufferChar(fn, ')');
    char *result = dumpStrdup(bufText(fn));
    destroyWZExpBuffer(fn);
    return result;
}

/* The full argument list with modes and names, for CREATE and DROP. */
char *format_function_arguments(FunctionObject *finfo, int nallargs, char **allargtypes,
                                char **argmodes, char **argnames)
{
    // nallargs may exceed finfo->nargs only when allargtypes is given; without that array the
    // types come from finfo->argtypes, which covers the input arguments alone. Modes i, o, b with
    // names a, empty, c and types integer, text, integer give f(a integer, OUT text, INOUT c
    // integer).
    WZExpBuffer fn = newBuffer();
    appendWZExpBuffer(fn, "%s(", fmtId(finfo->dobj.name));
    for (int j = 0; j < nallargs; j++) {
        Oid typid = allargtypes != nullptr ? atooid(allargtypes[j]) : finfo->argtypes[j];
        const char *argmode = "";
        if (argmodes != nullptr) {
            // Only the first character of each mode item counts. An input argument gets no keyword
            // because IN is the default; an unknown mode is reported and then written like an
            // input argument, so the dump goes on.
            switch (argmodes[j][0]) {
            case 'i':
                argmode = "";
                break;
            case 'o':
                argmode = "OUT ";
                break;
            case 'b':
                argmode = "INOUT ";
                break;
            default:
                write_msg(nullptr, "WARNING: bogus value in proargmodes array\n");
                argmode = "";
                break;
            }
        }
        // An empty name marks an unnamed argument. Turning it into null skips both the name and
        // the blank after it, leaving just mode and type.
        const char *argname = argnames != nullptr ? argnames[j] : "";
        if (argname[0] == '\0')
            argname = nullptr;
        char *typname = getFormattedTypeName(typid, zeroAsOpaque);
        appendWZExpBuffer(fn, "%s%s", j > 0 ? ", " : "", argmode);
        if (argname != nullptr)
            appendWZExpBuffer(fn, "%s ", fmtId(argname));
        appendWZExpBufferStr(fn, typname);
        free(typname);
    }
    appendWZExpBufferChar(fn, ')');
    char *result = dumpStrdup(bufText(fn));
    destroyWZExpBuffer(fn);
    return result;
}

// Reads anybasetype and fmtbasetype, which dumpAgg fills from its detail query, so it must not be
// called before that. The result is a heap copy for the caller to free.
char *format_aggregate_signature(AggregateObject *agginfo, bool honor_quotes)
{
    WZExpBuffer buf = newBuffer();
    appendWZExpBufferStr(buf,
                         honor_quotes ? fmtId(agginfo->aggfn.dobj.name) : agginfo->aggfn.dobj.name);
    // An aggregate over any input is written with a star, as in count(*). From 7.1 on the base
    // type arrives already formatted, for example sum(integer); from older servers it is a bare
    // type name and has to be quoted here.
    if (agginfo->anybasetype)
        appendWZExpBufferStr(buf, "(*)");
    else if (remoteVersion() >= 70100)
        appendWZExpBuffer(buf, "(%s)", agginfo->fmtbasetype);
    else
        appendWZExpBuffer(buf, "(%s)", fmtId(agginfo->fmtbasetype));
    char *result = dumpStrdup(bufText(buf));
    destroyWZExpBuffer(buf);
    return result;
}

/* A function name as CREATE OPERATOR wants it, or null for none. */
char *convertRegProcReference(const char *proc)
{
    // A lone minus is the text for a function reference that is not set. The null returned for it
    // lets appendOptional leave the whole clause out.
    if (strcmp(proc, "-") == 0)
        return nullptr;
    // Servers before 7.3 have no schemas and give the bare name, so quoting is done here; later
    // ones print it quoted and qualified where needed, and quoting it again would spoil it.
    if (remoteVersion() < 70300)
        return dumpStrdup(fmtId(proc));
    /* The server prints a signature: keep the (qualified) name. */
    char *name = dumpStrdup(proc);
    // The cut is made at the first parenthesis outside double quotes, since a quoted name may
    // contain one: "a(b"(integer) becomes "a(b". A doubled quote inside a name flips the flag
    // twice and so leaves it as it was.
    bool inquote = false;
    for (char *p = name; *p != '\0'; p++) {
        if (*p == '(' && !inquote) {
            *p = '\0';
            break;
        }
        if (*p == '"')
            inquote = !inquote;
    }
    return name;
}

/* An operator reference as CREATE OPERATOR wants it, or null for none. */
char *convertOperatorReference(const char *opr)
{
    // The text 0 stands for an operator that is not set, unlike the minus used for functions.
    if (strcmp(opr, "0") == 0)
        return nullptr;
    // For servers before 7.3 the column holds an OID, which is looked up among the operators
    // already loaded. One that is not found costs only its clause: the null makes appendOptional
    // skip it, and the CREATE OPERATOR is still written.
    if (remoteVersion() < 70300) {
        OperatorObject *oprInfo = findOprByOid(atooid(opr));
        if (oprInfo == nullptr) {
            write_msg(nullptr, "WARNING: could not find operator with OID %s\n", opr);
            return nullptr;
        }
        return dumpStrdup(oprInfo->dobj.name);
    }
    char *name = dumpStrdup(opr);
    // Scanning stops at the opening parenthesis, so a dot in an argument type does not count as a
    // qualified operator. Thus +(integer,integer) becomes + and s.+(integer,integer) becomes
    // OPERATOR(s.+).
    bool inquote = false, sawdot = false;
    for (char *p = name; *p != '\0'; p++) {
        if (*p == '(' && !inquote) {
            *p = '\0';
            break;
        }
        if (*p == '.' && !inquote)
            sawdot = true;
        if (*p == '"')
            inquote = !inquote;
    }
    if (!sawdot)
        return name;
    // A schema-qualified operator is accepted in these clauses only inside OPERATOR(...), while a
    // bare one can stand alone.
    WZExpBuffer buf = newBuffer();
    appendWZExpBuffer(buf, "OPERATOR(%s)", name);
    free(name);
    char *result = dumpStrdup(bufText(buf));
    destroyWZExpBuffer(buf);
    return result;
}

/* Splits a non-empty array column into exactly n items; a warning and
 * none otherwise. */
char **splitArgumentArray(const char *text, int n, const char *warning)
{
    // An empty column is the normal case of a function without such an array, so it returns null
    // without a warning.
    if (text == nullptr || text[0] == '\0')
        return nullptr;
    char **items;
    int nitems;
    // The count has to match because format_function_arguments indexes the result for each
    // argument up to nallargs; a shorter array would be read past its end. Callers release a good
    // result with a single free.
    if (!parseZQArray(text, &items, &nitems) || nitems != n) {
        if (items != nullptr)
            free(items);
        write_msg(nullptr, "%s", warning);
        return nullptr;
    }
    return items;
}

/* Appends ",\n    <label> = <value>" when value is set, and frees it. */
void appendOptional(WZExpBuffer details, const char *label, char *value)
{
    // Takes ownership of value, so the result of a convert function can be passed in directly. The
    // text starts with a comma, which means details must already hold a first clause.
    if (value == nullptr)
        return;
    appendWZExpBuffer(details, ",\n    %s = %s", label, value);
    free(value);
}

bool dependsOn(const DumpableObject *dobj, DumpId id)
{
    // Looks at direct dependencies only; one reached through a third object is not found.
    for (int i = 0; i < dobj->nDeps; i++)
        if (dobj->dependencies[i] == id)
            return true;
    return false;
}

/* A base type's I/O function takes or returns the type, and the type
 * needs the function: the order puts the function first and cannot show
 * that it depends on the type.  Its entry records it, so that -c knows
 * that the type's DROP TYPE ... CASCADE takes the function along. */
void addTypeServedDependency(FunctionObject *finfo)
{
    // The function gains the dependency only if the type is a defined base type in a dumped schema
    // and already depends on the function. The last test keeps the same type from being recorded
    // twice, as when a function both takes and returns it.
    auto serves = [finfo](Oid typid) {
        TypeObject *t = findTypeByOid(typid);
        if (t != nullptr && t->typtype == 'b' && t->isDefined && t->dobj.schema->dump &&
            dependsOn(&t->dobj, finfo->dobj.dumpId) && !dependsOn(&finfo->dobj, t->dobj.dumpId))
            addObjectDependency(&finfo->dobj, t->dobj.dumpId);
    };
    // Both sides are checked because an input function returns the type while an output function
    // takes it as an argument.
    serves(finfo->prorettype);
    for (int i = 0; i < finfo->nargs; i++)
        serves(finfo->argtypes[i]);
}

} // namespace

// Collects the detail row, then builds the AS clause, the argument list, the DROP and the CREATE
// text in that order, and finally writes the entry for the function followed by its comment and
// its privileges.
void dumpFunc(Archive *fout, FunctionObject *finfo)
{
    if (!finfo->dobj.schema->dump || exportOptions.dataOnly)
        return;
    // Must come before the detail query and before type names are formatted, because the search
    // path decides which names the server prints with a schema.
    selectSourceSchema(finfo->dobj.schema->dobj.name);
    WZExpBuffer query = newBuffer();
    funcDetailQuery(query, remoteVersion(), finfo->dobj.catId.oid);
    WZresult *res = executeOneRowQuery(bufText(query));
    // These strings are used until the end of the function, so res is cleared only there.
    const char *proretset = getColumn(res, 0, "proretset");
    const char *prosrc = getColumn(res, 0, "prosrc");
    const char *probin = getColumn(res, 0, "probin");
    const char *proallargtypes = getColumn(res, 0, "proallargtypes");
    const char *proargmodes = getColumn(res, 0, "proargmodes");
    const char *proargnames = getColumn(res, 0, "proargnames");
    const char *provolatile = getColumn(res, 0, "provolatile");
    const char *proisstrict = getColumn(res, 0, "proisstrict");
    const char *prosecdef = getColumn(res, 0, "prosecdef");
    const char *lanname = getColumn(res, 0, "lanname");

    WZExpBuffer asPart = newBuffer();
    // A probin other than a minus belongs to a function in a loadable library: AS takes the file
    // and, if prosrc is set, the symbol, as in AS 'file', 'symbol'. Otherwise prosrc alone is the
    // body. With both unset the clause stays empty.
    if (strcmp(probin, "-") != 0) {
        appendWZExpBufferStr(asPart, "AS ");
        appendStringLiteral(asPart, probin, true);
        if (strcmp(prosrc, "-") != 0) {
            appendWZExpBufferStr(asPart, ", ");
            if (exportOptions.disableDollarQuoting)
                appendStringLiteral(asPart, prosrc, false);
            else
                appendStringLiteralDQOpt(asPart, prosrc, false, nullptr);
        }
    } else if (strcmp(prosrc, "-") != 0) {
        // The body is dollar-quoted unless the option turns that off, which spares quotes and
        // backslashes in the source from being doubled.
        appendWZExpBufferStr(asPart, "AS ");
        if (exportOptions.disableDollarQuoting)
            appendStringLiteral(asPart, prosrc, false);
        else
            appendStringLiteralDQ(asPart, prosrc, nullptr);
    }

    // Starts with the input arguments only, which is right for a function that has no OUT
    // arguments and therefore an empty proallargtypes.
    int nallargs = finfo->nargs;
    char **allargtypes = nullptr;
    if (proallargtypes[0] != '\0') {
        int nitems;
        // A full list can't be shorter than the input list. If it fails, the signature falls back
        // to the input types; name and mode arrays that cover two arguments while nargs is 1 then
        // fail their own count and are dropped as well. Setting the pointer to null selects that
        // fallback.
        if (!parseZQArray(proallargtypes, &allargtypes, &nitems) || nitems < finfo->nargs) {
            write_msg(nullptr, "WARNING: could not parse proallargtypes array\n");
            free(allargtypes);
            allargtypes = nullptr;
        } else {
            nallargs = nitems;
        }
    }
    // Both splits need the final nallargs, so they have to follow the handling of proallargtypes.
    char **argmodes =
        splitArgumentArray(proargmodes, nallargs, "WARNING: could not parse proargmodes array\n");
    char **argnames =
        splitArgumentArray(proargnames, nallargs, "WARNING: could not parse proargnames array\n");

    // The quoted list with modes and names serves DROP, CREATE, COMMENT and the privileges. The
    // tag is the plain form with the input types only.
    char *funcsig = format_function_arguments(finfo, nallargs, allargtypes, argmodes, argnames);
    char *funcsig_tag = format_function_signature(finfo, false);

    WZExpBuffer delqry = newBuffer();
    appendWZExpBuffer(delqry, "DROP FUNCTION %s.%s;\n", fmtId(finfo->dobj.schema->dobj.name),
                      funcsig);

    char *rettypename = getFormattedTypeName(finfo->prorettype, zeroAsOpaque);
    WZExpBuffer q = newBuffer();
    appendWZExpBuffer(q, "CREATE FUNCTION %s ", funcsig);
    // Gives RETURNS, the optional SETOF and the type on the first line, then the AS clause and the
    // language on lines of their own. The attributes appended below must follow the language and
    // come before the semicolon.
    appendWZExpBuffer(q, "RETURNS %s%s\n    %s\n    LANGUAGE %s", isTrue(proretset) ? "SETOF " : "",
                      rettypename, bufText(asPart), fmtId(lanname));
    free(rettypename);
    // Volatile is the default of CREATE FUNCTION and so adds nothing. An unknown value ends the
    // run, because leaving it out would restore the function as volatile without notice.
    switch (provolatile[0]) {
    case 'i':
        appendWZExpBufferStr(q, " IMMUTABLE");
        break;
    case 's':
        appendWZExpBufferStr(q, " STABLE");
        break;
    case 'v':
        break;
    default:
        write_msg(nullptr, "unrecognized provolatile value for function \"%s\"\n",
                  finfo->dobj.name);
        exit_nicely();
    }
    if (isTrue(proisstrict))
        appendWZExpBufferStr(q, " STRICT");
    if (isTrue(prosecdef))
        appendWZExpBufferStr(q, " SECURITY DEFINER");
    appendWZExpBufferStr(q, ";\n");

    // Has to run before ArchiveEntry is called, since the call takes the dependency list and its
    // length as they stand at that moment.
    addTypeServedDependency(finfo);
    ArchiveEntry(fout, finfo->dobj.catId, finfo->dobj.dumpId, funcsig_tag,
                 finfo->dobj.schema->dobj.name, nullptr, finfo->rolname, false, "FUNCTION",
                 bufText(q), bufText(delqry), nullptr, finfo->dobj.dependencies, finfo->dobj.nDeps,
                 nullptr, nullptr);

    resetWZExpBuffer(q);
    appendWZExpBuffer(q, "FUNCTION %s", funcsig);
    dumpComment(fout, bufText(q), finfo->dobj.schema->dobj.name, finfo->rolname, finfo->dobj.catId,
                0, finfo->dobj.dumpId);
    dumpACL(fout, finfo->dobj.catId, finfo->dobj.dumpId, "FUNCTION", funcsig, funcsig_tag,
            finfo->dobj.schema->dobj.name, finfo->rolname, finfo->proacl);

    WZclear(res);
    free(allargtypes);
    free(argmodes);
    free(argnames);
    free(funcsig);
    free(funcsig_tag);
    destroyWZExpBuffer(q);
    destroyWZExpBuffer(delqry);
    destroyWZExpBuffer(asPart);
    destroyWZExpBuffer(query);
}

// A cast has no schema or owner of its own, so whether it is written follows from the schemas of
// its two types and its function, and the entry is filed under zq_catalog with an empty owner.
void dumpCast(Archive *fout, CastObject *cast)
{
    if (exportOptions.dataOnly)
        return;
    FunctionObject *funcInfo = nullptr;
    if (cast->castfunc != 0) {
        // A cast function that was not loaded can't be named, so the cast is left out without a
        // message; the same goes for a source or target type that was not loaded.
        funcInfo = findFuncByOid(cast->castfunc);
        if (funcInfo == nullptr)
            return;
    }
    TypeObject *sourceInfo = findTypeByOid(cast->castsource);
    TypeObject *targetInfo = findTypeByOid(cast->casttarget);
    if (sourceInfo == nullptr || targetInfo == nullptr)
        return;

    /* Written when some part lies outside the system schemas and every
     * such part is dumped. */
    const SchemaObject *parts[3] = {sourceInfo->dobj.schema, targetInfo->dobj.schema,
                                    funcInfo != nullptr ? funcInfo->dobj.schema : nullptr};
    // A cast between two system types with a system function leaves this false and is skipped as
    // built in. With a user type in a dumped schema and the rest in zq_catalog it becomes true; if
    // that user schema is not dumped, the loop returns at once.
    bool userPart = false;
    for (const SchemaObject *ns : parts) {
        // Null occurs for a cast without a function. System schemas are told by their zq_ prefix
        // and have no say in the decision.
        if (ns == nullptr || strncmp(ns->dobj.name, "zq_", 3) == 0)
            continue;
        if (!ns->dump)
            return;
        userPart = true;
    }
    if (!userPart)
        return;

    // With the catalog as search path, user types are printed with their schema, which the cast
    // needs because its parts may come from different schemas.
    selectSourceSchema("zq_catalog");
    char *source = getFormattedTypeName(cast->castsource, zeroAsNone);
    char *target = getFormattedTypeName(cast->casttarget, zeroAsNone);

    WZExpBuffer delqry = newBuffer();
    appendWZExpBuffer(delqry, "DROP CAST (%s AS %s);\n", source, target);
    WZExpBuffer defqry = newBuffer();
    appendWZExpBuffer(defqry, "CREATE CAST (%s AS %s) ", source, target);
    if (funcInfo != nullptr) {
        // The signature has qualified argument types but a bare function name, so the schema of
        // the function is put in front by hand.
        char *sig = format_function_signature(funcInfo, true);
        appendWZExpBuffer(defqry, "WITH FUNCTION %s.", fmtId(funcInfo->dobj.schema->dobj.name));
        appendWZExpBufferStr(defqry, sig);
        free(sig);
    } else {
        appendWZExpBufferStr(defqry, "WITHOUT FUNCTION");
    }
    // An assignment or implicit cast gets its keyword. For any other context nothing is added,
    // which leaves a cast that works only when written out explicitly.
    if (cast->castcontext == 'a')
        appendWZExpBufferStr(defqry, " AS ASSIGNMENT");
    else if (cast->castcontext == 'i')
        appendWZExpBufferStr(defqry, " AS IMPLICIT");
    appendWZExpBufferStr(defqry, ";\n");

    // The same text is the tag of the entry and the target of COMMENT ON.
    WZExpBuffer castsig = newBuffer();
    appendWZExpBuffer(castsig, "CAST (%s AS %s)", source, target);
    ArchiveEntry(fout, cast->dobj.catId, cast->dobj.dumpId, bufText(castsig), "zq_catalog", nullptr,
                 "", false, "CAST", bufText(defqry), bufText(delqry), nullptr,
                 cast->dobj.dependencies, cast->dobj.nDeps, nullptr, nullptr);
    dumpComment(fout, bufText(castsig), nullptr, "", cast->dobj.catId, 0, cast->dobj.dumpId);

    free(source);
    free(target);
    destroyWZExpBuffer(castsig);
    destroyWZExpBuffer(defqry);
    destroyWZExpBuffer(delqry);
}

// Fills two buffers side by side: details becomes the clause list of CREATE OPERATOR, and oprid
// becomes the name with operand types that DROP and COMMENT need because operator names are
// overloaded.
void dumpOpr(Archive *fout, OperatorObject *oprinfo)
{
    if (!oprinfo->dobj.schema->dump || exportOptions.dataOnly)
        return;
    /* A shell operator comes into being with the operator naming it. */
    if (oprinfo->oprcode == 0)
        return;
    selectSourceSchema(oprinfo->dobj.schema->dobj.name);
    WZExpBuffer query = newBuffer();
    operatorDetailQuery(query, remoteVersion(), oprinfo->dobj.catId.oid);
    WZresult *res = executeOneRowQuery(bufText(query));
    char oprkind = *getColumn(res, 0, "oprkind");
    const char *oprleft = getColumn(res, 0, "oprleft");
    const char *oprright = getColumn(res, 0, "oprright");
    // Servers before 7.1 give operand types as bare names, so these are quoted below; later ones
    // give them ready formatted.
    bool oldServer = remoteVersion() < 70100;

    WZExpBuffer details = newBuffer();
    char *name = convertRegProcReference(getColumn(res, 0, "oprcode"));
    appendWZExpBuffer(details, "    PROCEDURE = %s", name != nullptr ? name : "-");
    free(name);

    WZExpBuffer oprid = newBuffer();
    // The kind decides which operands exist: b has both, r only a left one and l only a right one.
    // A missing operand is written as NONE, which gives + (integer, integer), ! (bigint, NONE) or
    // - (NONE, integer).
    appendWZExpBuffer(oprid, "%s (", oprinfo->dobj.name);
    if (oprkind == 'b' || oprkind == 'r') {
        const char *left = oldServer ? fmtId(oprleft) : oprleft;
        appendWZExpBuffer(details, ",\n    LEFTARG = %s", left);
        appendWZExpBufferStr(oprid, left);
    } else {
        appendWZExpBufferStr(oprid, "NONE");
    }
    if (oprkind == 'b' || oprkind == 'l') {
        const char *right = oldServer ? fmtId(oprright) : oprright;
        appendWZExpBuffer(details, ",\n    RIGHTARG = %s", right);
        appendWZExpBuffer(oprid, ", %s)", right);
    } else {
        appendWZExpBufferStr(oprid, ", NONE)");
    }

    // Each reference that is not set yields null and drops out. Function columns go through
    // convertRegProcReference and operator columns through convertOperatorReference, as the two
    // use different texts for none.
    appendOptional(details, "COMMUTATOR", convertOperatorReference(getColumn(res, 0, "oprcom")));
    appendOptional(details, "NEGATOR", convertOperatorReference(getColumn(res, 0, "oprnegate")));
    if (isTrue(getColumn(res, 0, "oprcanhash")))
        appendWZExpBufferStr(details, ",\n    HASHES");
    appendOptional(details, "RESTRICT", convertRegProcReference(getColumn(res, 0, "oprrest")));
    appendOptional(details, "JOIN", convertRegProcReference(getColumn(res, 0, "oprjoin")));
    appendOptional(details, "SORT1", convertOperatorReference(getColumn(res, 0, "oprlsortop")));
    appendOptional(details, "SORT2", convertOperatorReference(getColumn(res, 0, "oprrsortop")));
    appendOptional(details, "LTCMP", convertOperatorReference(getColumn(res, 0, "oprltcmpop")));
    appendOptional(details, "GTCMP", convertOperatorReference(getColumn(res, 0, "oprgtcmpop")));

    WZExpBuffer delq = newBuffer();
    appendWZExpBuffer(delq, "DROP OPERATOR %s.%s;\n", fmtId(oprinfo->dobj.schema->dobj.name),
                      bufText(oprid));
    WZExpBuffer q = newBuffer();
    // CREATE names the operator without a schema and relies on the one given to the entry, while
    // DROP is qualified and works under any search path.
    appendWZExpBuffer(q, "CREATE OPERATOR %s (\n%s\n);\n", oprinfo->dobj.name, bufText(details));

    ArchiveEntry(fout, oprinfo->dobj.catId, oprinfo->dobj.dumpId, oprinfo->dobj.name,
                 oprinfo->dobj.schema->dobj.name, nullptr, oprinfo->rolname, false, "OPERATOR",
                 bufText(q), bufText(delq), nullptr, oprinfo->dobj.dependencies,
                 oprinfo->dobj.nDeps, nullptr, nullptr);

    resetWZExpBuffer(q);
    appendWZExpBuffer(q, "OPERATOR %s", bufText(oprid));
    dumpComment(fout, bufText(q), oprinfo->dobj.schema->dobj.name, oprinfo->rolname,
                oprinfo->dobj.catId, 0, oprinfo->dobj.dumpId);

    WZclear(res);
    destroyWZExpBuffer(q);
    destroyWZExpBuffer(delq);
    destroyWZExpBuffer(oprid);
    destroyWZExpBuffer(details);
    destroyWZExpBuffer(query);
}

// Runs three queries in turn, for the class itself, its operators and its support functions, and
// builds one CREATE statement from them. The query buffer and res are reused, so each result is
// cleared before the next is fetched.
void dumpOpclass(Archive *fout, OpclassObject *opcinfo)
{
    if (remoteVersion() < 70300)
        return;
    if (!opcinfo->dobj.schema->dump || exportOptions.dataOnly)
        return;
    selectSourceSchema(opcinfo->dobj.schema->dobj.name);
    WZExpBuffer query = newBuffer();
    appendWZExpBuffer(query,
                      "SELECT opcintype::zq_catalog.regtype, opckeytype::zq_catalog.regtype, "
                      "opcdefault, (SELECT amname FROM zq_catalog.zq_am WHERE oid = opcamid) AS "
                      "amname FROM zq_catalog.zq_opclass WHERE oid = '%u'::zq_catalog.oid",
                      opcinfo->dobj.catId.oid);
    WZresult *res = executeOneRowQuery(bufText(query));
    const char *opcintype = getColumn(res, 0, "opcintype");
    const char *opckeytype = getColumn(res, 0, "opckeytype");
    const char *opcdefault = getColumn(res, 0, "opcdefault");
    // Copied because it is needed for the comment after this result has been cleared; the other
    // columns are used up before that.
    char *amname = dumpStrdup(getColumn(res, 0, "amname"));

    WZExpBuffer delq = newBuffer();
    appendWZExpBuffer(delq, "DROP OPERATOR CLASS %s", fmtId(opcinfo->dobj.schema->dobj.name));
    appendWZExpBuffer(delq, ".%s", fmtId(opcinfo->dobj.name));
    appendWZExpBuffer(delq, " USING %s;\n", fmtId(amname));

    WZExpBuffer q = newBuffer();
    appendWZExpBuffer(q, "CREATE OPERATOR CLASS %s\n    ", fmtId(opcinfo->dobj.name));
    if (isTrue(opcdefault))
        appendWZExpBufferStr(q, "DEFAULT ");
    appendWZExpBuffer(q, "FOR TYPE %s USING %s AS\n    ", opcintype, fmtId(amname));
    // Any of the three kinds of item may come first or be absent, so the flag, not the loop index,
    // tells whether a separator is due.
    bool needComma = false;
    // A minus means that the index stores the input type itself, and no STORAGE item is written.
    if (strcmp(opckeytype, "-") != 0) {
        appendWZExpBuffer(q, "STORAGE %s", opckeytype);
        needComma = true;
    }
    WZclear(res);

    resetWZExpBuffer(query);
    // Sorting by strategy number keeps the output the same from one dump to the next. The
    // regoperator form prints operand types too, so each operator is named without ambiguity.
    appendWZExpBuffer(query,
                      "SELECT amopstrategy, amopreqcheck, amopopr::zq_catalog.regoperator FROM "
                      "zq_catalog.zq_amop WHERE amopclaid = '%u'::zq_catalog.oid ORDER BY "
                      "amopstrategy",
                      opcinfo->dobj.catId.oid);
    res = executeRowsQuery(bufText(query));
    for (int i = 0; i < WZntuples(res); i++) {
        if (needComma)
            appendWZExpBufferStr(q, " ,\n    ");
        appendWZExpBuffer(q, "OPERATOR %s %s", getColumn(res, i, "amopstrategy"),
                          getColumn(res, i, "amopopr"));
        if (isTrue(getColumn(res, i, "amopreqcheck")))
            appendWZExpBufferStr(q, " RECHECK");
        needComma = true;
    }
    WZclear(res);

    resetWZExpBuffer(query);
    appendWZExpBuffer(query,
                      "SELECT amprocnum, amproc::zq_catalog.regprocedure FROM "
                      "zq_catalog.zq_amproc WHERE amopclaid = '%u'::zq_catalog.oid ORDER BY "
                      "amprocnum",
                      opcinfo->dobj.catId.oid);
    res = executeRowsQuery(bufText(query));
    for (int i = 0; i < WZntuples(res); i++) {
        if (needComma)
            appendWZExpBufferStr(q, " ,\n    ");
        appendWZExpBuffer(q, "FUNCTION %s %s", getColumn(res, i, "amprocnum"),
                          getColumn(res, i, "amproc"));
        needComma = true;
    }
    WZclear(res);
    appendWZExpBufferStr(q, ";\n");

    ArchiveEntry(fout, opcinfo->dobj.catId, opcinfo->dobj.dumpId, opcinfo->dobj.name,
                 opcinfo->dobj.schema->dobj.name, nullptr, opcinfo->rolname, false,
                 "OPERATOR CLASS", bufText(q), bufText(delq), nullptr, opcinfo->dobj.dependencies,
                 opcinfo->dobj.nDeps, nullptr, nullptr);

    resetWZExpBuffer(q);
    appendWZExpBuffer(q, "OPERATOR CLASS %s", fmtId(opcinfo->dobj.name));
    // The access method belongs to the target, since classes of the same name may exist for
    // different methods.
    appendWZExpBuffer(q, " USING %s", fmtId(amname));
    dumpComment(fout, bufText(q), nullptr, opcinfo->rolname, opcinfo->dobj.catId, 0,
                opcinfo->dobj.dumpId);

    free(amname);
    destroyWZExpBuffer(q);
    destroyWZExpBuffer(delq);
    destroyWZExpBuffer(query);
}

void dumpConversion(Archive *fout, ConversionObject *convinfo)
{
    if (!convinfo->dobj.schema->dump || exportOptions.dataOnly)
        return;
    selectSourceSchema(convinfo->dobj.schema->dobj.name);
    WZExpBuffer query = newBuffer();
    // The encodings are stored as numbers; the server turns them into names here, so the statement
    // does not depend on the numbering of the restoring server.
    appendWZExpBuffer(query,
                      "SELECT conname, zq_catalog.zq_encoding_to_char(conforencoding) AS "
                      "conforencoding, zq_catalog.zq_encoding_to_char(contoencoding) AS "
                      "contoencoding, conproc, condefault FROM zq_catalog.zq_conversion c WHERE "
                      "c.oid = '%u'::zq_catalog.oid",
                      convinfo->dobj.catId.oid);
    WZresult *res = executeOneRowQuery(bufText(query));

    WZExpBuffer delq = newBuffer();
    appendWZExpBuffer(delq, "DROP CONVERSION %s", fmtId(convinfo->dobj.schema->dobj.name));
    appendWZExpBuffer(delq, ".%s;\n", fmtId(convinfo->dobj.name));

    WZExpBuffer q = newBuffer();
    appendWZExpBuffer(q, "CREATE %sCONVERSION %s FOR ",
                      isTrue(getColumn(res, 0, "condefault")) ? "DEFAULT " : "",
                      fmtId(convinfo->dobj.name));
    appendStringLiteral(q, getColumn(res, 0, "conforencoding"), true);
    appendWZExpBufferStr(q, " TO ");
    appendStringLiteral(q, getColumn(res, 0, "contoencoding"), true);
    // The function name goes in as the server printed it under the selected search path, so it
    // isn't quoted again.
    appendWZExpBuffer(q, " FROM %s;\n", getColumn(res, 0, "conproc"));

    ArchiveEntry(fout, convinfo->dobj.catId, convinfo->dobj.dumpId, convinfo->dobj.name,
                 convinfo->dobj.schema->dobj.name, nullptr, convinfo->rolname, false, "CONVERSION",
                 bufText(q), bufText(delq), nullptr, convinfo->dobj.dependencies,
                 convinfo->dobj.nDeps, nullptr, nullptr);

    resetWZExpBuffer(q);
    appendWZExpBuffer(q, "CONVERSION %s", fmtId(convinfo->dobj.name));
    dumpComment(fout, bufText(q), convinfo->dobj.schema->dobj.name, convinfo->rolname,
                convinfo->dobj.catId, 0, convinfo->dobj.dumpId);

    WZclear(res);
    destroyWZExpBuffer(q);
    destroyWZExpBuffer(delq);
    destroyWZExpBuffer(query);
}

// Besides writing the entries it completes agginfo, which the signature helper depends on. An
// aggregate that can't be converted gets a warning and no entry, comment or privileges.
void dumpAgg(Archive *fout, AggregateObject *agginfo)
{
    FunctionObject *fn = &agginfo->aggfn;
    if (!fn->dobj.schema->dump || exportOptions.dataOnly)
        return;
    selectSourceSchema(fn->dobj.schema->dobj.name);
    WZExpBuffer query = newBuffer();
    aggregateDetailQuery(query, remoteVersion(), fn->dobj.catId.oid);
    WZresult *res = executeOneRowQuery(bufText(query));
    const char *aggtransfn = getColumn(res, 0, "aggtransfn");
    const char *aggfinalfn = getColumn(res, 0, "aggfinalfn");
    const char *aggtranstype = getColumn(res, 0, "aggtranstype");
    const char *aggsortop = getColumn(res, 0, "aggsortop");
    // The initial value needs the column number because NULL (no INITCOND) has to be told apart
    // from an empty text, which is a valid initial value and is written.
    int i_agginitval = getColumnNumber(res, "agginitval");
    agginfo->anybasetype = isTrue(getColumn(res, 0, "anybasetype"));
    // The former value is released before the new one is stored, so the field must hold null or a
    // heap string on entry.
    free(agginfo->fmtbasetype);
    agginfo->fmtbasetype = dumpStrdup(getColumn(res, 0, "fmtbasetype"));
    bool convertok = isTrue(getColumn(res, 0, "convertok"));

    char *aggsig = format_aggregate_signature(agginfo, true);
    char *aggsig_tag = format_aggregate_signature(agginfo, false);
    if (!convertok) {
        write_msg(nullptr,
                  "WARNING: aggregate function %s could not be dumped correctly for this "
                  "database version; ignored\n",
                  aggsig);
    } else {
        WZExpBuffer details = newBuffer();
        const char *basetype = agginfo->anybasetype ? "'any'" : agginfo->fmtbasetype;
        // The branches differ in what the server already quoted: from 7.3 everything, from 7.1 the
        // types but not the function, before that nothing.
        if (remoteVersion() >= 70300) {
            appendWZExpBuffer(details, "    BASETYPE = %s,\n    SFUNC = %s,\n    STYPE = %s",
                              basetype, aggtransfn, aggtranstype);
        } else if (remoteVersion() >= 70100) {
            appendWZExpBuffer(details, "    BASETYPE = %s,\n    SFUNC = %s,\n    STYPE = %s",
                              basetype, fmtId(aggtransfn), aggtranstype);
        } else {
            appendWZExpBuffer(details, "    BASETYPE = %s,\n",
                              agginfo->anybasetype ? "'any'" : fmtId(agginfo->fmtbasetype));
            appendWZExpBuffer(details, "    SFUNC = %s,\n", fmtId(aggtransfn));
            appendWZExpBuffer(details, "    STYPE = %s", fmtId(aggtranstype));
        }
        if (!WZgetisnull(res, 0, i_agginitval)) {
            appendWZExpBufferStr(details, ",\n    INITCOND = ");
            appendStringLiteral(details, WZgetvalue(res, 0, i_agginitval), true);
        }
        // A minus means there is no final function and the state value is the result.
        if (strcmp(aggfinalfn, "-") != 0)
            appendWZExpBuffer(details, ",\n    FINALFUNC = %s", aggfinalfn);
        appendOptional(details, "SORTOP", convertOperatorReference(aggsortop));

        WZExpBuffer delq = newBuffer();
        // The signature includes the base type or the star, as DROP AGGREGATE requires; CREATE
        // below takes only the name, since BASETYPE carries the type.
        appendWZExpBuffer(delq, "DROP AGGREGATE %s.%s;\n", fmtId(fn->dobj.schema->dobj.name),
                          aggsig);
        WZExpBuffer q = newBuffer();
        appendWZExpBuffer(q, "CREATE AGGREGATE %s (\n%s\n);\n", fmtId(fn->dobj.name),
                          bufText(details));
        ArchiveEntry(fout, fn->dobj.catId, fn->dobj.dumpId, aggsig_tag, fn->dobj.schema->dobj.name,
                     nullptr, fn->rolname, false, "AGGREGATE", bufText(q), bufText(delq), nullptr,
                     fn->dobj.dependencies, fn->dobj.nDeps, nullptr, nullptr);

        resetWZExpBuffer(q);
        appendWZExpBuffer(q, "AGGREGATE %s", aggsig);
        dumpComment(fout, bufText(q), fn->dobj.schema->dobj.name, fn->rolname, fn->dobj.catId, 0,
                    fn->dobj.dumpId);

        /* Privileges as for a function; a base type 0 shows as opaque. */
        char *fsig = format_function_signature(fn, true);
        char *fsig_tag = format_function_signature(fn, false);
        dumpACL(fout, fn->dobj.catId, fn->dobj.dumpId, "FUNCTION", fsig, fsig_tag,
                fn->dobj.schema->dobj.name, fn->rolname, fn->proacl);
        free(fsig);
        free(fsig_tag);
        destroyWZExpBuffer(q);
        destroyWZExpBuffer(delq);
        destroyWZExpBuffer(details);
    }
    // Both signatures are made before the convertok test, so they are freed here on either path.
    free(aggsig);
    free(aggsig_tag);
    WZclear(res);
    destroyWZExpBuffer(query);
}
