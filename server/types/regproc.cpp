/*
 * The object-name alias types.
 *
 * Each is an oid on disk and on the wire (binary I/O is oid's); its text
 * form is a name.  Input: "-" (regoper, regoperator: "0") is 0, digits only
 * are a plain oid whatever it names, anything else a name resolved through
 * the search path (or, in bootstrap mode, matched against the catalog's
 * name column, unqualified).  Output never fails: an oid without an object
 * is written as its number.  In bootstrap mode the catalogs are still being
 * loaded (zq_proc after zq_type, for one), so output writes the number,
 * except regtype, which names built-in types from the compiled-in rows.
 */
#include "server/types/regproc.h"

#include <cctype>
#include <cstring>

#include "server/access/common/scankey.h"
#include "server/access/heap/heapam.h"
#include "server/access/btree/nbtree.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/catalog_typetab.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/stringinfo.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/value.h"
#include "server/parser/parse_type.h"
#include "server/transam/snapshot.h"
#include "server/types/format_type.h"
#include "server/types/name.h"
#include "server/types/ruleutils.h"
#include "server/types/varlena.h"

namespace
{

// Upper bound on the argument types read from one signature. regprocedurein and regoperatorin size
// their local arrays with it, and parseNameAndArgTypes checks against it before each store, so the
// three must keep using the same constant.
constexpr int MAX_ARG_TYPES = FUNC_MAX_ARGS;

// The first-character test is what rejects the empty string: strspn and strlen would both give 0
// there and compare equal. For "12a" the digit run is 2 and the length 3, so it is taken as a
// name. The cast keeps bytes above 0x7F from reaching isdigit as negative values.
bool all_digits(const char *s)
{
    if (!isdigit((unsigned char)s[0]))
        return false;
    return strspn(s, "0123456789") == strlen(s);
}

// Calls the input function of type oid directly, so a numeric alias value is converted by the same
// code as an ordinary oid. No catalog is consulted on this path, so the number need not belong to
// an object.
Oid plain_oid(const char *s)
{
    return DatumGetObjectId(DirectFunctionCall1(oidin, CStringGetDatum(s)));
}

/*
 * Bootstrap mode: the rows of catalog whose name column equals name, by a
 * scan (at most two are looked at).  Returns the first oid and the count.
 */
Oid bootstrap_name_lookup(Oid catalog, AttrNumber namecol, const char *name, int *count)
{
    // One equality key on the name column. The name goes in exactly as typed: there is no
    // splitting at dots and no handling of double quotes on this path, so a schema-qualified
    // spelling is compared as one whole name.
    ScanKeyData skey;
    ScanKeyInit(&skey, namecol, BTEqualStrategyNumber, F_NAMEEQ, CStringGetDatum(name));
    Relation rel = heap_open(catalog, AccessShareLock);
    HeapScanDescriptor scan = heap_beginscan(rel, SnapshotNow, 1, &skey);
    Oid result = InvalidOid;
    *count = 0;
    HeapTuple tuple;
    // The count is tested before the fetch, so the scan stops after a second match without asking
    // for a third row. Two are enough to tell "none", "one" and "ambiguous" apart. The oid is
    // taken by value from the first match only, so it stays valid after the scan ends.
    while (*count < 2 && (tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
        if ((*count)++ == 0)
            result = HeapTupleGetOid(tuple);
    }
    heap_endscan(scan);
    heap_close(rel, AccessShareLock);
    return result;
}

/* "schema." with the schema name quoted as needed. */
char *quoted_schema_prefix(Oid nspid)
{
    // The size passed on is the quoted name plus 2, for the dot and the terminating zero: a name
    // of 6 bytes needs 8. The name is measured after quoting, since added quotes lengthen it.
    const char *nspname = quote_identifier(get_namespace_name(nspid));
    return psnprintf(strlen(nspname) + 2, "%s.", nspname);
}

/*
 * Splits "name(type, type, ...)" into the qualified name and the types;
 * with allowNone the word none (any case) is type 0.
 */
void parseNameAndArgTypes(const char *string, const char *caller, bool allowNone, List **names,
                          int *nargs, Oid *argtypes)
{
    // Works on a private copy because the parser cuts it into pieces by writing zero bytes over
    // the parenthesis, commas and trailing blanks. The caller's string stays whole, and the
    // callers still print it in their error messages.
    char *rawname = pstrdup(string);
    bool in_quote = false;
    char *ptr;
    // Finds the first parenthesis outside double quotes, so a quoted name may itself contain one.
    // A doubled quote inside a quoted name flips the flag twice and leaves it as it was.
    for (ptr = rawname; *ptr != '\0'; ptr++) {
        if (*ptr == '"')
            in_quote = !in_quote;
        else if (*ptr == '(' && !in_quote)
            break;
    }
    if (*ptr == '\0')
        ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                        errmsg("expected a left parenthesis")));
    *ptr++ = '\0';
    *names = stringToQualifiedNameList(rawname, caller);

    /* The closing parenthesis, after trailing white space. */
    char *end = ptr + strlen(ptr);
    // The closing parenthesis is looked for from the end, so one belonging to a type modifier is
    // not mistaken for it. The end > ptr test keeps end[-1] inside the argument text: for "f("
    // nothing follows the parenthesis, end equals ptr, and the error below is raised.
    while (end > ptr && isspace((unsigned char)end[-1]))
        end--;
    if (end == ptr || end[-1] != ')')
        ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                        errmsg("expected a right parenthesis")));
    *--end = '\0';

    *nargs = 0;
    // Remembers whether the previous type ended at a comma. It separates the two ways of reaching
    // the end of the text: "f()" ends with no comma and is a valid list of 0 types, while
    // "f(int4,)" ends after one and is an error.
    bool had_comma = false;
    for (;;) {
        while (isspace((unsigned char)*ptr))
            ptr++;
        if (*ptr == '\0') {
            if (had_comma)
                ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                                errmsg("expected a type name")));
            break;
        }
        /* The type name runs to a comma outside quotes and brackets. */
        char *typename_ = ptr;
        int paren_count = 0;
        in_quote = false;
        // For "f(numeric(10,2), int4)" the text scanned is "numeric(10,2), int4". The comma
        // between 10 and 2 is met at depth 1 and skipped; the next is at depth 0 and ends the
        // first type, so two types result. Round and square brackets share one depth counter.
        for (; *ptr != '\0'; ptr++) {
            if (*ptr == '"') {
                in_quote = !in_quote;
            } else if (in_quote) {
                continue;
            } else if (*ptr == ',' && paren_count == 0) {
                break;
            } else if (*ptr == '(' || *ptr == '[') {
                paren_count++;
            } else if (*ptr == ')' || *ptr == ']') {
                // The list's own closing parenthesis was already cut off, so a closing bracket at
                // depth 0 has no partner. "f(int4))" leaves "int4)" and fails here.
                if (paren_count-- == 0)
                    ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                                    errmsg("improper type name")));
            }
        }
        // Reached with an open quote or bracket only when the text ran out, because the comma that
        // ends a type is accepted only outside both.
        if (in_quote || paren_count != 0)
            ereport(ERROR,
                    (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION), errmsg("improper type name")));
        had_comma = *ptr == ',';
        // The end of the type is saved before ptr steps past the comma. The trimming below then
        // works backwards from it, so "int4 , text" yields "int4" without its trailing blank, and
        // the next round starts after the comma.
        char *typeend = ptr;
        if (had_comma)
            *ptr++ = '\0';
        while (typeend > typename_ && isspace((unsigned char)typeend[-1]))
            typeend--;
        *typeend = '\0';

        Oid typid;
        // Filled by parseTypeString but not passed on: argument matching uses type oids alone, so
        // a modifier such as the 10 in varchar(10) plays no part in choosing the function or
        // operator.
        int32 typmod;
        if (allowNone && strcasecmp(typename_, "none") == 0)
            typid = InvalidOid;
        else
            parseTypeString(typename_, &typid, &typmod);
        // Checked before the store, so argtypes never receives more than MAX_ARG_TYPES entries,
        // the size of the callers' arrays.
        if (*nargs >= MAX_ARG_TYPES)
            ereport(ERROR, (errcode(ERRCODE_TOO_MANY_ARGUMENTS), errmsg("too many arguments")));
        argtypes[(*nargs)++] = typid;
    }
    // The copy can be freed although names lives on, because stringToQualifiedNameList duplicates
    // each part it returns.
    pfree(rawname);
}

/* The candidate of the list whose argument types are exactly these. */
Oid exact_match(NameCandidateList clist, int nargs, const Oid *argtypes)
{
    // Compares the oid arrays bytewise, with no allowance for coercible types. With nargs 0 the
    // comparison covers no bytes and the first candidate wins, so the list must already be limited
    // to the wanted argument count; the callers ask for it that way.
    for (; clist != nullptr; clist = clist->next)
        if (memcmp(clist->args, argtypes, nargs * sizeof(Oid)) == 0)
            return clist->oid;
    return InvalidOid;
}

/* The only function (isFunction) or operator of a name, of any argument
 * types; *count tells how many there are (at most 2 are counted in
 * bootstrap mode). */
Oid only_object_named(const char *text, bool isFunction, int *count)
{
    // Bootstrap mode uses the plain catalog scan instead of the search path. In both modes the oid
    // returned is just the first one found, and callers must look at the count before using it: 0
    // means no such object, and more than 1 means the name alone does not identify one.
    if (IsBootstrapProcessingMode())
        return isFunction
                   ? bootstrap_name_lookup(ZQ_PROC_RELATION_ID, Anum_zq_proc_proname, text, count)
                   : bootstrap_name_lookup(ZQ_OPERATOR_RELATION_ID, Anum_zq_operator_oprname, text,
                                           count);
    List *names = stringToQualifiedNameList(text, isFunction ? "regprocin" : "regoperin");
    NameCandidateList clist =
        isFunction ? FuncnameGetCandidates(names, -1) : OpernameGetCandidates(names, '\0');
    // The oid is read before the counting loop, which advances clist to the end of the list.
    Oid result = clist != nullptr ? clist->oid : InvalidOid;
    for (*count = 0; clist != nullptr; clist = clist->next)
        (*count)++;
    return result;
}

/* The text of an output function. */
Datum cstring_result(char *s)
{
    return CStringGetDatum(s);
}

} // namespace

List *stringToQualifiedNameList(const char *string, const char *)
{
    // Splitting is done on a copy, and the parts are duplicated again into String nodes. The
    // result therefore depends neither on the argument nor on rawname, which is freed before
    // returning. An empty list is refused just like a syntax error, so callers get at least one
    // part.
    char *rawname = pstrdup(string);
    List *namelist;
    if (!SplitIdentifierString(rawname, '.', &namelist) || namelist == NIL)
        ereport(ERROR, (errcode(ERRCODE_INVALID_NAME), errmsg("invalid name syntax")));
    List *result = NIL;
    ListCell *l;
    foreach (l, namelist)
        result = lappend(result, makeString(pstrdup((char *)lfirst(l))));
    list_free(namelist);
    pfree(rawname);
    return result;
}

/* ---- regproc ---- */

Datum regprocin(ZQ_FUNCTION_ARGS)
{
    char *pro_name_or_oid = ZQ_GETARG_CSTRING(0);
    if (strcmp(pro_name_or_oid, "-") == 0)
        ZQ_RETURN_OID(InvalidOid);
    // Digits are tested before any name lookup, so 123 is an oid even if a function has that name.
    // Written in double quotes it starts with a quote character, fails the digit test and goes on
    // as a name.
    if (all_digits(pro_name_or_oid))
        ZQ_RETURN_OID(plain_oid(pro_name_or_oid));

    int count;
    Oid result = only_object_named(pro_name_or_oid, true, &count);
    if (count == 0)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("function \"%s\" does not exist", pro_name_or_oid)));
    // This type's text form has no argument types, so an overloaded name cannot be resolved here
    // and is an error. regprocedurein takes the types and can tell the overloads apart.
    if (count > 1)
        ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_FUNCTION),
                        errmsg("more than one function named \"%s\"", pro_name_or_oid)));
    ZQ_RETURN_OID(result);
}

Datum regprocout(ZQ_FUNCTION_ARGS)
{
    Oid proid = ZQ_GETARG_OID(0);
    if (proid == InvalidOid)
        return cstring_result(pstrdup("-"));
    if (IsBootstrapProcessingMode())
        return DirectFunctionCall1(oidout, ObjectIdGetDatum(proid));
    HeapTuple proctup = SearchSysCache(CACHE_PROC_BY_OID, ObjectIdGetDatum(proid), 0, 0, 0);
    if (!HeapTupleIsValid(proctup))
        return DirectFunctionCall1(oidout, ObjectIdGetDatum(proid));
    // procform points into the cached tuple, so the name is copied and the schema oid read before
    // the tuple is released.
    auto *procform = (Form_zq_proc)GETSTRUCT(proctup);
    char *proname = pstrdup(NameStr(procform->proname));
    Oid nspid = procform->pronamespace;
    ReleaseSysCache(proctup);

    /* Qualified unless the bare name finds exactly this function. */
    NameCandidateList clist = FuncnameGetCandidates(list_make1(makeString(proname)), -1);
    // Mirrors what regprocin accepts: exactly one candidate for the bare name, and it must be this
    // function. If the search path finds two overloads, or a single function with another oid, the
    // schema prefix is written.
    bool unique = clist != nullptr && clist->next == nullptr && clist->oid == proid;
    const char *quoted = quote_identifier(proname);
    if (unique)
        return cstring_result(pstrdup(quoted));
    char *prefix = quoted_schema_prefix(nspid);
    return cstring_result(psnprintf(strlen(prefix) + strlen(quoted) + 1, "%s%s", prefix, quoted));
}

/* ---- regprocedure ---- */

Datum regprocedurein(ZQ_FUNCTION_ARGS)
{
    char *pro_name_or_oid = ZQ_GETARG_CSTRING(0);
    if (strcmp(pro_name_or_oid, "-") == 0)
        ZQ_RETURN_OID(InvalidOid);
    if (all_digits(pro_name_or_oid))
        ZQ_RETURN_OID(plain_oid(pro_name_or_oid));

    List *names;
    int nargs;
    Oid argtypes[MAX_ARG_TYPES];
    // The parser is told not to accept the word none as a missing argument, which only operators
    // have. The lookup then asks for candidates with just the parsed number of arguments before
    // comparing the types.
    parseNameAndArgTypes(pro_name_or_oid, "regprocedurein", false, &names, &nargs, argtypes);
    Oid result = exact_match(FuncnameGetCandidates(names, nargs), nargs, argtypes);
    if (!OidIsValid(result))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("function \"%s\" does not exist", pro_name_or_oid)));
    ZQ_RETURN_OID(result);
}

namespace
{

/* "name(argtypes)" of a function, qualified when not visible; the number
 * for an oid without a function. */
char *format_procedure(Oid procedure_oid)
{
    HeapTuple proctup = SearchSysCache(CACHE_PROC_BY_OID, ObjectIdGetDatum(procedure_oid), 0, 0, 0);
    if (!HeapTupleIsValid(proctup))
        return DatumGetCString(DirectFunctionCall1(oidout, ObjectIdGetDatum(procedure_oid)));
    auto *procform = (Form_zq_proc)GETSTRUCT(proctup);
    StringInfoData buf;
    initStringInfo(&buf);
    // Visibility decides about the prefix here, not uniqueness of the name as in regprocout, since
    // the argument types that follow already separate overloads.
    if (!FunctionIsVisible(procedure_oid))
        appendStringInfoString(&buf, quoted_schema_prefix(procform->pronamespace));
    appendStringInfo(&buf, "%s(", quote_identifier(NameStr(procform->proname)));
    // Types are joined by a comma without a blank, and a function without arguments gives
    // "name()". Both forms suit parseNameAndArgTypes, which skips blanks but does not need them.
    for (int i = 0; i < procform->pronargs; i++) {
        if (i > 0)
            appendStringInfoChar(&buf, ',');
        appendStringInfoString(&buf, format_type_be(procform->proargtypes.values[i]));
    }
    appendStringInfoChar(&buf, ')');
    // Released only now because procform is read up to the last argument type. The returned string
    // is the buffer's own memory, not part of the tuple.
    ReleaseSysCache(proctup);
    return buf.data;
}

} // namespace

Datum regprocedureout(ZQ_FUNCTION_ARGS)
{
    Oid proid = ZQ_GETARG_OID(0);
    if (proid == InvalidOid)
        return cstring_result(pstrdup("-"));
    return cstring_result(format_procedure(proid));
}

/* ---- regoper ---- */

Datum regoperin(ZQ_FUNCTION_ARGS)
{
    char *opr_name_or_oid = ZQ_GETARG_CSTRING(0);
    // Zero is spelled "0" here and not "-", because "-" is itself a legal operator name and has to
    // reach the name lookup.
    if (strcmp(opr_name_or_oid, "0") == 0)
        ZQ_RETURN_OID(InvalidOid);
    if (all_digits(opr_name_or_oid))
        ZQ_RETURN_OID(plain_oid(opr_name_or_oid));

    int count;
    Oid result = only_object_named(opr_name_or_oid, false, &count);
    if (count == 0)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("operator does not exist: %s", opr_name_or_oid)));
    // Names shared by several operators are common, for instance one symbol used for many types.
    // Such a name is refused here and needs the regoperator form with its operand types.
    if (count > 1)
        ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_FUNCTION),
                        errmsg("more than one operator named %s", opr_name_or_oid)));
    ZQ_RETURN_OID(result);
}

Datum regoperout(ZQ_FUNCTION_ARGS)
{
    Oid oprid = ZQ_GETARG_OID(0);
    if (oprid == InvalidOid)
        return cstring_result(pstrdup("0"));
    if (IsBootstrapProcessingMode())
        return DirectFunctionCall1(oidout, ObjectIdGetDatum(oprid));
    HeapTuple opertup = SearchSysCache(CACHE_OPER_BY_OID, ObjectIdGetDatum(oprid), 0, 0, 0);
    if (!HeapTupleIsValid(opertup))
        return DirectFunctionCall1(oidout, ObjectIdGetDatum(oprid));
    auto *operform = (Form_zq_operator)GETSTRUCT(opertup);
    char *oprname = pstrdup(NameStr(operform->oprname));
    Oid nspid = operform->oprnamespace;
    ReleaseSysCache(opertup);

    // Same rule as in regprocout: the bare name is written only if regoperin would find this one
    // operator by it. The name is not passed through quote_identifier, as operator names are made
    // of symbols and quoting would change them.
    NameCandidateList clist = OpernameGetCandidates(list_make1(makeString(oprname)), '\0');
    if (clist != nullptr && clist->next == nullptr && clist->oid == oprid)
        return cstring_result(oprname);
    char *prefix = quoted_schema_prefix(nspid);
    return cstring_result(psnprintf(strlen(prefix) + strlen(oprname) + 1, "%s%s", prefix, oprname));
}

/* ---- regoperator ---- */

Datum regoperatorin(ZQ_FUNCTION_ARGS)
{
    char *opr_name_or_oid = ZQ_GETARG_CSTRING(0);
    if (strcmp(opr_name_or_oid, "0") == 0)
        ZQ_RETURN_OID(InvalidOid);
    if (all_digits(opr_name_or_oid))
        ZQ_RETURN_OID(plain_oid(opr_name_or_oid));

    List *names;
    int nargs;
    Oid argtypes[MAX_ARG_TYPES];
    parseNameAndArgTypes(opr_name_or_oid, "regoperatorin", true, &names, &nargs, argtypes);
    // A unary operator must still be written with two entries, one of them none. A single type
    // would not say which side is missing, hence the hint.
    if (nargs == 1)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_PARAMETER), errmsg("missing argument"),
                        errhint("Use NONE to denote the missing argument of a unary operator.")));
    if (nargs != 2)
        ereport(ERROR, (errcode(ERRCODE_TOO_MANY_ARGUMENTS), errmsg("too many arguments"),
                        errhint("Provide two argument types for operator.")));
    // A missing left operand means a prefix operator ('l'), a missing right one a postfix operator
    // ('r'), and otherwise it is binary ('b'). For "-(none, int4)" the types are 0 and int4, so
    // the kind is 'l', and exact_match then compares both entries, the 0 included.
    char oprkind = argtypes[0] == InvalidOid ? 'l' : argtypes[1] == InvalidOid ? 'r' : 'b';
    Oid result = exact_match(OpernameGetCandidates(names, oprkind), 2, argtypes);
    if (!OidIsValid(result))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("operator does not exist: %s", opr_name_or_oid)));
    ZQ_RETURN_OID(result);
}

char *format_operator(Oid operator_oid)
{
    HeapTuple opertup = SearchSysCache(CACHE_OPER_BY_OID, ObjectIdGetDatum(operator_oid), 0, 0, 0);
    if (!HeapTupleIsValid(opertup))
        return DatumGetCString(DirectFunctionCall1(oidout, ObjectIdGetDatum(operator_oid)));
    auto *operform = (Form_zq_operator)GETSTRUCT(opertup);
    StringInfoData buf;
    initStringInfo(&buf);
    if (!OperatorIsVisible(operator_oid))
        appendStringInfoString(&buf, quoted_schema_prefix(operform->oprnamespace));
    appendStringInfo(&buf, "%s(", NameStr(operform->oprname));
    // An absent operand is written as NONE, the word the parser accepts in any case for
    // regoperatorin, so a unary operator keeps both positions in its text form.
    appendStringInfoString(&buf, operform->oprleft != InvalidOid ? format_type_be(operform->oprleft)
                                                                 : "NONE");
    appendStringInfoChar(&buf, ',');
    appendStringInfoString(
        &buf, operform->oprright != InvalidOid ? format_type_be(operform->oprright) : "NONE");
    appendStringInfoChar(&buf, ')');
    ReleaseSysCache(opertup);
    return buf.data;
}

Datum regoperatorout(ZQ_FUNCTION_ARGS)
{
    Oid oprid = ZQ_GETARG_OID(0);
    if (oprid == InvalidOid)
        return cstring_result(pstrdup("0"));
    return cstring_result(format_operator(oprid));
}

/* ---- regclass ---- */

Datum regclassin(ZQ_FUNCTION_ARGS)
{
    char *class_name_or_oid = ZQ_GETARG_CSTRING(0);
    if (strcmp(class_name_or_oid, "-") == 0)
        ZQ_RETURN_OID(InvalidOid);
    if (all_digits(class_name_or_oid))
        ZQ_RETURN_OID(plain_oid(class_name_or_oid));

    // The bootstrap scan matches relname alone and returns before the name is split, so schema
    // qualification is understood only in normal mode.
    if (IsBootstrapProcessingMode()) {
        int count;
        Oid result = bootstrap_name_lookup(ZQ_CLASS_RELATION_ID, Anum_zq_class_relname,
                                           class_name_or_oid, &count);
        if (count == 0)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
                            errmsg("relation \"%s\" does not exist", class_name_or_oid)));
        ZQ_RETURN_OID(result);
    }
    List *names = stringToQualifiedNameList(class_name_or_oid, "regclassin");
    ZQ_RETURN_OID(RangeVarGetRelid(makeRangeVarFromNameList(names), false));
}

Datum regclassout(ZQ_FUNCTION_ARGS)
{
    Oid classid = ZQ_GETARG_OID(0);
    if (classid == InvalidOid)
        return cstring_result(pstrdup("-"));
    if (IsBootstrapProcessingMode())
        return DirectFunctionCall1(oidout, ObjectIdGetDatum(classid));
    HeapTuple classtup = SearchSysCache(CACHE_REL_BY_OID, ObjectIdGetDatum(classid), 0, 0, 0);
    if (!HeapTupleIsValid(classtup))
        return DirectFunctionCall1(oidout, ObjectIdGetDatum(classid));
    auto *classform = (Form_zq_class)GETSTRUCT(classtup);
    char *classname = pstrdup(NameStr(classform->relname));
    Oid nspid = classform->relnamespace;
    ReleaseSysCache(classtup);
    const char *quoted = quote_identifier(classname);
    // Visibility is enough for a relation: there are no overloads to count, so a visible one is
    // found by its bare name. The name and schema oid were copied above, before the tuple was
    // released.
    if (RelationIsVisible(classid))
        return cstring_result(pstrdup(quoted));
    char *prefix = quoted_schema_prefix(nspid);
    return cstring_result(psnprintf(strlen(prefix) + strlen(quoted) + 1, "%s%s", prefix, quoted));
}

/* regclass(text): a relation named by a possibly qualified, quoted name. */
Datum text_regclass(ZQ_FUNCTION_ARGS)
{
    // Unlike regclassin, this has no shortcut for "-" or for digits: the whole text is treated as
    // a relation name, so a string of digits is not read as an oid.
    List *names = textToQualifiedNameList(ZQ_GETARG_TEXT_P(0));
    ZQ_RETURN_OID(RangeVarGetRelid(makeRangeVarFromNameList(names), false));
}

/* ---- regtype ---- */

Datum regtypein(ZQ_FUNCTION_ARGS)
{
    char *typ_name_or_oid = ZQ_GETARG_CSTRING(0);
    if (strcmp(typ_name_or_oid, "-") == 0)
        ZQ_RETURN_OID(InvalidOid);
    if (all_digits(typ_name_or_oid))
        ZQ_RETURN_OID(plain_oid(typ_name_or_oid));

    // Only the typname column is compared here. Spellings that need the type parser, such as a
    // modifier in parentheses, are handled by the normal path below.
    if (IsBootstrapProcessingMode()) {
        int count;
        Oid result = bootstrap_name_lookup(ZQ_TYPE_RELATION_ID, Anum_zq_type_typname,
                                           typ_name_or_oid, &count);
        if (count == 0)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                            errmsg("type \"%s\" does not exist", typ_name_or_oid)));
        ZQ_RETURN_OID(result);
    }
    Oid result;
    int32 typmod;
    // The type parser also reports a modifier, but a regtype value is an oid only, so the modifier
    // is dropped: varchar(10) gives the same value as varchar.
    parseTypeString(typ_name_or_oid, &result, &typmod);
    ZQ_RETURN_OID(result);
}

Datum regtypeout(ZQ_FUNCTION_ARGS)
{
    Oid typid = ZQ_GETARG_OID(0);
    if (typid == InvalidOid)
        return cstring_result(pstrdup("-"));
    if (IsBootstrapProcessingMode()) {
        // The compiled-in rows need no catalog access, so this works while zq_type is still being
        // filled. The bare typname is written, which is the form regtypein matches in bootstrap
        // mode; a type outside those rows is written as its number.
        const BuiltinTypeRow *row = builtin_type_row(typid);
        if (row == nullptr)
            return DirectFunctionCall1(oidout, ObjectIdGetDatum(typid));
        return cstring_result(pstrdup(row->typname));
    }
    // The existence test comes before formatting so that an oid without a type row is written as
    // its number, as in the other output functions.
    if (!SearchSysCacheExists(CACHE_TYPE_BY_OID, ObjectIdGetDatum(typid), 0, 0, 0))
        return DirectFunctionCall1(oidout, ObjectIdGetDatum(typid));
    return cstring_result(format_type_be(typid));
}

/* ---- binary I/O: that of oid ---- */

#define REG_BINARY_IO(recvname, sendname)                                                          \
    Datum recvname(ZQ_FUNCTION_ARGS)                                                               \
    {                                                                                              \
        return oidrecv(fcinfo);                                                                    \
    }                                                                                              \
    Datum sendname(ZQ_FUNCTION_ARGS)                                                               \
    {                                                                                              \
        return oidsend(fcinfo);                                                                    \
    }

// Each use defines a receive and a send function that hand fcinfo on unchanged. Binary transfer
// therefore carries the number itself: no name is looked up, and these wrappers add no check that
// the object exists.
REG_BINARY_IO(regprocrecv, regprocsend)
REG_BINARY_IO(regprocedurerecv, regproceduresend)
REG_BINARY_IO(regoperrecv, regopersend)
REG_BINARY_IO(regoperatorrecv, regoperatorsend)
REG_BINARY_IO(regclassrecv, regclasssend)
REG_BINARY_IO(regtyperecv, regtypesend)
