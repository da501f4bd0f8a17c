/*
 * SQL generators of zq_export for schemas, types (base, domain,
 * composite) and procedural languages, the shared comment and privilege
 * entries, type names as the server formats them, and the two entries
 * written before all objects: the client encoding and the database.
 *
 * Conventions of every generator: names go through fmtId; drop statements
 * name the object with its schema; the search path is set to the object's
 * schema before detail queries, so the names the server prints are
 * qualified only outside it; with -a (data only) nothing is written.
 */
#include <cstdlib>
#include <cstring>

#include "clients/common/dumputils.h"
#include "clients/dump/dump_queries.h"
#include "clients/dump/zq_export.h"

namespace
{

// Gives null for an object outside schemas, so callers can pass the result on without a check of
// their own.
const char *schemaName(const DumpableObject *dobj)
{
    return dobj->schema != nullptr ? dobj->schema->dobj.name : nullptr;
}

/* The entry of an object: its own identity, name, schema, owner and
 * dependencies. */
void objectEntry(Archive *fout, const DumpableObject *dobj, const char *owner, const char *kind,
                 const char *defn, const char *drop)
{
    ArchiveEntry(fout, dobj->catId, dobj->dumpId, dobj->name, schemaName(dobj), nullptr, owner,
                 false, kind, defn, drop, nullptr, dobj->dependencies, dobj->nDeps, nullptr,
                 nullptr);
}

/* The entry of a type (kind "TYPE" or "DOMAIN") and its comment. */
void typeEntry(Archive *fout, TypeObject *tinfo, const char *kind, WZExpBuffer create,
               WZExpBuffer drop)
{
    // The entry goes first, and the comment entry then names the type's dump id as its dependency.
    // The type must have a schema, because it is dereferenced here without the null check that
    // schemaName makes.
    objectEntry(fout, &tinfo->dobj, tinfo->rolname, kind, bufText(create), bufText(drop));
    WZExpBuffer target = newBuffer();
    appendWZExpBuffer(target, "%s %s", kind, fmtId(tinfo->dobj.name));
    dumpComment(fout, bufText(target), tinfo->dobj.schema->dobj.name, tinfo->rolname,
                tinfo->dobj.catId, 0, tinfo->dobj.dumpId);
    destroyWZExpBuffer(target);
}

// Reads one row of type attributes and turns it into CREATE TYPE with a parenthesised list.
// Optional clauses appear only when the catalog holds something other than the default, so the
// statement stays close to what a user would have typed.
void dumpBaseType(Archive *fout, TypeObject *tinfo)
{
    selectSourceSchema(tinfo->dobj.schema->dobj.name);
    WZExpBuffer query = newBuffer();
    baseTypeQuery(query, remoteVersion(), tinfo->dobj.catId.oid);
    WZresult *res = executeOneRowQuery(bufText(query));
    // The strings fetched through col belong to res, so res must stay uncleared until the whole
    // statement has been built.
    auto col = [res](const char *name) { return getColumn(res, 0, name); };
    const char *typlen = col("typlen");
    const char *typinput = col("typinput");
    const char *typoutput = col("typoutput");
    const char *typreceive = col("typreceive");
    const char *typsend = col("typsend");
    const char *typanalyze = col("typanalyze");
    // These OIDs, not the function names beside them, decide whether RECEIVE, SEND and ANALYZE are
    // written; zero means the type has no such function.
    Oid typreceiveoid = atooid(col("typreceiveoid"));
    Oid typsendoid = atooid(col("typsendoid"));
    Oid typanalyzeoid = atooid(col("typanalyzeoid"));
    const char *typdelim = col("typdelim");
    // Null and empty are kept apart: a null default leaves the DEFAULT clause out, while an empty
    // one still yields a clause with an empty literal.
    const char *typdefault =
        WZgetisnull(res, 0, getColumnNumber(res, "typdefault")) ? nullptr : col("typdefault");
    const char *typbyval = col("typbyval");
    const char *typalign = col("typalign");
    const char *typstorage = col("typstorage");
    bool oldServer = remoteVersion() < 70300;

    WZExpBuffer delq = newBuffer();
    // The statement is built in two appends so that each takes a single fmtId result. Other names
    // in this file that are needed for longer are copied with dumpStrdup first. CASCADE is needed
    // because the type's input and output functions use the type themselves, so they depend on it
    // as it depends on them.
    appendWZExpBuffer(delq, "DROP TYPE %s.", fmtId(tinfo->dobj.schema->dobj.name));
    appendWZExpBuffer(delq, "%s CASCADE;\n", fmtId(tinfo->dobj.name));

    WZExpBuffer q = newBuffer();
    // A stored length of -1 marks a variable-length type and becomes the word variable; a length
    // such as 16 is written as it is, giving INTERNALLENGTH = 16.
    appendWZExpBuffer(q, "CREATE TYPE %s (\n    INTERNALLENGTH = %s", fmtId(tinfo->dobj.name),
                      strcmp(typlen, "-1") == 0 ? "variable" : typlen);
    /* Old servers print function names bare. */
    appendWZExpBuffer(q, ",\n    INPUT = %s", oldServer ? fmtId(typinput) : typinput);
    // From 7.3 on, the name is used exactly as the server printed it. Passing it through fmtId
    // again would treat a qualified name such as s.f as one identifier and quote it whole.
    appendWZExpBuffer(q, ",\n    OUTPUT = %s", oldServer ? fmtId(typoutput) : typoutput);
    if (typreceiveoid != 0)
        appendWZExpBuffer(q, ",\n    RECEIVE = %s", typreceive);
    if (typsendoid != 0)
        appendWZExpBuffer(q, ",\n    SEND = %s", typsend);
    if (typanalyzeoid != 0)
        appendWZExpBuffer(q, ",\n    ANALYZE = %s", typanalyze);
    if (typdefault != nullptr) {
        appendWZExpBufferStr(q, ",\n    DEFAULT = ");
        appendStringLiteral(q, typdefault, true);
    }
    if (tinfo->isArray) {
        selectSourceSchema(tinfo->dobj.schema->dobj.name);
        // The element type is printed under the search path selected just above, so it is
        // qualified only when it lies outside this type's schema. The returned string is ours to
        // free.
        char *elemType = getFormattedTypeName(tinfo->typelem, zeroAsOpaque);
        appendWZExpBuffer(q, ",\n    ELEMENT = %s", elemType);
        free(elemType);
    }
    // A comma is the default delimiter, so the clause is written only for another one; a type that
    // uses a semicolon gets DELIMITER with that character as a literal.
    if (strcmp(typdelim, ",") != 0) {
        appendWZExpBufferStr(q, ",\n    DELIMITER = ");
        appendStringLiteral(q, typdelim, true);
    }
    // The catalog stores a one-letter code, while CREATE TYPE wants a word: i becomes int4, for
    // example. There is no default branch, so an unlisted letter writes no clause and the server's
    // default applies on restore.
    switch (typalign[0]) {
    case 'c':
        appendWZExpBufferStr(q, ",\n    ALIGNMENT = char");
        break;
    case 's':
        appendWZExpBufferStr(q, ",\n    ALIGNMENT = int2");
        break;
    case 'i':
        appendWZExpBufferStr(q, ",\n    ALIGNMENT = int4");
        break;
    case 'd':
        appendWZExpBufferStr(q, ",\n    ALIGNMENT = double");
        break;
    }
    // Works like the alignment switch: x becomes extended, and a letter not listed here leaves the
    // clause out.
    switch (typstorage[0]) {
    case 'p':
        appendWZExpBufferStr(q, ",\n    STORAGE = plain");
        break;
    case 'e':
        appendWZExpBufferStr(q, ",\n    STORAGE = external");
        break;
    case 'x':
        appendWZExpBufferStr(q, ",\n    STORAGE = extended");
        break;
    case 'm':
        appendWZExpBufferStr(q, ",\n    STORAGE = main");
        break;
    }
    // This clause is a bare keyword with no negative form, so passing by reference is expressed by
    // leaving it out.
    if (strcmp(typbyval, "t") == 0)
        appendWZExpBufferStr(q, ",\n    PASSEDBYVALUE");
    appendWZExpBufferStr(q, "\n);\n");

    typeEntry(fout, tinfo, "TYPE", q, delq);

    WZclear(res);
    destroyWZExpBuffer(q);
    destroyWZExpBuffer(delq);
    destroyWZExpBuffer(query);
}

// Builds one statement from the base type, NOT NULL, the default and the inline checks, in that
// order, for example CREATE DOMAIN d AS integer NOT NULL DEFAULT 1 followed by its constraints on
// lines of their own.
void dumpDomain(Archive *fout, TypeObject *tinfo)
{
    selectSourceSchema(tinfo->dobj.schema->dobj.name);
    WZExpBuffer query = newBuffer();
    // format_type is given the type modifier as well, so a length or precision stays part of the
    // base type, as in character varying(20).
    appendWZExpBuffer(query,
                      "SELECT typnotnull, zq_catalog.format_type(typbasetype, typtypmod) as "
                      "typdefn, typdefault FROM zq_catalog.zq_type WHERE oid = "
                      "'%u'::zq_catalog.oid",
                      tinfo->dobj.catId.oid);
    WZresult *res = executeOneRowQuery(bufText(query));
    const char *typnotnull = getColumn(res, 0, "typnotnull");
    const char *typdefn = getColumn(res, 0, "typdefn");
    int i_typdefault = getColumnNumber(res, "typdefault");

    WZExpBuffer q = newBuffer();
    appendWZExpBuffer(q, "CREATE DOMAIN %s AS %s", fmtId(tinfo->dobj.name), typdefn);
    if (strcmp(typnotnull, "t") == 0)
        appendWZExpBufferStr(q, " NOT NULL");
    // The default goes in as an expression, without being quoted as a literal, unlike the default
    // of a base type.
    if (!WZgetisnull(res, 0, i_typdefault))
        appendWZExpBuffer(q, " DEFAULT %s", WZgetvalue(res, 0, i_typdefault));
    // Checks marked separate are not part of CREATE DOMAIN and are skipped here; the others keep
    // their order in domChecks.
    for (int i = 0; i < tinfo->nDomChecks; i++) {
        ConstraintObject *c = &tinfo->domChecks[i];
        if (!c->separate)
            appendWZExpBuffer(q, "\n\tCONSTRAINT %s %s", fmtId(c->dobj.name), c->condef);
    }
    appendWZExpBufferStr(q, ";\n");

    WZExpBuffer delq = newBuffer();
    appendWZExpBuffer(delq, "DROP DOMAIN %s.", fmtId(tinfo->dobj.schema->dobj.name));
    appendWZExpBuffer(delq, "%s;\n", fmtId(tinfo->dobj.name));

    typeEntry(fout, tinfo, "DOMAIN", q, delq);

    WZclear(res);
    destroyWZExpBuffer(q);
    destroyWZExpBuffer(delq);
    destroyWZExpBuffer(query);
}

// Lists the attributes of the type's underlying relation as name and type pairs, for example
// CREATE TYPE p AS (x integer, y text), with one attribute to a line.
void dumpCompositeType(Archive *fout, TypeObject *tinfo)
{
    selectSourceSchema(tinfo->dobj.schema->dobj.name);
    WZExpBuffer query = newBuffer();
    // The join on typrelid leads from the type to the relation that holds its attributes. Dropped
    // attributes keep their catalog rows and must be filtered out, and sorting by attnum keeps the
    // declared order, which is part of the type's meaning.
    appendWZExpBuffer(query,
                      "SELECT a.attname, zq_catalog.format_type(a.atttypid, a.atttypmod) as "
                      "atttypdefn FROM zq_catalog.zq_type t, zq_catalog.zq_attribute a WHERE "
                      "t.oid = '%u'::zq_catalog.oid AND a.attrelid = t.typrelid AND NOT "
                      "a.attisdropped ORDER BY a.attnum ",
                      tinfo->dobj.catId.oid);
    WZresult *res = executeRowsQuery(bufText(query));
    int ntups = WZntuples(res);
    // At least one attribute is required; an empty result ends the export instead of writing a
    // type without columns.
    if (ntups < 1) {
        write_msg(nullptr, "query yielded no rows: %s\n", bufText(query));
        exit_nicely();
    }
    int i_attname = getColumnNumber(res, "attname");
    int i_atttypdefn = getColumnNumber(res, "atttypdefn");

    WZExpBuffer q = newBuffer();
    appendWZExpBuffer(q, "CREATE TYPE %s AS (", fmtId(tinfo->dobj.name));
    for (int i = 0; i < ntups; i++) {
        appendWZExpBuffer(q, "\n\t%s %s", fmtId(WZgetvalue(res, i, i_attname)),
                          WZgetvalue(res, i, i_atttypdefn));
        // Commas go between attributes only: with three rows they follow rows 0 and 1, and row 2
        // is followed by the closing parenthesis.
        if (i < ntups - 1)
            appendWZExpBufferChar(q, ',');
    }
    appendWZExpBufferStr(q, "\n);\n");

    WZExpBuffer delq = newBuffer();
    appendWZExpBuffer(delq, "DROP TYPE %s.", fmtId(tinfo->dobj.schema->dobj.name));
    appendWZExpBuffer(delq, "%s;\n", fmtId(tinfo->dobj.name));

    typeEntry(fout, tinfo, "TYPE", q, delq);

    WZclear(res);
    destroyWZExpBuffer(q);
    destroyWZExpBuffer(delq);
    destroyWZExpBuffer(query);
}

/* Without -t, -n or -a, a language is written even when its handler is
 * not dumped. */
bool shouldDumpProcLangs(void)
{
    return exportOptions.selectTableName == nullptr && exportOptions.selectSchemaName == nullptr &&
           !exportOptions.dataOnly;
}

/* A function that is dumped: known, in a dumped schema. */
FunctionObject *findDumpedFunc(Oid oid)
{
    // Null covers two cases, a function that is not known and one whose schema is not dumped.
    // dumpProcLang treats both alike, since neither can be named in the language's statement.
    FunctionObject *f = findFuncByOid(oid);
    if (f != nullptr && !f->dobj.schema->dump)
        return nullptr;
    return f;
}

} // namespace

// Writes at most one COMMENT entry for the object or sub-object given. The target is used both as
// the entry's tag and inside the SQL, so its name must already be quoted by the caller, as in TYPE
// followed by an fmtId result.
void dumpComment(Archive *fout, const char *target, const char *namespace_, const char *owner,
                 CatalogId catalogId, int subid, DumpId dumpId)
{
    if (exportOptions.dataOnly)
        return;
    CommentRecord *comments;
    // The lookup goes by catalog table and object OID together, because an OID alone need not be
    // unique across catalogs. It may return comments on sub-objects too, which is why the loop
    // compares objsubid; the callers in this file pass 0 for the object itself.
    int ncomments = findComments(fout, catalogId.tableoid, catalogId.oid, &comments);
    for (int i = 0; i < ncomments; i++) {
        if (comments[i].objsubid != subid)
            continue;
        WZExpBuffer q = newBuffer();
        appendWZExpBuffer(q, "COMMENT ON %s IS ", target);
        appendStringLiteral(q, comments[i].descr, false);
        appendWZExpBufferStr(q, ";\n");
        // The comment has no catalog identity of its own, so it gets the nil id and a fresh dump
        // id. Its single dependency, the commented object, ties it to that object's entry.
        ArchiveEntry(fout, nilCatalogId, createDumpId(), target, namespace_, nullptr, owner, false,
                     "COMMENT", bufText(q), "", nullptr, &dumpId, 1, nullptr, nullptr);
        destroyWZExpBuffer(q);
        return;
    }
}

// Takes the name in two forms: name goes into the SQL and must already be quoted, while tag labels
// the archive entry and is passed unquoted by the callers here.
void dumpACL(Archive *fout, CatalogId objCatId, DumpId objDumpId, const char *type,
             const char *name, const char *tag, const char *nspname, const char *owner,
             const char *acls)
{
    (void)objCatId;
    if (exportOptions.dataOnly || exportOptions.aclsSkip)
        return;
    WZExpBuffer sql = newBuffer();
    // A privilege list that cannot be parsed ends the export, so an object is not silently
    // restored with the wrong rights.
    if (!buildACLCommands(name, type, acls, owner, remoteVersion(), sql)) {
        write_msg(nullptr, "could not parse ACL list (%s) for object \"%s\" (%s)\n", acls, name,
                  type);
        exit_nicely();
    }
    // A list that parses but needs no commands produces no entry. A null owner is passed to
    // buildACLCommands as null but stored in the entry as an empty string.
    if (sql->len > 0)
        ArchiveEntry(fout, nilCatalogId, createDumpId(), tag, nspname, nullptr,
                     owner != nullptr ? owner : "", false, "ACL", bufText(sql), "", nullptr,
                     &objDumpId, 1, nullptr, nullptr);
    destroyWZExpBuffer(sql);
}

// Returns a newly allocated string on each path, the fixed words included, so the caller can free
// the result without knowing which path was taken.
char *getFormattedTypeName(Oid oid, OidOptions opts)
{
    // The options are bits tested in a fixed order, so with both zeroAsOpaque and zeroAsAny set
    // the result is opaque. A zero OID with none of these bits set goes on to the query like
    // another OID.
    if (oid == 0) {
        if (opts & zeroAsOpaque)
            return dumpStrdup("opaque");
        if (opts & zeroAsAny)
            return dumpStrdup("'any'");
        if (opts & zeroAsStar)
            return dumpStrdup("*");
        if (opts & zeroAsNone)
            return dumpStrdup("NONE");
    }
    WZExpBuffer query = newBuffer();
    formatTypeQuery(query, remoteVersion(), oid);
    WZresult *res = executeRowsQuery(bufText(query));
    if (WZntuples(res) != 1) {
        write_msg(nullptr, "query yielded %d rows instead of one: %s\n", WZntuples(res),
                  bufText(query));
        exit_nicely();
    }
    /* 7.0 gives the bare type name. */
    const char *value = WZgetvalue(res, 0, 0);
    // The value lives inside res, so it must be copied before res is cleared. Only the bare name
    // from an older server needs quoting; newer ones return text that may hold spaces or a schema,
    // such as double precision, which fmtId would spoil.
    char *result = dumpStrdup(remoteVersion() >= 70100 ? value : fmtId(value));
    WZclear(res);
    destroyWZExpBuffer(query);
    return result;
}

void dumpNamespace(Archive *fout, SchemaObject *nspinfo)
{
    if (!nspinfo->dump || exportOptions.dataOnly || nspinfo->dobj.name[0] == '\0')
        return;
    // The quoted name is needed in the drop, create, comment and privilege texts, so it is copied
    // once here instead of relying on an fmtId result across other calls.
    char *qnspname = dumpStrdup(fmtId(nspinfo->dobj.name));
    WZExpBuffer q = newBuffer();
    WZExpBuffer delq = newBuffer();
    appendWZExpBuffer(delq, "DROP SCHEMA %s;\n", qnspname);
    appendWZExpBuffer(q, "CREATE SCHEMA %s;\n", qnspname);
    objectEntry(fout, &nspinfo->dobj, nspinfo->rolname, "SCHEMA", bufText(q), bufText(delq));

    // The buffer is reused for the comment target, which is possible only now that the CREATE text
    // has been handed to the entry.
    resetWZExpBuffer(q);
    appendWZExpBuffer(q, "SCHEMA %s", qnspname);
    dumpComment(fout, bufText(q), nullptr, nspinfo->rolname, nspinfo->dobj.catId, 0,
                nspinfo->dobj.dumpId);
    dumpACL(fout, nspinfo->dobj.catId, nspinfo->dobj.dumpId, "SCHEMA", qnspname, nspinfo->dobj.name,
            nullptr, nspinfo->rolname, nspinfo->nspacl);
    free(qnspname);
    destroyWZExpBuffer(q);
    destroyWZExpBuffer(delq);
}

// Filters out types that need no statement of their own, then picks the generator by typtype. A
// typtype other than b, d or c writes nothing.
void dumpType(Archive *fout, TypeObject *tinfo)
{
    if (!tinfo->dobj.schema->dump || exportOptions.dataOnly)
        return;
    /* Row types of tables and views, shell types and automatic arrays
     * come with what made them. */
    if (tinfo->typrelid != 0 && tinfo->typrelkind != 'c')
        return;
    if (!tinfo->isDefined)
        return;
    // Both conditions are needed: an array type such as _int4 has an element type and is skipped,
    // while a user's type that merely starts with an underscore has none and is still dumped.
    if (tinfo->dobj.name[0] == '_' && tinfo->typelem != 0)
        return;
    if (tinfo->typtype == 'b')
        dumpBaseType(fout, tinfo);
    else if (tinfo->typtype == 'd')
        dumpDomain(fout, tinfo);
    else if (tinfo->typtype == 'c')
        dumpCompositeType(fout, tinfo);
}

// Writes a language in one of two forms: with its handler and validator when those functions are
// dumped too, or as a bare name when they are not but the whole database is being exported.
void dumpProcLang(Archive *fout, LanguageObject *plang)
{
    if (exportOptions.dataOnly)
        return;
    FunctionObject *funcInfo = findDumpedFunc(plang->lanplcallfoid);
    FunctionObject *validatorInfo =
        plang->lanvalidator != 0 ? findDumpedFunc(plang->lanvalidator) : nullptr;
    // The full form needs every function it would name. With a dumped handler and no validator it
    // is used; with a dumped handler and a validator from a schema that is not dumped, the bare
    // form is used instead, or nothing under -t or -n.
    bool useParams = funcInfo != nullptr && (validatorInfo != nullptr || plang->lanvalidator == 0);
    if (!useParams && !shouldDumpProcLangs())
        return;

    char *qlanname = dumpStrdup(fmtId(plang->dobj.name));
    WZExpBuffer delq = newBuffer();
    appendWZExpBuffer(delq, "DROP PROCEDURAL LANGUAGE %s;\n", qlanname);

    WZExpBuffer q = newBuffer();
    // The bare form carries the name alone, so TRUSTED is left out there even for a trusted
    // language.
    appendWZExpBuffer(q, "CREATE %sPROCEDURAL LANGUAGE %s",
                      (useParams && plang->lanpltrusted) ? "TRUSTED " : "", qlanname);
    if (useParams) {
        appendWZExpBuffer(q, " HANDLER %s", fmtId(funcInfo->dobj.name));
        // validatorInfo cannot be null here, because useParams is true with a nonzero lanvalidator
        // only if the validator was found.
        if (plang->lanvalidator != 0) {
            appendWZExpBufferStr(q, " VALIDATOR ");
            // The handler is named without a schema, since the entry itself is placed in the
            // handler's schema. The validator is qualified only when it lives elsewhere: handler h
            // in s1 and validator v in s2 give HANDLER h VALIDATOR s2.v.
            if (validatorInfo->dobj.schema != funcInfo->dobj.schema)
                appendWZExpBuffer(q, "%s.", fmtId(validatorInfo->dobj.schema->dobj.name));
            appendWZExpBuffer(q, "%s", fmtId(validatorInfo->dobj.name));
        }
    }
    appendWZExpBufferStr(q, ";\n");

    const char *lanschema = useParams ? funcInfo->dobj.schema->dobj.name : nullptr;
    ArchiveEntry(fout, plang->dobj.catId, plang->dobj.dumpId, plang->dobj.name, lanschema, nullptr,
                 "", false, "PROCEDURAL LANGUAGE", bufText(q), bufText(delq), nullptr,
                 plang->dobj.dependencies, plang->dobj.nDeps, nullptr, nullptr);

    resetWZExpBuffer(q);
    appendWZExpBuffer(q, "LANGUAGE %s", qlanname);
    dumpComment(fout, bufText(q), nullptr, "", plang->dobj.catId, 0, plang->dobj.dumpId);
    // Only a trusted language gets a privilege entry, in either form of the statement. No owner is
    // passed, so dumpACL stores an empty one.
    if (plang->lanpltrusted)
        dumpACL(fout, plang->dobj.catId, plang->dobj.dumpId, "LANGUAGE", qlanname, plang->dobj.name,
                lanschema, nullptr, plang->lanacl);

    free(qlanname);
    destroyWZExpBuffer(q);
    destroyWZExpBuffer(delq);
}

// Makes the restoring session declare the encoding the exported text is in, so the server converts
// it correctly. There is no data-only test here, as table rows depend on the encoding just as
// names do.
void dumpEncoding(Archive *fout)
{
    if (remoteVersion() < 70300)
        return;
    if (exportOptions.verbose)
        write_msg(nullptr, "saving encoding\n");
    WZExpBuffer q = newBuffer();
    appendWZExpBufferStr(q, "SET client_encoding = ");
    appendStringLiteral(q, exportSession.encodingName, false);
    appendWZExpBufferStr(q, ";\n");
    ArchiveEntry(fout, nilCatalogId, createDumpId(), "ENCODING", nullptr, nullptr, "", false,
                 "ENCODING", bufText(q), "", nullptr, nullptr, 0, nullptr, nullptr);
    destroyWZExpBuffer(q);
}

// Reads the database's own catalog row and writes its CREATE and DROP statements plus its comment.
// It does not test the data-only option itself, so that choice lies with the caller.
void dumpDatabase(Archive *fout)
{
    const char *datname = dumpedDatabaseName();
    if (exportOptions.verbose)
        write_msg(nullptr, "saving database definition\n");
    selectSourceSchema("zq_catalog");

    // The name is needed in two quotings: as a string literal to look up the catalog row, and
    // later as an identifier in the statements.
    WZExpBuffer literal = newBuffer();
    appendStringLiteral(literal, datname, false);
    WZExpBuffer query = newBuffer();
    databaseQuery(query, remoteVersion(), exportSession.ownerSubquery, bufText(literal));
    WZresult *res = executeRowsQuery(bufText(query));
    int ntups = WZntuples(res);
    // Exactly one row must match; none and several are reported with different messages, and both
    // end the export.
    if (ntups <= 0) {
        write_msg(nullptr, "missing zq_database entry for database \"%s\"\n", datname);
        exit_nicely();
    }
    if (ntups != 1) {
        write_msg(nullptr,
                  "query returned more than one (%d) zq_database entry for database \"%s\"\n",
                  ntups, datname);
        exit_nicely();
    }
    CatalogId dbCatId;
    dbCatId.tableoid = atooid(getColumn(res, 0, "tableoid"));
    dbCatId.oid = atooid(getColumn(res, 0, "oid"));
    const char *datdba = getColumn(res, 0, "dba");
    const char *encoding = getColumn(res, 0, "encoding");
    const char *tablespace = getColumn(res, 0, "tablespace");

    char *qdatname = dumpStrdup(fmtId(datname));
    WZExpBuffer creaQry = newBuffer();
    // template0 is used because template1 may hold local additions, which would collide with the
    // objects restored into the new database.
    appendWZExpBuffer(creaQry, "CREATE DATABASE %s WITH TEMPLATE = template0", qdatname);
    if (encoding[0] != '\0') {
        appendWZExpBufferStr(creaQry, " ENCODING = ");
        appendStringLiteral(creaQry, encoding, false);
    }
    // The default tablespace is not named, which lets the target server use its own default; a
    // tablespace called fast would add TABLESPACE = fast.
    if (tablespace[0] != '\0' && strcmp(tablespace, "zq_default") != 0)
        appendWZExpBuffer(creaQry, " TABLESPACE = %s", fmtId(tablespace));
    appendWZExpBufferStr(creaQry, ";\n");

    WZExpBuffer delQry = newBuffer();
    appendWZExpBuffer(delQry, "DROP DATABASE %s;\n", qdatname);

    // The database has no DumpableObject to supply a dump id, so one is made here and kept,
    // because the comment entry below must depend on the same id.
    DumpId dbDumpId = createDumpId();
    ArchiveEntry(fout, dbCatId, dbDumpId, datname, nullptr, nullptr, datdba, false, "DATABASE",
                 bufText(creaQry), bufText(delQry), nullptr, nullptr, 0, nullptr, nullptr);

    resetWZExpBuffer(creaQry);
    appendWZExpBuffer(creaQry, "DATABASE %s", qdatname);
    dumpComment(fout, bufText(creaQry), nullptr, "", dbCatId, 0, dbDumpId);

    free(qdatname);
    WZclear(res);
    destroyWZExpBuffer(creaQry);
    destroyWZExpBuffer(delQry);
    destroyWZExpBuffer(query);
    destroyWZExpBuffer(literal);
}
