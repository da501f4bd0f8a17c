/*
 * Catalog readers of zq_export for schemas, types (with domain
 * constraints), functions, aggregates, operators, operator classes,
 * conversions, procedural languages, casts and rules.  Each sends one
 * catalog query (dump_queries.cpp picks its text by server version) with
 * the search path set to zq_catalog, and turns every row into a
 * registered object.  Columns are found by name; a null reads as "".
 */
#include <cstdlib>
#include <cstring>

#include "clients/dump/dump_queries.h"
#include "clients/dump/zq_export.h"

namespace
{

/* The columns every reader reads: catalog identity and name. */
struct RowHead {
    // Positions of the columns within one result. They are valid only for the result that rowHead
    // was given, so each reader looks them up once before its row loop and never carries them over
    // to another query.
    int i_tableoid;
    int i_oid;
    int i_name;
};

// The query must name its first two columns "tableoid" and "oid" in every catalog; only the name
// column differs, for example "nspname" for schemas and "proname" for functions. getCasts looks
// its columns up itself, because a cast has no name column.
RowHead rowHead(WZresult *res, const char *nameColumn)
{
    return RowHead{getColumnNumber(res, "tableoid"), getColumnNumber(res, "oid"),
                   getColumnNumber(res, nameColumn)};
}

// Must come first in a row's handling: the readers use the object's catId, name and dumpId
// straight afterwards, for findNamespace, for owner warnings and for dependencies. The kind given
// here is not final for types, since getTypes may change objType later.
void registerRow(DumpableObject *dobj, DumpableObjectType kind, WZresult *res, int i,
                 const RowHead &h)
{
    registerObject(dobj, kind, res, i, h.i_tableoid, h.i_oid, h.i_name);
}

/* Runs a reader's query with the search path at zq_catalog. */
WZresult *runReaderQuery(WZExpBuffer query)
{
    // The path is set before every reader query because getDomainConstraints leaves it at a user
    // schema. Without this, the next reader would run with that schema as its search path.
    selectSourceSchema("zq_catalog");
    WZresult *res = executeRowsQuery(bufText(query));
    // Takes over the caller's buffer: the text is needed only until the query has run, and the
    // caller must not touch the buffer afterwards. The returned result belongs to the caller,
    // which ends with WZclear.
    destroyWZExpBuffer(query);
    return res;
}

// An empty role name means the owner lookup gave nothing for this object, as a null reads as "".
// It is only a warning: the object stays in the list with its empty owner.
void warnInvalidOwner(const char *what, const char *rolname, const char *name)
{
    if (rolname[0] == '\0')
        write_msg(nullptr, "WARNING: owner of %s \"%s\" appears to be invalid\n", what, name);
}

// Called by getTypes from inside its row loop, for one domain at a time. It needs the type's
// schema, catId and dumpId filled in already. The outer result is already held by the client, so
// running another query here does not disturb the loop.
void getDomainConstraints(TypeObject *tinfo)
{
    // Unlike the other readers, this one runs with the search path at the domain's own schema, so
    // it cannot go through runReaderQuery.
    selectSourceSchema(tinfo->dobj.schema->dobj.name);
    WZExpBuffer query = newBuffer();
    domainConstraintsQuery(query, remoteVersion(), tinfo->dobj.catId.oid);
    WZresult *res = executeRowsQuery(bufText(query));
    destroyWZExpBuffer(query);

    int ntups = WZntuples(res);
    RowHead h = rowHead(res, "conname");
    int i_consrc = getColumnNumber(res, "consrc");
    // One block holds all checks of the domain and is handed to the type, which keeps pointing
    // into it; it must not be freed here. A domain without checks gets a count of 0, and the loop
    // below does nothing.
    ConstraintObject *constrs = calloc_array<ConstraintObject>(ntups, dumpCalloc);
    tinfo->nDomChecks = ntups;
    tinfo->domChecks = constrs;
    for (int i = 0; i < ntups; i++) {
        ConstraintObject *c = &constrs[i];
        registerRow(&c->dobj, OBJ_CONSTRAINT, res, i, h);
        c->dobj.schema = tinfo->dobj.schema;
        // A constraint hangs on either a table or a domain. A null contable with condomain set
        // marks this one as a domain's.
        c->contable = nullptr;
        c->condomain = tinfo;
        c->contype = 'c';
        c->condef = dumpStrdup(WZgetvalue(res, i, i_consrc));
        c->conindex = 0;
        c->coninherited = false;
        c->separate = false;
        // The type depends on its check, not the other way round, so the check is ordered before
        // the domain. This goes with separate being false: the check is not an item of its own.
        addObjectDependency(&tinfo->dobj, c->dobj.dumpId);
    }
    WZclear(res);
}

} // namespace

// Runs before the other readers here that call findNamespace, since they attach their objects to
// the schemas found by this one. The returned array is kept alive by those pointers.
SchemaObject *getNamespaces(int *numNamespaces)
{
    if (remoteVersion() < 70300) {
        /* No schemas: two made up, user objects in "public". */
        SchemaObject *nsinfo = calloc_array<SchemaObject>(2, dumpCalloc);
        const char *names[2] = {"public", "zq_catalog"};
        for (int i = 0; i < 2; i++) {
            nsinfo[i].dobj.objType = OBJ_SCHEMA;
            nsinfo[i].dobj.catId.tableoid = 0;
            // The made-up OIDs are simply the array positions: "public" gets 0 and "zq_catalog"
            // gets 1. The order of the names array therefore decides the OIDs and must not be
            // changed on its own.
            nsinfo[i].dobj.catId.oid = (Oid)i;
            AssignDumpId(&nsinfo[i].dobj);
            nsinfo[i].dobj.name = dumpStrdup(names[i]);
            // The owner is left empty because there is none to read. This path returns without
            // calling warnInvalidOwner, so the empty name raises no warning.
            nsinfo[i].rolname = dumpStrdup("");
            nsinfo[i].nspacl = dumpStrdup("");
            nsinfo[i].dump = selectDumpableNamespace(names[i]);
        }
        *numNamespaces = 2;
        return nsinfo;
    }

    WZExpBuffer query = newBuffer();
    namespacesQuery(query, remoteVersion(), exportSession.ownerSubquery);
    WZresult *res = runReaderQuery(query);
    int ntups = WZntuples(res);
    RowHead h = rowHead(res, "nspname");
    int i_rolname = getColumnNumber(res, "rolname");
    int i_nspacl = getColumnNumber(res, "nspacl");
    SchemaObject *nsinfo = calloc_array<SchemaObject>(ntups, dumpCalloc);
    bool found = false;
    for (int i = 0; i < ntups; i++) {
        SchemaObject *ns = &nsinfo[i];
        registerRow(&ns->dobj, OBJ_SCHEMA, res, i, h);
        ns->rolname = dumpStrdup(WZgetvalue(res, i, i_rolname));
        ns->nspacl = dumpStrdup(WZgetvalue(res, i, i_nspacl));
        // Every schema is registered, even one that is not to be dumped, so that objects in it can
        // still be attached to it; the choice is only recorded in this flag.
        ns->dump = selectDumpableNamespace(ns->dobj.name);
        if (exportOptions.selectSchemaName != nullptr &&
            strcmp(ns->dobj.name, exportOptions.selectSchemaName) == 0)
            found = true;
        warnInvalidOwner("schema", ns->rolname, ns->dobj.name);
    }
    // A schema asked for by name must exist. Stopping here reports a mistyped name at once,
    // instead of going on to write an export with nothing in it.
    if (exportOptions.selectSchemaName != nullptr && !found) {
        write_msg(nullptr, "specified schema \"%s\" does not exist\n",
                  exportOptions.selectSchemaName);
        exit_nicely();
    }
    WZclear(res);
    *numNamespaces = ntups;
    return nsinfo;
}

// Needs the schemas and functions to be read already. A function that findFuncByOid does not find
// is no error: the type just gets no dependency on it, so reading functions later would silently
// lose ordering information.
TypeObject *getTypes(int *numTypes)
{
    WZExpBuffer query = newBuffer();
    typesQuery(query, remoteVersion(), exportSession.ownerSubquery);
    WZresult *res = runReaderQuery(query);
    int ntups = WZntuples(res);
    RowHead h = rowHead(res, "typname");
    int i_typnamespace = getColumnNumber(res, "typnamespace");
    int i_rolname = getColumnNumber(res, "rolname");
    int i_typinput = getColumnNumber(res, "typinput");
    int i_typoutput = getColumnNumber(res, "typoutput");
    int i_typelem = getColumnNumber(res, "typelem");
    int i_typrelid = getColumnNumber(res, "typrelid");
    int i_typrelkind = getColumnNumber(res, "typrelkind");
    int i_typtype = getColumnNumber(res, "typtype");
    int i_typisdefined = getColumnNumber(res, "typisdefined");

    TypeObject *tinfo = calloc_array<TypeObject>(ntups, dumpCalloc);
    for (int i = 0; i < ntups; i++) {
        TypeObject *t = &tinfo[i];
        registerRow(&t->dobj, OBJ_TYPE, res, i, h);
        t->dobj.schema =
            findNamespace(atooid(WZgetvalue(res, i, i_typnamespace)), t->dobj.catId.oid);
        t->rolname = dumpStrdup(WZgetvalue(res, i, i_rolname));
        t->typinput = atooid(WZgetvalue(res, i, i_typinput));
        // Kept in a local because it serves only for the dependency below, while the input
        // function's OID is stored in the type.
        Oid typoutput = atooid(WZgetvalue(res, i, i_typoutput));
        t->typelem = atooid(WZgetvalue(res, i, i_typelem));
        t->typrelid = atooid(WZgetvalue(res, i, i_typrelid));
        // Takes the first character of the text; a null reads as "", which gives '\0'. With
        // typrelid it decides the object kind below: a typrelid of 0 or a relation of kind 'c'
        // leaves OBJ_TYPE, while a relation of kind 'r' makes it OBJ_TABLE_TYPE.
        t->typrelkind = *WZgetvalue(res, i, i_typrelkind);
        t->typtype = *WZgetvalue(res, i, i_typtype);
        /* A table's or view's row type only takes part in the ordering. */
        if (t->typrelid != 0 && t->typrelkind != 'c')
            t->dobj.objType = OBJ_TABLE_TYPE;
        // Having an element type is not enough: names starting with an underscore are left out, as
        // that is how the server names the array types it makes itself. With a nonzero typelem,
        // "_int4" gives false and "mylist" gives true.
        t->isArray = t->typelem != 0 && t->dobj.name[0] != '_';
        t->isDefined = isTrue(WZgetvalue(res, i, i_typisdefined));
        // Has to stay below the lines that set the schema, as getDomainConstraints reads the
        // schema's name for its search path.
        if (t->typtype == 'd')
            getDomainConstraints(t);
        /* A type depends on its I/O functions (the loop this makes is
         * broken by the sort). */
        FunctionObject *f = findFuncByOid(t->typinput);
        if (f != nullptr)
            addObjectDependency(&t->dobj, f->dobj.dumpId);
        f = findFuncByOid(typoutput);
        if (f != nullptr)
            addObjectDependency(&t->dobj, f->dobj.dumpId);
        // A type that is only declared and not yet defined gets no owner warning.
        if (t->isDefined)
            warnInvalidOwner("data type", t->rolname, t->dobj.name);
    }
    WZclear(res);
    *numTypes = ntups;
    return tinfo;
}

// Needs the schemas, and has to run before getTypes, getProcLangs and getCasts, which look
// functions up by OID to add dependencies.
FunctionObject *getFuncs(int *numFuncs)
{
    WZExpBuffer query = newBuffer();
    funcsQuery(query, remoteVersion(), exportSession.ownerSubquery, exportSession.lastBuiltinOid);
    WZresult *res = runReaderQuery(query);
    int ntups = WZntuples(res);
    RowHead h = rowHead(res, "proname");
    int i_pronamespace = getColumnNumber(res, "pronamespace");
    int i_rolname = getColumnNumber(res, "rolname");
    int i_prolang = getColumnNumber(res, "prolang");
    int i_pronargs = getColumnNumber(res, "pronargs");
    int i_proargtypes = getColumnNumber(res, "proargtypes");
    int i_prorettype = getColumnNumber(res, "prorettype");
    int i_proacl = getColumnNumber(res, "proacl");

    FunctionObject *finfo = calloc_array<FunctionObject>(ntups, dumpCalloc);
    for (int i = 0; i < ntups; i++) {
        FunctionObject *f = &finfo[i];
        registerRow(&f->dobj, OBJ_FUNCTION, res, i, h);
        f->dobj.schema =
            findNamespace(atooid(WZgetvalue(res, i, i_pronamespace)), f->dobj.catId.oid);
        f->rolname = dumpStrdup(WZgetvalue(res, i, i_rolname));
        f->lang = atooid(WZgetvalue(res, i, i_prolang));
        f->prorettype = atooid(WZgetvalue(res, i, i_prorettype));
        f->proacl = dumpStrdup(WZgetvalue(res, i, i_proacl));
        f->nargs = atoi(WZgetvalue(res, i, i_pronargs));
        // A function without arguments keeps the argtypes value of the calloc'ed block, so readers
        // of argtypes must go by nargs first.
        if (f->nargs > 0) {
            f->argtypes = malloc_array<Oid>(f->nargs, dumpMalloc);
            // The array has room for exactly nargs entries, and the same count is passed as the
            // limit. For example, a pronargs of 2 with "23 25" fills argtypes with 23 and 25.
            parseOidArray(WZgetvalue(res, i, i_proargtypes), f->argtypes, f->nargs);
        }
        warnInvalidOwner("function", f->rolname, f->dobj.name);
    }
    WZclear(res);
    *numFuncs = ntups;
    return finfo;
}

// An aggregate is stored as a function object with extra fields, so its identity, owner and ACL
// sit in aggfn, and registration goes through aggfn.dobj.
AggregateObject *getAggregates(int *numAggs)
{
    WZExpBuffer query = newBuffer();
    aggregatesQuery(query, remoteVersion(), exportSession.ownerSubquery,
                    exportSession.lastBuiltinOid);
    WZresult *res = runReaderQuery(query);
    int ntups = WZntuples(res);
    RowHead h = rowHead(res, "aggname");
    int i_aggnamespace = getColumnNumber(res, "aggnamespace");
    int i_aggbasetype = getColumnNumber(res, "aggbasetype");
    int i_rolname = getColumnNumber(res, "rolname");
    int i_aggacl = getColumnNumber(res, "aggacl");

    AggregateObject *agginfo = calloc_array<AggregateObject>(ntups, dumpCalloc);
    for (int i = 0; i < ntups; i++) {
        AggregateObject *a = &agginfo[i];
        registerRow(&a->aggfn.dobj, OBJ_AGGREGATE, res, i, h);
        a->aggfn.dobj.schema =
            findNamespace(atooid(WZgetvalue(res, i, i_aggnamespace)), a->aggfn.dobj.catId.oid);
        a->aggfn.rolname = dumpStrdup(WZgetvalue(res, i, i_rolname));
        a->aggfn.lang = 0;
        // The base type is recorded as the single argument, so code that handles function
        // arguments can treat an aggregate alike. Language and result type do not come from this
        // query and are set to 0.
        a->aggfn.nargs = 1;
        a->aggfn.argtypes = malloc_object<Oid>(dumpMalloc);
        a->aggfn.argtypes[0] = atooid(WZgetvalue(res, i, i_aggbasetype));
        a->aggfn.prorettype = 0;
        a->aggfn.proacl = dumpStrdup(WZgetvalue(res, i, i_aggacl));
        // These two are only given starting values; the query here does not supply them.
        a->anybasetype = false;
        a->fmtbasetype = nullptr;
        warnInvalidOwner("aggregate function", a->aggfn.rolname, a->aggfn.dobj.name);
    }
    WZclear(res);
    *numAggs = ntups;
    return agginfo;
}

OperatorObject *getOperators(int *numOprs)
{
    WZExpBuffer query = newBuffer();
    operatorsQuery(query, remoteVersion(), exportSession.ownerSubquery);
    WZresult *res = runReaderQuery(query);
    int ntups = WZntuples(res);
    RowHead h = rowHead(res, "oprname");
    int i_oprnamespace = getColumnNumber(res, "oprnamespace");
    int i_rolname = getColumnNumber(res, "rolname");
    int i_oprcode = getColumnNumber(res, "oprcode");

    OperatorObject *oprinfo = calloc_array<OperatorObject>(ntups, dumpCalloc);
    for (int i = 0; i < ntups; i++) {
        OperatorObject *o = &oprinfo[i];
        registerRow(&o->dobj, OBJ_OPERATOR, res, i, h);
        o->dobj.schema =
            findNamespace(atooid(WZgetvalue(res, i, i_oprnamespace)), o->dobj.catId.oid);
        o->rolname = dumpStrdup(WZgetvalue(res, i, i_rolname));
        // Only the OID is kept; no dependency on the function is added here.
        o->oprcode = atooid(WZgetvalue(res, i, i_oprcode));
        warnInvalidOwner("operator", o->rolname, o->dobj.name);
    }
    WZclear(res);
    *numOprs = ntups;
    return oprinfo;
}

OpclassObject *getOpclasses(int *numOpclasses)
{
    WZExpBuffer query = newBuffer();
    opclassesQuery(query, remoteVersion(), exportSession.ownerSubquery);
    WZresult *res = runReaderQuery(query);
    int ntups = WZntuples(res);
    RowHead h = rowHead(res, "opcname");
    int i_opcnamespace = getColumnNumber(res, "opcnamespace");
    int i_rolname = getColumnNumber(res, "rolname");

    OpclassObject *opcinfo = calloc_array<OpclassObject>(ntups, dumpCalloc);
    for (int i = 0; i < ntups; i++) {
        OpclassObject *o = &opcinfo[i];
        registerRow(&o->dobj, OBJ_OPCLASS, res, i, h);
        o->dobj.schema =
            findNamespace(atooid(WZgetvalue(res, i, i_opcnamespace)), o->dobj.catId.oid);
        o->rolname = dumpStrdup(WZgetvalue(res, i, i_rolname));
        /* Older servers have no owner of operator classes. */
        if (remoteVersion() >= 70300)
            warnInvalidOwner("operator class", o->rolname, o->dobj.name);
    }
    WZclear(res);
    *numOpclasses = ntups;
    return opcinfo;
}

ConversionObject *getConversions(int *numConversions)
{
    // The version number compares directly: 7.2.4 is 70204 and stops here, 7.3.0 is 70300 and goes
    // on. The null array comes with a count of 0, so callers must go by the count.
    if (remoteVersion() < 70300) {
        *numConversions = 0;
        return nullptr;
    }
    WZExpBuffer query = newBuffer();
    conversionsQuery(query, remoteVersion(), exportSession.ownerSubquery);
    WZresult *res = runReaderQuery(query);
    int ntups = WZntuples(res);
    RowHead h = rowHead(res, "conname");
    int i_connamespace = getColumnNumber(res, "connamespace");
    int i_rolname = getColumnNumber(res, "rolname");

    ConversionObject *convinfo = calloc_array<ConversionObject>(ntups, dumpCalloc);
    for (int i = 0; i < ntups; i++) {
        ConversionObject *c = &convinfo[i];
        registerRow(&c->dobj, OBJ_CONVERSION, res, i, h);
        c->dobj.schema =
            findNamespace(atooid(WZgetvalue(res, i, i_connamespace)), c->dobj.catId.oid);
        c->rolname = dumpStrdup(WZgetvalue(res, i, i_rolname));
    }
    WZclear(res);
    *numConversions = ntups;
    return convinfo;
}

LanguageObject *getProcLangs(int *numProcLangs)
{
    WZExpBuffer query = newBuffer();
    procLangsQuery(query, remoteVersion());
    WZresult *res = runReaderQuery(query);
    int ntups = WZntuples(res);
    RowHead h = rowHead(res, "lanname");
    int i_lanpltrusted = getColumnNumber(res, "lanpltrusted");
    int i_lanplcallfoid = getColumnNumber(res, "lanplcallfoid");
    // The value -1 marks a column that is not looked up. This version test and the one inside the
    // loop must stay the same, or WZgetvalue would be called with column -1.
    int i_lanvalidator = -1, i_lanacl = -1;
    if (remoteVersion() >= 70300) {
        i_lanvalidator = getColumnNumber(res, "lanvalidator");
        i_lanacl = getColumnNumber(res, "lanacl");
    }

    LanguageObject *planginfo = calloc_array<LanguageObject>(ntups, dumpCalloc);
    for (int i = 0; i < ntups; i++) {
        LanguageObject *l = &planginfo[i];
        registerRow(&l->dobj, OBJ_LANGUAGE, res, i, h);
        l->lanpltrusted = isTrue(WZgetvalue(res, i, i_lanpltrusted));
        l->lanplcallfoid = atooid(WZgetvalue(res, i, i_lanplcallfoid));
        if (remoteVersion() >= 70300) {
            l->lanvalidator = atooid(WZgetvalue(res, i, i_lanvalidator));
            l->lanacl = dumpStrdup(WZgetvalue(res, i, i_lanacl));
        } else {
            l->lanvalidator = 0;
            // Stands in for the ACL column that is not read from these servers: an empty name
            // before the equals sign means everyone, and U is the usage right.
            l->lanacl = dumpStrdup("{=U}");
            /* Newer servers record this dependency themselves. */
            FunctionObject *handler = findFuncByOid(l->lanplcallfoid);
            if (handler != nullptr)
                addObjectDependency(&l->dobj, handler->dobj.dumpId);
        }
    }
    WZclear(res);
    *numProcLangs = ntups;
    return planginfo;
}

// Needs types and functions read first: the types give the name and the function gives the
// dependency. The identity is filled in by hand instead of through registerRow, because there is
// no name column to pass.
CastObject *getCasts(int *numCasts)
{
    WZExpBuffer query = newBuffer();
    castsQuery(query, remoteVersion());
    WZresult *res = runReaderQuery(query);
    int ntups = WZntuples(res);
    int i_tableoid = getColumnNumber(res, "tableoid");
    int i_oid = getColumnNumber(res, "oid");
    int i_castsource = getColumnNumber(res, "castsource");
    int i_casttarget = getColumnNumber(res, "casttarget");
    int i_castfunc = getColumnNumber(res, "castfunc");
    int i_castcontext = getColumnNumber(res, "castcontext");

    CastObject *castinfo = calloc_array<CastObject>(ntups, dumpCalloc);
    for (int i = 0; i < ntups; i++) {
        CastObject *c = &castinfo[i];
        c->dobj.objType = OBJ_CAST;
        c->dobj.catId.tableoid = atooid(WZgetvalue(res, i, i_tableoid));
        c->dobj.catId.oid = atooid(WZgetvalue(res, i, i_oid));
        AssignDumpId(&c->dobj);
        c->castsource = atooid(WZgetvalue(res, i, i_castsource));
        c->casttarget = atooid(WZgetvalue(res, i, i_casttarget));
        c->castfunc = atooid(WZgetvalue(res, i, i_castfunc));
        c->castcontext = *WZgetvalue(res, i, i_castcontext);

        /* The name only orders the casts. */
        TypeObject *source = findTypeByOid(c->castsource);
        TypeObject *target = findTypeByOid(c->casttarget);
        // A cast from int4 to text gets the name "int4 text". If either type is not found the name
        // is an empty string rather than null, so code that compares names still has text to work
        // on.
        if (source != nullptr && target != nullptr) {
            WZExpBuffer name = newBuffer();
            appendWZExpBuffer(name, "%s %s", source->dobj.name, target->dobj.name);
            c->dobj.name = dumpStrdup(bufText(name));
            destroyWZExpBuffer(name);
        } else {
            c->dobj.name = dumpStrdup("");
        }
        // An OID of 0 means the cast uses no function, so there is nothing to depend on.
        if (c->castfunc != 0) {
            FunctionObject *f = findFuncByOid(c->castfunc);
            if (f != nullptr)
                addObjectDependency(&c->dobj, f->dobj.dumpId);
        }
    }
    WZclear(res);
    *numCasts = ntups;
    return castinfo;
}

// Needs the tables and views read first, as each rule is attached to its relation and takes its
// schema from there.
RuleObject *getRules(int *numRules)
{
    WZExpBuffer query = newBuffer();
    rulesQuery(query, remoteVersion());
    WZresult *res = runReaderQuery(query);
    int ntups = WZntuples(res);
    RowHead h = rowHead(res, "rulename");
    int i_ruletable = getColumnNumber(res, "ruletable");
    int i_ev_type = getColumnNumber(res, "ev_type");
    int i_is_instead = getColumnNumber(res, "is_instead");

    RuleObject *ruleinfo = calloc_array<RuleObject>(ntups, dumpCalloc);
    for (int i = 0; i < ntups; i++) {
        RuleObject *r = &ruleinfo[i];
        registerRow(&r->dobj, OBJ_RULE, res, i, h);
        Oid ruletableoid = atooid(WZgetvalue(res, i, i_ruletable));
        r->ruletable = findTableByOid(ruletableoid);
        // Ends the program, unlike a failed function or type lookup in the other readers: without
        // the relation the rule would have no schema and no place in the ordering.
        if (r->ruletable == nullptr) {
            write_msg(nullptr,
                      "failed sanity check, parent table OID %u of zq_rewrite entry OID %u not "
                      "found\n",
                      ruletableoid, r->dobj.catId.oid);
            exit_nicely();
        }
        r->dobj.schema = r->ruletable->dobj.schema;
        r->ev_type = *WZgetvalue(res, i, i_ev_type);
        r->is_instead = isTrue(WZgetvalue(res, i, i_is_instead));
        // All three tests must hold. On a view, an INSTEAD rule with ev_type '1' is the defining
        // query; one with ev_type '3' on the same view fails the second test and becomes a
        // separate item.
        if (r->ruletable->relkind == 'v' && r->ev_type == '1' && r->is_instead) {
            /* The view's definition: written inside CREATE VIEW. */
            addObjectDependency(&r->ruletable->dobj, r->dobj.dumpId);
            r->separate = false;
        } else {
            // The opposite direction from the branch above: this rule is created on an existing
            // relation, so the relation must come first. Adding both directions for one rule would
            // make a loop.
            addObjectDependency(&r->dobj, r->ruletable->dobj.dumpId);
            r->separate = true;
        }
    }
    WZclear(res);
    *numRules = ntups;
    return ruleinfo;
}
