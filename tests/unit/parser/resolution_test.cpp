/*
 * Type names, coercion, function and operator resolution, the range table
 * and the object-name alias types, on a bootstrapped cluster: candidate
 * functions, domains, shell types and tables are made in the test's
 * backend, expressions are built as analysis would hand them over.
 */
#include <string>
#include <vector>

#include "server/access/common/tupdesc.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/heap.h"
#include "server/catalog/lsyscache.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/value.h"
#include "server/optimizer/clauses.h"
#include "server/parser/parse_coerce.h"
#include "server/parser/parse_func.h"
#include "server/parser/parse_oper.h"
#include "server/parser/parse_relation.h"
#include "server/parser/parse_type.h"
#include "server/parser/parser.h"
#include "server/transam/xact.h"
#include "server/types/format_type.h"
#include "server/types/regproc.h"
#include "server/types/varlena.h"
#include "tests/support/backend_fixture.h"
#include "tests/support/zq_test.h"

namespace
{

using ResolutionTest = ZqBackendTest;

// Builds the String list that the parser uses for a dotted name, one element per part, so
// names({"public", "g"}) stands for public.g. The literals are copied with pstrdup because the
// nodes need palloc'd, writable strings.
List *names(std::initializer_list<const char *> parts)
{
    List *l = NIL;
    for (const char *p : parts)
        l = lappend(l, makeString(pstrdup(p)));
    return l;
}

/* "SQLSTATE message" of the ERROR fn raises, or "no error". */
template <typename Fn> std::string error_of(Fn fn, std::string *hint = nullptr)
{
    // zq_catch_error returns null when fn finishes normally. Otherwise it hands over the
    // ErrorData, which has to be freed here.
    ErrorData *e = zq_catch_error(fn);
    if (e == nullptr)
        return "no error";
    std::string out = zq_sqlstate_text(e->sqlerrcode) + " " + e->message;
    // hint is written only when an error was raised: it is emptied if that error had no hint, and
    // left as it was after "no error". A test that reuses one hint string can therefore see an
    // older value if the next call does not fail.
    if (hint != nullptr)
        *hint = e->hint != nullptr ? e->hint : "";
    // The message and hint were copied into std::strings above, so nothing returned points into
    // the freed ErrorData.
    FreeErrorData(e);
    return out;
}

/* An internal-language function row of that name and signature. */
Oid AddFunction(const char *name, const char *argtypes, int nargs, const char *rettype,
                const char *nsp = "11")
{
    // Catalog values are passed as text, so the count is formatted here, and n has to outlive the
    // insert that reads its c_str(). nargs must agree with the number of type OIDs in argtypes:
    // "23 20" goes with 2.
    std::string n = std::to_string(nargs);
    // The result is the new row's OID, which the tests compare with the funcid that resolution
    // picks. The rows differ only in name, schema and signature; they all name int4pl as their
    // source, which does not matter while calls are resolved and not run.
    return ZqBackendTest::InsertCatalogRow(ZQ_PROC_RELATION_ID, 0,
                                           {name, nsp, "10", "12", "f", "f", "t", "f", "i",
                                            n.c_str(), rettype, argtypes, nullptr, nullptr, nullptr,
                                            "int4pl", "-", nullptr});
}

/* A type row: a domain when basetype is given, a shell when !defined. */
Oid AddType(const char *name, const char *basetype, const char *typmod, bool defined,
            const char *like = "varchar")
{
    // The new type borrows the I/O functions of an existing one: "varchar" gives varcharin and
    // varcharout. Both strings are kept in locals because the row below holds only their c_str()
    // pointers.
    std::string in = std::string(like) + "in", out = std::string(like) + "out";
    // basetype and typmod are decimal text, as the catalog row takes them. A basetype turns the
    // kind from "b" into "d" and is stored as the base type's OID; without one that column is "0".
    return ZqBackendTest::InsertCatalogRow(ZQ_TYPE_RELATION_ID, 0,
                                           {name,
                                            "11",
                                            "10",
                                            "-1",
                                            "f",
                                            basetype != nullptr ? "d" : "b",
                                            defined ? "t" : "f",
                                            ",",
                                            "0",
                                            "0",
                                            in.c_str(),
                                            out.c_str(),
                                            "-",
                                            "-",
                                            "-",
                                            "i",
                                            "x",
                                            "f",
                                            basetype != nullptr ? basetype : "0",
                                            typmod,
                                            "0",
                                            nullptr,
                                            nullptr});
}

// Makes the constant that a quoted literal is before its type is known. The length -2 marks a
// NUL-terminated C string, and the two flags say that it is neither null nor passed by value.
Const *unknown_literal(const char *text)
{
    return makeConst(UNKNOWNOID, -2, CStringGetDatum(pstrdup(text)), false, false);
}

/* A table of int4 columns; a column named "-" is made dropped. */
Oid CreateTable(const char *name, std::vector<const char *> cols)
{
    TupleDesc desc = CreateTemplateTupleDesc((int)cols.size(), false);
    for (size_t i = 0; i < cols.size(); i++) {
        // A "-" entry still takes up an attribute number, so {"a", "-", "c"} gives a = 1, a
        // dropped column 2 and c = 3. The range table test relies on that gap.
        bool dropped = std::string(cols[i]) == "-";
        TupleDescInitEntry(desc, (AttrNumber)(i + 1), dropped ? "dropped" : cols[i], INT4OID, -1,
                           0);
        // The entry is first filled in as an ordinary int4 column and then flagged, before the
        // heap is created, so the catalog rows are written with the column already dropped.
        desc->attrs[i]->attisdropped = dropped;
    }
    Oid relid = heap_create_with_catalog(name, ZQ_CATALOG_NAMESPACE, 0, 0, 10, desc, 'r', false,
                                         true, 0, 0, true);
    // Makes the new catalog rows visible to later commands of the same transaction. Without it the
    // lookups by name that follow would not find the table.
    CommandCounterIncrement();
    return relid;
}

std::string text_of(Datum d)
{
    return DatumGetCString(DirectFunctionCall1(textout, d));
}

} // namespace

// Follows a type from text to OID and typmod, then %TYPE references and shell types, which are
// looked up through hand-built TypeName nodes.
TEST_F(ResolutionTest, TypeNamesAndTypeStrings)
{
    InBackend([] {
        struct Case {
            const char *text;
            Oid type;
            int32 typmod;
        } ok[] = {{"int4", INT4OID, -1},
                  {"varchar(10)", VARCHAROID, 14},
                  {"int4[]", get_array_type(INT4OID), -1},
                  {"zq_catalog.text", TEXTOID, -1}};
        // The typmod of varchar counts a 4-byte length header, so varchar(10) gives 10 + 4 = 14.
        // The other cases carry no modifier and give -1.
        for (const Case &c : ok) {
            Oid type;
            int32 typmod;
            parseTypeString(c.text, &type, &typmod);
            EXPECT_EQ(type, c.type) << c.text;
            EXPECT_EQ(typmod, c.typmod) << c.text;
        }
        struct Bad {
            const char *text;
            const char *error;
        } bad[] = {
            {"int4; select 1", "42601 invalid type name \"int4; select 1\""},
            {" \t\n", "42601 invalid type name \" \t\n\""},
            {"int4 from t", "42601 invalid type name \"int4 from t\""},
            {"nosuchtype", "42704 type \"nosuchtype\" does not exist"},
        };
        // The string has to be one type name and nothing else. A second statement, a trailing FROM
        // clause or mere white space is refused with the whole input quoted, while a well-formed
        // name that matches nothing gets the different code 42704.
        for (const Bad &b : bad) {
            Oid type;
            int32 typmod;
            EXPECT_EQ(error_of([&] { parseTypeString(b.text, &type, &typmod); }), b.error);
        }

        // A syntax error inside names the string and points nowhere.
        Oid type;
        int32 typmod;
        // This error is caught directly and not through error_of, because the context and cursor
        // position are checked too, and error_of gives back neither.
        ErrorData *e = zq_catch_error([&] { parseTypeString("int4 (", &type, &typmod); });
        // The assertion leaves the lambda when nothing was raised, since the lines below
        // dereference e.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), "42601");
        EXPECT_NE(std::string(e->context ? e->context : "").find("invalid type name \"int4 (\""),
                  std::string::npos);
        // A position would count characters of the type string and not of a query that the user
        // sent, so it has to be 0.
        EXPECT_EQ(e->cursorpos, 0);
        FreeErrorData(e);

        // %TYPE references, and a shell type found but refused.
        TypeName *pct = makeNode(TypeName);
        // With pct_type set, the last name is a column and the names before it are its table. The
        // same node is used for the four cases, with only its name list replaced.
        pct->pct_type = true;
        pct->typmod = -1;
        pct->names = names({"zq_class", "relname"});
        // zq_class.relname resolves to the type of that column, which is name. A single name
        // leaves no table to look in and five are too many, so both are refused before any column
        // is searched for.
        EXPECT_EQ(typenameTypeId(pct), (Oid)NAMEOID);
        pct->names = names({"relname"});
        EXPECT_EQ(error_of([&] { LookupTypeName(pct); }),
                  "42601 improper %TYPE reference (too few dotted names): relname");
        pct->names = names({"a", "b", "c", "d", "e"});
        EXPECT_EQ(error_of([&] { LookupTypeName(pct); }),
                  "42601 improper %TYPE reference (too many dotted names): a.b.c.d.e");
        pct->names = names({"zq_class", "nosuch"});
        EXPECT_EQ(error_of([&] { LookupTypeName(pct); }),
                  "42703 column \"nosuch\" of relation \"zq_class\" does not exist");

        Oid shell = AddType("shelly", nullptr, "-1", false);
        TypeName *tn = makeTypeName(pstrdup("shelly"));
        // The two levels differ here: LookupTypeName returns the shell's OID, while typenameTypeId
        // and typenameType, whose callers need a usable type, raise an error for the same node.
        EXPECT_EQ(LookupTypeName(tn), shell);
        EXPECT_EQ(error_of([&] { typenameTypeId(tn); }), "42704 type \"shelly\" is only a shell");
        EXPECT_EQ(error_of([&] { typenameType(tn); }), "42704 type \"shelly\" is only a shell");
        // A bare OID that has no row is an internal error, XX000, because no user-written name is
        // involved.
        EXPECT_EQ(error_of([] { typeidType(999999); }),
                  "XX000 cache lookup failed for type 999999");
    });
}

// Goes from the question whether a cast exists, through the choice of a common type, to the
// expression nodes that a coercion builds.
TEST_F(ResolutionTest, CoercionLevelsCommonTypesAndDomains)
{
    InBackend([] {
        // int4 -> int2 is catalogued for assignment.
        Oid funcid;
        // The target type comes first and the source second, so this asks about int4 to int2. The
        // three levels widen in order: what assignment allows, an explicit cast allows too, but an
        // implicit one need not.
        EXPECT_FALSE(find_coercion_pathway(INT2OID, INT4OID, COERCION_IMPLICIT, &funcid));
        EXPECT_TRUE(find_coercion_pathway(INT2OID, INT4OID, COERCION_ASSIGNMENT, &funcid));
        EXPECT_NE(funcid, InvalidOid);
        EXPECT_TRUE(find_coercion_pathway(INT2OID, INT4OID, COERCION_EXPLICIT, &funcid));
        // Some pairs have no pathway at any level: even an explicit cast does not take oid[] to
        // oidvector.
        EXPECT_FALSE(find_coercion_pathway(OIDVECTOROID, get_array_type(OIDOID), COERCION_EXPLICIT,
                                           &funcid));

        struct Case {
            std::vector<Oid> types;
            const char *result;
        } cases[] = {
            {{UNKNOWNOID, UNKNOWNOID}, "text"},
            {{INT4OID, FLOAT8OID}, "double precision"},
            {{FLOAT8OID, INT4OID}, "double precision"},
            {{UNKNOWNOID, INT8OID, INT4OID}, "bigint"},
            {{INT4OID, TEXTOID}, "42804 CASE types integer and text cannot be matched"},
        };
        // The int4 and float8 pair is tried in both orders to show that the result does not depend
        // on which comes first. In the three-way case unknown gives way to int8, and the int4
        // after it does not narrow the result, so it stays bigint.
        for (const Case &c : cases) {
            List *l = NIL;
            for (Oid t : c.types)
                l = lappend_oid(l, t);
            std::string got;
            std::string err =
                error_of([&] { got = format_type_be(select_common_type(l, "CASE")); });
            // Each case holds either a type name or an error text in result, so one comparison
            // serves both. got is still empty when the call failed.
            EXPECT_EQ(err == "no error" ? got : err, c.result);
        }

        // An unknown literal into a domain over varchar(5): input at typmod
        // -1, then the domain's length coercion, then the check node.
        Oid domain = AddType("shortstr", "1043", "9", true);
        Node *n = coerce_type(nullptr, (Node *)unknown_literal("abc"), UNKNOWNOID, domain, -1,
                              COERCION_IMPLICIT, COERCE_IMPLICIT_CAST);
        ASSERT_TRUE(IsA(n, CoerceToDomain));
        EXPECT_EQ(((CoerceToDomain *)n)->resulttype, domain);
        FuncExpr *len = (FuncExpr *)((CoerceToDomain *)n)->arg;
        // The pointer was cast before its tag was known, so the node type is asserted before any
        // field is read. The same order is kept for the other nodes in this test.
        ASSERT_TRUE(IsA(len, FuncExpr));
        EXPECT_EQ(len->funcid, find_typmod_coercion_function(VARCHAROID));
        Const *input = (Const *)linitial(len->args);
        ASSERT_TRUE(IsA(input, Const));
        EXPECT_EQ(input->consttype, (Oid)VARCHAROID);
        // The length function takes the value first and the typmod second. The second argument
        // must be the domain's 9, not the -1 that was passed to coerce_type.
        EXPECT_EQ(DatumGetInt32(((Const *)lsecond(len->args))->constvalue), 9);

        // The relation runs one way. A domain value is already a valid value of its base type, but
        // a base value still has to pass the domain's length and checks.
        EXPECT_TRUE(IsBinaryCoercible(domain, VARCHAROID));
        EXPECT_FALSE(IsBinaryCoercible(VARCHAROID, domain));
        EXPECT_EQ(
            error_of([&] { coerce_to_boolean(nullptr, (Node *)makeNullConst(INT8OID), "WHERE"); }),
            "42804 argument of WHERE must be type boolean, not type bigint");
        EXPECT_EQ(error_of([&] {
                      coerce_to_common_type(nullptr, (Node *)makeNullConst(TEXTOID), INT4OID,
                                            "UNION");
                  }),
                  "42846 UNION could not convert type text to integer");
        // A polymorphic result can be worked out only from a polymorphic declared type. Here the
        // declared type is plain int4, so nothing ties ANYELEMENT to an actual type.
        EXPECT_EQ(error_of([] { resolve_generic_type(ANYELEMENTOID, INT4OID, INT4OID); }),
                  "XX000 could not determine ANYARRAY/ANYELEMENT type because context isn't "
                  "polymorphic");
    });
}

// Checks how actual argument types settle anyelement and anyarray, and what the declared result
// type then becomes.
TEST_F(ResolutionTest, PolymorphicArguments)
{
    InBackend([] {
        Oid int4arr = get_array_type(INT4OID);
        Oid textarr = get_array_type(TEXTOID);
        struct Case {
            std::vector<Oid> actual;
            std::vector<Oid> declared;
            Oid rettype;
            const char *result;
        } cases[] = {
            {{INT4OID, int4arr}, {ANYELEMENTOID, ANYARRAYOID}, ANYELEMENTOID, "integer"},
            {{INT4OID, textarr},
             {ANYELEMENTOID, ANYARRAYOID},
             ANYELEMENTOID,
             "42804 argument declared \"anyarray\" is not consistent with argument declared "
             "\"anyelement\""},
            {{INT4OID, TEXTOID},
             {ANYELEMENTOID, ANYELEMENTOID},
             BOOLOID,
             "42804 arguments declared \"anyelement\" are not all alike"},
            {{UNKNOWNOID},
             {ANYELEMENTOID},
             ANYARRAYOID,
             "42804 could not determine anyarray/anyelement type because input has type "
             "\"unknown\""},
            {{INT4OID, UNKNOWNOID}, {ANYELEMENTOID, ANYARRAYOID}, ANYARRAYOID, "integer[]"},
        };
        // In the last case int4 fixes the element type, the unknown argument is accepted as its
        // array, and the anyarray result becomes integer[]. The case with result boolean shows
        // that arguments are checked against each other even when the result is not polymorphic.
        for (const Case &c : cases) {
            // The call gets a writable copy of the declared types, so the case table stays as it
            // was written.
            std::vector<Oid> declared = c.declared;
            std::string got;
            std::string err = error_of([&] {
                got = format_type_be(enforce_generic_type_consistency(
                    c.actual.data(), declared.data(), (int)c.actual.size(), c.rettype));
            });
            EXPECT_EQ(err == "no error" ? got : err, c.result);
        }
    });
}

// Adds overloads that differ only in argument types and checks which one a call picks, then the
// errors for ties, unknown names, a misplaced star and too many arguments.
TEST_F(ResolutionTest, FunctionChoice)
{
    InBackend([] {
        // Three functions g(x) compete for an untyped literal, and the one taking text (25) has to
        // win. For h, an exact int4 (23) overload stands among others that int4 could be converted
        // to.
        Oid g_text = AddFunction("g", "25", 1, "23");
        AddFunction("g", "1042", 1, "23");
        AddFunction("g", "16", 1, "23");
        AddFunction("h", "21", 1, "23");
        Oid h_int4 = AddFunction("h", "23", 1, "23");
        AddFunction("h", "20", 1, "23");
        AddFunction("h", "701", 1, "23");
        // k has no int4 form, only int8 (20) and float8 (701), and int4 converts implicitly to
        // both. float8 wins because it is the preferred type among the numeric ones.
        AddFunction("k", "20", 1, "23");
        Oid k_float8 = AddFunction("k", "701", 1, "23");
        // The two m functions are mirror images. Called with (int4, int4), each matches exactly in
        // one position and needs a conversion in the other, so neither is better and the call is
        // ambiguous.
        AddFunction("m", "23 20", 2, "23");
        AddFunction("m", "20 23", 2, "23");
        Oid other = LookupExplicitNamespace("public");
        std::string nsp = std::to_string(other);
        // Same name and argument type as g_text but in schema public, so the two can be told apart
        // only by OID.
        Oid hidden = AddFunction("g", "25", 1, "23", nsp.c_str());

        ParseState *pstate = make_parsestate(nullptr);
        auto call = [&](const char *fn, List *args) {
            return ParseFuncOrColumn(pstate, names({fn}), args, false, false, false);
        };
        // Gives 0 for a node that is not a FuncExpr, so an unexpected result fails the comparison
        // and is not read through a wrong cast.
        auto funcid_of = [](Node *n) { return IsA(n, FuncExpr) ? ((FuncExpr *)n)->funcid : 0; };
        Node *int4arg = (Node *)makeNullConst(INT4OID);

        EXPECT_EQ(funcid_of(call("g", list_make1(unknown_literal("x")))), g_text);
        EXPECT_EQ(funcid_of(call("h", list_make1(int4arg))), h_int4);
        Node *k = call("k", list_make1(int4arg));
        EXPECT_EQ(funcid_of(k), k_float8);
        // the argument is converted implicitly to the declared type
        Node *karg = (Node *)linitial(((FuncExpr *)k)->args);
        ASSERT_TRUE(IsA(karg, FuncExpr));
        EXPECT_EQ(((FuncExpr *)karg)->funcformat, COERCE_IMPLICIT_CAST);
        EXPECT_EQ(((FuncExpr *)karg)->funcresulttype, (Oid)FLOAT8OID);
        // a function of the same signature outside the path is no candidate
        // unless named with its schema
        EXPECT_EQ(
            funcid_of(ParseFuncOrColumn(pstate, names({"public", "g"}),
                                        list_make1(makeNullConst(TEXTOID)), false, false, false)),
            hidden);

        // a type name on a literal is a constant of that type
        Node *cast = call("int4", list_make1(unknown_literal("42")));
        // No function call is left in the tree: the text "42" has already been converted, and the
        // constant holds the number 42.
        ASSERT_TRUE(IsA(cast, Const));
        EXPECT_EQ(((Const *)cast)->consttype, (Oid)INT4OID);
        EXPECT_EQ(DatumGetInt32(((Const *)cast)->constvalue), 42);

        std::string hint;
        EXPECT_EQ(error_of([&] { call("m", list_make2(int4arg, int4arg)); }, &hint),
                  "42725 function m(integer, integer) is not unique");
        EXPECT_EQ(hint, "Could not choose a best candidate function. You may need to add "
                        "explicit type casts.");
        EXPECT_EQ(error_of([&] { call("nosuch", list_make1(int4arg)); }, &hint),
                  "42883 function nosuch(integer) does not exist");
        EXPECT_EQ(hint, "No function matches the given name and argument types. You may need "
                        "to add explicit type casts.");
        // The first flag says that the call was written with a star. h resolves on its int4
        // argument and is then refused, because a star is meaningful only for an aggregate.
        EXPECT_EQ(error_of([&] {
                      ParseFuncOrColumn(pstate, names({"h"}), list_make1(int4arg), true, false,
                                        false);
                  }),
                  "42809 h(*) specified, but h is not an aggregate function");

        // argument counts: 100 reach the lookup, 101 are refused before it
        List *args = NIL;
        for (int i = 0; i < 100; i++)
            args = lappend(args, int4arg);
        // The message lists all 100 argument types, so only its start is compared: "42883 function
        // nosuch(integer," is exactly 30 characters.
        EXPECT_EQ(error_of([&] { call("nosuch", args); }).substr(0, 30),
                  "42883 function nosuch(integer,");
        args = lappend(args, int4arg);
        EXPECT_EQ(error_of([&] { call("nosuch", args); }),
                  "54023 cannot pass more than 100 arguments to a function");

        // LookupFuncName wants the exact signature and tries no conversions. The temporary vector
        // lives until the end of the full expression, long enough for the call to read its data().
        EXPECT_EQ(LookupFuncName(names({"h"}), 1, std::vector<Oid>{INT4OID}.data(), false), h_int4);
        EXPECT_EQ(error_of([] {
                      LookupFuncName(names({"h"}), 1, std::vector<Oid>{TEXTOID}.data(), false);
                  }),
                  "42883 function h(text) does not exist");
    });
}

TEST_F(ResolutionTest, OperatorChoice)
{
    InBackend([] {
        ParseState *pstate = make_parsestate(nullptr);
        // No table stands behind this Var. Operator resolution needs only its type, so an int4
        // column numbered 1 of relation 1 is enough.
        Var *col = makeVar(1, 1, INT4OID, -1, 0);
        // The untyped "7" takes the type of the other operand, so int4 = int4 is chosen and the
        // literal is turned into an int4 constant.
        OpExpr *eq =
            (OpExpr *)make_op(pstate, names({"="}), (Node *)col, (Node *)unknown_literal("7"));
        EXPECT_EQ(eq->opno, LookupOperName(names({"="}), INT4OID, INT4OID, false));
        EXPECT_EQ(eq->opresulttype, (Oid)BOOLOID);
        ASSERT_TRUE(IsA(lsecond(eq->args), Const));
        EXPECT_EQ(((Const *)lsecond(eq->args))->consttype, (Oid)INT4OID);

        OpExpr *texteq = (OpExpr *)make_op(pstate, names({"="}), (Node *)unknown_literal("a"),
                                           (Node *)unknown_literal("b"));
        // With two untyped literals there is no operand to take a type from, and the choice falls
        // to text.
        EXPECT_EQ(texteq->opno, LookupOperName(names({"="}), TEXTOID, TEXTOID, false));

        // prefix operator use
        OpExpr *abs = (OpExpr *)make_op(pstate, names({"@"}), nullptr, (Node *)col);
        EXPECT_EQ(abs->opno, LookupOperName(names({"@"}), InvalidOid, INT4OID, false));

        std::string hint;
        EXPECT_EQ(
            error_of([&] { make_op(pstate, names({"###"}), (Node *)col, (Node *)col); }, &hint),
            "42883 operator does not exist: integer ### integer");
        EXPECT_EQ(hint, "No operator matches the given name and argument type(s). You may need "
                        "to add explicit type casts.");
        // "@" has prefix forms only: a postfix use is not found
        EXPECT_EQ(error_of([&] { make_op(pstate, names({"@"}), (Node *)col, nullptr); }),
                  "42883 operator does not exist: integer @");
        // As with functions, the lookup by name takes the operand types as given: there is no int4
        // + text operator, and no conversion is tried to find another.
        EXPECT_EQ(error_of([] { LookupOperName(names({"+"}), INT4OID, TEXTOID, false); }),
                  "42883 operator does not exist: integer + text");
        // default operators come from the type's operator classes
        EXPECT_EQ(ordering_oper_opid(INT4OID),
                  LookupOperName(names({"<"}), INT4OID, INT4OID, false));
        // Passing false asks for an error, not an invalid result, when the type has no ordering.
        // Points have none.
        EXPECT_EQ(error_of([] { ordering_oper(POINTOID, false); }, &hint),
                  "42883 could not identify an ordering operator for type point");
        EXPECT_EQ(hint, "Use an explicit ordering operator or modify the query.");
    });
}

// Checks type names as printed with and without a modifier, then the input and output functions of
// the alias types, which turn object names into OIDs and back.
TEST_F(ResolutionTest, AliasTypesAndTypeNames)
{
    InBackend([] {
        struct TypeCase {
            Oid type;
            int32 typmod; // -2: no modifier given
            const char *text;
        } types[] = {
            {VARCHAROID, 14, "character varying(10)"},
            {BPCHAROID, -2, "character"},
            {BPCHAROID, -1, "bpchar"},
            {get_array_type(INT4OID), -2, "integer[]"},
            {OIDVECTOROID, -2, "oidvector"},
            {INTERVALOID, (6 << 16) | 0xFFFF, "interval year to month"},
            {NUMERICOID, ((10 << 16) | 2) + 4, "numeric(10,2)"},
            {999999, -2, "???"},
        };
        // Each typmod is packed differently. For numeric, taking 4 off leaves 10 in the upper 16
        // bits and 2 in the lower, hence (10,2). For interval, the 6 in the upper half selects
        // year and month, and 0xFFFF below it adds no precision to the text.
        for (const TypeCase &c : types) {
            // The call record is filled by hand because DirectFunctionCall cannot pass a null
            // argument, and a null modifier must differ from -1: for bpchar the first prints
            // "character" and the second "bpchar". The empty braces leave the other null flags
            // false.
            FunctionCallInfoData fcinfo{};
            fcinfo.nargs = 2;
            fcinfo.arg[0] = ObjectIdGetDatum(c.type);
            fcinfo.arg[1] = Int32GetDatum(c.typmod);
            fcinfo.argnull[1] = c.typmod == -2;
            EXPECT_EQ(text_of(format_type(&fcinfo)), c.text) << c.type;
        }

        Oid int4pl =
            LookupFuncName(names({"int4pl"}), 2, std::vector<Oid>{INT4OID, INT4OID}.data(), false);
        Oid plus = LookupOperName(names({"+"}), INT4OID, INT4OID, false);
        // InvalidOid on the left picks the unary minus, which the text form writes as NONE.
        Oid uminus = LookupOperName(names({"-"}), InvalidOid, INT4OID, false);
        struct InCase {
            ZQFunction in;
            const char *text;
            Oid oid; // 0 with an error
            const char *error;
        } ins[] = {
            {regclassin, "zq_class", ZQ_CLASS_RELATION_ID, nullptr},
            {regclassin, "-", 0, nullptr},
            {regclassin, "1234", 1234, nullptr},
            {regprocin, "int4pl", int4pl, nullptr},
            {regprocin, "int4", 0, "42725 more than one function named \"int4\""},
            {regprocin, "nosuch", 0, "42883 function \"nosuch\" does not exist"},
            {regprocedurein, "int4pl(int4, integer)", int4pl, nullptr},
            {regprocedurein, "int4pl(int4", 0, "22P02 expected a right parenthesis"},
            {regoperatorin, "+(int4,int4)", plus, nullptr},
            {regoperatorin, "-(NONE,int4)", uminus, nullptr},
            {regoperatorin, "-(int4)", 0, "42P02 missing argument"},
            {regoperatorin, "+(int4,int4,int4)", 0, "54023 too many arguments"},
            {regoperin, "0", 0, nullptr},
            {regoperin, "+", 0, "42725 more than one operator named +"},
            {regtypein, "character varying(3)", VARCHAROID, nullptr},
        };
        // got starts at 0 and stays 0 when the call fails. Since "-" and "0" are valid inputs that
        // also give 0, the error text is what tells the two outcomes apart.
        for (const InCase &c : ins) {
            Oid got = 0;
            // The plain forms take a bare name, so an overloaded one such as int4 or + is an
            // error. The forms with a signature pick one candidate, and they require NONE for a
            // missing operand: "-(int4)" is refused.
            std::string err = error_of([&] {
                got = DatumGetObjectId(DirectFunctionCall1(c.in, CStringGetDatum(c.text)));
            });
            EXPECT_EQ(err, c.error != nullptr ? c.error : "no error") << c.text;
            EXPECT_EQ(got, c.oid) << c.text;
        }

        struct OutCase {
            ZQFunction out;
            Oid oid;
            const char *text;
        } outs[] = {
            {regclassout, ZQ_CLASS_RELATION_ID, "zq_class"},
            {regclassout, 0, "-"},
            {regclassout, 999999, "999999"},
            {regprocout, int4pl, "int4pl"},
            {regprocedureout, int4pl, "int4pl(integer,integer)"},
            {regoperatorout, uminus, "-(NONE,integer)"},
            {regoperout, 0, "0"},
            {regtypeout, VARCHAROID, "character varying"},
        };
        // OID 0 prints as "-" for a class but "0" for an operator, since "-" is itself an operator
        // name. An OID without a row prints as its digits.
        for (const OutCase &c : outs)
            EXPECT_STREQ(DatumGetCString(DirectFunctionCall1(c.out, ObjectIdGetDatum(c.oid))),
                         c.text);

        // 'zq_class'::regclass::oid and back through the catalogued casts
        Oid funcid;
        EXPECT_TRUE(find_coercion_pathway(OIDOID, REGCLASSOID, COERCION_IMPLICIT, &funcid));
        // A pathway without a function means that the value can be used unchanged, as regclass is
        // stored like an oid. The conversion from text does need one, and it is run below.
        EXPECT_EQ(funcid, InvalidOid);
        EXPECT_TRUE(find_coercion_pathway(REGCLASSOID, TEXTOID, COERCION_IMPLICIT, &funcid));
        EXPECT_EQ(DatumGetObjectId(
                      OidFunctionCall1(funcid, PointerGetDatum(text_from_bytes("zq_class", 8)))),
                  (Oid)ZQ_CLASS_RELATION_ID);
    });
}

// Builds parse states by hand in the order a FROM clause would: an entry is added to the range
// table first, and addRTEtoQuery then makes it visible to name lookup.
TEST_F(ResolutionTest, RangeTableNamesAndColumns)
{
    InBackend([] {
        CreateTable("t", {"a", "b"});
        CreateTable("u", {"a", "c"});
        CreateTable("w", {"a", "-", "c"});

        // Only adds the range table entry. Its names cannot be found until the entry is passed to
        // addRTEtoQuery, so a test can hold an entry back.
        auto add = [](ParseState *ps, const char *rel, Alias *alias) {
            RangeTblEntry *rte =
                addRangeTableEntry(ps, makeRangeVar(nullptr, pstrdup(rel)), alias, false, true);
            return rte;
        };
        // SELECT * FROM t, t
        ParseState *ps = make_parsestate(nullptr);
        RangeTblEntry *t1 = add(ps, "t", nullptr);
        addRTEtoQuery(ps, t1, true, true, true);
        // t2 takes number 2 in the range table but is never made visible. That is why u becomes
        // the third entry, and why b is found below without being ambiguous.
        RangeTblEntry *t2 = add(ps, "t", nullptr);
        EXPECT_EQ(error_of([&] { checkNameSpaceConflicts(ps, ps->relNamespace, list_make1(t2)); }),
                  "42712 table name \"t\" specified more than once");

        // SELECT a FROM t, u
        RangeTblEntry *u = add(ps, "u", nullptr);
        addRTEtoQuery(ps, u, true, true, true);
        // Both visible tables, t and u, have a column a. c exists only in u, where it is the
        // second column.
        EXPECT_EQ(error_of([&] { colNameToVar(ps, pstrdup("a"), false); }),
                  "42702 column reference \"a\" is ambiguous");
        Var *c = (Var *)colNameToVar(ps, pstrdup("c"), false);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->varno, 3u); // u is the third entry
        EXPECT_EQ(c->varattno, 2);
        // a sub-select finds it one level out
        ParseState *child = make_parsestate(ps);
        Var *outer = (Var *)colNameToVar(child, pstrdup("b"), false);
        ASSERT_NE(outer, nullptr);
        EXPECT_EQ(outer->varlevelsup, 1u);
        // With the last argument true the search stays in the child's own level, which has no
        // entries, so b is not found and null comes back without an error.
        EXPECT_EQ(colNameToVar(child, pstrdup("b"), true), nullptr);
        // a system column, unless a user column shadows it
        Var *ctid = (Var *)scanRTEForColumn(ps, t1, pstrdup("ctid"));
        ASSERT_NE(ctid, nullptr);
        EXPECT_EQ(ctid->varattno, -1);
        EXPECT_EQ(scanRTEForColumn(ps, t1, pstrdup("oid")), nullptr); // no OIDs

        // FROM t AS s(p, q, r)
        EXPECT_EQ(error_of([&] {
                      add(make_parsestate(nullptr), "t", makeAlias("s", names({"p", "q", "r"})));
                  }),
                  "42P10 table \"s\" has 2 columns available but 3 columns specified");

        // SELECT t.a FROM t AS s
        ParseState *ps2 = make_parsestate(nullptr);
        // The alias replaces the table's name: once t is called s, t.a no longer matches. The
        // error differs from the one for zz, which is no table of the query at all, and only the
        // first suggests the alias.
        addRTEtoQuery(ps2, add(ps2, "t", makeAlias("s", NIL)), true, true, true);
        std::string hint;
        EXPECT_EQ(
            error_of([&] { qualifiedNameToVar(ps2, nullptr, pstrdup("t"), pstrdup("a"), true); },
                     &hint),
            "42P01 invalid reference to FROM-clause entry for table \"t\"");
        EXPECT_EQ(hint, "Perhaps you meant to reference the table alias \"s\".");
        EXPECT_EQ(
            error_of([&] { qualifiedNameToVar(ps2, nullptr, pstrdup("zz"), pstrdup("a"), true); }),
            "42P01 missing FROM-clause entry for table \"zz\"");

        // A dropped column keeps its number and is left out of "*".
        ParseState *ps3 = make_parsestate(nullptr);
        RangeTblEntry *w = add(ps3, "w", nullptr);
        List *colnames = w->eref->colnames;
        ASSERT_EQ(list_length(colnames), 3);
        // The dropped column stays in the list as an empty name, so that a position in the list
        // still equals the attribute number.
        EXPECT_STREQ(strVal(lsecond(colnames)), "");
        List *star = expandRelAttrs(ps3, w, 1, 0);
        ASSERT_EQ(list_length(star), 2);
        EXPECT_STREQ(((TargetEntry *)linitial(star))->resname, "a");
        TargetEntry *second = (TargetEntry *)lsecond(star);
        EXPECT_STREQ(second->resname, "c");
        EXPECT_EQ(((Var *)second->expr)->varattno, 3);
        // Output positions are consecutive while attribute numbers keep the gap: c is result
        // column 2 but attribute 3 of the table.
        EXPECT_EQ(second->resno, 2);
        EXPECT_TRUE(get_rte_attribute_is_dropped(w, 2));
        // a whole-row value of w converts to u's row type, the dropped
        // column taking no source column
        RowExpr *row = makeNode(RowExpr);
        row->args = list_make2(makeNullConst(INT4OID), makeNullConst(INT4OID));
        row->row_typeid = RECORDOID;
        // The target is the row type of w, which has three attributes, one of them dropped.
        Oid wtype = get_rel_type_id(get_relname_relid("w", ZQ_CATALOG_NAMESPACE));
        RowExpr *conv = (RowExpr *)coerce_type(ps3, (Node *)row, RECORDOID, wtype, -1,
                                               COERCION_IMPLICIT, COERCE_IMPLICIT_CAST);
        ASSERT_TRUE(IsA(conv, RowExpr));
        // Two source values give three result fields: the live columns a and c take one each, and
        // the dropped column in between gets a filler, so the row matches the table's physical
        // layout.
        EXPECT_EQ(list_length(conv->args), 3);
        // A third value has no live column to go to, since the dropped one does not count, and the
        // cast is refused.
        row->args = lappend(row->args, makeNullConst(INT4OID));
        EXPECT_EQ(error_of([&] {
                      coerce_type(ps3, (Node *)row, RECORDOID, wtype, -1, COERCION_IMPLICIT,
                                  COERCE_IMPLICIT_CAST);
                  }),
                  "42846 cannot cast type record to w");
    });
}

// Checks the planner's tests on expressions whose answers depend on catalog properties of the
// functions called: volatility, strictness and, for aggregates, the state type.
TEST_F(ResolutionTest, ClauseTestsReadTheCatalog)
{
    InBackend([] {
        Oid random = LookupFuncName(names({"random"}), 0, nullptr, false);
        Oid int4pl =
            LookupFuncName(names({"int4pl"}), 2, std::vector<Oid>{INT4OID, INT4OID}.data(), false);
        // The calls are assembled directly, without parse analysis. random has no arguments, and
        // int4pl gets two null constants, so neither expression contains a column.
        Node *volatile_call = (Node *)makeFuncExpr(random, FLOAT8OID, NIL, COERCE_EXPLICIT_CALL);
        Node *immutable_call = (Node *)makeFuncExpr(
            int4pl, INT4OID, list_make2(makeNullConst(INT4OID), makeNullConst(INT4OID)),
            COERCE_EXPLICIT_CALL);
        // A volatile function counts as mutable too. It also keeps an expression from being a
        // pseudo-constant even though no column appears in it, while the immutable call passes.
        EXPECT_TRUE(contain_volatile_functions(volatile_call));
        EXPECT_TRUE(contain_mutable_functions(volatile_call));
        EXPECT_FALSE(contain_mutable_functions(immutable_call));
        EXPECT_FALSE(contain_nonstrict_functions(immutable_call));
        EXPECT_FALSE(is_pseudo_constant_clause(volatile_call));
        EXPECT_TRUE(is_pseudo_constant_clause(immutable_call));

        // NOT of a strict comparison is strict; the comparison commutes
        Oid lt = LookupOperName(names({"<"}), INT4OID, INT4OID, false);
        Var *x = makeVar(1, 1, INT4OID, -1, 0);
        Var *y = makeVar(1, 2, INT4OID, -1, 0);
        OpExpr *cmp = (OpExpr *)make_opclause(lt, BOOLOID, false, (Expr *)x, (Expr *)y);
        EXPECT_FALSE(contain_nonstrict_functions((Node *)make_notclause((Expr *)cmp)));
        // Works in place: x < y becomes y > x. Both the operator and the argument order change, so
        // the test checks each of them.
        CommuteClause(cmp);
        EXPECT_EQ(cmp->opno, LookupOperName(names({">"}), INT4OID, INT4OID, false));
        EXPECT_EQ(linitial(cmp->args), (void *)y);

        // an aggregate with a by-reference int8 state: one aggregate,
        // 8 bytes of state rounded to 4 plus 8
        std::string aggfn = std::to_string(ZqBackendTest::InsertCatalogRow(
            ZQ_PROC_RELATION_ID, 0,
            {"myagg", "11", "10", "12", "t", "f", "f", "f", "i", "1", "20", "23", nullptr, nullptr,
             nullptr, "aggregate_dummy", "-", nullptr}));
        // The second row hangs on the first through its OID, so the function has to be inserted
        // before it. It names int8pl as the transition function and 20, int8, as the state type.
        ZqBackendTest::InsertCatalogRow(ZQ_AGGREGATE_RELATION_ID, 0,
                                        {aggfn.c_str(), "int8pl", "-", "0", "20", nullptr});
        Aggref *agg = makeNode(Aggref);
        agg->aggfnoid = (Oid)std::stoul(aggfn);
        agg->aggtype = INT8OID;
        agg->target = (Expr *)makeVar(1, 1, INT4OID, -1, 0);
        agg->aggdistinct = true;
        AggClauseCounts counts{};
        // The list holds the same node twice and each appearance is counted, which gives 2
        // aggregates and 2 distinct ones. One state takes 8 + 8 = 16 bytes, so the total space is
        // 32.
        count_agg_clauses((Node *)list_make2(agg, agg), &counts);
        EXPECT_EQ(counts.numAggs, 2);
        EXPECT_EQ(counts.numDistinctAggs, 2);
        EXPECT_EQ(counts.transitionSpace, (Size)32);
        // The copy gets its own target, and agg stays as it was. Pointing agg at itself would make
        // a cycle and not a nested call.
        Aggref *nested = copyObject(agg);
        nested->target = (Expr *)agg;
        EXPECT_EQ(error_of([&] { count_agg_clauses((Node *)nested, &counts); }),
                  "42803 aggregate function calls may not be nested");
        Aggref *missing = copyObject(agg);
        missing->aggfnoid = 999999;
        EXPECT_EQ(error_of([&] { count_agg_clauses((Node *)missing, &counts); }),
                  "XX000 cache lookup failed for aggregate 999999");
    });
}
