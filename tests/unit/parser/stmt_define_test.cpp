// Definitions of functions, aggregates, operators, types, operator classes,
// casts, conversions, domains, languages, tablespaces, triggers, rules,
// views, schemas and databases; COMMENT, RENAME, SET SCHEMA and OWNER TO.
#include <gtest/gtest.h>

#include "stmt_test_util.h"

namespace
{

using stmt_test::defs;
using stmt_test::names;
using stmt_test::show;

/* Function parameters as "mode name type". */
std::string params(const List *l)
{
    std::string out;
    const ListCell *c;
    foreach (c, l) {
        const FunctionParameter *p = (const FunctionParameter *)lfirst(c);
        if (!out.empty())
            out += ", ";
        // The mode is a single char: i for in, o for out, b for both. It is made a string first
        // because adding a char to a literal would move the pointer instead of joining text. A
        // parameter without a name shows a dash, so a bare float8 gives "i - float8".
        out +=
            std::string(1, p->paramMode) + " " + (p->name ? p->name : "-") + " " + show(p->argType);
    }
    return out;
}

TEST(StmtFunction, Create)
{
    // The parameters cover the ways to write a mode: none at all means in, and INOUT and IN OUT
    // give the same b. The keyword type int becomes zq_catalog.int4, while text and float8 stay as
    // written because they are ordinary names.
    CreateFunctionStmt *n = PARSE_AS(
        CreateFunctionStmt, "CREATE OR REPLACE FUNCTION s.f(IN a int, OUT b int, c text, "
                            "INOUT d int, e IN OUT int, float8, t.c%TYPE) RETURNS SETOF "
                            "int AS 'select 1' LANGUAGE sql IMMUTABLE STRICT WITH (isStrict)");
    // ASSERT_NE leaves the test when there is no node of the wanted type; without it the lines
    // below would read through a null pointer. The other tests here guard their nodes in the same
    // way.
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->orReplace);
    EXPECT_EQ(names(n->funcname, "."), "s.f");
    EXPECT_EQ(params(n->paramList),
              "i a zq_catalog.int4, o b zq_catalog.int4, i c text, b d zq_catalog.int4, "
              "b e zq_catalog.int4, i - float8, i - t.c%TYPE");
    EXPECT_EQ(show(n->returnType), "SETOF zq_catalog.int4");
    // Options are listed in the order they were written. The WITH list is kept apart from them,
    // and its unquoted isStrict is folded to lower case like any identifier.
    EXPECT_EQ(defs(n->options), "as=(select 1) language='sql' volatility='immutable' strict=1");
    EXPECT_EQ(defs(n->withOptions), "isstrict");

    // The parser records options and does not weigh them against each other: STABLE VOLATILE
    // leaves two volatility entries, and both security clauses are kept. CALLED ON NULL INPUT is
    // strict=0, and RETURNS NULL ON NULL INPUT is strict=1, the same as STRICT. A quoted language
    // name keeps its case.
    static const struct {
        const char *tail;
        const char *options;
    } cases[] = {
        {"AS 'lib', 'sym' LANGUAGE 'C'", "as=(lib,sym) language='C'"},
        {"LANGUAGE plx AS $$ body $$ CALLED ON NULL INPUT",
         "language='plx' as=( body ) strict=0"},
        {"AS 'x' LANGUAGE sql RETURNS NULL ON NULL INPUT STABLE VOLATILE",
         "as=(x) language='sql' strict=1 volatility='stable' volatility='volatile'"},
        {"AS 'x' LANGUAGE sql EXTERNAL SECURITY DEFINER SECURITY INVOKER",
         "as=(x) language='sql' security=1 security=0"},
    };
    for (const auto &c : cases) {
        std::string sql = std::string("CREATE FUNCTION f() ") + c.tail;
        CreateFunctionStmt *f = PARSE_AS(CreateFunctionStmt, sql.c_str());
        ASSERT_NE(f, nullptr);
        EXPECT_FALSE(f->orReplace);
        EXPECT_EQ(f->paramList, nullptr);
        // None of these tails has a result type. The one with RETURNS NULL ON NULL INPUT matters
        // most, since its RETURNS must not be taken for the start of a type.
        EXPECT_EQ(f->returnType, nullptr) << c.tail;
        EXPECT_EQ(defs(f->options), c.options) << c.tail;
    }
}

TEST(StmtFunction, AlterAndDrop)
{
    // The trailing RESTRICT is accepted but leaves no entry among the options.
    AlterFunctionStmt *a = PARSE_AS(
        AlterFunctionStmt, "ALTER FUNCTION f(IN a int, OUT b text) STRICT STABLE RESTRICT");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(names(a->function->funcname), "f");
    // output parameters are not part of the signature
    EXPECT_EQ(names(a->function->argTypes), "zq_catalog.int4");
    EXPECT_EQ(defs(a->alterOptions), "strict=1 volatility='stable'");

    RemoveFuncStmt *d = PARSE_AS(RemoveFuncStmt, "DROP FUNCTION s.f(IN a int, OUT b int) CASCADE");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(names(d->funcname, "."), "s.f");
    // DROP leaves out output parameters just as ALTER does: of a and b, a alone remains to
    // identify the function.
    EXPECT_EQ(names(d->argTypes), "zq_catalog.int4");
    EXPECT_EQ(d->dropBehavior, DROP_CASCADE);

    // Unlike in the scanner tests, the expected text here has no position. The second case shows
    // that CREATE FUNCTION needs at least one option after the parameter list.
    static const stmt_test::ErrorCase cases[] = {
        // ALTER FUNCTION takes only the options shared with CREATE
        {"ALTER FUNCTION f() LANGUAGE sql", "42601 syntax error at or near \"LANGUAGE\""},
        {"CREATE FUNCTION f()", "42601 syntax error at end of input"},
    };
    stmt_test::expect_failures(cases, std::size(cases));
}

TEST(StmtDefine, AggregatesOperatorsTypes)
{
    // One DefineStmt node serves aggregates, operators and base types, and objectKind tells them
    // apart. The definition is a list of names with optional values of several sorts: a type, a
    // quoted string, an operator shown in parentheses, or nothing, as for finalfunc.
    DefineStmt *n = PARSE_AS(DefineStmt, "CREATE AGGREGATE s.agg (basetype = int, sfunc = int4pl, "
                                         "stype = int4, initcond = '0', sortop = >, finalfunc)");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->objectKind, OBJECT_AGGREGATE);
    EXPECT_EQ(names(n->names, "."), "s.agg");
    EXPECT_EQ(defs(n->definition), "basetype=zq_catalog.int4 sfunc=int4pl stype=int4 "
                                   "initcond='0' sortop=(>) finalfunc");

    // An operator value is a list of name parts: OPERATOR(s.===) gives the two parts s and ===, a
    // bare !== gives one. The minus sign is folded into the number, so rightarg is the constant
    // -1.5 and not an expression; the f after it marks a float.
    n = PARSE_AS(DefineStmt, "CREATE OPERATOR s.=== (leftarg = int, procedure = f, commutator = "
                             "OPERATOR(s.===), negator = !==, hashes, rightarg = -1.5)");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->objectKind, OBJECT_OPERATOR);
    EXPECT_EQ(names(n->names, "."), "s.===");
    EXPECT_EQ(defs(n->definition), "leftarg=zq_catalog.int4 procedure=f commutator=(s,===) "
                                   "negator=(!==) hashes rightarg=-1.5f");

    n = PARSE_AS(DefineStmt, "CREATE TYPE t (input = t_in, output = t_out, internallength = 16)");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->objectKind, OBJECT_TYPE);
    EXPECT_EQ(defs(n->definition), "input=t_in output=t_out internallength=16");

    // With AS and a column list, CREATE TYPE builds a different node. Its name is held like a
    // table name, with fields for catalog, schema and name, so three parts fit and the four parts
    // tried below are refused.
    CompositeTypeStmt *c = PARSE_AS(CompositeTypeStmt, "CREATE TYPE c.s.t AS (a int, b text)");
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name->catalogname, "c");
    EXPECT_EQ(show(c->name), "c.s.t");
    EXPECT_EQ(names(c->coldeflist), "a zq_catalog.int4,b text");

    RemoveAggrStmt *ra = PARSE_AS(RemoveAggrStmt, "DROP AGGREGATE s.agg(*) CASCADE");
    ASSERT_NE(ra, nullptr);
    EXPECT_EQ(names(ra->name, "."), "s.agg");
    // The star is stored as a null argument type; a type in the parentheses gives a type node, as
    // the next statement shows.
    EXPECT_EQ(ra->argType, nullptr);
    EXPECT_EQ(ra->dropBehavior, DROP_CASCADE);
    ra = PARSE_AS(RemoveAggrStmt, "DROP AGGREGATE agg(int)");
    ASSERT_NE(ra, nullptr);
    EXPECT_EQ(show(ra->argType), "zq_catalog.int4");

    // NONE leaves a null entry in the list, shown as <>. The list thus keeps two places, left
    // operand first, and the place of the null tells a prefix operator from a postfix one.
    static const struct {
        const char *sql;
        const char *name;
        const char *types;
    } opers[] = {
        {"DROP OPERATOR + (int, int)", "+", "zq_catalog.int4,zq_catalog.int4"},
        {"DROP OPERATOR - (NONE, int)", "-", "<>,zq_catalog.int4"},
        {"DROP OPERATOR s.! (int, NONE) CASCADE", "s.!", "zq_catalog.int4,<>"},
    };
    for (const auto &c : opers) {
        RemoveOperStmt *ro = PARSE_AS(RemoveOperStmt, c.sql);
        ASSERT_NE(ro, nullptr);
        EXPECT_EQ(names(ro->name, "."), c.name) << c.sql;
        EXPECT_EQ(names(ro->argTypes), c.types) << c.sql;
    }

    // A single type is refused with a hint, because it does not say which side is missing. NONE on
    // both sides is a plain syntax error, since an operator needs at least one operand. The hint
    // follows the message after the word HINT.
    static const stmt_test::ErrorCase cases[] = {
        {"DROP OPERATOR + (int)", "42601 missing argument HINT: Use NONE to denote the missing "
                                  "argument of a unary operator."},
        {"COMMENT ON OPERATOR + (int) IS 'x'", "42601 missing argument HINT: Use NONE to denote "
                                               "the missing argument of a unary operator."},
        {"CREATE TYPE a.b.c.d AS (x int)",
         "42601 improper qualified name (too many dotted names): a.b.c.d"},
        {"DROP OPERATOR + (NONE, NONE)", "42601 syntax error at or near \"NONE\""},
    };
    stmt_test::expect_failures(cases, std::size(cases));
}

TEST(StmtDefine, OperatorClassesCastsConversions)
{
    // Operators, functions and the storage type go into one list in the order written. The
    // itemKind of an entry says which sort it is, and so which of its fields carry a meaning.
    CreateOpClassStmt *n = PARSE_AS(
        CreateOpClassStmt, "CREATE OPERATOR CLASS s.box_ops DEFAULT FOR TYPE box USING gist AS "
                           "OPERATOR 1 <<, OPERATOR 2 &< (box, box) RECHECK, FUNCTION 1 "
                           "s.consistent(internal, box, int), STORAGE box");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(names(n->name, "."), "s.box_ops");
    EXPECT_TRUE(n->isDefault);
    EXPECT_EQ(show(n->dataType), "box");
    EXPECT_STREQ(n->accessMethod, "gist");
    // The four list_nth calls below rely on this count, so a wrong one ends the test.
    ASSERT_EQ(list_length(n->itemList), 4);
    const CreateOpClassItem *i1 = (const CreateOpClassItem *)list_nth(n->itemList, 0);
    const CreateOpClassItem *i2 = (const CreateOpClassItem *)list_nth(n->itemList, 1);
    const CreateOpClassItem *i3 = (const CreateOpClassItem *)list_nth(n->itemList, 2);
    const CreateOpClassItem *i4 = (const CreateOpClassItem *)list_nth(n->itemList, 3);
    EXPECT_EQ(i1->itemKind, OPCLASS_ITEM_OPERATOR);
    EXPECT_EQ(i1->number, 1);
    EXPECT_EQ(names(i1->name), "<<");
    // Without types in parentheses the list is null, and without RECHECK the flag stays false. The
    // second item sets both.
    EXPECT_EQ(i1->argTypes, nullptr);
    EXPECT_FALSE(i1->needsRecheck);
    EXPECT_EQ(names(i2->argTypes), "box,box");
    EXPECT_TRUE(i2->needsRecheck);
    EXPECT_EQ(i3->itemKind, OPCLASS_ITEM_FUNCTION);
    EXPECT_EQ(names(i3->name, "."), "s.consistent");
    EXPECT_EQ(names(i3->argTypes), "internal,box,zq_catalog.int4");
    // A storage entry keeps its type in storageType, not in the name or the argument list.
    EXPECT_EQ(i4->itemKind, OPCLASS_ITEM_STORAGETYPE);
    EXPECT_EQ(show(i4->storageType), "box");

    RemoveOpClassStmt *r =
        PARSE_AS(RemoveOpClassStmt, "DROP OPERATOR CLASS s.c USING btree CASCADE");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(names(r->name, "."), "s.c");
    EXPECT_STREQ(r->accessMethod, "btree");
    EXPECT_EQ(r->dropBehavior, DROP_CASCADE);

    // The function column is the name with its argument types in parentheses, and an empty text
    // stands for WITHOUT FUNCTION. A cast without an AS clause is explicit; IMPLICIT and
    // ASSIGNMENT have to be asked for.
    static const struct {
        const char *sql;
        const char *function;
        CoercionContext context;
    } casts[] = {
        {"CREATE CAST (int AS text) WITH FUNCTION s.f(int)", "s.f(zq_catalog.int4)",
         COERCION_EXPLICIT},
        {"CREATE CAST (int AS text) WITH FUNCTION f(int) AS IMPLICIT", "f(zq_catalog.int4)",
         COERCION_IMPLICIT},
        {"CREATE CAST (int AS text) WITHOUT FUNCTION AS ASSIGNMENT", "", COERCION_ASSIGNMENT},
    };
    for (const auto &c : casts) {
        CreateCastStmt *cc = PARSE_AS(CreateCastStmt, c.sql);
        ASSERT_NE(cc, nullptr);
        EXPECT_EQ(show(cc->sourceType), "zq_catalog.int4");
        EXPECT_EQ(show(cc->targetType), "text");
        // The function is null for a cast without one, so it is tested before its fields are read.
        // For s.f(int) the parts join to s.f(zq_catalog.int4).
        std::string fn = cc->function ? names(cc->function->funcname, ".") + "(" +
                                            names(cc->function->argTypes) + ")"
                                      : "";
        EXPECT_EQ(fn, c.function) << c.sql;
        EXPECT_EQ(cc->context, c.context) << c.sql;
    }
    DropCastStmt *dc = PARSE_AS(DropCastStmt, "DROP CAST (int AS text) CASCADE");
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(show(dc->targetType), "text");
    EXPECT_EQ(dc->dropBehavior, DROP_CASCADE);

    // DEFAULT stands before CONVERSION and sets isDefault. The encodings are kept as the text that
    // was written, not as encoding numbers.
    CreateConversionStmt *cv = PARSE_AS(
        CreateConversionStmt, "CREATE DEFAULT CONVERSION s.c FOR 'LATIN1' TO 'UTF8' FROM s.f");
    ASSERT_NE(cv, nullptr);
    EXPECT_TRUE(cv->isDefault);
    EXPECT_EQ(names(cv->convName, "."), "s.c");
    EXPECT_STREQ(cv->fromEncoding, "LATIN1");
    EXPECT_STREQ(cv->toEncoding, "UTF8");
    EXPECT_EQ(names(cv->funcname, "."), "s.f");
}

TEST(StmtDefine, DomainsLanguagesTablespaces)
{
    CreateDomainStmt *d =
        PARSE_AS(CreateDomainStmt, "CREATE DOMAIN s.d AS int DEFAULT 1 NOT NULL CHECK (VALUE > 0)");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(names(d->name, "."), "s.d");
    EXPECT_EQ(show(d->typename_), "zq_catalog.int4");
    // The default, NOT NULL and the check are stored together in one list, hence three entries.
    EXPECT_EQ(list_length(d->constraints), 3);

    // The action letter names the change: T for the default, N to drop NOT NULL, O to set it, C to
    // add a constraint and X to drop one. Setting and dropping a default share T and differ in the
    // definition. The name is filled when a constraint is dropped; when one is added, the
    // statement's own name field stays null.
    static const struct {
        const char *tail;
        char action;
        const char *name;
        DropBehavior behavior;
    } alters[] = {
        {"SET DEFAULT 5", 'T', nullptr, DROP_RESTRICT},
        {"SET DEFAULT NULL", 'T', nullptr, DROP_RESTRICT},
        {"DROP DEFAULT", 'T', nullptr, DROP_RESTRICT},
        {"DROP NOT NULL", 'N', nullptr, DROP_RESTRICT},
        {"SET NOT NULL", 'O', nullptr, DROP_RESTRICT},
        {"ADD CONSTRAINT c CHECK (VALUE > 0)", 'C', nullptr, DROP_RESTRICT},
        {"DROP CONSTRAINT c CASCADE", 'X', "c", DROP_CASCADE},
    };
    for (const auto &c : alters) {
        std::string sql = std::string("ALTER DOMAIN d ") + c.tail;
        AlterDomainStmt *a = PARSE_AS(AlterDomainStmt, sql.c_str());
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->action, c.action) << c.tail;
        // EXPECT_STREQ treats two null pointers as equal, so the rows without a name need no
        // branch of their own.
        EXPECT_STREQ(a->name, c.name) << c.tail;
        EXPECT_EQ(a->dropBehavior, c.behavior) << c.tail;
        // an untyped NULL default is stored as none
        bool has_definition = c.action == 'C' || strcmp(c.tail, "SET DEFAULT 5") == 0;
        // A definition is expected for ADD CONSTRAINT and for SET DEFAULT 5. SET DEFAULT NULL has
        // none and so gives the same node as DROP DEFAULT.
        EXPECT_EQ(a->definition != nullptr, has_definition) << c.tail;
    }

    CreatePLangStmt *l = PARSE_AS(CreatePLangStmt, "CREATE LANGUAGE plx");
    ASSERT_NE(l, nullptr);
    EXPECT_STREQ(l->langname, "plx");
    // The short form names no handler, and the null handler is what tells it from the full form.
    EXPECT_EQ(l->handler, nullptr);
    EXPECT_FALSE(l->trusted);
    l = PARSE_AS(CreatePLangStmt, "CREATE TRUSTED LANGUAGE plx");
    ASSERT_NE(l, nullptr);
    EXPECT_FALSE(l->trusted); // without HANDLER the system decides everything
    // With a HANDLER the TRUSTED flag is kept, unlike in the short form above. The name may be a
    // quoted string, and both the optional PROCEDURAL and the LANCOMPILER clause are accepted.
    l = PARSE_AS(CreatePLangStmt, "CREATE TRUSTED PROCEDURAL LANGUAGE 'plx' HANDLER s.h "
                                  "VALIDATOR v LANCOMPILER 'cc'");
    ASSERT_NE(l, nullptr);
    EXPECT_TRUE(l->trusted);
    EXPECT_EQ(names(l->handler, "."), "s.h");
    EXPECT_EQ(names(l->validator, "."), "v");
    DropPLangStmt *dl = PARSE_AS(DropPLangStmt, "DROP PROCEDURAL LANGUAGE plx CASCADE");
    ASSERT_NE(dl, nullptr);
    EXPECT_STREQ(dl->langname, "plx");
    EXPECT_EQ(dl->dropBehavior, DROP_CASCADE);

    CreateTableSpaceStmt *ts =
        PARSE_AS(CreateTableSpaceStmt, "CREATE TABLESPACE ts OWNER joe LOCATION '/data'");
    ASSERT_NE(ts, nullptr);
    EXPECT_STREQ(ts->tablespacename, "ts");
    EXPECT_STREQ(ts->owner, "joe");
    EXPECT_STREQ(ts->directory, "/data");
    ts = PARSE_AS(CreateTableSpaceStmt, "CREATE TABLESPACE ts LOCATION '/data'");
    ASSERT_NE(ts, nullptr);
    // Without an OWNER clause the owner is null; the parser does not fill in a user.
    EXPECT_EQ(ts->owner, nullptr);
    DropTableSpaceStmt *dts = PARSE_AS(DropTableSpaceStmt, "DROP TABLESPACE ts");
    ASSERT_NE(dts, nullptr);
    EXPECT_STREQ(dts->tablespacename, "ts");
}

TEST(StmtDefine, Triggers)
{
    // The events column has one letter per event in the order written: i, u and d for insert,
    // update and delete, so UPDATE OR DELETE OR INSERT is udi. Without a FOR clause the trigger is
    // per statement, and EACH may be left out. Trigger arguments are stored as text: 2.5 and the
    // bare word name come out as written, and bit literals keep the small base letter, as in b10
    // and x1F.
    static const struct {
        const char *sql;
        bool before;
        bool row;
        const char *events;
        const char *args;
    } cases[] = {
        {"CREATE TRIGGER tr BEFORE INSERT OR UPDATE ON t EXECUTE PROCEDURE f()", true, false, "iu",
         ""},
        {"CREATE TRIGGER tr AFTER DELETE ON t FOR EACH ROW EXECUTE PROCEDURE s.f(1, 2.5, 'x', "
         "B'10', X'1F', name)",
         false, true, "d", "1,2.5,x,b10,x1F,name"},
        {"CREATE TRIGGER tr AFTER UPDATE OR DELETE OR INSERT ON t FOR STATEMENT EXECUTE "
         "PROCEDURE f()",
         false, false, "udi", ""},
        {"CREATE TRIGGER tr BEFORE UPDATE ON t FOR ROW EXECUTE PROCEDURE f(-1)", true, true, "u",
         "<error>"},
    };
    for (const auto &c : cases) {
        // The text <error> in the args column is a marker of this table: such a statement must
        // fail, and its other columns are not looked at.
        if (strcmp(c.args, "<error>") == 0) {
            // arguments are literals and names, not expressions
            EXPECT_EQ(stmt_test::parse_failure(c.sql), "42601 syntax error at or near \"-\"");
            continue;
        }
        CreateTrigStmt *n = PARSE_AS(CreateTrigStmt, c.sql);
        ASSERT_NE(n, nullptr);
        EXPECT_STREQ(n->name, "tr");
        EXPECT_EQ(show(n->relation), "t");
        EXPECT_EQ(n->isBefore, c.before) << c.sql;
        EXPECT_EQ(n->forEachRow, c.row) << c.sql;
        EXPECT_STREQ(n->events, c.events) << c.sql;
        EXPECT_EQ(names(n->args), c.args) << c.sql;
        EXPECT_FALSE(n->isconstraint);
    }

    CreateTrigStmt *n = PARSE_AS(
        CreateTrigStmt, "CREATE CONSTRAINT TRIGGER ct AFTER INSERT OR UPDATE ON t FROM s.r "
                        "INITIALLY DEFERRED FOR EACH ROW EXECUTE PROCEDURE f('a')");
    ASSERT_NE(n, nullptr);
    EXPECT_FALSE(n->isBefore);
    EXPECT_TRUE(n->forEachRow);
    EXPECT_TRUE(n->isconstraint);
    // The statement says INITIALLY DEFERRED but not DEFERRABLE; the first implies the second. The
    // last error case below shows the opposite, where NOT DEFERRABLE contradicts it.
    EXPECT_TRUE(n->deferrable);
    EXPECT_TRUE(n->initdeferred);
    // The table after FROM is kept apart from the table the trigger is on.
    EXPECT_EQ(show(n->constrRelation), "s.r");
    EXPECT_STREQ(n->events, "iu");

    // DROP TRIGGER and DROP RULE build the same node, since both name a thing that belongs to a
    // table; objectKind says which one it is.
    DropPropertyStmt *d = PARSE_AS(DropPropertyStmt, "DROP TRIGGER tr ON s.t CASCADE");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->objectKind, OBJECT_TRIGGER);
    EXPECT_STREQ(d->name, "tr");
    EXPECT_EQ(show(d->relation), "s.t");
    EXPECT_EQ(d->dropBehavior, DROP_CASCADE);

    // The grammar accepts both assertion statements in full and then refuses them as not
    // implemented, so the state is 0A000 and not the one for a syntax error.
    static const stmt_test::ErrorCase errors[] = {
        {"CREATE ASSERTION a CHECK (1 = 1) DEFERRABLE",
         "0A000 CREATE ASSERTION is not yet implemented"},
        {"DROP ASSERTION a CASCADE", "0A000 DROP ASSERTION is not yet implemented"},
        {"CREATE CONSTRAINT TRIGGER ct AFTER INSERT ON t NOT DEFERRABLE INITIALLY DEFERRED FOR "
         "EACH ROW EXECUTE PROCEDURE f()",
         "42601 constraint declared INITIALLY DEFERRED must be DEFERRABLE"},
    };
    stmt_test::expect_failures(errors, std::size(errors));
}

TEST(StmtDefine, RulesAndViews)
{
    // The parentheses hold three places between semicolons, and the middle one is empty. Empty
    // places are dropped, so two actions remain.
    RuleStmt *r = PARSE_AS(RuleStmt, "CREATE RULE r AS ON INSERT TO t DO (INSERT INTO a VALUES "
                                     "(NEW.x); ; NOTIFY t)");
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, "r");
    EXPECT_EQ(r->eventKind, CMD_INSERT);
    EXPECT_FALSE(r->isInstead);
    EXPECT_FALSE(r->orReplace);
    ASSERT_EQ(list_length(r->ruleActions), 2);
    EXPECT_TRUE(IsA(linitial(r->ruleActions), InsertStmt));
    EXPECT_TRUE(IsA(lsecond(r->ruleActions), NotifyStmt));
    const InsertStmt *ins = (const InsertStmt *)linitial(r->ruleActions);
    // In a rule, NEW is turned into a reference to a relation named *NEW*, and OLD likewise into
    // *OLD*.
    EXPECT_EQ(names(ins->targetList), "*NEW*.x");

    // DO ALSO means the same as plain DO, so instead is false. NOTHING and a lone semicolon both
    // give an empty action list. In the where column a bare <> stands for no condition, whereas
    // the <> inside the parentheses is the not-equal operator, printed before its operands.
    static const struct {
        const char *sql;
        CmdType event;
        bool instead;
        int actions;
        const char *where;
    } cases[] = {
        {"CREATE OR REPLACE RULE r AS ON SELECT TO t DO INSTEAD SELECT * FROM u", CMD_SELECT, true,
         1, "<>"},
        {"CREATE RULE r AS ON UPDATE TO t WHERE OLD.a <> NEW.a DO ALSO NOTHING", CMD_UPDATE, false,
         0, "(<> *OLD*.a *NEW*.a)"},
        {"CREATE RULE r AS ON DELETE TO t DO INSTEAD (UPDATE u SET a = OLD.a; DELETE FROM v)",
         CMD_DELETE, true, 2, "<>"},
        {"CREATE RULE r AS ON INSERT TO t DO (;)", CMD_INSERT, false, 0, "<>"},
        {"CREATE RULE r AS ON INSERT TO t DO (SELECT 1)", CMD_INSERT, false, 1, "<>"},
    };
    for (const auto &c : cases) {
        RuleStmt *n = PARSE_AS(RuleStmt, c.sql);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->eventKind, c.event) << c.sql;
        EXPECT_EQ(n->isInstead, c.instead) << c.sql;
        EXPECT_EQ(list_length(n->ruleActions), c.actions) << c.sql;
        EXPECT_EQ(show(n->whereClause), c.where) << c.sql;
    }

    DropPropertyStmt *d = PARSE_AS(DropPropertyStmt, "DROP RULE r ON t");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->objectKind, OBJECT_RULE);
    // Without CASCADE or RESTRICT the behaviour is RESTRICT.
    EXPECT_EQ(d->dropBehavior, DROP_RESTRICT);

    ViewStmt *v = PARSE_AS(ViewStmt, "CREATE OR REPLACE TEMP VIEW s.v (a, b) AS SELECT 1, 2");
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->orReplace);
    // TEMP is a mark on the view's relation, not on the statement, so it shows up in the
    // relation's text. The plain view below checks the same flag, istemp, directly.
    EXPECT_EQ(show(v->relation), "TEMP s.v");
    EXPECT_EQ(names(v->colnames), "a,b");
    EXPECT_EQ(show(v->query), "{SELECT 1, 2}");
    v = PARSE_AS(ViewStmt, "CREATE VIEW v AS SELECT 1");
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(v->orReplace);
    EXPECT_FALSE(v->relation->istemp);

    // An event has to be a select, insert, update or delete, and an action has to be a statement
    // that rules allow: TRUNCATE and CREATE TABLE are refused as syntax errors at their first
    // word.
    static const stmt_test::ErrorCase errors[] = {
        // OLD and NEW belong to the rule statement only, until its end
        {"CREATE RULE r AS ON INSERT TO t DO NOTIFY t; SELECT NEW.a",
         "42601 NEW used in query that is not in a rule"},
        {"CREATE VIEW v AS SELECT OLD.a", "42601 OLD used in query that is not in a rule"},
        {"CREATE RULE r AS ON TRUNCATE TO t DO NOTHING",
         "42601 syntax error at or near \"TRUNCATE\""},
        {"CREATE RULE r AS ON INSERT TO t DO CREATE TABLE x ()",
         "42601 syntax error at or near \"CREATE\""},
    };
    stmt_test::expect_failures(errors, std::size(errors));
}

TEST(StmtDefine, SchemasAndDatabases)
{
    CreateSchemaStmt *s = PARSE_AS(CreateSchemaStmt, "CREATE SCHEMA AUTHORIZATION joe");
    ASSERT_NE(s, nullptr);
    // With no name given, the schema takes the name of its owner.
    EXPECT_STREQ(s->schemaname, "joe");
    EXPECT_STREQ(s->owner, "joe");
    s = PARSE_AS(CreateSchemaStmt,
                 "CREATE SCHEMA sc AUTHORIZATION joe CREATE TABLE t (a int) CREATE VIEW v AS "
                 "SELECT 1 CREATE INDEX i ON t (a) CREATE SEQUENCE q CREATE TRIGGER tr AFTER "
                 "INSERT ON t EXECUTE PROCEDURE f() GRANT SELECT ON t TO PUBLIC");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->schemaname, "sc");
    EXPECT_STREQ(s->owner, "joe");
    // The statements inside CREATE SCHEMA are collected in the order written, without separators
    // between them. This array lists their expected tags in that order.
    static const NodeTag elements[] = {T_CreateStmt,    T_ViewStmt,       T_IndexStmt,
                                       T_CreateSeqStmt, T_CreateTrigStmt, T_GrantStmt};
    // The loop reads as many entries as the array has, so the lengths must agree first. The cast
    // avoids comparing a signed count with an unsigned size.
    ASSERT_EQ(list_length(s->elements), (int)std::size(elements));
    for (size_t i = 0; i < std::size(elements); i++)
        EXPECT_EQ(nodeTag(list_nth(s->elements, i)), elements[i]) << i;
    s = PARSE_AS(CreateSchemaStmt, "CREATE SCHEMA sc");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->owner, nullptr);
    EXPECT_EQ(s->elements, nullptr);
    // A function cannot be a schema element. The error is at FUNCTION and not at CREATE, because
    // CREATE can begin a valid element.
    EXPECT_EQ(stmt_test::parse_failure("CREATE SCHEMA sc CREATE FUNCTION f() AS 'x'"),
              "42601 syntax error at or near \"FUNCTION\"");

    // The equals sign is optional, and an option set to DEFAULT is kept by name without a value.
    // ENCODING is given twice, as a string and as a number; both entries stay, since repeated
    // options are not refused at this stage.
    NewbaseStmt *n = PARSE_AS(
        NewbaseStmt, "CREATE DATABASE db WITH OWNER = joe TEMPLATE DEFAULT ENCODING 'UTF8' "
                     "ENCODING = 6 LOCATION DEFAULT TABLESPACE ts CONNECTION LIMIT -1");
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n->databaseName, "db");
    EXPECT_EQ(defs(n->options), "owner='joe' template encoding='UTF8' encoding=6 location "
                                "tablespace='ts' connectionlimit=-1");
    n = PARSE_AS(NewbaseStmt, "CREATE DATABASE db LOCATION '/x' OWNER DEFAULT");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(defs(n->options), "location='/x' owner");

    AlterDatabaseStmt *a =
        PARSE_AS(AlterDatabaseStmt, "ALTER DATABASE db WITH CONNECTION LIMIT = 10");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(defs(a->options), "connectionlimit=10");
    // A dotted setting name is stored as one string. The values form a list in which the integer
    // shows its type and the string does not.
    AlterDatabaseSetStmt *as =
        PARSE_AS(AlterDatabaseSetStmt, "ALTER DATABASE db SET a.b TO 1, 'x'");
    ASSERT_NE(as, nullptr);
    EXPECT_STREQ(as->varName, "a.b");
    EXPECT_EQ(names(as->varValue), "1::zq_catalog.int4,'x'");
    as = PARSE_AS(AlterDatabaseSetStmt, "ALTER DATABASE db RESET TIME ZONE");
    // RESET gives the same node as SET, and the null value is what marks it. TIME ZONE, two words
    // in SQL, becomes the one setting name timezone.
    ASSERT_NE(as, nullptr);
    EXPECT_STREQ(as->varName, "timezone");
    EXPECT_EQ(as->varValue, nullptr);
    DelbaseStmt *d = PARSE_AS(DelbaseStmt, "DROP DATABASE db");
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->databaseName, "db");
}

TEST(StmtComment, Objects)
{
    // For a constraint, rule or trigger the parts of the table name come first and the object's
    // own name last: c on s.t is s.t.c. A rule may be named without a table and then has one part.
    // The args column depends on the kind: argument types for functions, the access method for an
    // operator class, the target type for a cast, whose source type sits in the name. A starred
    // aggregate has one null argument, shown as <>. A domain is recorded here with the kind of a
    // type.
    static const struct {
        const char *object;
        ObjectKind kind;
        const char *name;
        const char *args;
    } cases[] = {
        {"COLUMN t.c", OBJECT_COLUMN, "t.c", ""},
        {"DATABASE db", OBJECT_DATABASE, "db", ""},
        {"SCHEMA s", OBJECT_SCHEMA, "s", ""},
        {"INDEX s.i", OBJECT_INDEX, "s.i", ""},
        {"SEQUENCE q", OBJECT_SEQUENCE, "q", ""},
        {"TABLE t", OBJECT_TABLE, "t", ""},
        {"DOMAIN d", OBJECT_TYPE, "d", ""},
        {"TYPE ty", OBJECT_TYPE, "ty", ""},
        {"VIEW v", OBJECT_VIEW, "v", ""},
        {"CONVERSION cv", OBJECT_CONVERSION, "cv", ""},
        {"AGGREGATE agg (int)", OBJECT_AGGREGATE, "agg", "zq_catalog.int4"},
        {"AGGREGATE agg (*)", OBJECT_AGGREGATE, "agg", "<>"},
        {"FUNCTION s.f (a int, OUT b text)", OBJECT_FUNCTION, "s.f", "zq_catalog.int4"},
        {"OPERATOR + (int, NONE)", OBJECT_OPERATOR, "+", "zq_catalog.int4,<>"},
        {"CONSTRAINT c ON s.t", OBJECT_CONSTRAINT, "s.t.c", ""},
        {"RULE r ON t", OBJECT_RULE, "t.r", ""},
        {"RULE r", OBJECT_RULE, "r", ""},
        {"TRIGGER tr ON t", OBJECT_TRIGGER, "t.tr", ""},
        {"OPERATOR CLASS s.oc USING btree", OBJECT_OPCLASS, "s.oc", "btree"},
        {"LARGE OBJECT 42", OBJECT_LARGEOBJECT, "42", ""},
        {"CAST (int AS text)", OBJECT_CAST, "zq_catalog.int4", "text"},
        {"LANGUAGE plx", OBJECT_LANGUAGE, "plx", ""},
        {"PROCEDURAL LANGUAGE plx", OBJECT_LANGUAGE, "plx", ""},
    };
    for (const auto &c : cases) {
        std::string sql = std::string("COMMENT ON ") + c.object + " IS 'note'";
        CommentStmt *n = PARSE_AS(CommentStmt, sql.c_str());
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->objectKind, c.kind) << c.object;
        // The name is a list of parts for all of these kinds, even for a database, so one
        // comparison fits the whole table.
        EXPECT_EQ(names(n->objectName, "."), c.name) << c.object;
        EXPECT_EQ(names(n->objectArgs), c.args) << c.object;
        EXPECT_STREQ(n->text, "note") << c.object;
    }
    CommentStmt *n = PARSE_AS(CommentStmt, "COMMENT ON TABLE t IS NULL");
    ASSERT_NE(n, nullptr);
    // IS NULL is kept as a null text, which differs from an empty note.
    EXPECT_EQ(n->text, nullptr);
}

TEST(StmtAlterObject, RenameSchemaOwner)
{
    // Where the old name goes depends on the kind. Tables and indexes use the relation; functions,
    // aggregates, conversions and operator classes use the qualified name; databases, roles,
    // schemas, languages and tablespaces use subobject. A column or trigger needs two fields, the
    // relation for its table and subobject for its own name. For an operator class, subobject
    // holds the access method. GROUP, ROLE and USER all give OBJECT_ROLE.
    static const struct {
        const char *sql;
        ObjectKind kind;
        const char *relation;
        const char *name;
        const char *args;
        const char *subname;
    } renames[] = {
        {"ALTER AGGREGATE s.agg (int) RENAME TO x", OBJECT_AGGREGATE, "<>", "s.agg",
         "zq_catalog.int4", nullptr},
        {"ALTER CONVERSION s.cv RENAME TO x", OBJECT_CONVERSION, "<>", "s.cv", "", nullptr},
        {"ALTER DATABASE db RENAME TO x", OBJECT_DATABASE, "<>", "", "", "db"},
        {"ALTER FUNCTION f(OUT a int, b text) RENAME TO x", OBJECT_FUNCTION, "<>", "f", "text",
         nullptr},
        {"ALTER GROUP g RENAME TO x", OBJECT_ROLE, "<>", "", "", "g"},
        {"ALTER ROLE r RENAME TO x", OBJECT_ROLE, "<>", "", "", "r"},
        {"ALTER USER u RENAME TO x", OBJECT_ROLE, "<>", "", "", "u"},
        {"ALTER LANGUAGE l RENAME TO x", OBJECT_LANGUAGE, "<>", "", "", "l"},
        {"ALTER OPERATOR CLASS s.oc USING hash RENAME TO x", OBJECT_OPCLASS, "<>", "s.oc", "",
         "hash"},
        {"ALTER SCHEMA sc RENAME TO x", OBJECT_SCHEMA, "<>", "", "", "sc"},
        {"ALTER TABLE s.t RENAME TO x", OBJECT_TABLE, "s.t", "", "", nullptr},
        {"ALTER INDEX i RENAME TO x", OBJECT_INDEX, "i", "", "", nullptr},
        {"ALTER TABLE t RENAME COLUMN a TO x", OBJECT_COLUMN, "t", "", "", "a"},
        {"ALTER TABLE ONLY t RENAME a TO x", OBJECT_COLUMN, "ONLY t", "", "", "a"},
        {"ALTER TRIGGER tr ON t RENAME TO x", OBJECT_TRIGGER, "t", "", "", "tr"},
        {"ALTER TABLESPACE ts RENAME TO x", OBJECT_TABLESPACE, "<>", "", "", "ts"},
    };
    for (const auto &c : renames) {
        RenameStmt *n = PARSE_AS(RenameStmt, c.sql);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->objectKind, c.kind) << c.sql;
        EXPECT_EQ(show(n->relation), c.relation) << c.sql;
        EXPECT_EQ(names(n->qualifiedName, "."), c.name) << c.sql;
        // In the function case the OUT parameter is left out of the types, so text alone remains.
        EXPECT_EQ(names(n->argTypes), c.args) << c.sql;
        EXPECT_STREQ(n->subobject, c.subname) << c.sql;
        EXPECT_STREQ(n->newname, "x") << c.sql;
    }

    // A table or sequence is found through the relation, the other kinds through the qualified
    // name. A domain has its own kind here, although COMMENT ON DOMAIN records it as a type. In
    // the args column <> is a list with one null entry, for the starred aggregate, while an empty
    // text is an empty list.
    static const struct {
        const char *sql;
        ObjectKind kind;
        const char *relation;
        const char *name;
        const char *args;
    } schemas[] = {
        {"ALTER AGGREGATE agg (*) SET SCHEMA x", OBJECT_AGGREGATE, "<>", "agg", "<>"},
        {"ALTER DOMAIN s.d SET SCHEMA x", OBJECT_DOMAIN, "<>", "s.d", ""},
        {"ALTER FUNCTION f(int) SET SCHEMA x", OBJECT_FUNCTION, "<>", "f", "zq_catalog.int4"},
        {"ALTER SEQUENCE s.q SET SCHEMA x", OBJECT_SEQUENCE, "s.q", "", ""},
        {"ALTER TABLE t SET SCHEMA x", OBJECT_TABLE, "t", "", ""},
        {"ALTER TYPE ty SET SCHEMA x", OBJECT_TYPE, "<>", "ty", ""},
    };
    for (const auto &c : schemas) {
        AlterObjectSchemaStmt *n = PARSE_AS(AlterObjectSchemaStmt, c.sql);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->objectKind, c.kind) << c.sql;
        EXPECT_EQ(show(n->relation), c.relation) << c.sql;
        EXPECT_EQ(names(n->qualifiedName, "."), c.name) << c.sql;
        EXPECT_EQ(names(n->argTypes), c.args) << c.sql;
        EXPECT_STREQ(n->newschema, "x") << c.sql;
    }

    // Here even a database, schema or tablespace name goes into the qualified name, whereas RENAME
    // keeps it in subobject. The access method has a field of its own, which is null except for
    // the operator class.
    static const struct {
        const char *sql;
        ObjectKind kind;
        const char *name;
        const char *args;
        const char *method;
    } owners[] = {
        {"ALTER AGGREGATE agg (int) OWNER TO joe", OBJECT_AGGREGATE, "agg", "zq_catalog.int4",
         nullptr},
        {"ALTER CONVERSION cv OWNER TO joe", OBJECT_CONVERSION, "cv", "", nullptr},
        {"ALTER DATABASE db OWNER TO joe", OBJECT_DATABASE, "db", "", nullptr},
        {"ALTER DOMAIN d OWNER TO joe", OBJECT_DOMAIN, "d", "", nullptr},
        {"ALTER FUNCTION f(int, text) OWNER TO joe", OBJECT_FUNCTION, "f", "zq_catalog.int4,text",
         nullptr},
        {"ALTER OPERATOR @@ (NONE, int) OWNER TO joe", OBJECT_OPERATOR, "@@", "<>,zq_catalog.int4",
         nullptr},
        {"ALTER OPERATOR CLASS oc USING gist OWNER TO joe", OBJECT_OPCLASS, "oc", "", "gist"},
        {"ALTER SCHEMA sc OWNER TO joe", OBJECT_SCHEMA, "sc", "", nullptr},
        {"ALTER TYPE s.ty OWNER TO joe", OBJECT_TYPE, "s.ty", "", nullptr},
        {"ALTER TABLESPACE ts OWNER TO joe", OBJECT_TABLESPACE, "ts", "", nullptr},
    };
    for (const auto &c : owners) {
        AlterOwnerStmt *n = PARSE_AS(AlterOwnerStmt, c.sql);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->objectKind, c.kind) << c.sql;
        EXPECT_EQ(names(n->qualifiedName, "."), c.name) << c.sql;
        // For the operator the NONE on the left is kept as a null entry, so the list still has two
        // places.
        EXPECT_EQ(names(n->argTypes), c.args) << c.sql;
        EXPECT_STREQ(n->accessMethod, c.method) << c.sql;
        EXPECT_STREQ(n->newowner, "joe") << c.sql;
    }
}

} // namespace
